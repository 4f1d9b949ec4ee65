/*
 * Builds search boxes, dropdowns and labelled dropdown rows for the two UI builders. The plain
 * gui_builder methods create a widget, attach it to the current parent and register it with leaf;
 * the v11_ui_builder methods add the house style's focus image or wrap the result in a row with a
 * label. Dropdowns come in two forms: by control id, with the builder's controller as provider, or
 * with a provider passed in and a flag for its ownership. PROP calls act on what was added last,
 * so their order after the ADD calls matters.
 */
#include "core/GUI/gui_dropdown_builder.h"

#include "core/GUI/gui_filtered_dropdown.h"
#include "core/GUI/gui_search_box.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/types/assert.h"

namespace {
const char* const k_dd_closed = "dropdown.png";
const char* const k_dd_expanded = "dropdown_expanded.png";
const char* const k_dd_bottom = "dropdown_expanded_bottom.png";
constexpr gui_font_type k_dd_font = 5;
} // namespace

gui_font_style_info gui_dropdown_label_style()
{
	gui_font_style_info s(k_dd_font, 24, 22);
	s.alpha = 1.0f;
	s.underlay_font = -1;
	s.underlay_color1 = 24;
	s.underlay_color2 = 51;
	return s;
}

// ---- plain builder ----

void gui_builder::ADD_search_text(gui_text_provider* p, const std::string& debug_id, UTL_postcard on_enter,
	UTL_postcard on_cancel)
{
	ADD_search_text(p, 0, debug_id, std::move(on_enter), std::move(on_cancel));
}

void gui_builder::ADD_search_text(gui_text_provider* p, on_focus_action_policy policy, const std::string& debug_id,
	UTL_postcard on_enter, UTL_postcard on_cancel)
{
	// The id is -1 because the text comes from the provider passed in; the overload taking an id
	// uses the builder's own text provider.
	auto* box = new gui_search_box(-1, p, k_dd_font, nullptr, policy, 1, on_enter, on_cancel);
	box->set_debug_identifier(debug_id);
	box->set_parent(parent());
	leaf(box);
}

void gui_builder::ADD_search_text(int id, const std::string& debug_id, UTL_postcard on_enter, UTL_postcard on_cancel)
{
	auto* box = new gui_search_box(id, text_provider(), k_dd_font, nullptr, 0, 1, on_enter, on_cancel);
	box->set_debug_identifier(debug_id);
	box->set_parent(parent());
	leaf(box);
}

void gui_builder::ADD_dropdown(int id)
{
	const gui_font_style_info style = gui_dropdown_label_style();
	leaf(new gui_filtered_dropdown(id, k_dd_closed, k_dd_expanded, k_dd_bottom, m_controller, parent(), style, false,
		{}, style, dropdown_below_shifted, dropdown_not_filterable));
}

// The qualified name keeps this on the plain recipe. v11_ui_builder::ADD_dropdown calls this
// method, so if the call were dispatched to that override the two would call each other without
// end.
void gui_builder::ADD_dropdown_v11(int id) { gui_builder::ADD_dropdown(id); }

void gui_builder::ADD_filtered_dropdown(int id, gui_dropdown_positioning pos, gui_dropdown_filterable filt,
	const std::string& image)
{
	const gui_font_style_info style = gui_dropdown_label_style();
	auto* dd = new gui_filtered_dropdown(id, image, k_dd_expanded, k_dd_bottom, m_controller, nullptr, style, false, {},
		style, pos, filt);
	dd->set_parent(parent());
	leaf(dd);
}

void gui_builder::ADD_filtered_dropdown(gui_filtered_dropdown_provider* p, bool owns, gui_dropdown_positioning pos,
	gui_dropdown_filterable filt, const std::string& image)
{
	const gui_font_style_info style = gui_dropdown_label_style();
	// owns is handed on to the dropdown; the overloads by id pass false there, because the
	// controller belongs to the builder's side.
	auto* dd = new gui_filtered_dropdown(-1, image, k_dd_expanded, k_dd_bottom, p, nullptr, style, owns, {}, style, pos,
		filt);
	dd->set_parent(parent());
	leaf(dd);
}

void gui_builder::PROP_dropdown_set_just(just_t j)
{
	// Has to follow directly after adding the dropdown: with another widget added in between, the
	// cast gives null and the assertion fires.
	auto* dd = dynamic_cast<gui_filtered_dropdown*>(get_last_added());
	YQ_ASSERT_MSG(dd, "gui_builder: PROP_dropdown_set_just on no dropdown");
	dd->set_just(j);
}

// ---- house style ----

void v11_ui_builder::ADD_dropdown(int id)
{
	ADD_dropdown_v11(id);
	PROP_set_focus_res("focus_res_tertiary.png");
}

// Unlike the id overload, this one does not reuse the plain recipe: it passes its own font styles
// and a button image, then sets the same focus image.
void v11_ui_builder::ADD_dropdown(gui_filtered_dropdown_provider* p, bool owns)
{
	ADD_custom_widget(new gui_filtered_dropdown(-1, k_dd_closed, k_dd_expanded, k_dd_bottom, p, nullptr,
		gui_font_style_info(45), owns, "button_rad_v11_dropdown.png", gui_font_style_info(47), dropdown_below_shifted,
		dropdown_not_filterable));
	PROP_set_focus_res("focus_res_tertiary.png");
}

// Opens the row and leaves it open: the caller adds its control next and then calls END_h_div.
// label_percent should lie within 0 to 100.
void v11_ui_builder::start_dropdown_row(const std::string& container, const std::string& label,
	float label_percent, bool inner)
{
	START_h_div(gui_rc_v_fill, container);
	if (inner)
		PROP_row_col_set_padding(0, 0, 0, 0, 8);
	PROP_row_col_set_fill_ratio(label_percent);
	START_frame(gui_rc_left, gui_rc_v_center, "Usage label");
	ADD_text_static(label, 49);
	PROP_text_set_wrapping(false);
	END_frame();
	// Set last so that it applies to the control the caller adds next. A label at 35 leaves 65 for
	// the dropdown.
	PROP_row_col_set_fill_ratio(100.0f - label_percent);
}

void v11_ui_builder::BUILD_dropdown(const std::string& label, int id, float label_percent,
	const std::string& help)
{
	start_dropdown_row("Dropdown container", label, label_percent, true);
	ADD_dropdown(id);
	// Must come before END_h_div, while the dropdown is still the widget last added.
	if (!help.empty())
		PROP_set_help_tip(help);
	END_h_div();
}

void v11_ui_builder::BUILD_dropdown(const std::string& label, gui_filtered_dropdown_provider* p,
	float label_percent, bool owns)
{
	start_dropdown_row("Dropdown container", label, label_percent, false);
	ADD_dropdown(p, owns);
	END_h_div();
}

void v11_ui_builder::BUILD_filtered_dropdown(const std::string& label, int id, float label_percent,
	gui_dropdown_positioning positioning)
{
	start_dropdown_row("Filtered Dropdown container", label, label_percent, false);
	// Uses the plain builder's recipe, so the house focus image of ADD_dropdown is not set here.
	gui_builder::ADD_filtered_dropdown(id, positioning, dropdown_filterable, k_dd_closed);
	END_h_div();
}

void v11_ui_builder::BUILD_filtered_dropdown(const std::string& label, gui_filtered_dropdown_provider* p,
	float label_percent, bool owns, gui_dropdown_positioning positioning)
{
	start_dropdown_row("Filtered Dropdown container", label, label_percent, false);
	gui_builder::ADD_filtered_dropdown(p, owns, positioning, dropdown_filterable, k_dd_closed);
	END_h_div();
}
