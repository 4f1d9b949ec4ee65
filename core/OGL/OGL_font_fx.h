#pragma once
// Glyph effects: how a rasterised glyph becomes an atlas cell (its size around the glyph and
// what goes into the cell's one or two 8-bit channels). A font copies the record of its effect
// and configures the copy for its pixel size.
#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

typedef int font_fx_type;
enum : font_fx_type
{
	font_fx_solid = 0,
	font_fx_outline = 1,
	font_fx_blur = 2,
	font_fx_shiny = 3,
	font_fx_count = 4,
};

struct OGL_font_fx
{
	// Extents are six ints: x0, y0, x1, y1 (left, bottom, right, top relative to the pen on the
	// baseline), then the bitmap's width and rows; all zero when there is no stroke. A cell is
	// x0, y0, x1, y1.
	typedef void (*configure_fn)(OGL_font_fx* fx, float ratio, int pixel_size);
	typedef void (*bounds_fn)(OGL_font_fx* fx, const int* glyph, const int* stroke, int* cell);
	// Bitmaps arrive bottom row first. dest is the cell's lower-left pixel, step the bytes per
	// pixel, stride the bytes per atlas row; (gx, gy) and (sx, sy) place the bitmaps in the w x h
	// cell. A bitmap must lie inside the cell.
	typedef void (*composite_fn)(OGL_font_fx* fx, const FT_Bitmap* glyph, int gx, int gy, const FT_Bitmap* stroke,
		int sx, int sy, unsigned char* dest, int step, int stride, int w, int h);

	int32_t channels = 0;  // 0: one channel per atlas pixel; 1: two
	float strength = 0.0f;
	float stroke_ratio = 0.0f;	// above 0: the font strokes every glyph
	int32_t padding_h = 0;
	int32_t padding_v = 0;
	configure_fn configure = nullptr;
	bounds_fn compute_bounds = nullptr;
	composite_fn composite = nullptr;
};

extern const OGL_font_fx g_font_fx[font_fx_count];

void fx_solid_configure_for_ratio(OGL_font_fx* fx, float ratio, int pixel_size);
void fx_solid_compute_bounds(OGL_font_fx* fx, const int* glyph, const int* stroke, int* cell);
void fx_solid_composite_bitmap(OGL_font_fx* fx, const FT_Bitmap* glyph, int gx, int gy, const FT_Bitmap* stroke,
	int sx, int sy, unsigned char* dest, int step, int stride, int w, int h);

void fx_outline_configure_for_ratio(OGL_font_fx* fx, float ratio, int pixel_size);
void fx_outline_compute_bounds(OGL_font_fx* fx, const int* glyph, const int* stroke, int* cell);
void fx_outline_composite_bitmap(OGL_font_fx* fx, const FT_Bitmap* glyph, int gx, int gy, const FT_Bitmap* stroke,
	int sx, int sy, unsigned char* dest, int step, int stride, int w, int h);

void fx_blur_configure_for_ratio(OGL_font_fx* fx, float ratio, int pixel_size);
void fx_blur_compute_bounds(OGL_font_fx* fx, const int* glyph, const int* stroke, int* cell);
void fx_blur_composite_bitmap(OGL_font_fx* fx, const FT_Bitmap* glyph, int gx, int gy, const FT_Bitmap* stroke,
	int sx, int sy, unsigned char* dest, int step, int stride, int w, int h);

void fx_shiny_configure_for_ratio(OGL_font_fx* fx, float ratio, int pixel_size);
void fx_shiny_compute_bounds(OGL_font_fx* fx, const int* glyph, const int* stroke, int* cell);
void fx_shiny_composite_bitmap(OGL_font_fx* fx, const FT_Bitmap* glyph, int gx, int gy, const FT_Bitmap* stroke,
	int sx, int sy, unsigned char* dest, int step, int stride, int w, int h);
