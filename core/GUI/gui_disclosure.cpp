/*
 * Shows a collapsible section: a header bar with a triangle and a title, and children stacked
 * below it while it is open. The open state belongs to the provider and is read afresh through
 * is_open_now(), while m_open remembers the state last acted on so that draw() can notice a
 * change. A click on the header flips the provider's value and asks for a repack, after which the
 * minimum sizes and repack() lay the body out for the new state.
 */
#include "core/GUI/gui_disclosure.h"

#include <algorithm>

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/gui_text_provider.h"
#include "core/OGL/OGL_font.h"

namespace {

const auto k_mc_button = static_cast<mouse_cursor_type>(18);
const char* const k_focus_bkgnd = "header_section_2_focus.png";
// Under the header; also the triangle's inset from the bar's bottom.
constexpr int k_header_pad = 16;
// Units by which repack() raises the body's top into the header bar.
constexpr int k_body_overlap = 6;

struct disclosure_paddings
{
	float left, right, bottom, top, gap;
};

// Each side goes from its own key through its axis to the all-sides key and ends at 0. The gap
// between children has no key of its own and starts at the vertical padding.
disclosure_paddings paddings_of(const gui_widget& w)
{
	return {w.get_property_float(gui_padding_left, gui_padding_horizontal, gui_padding_all, 0.0f),
		w.get_property_float(gui_padding_right, gui_padding_horizontal, gui_padding_all, 0.0f),
		w.get_property_float(gui_padding_bottom, gui_padding_vertical, gui_padding_all, 0.0f),
		w.get_property_float(gui_padding_top, gui_padding_vertical, gui_padding_all, 0.0f),
		w.get_property_float(gui_padding_vertical, gui_padding_all, 0.0f)};
}

// The disclosure sheet's size in units: whole width, whole height.
void sheet_size(const gui_theme* theme, int& w, int& h)
{
	w = h = 0;
	// Pixels divided by scale give units: a sheet 160 pixels high at scale 2 is 80 units, or 20
	// for each of its four rows. Without a usable image both sizes stay 0 and the header height
	// rests on the font alone.
	if (res_info_t* r = fetch_resource(theme->disclose, 1, 4, 0, 0); r && r->scale > 0)
	{
		w = (int)((float)r->width / r->scale);
		h = (int)((float)r->height / r->scale);
	}
}

} // namespace

gui_disclosure::gui_disclosure(const std::string& title, const std::string& bkgnd, bkgnd_mode_t mode, int id,
	gui_widget* parent, const gui_theme* theme, const gui_font_style_info& style,
	const gui_font_style_info& pressed_style, gui_controls_provider* provider, gui_text_provider* text_provider)
	: gui_widget(id, parent, title.empty() ? gui_wf_clips_children : 0), m_provider(provider),
	  m_text_provider(text_provider), m_style(style), m_pressed_style(pressed_style), m_theme(theme), m_title(title),
	  m_bkgnd(bkgnd), m_mode(mode)
{
	finish_construction();
}

// Uses id -1 for the provider calls and has no text provider, so an empty title stays empty.
gui_disclosure::gui_disclosure(const std::string& title, const std::string& bkgnd, bkgnd_mode_t mode,
	bool_2_way_binding_provider* binding, gui_widget* parent, const gui_theme* theme,
	const gui_font_style_info& style, const gui_font_style_info& pressed_style)
	: gui_widget(-1, parent, title.empty() ? gui_wf_clips_children : 0), m_provider(binding),
	  m_text_provider(nullptr), m_style(style), m_pressed_style(pressed_style), m_theme(theme), m_title(title),
	  m_bkgnd(bkgnd), m_mode(mode)
{
	finish_construction();
}

// Leaves m_title empty, so get_text() takes the title from the text provider.
gui_disclosure::gui_disclosure(const std::string& bkgnd, bkgnd_mode_t mode, int id,
	bool_2_way_binding_provider* binding, gui_widget* parent, const gui_theme* theme,
	const gui_font_style_info& style, const gui_font_style_info& pressed_style, gui_text_provider* text_provider)
	: gui_widget(id, parent, 0), m_provider(binding), m_text_provider(text_provider), m_style(style),
	  m_pressed_style(pressed_style), m_theme(theme), m_bkgnd(bkgnd), m_mode(mode)
{
	finish_construction();
}

