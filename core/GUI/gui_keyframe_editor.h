#pragma once
// The keyframe editor of the developer tools: a curve widget drawing the two channels of a
// keyframe table over time, editable with the mouse (drag handles and segments, Alt adds a key,
// Control removes one), above a table with one row per keyframe and the interpolation mode. The
// editor is also a value provider for the selected keyframe's values. Every change is bracketed
// by the owner's before-change and after-change postcards.
#include <functional>
#include <string>
#include <vector>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_keyframe_table.h"
#include "core/GUI/gui_numeric_editor.h"
#include "core/GUI/gui_table_content.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/thread/UTL_message.h"

class scrolling_table;
class OGL_draw_context;

// Drawn before the grid (under) and after the cursor read-out (over), inside the plot.
class gui_keyframe_overlay
{
public:
	virtual void draw_under(OGL_draw_context* ctx, const float* plot, const std::function<float(float)>& time_to_x,
		const std::function<float(float)>& value_to_y) = 0;
	virtual void draw_over(OGL_draw_context* ctx, const float* plot, const std::function<float(float)>& time_to_x,
		const std::function<float(float)>& value_to_y) = 0;

protected:
	~gui_keyframe_overlay() = default;
};

class gui_keyframe_editor_widget : public gui_widget, public UTL_broadcaster
{
public:
	gui_keyframe_editor_widget(gui_widget* parent, UTL_keyframe_table<2>* table, long message_id,
		const gui_keyframe_editor_init& init, const UTL_postcard& before_change, const UTL_postcard& after_change,
		const UTL_postcard& after_big_change);
	~gui_keyframe_editor_widget() override = default;

	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int button) override;
	void minimum_width(int& out) override { out = 100; }
	void minimum_height(int, int& out) override { out = 100; }

	// Broadcasts (message id, index) when the index changes, then stores the channel.
	void select_keyframe(int index, int channel);
	void add_overlay(gui_keyframe_overlay* o) { m_overlays.push_back(o); }

	// The plot inside the bounds and the mappings between it and time and value, read afresh.
	void plot_rect(float* out) const;
	float time_to_x(float t) const;
	float value_to_y(float v) const;
	float x_to_time(float x) const;
	float y_to_value(float y) const;
	// The auto-range pass of a frame (nothing while dragging or without auto range).
	void update_range();

	bool is_dragging_keyframe() const { return m_dragging_keyframe; }
	bool is_dragging_segment() const { return m_dragging_segment; }
	float range_low() const { return m_low; }
	float range_high() const { return m_high; }
	const gui_font_style_info& label_style() const { return m_label_style; }

	int32_t selected_keyframe = -1;
	int32_t selected_channel = -1;

	// The modifier state the clicks read; tests swap them and put the keyboard's back.
	static bool (*s_control_key)();
	static bool (*s_alt_key)();
	static void reset_modifier_queries();

private:
	void bounds_f(float* out) const;
	float clamp_value(float v) const;

	std::vector<gui_keyframe_overlay*> m_overlays;
	UTL_postcard m_before_change;
	UTL_postcard m_after_change;
	UTL_postcard m_after_big_change;
	UTL_keyframe_table<2>* m_table;
	bool m_dragging_keyframe = false;
	bool m_dragging_segment = false;
	int32_t m_segment = 0;
	int32_t m_segment_channel = 0;
	float m_segment_start_offset = 0.0f;
	float m_segment_end_offset = 0.0f;
	float m_time_offset = 0.0f;
	float m_value_offset = 0.0f;
	long m_message_id;
	gui_keyframe_editor_init m_init;
	float m_low, m_high;
	float m_base_low, m_base_high;
	gui_font_style_info m_label_style{3, 24, 22};
};

class gui_keyframe_editor : public gui_layout_widget_controller,
							public gui_value_provider,
							public dynamic_table_content
{
public:
	gui_keyframe_editor(UTL_keyframe_table<2>* table, gui_keyframe_editor_init* init,
		const UTL_postcard& before_change, const UTL_postcard& after_change, const UTL_postcard& after_big_change);
	~gui_keyframe_editor() override = default;

	void pre_per_frame() override;
	// 2: the curve widget's selected keyframe is now param.
	void ReceiveMessage(long msg, long param) override;

	int get_dim() override { return 2; }
	float get_min(int) override { return m_init.value_min; }
	float get_max(int) override { return m_init.value_max; }
	float get_val(int dim) override;
	void set_val(int dim, float v) override;

	int get_num_columns() const override { return 5; }
	int get_num_rows() const override { return m_table->size() + 1; }
	void get_nth_cell(int col, int row, pnl_cell_content& out) const override;
	void set_nth_cell(int col, int row, const pnl_cell_content& cell) override;
	void select_cell(int col, int row, int modifiers) override;
	void disclose_cell(int, int) override {}
	std::string get_nth_header(int col) const override { return col == 0 ? "Time" : "Value"; }
	bool can_drag_to(int) const override { return false; }
	void do_drag_to(int) override {}
	int external_drag(int, int, float, float, float*, int) override { return 0; }
	uint16_t update_per_frame() override { return 0; }
	void get_row_col_of_selection(int& row, int& col) const override;

	int selected_keyframe() const { return m_selected; }
	gui_keyframe_editor_widget* get_curve() const { return m_curve; }
	scrolling_table* get_table_widget() const { return m_table_widget; }

private:
	UTL_postcard m_before_change;
	UTL_postcard m_after_change;
	UTL_postcard m_after_big_change;
	int32_t m_selected = -1;
	UTL_keyframe_table<2>* m_table;
	scrolling_table* m_table_widget = nullptr;
	gui_keyframe_editor_init m_init;
	gui_keyframe_editor_widget* m_curve = nullptr;
};
