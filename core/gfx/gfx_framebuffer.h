#pragma once
// What a command buffer needs of render passes and framebuffers: their names, the render pass's
// pipeline information and the framebuffer's rectangle. Their contents (attachments, load and
// store actions) belong to the classes that build on these.
#include <cstdint>
#include <string_view>

#include "core/gfx/gfx_object.h"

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

// Formats and sample count a pipeline is built for, packed.
typedef uint64_t gfx_rendering_pipeline_info;

class gfx_render_pass : public gfx_resource
{
public:
	gfx_render_pass(gfx_logical_device* device, std::string_view name, gfx_rendering_pipeline_info info)
		: gfx_resource(device, name), m_rendering_pipeline_info(info)
	{
	}

	gfx_rendering_pipeline_info get_rendering_pipeline_info() const { return m_rendering_pipeline_info; }

protected:
	gfx_rendering_pipeline_info m_rendering_pipeline_info;
};

class gfx_framebuffer : public gfx_resource
{
public:
	gfx_framebuffer(gfx_logical_device* device, std::string_view name) : gfx_resource(device, name) {}

	virtual gfx_rect get_rect() const = 0;
};
