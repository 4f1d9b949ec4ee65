/*
 * Draws a button from a skin image, a label and an optional icon, measures how large it must be,
 * and turns mouse events into clicks. The current phase is worked out afresh from the enabled, on,
 * pressed and hovered flags and picks the label, style, image row and icon row from per-phase
 * arrays. Setters that affect layout mark the sizes stale, and the minimum size methods then
 * measure across the phases. Mouse handling depends on drawing geometry: unless the whole widget
 * is clickable, the hit area is derived from where the skin and icon land.
 */
#include "core/GUI/gui_basic_button.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_gesture_recognizer.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_text.h"
#include "core/OGL/OGL_font.h"
#include "core/types/hl_string.h"
#include "core/ui/mnw.h"

namespace {

constexpr auto k_mc_button = static_cast<mouse_cursor_type>(18);
// Quiet lookups for sizes: the construction already reported a missing skin.
constexpr gui_missing_resource_policy k_quiet = 2;

// Both far edges count as inside, unlike in gui_is_mouse_in_box: for a box from 0 to 10, x = 10 is
// a hit here and a miss there.
bool in_box_closed(const int* b, int x, int y)
{
	return b[0] <= x && x <= b[2] && b[1] <= y && y <= b[3];
}

// cell_rect reports art it cannot find as all zeros, which this test recognises.
bool rect_empty(const int* r)
{
	return r[0] == r[2] || r[1] == r[3];
}

int round_half_away(float v)
{
	// The cast drops the fraction towards zero, so half is first added away from zero: 2.5 gives 3
	// and -2.5 gives -3.
	return (int)(v < 0 ? v - 0.5f : v + 0.5f);
}

} // namespace

button_state_t gui_button_phase(bool enabled, bool on, bool pressed, bool hovered, bool hover_phase)
{
	// The order of the tests is the priority: disabled hides a press, a press hides the plain on
	// state, and an on button shows no hover.
	if (!enabled)
		return on ? button_disabled_on : button_disabled;
	if (pressed)
		return on ? button_on_pressed : button_pressed;
	if (on)
		return button_on;
	return hovered && hover_phase ? button_hovered : button_normal;
}

bool gui_is_mouse_in_box(const int* box)
{
	// The right and top edges are outside, so two boxes that share an edge are not both under the
	// mouse.
	return box[0] <= mnw.mx && mnw.mx < box[2] && box[1] <= mnw.my && mnw.my < box[3];
}

bool gui_is_mouse_in_box(const Bbox2& box)
{
	return box.left <= mnw.mx && mnw.mx < box.right && box.bottom <= mnw.my && mnw.my < box.top;
}

bool gui_is_mouse_in_box(const float* box)
{
	return box[0] <= mnw.mx && mnw.mx < box[2] && box[1] <= mnw.my && mnw.my < box[3];
}

void gui_draw_focus_if_necessary(OGL_draw_context* ctx, gui_widget* widget, const std::string& focus_res)
{
	if (widget->has_focus() && gui_commander::get_root())
		gui_force_draw_focus(ctx, widget, focus_res);
}

gui_basic_button::gui_basic_button(int id, gui_widget* parent, const std::string& skin, const std::string& focus_res,
	int skin_rows, bool stretch_skin, const gui_font_style_info& style, gui_aspect_control_t skin_aspect,
	bool whole_widget_clickable, bool hover_phase, gui_upsizing_mode mode)
	: gui_widget(id, parent, 0), m_hover_phase(hover_phase), m_skin(skin), m_skin_rows(skin_rows),
	  m_stretch_skin(stretch_skin), m_skin_aspect(skin_aspect), m_whole_widget_clickable(whole_widget_clickable),
	  m_upsizing(mode)
{
	set_focus_res(focus_res);
	// The phases start with the same style; the label setters can then change them one at a time.
	for (gui_font_style_info& s : m_styles)
		s = style;
	set_all_pic(0);
	for (int p = 0; p < k_button_phases; ++p)
		set_phase_label(button_state_t(p), std::string());
	set_all_icon(std::string(), 0, 0, 51);
	// Reported (log and alert) while the screen is built, with the policy that goes on: the
	// button's own rule for a missing skin is to draw nothing and size it as 0, which the policy
	// that ends the program would never let it reach.
	if (!m_skin.empty())
		fetch_resource(m_skin, 1, m_skin_rows, 1, m_upsizing);
}

