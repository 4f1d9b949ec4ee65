#include "core/TEX/TEX_pixel_ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/TEX/TEX_dxt.h"
#include "core/types/alert.h"

namespace {

using F = gfx_render_surface_format;

int log2_ceil(int v)
{
	int s = 0;
	while ((1 << s) < v)
		++s;
	return s;
}

void swap_rows(unsigned char* a, unsigned char* b, size_t bytes)
{
	unsigned char tmp[256];
	while (bytes)
	{
		const size_t n = std::min(bytes, sizeof tmp);
		std::memcpy(tmp, a, n);
		std::memcpy(a, b, n);
		std::memcpy(b, tmp, n);
		a += n;
		b += n;
		bytes -= n;
	}
}

typedef int (*block_flip)(DXTColBlock*, int, int, unsigned char*);

// Flips one level of DXT blocks. Levels 4 or 2 texels high, and the middle block row of an odd
// count, are flipped inside their blocks, so every level of a chain ends up upside down.
int flip_dxt_level(F format, unsigned char* level, int width, int height, const unsigned char* lut, int has_alpha)
{
	const int block_bytes = (format == F::rgb_bc1 || format == F::rgba_bc1) ? 8 : 16;
	block_flip flip4, flip2;
	if (block_bytes == 8)
	{
		flip4 = nv_flip_blocks_dxtc1;
		flip2 = nv_flip_blocks_dxtc1_two_rows;
	}
	else if (format == F::rgba_bc2)
	{
		flip4 = nv_flip_blocks_dxtc3;
		flip2 = nv_flip_blocks_dxtc3_two_rows;
	}
	else
	{
		flip4 = nv_flip_blocks_dxtc5;
		flip2 = nv_flip_blocks_dxtc5_two_rows;
	}
	unsigned char* gamma = const_cast<unsigned char*>(lut);
	// A level whose width is not a multiple of 4 still stores a block for its last, partial
	// column: counting whole blocks only would leave that column unflipped and out of step.
	const int per_row = (width + 3) / 4;
	const size_t row_bytes = (size_t)per_row * block_bytes;
	auto flip_row = [&](unsigned char* row, block_flip f) {
		const int r = f(reinterpret_cast<DXTColBlock*>(row), per_row, has_alpha, gamma);
		if (block_bytes == 8)
			has_alpha |= r;
	};
	if (height == 1)
	{
		// Nothing to turn over, but the colours still go through the table like every other
		// level's: swap the block rows and swap them back without it.
		flip_row(level, flip2);
		flip2(reinterpret_cast<DXTColBlock*>(level), per_row, has_alpha, nullptr);
		return has_alpha;
	}
	if (height == 2)
	{
		flip_row(level, flip2);
		return has_alpha;
	}
	// Likewise the partial block row at the bottom is stored and turns over with the others.
	const int block_rows = (height + 3) / 4;
	for (int k = 0; k < block_rows / 2; ++k)
	{
		unsigned char* top = level + k * row_bytes;
		unsigned char* bottom = level + (size_t)(block_rows - 1 - k) * row_bytes;
		flip_row(top, flip4);
		flip_row(bottom, flip4);
		swap_rows(top, bottom, row_bytes);
	}
	if (block_rows % 2)
		flip_row(level + (size_t)(block_rows / 2) * row_bytes, flip4);
	return has_alpha;
}

}  // namespace

int TEX_flip_y(const TEX_image_desc& image, unsigned char* pixels, const unsigned char* lut)
{
	const F format = image.format;
	int colour_bytes = 0, texel_bytes = 0;
	bool dxt = false;
	switch (format)
	{
	case F::rgb8:
	case F::bgr8: colour_bytes = texel_bytes = 3; break;
	case F::rgba8:
	case F::bgra8:
		colour_bytes = 3;
		texel_bytes = 4;
		break;
	case F::alpha8: texel_bytes = 1; break;
	case F::rgb_bc1:
	case F::rgba_bc1:
	case F::rgba_bc2:
	case F::rgba_bc3: dxt = true; break;
	default: __MACIBM_alert("Illegal format!", "", "", "", 5, __FILE__, __LINE__); return 0;
	}

	int has_alpha = 0;
	int w = image.width, h = image.height;
	unsigned char* level = pixels;
	for (;;)
	{
		TEX_image_desc one = image;
		one.width = w;
		one.height = h;
		one.mip_flag = 0;
		const uint64_t size = TEX_bytes_needed_for_image64(one, false);
		if (dxt)
			has_alpha = flip_dxt_level(format, level, w, h, lut, has_alpha);
		else
		{
			const size_t row = (size_t)(size / (uint64_t)h);
			if (lut && colour_bytes)
				for (int y = 0; y < h; ++y)
				{
					unsigned char* t = level + (size_t)y * row;
					for (int x = 0; x < w; ++x, t += texel_bytes)
						for (int c = 0; c < colour_bytes; ++c)
							t[c] = lut[t[c]];
				}
			for (int k = 0; k < h / 2; ++k)
				swap_rows(level + (size_t)k * row, level + (size_t)(h - 1 - k) * row, row);
		}
		if (!image.mip_flag || (w == 1 && h == 1))
			break;
		level += size;
		w = std::max(1, w / 2);
		h = std::max(1, h / 2);
	}
	return has_alpha;
}

