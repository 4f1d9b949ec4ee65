/*
 * Puts one fixed visual style on top of gui_builder, from single buttons and fields up to whole
 * rows, headers and window frames. The base calls work as a stream: PROP_ calls for a control
 * follow the call that adds it, while a fill ratio is set before the item it is meant for, so the
 * order of lines matters throughout. Most controls come in one form that takes an integer id and
 * one that takes a provider or binding object. START_, BEGIN_ and END_ calls have to be balanced,
 * and the destructor finishes a layout that is still open.
 */
#include "core/GUI/v11_ui_builder.h"

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_tab_view.h"
#include "core/GUI/gui_table_dynamic.h"

namespace {

// The slider images are named once because the plain, bound and detent sliders share them; a
// change here restyles all three.
const char* const k_v11_slider_handle = "slider_handle_tight.png";
const char* const k_v11_slider_bg = "slider_bg_h.png";
const char* const k_v11_slider_bg_hover = "slider_bg_h_hover.png";
const char* const k_v11_slider_fg = "slider_fg_h.png";
const char* const k_v11_slider_fg_hover = "slider_fg_h_hover.png";
const char* const k_v11_separator = "separator_hor_tight.png";
const char* const k_v11_focus_minor = "focus_res_minor.png";
const char* const k_v11_focus_major = "focus_res_major.png";
const char* const k_v11_focus_tertiary = "focus_res_tertiary.png";
const char* const k_v11_transparent_skin = "button_transparent_tertiary.png";

// Despite its name, this style also serves the tertiary, text, back and toggle buttons, so
// changing it reaches far beyond the minor ones.
const gui_font_style k_v11_minor_style = 38;
const gui_font_style k_v11_major_style = 40;
const colr_enum k_v11_disabled_label = 25;

} // namespace

int v11_edit_text_width(float font_scale, int chars)
{
	// The product is cut to an int before the 4 is added: scale 1.25 with 3 characters gives
	// 33.75, then 33, then 37. Zero characters give 4, which BUILD_file_picker relies on.
	return int(font_scale * 9.0f * float(chars)) + 4;
}

// Written as escaped bytes, so the text does not depend on the encoding of the source file. The
// trailing space lets a caller append the item text directly.
const std::string v11_ui_builder::bullet = "\xE2\x80\xA2 ";

v11_ui_builder::v11_ui_builder(gui_widget_controller* controller, bool glass)
	: gui_builder(controller, glass ? &g_pln_theme_glass : &g_pln_theme, 1.0f)
{
}

pnl_table* v11_ui_builder::ADD_scrolling_table(pnl_table_content* content, bool header, bool scroll_horizontally,
	colr_enum background)
{
	// The leading :: reaches the free function. Without it the name would resolve to this member,
	// whose parameters do not fit the call.
	return ::ADD_scrolling_table(*this, content, header, scroll_horizontally, background);
}

v11_ui_builder::~v11_ui_builder()
{
	// Lets a caller simply drop the builder at the end of a scope. The check keeps a layout that
	// was finished explicitly from being finished a second time.
	if (!is_finished())
		finish();
}

void v11_ui_builder::help(const std::string& text)
{
	// Acts on the item added last, so it has to be called before another item is started. An empty
	// text leaves that item without a tip.
	if (!text.empty())
		PROP_set_help_tip(text);
}

// ---- push buttons ----

void v11_ui_builder::finish_push_btn(const std::string& label, int min1, int min2, const std::string& focus)
{
	// The phase call takes the text along with the colour, so the label is passed again for both
	// disabled phases. All four calls act on the button just added, which is why this helper must
	// directly follow the ADD_ call.
	PROP_button_set_phase_label(button_disabled, label, k_v11_disabled_label);
	PROP_button_set_phase_label(button_disabled_on, label, k_v11_disabled_label);
	PROP_button_set_width_minima(min1, min2);
	PROP_set_focus_res(focus);
}

void v11_ui_builder::push_btn(const std::string& skin, const std::string& label, int id, gui_command_provider* p,
	gui_font_style style, bool disableable, int min1, int min2, const std::string& focus)
{
	// Shared path of the fixed-label buttons. Callers pass either an id with a null provider, or
	// -1 with a provider.
	ADD_action_button(skin, id, label, style, disableable, true, 0, true, p);
	finish_push_btn(label, min1, min2, focus);
}

void v11_ui_builder::ADD_minor_btn(const std::string& label, int id, int min1, int min2)
{
	// The public variants differ in skin, text style, focus image and the disableable flag; the
	// rest is decided in push_btn.
	push_btn("button_minor.png", label, id, nullptr, k_v11_minor_style, false, min1, min2, k_v11_focus_minor);
}
void v11_ui_builder::ADD_minor_btn(const std::string& label, gui_command_provider* p, int min1, int min2)
{
	// The -1 stands in for the id, because the command comes from the provider.
	push_btn("button_minor.png", label, -1, p, k_v11_minor_style, false, min1, min2, k_v11_focus_minor);
}
void v11_ui_builder::ADD_minor_btn_disableable(const std::string& label, int id, int min1, int min2)
{
	// The disableable skin and the true flag belong together; change one and the other has to
	// follow.
	push_btn("button_minor_disableable.png", label, id, nullptr, k_v11_minor_style, true, min1, min2,
		k_v11_focus_minor);
}
void v11_ui_builder::ADD_minor_btn_disableable(const std::string& label, gui_command_provider* p, int min1, int min2)
{
	push_btn("button_minor_disableable.png", label, -1, p, k_v11_minor_style, true, min1, min2, k_v11_focus_minor);
}
void v11_ui_builder::ADD_major_btn(const std::string& label, int id, int min1, int min2)
{
	// Major buttons differ from minor ones in all three looks: skin, text style and focus image.
	push_btn("button_major.png", label, id, nullptr, k_v11_major_style, false, min1, min2, k_v11_focus_major);
}
void v11_ui_builder::ADD_major_btn(const std::string& label, gui_command_provider* p, int min1, int min2)
{
	push_btn("button_major.png", label, -1, p, k_v11_major_style, false, min1, min2, k_v11_focus_major);
}
void v11_ui_builder::ADD_major_btn_disableable(const std::string& label, int id, int min1, int min2)
{
	push_btn("button_major_disableable.png", label, id, nullptr, k_v11_major_style, true, min1, min2,
		k_v11_focus_major);
}
void v11_ui_builder::ADD_tertiary_btn(const std::string& label, int id, int min1, int min2)
{
	// Tertiary buttons have their own skin and focus image but keep the minor text style.
	push_btn("button_tertiary.png", label, id, nullptr, k_v11_minor_style, false, min1, min2, k_v11_focus_tertiary);
}
void v11_ui_builder::ADD_tertiary_btn(const std::string& label, gui_command_provider* p, int min1, int min2)
{
	push_btn("button_tertiary.png", label, -1, p, k_v11_minor_style, false, min1, min2, k_v11_focus_tertiary);
}
void v11_ui_builder::ADD_tertiary_btn_disableable(const std::string& label, int id, int min1, int min2)
{
	push_btn("button_tertiary_disableable.png", label, id, nullptr, k_v11_minor_style, true, min1, min2,
		k_v11_focus_tertiary);
}