// ---- setters ----

bool gui_basic_button::set_phase_label(button_state_t phase, const std::string& text)
{
	// The result tells whether anything changed. Setting the same label again returns early and
	// leaves the sizes valid.
	if (m_labels[phase] == text)
		return false;
	m_labels[phase] = text;
	mark_sizes_stale();
	return true;
}

bool gui_basic_button::set_phase_label(button_state_t phase, const std::string& text, colr_enum color)
{
	gui_font_style_info& s = m_styles[phase];
	if (m_labels[phase] == text && s.color1 == color && s.color2 == color)
		return false;
	m_labels[phase] = text;
	// Only the two main colours are replaced; the font, alpha and underlay of the phase stay as
	// they were.
	s.color1 = s.color2 = color;
	mark_sizes_stale();
	return true;
}

bool gui_basic_button::set_phase_label(button_state_t phase, const std::string& text, const gui_font_style_info& style)
{
	gui_font_style_info& s = m_styles[phase];
	// Compared field by field, so a field added to the style must be added here as well, or a
	// change in that field alone would be dropped as no change.
	const bool same_style = s.main_font == style.main_font && s.color1 == style.color1 && s.color2 == style.color2 &&
		s.alpha == style.alpha && s.underlay_font == style.underlay_font &&
		s.underlay_color1 == style.underlay_color1 && s.underlay_color2 == style.underlay_color2 &&
		s.underlay_alpha == style.underlay_alpha && s.underlay_offset_x == style.underlay_offset_x &&
		s.underlay_offset_y == style.underlay_offset_y;
	if (m_labels[phase] == text && same_style)
		return false;
	m_labels[phase] = text;
	s = style;
	mark_sizes_stale();
	return true;
}

bool gui_basic_button::set_all_label(const std::string& text)
{
	bool changed = false;
	for (int p = 0; p < k_button_phases; ++p)
		changed |= set_phase_label(button_state_t(p), text);
	return changed;
}

bool gui_basic_button::set_all_label(const std::string& text, colr_enum color)
{
	bool changed = false;
	for (int p = 0; p < k_button_phases; ++p)
		changed |= set_phase_label(button_state_t(p), text, color);
	return changed;
}

void gui_basic_button::set_phase_pic(button_state_t phase, int row)
{
	m_pics[phase] = row;
	mark_sizes_stale();
}

void gui_basic_button::set_all_pic(int row)
{
	std::fill(std::begin(m_pics), std::end(m_pics), row);
	mark_sizes_stale();
}

void gui_basic_button::reset_image_stack(int rows, const int* pics, int icon_padding)
{
	m_skin_rows = rows;
	// pics must hold at least k_button_phases entries, one row for each phase.
	std::copy(pics, pics + k_button_phases, m_pics);
	// A padding other than 0 also switches the layout: the label then stands beside the skin
	// instead of on it, and the size methods add the two widths.
	m_icon_padding = icon_padding;
	mark_sizes_stale();
}

void gui_basic_button::set_all_icon(const std::string& icon, int icon_rows, int row, colr_enum color)
{
	m_icon = icon;
	m_icon_rows = icon_rows;
	// Every phase starts with the same row and colour; set_phase_icon can then vary them, while
	// the image itself is shared.
	std::fill(std::begin(m_icon_rows_per_phase), std::end(m_icon_rows_per_phase), row);
	std::fill(std::begin(m_icon_colors), std::end(m_icon_colors), color);
	mark_sizes_stale();
}

