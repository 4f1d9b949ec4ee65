#pragma once
// Sample windows for developers of the toolkit: "Test UI" with one control of each common kind
// wired to a small controller, and a window with the keyframe editor over a sample curve.
#include <string>
#include <vector>

#include "core/GUI/gui_keyframe_table.h"
#include "core/GUI/gui_table_content.h"
#include "core/GUI/gui_widget_controller.h"

// 2 columns, 10 rows of "column,row" text cells, row 3 selected.
class gui_test_content : public pnl_table_content
{
public:
	int get_num_columns() const override { return 2; }
	int get_num_rows() const override { return 10; }
	void get_nth_cell(int col, int row, pnl_cell_content& out) const override;
	void set_nth_cell(int, int, const pnl_cell_content&) override {}
	void select_cell(int, int, int) override {}
	void disclose_cell(int, int) override {}
	std::string get_nth_header(int col) const override;
	bool can_drag_to(int) const override { return false; }
	void do_drag_to(int) override {}
	int external_drag(int, int, float, float, float*, int) override { return 0; }
};

class gui_test_layout : public gui_layout_widget_controller
{
public:
	gui_test_layout();
	~gui_test_layout() override = default;

	// Texts of the controls 9 to 12.
	void get_text(int id, std::string& out) override { out = m_texts[id - 9]; }
	bool set_text(int id, const std::string& text) override
	{
		m_texts[id - 9] = text;
		return true;
	}
	bool can_edit(int) override { return true; }
	// Appends the airline words that contain the typed text, any case.
	void get_filter_matches(int id, const std::string& typed, std::vector<std::string>& matches) override;
	void get_control_limits(int, float& low, float& high) override
	{
		low = 0.0f;
		high = 1.0f;
	}
	float get_control_value(int id) override { return (float)(id == 2 ? m_toggle_value : m_other_value); }
	void set_control_value(int id, float v) override;
	bool is_rad_btn_enabled(int group, int id) override;
	void set_selected_rad_btn(int, int id) override { m_selected_radio = id; }
	int get_selected_rad_btn(int) override { return m_selected_radio; }
	// The command buttons ask here.
	bool is_cmnd_btn_enabled(int id) override { return is_button_enabled(id); }
	virtual bool is_button_enabled(int id);

	gui_test_content& get_content() { return m_content; }

private:
	std::string m_texts[4];
	gui_test_content m_content;
	int32_t m_toggle_value = 0;
	int32_t m_other_value = 0;
	int32_t m_selected_radio = 5;
};

class gui_keyframe_editor;

// Hosts a keyframe editor over a flat two-key curve at 0.5.
class test_kf_wc : public gui_layout_widget_controller
{
public:
	test_kf_wc();
	~test_kf_wc() override = default;

	UTL_keyframe_table<2>& get_table() { return m_table; }
	gui_keyframe_editor* get_editor() const { return m_editor; }

private:
	UTL_keyframe_table<2> m_table;
	gui_keyframe_editor* m_editor = nullptr;
};

// Open the windows on the floating-window manager; the manager holds them from then on.
gui_test_layout* gui_test_ui();
test_kf_wc* test_edit_widgets();
