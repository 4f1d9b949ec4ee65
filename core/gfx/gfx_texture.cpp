/*
 * Holds the CPU side of textures: the process-wide list of live textures, the bookkeeping for
 * uploads, and the setup of views. A texture lists itself on construction and leaves the list in
 * will_delete or, failing that, in its destructor, with one spin lock guarding each access. For an
 * upload, begin_image_transfer fixes the formats and the staging size, copy_image_data fills
 * staging memory level by level, and end_image_transfer clears that state. A view copies the
 * descriptor and handles of its image, then narrows the descriptor to its own mip and layer range.
 */
#include "core/gfx/gfx_texture.h"

#include <algorithm>
#include <memory>

#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_texel_convert.h"
#include "core/gfx/gfx_texture_compress.h"
#include "core/types/UTL_thread.h"

std::vector<gfx_texture*> gfx_texture::s_all_textures;
std::atomic<int32_t> gfx_texture::s_all_texture_lock{0};

namespace {

void mark_for_frame_capture(gfx_logical_device* device, gfx_texture_desc& desc)
{
	if (!GFX_want_frame_capture_support())
		return;
	if (device->get_texture_format_info(desc.format).capabilities & gfx_texcap_copy_source)
		desc.usage |= gfx_texusage_copy_source;
}

}  // namespace

// The order of the tests matters. The single-face and whole-cube cases come before the array test,
// so one face of a cube becomes a plain 2D view even when array is true.
gfx_texture_type GFX_expected_image_view_type(gfx_texture_type type, uint32_t layer_count, bool array)
{
	if (type == gfx_texture_type_cube && layer_count == 1)
		return gfx_texture_type_2d;
	// Layers are counted in faces here, so 6 of them make one cube; with array set the view stays
	// a cube array of one.
	if (type == gfx_texture_type_cube_array && layer_count == 6 && !array)
		return gfx_texture_type_cube;
	if (type == gfx_texture_type_cube_array && layer_count == 1)
		return gfx_texture_type_2d;
	if (array)
		return type;
	// Without array the type loses its array form whatever the layer count, so the caller must
	// pass array to view several layers of a 2D array.
	switch (type)
	{
	case gfx_texture_type_2d_array: return gfx_texture_type_2d;
	case gfx_texture_type_2d_array_msaa: return gfx_texture_type_2d_msaa;
	case gfx_texture_type_cube_array: return gfx_texture_type_cube;
	default: return type;
	}
}

gfx_bindable_image::gfx_bindable_image(gfx_logical_device* device, std::string_view name,
	gfx_memory_resource* parent, const gfx_texture_desc& desc, gfx_image_type type, gfx_memory_region region)
	: gfx_memory_resource(device, name, parent, region, gfx_memory_resource_image), m_desc(desc), m_image_type(type)
{
	// Works on the member copy, so the caller's descriptor keeps its usage.
	mark_for_frame_capture(device, m_desc);
}

gfx_texture::gfx_texture(gfx_logical_device* device, std::string_view name, gfx_memory_resource* parent,
	const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc, gfx_memory_region region)
	: gfx_bindable_image(device, name, parent, desc, gfx_image_type_texture, region), m_sampler_desc(sampler_desc)
{
	{
		// The inner scope ends the lock before signal() below, so the lock is held just for the
		// append.
		UTL_spin_locker lock(s_all_texture_lock);
		s_all_textures.push_back(this);
	}
	if (m_desc.usage & (gfx_texusage_render_target | gfx_texusage_streaming))
		signal();
}

gfx_texture::~gfx_texture()
{
	// A texture destroyed without going through will_delete must not stay listed: readers of the
	// list would follow a dangling pointer.
	UTL_spin_locker lock(s_all_texture_lock);
	auto it = std::find(s_all_textures.begin(), s_all_textures.end(), this);
	if (it != s_all_textures.end())
		s_all_textures.erase(it);
}

// Searches before erasing, as the destructor does, so the two can run one after the other and the
// second finds nothing to remove.
bool gfx_texture::will_delete()
{
	UTL_spin_locker lock(s_all_texture_lock);
	auto it = std::find(s_all_textures.begin(), s_all_textures.end(), this);
	if (it != s_all_textures.end())
		s_all_textures.erase(it);
	return true;
}

std::vector<gfx_texture*> gfx_texture::get_all_textures()
{
	UTL_spin_locker lock(s_all_texture_lock);
	// The copy is made while the lock is held, so callers can walk it without blocking textures
	// being created or deleted.
	return s_all_textures;
}

gfx_object_handle<gfx_texture_view> gfx_texture::create_texture_view(uint32_t base_mip, uint32_t mip_count,
	uint32_t base_layer, uint32_t layer_count, bool array, gfx_texture_usage usage)
{
	return create_texture_view(gfx_render_surface_format::none, 0, base_mip, mip_count, base_layer, layer_count,
		array, usage);
}

gfx_object_handle<gfx_texture_view> gfx_texture::create_texture_view(gfx_render_surface_format format,
	uint32_t base_mip, uint32_t mip_count, uint32_t base_layer, uint32_t layer_count, bool array,
	gfx_texture_usage usage)
{
	return create_texture_view(format, 0, base_mip, mip_count, base_layer, layer_count, array, usage);
}

