/*
 * Provides two search fields with a common frame and icon: one edits text, the other shows the
 * last key pressed as its text. The text itself is held by the provider under the widget's id. The
 * icon is a magnifying glass while the field is idle and empty, and a cancel button once it has
 * focus or text. Cancelling takes a press and a release inside the icon, joined by
 * m_cancel_pressed; the release clears the text and gives up the focus.
 */
#include "core/GUI/gui_search_box.h"

#include <algorithm>

#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_gesture_recognizer.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_text.h"
#include "core/OGL/OGL_font.h"
#include "core/files/translate.h"
#include "core/ui/keys.h"

namespace {

constexpr int k_search_key_down = 8;
constexpr int k_search_key_control = 4;

// Cell height of the frame image as a 1 x 2 sheet; 0 when missing.
int search_frame_cell_height()
{
	const res_info_t* r = fetch_resource("search_box.png", 1, 2, 2, 0);
	if (!r || r->scale <= 0.0f)
		return 0;
	// The sheet stacks two cells, so one is half its height, rounded down: 45 points give 22.
	return (int)((float)r->height / r->scale) / 2;
}

int search_frame_width()
{
	const res_info_t* r = fetch_resource("search_box.png", 1, 2, 2, 0);
	if (!r || r->scale <= 0.0f)
		return 0;
	return (int)((float)r->width / r->scale);
}

// The icon box over the text band: 18 pixels ending 8 before the right edge.
void search_icon_box(const int* b, const OGL_font* font, int* out)
{
	// Equal margins centre a band one text line high. For bounds 0, 0, 200, 30 and a line height
	// of 16 the margin is 7 and the box is 174, 7, 192, 23. Without a font the band shrinks to a
	// line in the middle.
	const float h = font ? const_cast<OGL_font*>(font)->get_line_height() : 0.0f;
	const float m = ((float)(b[3] - b[1]) - h) / 2.0f;
	out[0] = b[2] - 26;
	out[1] = (int)((float)b[1] + m);
	out[2] = b[2] - 8;
	out[3] = (int)((float)b[3] - m);
}

// All four edges count as inside.
bool search_in_box(const int* box, float x, float y) { return box[0] <= x && x <= box[2] && box[1] <= y && y <= box[3]; }

void draw_magnifying_class_or_cancel(OGL_draw_context* ctx, const int* bounds, const OGL_font* font,
	bool cancel_pressed, bool show_cancel)
{
	int box[4];
	search_icon_box(bounds, font, box);
	if (show_cancel)
		gui_plot_resource(ctx, "icon_cancel.png", box[0], box[1], box[2], box[3], 0, cancel_pressed ? 0 : 1, 1, 2, 4,
			4, 1, 51, 1.0f, 0);
	else
		gui_plot_resource(ctx, "icon_magnifying_glass.png", box[0], box[1], box[2], box[3], 0, 0, 1, 1, 4, 4, 1, 51,
			1.0f, 0);
}

void search_frame(OGL_draw_context* ctx, const int* b, bool focused)
{
	gui_plot_resource(ctx, "search_box.png", b[0], b[1], b[2], b[3], 0, focused ? 0 : 1, 1, 2, 3, 4, 0, 51, 1.0f, 0);
}

} // namespace

// ---- search box ----

gui_search_box::gui_search_box(int id, gui_text_provider* provider, gui_font_type font, gui_widget* parent,
	on_focus_action_policy policy, gui_live_edit live_edit, const UTL_postcard& on_enter, const UTL_postcard& on_cancel)
	: gui_edit_text(id, provider, font_from_enum(font), parent, live_edit == 1 ? 1 : 0, edit_scroll_single_line, 10, 3,
		  "fill_box_text.png", on_enter),
	  m_focus_action_policy(policy), m_provider(provider), m_on_cancel(on_cancel)
{
	set_placeholder_text(UTL_translate_string("Search"));
	set_focus_res("focus_res_search_box.png");
	set_cursor_color(24);
	set_active_text_color(22);
	set_inactive_text_color(24);
	set_text_highlight_foreground_color(51);
	set_text_highlight_background_color(23);
}

