/*
 * Generates the texture that the 2D line builder samples and supplies its non-template helpers:
 * circle subdivision, whole-degree sine and cosine, and the stream policy over a sub-VBO. The
 * texture's left square holds the soft round dot, the right one a hard-edged square. A builder
 * opens each chunk with get_chunk_indexed and closes it with end_chunk_indexed; its destructor
 * calls finish, which flushes the sub-VBO.
 */
#include "core/OGL/OGL_lines.h"

#include <algorithm>
#include <cstring>

#include "core/OGL/OGL_sub_vbo.h"
#include "core/OGL/OGL_viewport.h"
#include "core/TEX/tman.h"
#include "core/types/reserve.h"

std::vector<unsigned char> OGL_lines_texture_pixels()
{
	std::vector<unsigned char> out;
	for (int w = k_ogl_lines_texture_width; w >= 1; w /= 2)
	{
		const int h = std::max(1, w / 2);
		const size_t at = out.size();
		out.resize(at + (size_t)w * h * 4, 255);
		unsigned char* level = out.data() + at;
		// The 2 x 1 and 1 x 1 levels are too small to show either shape, so they get a flat half
		// alpha.
		if (w < 4)
		{
			for (int i = 0; i < w * h; ++i)
				level[i * 4 + 3] = 128;
			continue;
		}
		const float q = (float)h;
		// Coordinates start at 0.25, so the dot's centre at 0.5 lies h / 4 texels in: 32 at h =
		// 128, which is s = 0.125, t = 0.25, the middle of the quads emit_line writes.
		auto centre = [q](int i) { return ((float)i + 0.5f) / q + 0.25f; };
		const float lo = 0.25f - 0.5f / q, hi = 0.25f + 0.5f / q;
		for (int y = 0; y < h; ++y)
			for (int x = 0; x < w; ++x)
			{
				float alpha;
				if (x < h)
				{
					// The round dot: a disc of radius q/4 with a one-texel soft edge.
					const float dx = 0.5f - centre(x), dy = 0.5f - centre(y);
					const float d = std::sqrt(dx * dx + dy * dy);
					alpha = std::clamp(255.0f - (d - lo) * 255.0f / (hi - lo), 0.0f, 255.0f);
				}
				else
				{
					// The square: fills use its opaque corner quarter.
					const float cx = centre(x - h), cy = centre(y);
					alpha = (cx >= 0.25f && cx <= 0.75f && cy >= 0.25f && cy <= 0.75f) ? 255.0f : 0.0f;
				}
				level[((size_t)y * w + x) * 4 + 3] = (unsigned char)alpha;
			}
	}
	return out;
}

TEX_obj* OGL_lines_setup_texture()
{
	const std::vector<unsigned char> texels = OGL_lines_texture_pixels();
	auto* pixels = static_cast<unsigned char*>(malloc_retry(texels.size()));
	if (!pixels)
		return nullptr;
	std::memcpy(pixels, texels.data(), texels.size());
	return tman.load_texture_mem_obj(k_ogl_lines_texture_filter, pixels, k_ogl_lines_texture_width,
		k_ogl_lines_texture_height, 1, 1, "aa-lines", 0);
}

namespace detail {

int calcDivs(int divs, float r)
{
	if (divs != 0)
		return divs;
	// The step angle has cosine 1 - 2 / r: r = 100 gives acos(0.98) = 0.2003 and 31 segments. The
	// clamp keeps small radii at 6 and acos away from 0 for huge ones.
	const double c = std::clamp(1.0 - 2.0 / (double)r, 0.5, 0.9999);
	const float m = (float)(2.0 * 3.14159265358979323846 / std::acos(c));
	return std::min((int)std::round(m), 720);
}

float get_pixel_multiplier() { return OGL_window_pixel_multiplier(); }

namespace {
// The same values as the start-up tables lookup_sin and lookup_cos, which the application layer
// above this one fills.
struct degree_table
{
	// 361 entries, because a circle fan starts at degree 360 itself.
	float cos_deg[361];
	float sin_deg[361];
	degree_table()
	{
		for (int i = 0; i <= 360; ++i)
		{
			cos_deg[i] = std::cos((float)i * 0.017453294f);
			sin_deg[i] = std::sin((float)i * 0.017453294f);
		}
	}
};
const degree_table& degrees()
{
	static const degree_table table;
	return table;
}
} // namespace

float lines_cos_deg(int d) { return degrees().cos_deg[std::clamp(d, 0, 360)]; }
float lines_sin_deg(int d) { return degrees().sin_deg[std::clamp(d, 0, 360)]; }

} // namespace detail

int OGL_stream_traits_sub_vbo::get_chunk_indexed(int nv, int ni, float volatile** v, unsigned volatile** i)
{
	return vbo->get_chunk_indexed(gfx_prim_triangles, nv, ni, v, i);
}

void OGL_stream_traits_sub_vbo::end_chunk_indexed() { vbo->end_chunk_indexed(0, 0); }

void OGL_stream_traits_sub_vbo::finish() { vbo->flush(); }
