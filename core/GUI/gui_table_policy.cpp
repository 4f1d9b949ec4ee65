/*
 * Draws a cell table from the bottom row upward, along with its popups, text editor parts and
 * heading row. The constructor picks one of four looks, after which fonts and colours can be
 * changed by the owner. A draw call turns the clip rectangle into a range of rows and columns,
 * fetches each cell in it from the model and passes it through a fixed series of steps that narrow
 * the cell's rectangle as they go. The heading row takes its column edges from the table, so both
 * line up, and it asks the model to sort when a press and its release hit the same column.
 */
#include "core/GUI/gui_table_policy.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_palette.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_table.h"
#include "core/GUI/gui_text.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_lines.h"
#include "core/OGL/colr.h"

namespace {

// Index order of the four-element rectangles here. Y grows upward, so B is the smaller value.
enum
{
	L = 0,
	B = 1,
	R = 2,
	T = 3
};

struct style_values
{
	float row_height, indent_step;
	bool tall;
	float popup_margin;
	const char* dropdown;
	bool separators, hilite, striped;
	gui_font_style body, heading, group;
};

// Indexed by style number, in the order of starting_style; fields follow the order of
// style_values.
const style_values k_table_styles[4] = {
	{20, 10, false, 3, "fill_box_popup.png", false, false, false, 16, 16, 16},
	{43, 33, true, 0, "dropdown.png", true, true, false, 45, 17, 35},
	{43, 33, true, 0, "dropdown.png", false, false, false, 45, 17, 35},
	{22, 33, true, 0, "dropdown.png", false, false, true, 19, 18, 20},
};

// Indexed by cell type minus 7, so the order must match types 7 to 10.
const char* const k_type_icons[4] = {"option_button.png", "show_hide.png", "lock.png", "link.png"};

// Returns 0 when the font can't be had, so box and popup sizes shrink instead of failing.
float font_min_height(const gui_font_style_info& f)
{
	OGL_font* font = f.get_main_font();
	return font ? font->get_minimum_height_for_aligned_text() : 0.0f;
}

float font_descent(const gui_font_style_info& f)
{
	OGL_font* font = f.get_main_font();
	return font ? font->get_line_descent() : 0.0f;
}

const char8_t* as_u8(const char* p) { return reinterpret_cast<const char8_t*>(p); }

// A flat quad through the draw context's line builder, in a resolved colour.
void table_flat_quad(OGL_draw_context* ctx, float l, float b, float r, float t, colr_enum c, float alpha)
{
	const colr_class::rgba rgba = colr.resolve(c, alpha);
	ctx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
	OGL_lines<OGL_stream_traits_draw_context> quad(ctx);
	quad.color[0] = rgba.r;
	quad.color[1] = rgba.g;
	quad.color[2] = rgba.b;
	quad.color[3] = rgba.a;
	OGL_rect(quad, l, b, r, t, 1);
}

// Whole units from the image's own size; the plots need integer rectangles.
void table_plot(OGL_draw_context* ctx, const std::string& name, float l, float b, float r, float t, int row, int rows,
	pos_t h, pos_t v)
{
	// The image is one column of `rows` stacked frames, and `row` picks the frame. Casting drops
	// fractions, so edges move toward zero.
	gui_plot_resource(ctx, name, (int)l, (int)b, (int)r, (int)t, 0, row, 1, rows, h, v, 0, 51, 1.0f, 0);
}

} // namespace

void gui_table_image_size(const std::string& name, int rows, int& w, int& h)
{
	w = h = 0;
	// Pixels are divided by the image's scale: 64 pixels at scale 2 give 32 units. The height
	// covers all stacked frames, so callers that need one frame divide it themselves.
	if (res_info_t* r = fetch_resource(name, 1, rows, 1, 0); r && r->scale > 0)
	{
		w = (int)((float)r->width / r->scale);
		h = (int)((float)r->height / r->scale);
	}
}

// ---- policy ----

gui_table_drawing_policy::gui_table_drawing_policy(int style)
{
	// An unknown style number becomes style 0, which also keeps the table lookup in range.
	if (style < 1 || style > 3)
		style = 0;
	const style_values& v = k_table_styles[style];
	row_height = v.row_height;
	indent_step = v.indent_step;
	tall_text_boxes = v.tall;
	popup_margin = v.popup_margin;
	dropdown_image = v.dropdown;
	separators = v.separators;
	disclosure_hilite = v.hilite;
	striped = v.striped;
	body_font = gui_font_style_info(v.body);
	heading_font = gui_font_style_info(v.heading);
	popup_font = gui_font_style_info(47);
	group_font = gui_font_style_info(v.group);
	// Needs body_font set above. It runs just once, so a body font assigned later does not change
	// row_height.
	if (OGL_font* f = body_font.get_main_font())
		row_height = fit_row_height(row_height, f->get_line_height());
}