void gui_disclosure::finish_construction()
{
	if (!m_provider)
		return;
	// Subscribes first and then takes over the current state, so the first draw does not mistake
	// an already open section for a change.
	m_provider->control_subscribe(-1, this, 0, 0);
	m_open = is_open_now();
}

// Any nonzero value counts as open; without a provider the section reads as closed.
bool gui_disclosure::is_open_now() { return m_provider && m_provider->get_control_value(get_id()) != 0.0f; }

std::string gui_disclosure::get_text()
{
	// A fixed title wins; the text provider is asked only when there is none.
	std::string text = m_title;
	if (text.empty() && m_text_provider)
		m_text_provider->get_text(get_id(), text);
	return text;
}

void gui_disclosure::toggle()
{
	// Flips the provider's value rather than m_open, which may lag behind it. Setting m_open here
	// keeps the next draw from asking for a second repack.
	const bool open = !is_open_now();
	if (m_provider)
		m_provider->set_control_value(get_id(), open ? 1.0f : 0.0f);
	m_open = open;
	inval_repack(gui_repack_self | gui_repack_min_width | gui_repack_min_height);
}

int gui_disclosure::get_disclosure_bar_height()
{
	OGL_font* f = m_style.get_main_font();
	const int line = f ? (int)f->get_line_height() : 0;
	int w, h;
	sheet_size(m_theme, w, h);
	// The taller of text line and triangle decides: a line of 14 and a sheet of 80 give max(14,
	// 20) + 16 = 36.
	return std::max(line, h / 4) + k_header_pad;
}

bool gui_disclosure::mouse_is_within_header_bounds(float x, float y, const int* b)
{
	// The edges themselves are outside. With the top at 200 and a bar of 36, y must lie strictly
	// between 164 and 200.
	return (float)b[0] < x && x < (float)b[2] && (float)(b[3] - get_disclosure_bar_height()) < y && y < (float)b[3];
}

gui_event_result gui_disclosure::click_down(float x, float y, int, int)
{
	int b[4];
	get_bounds(b);
	// Clicks below the bar are passed up and leave no pressed state behind.
	m_pressed = mouse_is_within_header_bounds(x, y, b) ? 1 : 0;
	return m_pressed ? gui_ate_it : gui_pass_it_up;
}

void gui_disclosure::click_up(float x, float y, int)
{
	int b[4];
	get_bounds(b);
	// Toggles only if the button is released over the header, so dragging off it cancels the
	// click.
	if (mouse_is_within_header_bounds(x, y, b))
		toggle();
	m_pressed = 0;
}

gui_event_result gui_disclosure::cursor_adjust(float x, float y, mouse_cursor_type* cursor)
{
	int b[4];
	get_bounds(b);
	if (!mouse_is_within_header_bounds(x, y, b))
		return gui_pass_it_up;
	*cursor = k_mc_button;
	return gui_ate_it;
}