// This is more than a query: each time the answer is yes, it also plays a control-A key press into
// the box, the usual key for selecting all text.
bool gui_search_box::can_take_focus()
{
	if (!gui_edit_text::can_take_focus())
		return false;
	constexpr int ch = 'a', key = YQLM_VK_A, flags = k_search_key_control;
	gui_commander* child = get_focused_child();
	// A focused child gets the key first. The box handles it itself when no child took it and its
	// filter lets letters through.
	const bool taken = child && child->recursive_dispatch_keyboard_input(ch, key, flags);
	if (!taken && (get_key_filter_mask() & gui_kf_letters))
		handle_keyboard_input(ch, key, flags);
	return true;
}

void gui_search_box::get_icon_box(int* out) const
{
	int b[4];
	get_bounds(b);
	search_icon_box(b, get_font(), out);
}

// The icon works as a button under the same condition that makes draw_decorators show the cancel
// image; otherwise a click on it is an ordinary click into the text.
gui_event_result gui_search_box::click_down(float x, float y, int button, int clicks)
{
	if (has_focus() || !edit_text_is_empty())
	{
		int box[4];
		get_icon_box(box);
		if (search_in_box(box, x, y))
		{
			m_cancel_pressed = true;
			return gui_ate_it;
		}
	}
	return gui_edit_text::click_down(x, y, button, clicks);
}

// A release without a pressed cancel button reports a click on the text. After a pressed one,
// letting go outside the icon changes nothing but the button's look.
void gui_search_box::click_up(float x, float y, int)
{
	if (!m_cancel_pressed)
	{
		if (m_on_edit_text_clicked)
			m_on_edit_text_clicked();
		return;
	}
	m_cancel_pressed = false;
	int box[4];
	get_icon_box(box);
	if (!search_in_box(box, x, y))
		return;
	if (has_focus())
		give_up_focus();
	if (m_provider)
		m_provider->set_text(get_id(), "");
	// Sent last, so the receiver runs after the focus was given up and the provider was told to
	// clear the text. It is sent even without a provider.
	m_on_cancel.send();
}

// Accepts recognizers attached to this very widget and refuses null.
bool gui_search_box::gesture_can_begin(const gui_gesture_recognizer* r) { return r && r->get_widget() == this; }

void gui_search_box::minimum_width(int& out)
{
	gui_edit_text::minimum_width(out);
	out = std::max(out, search_frame_width());
}

void gui_search_box::minimum_height(int, int& out)
{
	OGL_font* f = get_font();
	out = std::max(f ? (int)f->get_minimum_height_for_aligned_text() : 0, search_frame_cell_height());
}

void gui_search_box::GetVisibleBounds(float out[4])
{
	int v[4] = {};
	// With nothing visible the text area is worked out from zeros.
	if (!get_visible_bounds(v))
		std::fill(v, v + 4, 0);
	OGL_font* f = get_font();
	const float h = f ? f->get_line_height() : 0.0f;
	const float m = ((float)(v[3] - v[1]) - h) / 2.0f;
	// The text keeps 12 points from the left edge and 30 from the right, which clears the icon: in
	// a box from 0 to 200 it spans 12 to 170, and the icon starts at 174.
	out[0] = (float)(v[0] + 12);
	out[1] = (float)v[1] + m;
	out[2] = (float)(v[2] - 30);
	out[3] = (float)v[3] - m;
}

void gui_search_box::GetLogicalBounds(float out[4])
{
	int b[4];
	get_bounds(b);
	OGL_font* f = get_font();
	const float h = f ? f->get_line_height() : 0.0f;
	const float m = ((float)(b[3] - b[1]) - h) / 2.0f;
	// Scrolling shifts the left edge while the right one stays far out, which leaves a long single
	// line room beyond the box.
	out[0] = (float)(b[0] - get_scroll_x() + 12);
	out[1] = (float)b[1] + m;
	out[2] = (float)(b[0] + 9999);
	out[3] = (float)b[3] - m;
}

void gui_search_box::draw_box_background(OGL_draw_context* ctx, const int* bounds, bool focused)
{
	search_frame(ctx, bounds, focused);
}