float gui_table_drawing_policy::fit_row_height(float rh, float line_height)
{
	// A line height of 24.7 raises a 20-unit row to 24, while 18.2 leaves it at 20.
	const float whole = std::floor(line_height);
	return whole > rh ? whole : rh;
}

void gui_table_drawing_policy::set_column_font(int col, const gui_font_style_info& f)
{
	if (col < 0)
		return;
	// Columns skipped over get copies of the current body font, so later changes to the body font
	// don't reach them.
	if ((int)column_fonts.size() < col + 1)
		column_fonts.resize(col + 1, body_font);
	column_fonts[col] = f;
}

const gui_font_style_info& gui_table_drawing_policy::column_font(int col) const
{
	if (col >= 0 && col < (int)column_fonts.size())
		return column_fonts[col];
	return body_font;
}

float gui_table_drawing_policy::get_popup_row_height() const { return font_min_height(popup_font); }

float gui_table_drawing_policy::get_dropdown_v_pad(const float* rect) const
{
	int w = 0, h = 0;
	gui_table_image_size(dropdown_image, dropdown_frames, w, h);
	// The size covers the whole sheet, so it is divided by the frame count, with a guard against
	// zero. A 43-unit cell and a 21-unit frame leave a pad of 11 above and below; a frame taller
	// than the cell gives 0.
	const int frame_h = dropdown_frames > 0 ? h / dropdown_frames : h;
	return std::max(0.0f, (rect[T] - rect[B] - (float)frame_h) / 2.0f);
}

// ---- editor side, per column ----

void gui_table_drawing_policy::GetVisibleBounds(int col, const float* cell, float offset, float* out) const
{
	const gui_font_style_info& f = column_font(col);
	const float h = font_min_height(f);
	// The centre is lowered by half the descent. With a cell from 0 to 20, a descent of 4 and a
	// font height of 13, it is 8 and the box runs from 1 to 14.
	const float mid = (cell[B] + cell[T]) / 2.0f - font_descent(f) / 2.0f;
	out[L] = cell[L] + offset + 3.0f;
	// Rounding up below and down above keeps the total at the font height when that is odd: 13
	// splits into 7 and 6.
	out[B] = mid - std::ceil(h / 2.0f);
	out[R] = cell[R] - 4.0f;
	out[T] = mid + std::floor(h / 2.0f);
}

float gui_table_drawing_policy::GetLineHeight(int col, const float*) const
{
	const gui_font_style_info& f = column_font(col);
	return font_min_height(f) - font_descent(f);
}

float gui_table_drawing_policy::MeasureString(int col, const char* begin, const char* end) const
{
	OGL_font* f = column_font(col).get_main_font();
	return f && begin != end ? f->measure_range(as_u8(begin), as_u8(end)) : 0.0f;
}

int gui_table_drawing_policy::FitStringFwd(int col, const char* begin, const char* end, float width) const
{
	OGL_font* f = column_font(col).get_main_font();
	if (!f || begin == end)
		return 0;
	// The font returns a pointer to where the fitting text ends, so the result counts bytes, not
	// characters.
	return (int)(f->fit_forward(as_u8(begin), as_u8(end), width, false) - as_u8(begin));
}

int gui_table_drawing_policy::FitStringRev(int col, const char* begin, const char* end, float width) const
{
	OGL_font* f = column_font(col).get_main_font();
	if (!f || begin == end)
		return 0;
	// Counts the bytes that fit at the end of the text, measured back from end.
	return (int)(as_u8(end) - f->fit_reverse(as_u8(begin), as_u8(end), width));
}

void gui_table_drawing_policy::DrawString(OGL_draw_context* ctx, int col, const char* begin, const char* end, float x,
	float y) const
{
	OGL_font* f = column_font(col).get_main_font();
	if (!ctx || !f)
		return;
	// The y passed in is offset by the line descent to get the y for the text call.
	ctx->draw_string(0, f, edit_text_color, -1, x, y + f->get_line_descent(), as_u8(begin), as_u8(end), 0.0f,
		k_ogl_no_wrap, 0, 1.0f);
}

