#pragma once
// In-place operations the loader applies to decoded pixels before upload.
#include "core/TEX/TEX_image_desc.h"

// Turns the base level (or every level of the chain) upside down; lut (256 bytes, optional) maps
// colour bytes and DXT end colours first. Non-zero when a BC1 block uses its transparent mode.
int TEX_flip_y(const TEX_image_desc& image, unsigned char* pixels, const unsigned char* lut);
// Box filter by whole factors (at least 1); width and height become width / fx, height / fy.
void TEX_downscale(TEX_image_desc& image, unsigned char* pixels, int factor_x, int factor_y);
// Keep blue and alpha (rgba8 gives rg8) or blue (3-byte texels give r8), tightly packed.
void TEX_drop_RG_channels(unsigned char* pixels, TEX_image_desc& image);
// Keep red and green of rgba8 or 3-byte texels (gives rg8), tightly packed.
void TEX_drop_BA_channels(unsigned char* pixels, TEX_image_desc& image);
// Gives fully transparent rgba8 texels the average colour of their visible 5 x 5 neighbours.
void TEX_clean_edge(const TEX_image_desc& image, unsigned char* pixels);
// Height map in blue to slopes in red and green (and their length in alpha for rgba8).
void TEX_make_gradient(unsigned char* pixels, const TEX_image_desc& image, float scale);
