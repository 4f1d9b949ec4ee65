#pragma once
// Writing 8-bit RGB and RGBA images as block-compressed DDS files with their full mip chain.
#include <string>

#include "core/TEX/TEX_image_desc.h"

// rgb8 becomes DXT1, rgba8 DXT5; rows are stored top first, as the DDS reader expects them.
// Row padding is honoured. Written through a temporary file beside `path`; true when the whole
// file was written, false (old file untouched) otherwise. Any other format ends the program.
bool TEX_save_dds(const std::string& path, const unsigned char* pixels, const TEX_image_desc& image);