void gui_basic_button::set_phase_icon(button_state_t phase, int row, colr_enum color)
{
	m_icon_rows_per_phase[phase] = row;
	m_icon_colors[phase] = color;
	mark_sizes_stale();
}

void gui_basic_button::set_icon_padding(int p)
{
	m_icon_padding = p;
	mark_sizes_stale();
}

void gui_basic_button::set_height_minima(int h)
{
	m_height_minimum = h;
	mark_sizes_stale();
}

void gui_basic_button::set_width_minima(int w, int margin)
{
	m_width_minimum = w;
	// The margin is replaced together with the minimum. It is kept free on both sides of the label
	// when there is no icon padding.
	m_label_margin = margin;
	mark_sizes_stale();
}

// ---- state ----

button_state_t gui_basic_button::get_state_now() const
{
	// The base class hover test is named on purpose. This class's own is_hovered needs the
	// clickable bounds, which can ask for the skin's bounds and so for the state again, a
	// recursion without end.
	return gui_button_phase(is_enabled() != 0, is_on() != 0, m_pressed != 0, gui_widget::is_hovered(), m_hover_phase);
}

std::string gui_basic_button::get_text()
{
	// The text follows the current phase, so it can differ between a hovered and a resting button.
	return m_labels[get_state_now()];
}

// ---- metrics ----

int gui_basic_button::skin_width() const
{
	if (m_skin.empty())
		return 0;
	const res_info_t* r = fetch_resource(m_skin, 1, m_skin_rows, k_quiet, m_upsizing);
	// Dividing by the scale turns image pixels into layout units: 200 pixels at a scale of 2 count
	// as 100. A missing skin counts as 0.
	return r ? (int)((float)r->width / r->scale) : 0;
}

int gui_basic_button::skin_height() const
{
	if (m_skin.empty())
		return 0;
	const res_info_t* r = fetch_resource(m_skin, 1, m_skin_rows, k_quiet, m_upsizing);
	// This is the height of the whole image with its rows stacked; minimum_height divides it by
	// the row count.
	return r ? (int)((float)r->height / r->scale) : 0;
}

void gui_basic_button::skin_positions(bool for_bounds, pos_t& h, pos_t& v, gui_aspect_control_t& aspect) const
{
	// Chooses how the skin is placed in the widget, both for drawing and for measuring where it
	// lands. The two overrides at the end apply whichever branch ran, so their order after the
	// branches matters.
	if (!m_stretch_skin)
	{
		h = v = 1;
		aspect = m_skin_aspect;
	}
	else if (m_skin_aspect != 0 || for_bounds)
	{
		h = v = 4;
		aspect = m_skin_aspect;
	}
	else
	{
		h = v = 3;
		aspect = 0;
	}
	if (for_bounds)
		aspect = 0;
	// get_text_x then starts the label one skin width plus the padding from the left edge, so the
	// skin's horizontal position is fixed to match.
	if (m_icon_padding != 0)
		h = 0;
}

void gui_basic_button::cell_rect(const std::string& name, int row, int rows, pos_t h, pos_t v, int* out) const
{
	// Zeroed first so that an empty name or a missing texture leaves an empty rectangle.
	out[0] = out[1] = out[2] = out[3] = 0;
	if (name.empty())
		return;
	int b[4];
	get_bounds(b);
	TEX_obj* tex = nullptr;
	float x[4] = {}, y[4] = {}, s[4], t[4];
	// Uses the plotting code's own placement without drawing, so the bounds come from the same
	// calculation. Only the outermost of the four x and y positions are kept.
	plot_resource_internal_prep(name, 0, b[0], b[1], b[2], b[3], 0, row, 1, rows, h, v, 0, &tex, x[0], x[1], x[2],
		x[3], y[0], y[1], y[2], y[3], s[0], s[1], s[2], s[3], t[0], t[1], t[2], t[3], k_quiet);
	if (!tex)
		return;
	out[0] = (int)x[0];
	out[1] = (int)y[0];
	out[2] = (int)x[3];
	out[3] = (int)y[3];
}

