#pragma once
// Image plotting into the draw context: one cell of an interface image laid into a rectangle at
// its natural size or as a nine-slice (corners keep their size, edges and middle stretch), a
// region of an image onto a quad, and tiles that repeat a cell's middle third along a box.
#include <string>

#include "core/GUI/gui_images.h"
#include "core/GUI/gui_types.h"
#include "core/OGL/colr.h"

class OGL_draw_context;

// One indexed chunk of 16 vertices and 54 indices; nothing when the image is missing (and a
// missing image ends the program, as every plot fetches with policy 0).
void gui_plot_resource(OGL_draw_context* ctx, const std::string& name, int l, int b, int r, int t, int cell_x,
	int cell_y, int columns, int rows, pos_t x_pos, pos_t y_pos, gui_aspect_control_t aspect, colr_enum color,
	float alpha, gui_upsizing_mode mode);
// Edges truncated to int.
void gui_plot_resource(OGL_draw_context* ctx, const std::string& name, const Bbox2& box, int cell_x, int cell_y,
	int columns, int rows, pos_t x_pos, pos_t y_pos, gui_aspect_control_t aspect, colr_enum color, float alpha,
	gui_upsizing_mode mode);
// The nine-slice at depth z, drawn at once through the legacy textured 3D state (depth tested
// and written) instead of the draw context.
void gui_plot_resource_with_depth(const std::string& name, int l, int b, int r, int t, float depth, int cell_x,
	int cell_y, int columns, int rows, pos_t x_pos, pos_t y_pos, gui_aspect_control_t aspect, colr_enum color,
	float alpha, gui_upsizing_mode mode);
// The rectangle the cell would cover (left, bottom, right, top); draws nothing.
void gui_calc_textured_bounds(const std::string& name, int l, int b, int r, int t, int cell_x, int cell_y, int columns,
	int rows, pos_t x_pos, pos_t y_pos, gui_aspect_control_t aspect, int* out);
// The region x1, y1 - x2, y2 (image points) of the whole image onto the box, colour 51.
void gui_plot_resource_region(OGL_draw_context* ctx, const std::string& name, int l, int b, int r, int t, int x1,
	int y1, int x2, int y2, gui_upsizing_mode mode);
// Any quadrilateral: corners first to fourth get (x1, y1), (x1, y2), (x2, y2), (x2, y1).
void gui_plot_resource_region(OGL_draw_context* ctx, const std::string& name, float ax, float ay, float bx, float by,
	float cx, float cy, float dx, float dy, int x1, int y1, int x2, int y2, colr_enum color, float alpha,
	gui_upsizing_mode mode, int columns, int rows);
// A cell along a box: a bottom cap, whole copies of the middle third, a top cap.
void gui_vertical_tile(OGL_draw_context* ctx, const std::string& name, int l, int b, int r, int t, int cell_x,
	int cell_y, int columns, int rows, float alpha);
void gui_horizontal_tile(OGL_draw_context* ctx, const std::string& name, int l, int b, int r, int t, int cell_x,
	int cell_y, int columns, int rows, float alpha);
// Loads the image with this upsizing mode before its first plot.
void gui_prime_upscaling_mode(const std::string& name, int columns, int rows, gui_upsizing_mode mode,
	gui_missing_resource_policy policy);
