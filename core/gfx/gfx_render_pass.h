#pragma once
// Render passes as pipelines see them: the description of the attachments, the packed pipeline
// info that stands for what a pipeline must be compatible with, the compatibility tests and the
// choice between the fat and the skinny transform block.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture_format.h"

class gfx_logical_device;

// The numeric fields of the attachments are the backend's (load and store handling); they are
// copied along and never compared here.
struct gfx_render_pass_color_attachment
{
	gfx_render_surface_format format = gfx_render_surface_format::none;	 // none: slot not used
	uint32_t load_action = 0;
	int32_t store_action = 0;
	uint8_t resolve = 0;
	uint8_t mipmap = 0;	 // fill the mip chain when the pass ends
};

struct gfx_render_pass_depth_attachment
{
	gfx_render_surface_format format = gfx_render_surface_format::none;
	uint32_t load_action = 0;
	uint32_t store_action = 0;
	int32_t stencil_load_action = 0;
	int32_t stencil_store_action = 0;
};

constexpr unsigned gfx_max_color_attachments = 6;

struct gfx_render_pass_desc
{
	uint32_t sample_count = 1;	// only the low 5 bits reach the pipeline info
	gfx_render_pass_color_attachment color[gfx_max_color_attachments];
	gfx_render_pass_depth_attachment depth;
	uint8_t y_direction = 1;  // 1: +Y, anything else -Y
	uint8_t bridge = 0;
	uint8_t depth_read_only = 0;
	uint8_t stencil_read_only = 0;

	// "rgba8/rg16f/depth32f (4+Y/bridge)" and the like, for the render pass listing.
	std::string to_string() const;
};

// Six colour format bytes (slots 0-5, bridged formats mapped to plain ones, 0 for none) and the
// 16 flag bits in bytes 6-7: depth format low bits 0-3, stencil format 4-7, +Y 8, sample count
// 9-13, depth read-only 14, stencil read-only 15. Converts to and from its 64-bit value.
struct gfx_rendering_pipeline_info
{
	uint64_t value = 0;

	constexpr gfx_rendering_pipeline_info(uint64_t v = 0) : value(v) {}
	constexpr operator uint64_t() const { return value; }

	uint8_t format(unsigned slot) const { return uint8_t(value >> (8 * slot)); }
	void set_format(unsigned slot, uint8_t f)
	{
		value = (value & ~(uint64_t(0xFF) << (8 * slot))) | (uint64_t(f) << (8 * slot));
	}
	uint16_t flags() const { return uint16_t(value >> 48); }
	void set_flags(uint16_t f) { value = (value & 0x0000FFFFFFFFFFFFull) | (uint64_t(f) << 48); }
	uint32_t sample_count() const { return (flags() >> 9) & 0x1F; }

	// Whether a pipeline built for one may draw in the other; the stencil read-only bit does not
	// matter.
	bool is_compatible(const gfx_logical_device* device, const gfx_rendering_pipeline_info& other) const;
	std::string to_string() const;
};

class gfx_render_pass : public gfx_resource
{
public:
	gfx_render_pass(gfx_logical_device* device, std::string_view name, const gfx_render_pass_desc& desc);
	// A pass known only by its pipeline info.
	gfx_render_pass(gfx_logical_device* device, std::string_view name, gfx_rendering_pipeline_info info)
		: gfx_resource(device, name), m_rendering_pipeline_info(info)
	{
	}

	virtual bool is_compatible(const gfx_render_pass* other) const;

	bool needs_fat_transform_ubo() const;
	// Viewport arrays: always; layer arrays only: single-sampled passes; neither: never.
	static bool needs_fat_transform_ubo(const gfx_logical_device* device, gfx_rendering_pipeline_info info);

	gfx_rendering_pipeline_info get_rendering_pipeline_info() const { return m_rendering_pipeline_info; }
	const gfx_render_pass_desc& get_desc() const { return m_desc; }
	uint32_t get_color_format_count() const { return m_color_format_count; }

protected:
	uint32_t m_color_format_count = 0;
	gfx_render_pass_desc m_desc;
	gfx_rendering_pipeline_info m_rendering_pipeline_info;
};

// Whether any of the passes needs the fat transform block, and whether any does not; both false
// for an empty list. Pipeline builders build the variants these ask for.
bool gfx_wants_fat_xform_for_pipelines(const gfx_render_pass* const* passes, int count);
bool gfx_wants_skinny_xform_for_pipelines(const gfx_render_pass* const* passes, int count);

class gfx_render_pass_factory
{
public:
	virtual ~gfx_render_pass_factory() = default;

	virtual gfx_object_handle<gfx_render_pass> create_render_pass(const gfx_render_pass_desc& desc,
		std::string_view name) = 0;
};
