#pragma once
// CPU image utilities: copies and composites, alpha and colour operations, DXT encoding through
// libsquish, high-quality sRGB downscaling, gradients, cube-map cross unpacking, loading by
// content, and the sRGB texel loaders of the mip-map generator.
#include <string>

#include "core/TEX/TEX_image_desc.h"

// Whole source at (x, y) of the destination; bytes per texel from the source format.
void TEX_copy(const TEX_image_desc& src_desc, const TEX_image_desc& dst_desc, const unsigned char* src,
	unsigned char* dst, int x, int y);
void TEX_copy(const TEX_image_desc& src_desc, const TEX_image_desc& dst_desc, const unsigned char* src,
	unsigned char* dst, int src_x, int src_y, int dst_x, int dst_y, int width, int height);
// The source scaled bilinearly into the destination rectangle (x0, y0)-(x1, y1).
void TEX_composite(const TEX_image_desc& src_desc, const TEX_image_desc& dst_desc, const unsigned char* src,
	unsigned char* dst, float x0, float y0, float x1, float y1);

void TEX_chroma_key(const TEX_image_desc& desc, unsigned char* rgba, unsigned char* key, int threshold);
void TEX_zap_alpha(const TEX_image_desc& desc, unsigned char* rgba);
// A null plane gives 0 in its channel.
void TEX_pack_rgba(const unsigned char* r, const unsigned char* g, const unsigned char* b, const unsigned char* a,
	int count, unsigned char* out);
void TEX_tint(unsigned char* pixels, const TEX_image_desc& desc, const float* rgb);

// 0: uniform colour metric, 1: perceptual metric, 2: iterative cluster fit.
typedef int TEX_s3tc_quality;
void TEX_encode_s3tc(const TEX_image_desc& src_desc, const TEX_image_desc& dst_desc, const unsigned char* rgba,
	unsigned char* blocks, TEX_s3tc_quality quality);
void TEX_decode_s3tc(const TEX_image_desc& src_desc, const TEX_image_desc& dst_desc, const unsigned char* blocks,
	unsigned char* rgba);

void TEX_downscale_srgba_hq(TEX_image_desc& desc, unsigned char* rgba, int fx, int fy);
void TEX_make_gradient(float* texels, const TEX_image_desc& desc, float scale);
// Six face_size x face_size faces (malloc'd, caller frees) from a 4 x 3 cross; null when the
// image does not fit.
unsigned char* TEX_prepare_cubemap(unsigned char* rgba, const TEX_image_desc& desc, int face_size);

bool TEX_load_any(const std::string& path, unsigned char*& pixels, gfx_render_surface_format format, int padded_width,
	png_alpha_mode alpha_mode, TEX_image_desc& desc);
bool TEX_load_any_ext(const std::string& path, unsigned char*& pixels, gfx_render_surface_format format,
	int padded_width, png_alpha_mode alpha_mode, TEX_image_desc& desc);

// sRGB byte to linear and linear to sRGB, with the rounding the mip-map filters rely on.
float TEX_srgb_to_linear(unsigned char c);
float TEX_linear_to_srgb(float y);

struct mipmap_srgb
{
	static void accumulate_load(const unsigned char* texel, float* out);
};
struct mipmap_srgb_alpha
{
	static void accumulate_load(const unsigned char* texel, float* out);
};

// Channels of a byte or float format as stored in CPU memory (0 for formats without them).
unsigned TEX_channel_count(gfx_render_surface_format format);
