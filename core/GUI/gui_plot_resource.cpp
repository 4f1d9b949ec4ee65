/*
 * Builds textured triangles for interface images. The nine-slice plots let
 * plot_resource_internal_prep work out a 4 x 4 grid of positions and texture coordinates, then
 * share one index builder; the region and tile plots fetch the image themselves and send
 * four-vertex quads. Drawing through the context sets texture and colour before taking a chunk,
 * while the depth variant sets GL state itself and goes through g_vbo. The bounds query runs the
 * same prep and keeps just the outer edges.
 */
#include "core/GUI/gui_plot_resource.h"

#include <cmath>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_sub_vbo.h"
#include "core/TEX/TEX_obj.h"

namespace {

// The 3 x 3 cells of a nine-slice over its 4 x 4 vertices (row by row from base): two triangles each.
void nine_slice_indices(unsigned int volatile* idx, int base)
{
	// Writes 9 x 6 = 54 indices, the count the callers reserve. With base 0 the first cell gives
	// 1, 0, 4 and 1, 4, 5, and the last (c = 10) gives 11, 10, 14 and 11, 14, 15.
	for (int j = 0; j < 3; ++j)
		for (int i = 0; i < 3; ++i)
		{
			const unsigned c = unsigned(base + 4 * j + i);
			const unsigned tri[6] = {c + 1, c, c + 4, c + 1, c + 4, c + 5};
			for (unsigned k : tri)
				*idx++ = k;
		}
}

}  // namespace

void gui_plot_resource(OGL_draw_context* ctx, const std::string& name, int l, int b, int r, int t, int cell_x,
	int cell_y, int columns, int rows, pos_t x_pos, pos_t y_pos, gui_aspect_control_t aspect, colr_enum color,
	float alpha, gui_upsizing_mode mode)
{
	TEX_obj* tex = nullptr;
	float x[4], y[4], s[4], tc[4];
	plot_resource_internal_prep(name, mode, l, b, r, t, cell_x, cell_y, columns, rows, x_pos, y_pos, aspect, &tex, x[0],
		x[1], x[2], x[3], y[0], y[1], y[2], y[3], s[0], s[1], s[2], s[3], tc[0], tc[1], tc[2], tc[3]);
	// Tested before the context is touched, so a plot without a texture leaves its texture and
	// colour as they were.
	if (!tex)
		return;
	ctx->set_texture(tex);
	ctx->set_color(color, alpha);
	float volatile* v = nullptr;
	unsigned int volatile* idx = nullptr;
	const int base = ctx->get_chunk_indexed(gfx_prim_triangles, 16, 54, &v, &idx);
	// x runs fastest, so vertex 4 * j + i is column i of row j, the numbering nine_slice_indices
	// relies on. Each vertex is four floats: position, then texture coordinates.
	for (int j = 0; j < 4; ++j)
		for (int i = 0; i < 4; ++i)
		{
			*v++ = x[i];
			*v++ = y[j];
			*v++ = s[i];
			*v++ = tc[j];
		}
	nine_slice_indices(idx, base);
	ctx->end_chunk_indexed(0, 0);  // 0 keeps a merged call whole
}

void gui_plot_resource(OGL_draw_context* ctx, const std::string& name, const Bbox2& box, int cell_x, int cell_y,
	int columns, int rows, pos_t x_pos, pos_t y_pos, gui_aspect_control_t aspect, colr_enum color, float alpha,
	gui_upsizing_mode mode)
{
	// The casts cut toward zero: 10.9 becomes 10 and -0.5 becomes 0.
	gui_plot_resource(ctx, name, (int)box.left, (int)box.bottom, (int)box.right, (int)box.top, cell_x, cell_y, columns,
		rows, x_pos, y_pos, aspect, color, alpha, mode);
}

void gui_plot_resource_with_depth(const std::string& name, int l, int b, int r, int t, float depth, int cell_x,
	int cell_y, int columns, int rows, pos_t x_pos, pos_t y_pos, gui_aspect_control_t aspect, colr_enum color,
	float alpha, gui_upsizing_mode mode)
{
	TEX_obj* tex = nullptr;
	float x[4], y[4], s[4], tc[4];
	plot_resource_internal_prep(name, mode, l, b, r, t, cell_x, cell_y, columns, rows, x_pos, y_pos, aspect, &tex, x[0],
		x[1], x[2], x[3], y[0], y[1], y[2], y[3], s[0], s[1], s[2], s[3], tc[0], tc[1], tc[2], tc[3]);
	if (!tex)
		return;
	OGL_setstate_3d_tex_depthmasked();
	tex->bind(0);
	OGL_Color(color, alpha);
	// Five floats a vertex, three of position and two of texture; the write loop below must match
	// this layout.
	g_vbo.set_format(3, 0, 0, 2, 0);
	float volatile* v = nullptr;
	unsigned int volatile* idx = nullptr;
	const int base = g_vbo.get_chunk_indexed(gfx_prim_triangles, 16, 54, &v, &idx);
	for (int j = 0; j < 4; ++j)
		for (int i = 0; i < 4; ++i)
		{
			*v++ = x[i];
			*v++ = y[j];
			*v++ = depth;
			*v++ = s[i];
			*v++ = tc[j];
		}
	nine_slice_indices(idx, base);
	g_vbo.end_chunk_indexed(0, 0);  // 0 keeps a merged call whole
	// Flushed while the texture, colour and depth state set above are still current.
	g_vbo.flush();
}