void v11_ui_builder::internal_build_btn_dynamic_text(const std::string& skin, int id, int min1, int min2,
	bool disableable, gui_font_style style, const std::string& focus)
{
	// No label is known at build time, only the id under which the text is obtained. The disabled
	// phases therefore receive an empty string together with their colour, where finish_push_btn
	// would repeat the label.
	ADD_action_button_dynamic_text(skin, id, style, disableable, true, 0, true, nullptr);
	PROP_button_set_width_minima(min1, min2);
	PROP_button_set_phase_label(button_disabled, std::string(), k_v11_disabled_label);
	PROP_button_set_phase_label(button_disabled_on, std::string(), k_v11_disabled_label);
	PROP_set_focus_res(focus);
}

void v11_ui_builder::ADD_minor_btn_dynamic_text(int id, bool disableable, int min1, int min2)
{
	// One flag picks the skin and is also passed on as the behaviour, so the two cannot disagree.
	internal_build_btn_dynamic_text(disableable ? "button_minor_disableable.png" : "button_minor.png", id, min1,
		min2, disableable, k_v11_minor_style, k_v11_focus_minor);
}
void v11_ui_builder::ADD_minor_btn_dark_dynamic_text(int id, int min1, int min2)
{
	// The dark look uses a single skin, the disableable one, so the flag is fixed to true rather
	// than offered to the caller.
	internal_build_btn_dynamic_text("button_minor_dark_disableable.png", id, min1, min2, true, k_v11_minor_style,
		k_v11_focus_minor);
}
void v11_ui_builder::ADD_major_btn_dynamic_text(int id, bool disableable, int min1, int min2)
{
	internal_build_btn_dynamic_text(disableable ? "button_major_disableable.png" : "button_major.png", id, min1,
		min2, disableable, k_v11_major_style, k_v11_focus_major);
}
void v11_ui_builder::ADD_tertiary_btn_dynamic_text(int id, bool disableable)
{
	// The minima are fixed at 15 and 10 here; unlike the minor and major versions, the caller has
	// no say in them.
	internal_build_btn_dynamic_text(disableable ? "button_tertiary_disableable.png" : "button_tertiary.png", id, 15,
		10, disableable, k_v11_minor_style, k_v11_focus_tertiary);
}

void v11_ui_builder::ADD_icon_button(const std::string& image, int id, bool hover_phase, bool disabled_cell)
{
	// An icon button is an action button with an empty label. The two flags go straight to the
	// base call, and the focus image is the tertiary one.
	ADD_action_button(image, id, std::string(), 2, disabled_cell, false, 1, hover_phase, nullptr);
	PROP_set_focus_res(k_v11_focus_tertiary);
}
void v11_ui_builder::ADD_icon_button(const std::string& image, gui_command_provider* p, bool hover_phase,
	bool disabled_cell)
{
	// The id beside a provider is 0 here, whereas the labelled buttons pass -1.
	ADD_action_button(image, 0, std::string(), 2, disabled_cell, false, 1, hover_phase, p);
	PROP_set_focus_res(k_v11_focus_tertiary);
}

// ---- text and back buttons ----

void v11_ui_builder::add_text_btn_internal(const std::string& label, int id, gui_command_provider* p, bool alternate)
{
	// The frame places the button at the left, centred vertically, and is closed again below, so
	// the caller's container is current once more on return.
	START_frame(gui_rc_left, gui_rc_v_center, "Text btn frame");
	// The arguments select one of three sources: a negative id means the provider p, an id with a
	// label means fixed text, and an id with an empty label means text obtained by id. An empty
	// label passed to ADD_text_btn therefore gives a dynamic button.
	if (id < 0)
		ADD_action_button(k_v11_transparent_skin, -1, label, k_v11_minor_style, false, true, 0, false, p);
	else if (!label.empty())
		ADD_action_button(k_v11_transparent_skin, id, label, k_v11_minor_style, false, true, 0, false, nullptr);
	else
		ADD_action_button_dynamic_text(k_v11_transparent_skin, id, k_v11_minor_style, false, true, 0, false, nullptr);
	// The flag swaps two colours. Without it the normal phase gets 92 and the other phases 51;
	// with it the normal phase gets 51 and the others 92.
	const colr_enum all = alternate ? 92 : 51, normal = alternate ? 51 : 92;
	// This colours all phases at once, so the normal phase has to be set after it; the other way
	// round, the normal colour would be overwritten.
	PROP_button_set_all_label(label, all);
	PROP_button_set_width_minima(10, 0);
	PROP_set_focus_res(k_v11_focus_tertiary);
	PROP_button_set_label_align(2);
	PROP_button_set_phase_label(button_normal, label, normal);
	END_frame();
}

void v11_ui_builder::add_back_btn_internal(const std::string& label, int id, gui_command_provider* p, bool alternate)
{
	START_frame(gui_rc_left, gui_rc_v_center, "Back btn frame");
	// The alternate look changes the icon as well as the label colours, so both depend on the same
	// flag.
	const std::string icon = alternate ? "icon_back_white.png" : "icon_back.png";
	// The same three-way choice as in add_text_btn_internal: provider, fixed label, or text by id.
	if (id < 0)
		ADD_action_button_with_icon(k_v11_transparent_skin, icon, 0, p, label, k_v11_minor_style, false);
	else if (!label.empty())
		ADD_action_button_with_icon(k_v11_transparent_skin, icon, 0, id, label, k_v11_minor_style, false);
	else
		ADD_action_button_dynamic_text_with_icon(k_v11_transparent_skin, icon, 0, id, k_v11_minor_style, false);
	// The same swap as for text buttons, but between 51 and 24. Again the normal phase is set
	// last, so that it overrides the general colour.
	const colr_enum all = alternate ? 24 : 51, normal = alternate ? 51 : 24;
	PROP_button_set_all_label(label, all);
	PROP_button_set_width_minima(10, 22);
	PROP_set_focus_res(k_v11_focus_tertiary);
	PROP_button_set_label_align(2);
	PROP_button_set_phase_label(button_normal, label, normal);
	END_frame();
}

void v11_ui_builder::ADD_text_btn(const std::string& label, int id, bool alternate)
{
	add_text_btn_internal(label, id, nullptr, alternate);
}
void v11_ui_builder::ADD_text_btn(const std::string& label, gui_command_provider* p)
{
	// The -1 selects the provider branch; this form has no alternate colouring.
	add_text_btn_internal(label, -1, p, false);
}
void v11_ui_builder::ADD_text_btn_dynamic_text(int id, bool alternate)
{
	// The empty label selects the dynamic branch, but only for an id of 0 or more. A negative id
	// would take the provider branch with a null provider.
	add_text_btn_internal(std::string(), id, nullptr, alternate);
}
void v11_ui_builder::ADD_back_btn(const std::string& label, int id, bool alternate)
{
	add_back_btn_internal(label, id, nullptr, alternate);
}
void v11_ui_builder::ADD_back_btn(const std::string& label, gui_command_provider* p)
{
	add_back_btn_internal(label, -1, p, false);
}
void v11_ui_builder::ADD_back_btn_dynamic_text(int id, bool alternate)
{
	// The same rule for the id holds here: it must not be negative.
	add_back_btn_internal(std::string(), id, nullptr, alternate);
}

