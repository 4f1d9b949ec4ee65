#pragma once
// CPU mip-map generation for uncompressed images. Levels first..last (last -1: down to 1 x 1) are
// written one after another, tightly packed; level k is max(1, width >> k) x max(1, height >> k).
#include "core/TEX/TEX_image_desc.h"

// Channel count from the format; float formats (r16f, rg16f, rgba16f: 32-bit floats in memory)
// go to the float generator.
void TEX_make_mipmaps(const TEX_image_desc& image, tex_filter_type filter, const unsigned char* source,
	unsigned char* destination, int first, int last);
void TEX_make_mipmaps_byte(unsigned channels, const TEX_image_desc& image, tex_filter_type filter,
	const unsigned char* source, unsigned char* destination, int first, int last);
void TEX_make_mipmaps_float(unsigned channels, const TEX_image_desc& image, tex_filter_type filter,
	const unsigned char* source, unsigned char* destination, int first, int last);
// layers images of one size one after another; output is level-major (all layers of a level).
void TEX_make_mipmaps_array(const TEX_image_desc& image, tex_filter_type filter, int layers,
	const unsigned char* source, unsigned char* destination, int first, int last);

// Fills destination[0, length) from source, reading nothing at or past end: the missing part
// repeats the last level's bytes.
void copy_mip_data(const char* name, const unsigned char* source, const unsigned char* end, unsigned char* destination,
	size_t length, const unsigned char* last_level, size_t last_level_size);

// Colour codes that ask the loader for single-channel r8 and two-channel rg8 textures.
int tex_want_red();
int tex_want_rg();
