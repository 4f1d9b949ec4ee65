#pragma once
// What a command buffer needs of render passes and framebuffers: their names, the render pass's
// pipeline information and the framebuffer's rectangle. Their contents (attachments, load and
// store actions) belong to the classes that build on these.
#include <cstdint>
#include <string_view>

#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_render_pass.h"

struct gfx_rect
{
	int32_t x = 0;
	int32_t y = 0;
	uint32_t width = 0;
	uint32_t height = 0;

	bool operator==(const gfx_rect&) const = default;
};

struct gfx_viewport
{
	int32_t x = 0;
	int32_t y = 0;
	uint32_t width = 0;
	uint32_t height = 0;
	float min_depth = 0.0f;
	float max_depth = 1.0f;

	bool operator==(const gfx_viewport&) const = default;
};

class gfx_framebuffer : public gfx_resource
{
public:
	gfx_framebuffer(gfx_logical_device* device, std::string_view name) : gfx_resource(device, name) {}

	virtual gfx_rect get_rect() const = 0;
};
