#pragma once
// A text field with a suggestion list: while it holds the keyboard focus a popup under it lists
// the values its provider offers for the text typed so far, and picking one sets the value. The
// box is at once the single-line field and the list model the popup's table shows. Unfocused it
// looks like a dropdown button.
#include <string>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_table_content.h"
#include "core/GUI/gui_text_provider.h"
#include "core/GUI/gui_widget_controller.h"

class gui_combo_box;

// The popup: a scrolling table over the box's list.
class gui_combo_box_menu : public gui_widget_controller
{
public:
	explicit gui_combo_box_menu(gui_combo_box* box);
	~gui_combo_box_menu() override = default;
};

class gui_combo_box : public gui_edit_text, public pnl_table_content, public gui_focus_listener
{
public:
	// The list's height under the box.
	static constexpr int k_list_height = 300;
	static constexpr int k_list_layer = 5;

	gui_combo_box(int id, OGL_font* font, int min_width, gui_combo_box_provider* provider);
	~gui_combo_box() override;

	// Asked by focus searches too (the Tab order asks every widget): it opens nothing.
	bool can_take_focus() override;
	bool handle_keyboard_input(int char_code, int virtual_key, int flags) override;
	void will_lose_focus() override;
	void ReceiveMessage(long msg, long param) override;
	void draw_box_background(OGL_draw_context* ctx, const int* bounds, bool focused) override;
	// The list opens when the box has really taken the focus and none is open.
	void on_gui_focus_changed(gui_commander* old_focus, gui_commander* new_focus) override;

	// ---- list model ----
	int get_num_columns() const override { return 1; }
	int get_num_rows() const override { return (int)m_matches.size(); }
	void get_nth_cell(int col, int row, pnl_cell_content& out) const override;
	void set_nth_cell(int, int, const pnl_cell_content&) override {}
	// Gives up the focus (which commits the typed text), then sets the picked value.
	void select_cell(int col, int row, int modifiers) override;
	void disclose_cell(int, int) override {}
	std::string get_nth_header(int) const override { return {}; }
	bool can_drag_to(int) const override { return false; }
	void do_drag_to(int) override {}
	int external_drag(int, int, float, float, float*, int) override { return 0; }

	void refilter();
	void create_dropdown();
	void destroy_dropdown();

	const std::vector<std::string>& get_matches() const { return m_matches; }
	gui_combo_box_menu* get_dropdown() const { return m_dropdown; }
	gui_combo_box_provider* get_provider() const { return m_provider; }

	// Table rows count from the bottom; the provider's first match is the top row. -1 outside.
	int match_for_row(int row) const;

private:
	gui_combo_box_provider* m_provider;
	std::vector<std::string> m_matches;
	gui_combo_box_menu* m_dropdown = nullptr;
};
