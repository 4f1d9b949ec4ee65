#pragma once
// The description that travels with every block of pixels in the texture code, the size rules of
// images and their mip chains, and the small vocabularies the decoders and writers share.
#include <cstdint>
#include <functional>

#include "core/gfx/gfx_texture_format.h"

struct TEX_image_desc
{
	gfx_render_surface_format format = gfx_render_surface_format::none;
	int width = 0;
	int height = 0;
	int row_padding = 0;  // bytes after each row of an uncompressed level; block formats ignore it
	int mip_flag = 0;	  // the full chain down to 1 x 1 follows the base level
	int layers = 0;		  // set by the loader; decoders leave it
};

// A texture's filter word. Bits 0x180 choose the CPU mip-map filter: none colour (averaged in
// linear light), 0x80 normal map, 0x100 plain box average.
typedef uint32_t tex_filter_type;
enum : tex_filter_type
{
	tex_filter_mip_colour = 0,
	tex_filter_mip_normal = 0x80,
	tex_filter_mip_plain = 0x100,
	tex_filter_mip_mask = 0x180,
};

// Normal-map kind a PNG's "comment" text announces.
enum OGL_normal_mode : int
{
	OGL_normal_none = 0,
	OGL_normal_alpha_only = 1,
	OGL_normal_ordinary = 2,
	OGL_normal_separate_alpha = 3,
	OGL_normal_high_precision = 4,
	OGL_normal_metalness = 6,
};

// How the PNG decoder treats the file's alpha against the requested format.
enum png_alpha_mode : int
{
	png_alpha_as_requested = 0,	 // keep the requested format
	png_alpha_follow_file = 1,	 // rgb8 and rgba8 follow whether the file has alpha
	png_alpha_from_file = 2,	 // the file alone decides: rgba8, rgb8 or alpha8
};

// 0: the JPEG decoder gives rgba8 with opaque alpha; anything else rgb8.
typedef int jpeg_alpha;

// Row order handed to the PNG writer: 0 the first row in memory is the top of the picture,
// 1 it is the bottom.
enum png_origin : int
{
	png_origin_top = 0,
	png_origin_bottom = 1,
};

// The largest width or height any decoder accepts, the loader's own limit; larger files are
// refused before anything is allocated for them, so a file's sizes can neither drive a huge
// allocation nor overflow the int sizes of its rows and levels.
constexpr int k_tex_max_dimension = 8192;

// Bytes of the base level, or of the whole chain when the mip flag is set; per_level (if set)
// hears each level's size, largest first. 0 for formats that cannot be sized.
int TEX_bytes_needed_for_image(const TEX_image_desc& image, bool resolve_compressed,
	const std::function<void(int)>& per_level = {});
// The same in 64 bits, for arithmetic that must not wrap.
uint64_t TEX_bytes_needed_for_image64(const TEX_image_desc& image, bool resolve_compressed,
	const std::function<void(uint64_t)>& per_level = {});

// Bytes of one w x h level (row padding included); 0 for formats that cannot be sized.
uint64_t TEX_bytes_for_level(gfx_render_surface_format format, uint64_t width, uint64_t height, uint64_t row_padding);

// True when width and height are within 1..k_tex_max_dimension; otherwise logs why, naming path.
bool TEX_check_image_size(const char* path, int64_t width, int64_t height);

// The smallest power of two at or above v (v >= 1).
int TEX_next_power_of_two(int v);
