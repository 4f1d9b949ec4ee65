#pragma once
// One single-level view per mip level of a texture or framebuffer attachment, so that passes
// walking a mip chain can bind level k as target and level k - 1 as source. The views keep the
// source alive.
#include <cstdint>
#include <vector>

#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture.h"

class gfx_framebuffer_attachment;

class gfx_texture_mip_tree : public gfx_object
{
public:
	gfx_texture_mip_tree(gfx_texture* texture, uint32_t base_layer, uint32_t layer_count, bool array,
		gfx_texture_usage usage);
	gfx_texture_mip_tree(gfx_texture* texture, gfx_render_surface_format format, uint32_t base_layer,
		uint32_t layer_count, bool array, gfx_texture_usage usage);
	gfx_texture_mip_tree(gfx_texture* texture, gfx_render_surface_format format, gfx_channel_mapping mapping,
		uint32_t base_layer, uint32_t layer_count, bool array, gfx_texture_usage usage);
	gfx_texture_mip_tree(gfx_framebuffer_attachment* attachment, uint32_t base_layer, uint32_t layer_count,
		bool array, gfx_texture_usage usage);
	gfx_texture_mip_tree(gfx_framebuffer_attachment* attachment, gfx_render_surface_format format,
		uint32_t base_layer, uint32_t layer_count, bool array, gfx_texture_usage usage);
	gfx_texture_mip_tree(gfx_framebuffer_attachment* attachment, gfx_render_surface_format format,
		gfx_channel_mapping mapping, uint32_t base_layer, uint32_t layer_count, bool array, gfx_texture_usage usage);
	// Views go from the smallest level to the largest.
	~gfx_texture_mip_tree() override;

	gfx_bindable_image* get_mip_view(uint32_t k) const { return m_views[k].get(); }
	gfx_bindable_image* get_mip_front() const { return m_views.front().get(); }
	gfx_bindable_image* get_mip_back() const { return m_views.back().get(); }
	gfx_bindable_image* get_parent() const { return m_source; }
	uint32_t get_mip_count() const { return m_mip_count; }
	gfx_channel_mapping get_channel_mapping() const { return m_mapping; }

private:
	template <class S>
	void build(S* source, gfx_render_surface_format format, uint32_t base_layer, uint32_t layer_count, bool array,
		gfx_texture_usage usage);

	std::vector<gfx_object_handle<gfx_bindable_image>> m_views;
	uint32_t m_mip_count = 0;
	gfx_channel_mapping m_mapping = 0;
	gfx_bindable_image* m_source = nullptr;
};
