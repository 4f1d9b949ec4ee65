/*
 * Image helpers that work on raw pixel buffers described by a TEX_image_desc: copying, blending,
 * tinting, alpha clean-up, S3TC coding through libsquish, downscaling, gradients, cube map cutting
 * and file loading. Most functions walk rows by a stride taken from width, texel size and row
 * padding, and trust the caller that the buffers match the descriptor.
 */
#include "core/TEX/TEX_utils.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/TEX/TEX_decoders.h"
#include "core/TEX/TEX_dxt.h"
#include "core/TEX/TEX_pixel_ops.h"
#include "core/files/ymap.h"
#include "core/types/reserve.h"

namespace {

using F = gfx_render_surface_format;

// placeholder
int bytes_per_texel(F format) { return format == F::rgba8 ? 4 : 3; }

size_t stride_of(const TEX_image_desc& d, int bpp) { return (size_t)d.width * bpp + d.row_padding; }

// Every BC1 format has 8-byte blocks and every BC2 one explicit alpha: taken as DXT5, a BC1
// image would be written past the end of its buffer (and read past the end of its blocks).
int squish_kind(F format)
{
	switch (format)
	{
	case F::rgb_bc1:
	case F::rgba_bc1:
	case F::srgb_bc1:
	case F::srgba_bc1: return squish::kDxt1;
	case F::rgba_bc2:
	case F::srgba_bc2: return squish::kDxt3;
	default: return squish::kDxt5;
	}
}

unsigned widen5(unsigned v) { return (v << 3) | (v >> 2); }
unsigned widen6(unsigned v) { return (v << 2) | (v >> 4); }

unsigned short tint_565(unsigned short c, const int* f)
{
	const unsigned r = ((f[0] * (int)widen5((c >> 11) & 31)) >> 8) & 0xFF;
	const unsigned g = ((f[1] * (int)widen6((c >> 5) & 63)) >> 8) & 0xFF;
	const unsigned b = ((f[2] * (int)widen5(c & 31)) >> 8) & 0xFF;
	return (unsigned short)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

}  // namespace

unsigned TEX_channel_count(gfx_render_surface_format format)
{
	switch (format)
	{
	case F::r8:
	case F::alpha8:
	case F::r16f:
	case F::r32f:
	case F::r16: return 1;
	case F::rg8:
	case F::rg16f:
	case F::rg32f:
	case F::rg16: return 2;
	case F::rgb8:
	case F::srgb8:
	case F::bgr8:
	case F::sbgr8: return 3;
	case F::rgba8:
	case F::srgba8:
	case F::bgra8:
	case F::sbgra8:
	case F::rgba16f:
	case F::rgba32f: return 4;
	default: return 0;
	}
}

float TEX_srgb_to_linear(unsigned char c)
{
	const float x = c / 255.0f;
	if (x <= 0.04045f)
		return x / 12.92f;
	const float m = (float)((double)x * 0.9478673457039061 + 0.052132703363895416);
	return std::exp(std::log(m) * 2.4f);
}

float TEX_linear_to_srgb(float y)
{
	if (y <= 0.0031308f)
		return y * 12.92f;
	return 1.055f * std::exp(std::log(y) * 0.41666f) - 0.055f;
}

void mipmap_srgb::accumulate_load(const unsigned char* texel, float* out)
{
	for (int c = 0; c < 3; ++c)
		out[c] = TEX_srgb_to_linear(texel[c]);
}

void mipmap_srgb_alpha::accumulate_load(const unsigned char* texel, float* out)
{
	mipmap_srgb::accumulate_load(texel, out);
	out[3] = texel[3] / 255.0f;
}

void TEX_copy(const TEX_image_desc& src_desc, const TEX_image_desc& dst_desc, const unsigned char* src,
	unsigned char* dst, int x, int y)
{
	TEX_copy(src_desc, dst_desc, src, dst, 0, 0, x, y, src_desc.width, src_desc.height);
}

void TEX_copy(const TEX_image_desc& src_desc, const TEX_image_desc& dst_desc, const unsigned char* src,
	unsigned char* dst, int src_x, int src_y, int dst_x, int dst_y, int width, int height)
{
	const int bpp = bytes_per_texel(src_desc.format);
	const size_t ss = stride_of(src_desc, bpp), ds = stride_of(dst_desc, bpp);
	for (int r = 0; r < height; ++r)
		std::memcpy(dst + (size_t)(dst_y + r) * ds + (size_t)dst_x * bpp, src + (size_t)(src_y + r) * ss + (size_t)src_x * bpp,
			(size_t)width * bpp);
}

void TEX_composite(const TEX_image_desc& src_desc, const TEX_image_desc& dst_desc, const unsigned char* src,
	unsigned char* dst, float x0, float y0, float x1, float y1)
{
	const int sb = bytes_per_texel(src_desc.format), db = bytes_per_texel(dst_desc.format);
	const size_t ss = stride_of(src_desc, sb), ds = stride_of(dst_desc, db);
	const bool src_alpha = src_desc.format == F::rgba8, dst_alpha = dst_desc.format == F::rgba8;
	const int xa = std::max(0, (int)std::floor(x0)), xb = std::min((int)std::ceil(x1), dst_desc.width);
	const int ya = std::max(0, (int)std::floor(y0)), yb = std::min((int)std::ceil(y1), dst_desc.height);
	const int sw = src_desc.width, sh = src_desc.height;
	for (int y = ya; y < yb; ++y)
		for (int x = xa; x < xb; ++x)
		{
			const float sx = x1 == x0 ? sw * 0.5f : (x - x0) * sw / (x1 - x0);
			const float sy = y1 == y0 ? sh * 0.5f : (y - y0) * sh / (y1 - y0);
			const int i = (int)std::floor(sx), j = (int)std::floor(sy);
			const float fx = sx - i, fy = sy - j;
			const int ci[4] = {i, i + 1, i, i + 1}, cj[4] = {j, j, j + 1, j + 1};
			float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
			const unsigned char* t[4] = {};
			for (int k = 0; k < 4; ++k)
			{
				if (ci[k] < 0 || cj[k] < 0 || ci[k] >= sw || cj[k] >= sh)
					w[k] = 0;
				else
					t[k] = src + (size_t)cj[k] * ss + (size_t)ci[k] * sb;
			}
			unsigned char* d = dst + (size_t)y * ds + (size_t)x * db;
			if (dst_alpha)
			{
				float a = d[3];
				for (int k = 0; k < 4; ++k)
					if (t[k])
						a += w[k] * (src_alpha ? t[k][3] : 255.0f);
				d[3] = (unsigned char)std::clamp(a, 0.0f, 255.0f);
			}
			if (src_alpha)
				for (int k = 0; k < 4; ++k)
					if (t[k])
						w[k] *= t[k][3] / 255.0f;
			const float total = w[0] + w[1] + w[2] + w[3];
			for (int c = 0; c < 3; ++c)
			{
				float v = d[c] * (1 - total);
				for (int k = 0; k < 4; ++k)
					if (t[k])
						v += w[k] * t[k][c];
				d[c] = (unsigned char)(int)v;
			}
		}
}

void TEX_chroma_key(const TEX_image_desc& desc, unsigned char* rgba, unsigned char* key, int threshold)
{
	const size_t stride = stride_of(desc, 4);
	for (int y = 0; y < desc.height; ++y)
		for (int x = 0; x < desc.width; ++x)
		{
			unsigned char* t = rgba + (size_t)y * stride + (size_t)x * 4;
			if (std::abs(t[0] - key[0]) + std::abs(t[1] - key[1]) + std::abs(t[2] - key[2]) < threshold)
				t[3] = 0;
		}
}

void TEX_zap_alpha(const TEX_image_desc& desc, unsigned char* rgba)
{
	const size_t stride = stride_of(desc, 4);
	for (int y = 0; y < desc.height; ++y)
		for (int x = 0; x < desc.width; ++x)
		{
			unsigned char* t = rgba + (size_t)y * stride + (size_t)x * 4;
			if (t[3] == 0)
				t[0] = t[1] = t[2] = 0;
		}
}

void TEX_pack_rgba(const unsigned char* r, const unsigned char* g, const unsigned char* b, const unsigned char* a,
	int count, unsigned char* out)
{
	for (int i = 0; i < count; ++i, out += 4)
	{
		out[0] = r ? r[i] : 0;
		out[1] = g ? g[i] : 0;
		out[2] = b ? b[i] : 0;
		out[3] = a ? a[i] : 0;
	}
}

void TEX_tint(unsigned char* pixels, const TEX_image_desc& desc, const float* rgb)
{
	int f[3] = {(int)(256 * rgb[0]), (int)(256 * rgb[1]), (int)(256 * rgb[2])};
	int bpp = 0, block_bytes = 0, colour_at = 0;
	bool bgr = false;
	switch (desc.format)
	{
	case F::bgr8:
	case F::sbgr8: bgr = true; [[fallthrough]];
	case F::rgb8:
	case F::srgb8:
	case F::rgb_comp:
	case F::srgb_comp: bpp = 3; break;
	case F::bgra8:
	case F::sbgra8: bgr = true; [[fallthrough]];
	case F::rgba8:
	case F::srgba8:
	case F::bridge_rgba:
	case F::bridge_srgba:
	case F::rgba_comp:
	case F::srgba_comp: bpp = 4; break;
	case F::rgb_bc1:
	case F::rgba_bc1: block_bytes = 8; break;
	case F::rgba_bc2:
	case F::rgba_bc3:
		block_bytes = 16;
		colour_at = 8;
		break;
	default: return;
	}
	if (bgr)
		std::swap(f[0], f[2]);
	int w = desc.width, h = desc.height;
	unsigned char* p = pixels;
	for (;;)
	{
		if (bpp)
		{
			for (int y = 0; y < h; ++y)
			{
				for (int x = 0; x < w; ++x, p += bpp)
					for (int c = 0; c < 3; ++c)
						p[c] = (unsigned char)((f[c] * p[c]) >> 8);
				p += desc.row_padding;
			}
		}
		else
		{
			const int blocks = ((w + 3) / 4) * ((h + 3) / 4);
			for (int i = 0; i < blocks; ++i, p += block_bytes)
			{
				DXTColBlock* b = reinterpret_cast<DXTColBlock*>(p + colour_at);
				b->col0 = tint_565(b->col0, f);
				b->col1 = tint_565(b->col1, f);
			}
		}
		if (!desc.mip_flag || (w == 1 && h == 1))
			break;
		w = std::max(1, w / 2);
		h = std::max(1, h / 2);
	}
}

void TEX_encode_s3tc(const TEX_image_desc& src_desc, const TEX_image_desc& dst_desc, const unsigned char* rgba,
	unsigned char* blocks, TEX_s3tc_quality quality)
{
	// libsquish takes the colour metric as weights (null: uniform) and the fitter as a flag.
	static float k_perceptual[3] = {0.2126f, 0.7152f, 0.0722f};
	int flags = squish_kind(dst_desc.format);
	float* metric = nullptr;
	if (quality == 0)
		flags |= squish::kColourClusterFit;
	else if (quality == 1)
	{
		flags |= squish::kColourClusterFit;
		metric = k_perceptual;
	}
	else
	{
		flags |= squish::kColourIterativeClusterFit;
		metric = k_perceptual;
	}
	squish::CompressImage(rgba, src_desc.width, src_desc.height, blocks, flags, metric);
}

void TEX_decode_s3tc(const TEX_image_desc& src_desc, const TEX_image_desc& dst_desc, const unsigned char* blocks,
	unsigned char* rgba)
{
	squish::DecompressImage(rgba, src_desc.width, src_desc.height, blocks, squish_kind(src_desc.format));
}

void TEX_downscale_srgba_hq(TEX_image_desc& desc, unsigned char* rgba, int fx, int fy)
{
	// A factor below 1 would divide by zero: the image stays as it is.
	if (fx < 1 || fy < 1)
		return;
	const int W = desc.width / fx, H = desc.height / fy;
	const size_t stride = (size_t)desc.width * 4;
	unsigned char* out = rgba;
	for (int v = 0; v < H; ++v)
		for (int u = 0; u < W; ++u, out += 4)
		{
			float a = 0, c[3] = {0, 0, 0};
			for (int j = 0; j < fy; ++j)
				for (int i = 0; i < fx; ++i)
				{
					const unsigned char* t = rgba + (size_t)(v * fy + j) * stride + (size_t)(u * fx + i) * 4;
					const float ta = t[3] / 255.0f;
					float lin[3];
					mipmap_srgb::accumulate_load(t, lin);
					a += ta;
					for (int k = 0; k < 3; ++k)
						c[k] += lin[k] * ta;
				}
			if (a != 0)
			{
				for (int k = 0; k < 3; ++k)
					out[k] = (unsigned char)(int)(TEX_linear_to_srgb(c[k] / a) * 255.0f);
				out[3] = (unsigned char)(int)(a * 255.0f / (float)(fx * fy));
			}
			else
			{
				out[0] = out[1] = out[2] = 127;
				out[3] = 0;
			}
		}
	desc.width = W;
	desc.height = H;
}

void TEX_make_gradient(float* texels, const TEX_image_desc& desc, float scale)
{
	const int w = desc.width, h = desc.height;
	const size_t stride = (size_t)w * 4 + desc.row_padding;
	auto height = [&](int x, int y) { return texels[(size_t)y * stride + (size_t)x * 4 + 2]; };
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x)
		{
			float* t = texels + (size_t)y * stride + (size_t)x * 4;
			const float c = height(x, y);
			t[0] = (height((x + 1) % w, y) - c) * scale;
			t[1] = (height(x, (y + 1) % h) - c) * scale;
		}
}

