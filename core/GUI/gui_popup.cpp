/*
 * Hands the popup focus from widget to widget and runs a host's popup from opening to dismissal. A
 * press is offered to the popup's eligible widgets, and the one that takes it receives the drags
 * and the release; a press nobody takes closes the popup. Drawing measures, places and packs the
 * popup anew each time.
 */
#include "core/GUI/gui_popup.h"

#include <algorithm>

#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_small_widgets.h"
#include "core/ui/wmgr.h"

void gui_take_popup_focus(gui_widget* w)
{
	gui_widget* old = gui_event_dispatcher::get_popup_focus();
	// The old holder is told while the dispatcher still names it; taking the focus again tells
	// nobody.
	if (old && old != w)
		old->lose_popup_focus();
	gui_event_dispatcher::set_popup_focus(w);
}

void gui_lose_popup_focus(gui_widget*)
{
	// The argument is not consulted: whoever holds the focus is released.
	gui_widget* holder = gui_event_dispatcher::get_popup_focus();
	if (!holder)
		return;
	holder->lose_popup_focus();
	gui_event_dispatcher::set_popup_focus(nullptr);
}

gui_popup_host::gui_popup_host(int id, gui_widget* parent, gui_widget_flags flags) : gui_widget(id, parent, flags) {}

gui_popup_host::~gui_popup_host()
{
	// Cleared without a callback, so the dispatcher keeps no pointer to a destroyed host.
	if (gui_event_dispatcher::get_popup_focus() == this)
		gui_event_dispatcher::set_popup_focus(nullptr);
	delete m_popup;
}

void gui_popup_host::set_popup_widget(gui_widget* popup)
{
	if (popup == m_popup)
		return;
	delete m_popup;
	m_popup = popup;
}

void gui_popup_host::begin_popup()
{
	m_open = true;
	gui_take_popup_focus(this);
}

void gui_popup_host::end_popup()
{
	m_click_owner = nullptr;
	m_open = false;
	m_dismissing_click = false;
	gui_lose_popup_focus(this);
}

void gui_popup_host::end_popup_internal()
{
	// Unlike end_popup, this keeps the click owner, so the release of the press that closed the
	// popup still reaches it.
	m_open = false;
	gui_lose_popup_focus(this);
}

bool gui_popup_host::handle_click_down(float x, float y, int button, int clicks)
{
	if (!m_open)
		return false;
	m_click_eligible.clear();
	m_click_owner = nullptr;
	if (m_popup)
		m_popup->get_all_click_eligible_widgets_recursive(x, y, button, clicks, m_click_eligible);
	for (gui_widget* w : m_click_eligible)
		if (w->click_down(x, y, button, clicks) == gui_ate_it)
		{
			m_click_owner = w;
			break;
		}
	// m_open is tested again because a click_down above may have closed the popup itself.
	if (m_open && !m_click_owner)
	{
		m_open = false;
		m_dismissing_click = true;
		gui_lose_popup_focus(this);
		popup_dismissed();
		return true;
	}
	return m_click_owner != nullptr;
}

bool gui_popup_host::handle_click_drag(float x, float y, int button)
{
	// A closed popup still takes the rest of a press that began while it was open.
	if (!m_open && !m_dismissing_click && !m_click_owner)
		return false;
	if (m_click_owner)
		m_click_owner->click_drag(x, y, button);
	return true;
}

bool gui_popup_host::handle_click_up(float x, float y, int button)
{
	if (!m_open && !m_dismissing_click && !m_click_owner)
		return false;
	if (m_click_owner)
		m_click_owner->click_up(x, y, button);
	m_dismissing_click = false;
	m_click_owner = nullptr;
	m_click_eligible.clear();
	return true;
}

gui_event_result gui_popup_host::cursor_adjust(float x, float y, mouse_cursor_type* cursor)
{
	for (gui_widget* w : m_click_eligible)
		if (w->cursor_adjust(x, y, cursor) == gui_ate_it)
			return gui_ate_it;
	*cursor = mc_default;
	return gui_ate_it;
}

// y grows upward. At left 700, top 300, a 200 x 150 popup on an 800 wide screen moves to 600 -
// 800.
void gui_popup_host::place_popup(int left, int top, int width, int min_width, int min_height, int screen_w,
	int screen_h, int* out)
{
	const int w = std::max(width, min_width), h = min_height;
	int r[4] = {left, top - h, left + w, top};
	if (r[0] < 0)
	{
		r[0] = 0;
		r[2] = w;
	}
	else if (r[2] > screen_w)
	{
		r[2] = screen_w;
		r[0] = screen_w - w;
	}
	if (r[1] < 40)
	{
		r[1] = 40;
		r[3] = 40 + h;
	}
	else if (r[3] > screen_h - 40)
	{
		r[3] = screen_h - 40;
		r[1] = std::max(40, r[3] - h);
	}
	// A popup too tall for the 40 unit margins loses height at the top.
	r[3] = std::min(r[3], screen_h - 40);
	std::copy(r, r + 4, out);
}

void gui_popup_host::draw_popup(OGL_draw_context* ctx)
{
	if (!m_popup)
		return;
	int min_w = 0, min_h = 0;
	m_popup->get_minimum_width(min_w);
	int left = 0, top = 0, width = 0;
	get_popup_anchor(left, top, width);
	// Height is asked for after width because it takes the width as input.
	m_popup->get_minimum_height(min_w, min_h);
	int screen[4];
	gui_get_screen_bounds(screen);
	int r[4];
	place_popup(left, top, width, min_w, min_h, screen[2], screen[3], r);
	gui_repack_recursive(m_popup, r);
	gui_draw_loop_ex(ctx, m_popup, 1.0f, r, r, true);
}

bool popup_get_virtual_monitor_for_box(const int* box, int* out)
{
	const auto found = wmgr_get_virtual_monitor_for_box(box, out);
	return found.first || found.second;
}