void gui_basic_button::get_background_bounds(int* out) const
{
	pos_t h, v;
	gui_aspect_control_t aspect;
	skin_positions(true, h, v, aspect);
	cell_rect(m_skin, m_pics[get_state_now()], m_skin_rows, h, v, out);
}

void gui_basic_button::get_icon_bounds(int* out) const
{
	cell_rect(m_icon, m_icon_rows_per_phase[get_state_now()], m_icon_rows, 1, 1, out);
}

void gui_basic_button::get_textured_bounds(int* out) const
{
	int bg[4], icon[4];
	get_background_bounds(bg);
	get_icon_bounds(icon);
	// An empty rectangle is left out of the union because its zeros would stretch the result to
	// the origin. If both are empty, the result is empty too.
	const int* pick = rect_empty(bg) ? icon : bg;
	if (!rect_empty(bg) && !rect_empty(icon))
	{
		// Skin 10,10,60,40 and icon 50,5,80,30 join to 10,5,80,40.
		out[0] = std::min(bg[0], icon[0]);
		out[1] = std::min(bg[1], icon[1]);
		out[2] = std::max(bg[2], icon[2]);
		out[3] = std::max(bg[3], icon[3]);
		return;
	}
	std::copy(pick, pick + 4, out);
}

void gui_basic_button::get_clickable_bounds(int* out) const
{
	int b[4];
	get_bounds(b);
	if (m_whole_widget_clickable)
	{
		std::copy(b, b + 4, out);
		return;
	}
	int t[4];
	get_textured_bounds(t);
	// The art is widened by 10 on each side to be easier to hit, but not beyond the widget. In a
	// widget of 0,0,200,50, art at 50,10,150,40 gives 40,0,160,50.
	out[0] = std::max(t[0] - 10, b[0]);
	out[1] = std::max(t[1] - 10, b[1]);
	out[2] = std::min(t[2] + 10, b[2]);
	out[3] = std::min(t[3] + 10, b[3]);
}

bool gui_basic_button::in_clickable(float x, float y) const
{
	int c[4];
	get_clickable_bounds(c);
	return in_box_closed(c, (int)x, (int)y);
}

bool gui_basic_button::is_hovered() const
{
	// Narrower than the base class test when only the art is clickable; cursor_adjust relies on it
	// to change the cursor just over that area.
	int c[4];
	get_clickable_bounds(c);
	return gui_is_mouse_in_box(c);
}

float gui_basic_button::get_text_x(just_t just, const int* bounds) const
{
	// With icon padding the label starts to the right of the skin and the justification is
	// ignored.
	if (m_icon_padding != 0)
		return float(bounds[0] + skin_width() + m_icon_padding);
	// The result is the anchor for the justification. For bounds from 0 to 200 and a margin of 8
	// it is 8 for 0, 192 for 2 and 100 for other values.
	if (just == 0)
		return float(bounds[0] + m_label_margin);
	if (just == 2)
		return float(bounds[2] - m_label_margin);
	return float((bounds[0] + bounds[2]) / 2);
}

float gui_basic_button::text_width(float widget_width) const
{
	// Mirrors the sums in minimum_width, so a label measured there fits here. In a 200 wide
	// widget, a skin of 40 and a padding of 6 leave 154, while a margin of 8 without padding
	// leaves 184.
	if (m_icon_padding != 0)
		return widget_width - float(skin_width()) - float(m_icon_padding);
	return widget_width - 2.0f * float(m_label_margin);
}

float gui_basic_button::measure_height(const std::string& text, float width, int* lines) const
{
	// The font of the first phase sets the line height for all phases, and without that font the
	// height is 0.
	OGL_font* font = m_styles[0].get_main_font();
	int n = 0;
	// The width matters only when wrapping; otherwise just the line breaks in the text count.
	if (m_label_wrapping)
		n = font ? font->get_line_count(text, width) : 0;
	else
		n = (int)str_split_lines(text).size();
	if (lines)
		*lines = n;
	return font ? float(n) * font->get_minimum_height_for_aligned_text() : 0.0f;
}