unsigned char* TEX_prepare_cubemap(unsigned char* rgba, const TEX_image_desc& desc, int n)
{
	if (desc.width * 3 != desc.height * 4)
	{
		std::printf("BAD ASPECT RATIO FOR OUR IMAGE.\n");
		return nullptr;
	}
	if (desc.format != F::rgba8)
	{
		std::printf("BAD FORMAT.\n");
		return nullptr;
	}
	if (desc.width % 4)
	{
		std::printf("NOT PROPERLY TILED.\n");
		return nullptr;
	}
	const int t = desc.width / 4;
	int scale = 1;
	while (n > 0 && n * scale < t && scale < t)
		scale *= 2;
	if (n <= 0 || n * scale != t)
	{
		std::printf("Improper scaling to target size.\n");
		return nullptr;
	}
	TEX_image_desc image = desc;
	if (scale > 1)
		TEX_downscale(image, rgba, scale, scale);
	const size_t face = (size_t)n * n * 4;
	unsigned char* faces = static_cast<unsigned char*>(malloc_retry(6 * face));
	if (!faces)
		return nullptr;
	std::memset(faces, 255, 6 * face);
	if (image.height > 2)
	{
		static const int k_tiles[6][2] = {{2, 1}, {0, 1}, {1, 2}, {1, 0}, {1, 1}, {3, 1}};
		const size_t stride = stride_of(image, 4);
		for (int f = 0; f < 6; ++f)
			for (int r = 0; r < n; ++r)
				std::memcpy(faces + f * face + (size_t)r * n * 4,
					rgba + (size_t)(k_tiles[f][1] * n + r) * stride + (size_t)k_tiles[f][0] * n * 4, (size_t)n * 4);
	}
	if (n > 1)
		for (int f = 0; f < 6; ++f)
			for (int k = 0; k < n / 2; ++k)
			{
				unsigned char* a = faces + f * face + (size_t)k * n * 4;
				unsigned char* b = faces + f * face + (size_t)(n - 1 - k) * n * 4;
				for (size_t i = 0; i < (size_t)n * 4; ++i)
					std::swap(a[i], b[i]);
			}
	return faces;
}

