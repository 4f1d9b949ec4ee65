#include "core/OGL/OGL_minify.h"

void OGL_minify(gfx_command_buffer*, gfx_texture_mip_tree*, gfx_texture_mip_tree*, int, int) {}
