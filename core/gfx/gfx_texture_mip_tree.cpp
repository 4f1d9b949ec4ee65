/*
 * Builds one single-level view for each mip level of a texture or framebuffer attachment. The
 * shorter constructors fill in the source's own format or the identity mapping and delegate to the
 * longest one for their source type, which stores the mapping and calls build. build takes the
 * level count from the source's description and creates the views in level order, so index k in
 * m_views is mip level k.
 */
#include "core/gfx/gfx_texture_mip_tree.h"

#include <algorithm>
#include <bit>

#include "core/gfx/gfx_framebuffer_attachment.h"

namespace {

// Only the levels the source has: a source without a mip chain gets one view, since views of
// levels an image lacks are invalid image views that the device rejects.
uint32_t levels_of(const gfx_texture_desc& desc)
{
	if (!desc.mipmapped)
		return 1;
	const uint32_t largest = uint32_t(std::max(std::max(desc.width, desc.height), 1));
	// The bit width equals the length of a full chain: 1920 needs 11 bits and has 11 levels. The
	// clamp to 1 above means there is at least one view, which get_mip_front and get_mip_back rely
	// on.
	return uint32_t(std::bit_width(largest));
}

}  // namespace

// A template because it calls get_desc and create_texture_view on the concrete source type. It
// reads m_mapping, so the constructor must have set that first.
template <class S>
void gfx_texture_mip_tree::build(S* source, gfx_render_surface_format format, uint32_t base_layer,
	uint32_t layer_count, bool array, gfx_texture_usage usage)
{
	m_mip_count = levels_of(source->get_desc());
	m_views.resize(m_mip_count);
	for (uint32_t k = 0; k < m_mip_count; ++k)
		m_views[k] = source->create_texture_view(format, m_mapping, k, 1, base_layer, layer_count, array, usage);
	m_source = source;
}

gfx_texture_mip_tree::gfx_texture_mip_tree(gfx_texture* texture, uint32_t base_layer, uint32_t layer_count, bool array,
	gfx_texture_usage usage)
	: gfx_texture_mip_tree(texture, texture->get_desc().format, 0, base_layer, layer_count, array, usage)
{
}

gfx_texture_mip_tree::gfx_texture_mip_tree(gfx_texture* texture, gfx_render_surface_format format, uint32_t base_layer,
	uint32_t layer_count, bool array, gfx_texture_usage usage)
	: gfx_texture_mip_tree(texture, format, 0, base_layer, layer_count, array, usage)
{
}

gfx_texture_mip_tree::gfx_texture_mip_tree(gfx_texture* texture, gfx_render_surface_format format,
	gfx_channel_mapping mapping, uint32_t base_layer, uint32_t layer_count, bool array, gfx_texture_usage usage)
	: gfx_object(texture->get_name()), m_mapping(mapping)
{
	build(texture, format, base_layer, layer_count, array, usage);
}

gfx_texture_mip_tree::gfx_texture_mip_tree(gfx_framebuffer_attachment* attachment, uint32_t base_layer,
	uint32_t layer_count, bool array, gfx_texture_usage usage)
	: gfx_texture_mip_tree(attachment, attachment->get_desc().format, 0, base_layer, layer_count, array, usage)
{
}

gfx_texture_mip_tree::gfx_texture_mip_tree(gfx_framebuffer_attachment* attachment, gfx_render_surface_format format,
	uint32_t base_layer, uint32_t layer_count, bool array, gfx_texture_usage usage)
	: gfx_texture_mip_tree(attachment, format, 0, base_layer, layer_count, array, usage)
{
}

gfx_texture_mip_tree::gfx_texture_mip_tree(gfx_framebuffer_attachment* attachment, gfx_render_surface_format format,
	gfx_channel_mapping mapping, uint32_t base_layer, uint32_t layer_count, bool array, gfx_texture_usage usage)
	: gfx_object(attachment->get_name()), m_mapping(mapping)
{
	build(attachment, format, base_layer, layer_count, array, usage);
}

gfx_texture_mip_tree::~gfx_texture_mip_tree()
{
	// Popping from the back releases the smallest level first; the vector's own destructor does
	// not promise an order.
	while (!m_views.empty())
		m_views.pop_back();
}
