#include "core/OGL/OGL_lines.h"

TEX_obj* OGL_lines_setup_texture() { return nullptr; }