void gui_table_drawing_policy::DrawSelection(OGL_draw_context* ctx, const float rect[4])
{
	if (!ctx)
		return;
	const float e = tall_text_boxes ? 4.0f : 0.0f;
	// A rectangle of exactly zero width is a caret: it is drawn 1 unit wide in the text colour,
	// with an alpha asked for at each draw. Tall styles extend both forms by 4 units up and down.
	if (rect[L] != rect[R])
		table_flat_quad(ctx, rect[L], rect[B] - e, rect[R], rect[T] + e, selection_color, 1.0f);
	else
		table_flat_quad(ctx, rect[L], rect[B] - e, rect[L] + 1.0f, rect[T] + e, edit_text_color, gui_get_carrot_alpha());
}

// ---- the table ----

void gui_table_drawing_policy::draw(OGL_draw_context* ctx, const int* bounds, const int* clip,
	const gui_table_draw_args& a)
{
	if (!a.model)
		return;
	const int cols = a.model->get_num_columns(), rows = a.model->get_num_rows();
	// A striped table carries on without cells, because its stripes also fill the empty area.
	if (!striped && (rows < 1 || cols < 1))
		return;
	// Gives each column its own entry, keeping fonts already set. New entries copy the body font
	// as it is at this draw.
	if ((int)column_fonts.size() <= cols)
		column_fonts.resize(cols + 1, body_font);
	// The clip holds edges while the scissor takes a corner and a size. It stays in force until
	// the function returns.
	OGL_nest_scissors_dc scissor(ctx, (float)clip[L], (float)clip[B], (float)(clip[R] - clip[L]),
		(float)(clip[T] - clip[B]));

	if (striped && row_height > 0.0f)
	{
		// Stripes are tied to the rows, not to the widget's edge. With a gap of 50 and rows of 22,
		// phase is 6 and i starts at 2 for the band at -16; three bands on, row 0 starts at 50
		// with index 5. Row 0's index works out as twice the start value plus one, so its shade
		// stays the same whatever the gap.
		const float phase = std::fmod(a.bottom_gap, row_height);
		int i = (int)std::floor(a.bottom_gap / row_height);
		for (float sb = (float)bounds[B] + phase - row_height; sb <= (float)clip[T]; sb += row_height, ++i)
			draw_alternating_bg(ctx, (float)bounds[L], sb, (float)clip[R], sb + row_height, i);
	}
	if (rows < 1 || cols < 1)
		return;

	// Limits the work to cells touching the clip. The clamp turns a lookup that lands outside the
	// table into its first or last column or row.
	const int c0 = std::clamp(a.find_column((float)(clip[L] - bounds[L])), 0, cols - 1);
	const int c1 = std::clamp(a.find_column((float)(clip[R] - bounds[L])), 0, cols - 1);
	const int r0 = std::clamp(a.find_row((float)(clip[B] - bounds[B])), 0, rows - 1);
	const int r1 = std::clamp(a.find_row((float)(clip[T] - bounds[B])), 0, rows - 1);
	const bool dragging = a.drop_row >= 0;
	// The previously drawn cell, across rows too: a row's highlight band looks at the row before.
	pnl_cell_content prev;
	float prev_r[4] = {};
	bool have_prev = false;
	for (int row = r0; row <= r1; ++row)
	{
		for (int col = c0; col <= c1; ++col)
		{
			pnl_cell_content cell;
			cell.reset();
			a.model->get_nth_cell(col, row, cell);
			float r[4];
			a.cell_bounds(row, col, r);
			const std::string text = a.text_of ? a.text_of(cell) : std::string();
			const bool editing = col == a.edit_col && row == a.edit_row;
			draw_single_cell(ctx, bounds, clip, cell, col, r, have_prev ? &prev : nullptr, prev_r, col == c0, text, a,
				dragging, editing);
			// Stored after drawing, which has changed r: prev_r holds the neighbour's edges after
			// indentation, not the ones cell_bounds gave.
			prev = cell;
			std::copy(r, r + 4, prev_r);
			have_prev = true;
		}
	}
	if (dragging)
	{
		// The line marks the lower edge of drop_row: with a gap of 10 and rows of 20, row 3 gives
		// 70 above the widget's bottom. Two lines one unit apart make it thicker.
		const float y = (float)bounds[B] + a.bottom_gap + (float)a.drop_row * row_height;
		// The immediate-mode calls below need the draw context released first and taken up again
		// afterwards.
		ctx->stop_using_ctx();
		OGL_setstate_2d_notex();
		OGL_Color4f(1.0f, 1.0f, 1.0f, 1.0f);
		OGL_glBegin(OGL_LINES);
		OGL_Vertex2f((float)bounds[L], y);
		OGL_Vertex2f((float)bounds[R], y);
		OGL_Vertex2f((float)bounds[L], y + 1.0f);
		OGL_Vertex2f((float)bounds[R], y + 1.0f);
		OGL_glEnd();
		ctx->start_using_ctx();
	}
}

