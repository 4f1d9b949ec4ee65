#pragma once
// The 2D drawing layer's anti-aliased line texture, kept by the texture manager among its
// built-ins.
class TEX_obj;

// The line texture with one reference for the caller; null while the line builder is absent.
TEX_obj* OGL_lines_setup_texture();
