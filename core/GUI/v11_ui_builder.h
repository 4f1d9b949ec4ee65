#pragma once
// The installer's house-style builder: every operation is a fixed recipe of ordinary builder calls
// with the house skins, focus images, font styles, label colours and minima, so screens pass only
// labels, ids (or providers) and, for buttons, minimum widths. The BUILD_ operations and the
// centred window and percent-padded layout compose those recipes into labelled rows and frames.
//
// Every recipe leaves the container stack as it found it. After a recipe the control itself is the
// last-added widget, except for the framed ones (text, back and checkbox buttons), which end with
// END_frame and so leave nothing last-added.
#include <string>

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_dropdown_builder.h"

class gui_filtered_dropdown_provider;
class gui_tabview;
class pnl_table;
class pnl_table_content;

// The width of a house edit field for chars characters at a font scale: about 9 pixels a
// character, scaled and truncated, plus a 4-pixel margin.
int v11_edit_text_width(float font_scale, int chars);

class v11_ui_builder : public gui_builder
{
public:
	// A bullet and a space, for list texts.
	static const std::string bullet;

	enum header_spacing_policy : int
	{
		header_spacing_after = 0,
		header_spacing_none = 1,
	};

	// The UI scale is always 1; glass picks the glass theme (translucent scrollbars).
	v11_ui_builder(gui_widget_controller* controller, bool glass);
	~v11_ui_builder() override;

	using gui_builder::ADD_combo_box;
	// Font type 5 in the house colours, no focus image. Defined with the combo box.
	void ADD_combo_box(int id, int width);

	// The plain builder's dropdown with the tertiary focus ring.
	void ADD_dropdown(int id);
	void ADD_dropdown(gui_filtered_dropdown_provider* p, bool owns);
	// "Dropdown container": a label frame taking label_percent of the width and the dropdown.
	void BUILD_dropdown(const std::string& label, int id, float label_percent, const std::string& help);
	void BUILD_dropdown(const std::string& label, gui_filtered_dropdown_provider* p, float label_percent, bool owns);
	// "Filtered Dropdown container": the same with a filterable plain dropdown and no focus ring.
	void BUILD_filtered_dropdown(const std::string& label, int id, float label_percent,
		gui_dropdown_positioning positioning);
	void BUILD_filtered_dropdown(const std::string& label, gui_filtered_dropdown_provider* p, float label_percent,
		bool owns, gui_dropdown_positioning positioning);

	// The house's scrolling table (see the free function of the same name); the table is returned.
	pnl_table* ADD_scrolling_table(pnl_table_content* content, bool header, bool scroll_horizontally,
		colr_enum background);

	// ---- push buttons ----
	void ADD_minor_btn(const std::string& label, int id, int min1, int min2);
	void ADD_minor_btn(const std::string& label, gui_command_provider* p, int min1, int min2);
	void ADD_minor_btn_disableable(const std::string& label, int id, int min1, int min2);
	void ADD_minor_btn_disableable(const std::string& label, gui_command_provider* p, int min1, int min2);
	void ADD_major_btn(const std::string& label, int id, int min1, int min2);
	void ADD_major_btn(const std::string& label, gui_command_provider* p, int min1, int min2);
	void ADD_major_btn_disableable(const std::string& label, int id, int min1, int min2);
	void ADD_tertiary_btn(const std::string& label, int id, int min1, int min2);
	void ADD_tertiary_btn(const std::string& label, gui_command_provider* p, int min1, int min2);
	void ADD_tertiary_btn_disableable(const std::string& label, int id, int min1, int min2);

	void ADD_minor_btn_dynamic_text(int id, bool disableable, int min1, int min2);
	void ADD_minor_btn_dark_dynamic_text(int id, int min1, int min2);
	void ADD_major_btn_dynamic_text(int id, bool disableable, int min1, int min2);
	void ADD_tertiary_btn_dynamic_text(int id, bool disableable);

	void ADD_icon_button(const std::string& image, int id, bool hover_phase, bool disabled_cell);
	void ADD_icon_button(const std::string& image, gui_command_provider* p, bool hover_phase, bool disabled_cell);