// Draws one cell in numbered steps whose order matters. Indentation, disclosure and icon each push
// r[L] to the right, so later steps start where the earlier ones ended. The rectangle belongs to
// the caller and comes back changed.
void gui_table_drawing_policy::draw_single_cell(OGL_draw_context* ctx, const int* bounds, const int* clip,
	const pnl_cell_content& cell, int col, float* r, const pnl_cell_content* prev_cell, const float* prev_r,
	bool first_in_row, const std::string& text, const gui_table_draw_args& a, bool dragging, bool editing)
{
	// 1. selection, gap-free across a selected row
	if (cell.selected)
	{
		// From the selected neighbour's right edge; an indented neighbour's edge lies beyond our
		// own left edge and would leave a gap.
		const float left = (!first_in_row && prev_cell && prev_cell->selected) ? std::min(prev_r[R], r[L]) : r[L];
		gui_color_rect(ctx, 0, (int)left, (int)r[B], (int)r[R], (int)r[T]);
	}
	gui_set_color(cell.selected ? 2 : cell.editable ? 3 : 7);

	// 2. row decorations
	if (first_in_row)
	{
		// Runs for the first visible column only, since these marks span the row, and before
		// indentation so that r still holds the cell's own edges.
		if (disclosure_hilite)
			draw_disclosure_hilite(ctx, bounds, r, cell, prev_cell);
		if (separators)
		{
			// Recovers the row number from the position; adding half a row's worth absorbs float
			// error. A cell 50 above the widget's bottom with a gap of 10 and rows of 20 gives
			// 2.5, floored to 2.
			const int row = (int)std::floor(((r[B] - (float)bounds[B]) - a.bottom_gap) / row_height + 0.5f);
			draw_separation_lines(ctx, bounds, clip, r, cell, row);
		}
	}

	// 3. indentation
	const float shift = (float)cell.indent_level * indent_step;
	// Both edges move, so the cell keeps its width until it meets the clip: level 2 at a step of
	// 10 shifts it by 20. The limit keeps deep levels from passing the right edge.
	r[L] = std::min(r[L] + shift, (float)clip[R]);
	r[R] = std::min(r[R] + shift, (float)clip[R]);

	// 4. disclosure
	if (cell.disclosure != 0)
	{
		int dw = 0, dh = 0;
		gui_table_image_size("disclose.png", 4, dw, dh);
		// Values 1 and 2 start at frame 0, 3 and 4 at frame 2, and selection adds one: a selected
		// cell with value 3 shows frame 3.
		if (cell.disclosure >= 1 && cell.disclosure <= 4)
			table_plot(ctx, "disclose.png", r[L] + 4, r[B] + 4, r[R] - 4, r[T] - 4,
				(cell.disclosure >= 3 ? 2 : 0) + (cell.selected ? 1 : 0), 4, 0, 1);
		// Room for the image and 4 units on each side is taken for any nonzero value, also one
		// outside 1 to 4 that draws nothing.
		r[L] += (float)dw + 8.0f;
	}

	// 5. icon types
	bool drew_icon = false;
	// These types show an icon in place of text, so drew_icon turns the text step off.
	if (cell.type >= 7 && cell.type <= 10)
		drew_icon = draw_cell_type_icon(ctx, r, cell);

	// 6. image
	if (cell.type == 6 && !cell.text.empty())
	{
		// Here the cell's text is the image name. Frame 0 is for a cell that can't be edited, 1
		// for one at rest, 2 under the mouse and 3 under the mouse during a drag.
		int row = 0;
		if (cell.editable)
		{
			const bool inside = a.hover_x >= r[L] && a.hover_x <= r[R] && a.hover_y >= r[B] && a.hover_y <= r[T];
			row = inside ? (dragging ? 3 : 2) : 1;
		}
		table_plot(ctx, cell.text, r[L] + 1.0f, r[B], r[R], r[T], row, 4, 0, 1);
	}

	// 7. icon
	if (!cell.icon.empty())
	{
		int iw = 0, ih = 0;
		gui_table_image_size(cell.icon, 1, iw, ih);
		table_plot(ctx, cell.icon, r[L], r[B], r[L] + (float)iw, r[T], 0, 1, 0, 1);
		// Text starts 4 units after the icon's right edge.
		r[L] += (float)iw + 4.0f;
	}

	// 8. text
	if (cell.type != 0 && !drew_icon && cell.type != 6)
	{
		// A cell's own font style (the developer tools set one) takes precedence over the policy's fonts.
		const gui_font_style_info own_style(cell.font_style);
		const gui_font_style_info& font = cell.font_style != -1 ? own_style
			: (cell.disclosure >= 1 && cell.disclosure <= 4) ? group_font
															: column_font(col);
		// The branches below choose at most one backdrop. An editable choice cell gets its
		// dropdown even when selected, while other editable cells lose their box when selected or
		// selectable and may then show a custom background instead.
		float inset = cell.type == 4 ? (float)choice_text_inset : 3.0f;
		if (cell.type == 4 && cell.editable)
			draw_dropdown_bg(ctx, r, font);
		else if (cell.editable && !cell.selected && !cell.selectable)
		{
			// A frameless cell (the developer tools' inline fields) has no box behind its text.
			if (!cell.frameless)
				draw_editable_text_bg(ctx, r, font, editing);
		}
		else if (!cell.background.empty())
		{
			draw_custom_text_bg(ctx, r, font, cell.background, cell.background_row, cell.background_rows);
			// Overrides the inset chosen above, to clear the border of the custom image.
			inset = 8.0f;
		}
		// The text is left out during editing, because the editor draws its own in step 9.
		if (!text.empty() && !editing)
			draw_cell_text(ctx, r, cell, text, font, inset);
	}

	// 9. the editor
	if (editing)
	{
		// The editor's own box, also over the one the text step drew.
		draw_editable_text_bg(ctx, r, column_font(col), true);
		if (a.draw_editor)
			a.draw_editor(ctx);
	}
}

