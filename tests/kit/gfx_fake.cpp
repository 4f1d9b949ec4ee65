#include "kit/gfx_fake.h"

#include "core/gfx/gfx_assert.h"

namespace skv_test {

namespace {

struct format_row
{
	uint8_t format;
	uint8_t channels;
	uint8_t block;  // square blocks: 1 or 4
	uint8_t bytes;
};

// Depth and stencil formats have no channels and no bytes per block.
const format_row k_rows[] = {{1, 0, 1, 0}, {2, 0, 1, 0}, {3, 0, 1, 0}, {4, 0, 1, 0}, {5, 0, 1, 0}, {6, 0, 1, 0},
	{7, 1, 1, 1}, {8, 2, 1, 2}, {9, 3, 1, 3}, {10, 4, 1, 4}, {11, 4, 1, 4}, {12, 3, 1, 3}, {13, 4, 1, 4},
	{14, 4, 1, 4}, {18, 1, 1, 2}, {19, 2, 1, 4}, {20, 4, 1, 8}, {21, 1, 1, 4}, {22, 2, 1, 8}, {23, 4, 1, 16},
	{24, 1, 1, 2}, {25, 1, 1, 2}, {26, 1, 1, 2}, {27, 1, 1, 4}, {28, 2, 1, 4}, {29, 3, 1, 4}, {30, 4, 1, 4},
	{31, 4, 1, 4}, {32, 1, 1, 1}, {33, 3, 1, 3}, {34, 4, 1, 4}, {35, 3, 1, 3}, {36, 4, 1, 4}, {37, 0, 1, 0},
	{38, 0, 1, 0}, {39, 0, 1, 0}, {40, 1, 4, 8}, {41, 2, 4, 16}, {42, 3, 4, 8}, {43, 3, 4, 8}, {44, 4, 4, 16},
	{45, 4, 4, 16}, {46, 3, 4, 8}, {47, 4, 4, 8}, {48, 4, 4, 16}, {49, 4, 4, 16}, {50, 3, 4, 8}, {51, 4, 4, 8},
	{52, 4, 4, 16}, {53, 4, 4, 16}, {54, 1, 4, 8}, {55, 2, 4, 16}, {60, 3, 4, 8}, {61, 4, 4, 16}, {62, 4, 4, 8},
	{63, 3, 4, 8}, {64, 4, 4, 16}, {65, 4, 4, 8}};

static_assert(sizeof(k_rows) / sizeof(k_rows[0]) == 58);

} // namespace

fake_texture_formats::fake_texture_formats()
{
	for (const format_row& r : k_rows)
	{
		gfx_texture_format_info& i = m_info[r.format];
		i.format = gfx_render_surface_format(r.format);
		i.channel_count = r.channels;
		i.block_width = r.block;
		i.block_height = r.block;
		i.bytes_per_block = r.bytes;
		i.native_format = 1000 + r.format;
	}
}

bool fake_texture_formats::is_known(gfx_render_surface_format format)
{
	for (const format_row& r : k_rows)
		if (r.format == uint8_t(format))
			return true;
	return false;
}

const gfx_texture_format_info& fake_texture_formats::get_texture_format_info(gfx_render_surface_format format) const
{
	if (!is_known(format))
		GFX_ABORT("Unknown texture format %s", gfx_render_surface_format_to_str(format));
	return m_info[uint8_t(format)];
}

void fake_texture_formats::set_capabilities(gfx_render_surface_format format, gfx_texture_capability caps)
{
	if (!is_known(format))
		GFX_ABORT("Unknown texture format %s", gfx_render_surface_format_to_str(format));
	m_info[uint8_t(format)].capabilities = caps;
}

} // namespace skv_test
