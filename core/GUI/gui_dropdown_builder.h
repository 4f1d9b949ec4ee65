#pragma once
// The house style's dropdowns and dropdown rows (a label beside a dropdown) on top of the plain
// builder's dropdown operations.
#include <string>

#include "core/GUI/gui_builder.h"

class gui_filtered_dropdown_provider;

// The dropdown label style of the builders: font type 5, colours 24 and 22, underlay colours 24
// and 51 without an underlay font.
gui_font_style_info gui_dropdown_label_style();

class v11_dropdown_builder : public gui_builder
{
public:
	v11_dropdown_builder(gui_widget_controller* controller, const gui_theme* theme = &g_pln_theme,
		float ui_scale = 1.0f)
		: gui_builder(controller, theme, ui_scale)
	{
	}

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

private:
	void start_dropdown_row(const std::string& container, const std::string& label, float label_percent, bool inner);
};