void gui_table_drawing_policy::draw_alternating_bg(OGL_draw_context* ctx, float l, float b, float r, float t, int i)
{
	table_flat_quad(ctx, l, b, r, t, 25, (i % 2 == 0) ? 0.5f : 0.7f);
}

void gui_table_drawing_policy::draw_disclosure_hilite(OGL_draw_context* ctx, const int* bounds, const float* r,
	const pnl_cell_content& cell, const pnl_cell_content* prev_cell)
{
	const bool open_group = cell.disclosure == 1 || cell.disclosure == 2;
	const int b = (int)r[B];
	const int t = b + (int)row_height;
	// Groups with disclosure 1 or 2 and indented rows get a full-width band plus a 4-unit strip at
	// the left; other rows get just the strip, in another colour.
	if (open_group || cell.indent_level > 0)
	{
		const bool prev_triangle = prev_cell && prev_cell->disclosure >= 1 && prev_cell->disclosure <= 4;
		// Starts the band one unit higher after a cell with a triangle, leaving a thin line
		// between the two.
		const int band_b = b + (prev_triangle ? 1 : 0);
		table_flat_quad(ctx, (float)bounds[L], (float)band_b, (float)bounds[R], (float)t, 32, 0.6f);
		table_flat_quad(ctx, (float)bounds[L], (float)b, (float)bounds[L] + 4.0f, (float)t, 26, 1.0f);
	}
	else
		table_flat_quad(ctx, (float)bounds[L], (float)b, (float)bounds[L] + 4.0f, (float)t, 37, 1.0f);
}

void gui_table_drawing_policy::draw_separation_lines(OGL_draw_context* ctx, const int* bounds, const int* clip,
	const float* r, const pnl_cell_content& cell, int row)
{
	// Lines under indented rows stop 10 units short of the clip's right edge.
	const float right = (float)clip[R] - (cell.indent_level > 0 ? 10.0f : 0.0f);
	table_flat_quad(ctx, r[L], r[B], right, r[B] + 1.0f, 37, 1.0f);
	// Each row draws its lower line, which serves as the upper line of the row beneath. Row 0 and
	// disclosure rows add one at their top.
	if (row == 0 || (cell.disclosure >= 1 && cell.disclosure <= 4))
	{
		// Kept one unit below the widget's top, so the line isn't cut off there.
		const float top = std::min(r[T], (float)bounds[T] - 1.0f);
		table_flat_quad(ctx, r[L], top - 1.0f, (float)clip[R], top, 37, 1.0f);
	}
}