	// ---- text and back buttons (framed) ----
	void ADD_text_btn(const std::string& label, int id, bool alternate);
	void ADD_text_btn(const std::string& label, gui_command_provider* p);
	void ADD_text_btn_dynamic_text(int id, bool alternate);
	void ADD_back_btn(const std::string& label, int id, bool alternate);
	void ADD_back_btn(const std::string& label, gui_command_provider* p);
	void ADD_back_btn_dynamic_text(int id, bool alternate);

	// ---- toggles and radios ----
	void ADD_left_toggle_btn(const std::string& label, int id);
	void ADD_center_toggle_btn(const std::string& label, int id);
	void ADD_right_toggle_btn(const std::string& label, int id);
	void ADD_filter_radio_btn(const std::string& label, int group_id, int button_id, gui_radio_button_provider* p);

	// ---- checkboxes (framed) ----
	void ADD_small_checkbox(const std::string& label, int id, const std::string& help, int wrapping);
	void ADD_small_checkbox(const std::string& label, abstract_2_way_binding_provider* b, const std::string& help,
		int wrapping, int frame_id);
	void ADD_small_checkbox_dynamic_text(int id, const std::string& help, int wrapping);
	void ADD_large_checkbox(const std::string& label, int id, const std::string& help, int wrapping);
	void ADD_large_checkbox(const std::string& label, abstract_2_way_binding_provider* b, const std::string& help,
		int wrapping, int frame_id);

	// ---- edit fields and numbers ----
	void ADD_edit_text(int id, int chars, bool live_edit, const std::string& debug_name);
	void ADD_edit_text(abstract_2_way_binding_provider* b, int chars, bool live_edit, const std::string& debug_name);
	void ADD_edit_text_spacious(int id, int chars, bool live_edit, const std::string& debug_name);
	void ADD_edit_text_spacious(abstract_2_way_binding_provider* b, int chars, bool live_edit,
		const std::string& debug_name);
	void ADD_number_field(int id, int digits, int decimals);
	void ADD_number_field(abstract_2_way_binding_provider* b, int digits, int decimals);

	// ---- sliders and separator ----
	void ADD_h_slider(int id, int spacing, const std::string& help);
	void ADD_h_slider(abstract_2_way_binding_provider* b, int spacing, const std::string& help);
	void ADD_detent_slider(int id, float detent);
	void ADD_graph_slider(gui_controls_provider* p, abstract_2_way_binding_provider* b);
	void ADD_h_separator();

	// ---- rows ----
	void BUILD_progress_bar(gui_controls_provider* p, int text_id);

	void BUILD_non_editable_inline_text(const std::string& label, int id, float value_percent);
	void BUILD_non_editable_inline_text(const std::string& label, abstract_2_way_binding_provider* b,
		float value_percent);
	void BUILD_editable_inline_text(const std::string& label, const std::string& unit, int id, int chars, bool shift,
		bool live_edit);
	void BUILD_editable_inline_text(const std::string& label, int id, int unit_text_id, int chars, bool shift,
		bool live_edit);
	void BUILD_editable_inline_text(const std::string& label, const std::string& unit,
		abstract_2_way_binding_provider* b, int chars, bool shift, bool live_edit);
	void BUILD_editable_inline_text(const std::string& label, int id, const std::string& unit, int chars, bool shift,
		bool live_edit);

	void BUILD_continuous_slider(const std::string& label, int id, int spacing);
	void BUILD_continuous_slider(const std::string& label, abstract_2_way_binding_provider* b, int spacing);
	void BUILD_continuous_slider_tighter(const std::string& label, int id, float value_percent,
		const std::string& help, int spacing);
	void BUILD_continuous_slider_tighter(const std::string& label, abstract_2_way_binding_provider* b,
		float value_percent, int spacing);
	void BUILD_continuous_slider_editable(const std::string& label, const std::string& unit, int id, int chars,
		int spacing);
	void BUILD_continuous_slider_editable(const std::string& label, int id, int unit_text_id, int chars,
		int spacing);
	void BUILD_continuous_slider_editable(const std::string& label, const std::string& unit,
		abstract_2_way_binding_provider* b, int chars, bool shift, int spacing);
	void BUILD_continuous_slider_editable_stacked(const std::string& label, const std::string& unit, int id,
		int chars);
	void BUILD_continuous_slider_editable_stacked(const std::string& label, int id, int unit_text_id, int chars);
	void BUILD_continuous_slider_editable_stacked(const std::string& label, const std::string& unit,
		abstract_2_way_binding_provider* b, int chars);

