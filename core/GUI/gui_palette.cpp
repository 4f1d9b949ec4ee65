/*
 * Samples eight colours from an image the first time any is needed and keeps them in one static
 * record. Choosing a colour goes through the same accessor, so it can trigger that read, and then
 * overwrites colour slot 89 for whatever is drawn next.
 */
#include "core/GUI/gui_palette.h"

#include <algorithm>
#include <cstdlib>

#include "core/OGL/colr.h"
#include "core/TEX/TEX_utils.h"
#include "core/types/log.h"

namespace {

struct palette_t
{
	std::string path = "RESOURCE:palette.png";
	bool loaded = false;
	int decodes = 0;
	float rgb[24] = {};
};

palette_t& palette()
{
	static palette_t p;
	return p;
}

void read_palette(palette_t& p)
{
	// White goes in before decoding, so the early return below still leaves usable colours.
	std::fill(std::begin(p.rgb), std::end(p.rgb), 1.0f);
	++p.decodes;
	unsigned char* pixels = nullptr;
	TEX_image_desc desc;
	const bool ok = TEX_load_any(p.path, pixels, gfx_render_surface_format::rgb8, 0, png_alpha_as_requested, desc);
	if (!ok || !pixels || desc.width <= 0 || desc.height <= 0)
	{
		skyvane_log_write(LOG_ERROR, "GUI", "Could not decode the interface palette %s; using white", p.path.c_str());
		std::free(pixels);
		return;
	}
	// Rows are bottom first; a small image is sampled inside its bounds (its last column or row).
	const unsigned channels = TEX_channel_count(desc.format) ? TEX_channel_count(desc.format) : 3u;
	const size_t stride = size_t(desc.width) * channels + size_t(std::max(desc.row_padding, 0));
	const int x = std::max(desc.width - 2, 0);
	for (int k = 0; k < 8; ++k)
	{
		// Hits the middle of each band: a height of 64 gives rows 4, 12 and so on up to 60. Below
		// 8 rows the step is 0 and all colours come from the bottom row.
		const int y = std::min(desc.height / 16 + k * (desc.height / 8), desc.height - 1);
		const unsigned char* px = pixels + size_t(y) * stride + size_t(x) * channels;
		for (unsigned c = 0; c < 3; ++c)
			p.rgb[3 * k + c] = (c < channels ? px[c] : px[0]) / 255.0f;
	}
	std::free(pixels);
}

} // namespace

const float* gui_palette_colors()
{
	palette_t& p = palette();
	if (!p.loaded)
	{
		read_palette(p);
		// Set after a failed read too, so a bad image is not decoded again at every draw.
		p.loaded = true;
	}
	return p.rgb;
}

void gui_set_color(int k)
{
	if (k < 0 || k > 7)
		return;
	const float* rgb = gui_palette_colors() + 3 * k;
	colr.col_assign(89, rgb[0], rgb[1], rgb[2]);
}

int gui_palette_decode_count() { return palette().decodes; }

void gui_palette_reset_for_tests(const std::string& path)
{
	palette_t& p = palette();
	// Assigned in place: pointers handed out earlier stay valid but see zeros until the next read.
	p = palette_t();
	p.path = path;
}