void gui_calc_textured_bounds(const std::string& name, int l, int b, int r, int t, int cell_x, int cell_y, int columns,
	int rows, pos_t x_pos, pos_t y_pos, gui_aspect_control_t aspect, int* out)
{
	TEX_obj* tex = nullptr;
	// Positions start at zero, so out receives zeros if the prep leaves them unset.
	float x[4] = {}, y[4] = {}, s[4], tc[4];
	plot_resource_internal_prep(name, 0, l, b, r, t, cell_x, cell_y, columns, rows, x_pos, y_pos, aspect, &tex, x[0],
		x[1], x[2], x[3], y[0], y[1], y[2], y[3], s[0], s[1], s[2], s[3], tc[0], tc[1], tc[2], tc[3]);
	// out needs room for four ints; the outermost grid lines are the cell's edges.
	out[0] = (int)x[0];
	out[1] = (int)y[0];
	out[2] = (int)x[3];
	out[3] = (int)y[3];
}

namespace {

// Corners go around the outline, each x, y pair matched by the s, t pair at the same place. The
// shape is split along the diagonal from corner 0 to corner 2. The caller sets texture and colour
// first.
void quad(OGL_draw_context* ctx, const float (&xy)[8], const float (&st)[8])
{
	float volatile* v = nullptr;
	unsigned int volatile* idx = nullptr;
	const int base = ctx->get_chunk_indexed(gfx_prim_triangles, 4, 6, &v, &idx);
	for (int i = 0; i < 4; ++i)
	{
		*v++ = xy[2 * i];
		*v++ = xy[2 * i + 1];
		*v++ = st[2 * i];
		*v++ = st[2 * i + 1];
	}
	const unsigned order[6] = {0, 1, 2, 0, 2, 3};
	for (unsigned o : order)
		*idx++ = unsigned(base) + o;
	ctx->end_chunk_indexed(0, 0);
}

// Along the axis of length `along` (pixels / scale) and the tile box's length.
void tile(OGL_draw_context* ctx, const std::string& name, int l, int b, int r, int t, int cell_x, int cell_y,
	int columns, int rows, float alpha, bool vertical)
{
	// Both counts are divisors below, so anything under 1 counts as 1.
	columns = columns < 1 ? 1 : columns;
	rows = rows < 1 ? 1 : rows;
	res_info_t* rec = fetch_resource(name, columns, rows, 0, 0);
	if (!rec || !rec->texture || rec->width <= 0 || rec->height <= 0)
		return;
	// From here on the code knows just "along" and "across", so one body serves both directions.
	const int px_along = vertical ? rec->height : rec->width;
	const int px_across = vertical ? rec->width : rec->height;
	const int cells_along = vertical ? rows : columns, cells_across = vertical ? columns : rows;
	const int cell_along = vertical ? cell_y : cell_x, cell_across = vertical ? cell_x : cell_y;
	const int box_start = vertical ? b : l, box_len = vertical ? t - b : r - l;
	const int across0 = vertical ? l : b, across1 = vertical ? r : t;

	const int H = (int)((float)px_along / rec->scale);
	// The caps take what the division leaves over, so the three parts add up to H. With H = 40 the
	// middle is 13, the ends 27, the bottom cap 13 and the top cap 14.
	const int third = H / 3;
	const int ends = H - third;
	const int bottom_cap = ends / 2, top_cap = ends - bottom_cap;
	ctx->set_texture(rec->texture);
	ctx->set_color(1.0f, 1.0f, 1.0f, alpha);

	// Across the axis the image is not scaled: as many pixels as the box is wide.
	const int c_across = cell_across * px_across / cells_across;
	const float a0 = (float)c_across / (float)px_across;
	const float a1 = (float)(c_across + (across1 - across0)) / (float)px_across;
	// Multiplying before dividing keeps the start closer: cell 2 of 3 in 101 pixels starts at 67,
	// not 66.
	const int c0 = cell_along * px_along / cells_along;
	// Draws len units of the box from row_len rows of the image. The corner order is the same both
	// ways, but the across coordinate is s for a vertical tile and t for a horizontal one.
	auto piece = [&](int from, int len, int row0, int row_len) {
		const float p0 = (float)from, p1 = (float)(from + len);
		const float t0 = (float)row0 / (float)px_along, t1 = (float)(row0 + row_len) / (float)px_along;
		if (vertical)
			quad(ctx, {(float)across0, p0, (float)across0, p1, (float)across1, p1, (float)across1, p0},
				{a0, t0, a0, t1, a1, t1, a1, t0});
		else
			quad(ctx, {p0, (float)across0, p0, (float)across1, p1, (float)across1, p1, (float)across0},
				{t0, a0, t0, a1, t1, a1, t1, a0});
	};
	piece(box_start, bottom_cap, c0, bottom_cap);
	int at = box_start + bottom_cap;
	// A third of 0 (an image under 3 units) would divide by zero: one stretched middle instead.
	if (third > 0)
	{
		// Just whole copies fit: a box of 100 with ends 27 and third 13 gets 73 / 13 = 5 copies,
		// and the caps and copies cover 92. A box shorter than the ends gets none.
		const int n = (box_len - ends) / third;
		for (int i = 0; i < n; ++i, at += third)
			piece(at, third, c0 + bottom_cap, third);
	}
	else if (box_len > ends)
	{
		// A row length of 0 gives both ends the same texture coordinate, so a single line of the
		// image is stretched over the gap.
		piece(at, box_len - ends, c0 + bottom_cap, 0);
		at += box_len - ends;
	}
	// Placed where the last copy ended, not at the far edge of the box.
	piece(at, top_cap, c0 + bottom_cap + third, top_cap);
}

}  // namespace

