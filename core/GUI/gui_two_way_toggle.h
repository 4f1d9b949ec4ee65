#pragma once
// One two-valued control of an outer controller shown as a left label, a switch and a right label.
// The three buttons ask this controller for their values; it maps them onto the outer value:
// the left label means 0, the right label 1, the switch flips between them and is on at 0.
#include <string>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_widget_controller.h"

class gui_two_way_toggle_button : public gui_layout_widget_controller
{
public:
	gui_two_way_toggle_button(gui_controls_provider* outer, int outer_id, const std::string& left_label,
		const std::string& right_label, gui_font_style style, const std::string& left_tip,
		const std::string& right_tip, bool light, int label_button_width);
	~gui_two_way_toggle_button() override = default;

	float get_control_value(int id) override;
	void set_control_value(int id, float value) override;

	// The outer value rounded half away from zero; NaN gives -1, which selects neither side.
	float outer_choice();

private:
	gui_controls_provider* m_outer;
	int m_outer_id;
};
