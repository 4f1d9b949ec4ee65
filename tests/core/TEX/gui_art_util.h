#pragma once
// The CPU's view of an embedded interface image.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/TEX/TEX_utils.h"

namespace gui_art_test {

// An embedded image decoded to rgba8, bottom row first, as the texture loader hands it over.
struct cpu_image
{
	int width = 0, height = 0;
	std::vector<unsigned char> rgba;

	bool load(const std::string& name)
	{
		unsigned char* pixels = nullptr;
		TEX_image_desc desc;
		if (!TEX_load_any("RESOURCE:" + name, pixels, gfx_render_surface_format::rgba8, 0, png_alpha_as_requested, desc) ||
			!pixels)
			return false;
		width = desc.width;
		height = desc.height;
		rgba.assign(pixels, pixels + size_t(width) * height * 4);
		std::free(pixels);
		return desc.format == gfx_render_surface_format::rgba8;
	}

	// The bilinear value (0..1) of the first channel at the normalised point (u, v), edges clamped.
	float red(float u, float v) const
	{
		const float x = u * width - 0.5f, y = v * height - 0.5f;
		const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
		const float wx = x - x0, wy = y - y0;
		auto at = [&](int px, int py) {
			px = px < 0 ? 0 : px >= width ? width - 1 : px;
			py = py < 0 ? 0 : py >= height ? height - 1 : py;
			return rgba[(size_t(py) * width + px) * 4] / 255.0f;
		};
		const float bottom = at(x0, y0) * (1 - wx) + at(x0 + 1, y0) * wx;
		const float top = at(x0, y0 + 1) * (1 - wx) + at(x0 + 1, y0 + 1) * wx;
		return bottom * (1 - wy) + top * wy;
	}
};

} // namespace gui_art_test
