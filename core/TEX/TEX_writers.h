#pragma once
// Writers from CPU pixel blocks to image files. Both write to a temporary file beside the target
// and rename it over the target only when every byte reached the disk, so a failed write leaves
// no partial file and an older file of that name intact.
#include <string>

#include "core/TEX/TEX_image_desc.h"

// 8-bit grey, RGB and RGBA (and their BGR and sRGB variants) as PNG; true when written completely.
// Any other format is a programming error and ends the program.
bool TEX_save_png(const std::string& path, const TEX_image_desc& desc, const unsigned char* pixels, png_origin origin);
// The same PNG into memory, for callers that write files their own way; name is for messages.
bool TEX_encode_png(const std::string& name, const TEX_image_desc& desc, const unsigned char* pixels, png_origin origin,
	std::string& out);
// Float RGB(x) texels as Radiance HDR, written flat; row padding counts floats. True when written.
bool TEX_save_hdr(const std::string& path, const TEX_image_desc& desc, const float* pixels);
