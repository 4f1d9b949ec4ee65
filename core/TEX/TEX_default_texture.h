#pragma once
// The texture manager's stand-in for an image that is not there: a 2 x 2 light grey texture
// that descriptor writes bind in place of a null image. Kept small until the manager owns it.
#include <array>
#include <cstdint>

class TEX_obj;
class gfx_bindable_image;

// The blank texture's texels: 2 x 2 of RGBA 192, 192, 192, 255.
std::array<uint8_t, 16> TEX_blank_texels();

// A texture object holding the blank texels (one reference for the caller); it is not loaded.
TEX_obj* TEX_make_blank_texture(int index);

// The bindable image standing in for a null one; borrowed, never retained by the caller.
// Null until a device has installed one.
gfx_bindable_image* TEX_get_default_bindable();
// Installs (or with null, drops) the stand-in image; it is retained while installed.
void TEX_set_default_bindable(gfx_bindable_image* image);