// ---- toggles and radios ----

void v11_ui_builder::ADD_left_toggle_btn(const std::string& label, int id)
{
	// The left, center and right segments differ in their skin alone. They share the minima 150
	// and 30, so a strip made of them keeps even sizes as long as the three are changed together.
	ADD_toggle_button("button_toggle_left.png", id, label, k_v11_minor_style, false, true);
	PROP_button_set_width_minima(150, 30);
	PROP_set_focus_res(k_v11_focus_minor);
}
void v11_ui_builder::ADD_center_toggle_btn(const std::string& label, int id)
{
	ADD_toggle_button("button_toggle_center.png", id, label, k_v11_minor_style, false, true);
	PROP_button_set_width_minima(150, 30);
	PROP_set_focus_res(k_v11_focus_minor);
}
void v11_ui_builder::ADD_right_toggle_btn(const std::string& label, int id)
{
	ADD_toggle_button("button_toggle_right.png", id, label, k_v11_minor_style, false, true);
	PROP_button_set_width_minima(150, 30);
	PROP_set_focus_res(k_v11_focus_minor);
}

void v11_ui_builder::ADD_filter_radio_btn(const std::string& label, int group_id, int button_id,
	gui_radio_button_provider* p)
{
	// The base call takes no label, so the text is set for all phases right after it. The group id
	// ties together the buttons of one filter, and each button needs its own button id.
	ADD_radio_button("button_tertiary_radio.png", group_id, button_id, p, false, false);
	PROP_button_set_all_label(label, 51);
	PROP_button_set_width_minima(125, 15);
	PROP_set_focus_res(k_v11_focus_minor);
}

// ---- checkboxes ----

void v11_ui_builder::checkbox_frame(int wrapping)
{
	// Opens the frame that checkbox_props closes, so the two must be called in pairs with just the
	// toggle added between them. A wrapping of 1 lets the frame fill the width, which gives the
	// label a line length to wrap at; other values keep it at the left.
	START_frame(wrapping == 1 ? gui_rc_h_fill : gui_rc_left, gui_rc_v_center, "Checkbox frame");
}

void v11_ui_builder::checkbox_props(int wrapping, const std::string& help_tip)
{
	// The control is added as an ordinary toggle and converted here, so this must come straight
	// after the toggle. The tip is set before END_frame, while the toggle is still the current
	// item.
	PROP_button_make_toggle_into_checkbox();
	PROP_button_set_label_wrapping(wrapping);
	PROP_set_focus_res("focus_res_checkbox.png");
	help(help_tip);
	END_frame();
}

void v11_ui_builder::ADD_small_checkbox(const std::string& label, int id, const std::string& help_tip, int wrapping)
{
	checkbox_frame(wrapping);
	ADD_toggle_button_std_text(label, id, 48);
	checkbox_props(wrapping, help_tip);
}
void v11_ui_builder::ADD_small_checkbox(const std::string& label, abstract_2_way_binding_provider* b,
	const std::string& help_tip, int wrapping, int frame_id)
{
	checkbox_frame(wrapping);
	// The frame is the current item at this point, so the id goes to the frame. After the next
	// call it would go to the toggle instead. A negative frame_id leaves the frame without one.
	if (frame_id >= 0)
		PROP_set_id(frame_id);
	ADD_toggle_button_std_text(label, b, 48);
	checkbox_props(wrapping, help_tip);
}
void v11_ui_builder::ADD_small_checkbox_dynamic_text(int id, const std::string& help_tip, int wrapping)
{
	checkbox_frame(wrapping);
	ADD_toggle_button_dynamic_text(id, 48);
	checkbox_props(wrapping, help_tip);
}
void v11_ui_builder::ADD_large_checkbox(const std::string& label, int id, const std::string& help_tip, int wrapping)
{
	checkbox_frame(wrapping);
	// Large checkboxes follow the same path as small ones; the text style 49 in place of 48 is the
	// whole difference.
	ADD_toggle_button_std_text(label, id, 49);
	checkbox_props(wrapping, help_tip);
}
void v11_ui_builder::ADD_large_checkbox(const std::string& label, abstract_2_way_binding_provider* b,
	const std::string& help_tip, int wrapping, int frame_id)
{
	checkbox_frame(wrapping);
	if (frame_id >= 0)
		PROP_set_id(frame_id);
	ADD_toggle_button_std_text(label, b, 49);
	checkbox_props(wrapping, help_tip);
}

// ---- edit fields and numbers ----

void v11_ui_builder::set_edit_text_props()
{
	// Styles the field added last. Every builder here that adds an edit field calls this right
	// afterwards, and a new one should do the same to match; number fields do not go through it.
	PROP_set_focus_res(k_v11_focus_tertiary);
	PROP_edit_text_set_fg_color_inactive(22);
	PROP_edit_text_set_fg_color_active(22);
	PROP_edit_text_set_cursor_color(22);
	PROP_edit_text_set_highlight_color(23);
	PROP_edit_text_set_fg_color_highlight(51);
}

void v11_ui_builder::ADD_edit_text(int id, int chars, bool live_edit, const std::string& debug_name)
{
	// The base class is named because the overloads of this class hide its function. The width
	// comes from the font scale at the time of building, so a later change of scale does not alter
	// the number passed here.
	gui_builder::ADD_edit_text(id, 9, 0, v11_edit_text_width(gui_get_font_scale(), chars), live_edit, 4, false,
		debug_name);
	set_edit_text_props();
}
void v11_ui_builder::ADD_edit_text(abstract_2_way_binding_provider* b, int chars, bool live_edit,
	const std::string& debug_name)
{
	gui_builder::ADD_edit_text(b, 9, 0, v11_edit_text_width(gui_get_font_scale(), chars), live_edit, 4, false,
		debug_name);
	set_edit_text_props();
}
void v11_ui_builder::ADD_edit_text_spacious(int id, int chars, bool live_edit, const std::string& debug_name)
{
	// The spacious look differs from ADD_edit_text in three arguments: 5 instead of 9, 8 instead
	// of 4, and true instead of false. Width and colours are worked out the same way.
	gui_builder::ADD_edit_text(id, 5, 0, v11_edit_text_width(gui_get_font_scale(), chars), live_edit, 8, true,
		debug_name);
	set_edit_text_props();
}
void v11_ui_builder::ADD_edit_text_spacious(abstract_2_way_binding_provider* b, int chars, bool live_edit,
	const std::string& debug_name)
{
	gui_builder::ADD_edit_text(b, 5, 0, v11_edit_text_width(gui_get_font_scale(), chars), live_edit, 8, true,
		debug_name);
	set_edit_text_props();
}

void v11_ui_builder::ADD_number_field(int id, int digits, int decimals)
{
	// Passes on the call with the 9 that the plain edit fields use as well.
	gui_builder::ADD_number_field(id, 9, digits, decimals);
}
void v11_ui_builder::ADD_number_field(abstract_2_way_binding_provider* b, int digits, int decimals)
{
	gui_builder::ADD_number_field(b, 9, digits, decimals);
}

// ---- sliders and separator ----

