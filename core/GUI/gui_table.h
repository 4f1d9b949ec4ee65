#pragma once
// The cell table: a grid widget over a pnl_table_content. It lays out columns, hit-tests the
// pointer and turns clicks, keys and drags into calls on the model: select, toggle, pick from a
// choice popup, open or close a group, edit a cell's text in place with the editing engine, drag
// a row elsewhere, show a cell's tip. It keeps only geometry, hover, popup and editing state.
// Rows count from the bottom; when they do not fill the widget they keep to its top and the
// empty band below them is the bottom gap. The table has no scrollbar: a scroll area holds it.
#include <string>
#include <utility>
#include <vector>

#include "core/GUI/OGLE.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_table_content.h"
#include "core/GUI/gui_table_policy.h"
#include "core/GUI/gui_widget.h"

class pnl_table : public gui_widget, public gui_drag_data, public OGLE
{
public:
	pnl_table(pnl_table_content* model, const gui_table_drawing_policy& policy, gui_widget* parent);
	~pnl_table() override;

	// ---- widget ----
	bool can_take_focus() override { return m_editing; }
	bool handle_keyboard_input(int char_code, int virtual_key, int flags) override;
	void will_lose_focus() override;
	void get_focus_bounds(int* out) override;
	std::string get_text() override;
	std::map<std::string, Bbox2> get_synthetic_click_items() const override;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* clip) override;
	void draw_popup(OGL_draw_context* ctx) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int) override {}
	void hover(float x, float y) override;
	gui_event_result scroll_wheel(float x, float y, int clicks) override;
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;
	gui_event_result get_help_tip(float x, float y, std::string* tip) override;
	int drag_enter(float x, float y, gui_drag_data* data) override;
	int drag_within(float x, float y, gui_drag_data* data) override;
	void drag_leave(gui_drag_data* data) override;
	int drag_drop(float x, float y, gui_drag_data* data) override;
	void repack() override;
	void lose_popup_focus() override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	// ---- the row drag's payload: the table itself ----
	void accept() override {}
	void reject() override {}
	void draw(OGL_draw_context* ctx, float x, float y, int accepting) override;
	void destroy() override {}

	// ---- engine host ----
	void GetVisibleBounds(float out[4]) override;
	void GetLogicalBounds(float out[4]) override;
	void SetLogicalHeight(float) override {}
	void ScrollTo(const float offsets[2]) override { m_edit_scroll = offsets[0]; }
	void GetText(const char** begin, const char** end) override;
	void ReplaceText(int from, int to, const char* begin, const char* end) override;
	float GetLineHeight() override;
	float MeasureString(const char* begin, const char* end) override;
	int FitStringFwd(const char* begin, const char* end, float width) override;
	int FitStringRev(const char* begin, const char* end, float width) override;
	void DrawString(const char* begin, const char* end, float x, float y) override;
	void DrawSelection(const float rect[4]) override;
	const char* WordBreak(const char* begin, const char* end) override;
	const char* MBCS_Next(const char* p) override;
	int MBCS_NextPos(int offset) override;
	int MBCS_PrevPos(int offset) override;

	// ---- own operations ----
	gui_table_drawing_policy& get_draw_policy() { return m_policy; }
	pnl_table_content* get_model() const { return m_model; }
	void set_column_width(int col, float width, float weight);
	void change_column_width(int col, float width);
	float get_column_left(int col) const;
	float get_column_right(int col) const;
	// x from the widget's left edge.
	int find_column(float x);
	// y from the widget's bottom edge.
	int find_row(float y) const;
	void get_cell_bounds(int row, int col, float* out) const;
	bool get_hovered_cell(float x, float y, int& row, int& col, float* bounds, pnl_cell_content* cell);
	void reveal_cell(int row, int col);
	void reveal_cells(int row1, int col1, int row2, int col2);
	void reveal_row(int row);
	void reveal_column(int col);
	void notify_row_col_count_changed() { inval_repack(gui_repack_min_width | gui_repack_min_height); }
	void notify_content_gone(pnl_table_content*);

	void start_edit(int col, int row, const pnl_cell_content& cell, float x, float y);
	void edit_text_at(int col, int row);
	void commit_changes(int apply);
	void kill_edit(int apply);
	void change_filter_to(pnl_filter_func filter, pnl_completion_func completion, void* ref, float x, float y);
	std::string format_content(const pnl_cell_content& cell) const;
	float calculate_initial_edit_offset_x(const pnl_cell_content& cell) const;
	std::pair<float, float> get_last_hover_xy() const;
	void get_popup_bounds(int, int, int item_count, float item_width, const float* cell_bounds, float* out);

	// ---- state, for the owner and tests ----
	bool is_editing() const { return m_editing; }
	const std::string& get_edit_text() const { return m_edit_text; }
	int get_edit_col() const { return m_edit_col; }
	int get_edit_row() const { return m_edit_row; }
	bool is_popup_open() const { return m_popup_open; }
	const std::vector<std::string>& get_popup_items() const { return m_popup_items; }
	int get_popup_first_item() const { return m_popup_first; }
	const float* get_popup_rect() const { return m_popup_rect; }
	int get_drop_row() const { return m_drop_row; }
	const std::vector<float>& get_column_edges() const { return m_edges; }
	float get_bottom_gap() const;

protected:
	// The platform clipboard; tests may put their own in.
	virtual bool clipboard_put(const std::string& text);
	virtual bool clipboard_get(std::string& out);

private:
	void rebuild_columns(float width);
	void parse_popup_text(const pnl_cell_content& cell);
	void close_popup();
	void clear_suggestions();
	void commit_internal(int apply, bool give_up);
	void refresh_suggestions();
	void tab_to_next(bool backwards);
	void type_character(int char_code, int shift);
	int popup_visible_lines() const;
	bool in_popup_pick_band(float x, float y) const;
	int drop_row_at(float y) const;
	void take_popup_focus();
	void give_up_popup_focus();
	void reveal_box(float l, float b, float r, float t);
	void move_onto_monitor(float* rect);

	std::vector<float> m_edges;
	std::vector<float> m_widths;
	std::vector<float> m_weights;
	float m_hover_x = -999.0f, m_hover_y = 999.0f;
	bool m_pressed = false;
	pnl_table_content* m_model;
	int m_drag_col = 0, m_drag_row = 0;
	float m_press_x = 0.0f, m_press_y = 0.0f;
	float m_drag_rect[4] = {};
	int m_drop_row = -1;
	bool m_popup_open = false;
	bool m_press_in_popup = false;
	float m_popup_open_time = 9e9f;
	float m_popup_rect[4] = {};
	std::vector<std::string> m_popup_items;
	int m_popup_first = 0;
	int m_popup_col = 0, m_popup_row = 0;
	std::string m_edit_text;
	int m_edit_col = 0, m_edit_row = 0;
	float m_edit_scroll = 0.0f;
	float m_edit_offset = 0.0f;
	bool m_editing = false;
	bool m_selecting_text = false;
	pnl_filter_func m_filter = nullptr;
	pnl_completion_func m_completion = nullptr;
	void* m_filter_ref = nullptr;
	gui_table_drawing_policy m_policy;
	OGL_draw_context* m_editor_ctx = nullptr;
};
