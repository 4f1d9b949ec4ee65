/*
 * Presents one numeric control of an outer provider as two labelled buttons with a switch between
 * them. No choice is stored here: reads derive all three button states from the outer value, and
 * writes to them go straight back to it as 0 (left) or 1 (right).
 */
#include "core/GUI/gui_two_way_toggle.h"

#include <cmath>

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_builder.h"

gui_two_way_toggle_button::gui_two_way_toggle_button(gui_controls_provider* outer, int outer_id,
	const std::string& left_label, const std::string& right_label, gui_font_style style, const std::string& left_tip,
	const std::string& right_tip, bool light, int label_button_width)
	: gui_layout_widget_controller("Two-way toggle button"), m_outer(outer), m_outer_id(outer_id)
{
	gui_builder b(this, &g_pln_theme, 1.0f);
	b.START_packer("Ramp/runway toggle button");
	auto add_label = [&](int id, const std::string& label, const std::string& tip) {
		b.ADD_toggle_button("button_toggle_transparent.png", id, label, style, false, true);
		b.PROP_button_set_phase_label((button_state_t)0, label, 24);
		b.PROP_button_set_phase_label((button_state_t)4, label, 24);
		b.get_last_added()->set_focus_res(std::string());
		if (label_button_width > 0)
			b.PROP_button_set_width_minima(label_button_width, 4);
		if (!tip.empty())
			b.PROP_set_help_tip(tip);
		b.ADD_spacer_h(8);
	};
	b.pack_left();
	add_label(0, left_label, left_tip);
	b.pack_right();
	add_label(1, right_label, right_tip);
	// Packed last, so the switch takes the space that the two labels leave.
	b.pack_fill();
	b.ADD_toggle_button(light ? "button_toggle_ios_style_light.png" : "button_toggle_ios_style.png", 2, "", 2,
		false, false);
	b.PROP_set_focus_res("focus_res_tertiary.png");
	b.END_packer();
	b.finish();
}

float gui_two_way_toggle_button::outer_choice()
{
	const float v = m_outer ? m_outer->get_control_value(m_outer_id) : 0.0f;
	if (std::isnan(v))
		return -1.0f;
	return std::round(v);
}

float gui_two_way_toggle_button::get_control_value(int id)
{
	const float v = outer_choice();
	if (id == 1)
		return v == 1.0f ? 1.0f : 0.0f;
	// The switch reads the same as the left label, so it is on for choice 0 and off for choice 1.
	if (id == 0 || id == 2)
		return v == 0.0f ? 1.0f : 0.0f;
	return gui_layout_widget_controller::get_control_value(id);
}

void gui_two_way_toggle_button::set_control_value(int id, float value)
{
	if (!m_outer)
		return;
	switch (id)
	{
	// The labels ignore the value passed in, so pressing the chosen one again keeps the choice.
	// The switch inverts its value to match the reading above: on writes 0, off writes 1.
	case 0: m_outer->set_control_value(m_outer_id, 0.0f); break;
	case 1: m_outer->set_control_value(m_outer_id, 1.0f); break;
	case 2: m_outer->set_control_value(m_outer_id, std::round(value) == 0.0f ? 1.0f : 0.0f); break;
	default: gui_layout_widget_controller::set_control_value(id, value); break;
	}
}