void v11_ui_builder::ADD_h_slider(int id, int spacing, const std::string& help_tip)
{
	// The spacing is added above and below, so 4 takes up 8 in total. Focus image and tip have to
	// be set before the second spacer, which would otherwise become the item they act on.
	ADD_spacer_v(spacing);
	ADD_slider(id, k_v11_slider_handle, k_v11_slider_bg, k_v11_slider_bg_hover, k_v11_slider_fg,
		k_v11_slider_fg_hover, false, 0.0f);
	PROP_set_focus_res("focus_res_slider.png");
	help(help_tip);
	ADD_spacer_v(spacing);
}
void v11_ui_builder::ADD_h_slider(abstract_2_way_binding_provider* b, int spacing, const std::string& help_tip)
{
	ADD_spacer_v(spacing);
	ADD_slider(b, k_v11_slider_handle, k_v11_slider_bg, k_v11_slider_bg_hover, k_v11_slider_fg,
		k_v11_slider_fg_hover, false, 0.0f);
	PROP_set_focus_res("focus_res_slider.png");
	help(help_tip);
	ADD_spacer_v(spacing);
}
void v11_ui_builder::ADD_detent_slider(int id, float detent)
{
	// Uses the same images as ADD_h_slider, but adds no spacers and takes no tip; the caller
	// handles any distance to its neighbours.
	gui_builder::ADD_detent_slider(id, detent, k_v11_slider_handle, k_v11_slider_bg, k_v11_slider_bg_hover,
		k_v11_slider_fg, k_v11_slider_fg_hover, false, 0.0f);
	PROP_set_focus_res("focus_res_slider.png");
}
void v11_ui_builder::ADD_graph_slider(gui_controls_provider* p, abstract_2_way_binding_provider* b)
{
	// The image that ordinary sliders show as their hover foreground is the regular one here. The
	// binding may be null, as BUILD_progress_bar passes it.
	gui_builder::ADD_graph_slider(p, "slider_bg_graph.png", k_v11_slider_fg_hover, b);
}
void v11_ui_builder::ADD_h_separator()
{
	ADD_placard_image_h(k_v11_separator);
}

// ---- rows ----

void v11_ui_builder::BUILD_progress_bar(gui_controls_provider* p, int text_id)
{
	START_col(gui_rc_h_fill, gui_rc_bottom, "Progress bar container");
	// The bar is a graph slider that gets the provider alone, with no binding.
	ADD_graph_slider(p, nullptr);
	PROP_set_focus_res(std::string());
	// A negative text_id leaves out the caption under the bar. An id of 0 counts as a valid one.
	if (text_id >= 0)
	{
		ADD_text(text_id, 11);
		PROP_text_set_wrapping(false);
		PROP_text_set_just(1);
	}
	END_col();
}

void v11_ui_builder::BUILD_non_editable_inline_text(const std::string& label, int id, float value_percent)
{
	START_h_div(gui_rc_v_fill, "Heading and text label");
	// The two shares add up to 100: a value_percent of 30 leaves 70 for the label. The argument
	// has to stay between 0 and 100, or one of the shares turns negative.
	PROP_row_col_set_fill_ratio(100.0f - value_percent);
	ADD_text_static(label, 49);
	PROP_text_set_wrapping(false);
	PROP_row_col_set_fill_ratio(value_percent);
	START_frame(gui_rc_h_fill, gui_rc_bottom, std::string());
	ADD_text(id, 49);
	PROP_text_set_wrapping(false);
	PROP_text_set_just(2);
	END_frame();
	END_h_div();
}
void v11_ui_builder::BUILD_non_editable_inline_text(const std::string& label, abstract_2_way_binding_provider* b,
	float value_percent)
{
	START_h_div(gui_rc_v_fill, "Heading and text label");
	PROP_row_col_set_fill_ratio(100.0f - value_percent);
	ADD_text_static(label, 49);
	PROP_text_set_wrapping(false);
	PROP_row_col_set_fill_ratio(value_percent);
	START_frame(gui_rc_h_fill, gui_rc_bottom, std::string());
	// The bound value is drawn in style 52, while the version by id uses 49, the style of the
	// label.
	ADD_text(b, 52);
	PROP_text_set_wrapping(false);
	PROP_text_set_just(2);
	END_frame();
	END_h_div();
}

void v11_ui_builder::editable_inline_text_open(const std::string&)
{
	// Opens a packer and a row inside it; editable_inline_text_close ends both. The label is not
	// used yet, because the field and its unit are packed at the right first and the label gets
	// the space that remains.
	START_packer("Heading and text label");
	pack_right();
	START_row(gui_rc_right, gui_rc_v_center, "Editable text text box");
}

void v11_ui_builder::unit_text(const std::string& unit, bool shift)
{
	// Goes into the row opened by editable_inline_text_open, so it must be called before the
	// close. The shift flag picks style 53 over 52, just as the heading changes from 49 to 50.
	ADD_spacer_h(8);
	ADD_text_static(unit, shift ? 53 : 52);
	PROP_text_set_wrapping(false);
	PROP_text_set_just(0);
}

void v11_ui_builder::editable_inline_text_close(const std::string& label, bool shift)
{
	// The row ends first so that the heading becomes a child of the packer and not of the row.
	// With an empty label no heading is made, and the field stays at the right on its own.
	END_row();
	if (!label.empty())
	{
		pack_fill();
		START_frame(gui_rc_left, gui_rc_v_center, "Editable text heading");
		ADD_text_static(label, shift ? 50 : 49);
		PROP_text_set_wrapping(false);
		END_frame();
	}
	END_packer();
}

void v11_ui_builder::BUILD_editable_inline_text(const std::string& label, const std::string& unit, int id, int chars,
	bool shift, bool live_edit)
{
	// Open, field, optional unit, close: the overloads all keep this order. The label also forms
	// the debug name of the field, so "Speed" gives "Speed text_box".
	editable_inline_text_open(label);
	gui_builder::ADD_edit_text(id, 9, 0, v11_edit_text_width(gui_get_font_scale(), chars), live_edit, 4, false,
		label + " text_box");
	set_edit_text_props();
	if (!unit.empty())
		unit_text(unit, shift);
	editable_inline_text_close(label, shift);
}
void v11_ui_builder::BUILD_editable_inline_text(const std::string& label, int id, int unit_text_id, int chars,
	bool shift, bool live_edit)
{
	editable_inline_text_open(label);
	gui_builder::ADD_edit_text(id, 9, 0, v11_edit_text_width(gui_get_font_scale(), chars), live_edit, 4, false,
		label + " text_box");
	set_edit_text_props();
	// Here the unit is a text looked up by id. Whether it is empty is not known while building, so
	// the gap and the text are added in every case.
	ADD_spacer_h(8);
	ADD_text(unit_text_id, shift ? 53 : 52);
	PROP_text_set_wrapping(false);
	PROP_text_set_just(0);
	editable_inline_text_close(label, shift);
}
void v11_ui_builder::BUILD_editable_inline_text(const std::string& label, const std::string& unit,
	abstract_2_way_binding_provider* b, int chars, bool shift, bool live_edit)
{
	editable_inline_text_open(label);
	gui_builder::ADD_edit_text(b, 9, 0, v11_edit_text_width(gui_get_font_scale(), chars), live_edit, 4, false,
		label + " text_box");
	set_edit_text_props();
	if (!unit.empty())
		unit_text(unit, shift);
	editable_inline_text_close(label, shift);
}
void v11_ui_builder::BUILD_editable_inline_text(const std::string& label, int id, const std::string& unit, int chars,
	bool shift, bool live_edit)
{
	// Only the order of arguments differs from the first overload, which does the work.
	BUILD_editable_inline_text(label, unit, id, chars, shift, live_edit);
}