void TEX_downscale(TEX_image_desc& image, unsigned char* pixels, int fx, int fy)
{
	int bpp;
	switch (image.format)
	{
	case F::rgb8:
	case F::srgb8: bpp = 3; break;
	case F::rgba8:
	case F::srgba8:
	case F::bgra8:
	case F::sbgra8: bpp = 4; break;
	default: bpp = 1; break;
	}
	// A factor below 1 would divide by zero: the image stays as it is.
	if (fx < 1 || fy < 0)
		return;
	const size_t src_stride = (size_t)image.width * bpp + image.row_padding;
	const int w = image.width / fx, h = fy > 0 ? image.height / fy : image.height;
	const size_t dst_stride = (size_t)w * bpp + image.row_padding;
	if (fy == 0)
	{
		for (int y = 0; y < h; ++y)
			std::memset(pixels + y * dst_stride, 0, (size_t)w * bpp);
	}
	else
	{
		const int shift = log2_ceil(fx) + log2_ceil(fy);
		// Output row y only reads source rows at or below y * fy, so writing in place is safe.
		for (int y = 0; y < h; ++y)
			for (int x = 0; x < w; ++x)
			{
				unsigned sum[4] = {0, 0, 0, 0};
				for (int j = 0; j < fy; ++j)
				{
					const unsigned char* s = pixels + (size_t)(y * fy + j) * src_stride + (size_t)x * fx * bpp;
					for (int i = 0; i < fx; ++i, s += bpp)
						for (int c = 0; c < bpp; ++c)
							sum[c] += s[c];
				}
				unsigned char* d = pixels + y * dst_stride + (size_t)x * bpp;
				for (int c = 0; c < bpp; ++c)
					d[c] = (unsigned char)(sum[c] >> shift);
			}
	}
	image.width = w;
	image.height = h;
}

namespace {

// Keeps two (or one) bytes of each texel, packing the result from the start of the buffer.
void keep_channels(unsigned char* pixels, const TEX_image_desc& image, int bpp, int first, int count)
{
	int w = image.width, h = image.height;
	const unsigned char* src = pixels;
	unsigned char* dst = pixels;
	for (;;)
	{
		for (int y = 0; y < h; ++y)
		{
			for (int x = 0; x < w; ++x, src += bpp)
				for (int c = 0; c < count; ++c)
					*dst++ = src[first + c];
			src += image.row_padding;
		}
		if (!image.mip_flag || (w == 1 && h == 1))
			break;
		w = std::max(1, w / 2);
		h = std::max(1, h / 2);
	}
}

}  // namespace

void TEX_drop_RG_channels(unsigned char* pixels, TEX_image_desc& image)
{
	if (image.format == F::rgba8)
	{
		keep_channels(pixels, image, 4, 2, 2);
		image.format = F::rg8;
	}
	else
	{
		keep_channels(pixels, image, 3, 2, 1);
		image.format = F::r8;
	}
}

void TEX_drop_BA_channels(unsigned char* pixels, TEX_image_desc& image)
{
	keep_channels(pixels, image, image.format == F::rgba8 ? 4 : 3, 0, 2);
	image.format = F::rg8;
}

void TEX_clean_edge(const TEX_image_desc& image, unsigned char* pixels)
{
	const int w = image.width, h = image.height;
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x)
		{
			unsigned char* t = pixels + ((size_t)y * w + x) * 4;
			if (t[3] != 0)
				continue;
			unsigned sum[3] = {0, 0, 0}, count = 0;
			for (int j = std::max(0, y - 2); j <= std::min(h - 1, y + 2); ++j)
				for (int i = std::max(0, x - 2); i <= std::min(w - 1, x + 2); ++i)
				{
					const unsigned char* n = pixels + ((size_t)j * w + i) * 4;
					if (n[3] == 0)
						continue;
					sum[0] += n[0];
					sum[1] += n[1];
					sum[2] += n[2];
					++count;
				}
			if (count)
				for (int c = 0; c < 3; ++c)
					t[c] = (unsigned char)(sum[c] / count);
		}
}

void TEX_make_gradient(unsigned char* pixels, const TEX_image_desc& image, float scale)
{
	const int bpp = image.format == F::rgba8 ? 4 : 3;
	const int w = image.width, h = image.height;
	const size_t stride = (size_t)w * bpp + image.row_padding;
	auto blue = [&](int x, int y) { return pixels[(size_t)y * stride + (size_t)x * bpp + 2] / 255.0f; };
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x)
		{
			const float c = blue(x, y);
			const float dx = (blue((x + 1) % w, y) - c) * scale;
			const float dy = (blue(x, (y + 1) % h) - c) * scale;
			unsigned char* t = pixels + (size_t)y * stride + (size_t)x * bpp;
			t[0] = (unsigned char)(int)std::clamp((dx + 1) * 127.0f, 0.0f, 254.0f);
			t[1] = (unsigned char)(int)std::clamp((dy + 1) * 127.0f, 0.0f, 254.0f);
			if (bpp == 4)
				t[3] = (unsigned char)(int)std::min(255.0f, (dx * dx + dy * dy) * 127.5f);
		}
}
