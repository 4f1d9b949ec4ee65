/*
 * Works out how many bytes an image level or a whole mip chain takes, and bounds the dimensions a
 * file may claim. The chain walk applies the per-level rule again and again, halving both sides,
 * and gives up with 0 as soon as a level cannot be sized. The int form runs the same 64-bit walk
 * and clamps what it reports, so 0 means "no size" in both.
 */
#include "core/TEX/TEX_image_desc.h"

#include <climits>

#include "core/types/log.h"

namespace {

// Rounds up, so a partly covered block counts as a whole one: div_up(5, 4) is 2. b must not be 0.
uint64_t div_up(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Block size of the ASTC formats, in the order the format numbers run.
const uint8_t k_astc_blocks[14][2] = {{4, 4}, {5, 4}, {5, 5}, {6, 5}, {6, 6}, {8, 5}, {8, 6}, {8, 8}, {10, 5},
	{10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

}  // namespace

uint64_t TEX_bytes_for_level(gfx_render_surface_format format, uint64_t w, uint64_t h, uint64_t pad)
{
	using F = gfx_render_surface_format;
	switch (format)
	{
	// Depth levels are counted tightly packed; pad is not added to them as it is to the colour
	// formats below.
	case F::depth16: return w * h * 2;
	case F::depth24: return w * h * 3;
	case F::depth32f: return w * h * 4;
	case F::r8:
	case F::alpha8:
	case F::r_comp: return h * (w + pad);
	case F::rg8:
	case F::r16f:
	case F::rg_comp: return h * (2 * w + pad);
	case F::rgb8:
	case F::srgb8:
	case F::bgr8:
	case F::sbgr8:
	case F::rgb_comp:
	case F::srgb_comp: return h * (3 * w + pad);
	case F::rgba8:
	case F::srgba8:
	case F::rg16f:
	case F::r32f:
	case F::bgra8:
	case F::sbgra8:
	case F::rgba_comp:
	case F::srgba_comp: return h * (4 * w + pad);
	case F::rgba16f:
	case F::rg32f: return h * (8 * w + pad);
	case F::rgba32f: return h * (16 * w + pad);
	case F::rgb_bc1:
	case F::rgba_bc1:
	case F::srgb_bc1:
	case F::srgba_bc1:
	case F::r_bc4: return div_up(w, 4) * div_up(h, 4) * 8;
	case F::rgba_bc2:
	case F::rgba_bc3:
	case F::srgba_bc2:
	case F::srgba_bc3:
	case F::rg_bc5: return div_up(w, 4) * div_up(h, 4) * 16;
	default: break;
	}
	const unsigned v = static_cast<unsigned>(format);
	// ASTC format numbers come in pairs sharing a block size, and every block takes 16 bytes.
	// Format 79 gives index (79 - 74) / 2 = 2, a 5 x 5 block, so a 12 x 12 level needs 3 * 3 * 16
	// = 144 bytes.
	if (v >= 74 && v <= 101)
	{
		const uint8_t* b = k_astc_blocks[(v - 74) / 2];
		return div_up(w, b[0]) * div_up(h, b[1]) * 16;
	}
	return 0;
}

uint64_t TEX_bytes_needed_for_image64(const TEX_image_desc& image, bool resolve_compressed,
	const std::function<void(uint64_t)>& per_level)
{
	gfx_render_surface_format format = image.format;
	if (resolve_compressed)
		gfx_resolve_compressed_format(format, nullptr);
	if (image.width <= 0 || image.height <= 0 || image.row_padding < 0)
		return 0;
	uint64_t w = (uint64_t)image.width, h = (uint64_t)image.height;
	const uint64_t pad = (uint64_t)image.row_padding;
	uint64_t total = 0;
	for (;;)
	{
		const uint64_t level = TEX_bytes_for_level(format, w, h, pad);
		if (level == 0)
			return 0;
		total += level;
		if (per_level)
			per_level(level);
		// The 1 x 1 level is counted before the walk stops. A side that reaches 1 stays there
		// while the other goes on halving: 8 x 2 in rgba8 without padding gives 64 + 16 + 8 + 4 =
		// 92 bytes.
		if (!image.mip_flag || (w == 1 && h == 1))
			break;
		w = w > 1 ? w / 2 : 1;
		h = h > 1 ? h / 2 : 1;
	}
	return total;
}

int TEX_bytes_needed_for_image(const TEX_image_desc& image, bool resolve_compressed,
	const std::function<void(int)>& per_level)
{
	std::function<void(uint64_t)> each;
	if (per_level)
		each = [&](uint64_t n) { per_level(n > INT_MAX ? INT_MAX : (int)n); };
	const uint64_t total = TEX_bytes_needed_for_image64(image, resolve_compressed, each);
	// Images within the size cap always fit; anything larger saturates rather than wraps.
	return total > INT_MAX ? INT_MAX : (int)total;
}

bool TEX_check_image_size(const char* path, int64_t width, int64_t height)
{
	if (width <= 0 || height <= 0)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Invalid image size %lldx%lld in %s", (long long)width,
			(long long)height, path);
		return false;
	}
	if (width > k_tex_max_dimension || height > k_tex_max_dimension)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Too large a texture, Skyvane can't load file %s", path);
		return false;
	}
	return true;
}

int TEX_next_power_of_two(int v)
{
	// Doubles from 1, so 5 gives 8, 8 stays 8, and zero or less gives 1. v must be at most 2^30,
	// or the shift would leave the range of int.
	int p = 1;
	while (p < v)
		p <<= 1;
	return p;
}
