/*
 * Keeps the process-wide list of live attachments and answers questions about a framebuffer or a
 * dynamic-rendering pass. Simple framebuffer queries walk the attachments through the backend's
 * accessors. Pipeline info, compatible render pass and text form are computed on
 * gfx_rendering_info alone; a framebuffer first converts itself with rendering_info_of and then
 * asks the result, so both kinds of pass give the same answers for the same images.
 */
#include "core/gfx/gfx_framebuffer.h"

#include <algorithm>

#include "core/gfx/gfx_framebuffer_attachment.h"
#include "core/types/UTL_thread.h"

// Each access to this list takes s_all_lock, because attachments may be created and destroyed on
// different threads.
std::vector<gfx_framebuffer_attachment*> gfx_framebuffer_attachment::s_all_framebuffer_attachments;
std::atomic<int32_t> gfx_framebuffer_attachment::s_all_lock{0};

gfx_framebuffer_attachment::gfx_framebuffer_attachment(gfx_logical_device* device, std::string_view name,
	const gfx_texture_desc& desc, const gfx_sampler_desc&, gfx_memory_region region)
	: gfx_bindable_image(device, name, nullptr, desc, gfx_image_type_framebuffer_attachment, region)
{
	UTL_spin_locker lock(s_all_lock);
	s_all_framebuffer_attachments.push_back(this);
}

gfx_framebuffer_attachment::~gfx_framebuffer_attachment() { unlist(); }

bool gfx_framebuffer_attachment::will_delete()
{
	unlist();
	return true;
}

// May run twice for one attachment, from will_delete and again from the destructor; the second
// call finds nothing and changes nothing.
void gfx_framebuffer_attachment::unlist()
{
	UTL_spin_locker lock(s_all_lock);
	auto it = std::find(s_all_framebuffer_attachments.begin(), s_all_framebuffer_attachments.end(), this);
	if (it != s_all_framebuffer_attachments.end())
		s_all_framebuffer_attachments.erase(it);
}

std::vector<gfx_framebuffer_attachment*> gfx_framebuffer_attachment::get_all_attachments()
{
	UTL_spin_locker lock(s_all_lock);
	// The returned copy is made before the locker is destroyed, so it never sees a half-done
	// insertion or removal.
	return s_all_framebuffer_attachments;
}

gfx_object_handle<gfx_texture_view> gfx_framebuffer_attachment::create_texture_view(gfx_render_surface_format format,
	uint32_t base_mip, uint32_t mip_count, uint32_t base_layer, uint32_t layer_count, bool array,
	gfx_texture_usage usage)
{
	// Both short overloads end in the pure virtual one, so a backend implements a single function;
	// they pass 0 as the channel mapping.
	return create_texture_view(format, 0, base_mip, mip_count, base_layer, layer_count, array, usage);
}

gfx_object_handle<gfx_texture_view> gfx_framebuffer_attachment::create_texture_view(uint32_t base_mip,
	uint32_t mip_count, uint32_t base_layer, uint32_t layer_count, bool array, gfx_texture_usage usage)
{
	return create_texture_view(gfx_render_surface_format::none, 0, base_mip, mip_count, base_layer, layer_count,
		array, usage);
}

namespace {

// A description with 0 samples counts as single-sampled, so 0 and 1 give the same pipeline info.
uint32_t samples_of(const gfx_bindable_image* image)
{
	return image->get_desc().samples < 2 ? 1 : image->get_desc().samples;
}

// Colour layers 0 to 5, then the depth-stencil attachment; absent ones skipped.
template <class F>
void for_each_attachment(const gfx_framebuffer& fb, F&& fn)
{
	for (int i = 0; i < int(gfx_max_color_attachments); ++i)
		if (gfx_framebuffer_attachment* a = fb.get_texture_object_for_color_layer(i))
			fn(a);
	if (gfx_framebuffer_attachment* d = fb.get_texture_object_for_depth_stencil())
		fn(d);
}

}  // namespace