bool gui_table_drawing_policy::draw_cell_type_icon(OGL_draw_context* ctx, const float* r, const pnl_cell_content& cell)
{
	// Guards the icon lookup for direct callers too: type 8 reads entry 1, and a type outside the
	// range would read past the array.
	if (cell.type < 7 || cell.type > 10)
		return false;
	table_plot(ctx, k_type_icons[cell.type - 7], r[L] + 1.0f, r[B], r[R], r[T], cell.int_value ? 1 : 0, 2,
		center_icons ? 1 : 0, 1);
	return true;
}

namespace {
// The box of a text background: the font's height plus the pad, centred and limited to r.
void table_text_box(const float* r, float h, float* out)
{
	// Rounds outward, then limits to the cell: from 0 to 43 with a height of 24, the edges 9.5 and
	// 33.5 become 9 and 34.
	const float mid = (r[B] + r[T]) / 2.0f;
	out[L] = r[L];
	out[R] = r[R];
	out[B] = std::max(r[B], std::floor(mid - h / 2.0f));
	out[T] = std::min(r[T], std::ceil(mid + h / 2.0f));
}
} // namespace

void gui_table_drawing_policy::draw_editable_text_bg(OGL_draw_context* ctx, const float* r,
	const gui_font_style_info& font, bool editing)
{
	float box[4];
	// Tall styles leave 8 units beyond the font's height, the others 3.
	table_text_box(r, font_min_height(font) + (tall_text_boxes ? 8.0f : 3.0f), box);
	table_plot(ctx, "fill_box_text.png", box[L], box[B], box[R], box[T], editing ? 0 : 1, 2, 3, 3);
}

void gui_table_drawing_policy::draw_dropdown_bg(OGL_draw_context* ctx, const float* r, const gui_font_style_info&)
{
	int w = 0, h = 0;
	gui_table_image_size(dropdown_image, dropdown_frames, w, h);
	const float frame_h = dropdown_frames > 0 ? (float)(h / dropdown_frames) : (float)h;
	// Takes the taller of the image frame and a popup row, so the box has room for either. Unlike
	// the text boxes, its edges are rounded inward.
	const float m = std::max(frame_h, get_popup_row_height()) / 2.0f;
	const float mid = (r[B] + r[T]) / 2.0f;
	table_plot(ctx, dropdown_image, r[L], std::ceil(mid - m), r[R], std::floor(mid + m), dropdown_frame,
		dropdown_frames, 3, 1);
}

void gui_table_drawing_policy::draw_custom_text_bg(OGL_draw_context* ctx, const float* r,
	const gui_font_style_info& font, const std::string& image, int frame, int frames)
{
	float box[4];
	table_text_box(r, font_min_height(font) + (tall_text_boxes ? 8.0f : 3.0f), box);
	// A cell that gives no frame count is drawn as a single-frame image.
	table_plot(ctx, image, box[L], box[B], box[R], box[T], frame, std::max(1, frames), 3, 3);
}

void gui_table_drawing_policy::draw_cell_text(OGL_draw_context* ctx, const float* r, const pnl_cell_content& cell,
	const std::string& text, const gui_font_style_info& font, float inset)
{
	// The inset counts on the left side only. Nothing is drawn once indentation and icons have
	// used up the width.
	const float width = r[R] - r[L] - inset;
	OGL_font* f = font.get_main_font();
	if (width <= 0.0f || !f || text.empty())
		return;
	// Works on a copy, so a cell's colour doesn't leak into the policy's fonts; -1 keeps the
	// font's own colours.
	gui_font_style_info style = font;
	if (cell.text_color != -1)
		style.color1 = style.color2 = cell.text_color;
	// Raising the lower edge by half the descent before aligning shifts the text up within the
	// cell.
	const float y = f->aligned_y_for_box(r[B] + f->get_line_descent() / 2.0f, r[T]);
	gui_draw_styled_text_no_wrap(ctx, &style, r[L] + inset, y, text, 0.0f, width, 0, 1.0f);
}