bool TEX_load_any(const std::string& path, unsigned char*& pixels, gfx_render_surface_format format, int padded_width,
	png_alpha_mode alpha_mode, TEX_image_desc& desc)
{
	ymap_class view(path, 0, 0);
	if (!view.begin || view.end - view.begin <= 7)
		return false;
	if (view.begin[0] == 'B' && view.begin[1] == 'M' &&
		TEX_load_bmp(path, &view, pixels, format, padded_width, 0, desc))
		return true;
	static const unsigned char k_png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
	if (std::memcmp(view.begin, k_png, 8) == 0)
		return TEX_load_png(path, &view, pixels, format, padded_width, 0, alpha_mode, desc, nullptr, true) != 0;
	return false;
}

bool TEX_load_any_ext(const std::string& path, unsigned char*& pixels, gfx_render_surface_format format,
	int padded_width, png_alpha_mode alpha_mode, TEX_image_desc& desc)
{
	const bool has_ext = path.size() > 4 && path[path.size() - 4] == '.';
	const std::string stem = has_ext ? path.substr(0, path.size() - 4) : path;
	return TEX_load_any(stem + ".png", pixels, format, padded_width, alpha_mode, desc) ||
		TEX_load_any(stem + ".bmp", pixels, format, padded_width, alpha_mode, desc);
}