void v11_ui_builder::BUILD_continuous_slider(const std::string& label, int id, int spacing)
{
	START_col(gui_rc_h_fill, gui_rc_bottom, "Continuous slider container");
	ADD_text_static(label, 49);
	// The slider and the text below it share one id, so the controller has to answer for both a
	// value and a text under that id.
	ADD_h_slider(id, spacing, std::string());
	ADD_text(id, 52);
	PROP_text_set_wrapping(false);
	PROP_text_set_just(1);
	END_col();
}
void v11_ui_builder::BUILD_continuous_slider(const std::string& label, abstract_2_way_binding_provider* b,
	int spacing)
{
	START_col(gui_rc_h_fill, gui_rc_bottom, "Continuous slider container");
	ADD_text_static(label, 49);
	ADD_h_slider(b, spacing, std::string());
	// The same binding feeds slider and text, which keeps the two on one value.
	ADD_text(b, 52);
	PROP_text_set_wrapping(false);
	PROP_text_set_just(1);
	END_col();
}
void v11_ui_builder::BUILD_continuous_slider_tighter(const std::string& label, int id, float value_percent,
	const std::string& help_tip, int spacing)
{
	START_col(gui_rc_h_fill, gui_rc_bottom, "Continuous slider (tighter) container");
	// Tighter because label and value share a line above the slider, where BUILD_continuous_slider
	// gives each its own line. The id serves both the value text and the slider.
	BUILD_non_editable_inline_text(label, id, value_percent);
	ADD_h_slider(id, spacing, help_tip);
	END_col();
}
void v11_ui_builder::BUILD_continuous_slider_tighter(const std::string& label, abstract_2_way_binding_provider* b,
	float value_percent, int spacing)
{
	START_col(gui_rc_h_fill, gui_rc_bottom, "Continuous slider (tighter) container");
	BUILD_non_editable_inline_text(label, b, value_percent);
	ADD_h_slider(b, spacing, std::string());
	END_col();
}
void v11_ui_builder::BUILD_continuous_slider_editable(const std::string& label, const std::string& unit, int id,
	int chars, int spacing)
{
	START_col(gui_rc_h_fill, gui_rc_bottom, std::string());
	// Field and slider carry the same id, so an edit in one and a drag of the other address the
	// same value. The two false arguments turn off the shifted styles and live editing.
	BUILD_editable_inline_text(label, unit, id, chars, false, false);
	ADD_h_slider(id, spacing, std::string());
	END_col();
}
void v11_ui_builder::BUILD_continuous_slider_editable(const std::string& label, int id, int unit_text_id, int chars,
	int spacing)
{
	START_col(gui_rc_h_fill, gui_rc_bottom, std::string());
	BUILD_editable_inline_text(label, id, unit_text_id, chars, false, false);
	ADD_h_slider(id, spacing, std::string());
	END_col();
}
void v11_ui_builder::BUILD_continuous_slider_editable(const std::string& label, const std::string& unit,
	abstract_2_way_binding_provider* b, int chars, bool shift, int spacing)
{
	START_col(gui_rc_h_fill, gui_rc_bottom, std::string());
	// Of the three editable slider rows, this is the one that lets the caller choose the shifted
	// styles.
	BUILD_editable_inline_text(label, unit, b, chars, shift, false);
	ADD_h_slider(b, spacing, std::string());
	END_col();
}

void v11_ui_builder::BUILD_continuous_slider_editable_stacked(const std::string& label, const std::string& unit,
	int id, int chars)
{
	// Stacked means three levels: the label on its own line, then the field with its unit, then
	// the slider. The column fills the height as well, unlike the bottom-aligned rows above.
	START_col(gui_rc_h_fill, gui_rc_v_fill, "continuous slider stacked container");
	ADD_text_static(label, 49);
	START_packer("slider label packer");
	pack_left();
	gui_builder::ADD_edit_text(id, 9, 0, v11_edit_text_width(gui_get_font_scale(), chars), false, 4, false,
		std::string());
	set_edit_text_props();
	ADD_spacer_h(8);
	// The field and the gap are packed at the left before this, so the unit takes what remains of
	// the line. Moving the spacer below this line would take it out of its place between field and
	// unit.
	pack_fill();
	ADD_text_static(unit, 52);
	END_packer();
	ADD_h_slider(id, 4, std::string());
	END_col();
}
void v11_ui_builder::BUILD_continuous_slider_editable_stacked(const std::string& label, int id, int unit_text_id,
	int chars)
{
	START_col(gui_rc_h_fill, gui_rc_v_fill, "continuous slider stacked container");
	ADD_text_static(label, 49);
	START_packer("slider label packer");
	pack_left();
	gui_builder::ADD_edit_text(id, 9, 0, v11_edit_text_width(gui_get_font_scale(), chars), false, 4, false,
		label + " text_box");
	set_edit_text_props();
	ADD_spacer_h(8);
	pack_fill();
	// The unit comes from the controller by its own id, separate from the id shared by field and
	// slider.
	ADD_text(unit_text_id, 52);
	END_packer();
	ADD_h_slider(id, 4, std::string());
	END_col();
}
void v11_ui_builder::BUILD_continuous_slider_editable_stacked(const std::string& label, const std::string& unit,
	abstract_2_way_binding_provider* b, int chars)
{
	START_col(gui_rc_h_fill, gui_rc_v_fill, "continuous slider stacked container");
	// The label style is 48 in this bound version and 49 in the two versions by id.
	ADD_text_static(label, 48);
	START_packer("slider label packer");
	pack_left();
	gui_builder::ADD_edit_text(b, 9, 0, v11_edit_text_width(gui_get_font_scale(), chars), false, 4, false,
		label + " text_box");
	set_edit_text_props();
	ADD_spacer_h(8);
	pack_fill();
	ADD_text_static(unit, 52);
	END_packer();
	ADD_h_slider(b, 4, std::string());
	END_col();
}

void v11_ui_builder::BUILD_direction_picker_tight(const std::string& label, int id, float value_percent,
	gui_direction_convention convention)
{
	START_col(gui_rc_h_fill, gui_rc_bottom, "Continuous slider container");
	BUILD_non_editable_inline_text(label, id, value_percent);
	// The dial takes the place of the slider and shares the id with the text above it. The
	// convention is handed on untouched, so it governs the dial and not the text.
	ADD_wind_dial(id, "direction-dial.png", "direction-dial-needle.png", convention);
	END_col();
}
void v11_ui_builder::BUILD_direction_picker_editable(const std::string& label, const std::string& unit, int id,
	int chars, gui_direction_convention convention)
{
	START_col(gui_rc_h_fill, gui_rc_bottom, "Continuous slider container");
	BUILD_editable_inline_text(label, unit, id, chars, false, false);
	ADD_wind_dial(id, "direction-dial.png", "direction-dial-needle.png", convention);
	END_col();
}
void v11_ui_builder::BUILD_direction_picker_editable(const std::string& label, const std::string& unit,
	abstract_2_way_binding_provider* b, int chars, gui_direction_convention convention)
{
	START_col(gui_rc_h_fill, gui_rc_bottom, "Continuous slider container");
	BUILD_editable_inline_text(label, unit, b, chars, false, false);
	// Dial and field share the binding, just as the version by id shares the id.
	ADD_wind_dial(b, "direction-dial.png", "direction-dial-needle.png", convention);
	END_col();
}

