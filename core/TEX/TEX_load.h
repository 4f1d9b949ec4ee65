#pragma once
// Pieces of texture loading that callers and tests use on their own.
#include <string>

#include "core/TEX/TEX_obj.h"

// The file a request for path loads: a .ktx2 beside it first, then .dds and .png in the order the
// rendering options and the filter word prefer, then .bmp; resource paths stay as they are. On a
// device with ASTC textures an .astc.ktx2 variant replaces the choice when it exists. The path
// itself when no candidate exists.
std::string TEX_find_texture_file(const std::string& path, tex_filter_type filter, bool device_has_astc);

// Initial surface format and PNG alpha mode of a colour code (1..15).
void TEX_colour_code_format(int code, gfx_render_surface_format& format, png_alpha_mode& alpha);
