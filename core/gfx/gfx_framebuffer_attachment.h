#pragma once
// Images passes render into. Every live attachment is listed in one process-wide registry, which
// frame capture and memory reports walk.
#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_texture.h"

class gfx_framebuffer_attachment : public gfx_bindable_image
{
public:
	// The sampler description is not kept: attachments are sampled through views.
	gfx_framebuffer_attachment(gfx_logical_device* device, std::string_view name, const gfx_texture_desc& desc,
		const gfx_sampler_desc& sampler_desc, gfx_memory_region region);

	// An attachment destroyed without going through will_delete (one a caller owns outright)
	// must not stay listed: the registry's readers would follow a dangling pointer.
	~gfx_framebuffer_attachment() override;

	// Unlists the attachment; backends that defer the GPU image call it first.
	bool will_delete() override;

	virtual gfx_object_handle<gfx_texture_view> create_texture_view(gfx_render_surface_format format,
		gfx_channel_mapping mapping, uint32_t base_mip, uint32_t mip_count, uint32_t base_layer,
		uint32_t layer_count, bool array, gfx_texture_usage usage) = 0;
	gfx_object_handle<gfx_texture_view> create_texture_view(gfx_render_surface_format format, uint32_t base_mip,
		uint32_t mip_count, uint32_t base_layer, uint32_t layer_count, bool array, gfx_texture_usage usage);
	gfx_object_handle<gfx_texture_view> create_texture_view(uint32_t base_mip, uint32_t mip_count,
		uint32_t base_layer, uint32_t layer_count, bool array, gfx_texture_usage usage);
	virtual void* get_shared_data() = 0;
	virtual gfx_texture* get_bridge_texture() const { return nullptr; }

	// A copy of the registry in order of creation; the pointers hold no references.
	static std::vector<gfx_framebuffer_attachment*> get_all_attachments();

private:
	void unlist();

	static std::vector<gfx_framebuffer_attachment*> s_all_framebuffer_attachments;
	static std::atomic<int32_t> s_all_lock;
};