// Packs what a pipeline must match into 64 bits. For example, depth format low bits of 5 without a
// stencil image, +Y, 4 samples and no read-only flags give 0x0955 in the top 16 bits: 5 for depth,
// 5 for stencil, then 1 for +Y plus 4 shifted up by one.
gfx_rendering_pipeline_info gfx_rendering_info::get_rendering_pipeline_info() const
{
	gfx_rendering_pipeline_info info;
	for (unsigned i = 0; i < gfx_max_color_attachments; ++i)
		if (color[i].image)
			info.set_format(i, uint8_t(color[i].image->get_desc().format));

	uint64_t depth_bits = depth.image ? uint8_t(depth.image->get_desc().format) & 0xF : 0;
	uint64_t stencil_bits = 0;
	// An explicit stencil image wins; the depth format fills the stencil bits only when that slot
	// is empty.
	if (stencil.image)
		stencil_bits = uint8_t(stencil.image->get_desc().format) & 0xF;
	else if (depth_bits == 4 || depth_bits == 5 || depth_bits == 6)
		stencil_bits = depth_bits;

	// Takes the largest count over all images, unlike get_compatible_render_pass, where the last
	// present attachment decides.
	uint32_t samples = color[0].image ? samples_of(color[0].image) : 1;
	for (unsigned i = 1; i < gfx_max_color_attachments; ++i)
		if (color[i].image)
			samples = std::max(samples, samples_of(color[i].image));
	if (depth.image)
		samples = std::max(samples, samples_of(depth.image));
	if (stencil.image)
		samples = std::max(samples, samples_of(stencil.image));

	info.value |= depth_bits << 48;
	info.value |= stencil_bits << 52;
	// Widened to 64 bits before the shift; shifting a bool, which promotes to int, by 56 would be
	// undefined.
	info.value |= uint64_t(y_direction == 1) << 56;
	info.value |= uint64_t(samples & 0x1F) << 57;
	info.value |= uint64_t(depth_read_only) << 62;
	info.value |= uint64_t(stencil_read_only) << 63;
	return info;
}

