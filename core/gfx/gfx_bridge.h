#pragma once
// Bridges to another graphics API in the same process: a context of that API that can take over
// this backend's synchronisation objects, and the fence it makes of one.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/gfx/gfx_object.h"

// The other API's side of a shared semaphore.
class gfx_bridge_fence : public gfx_object
{
public:
	gfx_bridge_fence() : gfx_object("") {}
};

class gfx_bridge_context
{
public:
	enum api_kind : uint32_t
	{
		api_opengl = 0,
	};

	explicit gfx_bridge_context(uint32_t kind) : m_api_kind(kind) {}
	virtual ~gfx_bridge_context() = default;

	uint32_t m_api_kind;
};

class gfx_ogl_bridge_context : public gfx_bridge_context
{
public:
	gfx_ogl_bridge_context() : gfx_bridge_context(api_opengl) {}

	// Takes an exported semaphore's file descriptor; the fence standing for it, or null when the
	// descriptor was not taken (the caller then closes it).
	virtual gfx_object_handle<gfx_bridge_fence> import_semaphore_fd(int fd) = 0;
};

// Program-wide state of the OpenGL bridge: the dispatch handles it resolved and how it resolves
// entry points. Both start empty.
extern std::vector<void*> s_gfx_dispatch_handles;
extern std::function<void*(const char*)> s_retrieve_func;
