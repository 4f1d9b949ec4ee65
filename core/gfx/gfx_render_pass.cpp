/*
 * Packs a render pass description into the 64-bit pipeline info, tests passes and infos for
 * compatibility and decides which transform block a pass needs. The constructor does the packing
 * once; afterwards the info can be compared without the description. Colour formats go through the
 * device's mapping to plain formats first, so a bridged format and its plain counterpart count as
 * the same.
 */
#include "core/gfx/gfx_render_pass.h"

#include "core/gfx/gfx_logical_device.h"
#include "core/types/hl_string.h"

namespace {

uint8_t non_bridged(const gfx_logical_device* device, gfx_render_surface_format format)
{
	return static_cast<uint8_t>(device->get_non_bridged_format(format));
}

uint8_t non_bridged(const gfx_logical_device* device, uint8_t format)
{
	return non_bridged(device, static_cast<gfx_render_surface_format>(format));
}

// depth24_stencil8, depth32f_stencil8 and stencil8 carry a stencil aspect.
bool has_stencil_bits(unsigned low_bits) { return low_bits >= 4 && low_bits <= 6; }

}  // namespace

std::string gfx_render_pass_desc::to_string() const
{
	std::string s = gfx_render_surface_format_to_str(color[0].format);
	for (unsigned slot = 1; slot <= 4; ++slot)
		if (color[slot].format != gfx_render_surface_format::none)
			s += stl_printf("/%s", gfx_render_surface_format_to_str(color[slot].format));
	s += stl_printf("/%s (%d%s%s%s%s)", gfx_render_surface_format_to_str(depth.format),
		static_cast<int>(sample_count), y_direction == 1 ? "+Y" : "-Y", bridge ? "/bridge" : "",
		depth_read_only ? "/dsample" : "", stencil_read_only ? "/ssample" : "");
	return s;
}

// Compares the flag word in pieces: bits 9-13 for the sample count, the low nine bits for depth
// format, stencil format and Y direction, then bit 14 for depth read-only. Bit 15 is left out, so
// flags 0x0955 and 0x8955 are compatible when the colours agree.
bool gfx_rendering_pipeline_info::is_compatible(const gfx_logical_device* device,
	const gfx_rendering_pipeline_info& other) const
{
	const uint16_t a = flags();
	const uint16_t b = other.flags();
	if (((a >> 9) & 0x1F) != ((b >> 9) & 0x1F))
		return false;
	for (unsigned slot = 0; slot < gfx_max_color_attachments; ++slot)
		if (non_bridged(device, format(slot)) != non_bridged(device, other.format(slot)))
			return false;
	if ((a & 0x1FF) != (b & 0x1FF))
		return false;
	return (a & 0x4000) == (b & 0x4000);
}

std::string gfx_rendering_pipeline_info::to_string() const
{
	std::string s = gfx_render_surface_format_to_str(static_cast<gfx_render_surface_format>(format(0)));
	for (unsigned slot = 1; slot <= 4; ++slot)
		if (format(slot) != 0)
			s += stl_printf("/%s", gfx_render_surface_format_to_str(static_cast<gfx_render_surface_format>(format(slot))));
	const uint16_t f = flags();
	// Only the four low bits of the depth format are kept in the flags; 15 is printed as question
	// marks instead of being looked up as a format.
	const unsigned depth = f & 0xF;
	s += stl_printf("/%s (%d%s%s%s)",
		depth == 15 ? "??????" : gfx_render_surface_format_to_str(static_cast<gfx_render_surface_format>(depth)),
		static_cast<int>((f >> 9) & 0x1F), (f & 0x100) ? "+Y" : "-Y", (f & 0x4000) ? "/dsample" : "",
		(f & 0x8000) ? "/ssample" : "");
	return s;
}

gfx_render_pass::gfx_render_pass(gfx_logical_device* device, std::string_view name, const gfx_render_pass_desc& desc)
	: gfx_resource(device, name), m_desc(desc)
{
	// Four samples, +Y and depth format 5 give 0x800 | 0x100 here and 0x55 from the depth step
	// below, 0x955 in all.
	uint16_t flags = static_cast<uint16_t>((desc.y_direction & 1) << 8 | (desc.sample_count & 0x1F) << 9
		| (desc.depth_read_only ? 1 : 0) << 14 | (desc.stencil_read_only ? 1 : 0) << 15);
	// The first empty slot ends the list.
	for (unsigned slot = 0; slot < gfx_max_color_attachments; ++slot)
	{
		if (desc.color[slot].format == gfx_render_surface_format::none)
			break;
		m_rendering_pipeline_info.set_format(m_color_format_count++, non_bridged(device, desc.color[slot].format));
	}
	const unsigned depth = non_bridged(device, desc.depth.format) & 0xF;
	flags |= depth;
	// A format with a stencil aspect is repeated in bits 4-7; for the others those bits stay 0.
	if (has_stencil_bits(depth))
		flags |= depth << 4;
	m_rendering_pipeline_info.set_flags(flags);
}

bool gfx_render_pass::needs_fat_transform_ubo(const gfx_logical_device* device, gfx_rendering_pipeline_info info)
{
	if (device->m_viewport_arrays)
		return true;
	if (device->m_layer_arrays)
		return info.sample_count() == 1;
	return false;
}

bool gfx_render_pass::needs_fat_transform_ubo() const
{
	if (m_device->m_viewport_arrays)
		return true;
	if (m_device->m_layer_arrays)
		return m_desc.sample_count == 1;
	return false;
}

bool gfx_render_pass::is_compatible(const gfx_render_pass* other) const
{
	const gfx_render_pass_desc& a = m_desc;
	const gfx_render_pass_desc& b = other->m_desc;
	if (a.sample_count != b.sample_count)
		return false;
	if (needs_fat_transform_ubo() != other->needs_fat_transform_ubo())
		return false;
	for (unsigned slot = 0; slot < gfx_max_color_attachments; ++slot)
		if (non_bridged(m_device, a.color[slot].format) != non_bridged(m_device, b.color[slot].format))
			return false;
	if (a.depth.format != b.depth.format)
		return false;
	// The read-only flags count only when there is a depth attachment; without one they may
	// differ.
	if (a.depth.format != gfx_render_surface_format::none
		&& (a.depth_read_only != b.depth_read_only || a.stencil_read_only != b.stencil_read_only))
		return false;
	return a.y_direction == b.y_direction;
}

// This and the skinny test below are not opposites: with layer arrays only, a list holding a
// single-sampled and a four-sample pass makes both true, and both variants are wanted.
bool gfx_wants_fat_xform_for_pipelines(const gfx_render_pass* const* passes, int count)
{
	for (int i = 0; i < count; ++i)
		if (passes[i]->needs_fat_transform_ubo())
			return true;
	return false;
}

bool gfx_wants_skinny_xform_for_pipelines(const gfx_render_pass* const* passes, int count)
{
	for (int i = 0; i < count; ++i)
		if (!passes[i]->needs_fat_transform_ubo())
			return true;
	return false;
}
