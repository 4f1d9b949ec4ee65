#pragma once
// Interface images by file name: the best file for the window's pixel multiplier among the
// embedded resources ("@1.5x", "@2x" .. "@10x" variants) or on disk, loaded once (button skins as
// padded sheets with a baked drop shadow), kept while every frame fetches them and released after
// the first frame that does not. Also the nine-slice geometry the image plots use, the palette
// swatch, ellipsis truncation and the focus ring.
#include <cstdint>
#include <string>

class OGL_draw_context;
class OGL_font;
class TEX_obj;
class gui_widget;
typedef uint32_t tex_filter_type;

// What a missing image does: 0 an alert that ends the program, 1 an alert and nothing,
// 2 and above nothing.
typedef int gui_missing_resource_policy;
// Texture filters of the load: 1 and 2 pick their own, anything else the standard ones.
typedef int gui_upsizing_mode;
// Placement on one axis: 0 start, 1 centre, 2 end (natural size), 3 nine-slice with borders of a
// third of the cell, 4 stretched with borders of a third of the drawn size.
typedef int pos_t;
// 1 fit (keep the cell's aspect inside the box), 2 cover; only when both axes stretch.
typedef int gui_aspect_control_t;

struct res_info_t
{
	TEX_obj* texture = nullptr;  // one reference, the cache's
	float scale = 1.0f;          // image pixels per interface unit
	int32_t width = 0, height = 0;  // before padding
	int32_t columns = 1, rows = 1;
	int32_t padding = 0;
	uint8_t last_frame = 0;
};

bool resource_exists(const std::string& name, std::string* path, int* high_density, float* scale);
bool gui_resource_exists(const std::string& name);
bool gui_resource_exists(const std::string& name, std::string* path);

// The cached record, loaded on first use; valid until purged. Null when missing (policy 0 does
// not return then).
res_info_t* fetch_resource(const std::string& name, int columns, int rows, gui_missing_resource_policy policy,
	gui_upsizing_mode mode);
TEX_obj* gui_get_resource_tex_obj(const std::string& name, int columns, int rows, gui_missing_resource_policy policy);
// A PNG as columns x rows cells each with its own transparent border of padding pixels and a
// drop shadow; join_left / join_right clear the borders on that side of every cell.
TEX_obj* gui_load_texture_sheet_with_padding(const std::string& path, tex_filter_type filter, int columns, int rows,
	int padding, int& width, int& height, bool join_left, bool join_right);
// The sheet's pixels (RGBA, bottom row first) as the loader builds them; the size is the padded
// size. False when the file does not decode.
bool gui_build_padded_sheet(const std::string& path, int columns, int rows, int padding, bool join_left,
	bool join_right, float shadow_alpha, std::basic_string<unsigned char>& out, int& width, int& height,
	int& padded_width, int& padded_height);

void gui_mark_frame();
uint8_t gui_current_frame();
// Releases the images not fetched in the current frame.
void gui_purge_unused();
// Number of images held.
int gui_cached_resource_count();

// The texture and the 4 x 4 grid of a nine-slice of one cell into (l, b)-(r, t). Fetches with
// policy 0, or with the given policy when it is not 0 (a missing image then gives a null texture
// and leaves the outputs alone).
void plot_resource_internal_prep(const std::string& name, gui_upsizing_mode mode, int l, int b, int r, int t,
	int cell_x, int cell_y, int columns, int rows, pos_t x_pos, pos_t y_pos, gui_aspect_control_t aspect,
	TEX_obj** texture, float& x0, float& x1, float& x2, float& x3, float& y0, float& y1, float& y2, float& y3,
	float& s0, float& s1, float& s2, float& s3, float& t0, float& t1, float& t2, float& t3,
	gui_missing_resource_policy policy = 0);

// Fills the rectangle with colour k of the eight-colour palette image.
void gui_color_rect(OGL_draw_context* ctx, int k, int x1, int y1, int x2, int y2);
// Shortens the text with "..." until it fits; whole UTF-8 characters only. Returns its width.
float gui_truncate_text_to_fit(std::string* text, OGL_font* font, float width);
std::string gui_truncate_text_to_fit(std::string text, OGL_font* font, float width);

// The focus ring's rectangle: rect grown by margin (2 when below 1), clamped to the desktop with
// pop-outs.
void gui_focus_ring_rect(const int* rect, int margin, int* out);
void gui_force_draw_focus(OGL_draw_context* ctx, gui_widget* widget, const std::string& image);
void gui_force_draw_focus(OGL_draw_context* ctx, const int* rect, const std::string& image, int margin);
// Around rect grown by margin (2 when below 1), clamped to the desktop with pop-outs, as the cell
// {column, row, columns, rows} of the image.
void gui_force_draw_focus(OGL_draw_context* ctx, const int* rect, const std::string& image, const int* cell,
	int margin);

// Releases every image and forgets resolutions and reported names (test fixtures).
void gui_images_reset_for_tests();