void gui_plot_resource_region(OGL_draw_context* ctx, const std::string& name, int l, int b, int r, int t, int x1,
	int y1, int x2, int y2, gui_upsizing_mode mode)
{
	// The corners go bottom left, top left, top right, bottom right, so y1 lands on the bottom
	// edge and y2 on the top.
	gui_plot_resource_region(ctx, name, (float)l, (float)b, (float)l, (float)t, (float)r, (float)t, (float)r, (float)b,
		x1, y1, x2, y2, 51, 1.0f, mode, 1, 1);
}

void gui_plot_resource_region(OGL_draw_context* ctx, const std::string& name, float ax, float ay, float bx, float by,
	float cx, float cy, float dx, float dy, int x1, int y1, int x2, int y2, colr_enum color, float alpha,
	gui_upsizing_mode mode, int columns, int rows)
{
	// columns and rows matter to the fetch alone; the region is measured against the full image.
	res_info_t* rec = fetch_resource(name, columns, rows, 0, mode);
	if (!rec || !rec->texture || rec->width <= 0 || rec->height <= 0)
		return;
	ctx->set_texture(rec->texture);
	ctx->set_color(color, alpha);
	// Points times scale are pixels, and pixels over the size are a fraction: x1 = 10 at scale 2
	// in an image 80 wide gives 0.25.
	const float s1 = (float)x1 * rec->scale / (float)rec->width, s2 = (float)x2 * rec->scale / (float)rec->width;
	const float t1 = (float)y1 * rec->scale / (float)rec->height, t2 = (float)y2 * rec->scale / (float)rec->height;
	quad(ctx, {ax, ay, bx, by, cx, cy, dx, dy}, {s1, t1, s1, t2, s2, t2, s2, t1});
}

void gui_vertical_tile(OGL_draw_context* ctx, const std::string& name, int l, int b, int r, int t, int cell_x,
	int cell_y, int columns, int rows, float alpha)
{
	tile(ctx, name, l, b, r, t, cell_x, cell_y, columns, rows, alpha, true);
}

void gui_horizontal_tile(OGL_draw_context* ctx, const std::string& name, int l, int b, int r, int t, int cell_x,
	int cell_y, int columns, int rows, float alpha)
{
	// With false the axis runs left to right, so the "bottom" cap is the left end and the "top"
	// cap the right.
	tile(ctx, name, l, b, r, t, cell_x, cell_y, columns, rows, alpha, false);
}

void gui_prime_upscaling_mode(const std::string& name, int columns, int rows, gui_upsizing_mode mode,
	gui_missing_resource_policy policy)
{
	// The result is dropped, as the fetch itself is the purpose. The policy comes from the caller
	// here, unlike the plots' fixed 0.
	fetch_resource(name, columns, rows, policy, mode);
}