// ---- headers ----

void v11_ui_builder::BUILD_block_header(const std::string& title, header_spacing_policy policy)
{
	START_col(gui_rc_h_fill, gui_rc_top, "Block header");
	PROP_row_col_set_padding(0, 0, 0, 8);
	ADD_text_static(title, 35);
	ADD_placard_image_h(k_v11_separator);
	// The extra 8 is added under the separator and still inside the column. Other policies add
	// nothing here, while the padding set above applies either way.
	if (policy == header_spacing_after)
		ADD_spacer_v(8);
	END_col();
}
void v11_ui_builder::BUILD_block_header(int text_id, header_spacing_policy policy)
{
	START_col(gui_rc_h_fill, gui_rc_top, "Block header");
	PROP_row_col_set_padding(0, 0, 0, 8);
	ADD_text(text_id, 35);
	ADD_placard_image_h(k_v11_separator);
	if (policy == header_spacing_after)
		ADD_spacer_v(8);
	END_col();
}
void v11_ui_builder::BUILD_mission_block_header(const std::string& title, header_spacing_policy)
{
	// This header has no separator and ignores the spacing policy; its distances come from the
	// padding alone.
	START_col(gui_rc_h_fill, gui_rc_top, "Mission Block header");
	PROP_row_col_set_padding(0, 8, 0, 16);
	ADD_text_static(title, 35);
	END_col();
}
void v11_ui_builder::BUILD_freeflight_block_header(const std::string& title, int advanced_id,
	const std::string& advanced_label, int info_id, const std::string& info_label,
	abstract_2_way_binding_provider* info_visible)
{
	START_col(gui_rc_h_fill, gui_rc_top, "Block header");
	PROP_row_col_set_padding(0, 0, 0, 8);
	// A packer inside the column lets the title sit at the left and the buttons at the right of
	// one line, with the separator following below as the next item of the column.
	START_packer("Label and advanced button");
	pack_left();
	START_frame(gui_rc_left, gui_rc_v_center, "Label frame");
	ADD_text_static(title, 35);
	PROP_text_set_just(0);
	PROP_text_set_wrapping(false);
	END_frame();
	// A negative id means there is no such button. Being packed first on the right, the advanced
	// button ends up outermost, with the info button to its left.
	if (advanced_id >= 0)
	{
		pack_right();
		START_frame(gui_rc_right, gui_rc_v_center, "Advanced btn frame");
		ADD_tertiary_btn(advanced_label, advanced_id, 15, 12);
		END_frame();
	}
	if (info_id >= 0)
	{
		pack_right();
		PROP_packer_set_padding(8, 0);
		// With a binding, the info button is wrapped in a squisher driven by it; a null binding
		// leaves the button in place permanently. The same test guards the END_squisher below,
		// which keeps the pair balanced.
		if (info_visible)
			START_squisher(info_visible);
		START_frame(gui_rc_right, gui_rc_v_center, "Info btn frame");
		ADD_tertiary_btn(info_label, info_id, 15, 12);
		END_frame();
		if (info_visible)
			END_squisher();
	}
	END_packer();
	ADD_placard_image_h(k_v11_separator);
	ADD_spacer_v(4);
	END_col();
}

void v11_ui_builder::BUILD_file_picker(const std::string& label, int path_id, int status_text_id,
	const std::string& button_label, int button_id, gui_edit_text_key_filter filter)
{
	START_h_div(gui_rc_v_fill, "File name container");
	// Label and field column split the width 34 to 66, which adds up to 100; change both together.
	PROP_row_col_set_fill_ratio(34.0f);
	START_frame(gui_rc_h_fill, gui_rc_top, "Label frame");
	ADD_text_static(label, 49);
	PROP_text_set_wrapping(true);
	END_frame();
	PROP_row_col_set_fill_ratio(66.0f);
	START_col(gui_rc_h_fill, gui_rc_top, "Filename and path");
	PROP_row_col_set_padding(0, 0, 0, 0, 8);
	// Zero characters ask for a width of just 4, so the size of the field comes from the column,
	// which fills its share, and not from a character count. Live editing is on, unlike in the
	// slider rows.
	gui_builder::ADD_edit_text(path_id, 9, 0, v11_edit_text_width(gui_get_font_scale(), 0), true, 4, false,
		label + " text_box");
	set_edit_text_props();
	// Has to stay before the status text is added, while the field is still the current item.
	PROP_edit_text_set_keyboard_filter(filter);
	ADD_text(status_text_id, 10);
	PROP_text_set_wrapping(true);
	START_frame(gui_rc_right, gui_rc_v_center, "Change destination button frame");
	ADD_tertiary_btn(button_label, button_id, 15, 12);
	END_frame();
	END_col();
	END_h_div();
}

// ---- validation messages ----

void v11_ui_builder::BUILD_validation_error(const std::string& message, int left, int bottom, int right, int top,
	const std::string& help_tip)
{
	// Two frames are needed: the outer one carries the caller's margins, the inner one the
	// background with its own padding of 8 and 4. With a single frame the margins would be filled
	// with the background too.
	START_frame(gui_rc_left, gui_rc_v_fill, left, bottom, right, top, 0, "Validation error text padding");
	START_frame(gui_rc_left, gui_rc_v_center, 8, 4, 8, 4, 0, "Validation error text inner, background-filled frame");
	// Set before the text is added, so that the background goes to the inner frame and lies behind
	// the whole message.
	PROP_add_decorator_rounded_solid_bkgnd(4, 35, 1.0f);
	ADD_text_static(message, 13);
	PROP_text_set_wrapping(false);
	help(help_tip);
	END_frame();
	END_frame();
}
void v11_ui_builder::BUILD_validation_error(int text_id, int left, int bottom, int right, int top,
	const std::string& help_tip)
{
	// Both frames fill the width here and wrapping is left at its default, unlike in the other two
	// versions, which stay at the left and switch wrapping off.
	START_frame(gui_rc_h_fill, gui_rc_v_fill, left, bottom, right, top, 0, "Validation error text padding");
	START_frame(gui_rc_h_fill, gui_rc_v_center, 8, 4, 8, 4, 0,
		"Validation error text inner, background-filled frame");
	PROP_add_decorator_rounded_solid_bkgnd(4, 35, 1.0f);
	ADD_text(text_id, 13);
	help(help_tip);
	END_frame();
	END_frame();
}
void v11_ui_builder::BUILD_validation_error(abstract_2_way_binding_provider* b, int left, int bottom, int right,
	int top, const std::string& help_tip)
{
	START_frame(gui_rc_left, gui_rc_v_fill, left, bottom, right, top, 0, "Validation error text padding");
	START_frame(gui_rc_left, gui_rc_v_center, 8, 4, 8, 4, 0, "Validation error text inner, background-filled frame");
	PROP_add_decorator_rounded_solid_bkgnd(4, 35, 1.0f);
	// The text comes from the binding, but the layout is that of the fixed message.
	ADD_text(b, 13);
	PROP_text_set_wrapping(false);
	help(help_tip);
	END_frame();
	END_frame();
}

