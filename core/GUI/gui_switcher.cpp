#include "core/GUI/gui_switcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/GUI/gui_providers.h"
#include "core/types/ytim_state.h"

namespace {

// Pages may be pulled this far past either end.
constexpr float k_overpull = 0.2f;
// The animation approaches the chosen page at this rate per second.
constexpr float k_approach_rate = 7.0f;

} // namespace

gui_switcher::gui_switcher(int id, gui_controls_provider* provider, gui_widget* parent, bool swipable,
	bool second_flag)
	: gui_widget(id, parent, swipable ? (gui_wf_takes_handoff | gui_wf_clips_children) : 0),
	  m_provider(provider), m_swipable(swipable), m_second_flag(second_flag)
{
	if (m_provider)
		m_provider->control_subscribe(id, this, 0, 0);
}

int gui_switcher::get_current_child()
{
	const int n = count_children();
	if (n == 0)
		return 0;
	const float value = m_provider ? m_provider->get_control_value(get_id()) : 0.0f;
	// Converting NaN or a value beyond int's range is undefined: such a value selects nothing.
	if (!(value >= -2147483648.0f && value < 2147483648.0f))
		return n;
	const int wanted = (int)value;
	for (int i = 0; i < n; ++i)
		if (get_nth_child(i)->get_id() == wanted)
			return i;
	return n;
}

gui_event_result gui_switcher::click_down(float x, float, int button, int)
{
	if (!m_swipable || button != 0 || !m_provider || !m_provider->is_control_enabled(get_id()))
		return gui_pass_it_up;
	m_dragging = 1;
	m_last_x = x;
	m_last_step = 0.0f;
	return gui_ate_it;
}

gui_event_result gui_switcher::click_drag(float x, float, int)
{
	int b[4];
	get_bounds(b);
	const int w = b[2] - b[0];
	m_last_step = x - m_last_x;
	if (w > 0)
	{
		const float moved = m_position - m_last_step / (float)w;
		if (moved >= -k_overpull && moved <= (float)(count_children() - 1) + k_overpull)
			m_position = moved;
	}
	m_last_x = x;
	inval_repack(gui_repack_self);
	return gui_ate_it;
}

void gui_switcher::click_up(float, float, int)
{
	const int n = count_children();
	int b[4];
	get_bounds(b);
	const int w = b[2] - b[0];
	if (n > 0 && m_provider)
	{
		const int c = get_current_child();
		const float d = m_position - (float)c;
		// A flick needs a shorter pull than a slow drag (more than half a page); on a switcher
		// without width no flick is long enough.
		const float flick = w > 0 ? 60.0f / (float)w : std::numeric_limits<float>::infinity();
		const float threshold = std::fabs(m_last_step) > 4.0f ? flick : 0.5f;
		if (d < -threshold && c > 0)
			m_provider->set_control_value(get_id(), (float)get_nth_child(c - 1)->get_id());
		else if (d > threshold && c < n - 1)
			m_provider->set_control_value(get_id(), (float)get_nth_child(c + 1)->get_id());
	}
	m_dragging = 0;
	inval_repack(gui_repack_self);
}

void gui_switcher::click_cancel(int)
{
	m_dragging = 0;
	inval_repack(gui_repack_self);
}

void gui_switcher::repack()
{
	int b[4];
	get_bounds(b);
	const int w = b[2] - b[0];
	const int n = count_children();
	const int c = get_current_child();

	if (!m_swipable)
		m_position = (float)c;
	else if (!m_dragging && m_position != (float)c)
	{
		// Keep repacking every frame until the position arrives.
		inval_repack(gui_repack_self);
		if (std::fabs(m_position - (float)c) < 0.001f)
			m_position = (float)c;
		else
		{
			const float k = k_approach_rate * ytim_clock().prd_clamped;
			m_position = k * (float)c + (1.0f - k) * m_position;
		}
	}

	for (int i = 0; i < n; ++i)
	{
		const int left = (int)(std::roundf(((float)i - m_position) * (float)w) + (float)b[0]);
		get_nth_child(i)->set_bounds(left, b[1], left + w, b[3]);
	}

	if (c < n)
	{
		gui_widget* page = get_nth_child(c);
		// A page with nothing that can take the focus must not leave it on a page moved away.
		if (get_focused_child() != page && !move_my_focus_to(page))
			clear_focus_inside();
	}
	else
		clear_focus_inside();
}

void gui_switcher::clear_focus_inside()
{
	gui_commander* focused = get_focused_child();
	if (!focused)
		return;
	if (is_in_focus_chain())
		focused->give_up_focus();
	else
		move_my_focus_to(nullptr);  // a latent focus must not come back on a page moved away
}

void gui_switcher::minimum_width(int& out)
{
	out = 0;
	for (int i = 0; i < count_children(); ++i)
	{
		int mw = 0;
		get_nth_child(i)->get_minimum_width(mw);
		out = std::max(out, mw);
	}
}

void gui_switcher::minimum_height(int width, int& out)
{
	out = 0;
	for (int i = 0; i < count_children(); ++i)
	{
		int mh = 0;
		get_nth_child(i)->get_minimum_height(width, mh);
		out = std::max(out, mh);
	}
}

void gui_switcher::ReceiveMessage(long, long) { inval_repack(gui_repack_self); }
