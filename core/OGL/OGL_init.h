#pragma once
// Start-up of the 2D drawing layer: its shared draw context, the uniform blocks and the shader
// families whose pipelines are built on the pool while the main thread loads textures. The
// drawing layer draws nothing yet, so these set up no GPU state and queue no builds.
#include <cstddef>

class UTL_continuation_group;
class gfx_logical_device;

// The draw context the main thread's 2D drawing records into.
class OGL_draw_context
{
public:
	// Sizes in bytes of the vertex stream and in entries of the index stream.
	static void init(size_t vertex_bytes, size_t index_count);
	static bool is_inited();
	static size_t vertex_bytes();
	static size_t index_count();
};

// The text layer's fonts (OGL_font::init_once builds the font shader).
#include "core/OGL/OGL_font.h"

// Each queues its pipeline builds on the group, which completes once every build has run.
void OGL_legacy_shader_init(UTL_continuation_group* group);
void OGL_blit_shader_init(UTL_continuation_group* group);
void OGL_minify_init(UTL_continuation_group* group);

// The uniform blocks every 2D shader reads.
void OGL_ubo_init();

// The drawing layer's view of a device's memory, made once the device exists. It does not take
// over the device's memory controller yet.
class OGL_memory_controller
{
public:
	explicit OGL_memory_controller(gfx_logical_device* device);
	gfx_logical_device* device() const { return m_device; }

private:
	gfx_logical_device* m_device;
};