// ---- data-display rows ----

void v11_ui_builder::data_value_static(const std::string& value)
{
	// Style 3 is the look of a value. The versions by id and by binding pass the same 3
	// themselves, so a change has to be made there as well.
	ADD_text_static(value, 3);
}

void v11_ui_builder::BUILD_data_display_left_aligned(const std::string& label, const std::string& value,
	float label_percent)
{
	START_h_div(gui_rc_v_fill, "Data display row");
	// The label's share is set before the label and the rest goes to the value: 40 gives 40 and
	// 60. Both texts use justification 0, so the value starts at the same place in rows with equal
	// percentages.
	PROP_row_col_set_fill_ratio(label_percent);
	ADD_text_static(label, 10);
	PROP_text_set_just(0);
	PROP_row_col_set_fill_ratio(100.0f - label_percent);
	data_value_static(value);
	PROP_text_set_just(0);
	END_h_div();
}
void v11_ui_builder::BUILD_data_display_left_aligned(const std::string& label, int value_id, float label_percent)
{
	START_h_div(gui_rc_v_fill, "Data display row");
	PROP_row_col_set_fill_ratio(label_percent);
	ADD_text_static(label, 10);
	PROP_text_set_just(0);
	PROP_row_col_set_fill_ratio(100.0f - label_percent);
	ADD_text(value_id, 3);
	PROP_text_set_just(0);
	END_h_div();
}
void v11_ui_builder::BUILD_data_display_left_aligned(const std::string& label, abstract_2_way_binding_provider* b,
	float label_percent)
{
	START_h_div(gui_rc_v_fill, "Data display row");
	PROP_row_col_set_fill_ratio(label_percent);
	ADD_text_static(label, 10);
	PROP_text_set_just(0);
	PROP_row_col_set_fill_ratio(100.0f - label_percent);
	ADD_text(b, 3);
	PROP_text_set_just(0);
	END_h_div();
}

void v11_ui_builder::BUILD_data_display_right_aligned(const std::string& label, const std::string& value,
	int spacing)
{
	START_packer("Right-aligned data display row");
	// The value is packed first and takes the width it needs at the right; the label fills the
	// remainder and so has to come last.
	pack_right();
	data_value_static(value);
	PROP_text_set_just(2);
	PROP_text_set_wrapping(false);
	// A spacing of 0 or less adds no spacer. It is packed at the bottom before the label, since
	// nothing would be left for it after the fill.
	if (spacing > 0)
	{
		pack_bottom();
		ADD_spacer_v(spacing);
	}
	pack_fill();
	ADD_text_static(label, 10);
	END_packer();
}
void v11_ui_builder::BUILD_data_display_right_aligned(const std::string& label, int value_id, int spacing)
{
	START_packer("Right-aligned data display row");
	pack_right();
	ADD_text(value_id, 3);
	PROP_text_set_just(2);
	PROP_text_set_wrapping(false);
	// The same order as in the fixed-text version: value, optional spacer, label.
	if (spacing > 0)
	{
		pack_bottom();
		ADD_spacer_v(spacing);
	}
	pack_fill();
	ADD_text_static(label, 10);
	END_packer();
}
void v11_ui_builder::BUILD_data_display_right_aligned(const std::string& label, abstract_2_way_binding_provider* b,
	int spacing)
{
	START_packer("Right-aligned data display row");
	pack_right();
	ADD_text(b, 3);
	PROP_text_set_just(2);
	PROP_text_set_wrapping(false);
	if (spacing > 0)
	{
		pack_bottom();
		ADD_spacer_v(spacing);
	}
	pack_fill();
	ADD_text_static(label, 10);
	END_packer();
}

void v11_ui_builder::BUILD_data_display_centered(const std::string& label, const std::string& value, int)
{
	START_h_div(gui_rc_v_fill, "Centered data display row");
	PROP_row_col_set_padding(0, 0, 0, 0, 16);
	// Two equal ratios put the boundary in the middle of the row. The label is justified with 2
	// towards it and the value with 0 away from it, so they meet at the centre with the gap of 16
	// between them. The unnamed int has no effect.
	PROP_row_col_set_fill_ratio(1.0f);
	ADD_text_static(label, 10);
	PROP_text_set_wrapping(false);
	PROP_text_set_just(2);
	PROP_row_col_set_fill_ratio(1.0f);
	data_value_static(value);
	PROP_text_set_wrapping(true);
	PROP_text_set_just(0);
	END_h_div();
}
void v11_ui_builder::BUILD_data_display_centered(const std::string& label, int value_id, int)
{
	START_h_div(gui_rc_v_fill, "Centered data display row");
	PROP_row_col_set_padding(0, 0, 0, 0, 16);
	PROP_row_col_set_fill_ratio(1.0f);
	ADD_text_static(label, 10);
	PROP_text_set_wrapping(false);
	PROP_text_set_just(2);
	PROP_row_col_set_fill_ratio(1.0f);
	ADD_text(value_id, 3);
	PROP_text_set_wrapping(true);
	PROP_text_set_just(0);
	END_h_div();
}
void v11_ui_builder::BUILD_data_display_centered(const std::string& label, abstract_2_way_binding_provider* b, int)
{
	START_h_div(gui_rc_v_fill, "Centered data display row");
	PROP_row_col_set_padding(0, 0, 0, 0, 16);
	PROP_row_col_set_fill_ratio(1.0f);
	ADD_text_static(label, 10);
	PROP_text_set_wrapping(false);
	PROP_text_set_just(2);
	PROP_row_col_set_fill_ratio(1.0f);
	ADD_text(b, 3);
	PROP_text_set_wrapping(true);
	PROP_text_set_just(0);
	END_h_div();
}

// ---- tabs and disclosure ----

gui_tabview* v11_ui_builder::START_tabview(int* selected, bool icon_tabs)
{
	gui_builder::START_tabview("right_tab.png", 2, selected, icon_tabs);
	// Set right after the base call, before the search below, which changes nothing in the layout.
	PROP_set_focus_res("focus_res_tab.png");
	// The contents are current; the view is the nearest tab view above them.
	gui_widget* w = get_current_container();
	// Climbs from the current container through its parents and stops at the first tab view. If
	// there is none, w ends up null and the caller gets null.
	while (w && !dynamic_cast<gui_tabview*>(w))
		w = w->get_parent();
	// The loop has already checked the type, so the static cast is enough; it also passes a null
	// through unchanged.
	return static_cast<gui_tabview*>(w);
}

void v11_ui_builder::BEGIN_scrolling_tab_contents(int tab_id, const std::string& title)
{
	// Opens three levels, the tab, a scroll controller and a column, and leaves the column current
	// for the caller's items. END_scrolling_tab_contents has to close them.
	BEGIN_tab(tab_id, title, std::string(), nullptr, nullptr);
	START_scroll_controller(0, 1, std::string());
	START_col(gui_rc_h_fill, gui_rc_v_fill, "Scrolling tab contents");
	PROP_row_col_set_padding(0, 0, 8, 0, 0);
}