gfx_rect gfx_framebuffer::get_rect() const
{
	// Width and height shrink independently: attachments of 1920x1080 and 1024x2048 give
	// 1024x1080, the area that lies inside both.
	gfx_rect r{0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
	for_each_attachment(*this, [&](gfx_framebuffer_attachment* a) {
		r.width = std::min(r.width, uint32_t(a->get_desc().width));
		r.height = std::min(r.height, uint32_t(a->get_desc().height));
	});
	return r;
}

uint32_t gfx_framebuffer::get_color_width() const
{
	return uint32_t(get_texture_object_for_color_layer(0)->get_desc().width);
}

uint32_t gfx_framebuffer::get_color_height() const
{
	return uint32_t(get_texture_object_for_color_layer(0)->get_desc().height);
}

gfx_viewport gfx_framebuffer::get_color_viewport() const
{
	return gfx_viewport{0, 0, get_color_width(), get_color_height(), 0.0f, 1.0f};
}

gfx_render_surface_format gfx_framebuffer::get_depth_format() const
{
	const gfx_framebuffer_attachment* d = get_texture_object_for_depth_stencil();
	return d ? d->get_desc().format : gfx_render_surface_format::none;
}

bool gfx_framebuffer::get_reverse_z_ok() const
{
	const gfx_render_surface_format f = get_depth_format();
	// Reversed depth gains its precision from the dense floating-point values near zero, so only
	// 32-bit float formats qualify. Without a depth attachment the format is none and the answer
	// is false.
	return f == gfx_render_surface_format::depth32f || f == gfx_render_surface_format::depth32f_stencil8 ||
		   f == gfx_render_surface_format::depth32f_x8;
}

uint32_t gfx_framebuffer::get_sample_count() const
{
	// Returns the description's value as it stands, without the rounding up to 1 that samples_of
	// does.
	if (const gfx_framebuffer_attachment* d = get_texture_object_for_depth_stencil())
		return d->get_desc().samples;
	for (int i = 0; i < int(gfx_max_color_attachments); ++i)
		if (const gfx_framebuffer_attachment* a = get_texture_object_for_color_layer(i))
			return a->get_desc().samples;
	return 0;
}

bool gfx_framebuffer::has_any_sampled_attachment() const
{
	bool any = false;
	for_each_attachment(*this, [&](gfx_framebuffer_attachment* a) { any |= (a->get_desc().usage & gfx_texusage_sampler) != 0; });
	return any;
}

bool gfx_framebuffer::is_cube() const
{
	// A cube array is a cube texture too: its image is cube-compatible and its layers are cube
	// faces, six to a cube, as a single cube's are.
	bool any = false;
	for_each_attachment(*this, [&](gfx_framebuffer_attachment* a) {
		any |= a->get_desc().type == gfx_texture_type_cube || a->get_desc().type == gfx_texture_type_cube_array;
	});
	return any;
}

namespace {

const char* format_name(gfx_render_surface_format f)
{
	// Values above 55 never reach the name lookup, so an odd format still prints as text.
	return uint8_t(f) > 55 ? "??????" : gfx_render_surface_format_to_str(f);
}

// The framebuffer's attachments as a dynamic-rendering pass that writes them all.
gfx_rendering_info rendering_info_of(const gfx_framebuffer& fb)
{
	// The stencil slot stays null, because the depth image stands for both and the stencil bits
	// are derived from its format. Direction and read-only flags keep their defaults: +Y and
	// writable.
	gfx_rendering_info info;
	for (int i = 0; i < int(gfx_max_color_attachments); ++i)
		info.color[i].image = fb.get_texture_object_for_color_layer(i);
	info.depth.image = fb.get_texture_object_for_depth_stencil();
	return info;
}

}  // namespace

gfx_render_pass_desc gfx_rendering_info::get_compatible_render_pass() const
{
	gfx_render_pass_desc desc;
	desc.sample_count = 1;
	for (unsigned i = 0; i < gfx_max_color_attachments; ++i)
	{
		if (const gfx_bindable_image* image = color[i].image)
		{
			// Each present attachment overwrites the count: colour 0 with 4 samples and depth with
			// 1 give 1.
			desc.sample_count = image->get_desc().samples;
			desc.color[i].format = image->get_desc().format;
		}
	}
	if (const gfx_bindable_image* image = depth.image)
	{
		desc.sample_count = image->get_desc().samples;
		desc.depth.format = image->get_desc().format;
		desc.depth_read_only = depth_read_only ? 1 : 0;
		desc.stencil_read_only = stencil_read_only ? 1 : 0;
	}
	// Stored as 1 or 0: the pass keeps only the lowest bit of this byte, so a -1 would read as +Y.
	desc.y_direction = y_direction == 1 ? 1 : 0;
	return desc;
}

std::string gfx_rendering_info::to_string() const
{
	const gfx_render_pass_desc desc = get_compatible_render_pass();
	// Colour 0 and depth are named even when absent, while absent colours 1 to 5 are left out. A
	// name in the middle therefore does not tell which slot it came from.
	std::string s = format_name(desc.color[0].format);
	for (unsigned i = 1; i < gfx_max_color_attachments; ++i)
	{
		if (desc.color[i].format != gfx_render_surface_format::none)
		{
			s += "/";
			s += format_name(desc.color[i].format);
		}
	}
	s += "/";
	s += format_name(desc.depth.format);
	s += y_direction == 1 ? " (0+Y)" : " (0-Y)";
	return s;
}

gfx_rendering_pipeline_info gfx_framebuffer::get_rendering_pipeline_info() const
{
	return rendering_info_of(*this).get_rendering_pipeline_info();
}

gfx_render_pass_desc gfx_framebuffer::get_compatible_render_pass() const
{
	// A framebuffer writes its depth; read-only use is chosen per pass.
	return rendering_info_of(*this).get_compatible_render_pass();
}

// The text of a framebuffer ends in "(0+Y)", the default direction of gfx_rendering_info.
std::string gfx_framebuffer::to_string() const { return rendering_info_of(*this).to_string(); }