	void BUILD_direction_picker_tight(const std::string& label, int id, float value_percent,
		gui_direction_convention convention);
	void BUILD_direction_picker_editable(const std::string& label, const std::string& unit, int id, int chars,
		gui_direction_convention convention);
	void BUILD_direction_picker_editable(const std::string& label, const std::string& unit,
		abstract_2_way_binding_provider* b, int chars, gui_direction_convention convention);

	void BUILD_block_header(const std::string& title, header_spacing_policy policy);
	void BUILD_block_header(int text_id, header_spacing_policy policy);
	void BUILD_mission_block_header(const std::string& title, header_spacing_policy policy);
	void BUILD_freeflight_block_header(const std::string& title, int advanced_id, const std::string& advanced_label,
		int info_id, const std::string& info_label, abstract_2_way_binding_provider* info_visible);

	void BUILD_file_picker(const std::string& label, int path_id, int status_text_id,
		const std::string& button_label, int button_id, gui_edit_text_key_filter filter);

	void BUILD_validation_error(const std::string& message, int left, int bottom, int right, int top,
		const std::string& help);
	void BUILD_validation_error(int text_id, int left, int bottom, int right, int top, const std::string& help);
	void BUILD_validation_error(abstract_2_way_binding_provider* b, int left, int bottom, int right, int top,
		const std::string& help);

	void BUILD_data_display_left_aligned(const std::string& label, const std::string& value, float label_percent);
	void BUILD_data_display_left_aligned(const std::string& label, int value_id, float label_percent);
	void BUILD_data_display_left_aligned(const std::string& label, abstract_2_way_binding_provider* b,
		float label_percent);
	void BUILD_data_display_right_aligned(const std::string& label, const std::string& value, int spacing);
	void BUILD_data_display_right_aligned(const std::string& label, int value_id, int spacing);
	void BUILD_data_display_right_aligned(const std::string& label, abstract_2_way_binding_provider* b,
		int spacing);
	void BUILD_data_display_centered(const std::string& label, const std::string& value, int);
	void BUILD_data_display_centered(const std::string& label, int value_id, int);
	void BUILD_data_display_centered(const std::string& label, abstract_2_way_binding_provider* b, int);

	// ---- tabs, disclosure, frames ----
	// The tab view; closed with END_tabview.
	gui_tabview* START_tabview(int* selected, bool icon_tabs);
	void BEGIN_scrolling_tab_contents(int tab_id, const std::string& title);
	void END_scrolling_tab_contents();
	void START_disclosure(bool_2_way_binding_provider* open, const std::string& title);
	using gui_builder::START_disclosure;
	using gui_builder::START_tabview;

	// The standard dialog frame; the caller's content goes between the two. One at a time.
	void START_centered_window(const std::string& title, const std::string& main_label, int main_id,
		const std::string& extra_label, int extra_id, const std::string& left_label, int left_id,
		int width_percent);
	void END_centered_window();
	// END_ must get the same two values.
	void START_percent_padded_layout(float horizontal_percent, float vertical_percent);
	void END_percent_padded_layout(float horizontal_percent, float vertical_percent);

	int get_window_width_percent() const { return m_window_width_percent; }

private:
	void start_dropdown_row(const std::string& container, const std::string& label, float label_percent, bool inner);
	// Phases 5 and 6 take label in colour 25, then minima and focus image.
	void finish_push_btn(const std::string& label, int min1, int min2, const std::string& focus);
	void push_btn(const std::string& skin, const std::string& label, int id, gui_command_provider* p,
		gui_font_style style, bool disableable, int min1, int min2, const std::string& focus);
	void internal_build_btn_dynamic_text(const std::string& skin, int id, int min1, int min2, bool disableable,
		gui_font_style style, const std::string& focus);
	void add_text_btn_internal(const std::string& label, int id, gui_command_provider* p, bool alternate);
	void add_back_btn_internal(const std::string& label, int id, gui_command_provider* p, bool alternate);
	void checkbox_frame(int wrapping);
	void checkbox_props(int wrapping, const std::string& help);
	void set_edit_text_props();
	void help(const std::string& text);
	void editable_inline_text_open(const std::string& label);
	void editable_inline_text_close(const std::string& label, bool shift);
	void unit_text(const std::string& unit, bool shift);
	void data_value_static(const std::string& value);

	int m_window_width_percent = 0;
};
