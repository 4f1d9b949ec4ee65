#pragma once
// Render targets as the device-neutral layer sees them: framebuffers of up to six colour
// attachments and one depth-stencil attachment with the queries built on the backend's
// accessors, and the description of one dynamic-rendering pass. The attachments themselves are
// in gfx_framebuffer_attachment.h (they are bindable images, which need the command records).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_timestamps.h"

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

class gfx_bindable_image;
class gfx_framebuffer_attachment;
class gfx_query;
class gfx_storage_provider;
struct gfx_framebuffer_desc;
struct gfx_sampler_desc;
struct gfx_texture_desc;

typedef uint32_t gfx_load_action;
enum : gfx_load_action
{
	gfx_load_action_dont_care = 0,
	gfx_load_action_clear = 1,
	gfx_load_action_load = 2,
};

// 0 contents not needed, 1 store and make readable, 2 store and keep the attachment layout.
typedef uint32_t gfx_store_action;

struct gfx_clear_value
{
	float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
	float depth = 0.0f;
	uint8_t stencil = 0;
};

// One attachment of a dynamic-rendering pass; a slot without image is unused.
struct gfx_rendering_attachment
{
	gfx_bindable_image* image = nullptr;  // not owned
	gfx_bindable_image* resolve_image = nullptr;
	gfx_load_action load_action = gfx_load_action_dont_care;
	gfx_store_action store_action = 0;
	uint32_t backend_data = 0;	// the backend's own; not read here
	gfx_clear_value clear_value;
	uint8_t generate_mipmaps = 0;  // with store action 1: fill the mip chain at the end
};

struct gfx_rendering_info
{
	gfx_rendering_attachment color[gfx_max_color_attachments];
	gfx_rendering_attachment depth;
	gfx_rendering_attachment stencil;
	int32_t y_direction = 1;  // 1: +Y, anything else -Y
	// Handed on unchanged from a render graph pass's descriptor; the device reads neither.
	uint32_t rendering_param = 0;
	uint64_t rendering_param_64 = 0;
	bool depth_read_only = false;
	bool stencil_read_only = false;
	// Filled by the device when per-pass GPU timing is on.
	gfx_timestamp_entries timestamps;

	// Colour formats in bytes 0-5, depth and stencil format low bits in 48-51 and 52-55 (a
	// combined depth-stencil format stands for the stencil slot too), +Y in 56, sample count in
	// 57-61, the read-only bits in 62 and 63.
	gfx_rendering_pipeline_info get_rendering_pipeline_info() const;
	// The classic render pass with the same formats: sample count of the last present attachment
	// (colours 0 to 5, then depth; 1 without any), the read-only flags only with a depth attachment.
	gfx_render_pass_desc get_compatible_render_pass() const;
	// "rgba8/rg16f/depth32f (0+Y)" and the like.
	std::string to_string() const;
};

class gfx_framebuffer : public gfx_resource
{
public:
	gfx_framebuffer(gfx_logical_device* device, std::string_view name) : gfx_resource(device, name) {}

	// x = y = 0 and the smallest width and height of the present attachments; all ones for
	// both when there is none.
	virtual gfx_rect get_rect() const;

	// Layers 0 to 5; null when the layer is empty.
	virtual gfx_framebuffer_attachment* get_texture_object_for_color_layer(int layer) const = 0;
	virtual gfx_framebuffer_attachment* get_texture_object_for_depth_stencil() const = 0;
	// The multisampled twin of a colour layer, null when it has none.
	virtual gfx_framebuffer_attachment* get_unresolved_object_for_color_layer(int layer) const = 0;
	virtual void make_available_for_consumption() {}
	virtual void* get_shared_data() = 0;

	// Colour layer 0, which the caller knows is there.
	uint32_t get_color_width() const;
	uint32_t get_color_height() const;
	gfx_viewport get_color_viewport() const;
	gfx_render_surface_format get_depth_format() const;
	bool get_reverse_z_ok() const;
	// Depth-stencil first, then the first present colour layer; 0 without attachments.
	uint32_t get_sample_count() const;
	bool has_any_sampled_attachment() const;
	bool is_cube() const;

	gfx_rendering_pipeline_info get_rendering_pipeline_info() const;
	gfx_render_pass_desc get_compatible_render_pass() const;
	// "rgba8/rg16f/depth32f (0+Y)" and the like.
	std::string to_string() const;
};

class gfx_framebuffer_factory
{
public:
	virtual ~gfx_framebuffer_factory() = default;

	// Built without storage and added to the provider (which is required); the provider's
	// commit gives the attachments their memory.
	virtual gfx_object_handle<gfx_framebuffer> create_framebuffer(const gfx_framebuffer_desc& desc,
		gfx_storage_provider* provider, std::string_view name) = 0;
	virtual gfx_object_handle<gfx_framebuffer_attachment> create_framebuffer_attachment(const gfx_texture_desc& desc,
		std::string_view name) = 0;
	virtual gfx_object_handle<gfx_framebuffer_attachment> create_framebuffer_attachment(const gfx_texture_desc& desc,
		const gfx_sampler_desc& sampler_desc, std::string_view name) = 0;
};