void gui_disclosure::draw(OGL_draw_context* ctx, const int*, const int*)
{
	int b[4];
	get_bounds(b);
	const bool focused = has_focus();
	const int h = get_disclosure_bar_height();
	gui_plot_bkgnd(ctx, focused ? std::string(k_focus_bkgnd) : m_bkgnd, m_mode, b[0], b[3] - h, b[2], b[3],
		get_opacity());

	const bool open = is_open_now();
	// Picks the sheet row: 0 open, 1 open and highlighted, 2 closed, 3 closed and highlighted. A
	// closed header with focus gives 1 + 2 = 3.
	const int row = (m_pressed || focused ? 1 : 0) + (open ? 0 : 2);
	gui_plot_resource(ctx, m_theme->disclose, b[0] + 5, b[3] - h + k_header_pad, b[2], b[3], 0, row, 1, 4, 0, 1, 0,
		51, 1.0f, 0);

	gui_font_style_info& style = m_pressed ? m_pressed_style : m_style;
	int sw, sh;
	sheet_size(m_theme, sw, sh);
	// Unfocused, only the main colour turns to 51; the effect colour stays the style's.
	const colr_enum c1 = style.color1;
	if (!focused)
		style.color1 = 51;
	OGL_font* f = style.get_main_font();
	const float ascent = f ? f->get_line_ascent() : 0.0f;
	// Text starts after the triangle and ends 3 units before the right edge. With the left at 0, a
	// sheet width of 20 and the right at 300, x is 30 and the text gets 267.
	const int x = b[0] + 10 + sw;
	gui_draw_styled_text_no_wrap(ctx, &style, (float)x, (float)b[3] - ascent + 1.0f, get_text(), 0.0f,
		(float)(b[2] - x - 3), 0, 1.0f);
	// style refers to the member itself, so without this the colour set for drawing would stick.
	style.color1 = c1;

	// A value changed elsewhere without a message still opens or closes the body next frame.
	if (open != m_open)
	{
		m_open = open;
		inval_repack(gui_repack_self | gui_repack_min_width | gui_repack_min_height);
	}
}

void gui_disclosure::minimum_width(int& out)
{
	// The title does not count towards the width; closed, the paddings are all that is left.
	int widest = 0;
	if (is_open_now())
		for (int i = 0; i < count_children(); ++i)
			widest = std::max(widest, gui_width_for_widget(get_nth_child(i), 0, 0));
	const disclosure_paddings p = paddings_of(*this);
	out = (int)((float)widest + (p.left + p.right));
}

void gui_disclosure::minimum_height(int width, int& out)
{
	const disclosure_paddings p = paddings_of(*this);
	int sum = 0;
	if (is_open_now())
		for (int i = 0; i < count_children(); ++i)
		{
			// Every child adds a gap and the last line takes one back. Children of 20 and 30 with
			// a gap of 4 make 58, a bar of 36 plus 6 makes 100, and paddings of 5 and 5 less the
			// gap make 106.
			sum += gui_height_for_widget(get_nth_child(i), 0, 0, width);
			sum = (int)((float)sum + p.gap);
		}
	sum += get_disclosure_bar_height() + k_body_overlap;
	out = (int)((float)sum + ((p.bottom + p.top) - p.gap));
}

void gui_disclosure::repack()
{
	int b[4];
	get_bounds(b);
	const disclosure_paddings p = paddings_of(*this);
	const int cl = (int)((float)b[0] + p.left);
	const int cb = (int)((float)b[1] + p.bottom);
	const int cr = (int)((float)b[2] - p.right);
	// With the top at 200, no top padding and a bar of 36, the body starts at 200 - 36 + 6 = 170.
	const int ct = (int)((float)b[3] - p.top) - get_disclosure_bar_height() + k_body_overlap;
	const int aw = cr - cl, ah = ct - cb;
	m_open = is_open_now();
	int y = ct;
	for (int i = 0; i < count_children(); ++i)
	{
		gui_widget* child = get_nth_child(i);
		int space[4] = {cl, ct, cr, ct};
		const int w = gui_width_for_widget(child, aw, 0);
		const int h = gui_height_for_widget(child, ah, 0, aw);
		// Closed, the body is aligned into a zero-height line under the header.
		if (m_open)
		{
			// Children stack downwards from y. From 170, a child of height 20 gets 150 to 170, and
			// with a gap of 4 the next one starts at 146.
			space[1] = y - h;
			space[3] = y;
			y = (int)((float)(y - h) - p.gap);
		}
		gui_compute_child_bounds_for_space(child, w, h, space);
		child->set_bounds(space);
	}
}

void gui_disclosure::ReceiveMessage(long, long)
{
	// Any message asks for a new layout, whatever its arguments; repack() then reads the state and
	// brings m_open up to date.
	inval_repack(gui_repack_self | gui_repack_min_width | gui_repack_min_height);
}