void gui_table_drawing_policy::draw_popup_text(OGL_draw_context* ctx, const std::string& text, int col, float x,
	float y, float width)
{
	gui_font_style_info style = column_font(col);
	style.color1 = style.color2 = 51;
	gui_draw_styled_text_no_wrap(ctx, &style, x, y, text, 0.0f, width, 0, 1.0f);
}

void gui_table_drawing_policy::draw_popup_highlight(OGL_draw_context* ctx, int colour, const float* rect)
{
	table_flat_quad(ctx, rect[L], rect[B], rect[R], rect[T], colour, 1.0f);
}

void gui_table_drawing_policy::draw_popup(OGL_draw_context* ctx, const float* rect, const pnl_cell_content* cell,
	int col, float hx, float hy, bool pressed, const std::vector<std::string>& items, int first)
{
	table_plot(ctx, "pop_list_surface.png", rect[L], rect[B], rect[R], rect[T], 0, 1, 3, 3);
	const float h = get_popup_row_height();
	// Without a popup font there is no row height, and the division below would be by zero.
	if (h <= 0.0f)
		return;
	const int visible = (int)((rect[T] - rect[B] - 8.0f) / h);
	auto line_rect = [&](int i, float* out) {
		out[L] = rect[L] + 4.0f;
		out[R] = rect[R] - 4.0f;
		out[B] = rect[B] + 4.0f + (float)i * h;
		out[T] = out[B] + h;
	};
	int choice_line = -1;
	if (cell)
	{
		choice_line = cell->int_value - first;
		if (choice_line >= 0 && choice_line < visible)
		{
			float lr[4];
			line_rect(choice_line, lr);
			draw_popup_highlight(ctx, 26, lr);
		}
		else
			choice_line = -1;
	}
	if (hx >= rect[L] && hx <= rect[R] && hy >= rect[B] + 4.0f && hy <= rect[T] - 4.0f)
	{
		const int line = (int)((hy - (rect[B] + 4.0f)) / h);
		// The chosen line keeps its own highlight under the mouse.
		if (line != choice_line && line >= 0 && line < visible)
		{
			float lr[4];
			line_rect(line, lr);
			draw_popup_highlight(ctx, pressed ? 27 : 23, lr);
		}
	}
	for (int i = 0; i < visible; ++i)
	{
		const int item = first + i;
		// The first item may lie before the list or the popup may have more lines than items; such
		// lines stay blank.
		if (item < 0 || item >= (int)items.size())
			continue;
		draw_popup_text(ctx, items[item], col, rect[L] + 8.0f, rect[B] + 4.0f + 3.0f + (float)i * h,
			rect[R] - rect[L] - 8.0f);
	}
}

// ---- header ----

pnl_table_header::pnl_table_header(pnl_table_content* model, gui_widget* parent, pnl_table* table)
	: pnl_table_header(model, parent, table, table ? table->get_draw_policy().heading_font : gui_font_style_info(16))
{
}

pnl_table_header::pnl_table_header(pnl_table_content* model, gui_widget* parent, pnl_table* table,
	gui_font_style style)
	: pnl_table_header(model, parent, table, gui_font_style_info(style))
{
}

pnl_table_header::pnl_table_header(pnl_table_content* model, gui_widget* parent, pnl_table* table,
	const gui_font_style_info& font)
	: gui_widget(parent, 0), m_model(model), m_table(table), m_font(font)
{
	// Subscribing lets the model report count changes and its own end. The destructor undoes it
	// unless notify_content_gone has already cleared m_model, so a deleted model is never called.
	if (m_model)
		m_model->subscribe(this);
}

pnl_table_header::~pnl_table_header()
{
	if (m_model)
		m_model->unsubscribe(this);
}

std::string pnl_table_header::get_text()
{
	std::string out;
	if (!m_model)
		return out;
	for (int c = 0; c < m_model->get_num_columns(); ++c)
		out += m_model->get_nth_header(c) + " ";
	return out;
}

int pnl_table_header::get_column_mouse_is_over(float x)
{
	if (!m_model || !m_table)
		return -1;
	// Column edges count from the widget's left, while x is in window units. Both comparisons are
	// strict, so an x exactly on a boundary belongs to neither neighbour.
	const float left = (float)get_bounds().left;
	for (int i = 0; i < m_model->get_num_columns(); ++i)
		if (x > left + m_table->get_column_left(i) && x < left + m_table->get_column_right(i))
			return i;
	return -1;
}

