#pragma once
// The cell table's look and its heading row. gui_table_drawing_policy holds the row height,
// indent step, fonts, images and colours of a table and draws its cells, popups and editor; a
// table draws only through its own copy. pnl_table_header shows the model's column headings over
// the table's columns and turns clicks on sortable headings into sort requests.
#include <functional>
#include <string>
#include <vector>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_table_content.h"
#include "core/GUI/gui_widget.h"

class OGL_draw_context;
class pnl_table;

// What the policy's table drawing needs of the table.
struct gui_table_draw_args
{
	float bottom_gap = 0.0f;
	pnl_table_content* model = nullptr;
	std::function<int(float)> find_column;        // x from the widget's left
	std::function<int(float)> find_row;           // y from the widget's bottom
	std::function<void(int row, int col, float* out)> cell_bounds;
	int drop_row = -1;
	float hover_x = -1.0f, hover_y = -1.0f;
	std::function<std::string(const pnl_cell_content&)> text_of;
	int edit_col = -1, edit_row = -1;
	std::function<void(OGL_draw_context*)> draw_editor;
};

class gui_table_drawing_policy
{
public:
	enum starting_style : int
	{
		style_plain = 0,
		style_separated = 1,
		style_tall = 2,
		style_striped = 3,
	};

	explicit gui_table_drawing_policy(int style);

	void set_heading_font(const gui_font_style_info& f) { heading_font = f; }
	void set_heading_font(gui_font_style s) { font_style_from_enum(s, &heading_font); }
	void set_body_font(const gui_font_style_info& f) { body_font = f; }
	void set_body_font(gui_font_style s) { font_style_from_enum(s, &body_font); }
	// Grows the column fonts with copies of the body font up to col.
	void set_column_font(int col, const gui_font_style_info& f);
	void set_column_font(int col, gui_font_style s) { set_column_font(col, gui_font_style_info(s)); }
	// The column's font, or the body font when the column has none.
	const gui_font_style_info& column_font(int col) const;

	// A row height raised to a body line height (whole units) that is larger.
	static float fit_row_height(float row_height, float line_height);

	void draw(OGL_draw_context* ctx, const int* bounds, const int* clip, const gui_table_draw_args& args);
	void draw_single_cell(OGL_draw_context* ctx, const int* bounds, const int* clip, const pnl_cell_content& cell,
		int col, float* r, const pnl_cell_content* prev_cell, const float* prev_r, bool first_in_row,
		const std::string& text, const gui_table_draw_args& args, bool dragging, bool editing);
	void draw_popup(OGL_draw_context* ctx, const float* rect, const pnl_cell_content* cell, int col, float hover_x,
		float hover_y, bool pressed, const std::vector<std::string>& items, int first_item);
	void DrawSelection(OGL_draw_context* ctx, const float rect[4]);

	float get_popup_row_height() const;
	float get_dropdown_v_pad(const float* rect) const;

	void GetVisibleBounds(int col, const float* cell, float offset, float* out) const;
	float GetLineHeight(int col, const float* cell) const;
	float MeasureString(int col, const char* begin, const char* end) const;
	int FitStringFwd(int col, const char* begin, const char* end, float width) const;
	int FitStringRev(int col, const char* begin, const char* end, float width) const;
	void DrawString(OGL_draw_context* ctx, int col, const char* begin, const char* end, float x, float y) const;

	void draw_alternating_bg(OGL_draw_context* ctx, float l, float b, float r, float t, int i);
	void draw_disclosure_hilite(OGL_draw_context* ctx, const int* bounds, const float* r, const pnl_cell_content& cell,
		const pnl_cell_content* prev_cell);
	void draw_separation_lines(OGL_draw_context* ctx, const int* bounds, const int* clip, const float* r,
		const pnl_cell_content& cell, int row);
	// False when the type has no icon.
	bool draw_cell_type_icon(OGL_draw_context* ctx, const float* r, const pnl_cell_content& cell);
	void draw_editable_text_bg(OGL_draw_context* ctx, const float* r, const gui_font_style_info& font, bool editing);
	void draw_dropdown_bg(OGL_draw_context* ctx, const float* r, const gui_font_style_info& font);
	void draw_custom_text_bg(OGL_draw_context* ctx, const float* r, const gui_font_style_info& font,
		const std::string& image, int frame, int frames);
	void draw_cell_text(OGL_draw_context* ctx, const float* r, const pnl_cell_content& cell, const std::string& text,
		const gui_font_style_info& font, float inset);
	void draw_popup_text(OGL_draw_context* ctx, const std::string& text, int col, float x, float y, float width);
	void draw_popup_highlight(OGL_draw_context* ctx, int colour, const float* rect);

	float row_height;
	float indent_step;
	bool tall_text_boxes;
	bool center_icons = false;
	float popup_margin;
	int32_t edit_text_color = 22;
	int32_t selection_color = 56;
	std::string dropdown_image;
	int32_t dropdown_frames = 2;
	int32_t dropdown_frame = 1;
	int32_t choice_text_inset = 3;
	bool separators;
	bool disclosure_hilite;
	bool striped;
	gui_font_style_info body_font;
	gui_font_style_info heading_font;
	gui_font_style_info popup_font;
	gui_font_style_info group_font;
	std::vector<gui_font_style_info> column_fonts;
};

// Width and height in units of one image cell grid's whole sheet; 0 when the image is missing.
void gui_table_image_size(const std::string& name, int rows, int& w, int& h);

class pnl_table_header : public gui_widget
{
public:
	pnl_table_header(pnl_table_content* model, gui_widget* parent, pnl_table* table);
	pnl_table_header(pnl_table_content* model, gui_widget* parent, pnl_table* table, gui_font_style style);
	pnl_table_header(pnl_table_content* model, gui_widget* parent, pnl_table* table, const gui_font_style_info& font);
	~pnl_table_header() override;

	std::string get_text() override;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* clip) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int) override { m_pressed_column = -1; }
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	void notify_row_col_count_changed() { inval_repack(gui_repack_min_width | gui_repack_min_height); }
	void notify_content_gone(pnl_table_content*) { m_model = nullptr; }
	// The column under x (window units), or -1.
	int get_column_mouse_is_over(float x);

	pnl_table_content* get_model() const { return m_model; }
	int get_pressed_column() const { return m_pressed_column; }

private:
	bool can_sort(int col) const;

	pnl_table_content* m_model;
	pnl_table* m_table;
	gui_font_style_info m_font;
	int m_pressed_column = -1;
};