void gfx_texture::begin_image_transfer(bool immediate)
{
	m_immediate = immediate;
	gfx_render_surface_format format = m_desc.format;
	gfx_render_surface_format upload = gfx_render_surface_format::none;
	// Set only when the format resolves to a compress-on-upload pair. Otherwise it keeps the none
	// left by end_image_transfer, which copy_image_data takes to mean that no compression is
	// needed.
	if (gfx_resolve_compressed_format(format, &upload))
		m_upload_format = upload;
	m_transfer_format = format;
	const uint32_t mips = m_desc.mipmapped ? gfx_texture_mip_count(m_desc.width, m_desc.height, m_desc.depth) : 1;
	const gfx_texture_format_info& info = m_device->get_texture_format_info(m_transfer_format);
	// Covers the whole mip chain of a single layer; get_transfer_buffer receives this figure with
	// every call and scales it by the layer count.
	m_transfer_bytes_per_layer = gfx_texture_get_total_bytes_needed(info, static_cast<uint32_t>(m_desc.width),
		static_cast<uint32_t>(m_desc.height), static_cast<uint32_t>(m_desc.depth), mips, 1);
}

void gfx_texture::end_image_transfer()
{
	m_transfer_format = gfx_render_surface_format::none;
	m_upload_format = gfx_render_surface_format::none;
	m_transfer_bytes_per_layer = 0;
}

void gfx_texture::copy_image_data(const unsigned char* pixels, uint32_t layer, uint32_t mip,
	gfx_render_surface_format format, gfx_buffer_image_copy& region)
{
	// Each extent is halved per level but never falls below 1: a 200 x 50 image at mip 6 gives 3 x
	// 1.
	const uint32_t w = std::max(static_cast<uint32_t>(m_desc.width) >> mip, 1u);
	const uint32_t h = std::max(static_cast<uint32_t>(m_desc.height) >> mip, 1u);
	const uint32_t d = std::max(static_cast<uint32_t>(m_desc.depth) >> mip, 1u);
	const gfx_texture_format_info& info = m_device->get_texture_format_info(m_transfer_format);
	uint64_t offset = 0;
	// Must run before the region is filled in, because it also yields the offset stored there.
	void* dst = get_transfer_buffer(info, layer, mip, m_transfer_bytes_per_layer, offset);
	region.buffer_offset = offset;
	region.mip_level = mip;
	region.array_layer = layer;
	region.width = w;
	region.height = h;
	region.depth = d;
	if (m_upload_format != gfx_render_surface_format::none)
	{
		// On this path the format argument is not consulted: pixels must already be in
		// m_upload_format. The array form of unique_ptr matches the new[] in the compressor.
		std::unique_ptr<uint8_t[]> blocks(gfx_texture_compress(pixels, w, h, m_upload_format, m_transfer_format));
		// Passing the same format for both sides makes this a plain copy of the finished blocks.
		gfx_copy_texel_data(blocks.get(), info, dst, info, w, h, d);
		return;
	}
	gfx_copy_texel_data(pixels, m_device->get_texture_format_info(format), dst, info, w, h, d);
}

gfx_texture_view::gfx_texture_view(gfx_logical_device* device, gfx_bindable_image* image,
	gfx_render_surface_format format, uint32_t base_mip, uint32_t mip_count, uint32_t base_layer,
	uint32_t layer_count, bool array, gfx_texture_usage usage)
	: gfx_bindable_image(device, image->get_name(), image, image->m_desc, gfx_image_type_texture_view, image->m_region),
	  m_viewed(image), m_base_mip(base_mip), m_mip_count(mip_count), m_base_layer(base_layer),
	  m_layer_count(layer_count)
{
	// Paired with the release in the destructor; it keeps m_viewed valid for the calls the view
	// forwards to it.
	image->retain();
	m_image_view = image->m_image_view;
	m_layout = image->m_layout;
	m_image = image->m_image;
	m_sampler = image->m_sampler;

	if (format != gfx_render_surface_format::none)
		m_desc.format = format;
	if (usage != 0)
		m_desc.usage = usage;
	if (mip_count < 2)
		m_desc.mipmapped = 0;
	// A count of 0xFFFFFFFF leaves the image's layer count as it is, which the layer arithmetic
	// below relies on.
	m_desc.layers = std::min(layer_count, m_desc.layers);
	// Shrinks the extents to those of the first viewed level, stopping at 1: 256 x 4 with base_mip
	// 3 becomes 32 x 1.
	for (uint32_t i = 0; i < base_mip; ++i)
	{
		if (m_desc.width > 1)
			m_desc.width /= 2;
		if (m_desc.height > 1)
			m_desc.height /= 2;
		if (m_desc.depth > 1)
			m_desc.depth /= 2;
	}
	if (mip_count == 0xFFFFFFFF)
	{
		// The count starts from the image's full size because m_desc has already been shrunk, and
		// using that would take base_mip off twice. A 256 x 256 image with 9 levels and base_mip 2
		// leaves 7.
		const gfx_texture_desc& whole = image->m_desc;
		m_mip_count = m_desc.mipmapped ? gfx_texture_mip_count(whole.width, whole.height, whole.depth) - base_mip : 1;
	}
	if (layer_count == 0xFFFFFFFF)
	{
		// For cube arrays the descriptor counts cubes while base_layer counts faces: 4 cubes from
		// base_layer 6 leave 4 * 6 - 6 = 18 faces.
		if (m_desc.type == gfx_texture_type_cube_array)
			m_layer_count = m_desc.layers * 6 - base_layer;
		else if (m_desc.type == gfx_texture_type_cube)
			m_layer_count = 6 - base_layer;
		else
			m_layer_count = m_desc.layers - base_layer;
	}
	// Needs the resolved m_layer_count, since 0xFFFFFFFF would match neither the 1-layer nor the
	// 6-layer case. Two cubes viewed from face 6 leave 6 faces, hence a cube when array is false.
	m_desc.type = GFX_expected_image_view_type(m_desc.type, m_layer_count, array);
}

gfx_texture_view::~gfx_texture_view()
{
	// The image goes before the sampler.
	static_cast<gfx_object*>(m_viewed)->release();
	m_sampler.reset();
}

gfx_bindable_image* g_gfx_placeholder_image = nullptr;