void v11_ui_builder::END_scrolling_tab_contents()
{
	// Closes in the reverse order of BEGIN_scrolling_tab_contents. Anything the caller opened
	// inside must be closed before this.
	END_col();
	END_scroll_controller();
	END_tab();
}

void v11_ui_builder::START_disclosure(bool_2_way_binding_provider* open, const std::string& title)
{
	// Fixes the look of a disclosure section; the caller supplies just the title and the binding
	// that holds the open state.
	gui_builder::START_disclosure(open, title, 35, 36, "header_section_2.png", gui_bkgnd_stretch_x);
}

// ---- frames ----

void v11_ui_builder::START_centered_window(const std::string& title, const std::string& main_label, int main_id,
	const std::string& extra_label, int extra_id, const std::string& left_label, int left_id, int width_percent)
{
	// Kept for END_centered_window, which takes no arguments but needs the same width for the
	// right margin. There is one slot per builder, so a second window started inside the first
	// would overwrite it.
	m_window_width_percent = width_percent;
	START_h_div(gui_rc_v_fill, "Outer hdiv");
	PROP_add_decorator_solid_bkgnd(30, 1.0f);
	// The division is done in ints: 60 gives margins of 20 each, while 51 gives 24 each and ratios
	// that add up to 99. The same expression is used at the end, so both margins stay equal.
	PROP_row_col_set_fill_ratio(float((100 - width_percent) / 2));
	ADD_spacer();
	PROP_row_col_set_fill_ratio(float(width_percent));
	START_v_div(gui_rc_h_fill, "Outer vdiv");
	// Vertically the window takes the middle 50, with 25 above. The 25 below is added by
	// END_centered_window.
	PROP_row_col_set_fill_ratio(25.0f);
	ADD_spacer();
	PROP_row_col_set_fill_ratio(50.0f);
	START_frame(gui_rc_h_fill, gui_rc_v_fill, std::string());
	PROP_row_col_set_padding(16, 16, 16, 8);
	PROP_add_decorator_rounded_solid_bkgnd(8, 33, 1.0f);
	START_packer("Centered window inner packer");
	pack_top();
	START_col(gui_rc_h_fill, gui_rc_top, "Block header");
	PROP_row_col_set_padding(0, 0, 0, 8);
	ADD_text_static(title, 35);
	PROP_text_set_just(0);
	PROP_text_set_wrapping(false);
	ADD_placard_image_h(k_v11_separator);
	ADD_spacer_v(8);
	END_col();
	// The bottom bar is made when at least one of the ids is above 0. With the ids -1, -1 and -1
	// the window has a header and a body but no buttons.
	if (main_id > 0 || extra_id > 0 || left_id > 0)
	{
		// Items packed at the bottom stack upwards: the buttons come first and lie lowest, then a
		// gap, the separator and another gap. The separator therefore ends up between the body and
		// the buttons.
		pack_bottom();
		START_packer("Bottom packer");
		pack_left();
		if (left_id >= 0)
		{
			ADD_tertiary_btn(left_label, left_id, 15, 12);
			// Replaces the minima 15 and 12 that the call above has just set, so the buttons of
			// this bar share one minimum size.
			PROP_button_set_width_minima(60, 16);
		}
		pack_right();
		START_row(gui_rc_right, gui_rc_v_center, std::string());
		PROP_row_col_set_padding(0, 0, 0, 0, 16);
		if (!extra_label.empty())
		{
			// The squisher gets the id of the button inside it, so one id covers both the button
			// and its wrapper.
			START_squisher(extra_id);
			ADD_tertiary_btn(extra_label, extra_id, 15, 12);
			PROP_button_set_width_minima(60, 16);
			PROP_add_decorator_focus_ring("focus_res_tertiary_glow_only.png", true);
			END_squisher();
		}
		// An empty label switches to text obtained by id, so whenever the bar exists it has a main
		// button.
		if (!main_label.empty())
			ADD_minor_btn(main_label, main_id, 15, 10);
		else
			ADD_minor_btn_dynamic_text(main_id, false, 15, 10);
		// Applies to whichever of the two kinds of button was added above, and must follow it
		// directly.
		PROP_button_set_width_minima(60, 16);
		PROP_add_decorator_focus_ring(k_v11_focus_minor, true);
		END_row();
		END_packer();
		ADD_spacer_v(8);
		ADD_placard_image_h(k_v11_separator);
		ADD_spacer_v(8);
	}
	// Leaves the inner packer open in fill mode, so the next item the caller adds becomes the body
	// and takes the space between header and buttons.
	pack_fill();
}

void v11_ui_builder::END_centered_window()
{
	// Closes from the inside out. Each remaining margin is added after the level inside it has
	// ended and before its own divider is closed, so it lands below or to the right of the window.
	END_packer();
	END_frame();
	PROP_row_col_set_fill_ratio(25.0f);
	ADD_spacer();
	END_v_div();
	// Repeats the calculation of the left margin with the stored width; if the two differed, the
	// window would move off centre.
	PROP_row_col_set_fill_ratio(float((100 - m_window_width_percent) / 2));
	ADD_spacer();
	END_h_div();
}

void v11_ui_builder::START_percent_padded_layout(float horizontal_percent, float vertical_percent)
{
	START_v_div(gui_rc_h_fill, "Outer v div for percent-based padding");
	// Margins of 0.01 percent or less get no spacer at all. END_percent_padded_layout uses the
	// same limit, so both sides agree on it.
	if (double(vertical_percent) > 0.01)
	{
		PROP_row_col_set_fill_ratio(vertical_percent);
		ADD_spacer();
	}
	// Two margins are taken off the whole: 10 leaves 80 for the middle. Both percentages have to
	// stay below 50, or nothing is left for the content.
	PROP_row_col_set_fill_ratio(100.0f - 2.0f * vertical_percent);
	START_h_div(gui_rc_v_fill, "Outer h div for percent-based padding");
	if (double(horizontal_percent) > 0.01)
	{
		PROP_row_col_set_fill_ratio(horizontal_percent);
		ADD_spacer();
	}
	PROP_row_col_set_fill_ratio(100.0f - 2.0f * horizontal_percent);
	START_packer("Stack packer");
	// The packer stays open in fill mode for the caller's content until END_percent_padded_layout
	// is called.
	pack_fill();
}

void v11_ui_builder::END_percent_padded_layout(float horizontal_percent, float vertical_percent)
{
	// The percentages are not stored, so the caller has to pass the same two as at the start;
	// others would give unequal margins and shift the content. The horizontal margin belongs to
	// the inner divider and is added before that one closes, the vertical margin after it.
	END_packer();
	if (double(horizontal_percent) > 0.01)
	{
		PROP_row_col_set_fill_ratio(horizontal_percent);
		ADD_spacer();
	}
	END_h_div();
	if (double(vertical_percent) > 0.01)
	{
		PROP_row_col_set_fill_ratio(vertical_percent);
		ADD_spacer();
	}
	END_v_div();
}