bool pnl_table_header::can_sort(int col) const
{
	return m_model && col >= 0 && m_model->is_sortable() && m_model->can_sort_by_column(col);
}

void pnl_table_header::draw(OGL_draw_context* ctx, const int* bounds, const int* clip)
{
	if (!m_model || !m_table)
		return;
	const int cols = m_model->get_num_columns();
	if (cols < 1)
		return;
	OGL_font* f = m_font.get_main_font();
	if (!f)
		return;
	const int c0 = std::clamp(m_table->find_column((float)(clip[L] - bounds[L])), 0, cols - 1);
	const int c1 = std::clamp(m_table->find_column((float)(clip[R] - bounds[L])), 0, cols - 1);
	// An unsortable model gives -1, which matches no column, so no arrow is drawn.
	const int sort_col = m_model->is_sortable() ? m_model->get_sort_column() : -1;
	for (int c = c0; c <= c1; ++c)
	{
		const std::string heading = m_model->get_nth_header(c);
		if (heading.empty())
			continue;
		// Uses the same 3-unit inset as ordinary cell text, dropped to a whole unit, so
		// left-aligned headings line up with the cells.
		const float x0 = (float)(int)((float)bounds[L] + m_table->get_column_left(c) + 3.0f);
		const float x1 = std::min((float)bounds[L] + m_table->get_column_right(c), (float)clip[R]);
		const float w = x1 - x0;
		if (w <= 0.0f)
			continue;
		gui_font_style_info style = m_font;
		if (c == m_pressed_column)
			style.color1 = style.color2 = 51;
		const int just = m_model->get_nth_header_h_alignment(c);
		// The x passed on is the anchor for the alignment: with edges 103 and 203, centred text
		// (1) gets 153, right-aligned (2) gets 203 and the rest 103.
		const float x = just == 1 ? x0 + w / 2.0f : just == 2 ? x1 : x0;
		gui_draw_styled_text_no_wrap(ctx, &style, x, (float)bounds[B] + 3.0f, heading, 0.0f, w, just, 1.0f);
		if (c == sort_col)
		{
			const std::string arrow =
				m_model->sort_order_is_descending() ? "button_sort_descending.png" : "button_sort_ascending.png";
			int aw = 0, ah = 0;
			gui_table_image_size(arrow, 2, aw, ah);
			const int ax = (int)(x0 + f->measure_string(heading) + 3.0f);
			const int ay = bounds[B];
			// The arrow sheet has two stacked frames, normal and pressed, so one frame is half its
			// height.
			const int cell_h = ah / 2;
			gui_plot_resource(ctx, arrow, ax, ay, ax + aw, ay + cell_h, 0, c == m_pressed_column ? 1 : 0, 1, 2, 1, 1,
				0, 51, 1.0f, 0);
		}
	}
}

gui_event_result pnl_table_header::click_down(float x, float, int, int)
{
	const int col = get_column_mouse_is_over(x);
	// A press off the sortable headings goes to the parent. On one, it is merely remembered, and
	// sorting waits for the release.
	if (!can_sort(col))
		return gui_pass_it_up;
	m_pressed_column = col;
	return gui_ate_it;
}

void pnl_table_header::click_up(float x, float, int)
{
	const int col = m_pressed_column;
	// Cleared before the checks, so the pressed look ends even when the release is elsewhere and
	// no sort follows.
	m_pressed_column = -1;
	if (!m_model || col < 0 || get_column_mouse_is_over(x) != col)
		return;
	// A second click on the sorted column reverses its order; a new column starts in the model's
	// default direction.
	const bool descending = col == m_model->get_sort_column() ? !m_model->sort_order_is_descending()
															  : m_model->default_to_descending_sort_order();
	m_model->sort_by_column(col, descending);
}

gui_event_result pnl_table_header::cursor_adjust(float x, float, mouse_cursor_type* cursor)
{
	// Shows the button cursor exactly where click_down would accept a press, as both ask can_sort.
	if (!can_sort(get_column_mouse_is_over(x)))
		return gui_pass_it_up;
	*cursor = mc_button;
	return gui_ate_it;
}

void pnl_table_header::minimum_width(int& out)
{
	out = (m_model && m_table) ? (int)m_table->get_column_right(m_model->get_num_columns()) : 0;
}

void pnl_table_header::minimum_height(int, int& out) { out = 17; }
