/*
 * Compresses an RGB or RGBA image and its whole mip chain into a DDS file. The pixels are first
 * copied into a packed, top-down RGBA buffer, and that one buffer is compressed, written and
 * halved in place until the 1 x 1 level is done. Everything goes to a temporary file, and the
 * outcome of the writes is handed to TEX_finish_temporary, which decides the result.
 */
#include "core/TEX/TEX_dds_writer.h"

#include <squish.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/TEX/TEX_temp_file.h"
#include "core/files/FILE_paths.h"
#include "core/types/assert.h"
#include "core/types/log.h"

namespace {

constexpr uint32_t k_header_flags = 0x000A1007;	 // caps, height, width, pixel format, mip count, linear size
constexpr uint32_t k_pf_fourcc = 0x4;
constexpr uint32_t k_caps = 0x00401008;	 // complex, texture, mip map

// Stores the low byte first whatever the host's byte order.
void put32(unsigned char* at, uint32_t v)
{
	at[0] = (unsigned char)v;
	at[1] = (unsigned char)(v >> 8);
	at[2] = (unsigned char)(v >> 16);
	at[3] = (unsigned char)(v >> 24);
}

int level_count(int width, int height)
{
	// Counts the full-size level too: 8 x 2, 4 x 1, 2 x 1, 1 x 1 makes 4.
	int count = 1;
	while (width > 1 || height > 1)
	{
		width = width > 1 ? width / 2 : 1;
		height = height > 1 ? height / 2 : 1;
		++count;
	}
	return count;
}

// Shrinks a packed RGBA level of w x h in place to the next one. A side of 1 stays 1; the other
// side is averaged in pairs.
void shrink_level(unsigned char* rgba, int w, int h)
{
	// Odd sides round down, so a width of 5 gives 2 and the last column is dropped. Working in
	// place is fine because a texel is written at or before the first one it reads, and later
	// texels read further on.
	const int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
	const size_t stride = (size_t)w * 4;
	for (int y = 0; y < nh; ++y)
		for (int x = 0; x < nw; ++x)
		{
			unsigned char* out = rgba + ((size_t)y * nw + x) * 4;
			if (w > 1 && h > 1)
			{
				// Averages a 2 x 2 square, rounding down: 10, 11, 12 and 14 sum to 47 and give 11.
				const unsigned char* a = rgba + (size_t)(2 * y) * stride + (size_t)(2 * x) * 4;
				const unsigned char* b = a + stride;
				for (int c = 0; c < 4; ++c)
					out[c] = (unsigned char)((a[c] + a[c + 4] + b[c] + b[c + 4]) >> 2);
			}
			else if (w > 1)
			{
				const unsigned char* a = rgba + (size_t)(2 * x) * 4;
				for (int c = 0; c < 4; ++c)
					out[c] = (unsigned char)((a[c] + a[c + 4]) >> 1);
			}
			else
			{
				// The width is 1 here, so the stride is 4 bytes and the pair is one texel above
				// the other. A height of at least 2 is required, so a 1 x 1 level must not be
				// passed in.
				const unsigned char* a = rgba + (size_t)(2 * y) * stride;
				for (int c = 0; c < 4; ++c)
					out[c] = (unsigned char)((a[c] + a[c + stride]) >> 1);
			}
		}
}

}  // namespace

bool TEX_save_dds(const std::string& path, const unsigned char* pixels, const TEX_image_desc& image)
{
	const TEX_image_desc& in_desc = image;
	YQ_ASSERT(in_desc.format == gfx_render_surface_format::rgba8 || in_desc.format == gfx_render_surface_format::rgb8);
	if (image.width <= 0 || image.height <= 0 || image.row_padding < 0 || !pixels)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Cannot write an image of %dx%d to %s", image.width, image.height,
			path.c_str());
		return false;
	}

	std::string full = path;
	set_path_to_full(full);

	const bool alpha = image.format == gfx_render_surface_format::rgba8;
	const int flags = alpha ? squish::kDxt5 : squish::kDxt1;
	const int bpp = alpha ? 4 : 3;
	const int width = image.width, height = image.height;
	const int base_size = squish::GetStorageRequirements(width, height, flags);
	const int levels = level_count(width, height);

	// Top row first, as DDS files store it; RGB gains an opaque alpha.
	std::vector<unsigned char> rgba((size_t)width * height * 4);
	// Sized for the largest level and reused for the smaller ones.
	std::vector<unsigned char> blocks((size_t)base_size);
	// Row padding is counted in bytes, not texels.
	const size_t src_stride = (size_t)width * bpp + (size_t)image.row_padding;
	for (int y = 0; y < height; ++y)
	{
		// The source is bottom row first, so with a height of 4 output row 0 comes from source row
		// 3.
		const unsigned char* src = pixels + (size_t)(height - 1 - y) * src_stride;
		unsigned char* dst = rgba.data() + (size_t)y * width * 4;
		for (int x = 0; x < width; ++x, src += bpp, dst += 4)
		{
			dst[0] = src[0];
			dst[1] = src[1];
			dst[2] = src[2];
			dst[3] = alpha ? src[3] : 255;
		}
	}

	unsigned char header[128] = {};
	std::memcpy(header, "DDS ", 4);
	put32(header + 4, 124);
	put32(header + 8, k_header_flags);
	put32(header + 12, (uint32_t)height);
	put32(header + 16, (uint32_t)width);
	// The size of the top level alone, not of the chain.
	put32(header + 20, (uint32_t)base_size);
	put32(header + 28, (uint32_t)levels);
	put32(header + 76, 32);
	put32(header + 80, k_pf_fourcc);
	std::memcpy(header + 84, alpha ? "DXT5" : "DXT1", 4);
	put32(header + 108, k_caps);

	std::string temp;
	FILE* file = TEX_open_temporary(full, temp);
	if (!file)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Cannot open %s for writing", full.c_str());
		return false;
	}
	bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header;
	int w = width, h = height;
	// A failed write ends the loop, and the flag carries the failure down to TEX_finish_temporary.
	for (int level = 0; level < levels && written; ++level)
	{
		const size_t size = (size_t)squish::GetStorageRequirements(w, h, flags);
		// Must come before shrink_level, which overwrites this level with the next.
		squish::CompressImage(rgba.data(), w, h, blocks.data(), flags | squish::kColourIterativeClusterFit, nullptr);
		written = std::fwrite(blocks.data(), 1, size, file) == size;
		// Leaves before shrink_level would see a 1 x 1 level.
		if (w == 1 && h == 1)
			break;
		shrink_level(rgba.data(), w, h);
		// The same halving as in level_count and shrink_level; all three must agree, or the
		// header's mip count and the stored levels part ways.
		w = w > 1 ? w / 2 : 1;
		h = h > 1 ? h / 2 : 1;
	}
	if (!TEX_finish_temporary(file, written, temp, full))
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Writing DDS file %s failed", full.c_str());
		return false;
	}
	return true;
}