void gui_search_box::draw_decorators(OGL_draw_context* ctx, const int* bounds, bool focused)
{
	draw_magnifying_class_or_cancel(ctx, bounds, get_font(), m_cancel_pressed, focused || !edit_text_is_empty());
}

// ---- single-key box ----

gui_single_key_search_box::gui_single_key_search_box(int id, gui_text_provider* provider, gui_font_style style,
	gui_widget* parent)
	: gui_widget(id, parent, 0), m_style(style), m_provider(provider)
{
}

bool gui_single_key_search_box::can_take_focus() { return m_provider && m_provider->can_edit(get_id()); }

// A key press replaces the whole text with that key's name and flags as a string. Every key is
// reported as handled, releases included, so typing here does not reach other handlers.
bool gui_single_key_search_box::handle_keyboard_input(int, int virtual_key, int flags)
{
	if ((flags & k_search_key_down) && m_provider)
		m_provider->set_text(get_id(), keys_class::keypress_to_string(virtual_key, flags));
	return true;
}

// The result may be the placeholder, so it cannot tell whether the field is empty;
// edit_text_is_empty asks the provider instead.
std::string gui_single_key_search_box::get_text()
{
	std::string s;
	if (m_provider)
		m_provider->get_text(get_id(), s);
	if (has_focus() || !s.empty())
		return s;
	return UTL_translate_string("Search keys");
}

bool gui_single_key_search_box::edit_text_is_empty()
{
	std::string s;
	if (m_provider)
		m_provider->get_text(get_id(), s);
	return s.empty();
}

void gui_single_key_search_box::draw(OGL_draw_context* ctx, const int* b, const int*)
{
	const bool focused = has_focus();
	search_frame(ctx, b, focused);
	OGL_font* f = m_style.get_main_font();
	draw_magnifying_class_or_cancel(ctx, b, f, m_cancel_pressed, focused || !edit_text_is_empty());
	// Without a font the text position falls back to the bottom edge.
	const float y = f ? f->aligned_y_for_box((float)b[1], (float)b[3]) + 1.0f : (float)b[1];
	gui_draw_styled_text_no_wrap(ctx, &m_style, (float)(b[0] + 12), y, get_text(), 0.0f, (float)(b[2] - b[0] - 24), 0,
		1.0f);
	// Comes last so that the focus image lies over the frame and the text.
	if (focused && has_focus_res())
		gui_force_draw_focus(ctx, this, get_focus_res());
}

gui_event_result gui_single_key_search_box::click_down(float x, float y, int, int)
{
	if (has_focus() || !edit_text_is_empty())
	{
		int b[4], box[4];
		get_bounds(b);
		search_icon_box(b, m_style.get_main_font(), box);
		if (search_in_box(box, x, y))
		{
			m_cancel_pressed = true;
			return gui_ate_it;
		}
	}
	// A click anywhere but on an active cancel button tries to take the focus, and is eaten even
	// if that fails.
	try_take_focus();
	return gui_ate_it;
}

// Any drag calls off a pressed cancel button, even one that stays inside the icon; the release
// then does nothing.
gui_event_result gui_single_key_search_box::click_drag(float, float, int)
{
	m_cancel_pressed = false;
	return gui_ate_it;
}

void gui_single_key_search_box::click_up(float x, float y, int)
{
	if (!m_cancel_pressed)
		return;
	// Cleared before the box test, so a release outside the icon also ends the pressed look.
	m_cancel_pressed = false;
	int b[4], box[4];
	get_bounds(b);
	search_icon_box(b, m_style.get_main_font(), box);
	if (!search_in_box(box, x, y))
		return;
	if (has_focus())
		give_up_focus();
	if (m_provider)
		m_provider->set_text(get_id(), "");
}

gui_event_result gui_single_key_search_box::cursor_adjust(float, float, mouse_cursor_type* cursor)
{
	if (!is_hovered())
		return gui_pass_it_up;
	*cursor = mc_default;
	return gui_ate_it;
}

void gui_single_key_search_box::minimum_height(int, int& out) { out = search_frame_cell_height(); }
