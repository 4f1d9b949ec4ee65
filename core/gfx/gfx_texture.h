#pragma once
// Images shaders can sample or passes can write: the bindable-image base, textures filled by the
// CPU through uploads (with the process-wide list of textures and their readiness signal), and
// views of a format, mip range and layer range of another image. The backend derives its own
// classes from these and supplies memory, images and copies.
#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_texture_format.h"
#include "core/gfx/gfx_transfer.h"
#include "core/thread/UTL_continuation.h"

class gfx_command_buffer;
class gfx_texture_view;

enum gfx_image_type : uint32_t
{
	gfx_image_type_texture = 0,
	gfx_image_type_texture_view = 1,
	gfx_image_type_framebuffer_attachment = 2,
};

// The view type a view of layer_count layers of a type-kind image gets.
gfx_texture_type GFX_expected_image_view_type(gfx_texture_type type, uint32_t layer_count, bool array);

class gfx_bindable_image : public gfx_memory_resource
{
public:
	// With "--gfx_frame_capture", usage gains copy_source wherever the format allows it, so that
	// captures can copy every image.
	gfx_bindable_image(gfx_logical_device* device, std::string_view name, gfx_memory_resource* parent,
		const gfx_texture_desc& desc, gfx_image_type type, gfx_memory_region region);
	~gfx_bindable_image() override = default;

	// True once memory and an image exist.
	virtual bool has_storage() const = 0;
	// Moves the image to a layout on cb.
	virtual void transfer_layout(gfx_command_buffer* cb, gfx_texture_layout layout, bool discard)
	{
		(void)cb;
		(void)layout;
		(void)discard;
	}

	const gfx_texture_desc& get_desc() const { return m_desc; }
	gfx_image_type get_image_type() const { return m_image_type; }

	void* m_image_view = nullptr;
	gfx_object_handle<gfx_sampler> m_sampler;
	uint32_t m_layout = 0;
	void* m_image = nullptr;
	gfx_texture_desc m_desc;
	gfx_image_type m_image_type;
};

// A texture is ready (its continuable signalled) once it first gets an image; render targets and
// streaming textures are ready at once.
class gfx_texture : public gfx_bindable_image, public UTL_continuable
{
public:
	gfx_texture(gfx_logical_device* device, std::string_view name, gfx_memory_resource* parent,
		const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc, gfx_memory_region region);
	~gfx_texture() override;

	// Unlists the texture; backends call it first in their own will_delete.
	bool will_delete() override;

	// A copy of the list of live textures in order of creation; the pointers hold no references.
	static std::vector<gfx_texture*> get_all_textures();

	// format none keeps the texture's format; usage 0 keeps its usage; counts of 0xFFFFFFFF take
	// every remaining level or layer.
	virtual gfx_object_handle<gfx_texture_view> create_texture_view(gfx_render_surface_format format,
		gfx_channel_mapping mapping, uint32_t base_mip, uint32_t mip_count, uint32_t base_layer,
		uint32_t layer_count, bool array, gfx_texture_usage usage) = 0;
	gfx_object_handle<gfx_texture_view> create_texture_view(uint32_t base_mip, uint32_t mip_count,
		uint32_t base_layer, uint32_t layer_count, bool array, gfx_texture_usage usage);
	gfx_object_handle<gfx_texture_view> create_texture_view(gfx_render_surface_format format, uint32_t base_mip,
		uint32_t mip_count, uint32_t base_layer, uint32_t layer_count, bool array, gfx_texture_usage usage);

	// An upload: begin, then set_image for every mip level and layer to fill, then end. One upload
	// at a time, all from one thread.
	virtual void begin_image_transfer(bool immediate);
	virtual void set_image(const unsigned char* pixels, uint32_t layer, uint32_t mip, gfx_render_surface_format format)
	{
		(void)pixels;
		(void)layer;
		(void)mip;
		(void)format;
	}
	virtual void end_image_transfer();
	// False while an upload begun now would be lost (a streaming texture drops one that comes
	// while its last is still in flight); the caller then uploads into a new texture.
	virtual bool takes_upload() const { return true; }
	// Staging memory for one level of one layer; offset receives its byte offset in the staging
	// buffer, which the first call of an upload creates with bytes_per_layer x layers bytes.
	virtual void* get_transfer_buffer(const gfx_texture_format_info& info, uint32_t layer, uint32_t mip,
		uint64_t bytes_per_layer, uint64_t& offset) = 0;

	// Converts (or compresses) one level of one layer into the staging buffer and describes the
	// copy in region; the backend's set_image calls it.
	void copy_image_data(const unsigned char* pixels, uint32_t layer, uint32_t mip, gfx_render_surface_format format,
		gfx_buffer_image_copy& region);

	const gfx_sampler_desc& get_sampler_desc() const { return m_sampler_desc; }

	gfx_sampler_desc m_sampler_desc;
	bool m_immediate = false;
	gfx_render_surface_format m_transfer_format = gfx_render_surface_format::none;
	gfx_render_surface_format m_upload_format = gfx_render_surface_format::none;
	uint64_t m_transfer_bytes_per_layer = 0;

private:
	static std::vector<gfx_texture*> s_all_textures;
	static std::atomic<int32_t> s_all_texture_lock;
};

// A format, mip range and layer range of another image, which it keeps alive.
class gfx_texture_view : public gfx_bindable_image
{
public:
	gfx_texture_view(gfx_logical_device* device, gfx_bindable_image* image, gfx_render_surface_format format,
		uint32_t base_mip, uint32_t mip_count, uint32_t base_layer, uint32_t layer_count, bool array,
		gfx_texture_usage usage);
	~gfx_texture_view() override;

	bool has_storage() const override { return m_viewed->has_storage(); }
	void transfer_layout(gfx_command_buffer* cb, gfx_texture_layout layout, bool discard) override
	{
		m_viewed->transfer_layout(cb, layout, discard);
	}

	gfx_bindable_image* get_viewed_image() const { return m_viewed; }

	gfx_bindable_image* m_viewed;
	uint32_t m_base_mip;
	uint32_t m_mip_count;
	uint32_t m_base_layer;
	uint32_t m_layer_count;
};

// The image a descriptor slot takes when its client gives none (the texture manager's grey
// placeholder, which the texture layer above keeps here). Not reference counted here.
extern gfx_bindable_image* g_gfx_placeholder_image;