// ---- drawing ----

void gui_basic_button::draw(OGL_draw_context* ctx, const int*, const int*)
{
	const float alpha = get_opacity();
	const button_state_t p = get_state_now();
	int b[4];
	get_bounds(b);

	pos_t h, v;
	gui_aspect_control_t aspect;
	skin_positions(false, h, v, aspect);
	// The quiet lookup comes first so that a missing skin is skipped and the label still appears.
	// Skin, label, icon and focus are drawn in this order, later ones on top.
	if (!m_skin.empty() && fetch_resource(m_skin, 1, m_skin_rows, k_quiet, m_upsizing))
		gui_plot_resource(ctx, m_skin, b[0], b[1], b[2], b[3], 0, m_pics[p], 1, m_skin_rows, h, v, aspect, 51, alpha,
			m_upsizing);

	const std::string& label = m_labels[p];
	OGL_font* font = m_styles[p].get_main_font();
	if (!label.empty() && font)
	{
		const just_t just = m_icon_padding != 0 ? 0 : m_label_align;
		const float x = get_text_x(just, b);
		const float avail = text_width(float(b[2] - b[0]));
		int n = 0;
		const float H = measure_height(label, avail, &n);
		// Centres the block of lines: a height of 40 with 24 of text leaves 8 below and 8 above.
		const float half = (float(b[3] - b[1]) - H) * 0.5f;
		float band_bottom = float(b[1]) + half, band_top = float(b[3]) - half;
		// If the widget height and the line height are not both even or both odd, a single line
		// cannot be centred on whole units. For 40 and 13 the rest is 13.5 a side, and the band is
		// moved up by one.
		if (((b[3] - b[1]) & 1) != ((int)std::floor(font->get_minimum_height_for_aligned_text()) & 1))
		{
			band_bottom += 1.0f;
			band_top += 1.0f;
		}
		// Disabled labels are drawn at half strength; the skin and icon keep the full opacity.
		const float text_alpha = alpha * (p == button_disabled || p == button_disabled_on ? 0.5f : 1.0f);
		const std::vector<std::string> lines = str_split_lines(label);
		// Guards the division when no line was counted.
		const float lh = n > 0 ? H / float(n) : 0.0f;
		for (size_t i = 0; i < lines.size(); ++i)
		{
			const float box_bottom = band_bottom + float(n - 1 - (int)i) * lh;
			const float box_top = band_top - float(i) * lh;
			const float baseline = font->aligned_y_for_box(box_bottom, box_top);
			if (m_label_wrapping)
			{
				const auto* begin = reinterpret_cast<const char8_t*>(lines[i].data());
				gui_draw_styled_text(ctx, &m_styles[p], x, baseline, begin, begin + lines[i].size(), 0.0f, avail, just,
					text_alpha);
			}
			else
				gui_draw_styled_text_no_wrap(ctx, &m_styles[p], x, baseline, lines[i], 0.0f, avail, just, text_alpha);
		}
	}

	if (!m_icon.empty() && fetch_resource(m_icon, 1, m_icon_rows, k_quiet, m_upsizing))
	{
		const pos_t ih = m_icon_align == 0 ? 0 : m_icon_align == 1 ? 1 : 2;
		gui_plot_resource(ctx, m_icon, b[0], b[1], b[2], b[3], 0, m_icon_rows_per_phase[p], 1, m_icon_rows, ih, 1,
			m_icon_aspect, m_icon_colors[p], alpha, m_upsizing);
	}
	draw_focus_if_necessary(ctx);
}

void gui_basic_button::draw_focus_if_necessary(OGL_draw_context* ctx)
{
	gui_draw_focus_if_necessary(ctx, this, get_focus_res());
}

// ---- sizes ----

void gui_basic_button::minimum_width(int& out)
{
	const int A = m_ignore_asset_width ? 0 : skin_width();
	int T = 0;
	// A wrapping label can be folded to any width, so it sets no minimum of its own.
	if (!m_label_wrapping)
		for (int p = 0; p < k_button_phases; ++p)
		{
			OGL_font* font = m_styles[p].get_main_font();
			if (!font)
				continue;
			// The widest line over all phases counts, so the button need not change size with its
			// state. Rounding up keeps a fractional width from being cut.
			for (const std::string& line : str_split_lines(m_labels[p]))
				T = std::max(T, (int)std::ceil(font->measure_string(line)));
		}
	// Beside each other the widths add up; on top of each other the larger wins. A label of 70 and
	// a skin of 100 need 176 with a padding of 6, but 100 with a margin of 8 and no padding.
	if (m_icon_padding != 0)
		out = std::max(m_width_minimum, T + A + m_icon_padding);
	else
		out = std::max(m_width_minimum, std::max(A, T + 2 * m_label_margin));
}

void gui_basic_button::minimum_height(int width, int& out)
{
	const int sw = skin_width(), sh = skin_height();
	const int rows = std::max(m_skin_rows, 1);
	if (m_skin_aspect != 0)
	{
		// A missing or sub-point-wide skin has no aspect to keep: the height minimum alone.
		out = sw == 0 ? m_height_minimum : std::max(sh * width / sw / rows, m_height_minimum);
		return;
	}
	int h = sh / rows;
	// The same room that text_width leaves when drawing, so wrapped lines are counted as they will
	// appear.
	const float avail = m_icon_padding != 0 ? float(width - sw - m_icon_padding) : float(width - 2 * m_label_margin);
	// The tallest label of all phases decides, as for the width.
	for (int p = 0; p < k_button_phases; ++p)
		h = std::max(h, round_half_away(measure_height(m_labels[p], avail, nullptr)));
	out = std::max(h, m_height_minimum);
}

// ---- mouse ----

gui_event_result gui_basic_button::click_down(float x, float y, int button, int clicks)
{
	// Drops what an earlier gesture left behind before this press starts a new one.
	m_swipe.cancel_gesture();
	m_swipe.inform_click_down(x, y, button, clicks);
	// A press outside the clickable area is still consumed, but the button does not show as
	// pressed.
	m_pressed = in_clickable(x, y) ? 1 : 0;
	if (m_pressed)
		got_down_click();
	return gui_ate_it;
}

gui_event_result gui_basic_button::click_drag(float x, float y, int button)
{
	// m_pressed is left alone, so the button keeps its pressed look while the mouse is dragged off
	// it; click_up decides by the release point.
	m_swipe.inform_click_drag(x, y, button);
	return gui_ate_it;
}

void gui_basic_button::click_up(float x, float y, int button)
{
	m_swipe.inform_click_up(x, y, button);
	// Releasing outside the area lets the user back out of a click: got_up_click still runs, but
	// no action.
	if (in_clickable(x, y) && is_enabled())
		got_action_click();
	got_up_click();
	// Cleared last, so both notifications still see the button as pressed.
	m_pressed = 0;
}

void gui_basic_button::click_cancel(int button)
{
	m_swipe.inform_click_cancel(button);
	// Balances got_down_click without triggering the action.
	got_up_click();
	m_pressed = 0;
}

void gui_basic_button::will_lose_focus()
{
	// A momentary button must not stay held once its focus is gone, so the release is reported
	// here.
	if (m_momentary)
		got_up_click();
}

gui_event_result gui_basic_button::cursor_adjust(float, float, mouse_cursor_type* cursor)
{
	// Outside the clickable area, or when disabled, the cursor is left for others to choose.
	if (!is_enabled() || !is_hovered())
		return gui_pass_it_up;
	*cursor = k_mc_button;
	return gui_ate_it;
}

bool gui_basic_button::gesture_can_begin(const gui_gesture_recognizer* r)
{
	return gui_gesture_utils::is_gesture_safe_for_clickable_widget(this, r);
}
