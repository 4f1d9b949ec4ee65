/*
 * Shows one content child through a viewport, shifted by m_x and m_y, inside a frame that makes
 * room for scrollbars. The bars, the wheel, direct calls and focus changes all alter the offset
 * and ask for a repack; compute_child_area then limits it and places the content. The bars read
 * the result back through get_value, get_page and get_range. The controller sizes itself from the
 * scroller's minimum sizes and gives an unneeded bar no thickness.
 */
#include "core/GUI/gui_scroller.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_plot_resource.h"

namespace {

// Units per wheel click.
constexpr float k_wheel_step = 50.0f;
// Half the revealed widget's size stays visible around it where the view allows.
constexpr float k_reveal_margin = 0.5f;

// The range has to be 0 or more: a negative one would come back as the offset.
float clamp_range(float v, float range)
{
	// A NaN offset would poison every later layout: it counts as the top.
	if (std::isnan(v) || v < 0.0f)
		return 0.0f;
	return std::min(v, range);
}

} // namespace

// ---- scroller ----

gui_scroller::gui_scroller(bool horizontal, bool vertical, const std::string& bkgnd, bkgnd_mode_t mode,
	gui_scroll_controller* owner)
	: gui_container(owner, gui_wf_takes_handoff | gui_wf_clips_children | gui_wf_focus_subspace),
	  m_h_scroll(horizontal || !vertical), m_v_scroll(vertical || !horizontal), m_bkgnd(bkgnd), m_mode(mode),
	  m_owner(owner)
{
}

void gui_scroller::set_id(int id)
{
	if (m_owner)
		m_owner->set_id(id);
	else
		gui_container::set_id(id);
}

// The width is settled first because the content's height is measured at that width. In a 200 by
// 100 view, content at least 300 wide and 400 high at that width gets 300 by 400. An axis that
// does not scroll keeps the view's size even if the content wants more.
void gui_scroller::content_size(int view_w, int view_h, int& w, int& h)
{
	w = view_w;
	h = view_h;
	gui_widget* content = count_children() ? get_nth_child(0) : nullptr;
	if (!content)
		return;
	if (m_h_scroll)
	{
		int mw = 0;
		content->get_minimum_width(mw);
		w = std::max(w, mw);
	}
	if (m_v_scroll)
	{
		int mh = 0;
		content->get_minimum_height(w, mh);
		h = std::max(h, mh);
	}
}

float gui_scroller::get_page(int axis)
{
	int b[4];
	get_bounds(b);
	return axis == 0 ? (float)(b[2] - b[0]) : (float)(b[3] - b[1]);
}

float gui_scroller::get_range(int axis)
{
	int b[4];
	get_bounds(b);
	const int vw = b[2] - b[0], vh = b[3] - b[1];
	int w, h;
	content_size(vw, vh, w, h);
	if (axis == 0)
		return m_h_scroll ? (float)std::max(0, w - vw) : 0.0f;
	return m_v_scroll ? (float)std::max(0, h - vh) : 0.0f;
}

// Also writes the offset back when the content has shrunk below it, so reading a value can ask for
// a repack. The vertical value is flipped: with a range of 300, an offset of 0 (the content's top)
// reads as 300.
float gui_scroller::get_value(int axis)
{
	const float rx = get_range(0), ry = get_range(1);
	const float x = clamp_range(m_x, rx), y = clamp_range(m_y, ry);
	if (x != m_x || y != m_y)
	{
		m_x = x;
		m_y = y;
		inval_repack(gui_repack_self);
	}
	// The scrollbar counts from the bottom.
	return axis == 0 ? m_x : ry - m_y;
}

// Stores the offset without limiting it; the scrollbars pass a limited value, and
// compute_child_area limits it again at layout. With a vertical range of 300, a value of 250
// becomes an offset of 50.
void gui_scroller::set_value(int axis, float value)
{
	if (axis == 0)
		m_x = value;
	else
		m_y = get_range(1) - value;
	inval_repack(gui_repack_self);
	// A copy: a subscriber may unsubscribe while it is told.
	const std::vector<scroll_subscriber*> subs = m_subscribers;
	// A subscriber removed by an earlier one is still called in this round, so it must stay alive
	// until the loop ends.
	for (scroll_subscriber* s : subs)
		s->scrolled_by_bar(m_x, m_y);
}

// A positive dy moves towards the content's top: from an offset of 120, a dy of 50 leads to 70.
void gui_scroller::scroll_by(float dx, float dy) { scroll_to(m_x + dx, m_y - dy); }

// Subscribers are not told of this move, unlike those by wheel or bar.
void gui_scroller::scroll_to(float x, float y)
{
	m_x = clamp_range(x, get_range(0));
	m_y = clamp_range(y, get_range(1));
	inval_repack(gui_repack_self);
}

void gui_scroller::set_scrollbar_opacity(float o)
{
	// A NaN opacity would make every later blend NaN: it counts as fully opaque.
	m_bar_opacity = std::isnan(o) ? 1.0f : std::clamp(o, 0.0f, 1.0f);
}

// Drops every entry of a subscriber that was added more than once.
void gui_scroller::unsubscribe(scroll_subscriber* s) { std::erase(m_subscribers, s); }

gui_event_result gui_scroller::scroll_wheel(float, float, int clicks)
{
	const float old_x = m_x, old_y = m_y;
	m_y = clamp_range(m_y + (float)clicks * -k_wheel_step, get_range(1));
	// Nothing moved: an enclosing scroller may take the wheel.
	if (m_y == std::trunc(old_y) && m_x == std::trunc(old_x))
		return gui_pass_it_up;
	const std::vector<scroll_subscriber*> subs = m_subscribers;
	for (scroll_subscriber* s : subs)
		s->scrolled_by_wheel(m_x, m_y);
	inval_repack(gui_repack_self);
	return gui_ate_it;
}

bool gui_scroller::reveal_rect(const Bbox2& r, float margin)
{
	int b[4];
	get_bounds(b);
	// The margin is a share of the rectangle's own size. For a view from 0 to 100 and a rectangle
	// from -40 to -20, a margin of 0.5 is 10 points, so dy is -50 and the rectangle ends up at 10
	// to 30.
	const int mx = (int)((r.right - r.left) * margin);
	const int my = (int)((r.top - r.bottom) * margin);
	double dx = 0, dy = 0;
	if (r.left < b[0] + mx)
		dx = r.left - (b[0] + mx);
	if (r.right > b[2] - mx)
		dx = r.right - (b[2] - mx);
	if (r.bottom < b[1] + my)
		dy = r.bottom - (b[1] + my);
	// This test comes last, so when the rectangle with its margins is taller than the view, the
	// top edge wins. The right edge wins in the same way.
	if (r.top > b[3] - my)
		dy = r.top - (b[3] - my);
	if (dx == 0 && dy == 0)
		return false;
	const float nx = clamp_range((float)(m_x + dx), get_range(0));
	const float ny = clamp_range((float)(m_y - dy), get_range(1));
	const bool changed = nx != m_x || ny != m_y;
	scroll_to(nx, ny);
	return changed;
}

// Climbs from the focused commander to the first widget below this scroller. Remembering that
// widget lets the user scroll away from it without being pulled back on the next frame.
void gui_scroller::do_focus_reveal_per_frame()
{
	if (!is_in_focus_chain())
		return;
	for (gui_commander* c = get_command_focus(); c && c != this; c = c->get_command_parent())
	{
		auto* w = dynamic_cast<gui_widget*>(c);
		if (!w)
			continue;
		if (w == m_last_revealed)
			return;
		int f[4];
		w->get_focus_bounds(f);
		Bbox2 r;
		r.left = std::min(f[0], f[2]);
		r.right = std::max(f[0], f[2]);
		r.bottom = std::min(f[1], f[3]);
		r.top = std::max(f[1], f[3]);
		reveal_rect(r, k_reveal_margin);
		m_last_revealed = w;
		return;
	}
}

void gui_scroller::draw(OGL_draw_context* ctx, const int*, const int*)
{
	do_focus_reveal_per_frame();
	int b[4];
	get_bounds(b);
	gui_plot_bkgnd(ctx, m_bkgnd, m_mode, b[0], b[1], b[2], b[3], get_opacity() * m_bar_opacity);
}

void gui_scroller::minimum_width(int& out)
{
	out = 0;
	if (count_children())
		get_nth_child(0)->get_minimum_width(out);
}

// Widens the measuring width just as content_size does, so both arrive at the same height.
void gui_scroller::minimum_height(int width, int& out)
{
	out = 0;
	if (!count_children())
		return;
	gui_widget* content = get_nth_child(0);
	if (m_h_scroll)
	{
		int mw = 0;
		content->get_minimum_width(mw);
		width = std::max(width, mw);
	}
	content->get_minimum_height(width, out);
}

// Limits the offset here too, so content that has shrunk is placed correctly in the same layout.
// The content hangs from the view's top edge: in a view from 0 to 100, content 400 high at an
// offset of 50 runs from -250 to 150.
void gui_scroller::compute_child_area(const int* b, int, int* out)
{
	const int vw = b[2] - b[0], vh = b[3] - b[1];
	int w, h;
	content_size(vw, vh, w, h);
	m_y = clamp_range(m_y, (float)std::max(0, h - vh));
	m_x = clamp_range(m_x, (float)std::max(0, w - vw));
	out[0] = (int)((float)b[0] - m_x);
	out[2] = out[0] + w;
	out[3] = (int)((float)b[3] + m_y);
	out[1] = out[3] - h;
}

// ---- controller ----

gui_scroll_controller::gui_scroll_controller(bool horizontal, bool vertical, const std::string& bkgnd,
	gui_widget* parent, const gui_theme* theme)
	: gui_container(parent, 0), m_theme(theme), m_h_allowed(horizontal), m_v_allowed(vertical)
{
	// The creation order matters: compute_child_area expects the scroller at index 0, the
	// horizontal bar at 1 and the vertical bar at 2.
	m_scroller = new gui_scroller(horizontal, vertical, bkgnd, gui_bkgnd_stretch_xy, this);
	m_h_bar = new gui_scrollbar(0, m_scroller, 0, this, theme);
	m_v_bar = new gui_scrollbar(1, m_scroller, 1, this, theme);
}

bool gui_scroll_controller::needs_horizontal_scroll(const int* b)
{
	int mw = 0;
	m_scroller->get_minimum_width(mw);
	return b[2] - b[0] < mw;
}

bool gui_scroll_controller::needs_vertical_scroll(const int* b)
{
	int sv = 0;
	if (m_v_allowed)
		m_v_bar->get_minimum_width(sv);
	int mh = 0;
	m_scroller->get_minimum_height(b[2] - b[0] - sv, mh);
	return b[3] - b[1] < mh;
}

void gui_scroll_controller::draw(OGL_draw_context* ctx, const int*, const int*)
{
	// Copied on each draw, so a change of opacity in the scroller needs no notice to the bars.
	m_h_bar->set_opacity(m_scroller->get_scrollbar_opacity());
	m_v_bar->set_opacity(m_scroller->get_scrollbar_opacity());
	if (!(m_h_allowed && m_v_allowed))
		return;
	int b[4];
	get_bounds(b);
	gui_plot_resource(ctx, m_theme->scrollbar_corner, b[0], b[1], b[2], b[3], 0, 0, 1, 1, 2, 0, 0, 51, 1.0f, 0);
}

void gui_scroll_controller::minimum_width(int& out)
{
	m_scroller->get_minimum_width(out);
	if (m_v_allowed)
	{
		int sv = 0;
		m_v_bar->get_minimum_width(sv);
		out += sv;
	}
}

// Ignores the offered width and measures at the scroller's minimum width. Room for the horizontal
// bar is added whenever that axis is allowed, needed or not.
void gui_scroll_controller::minimum_height(int, int& out)
{
	int mw = 0;
	m_scroller->get_minimum_width(mw);
	m_scroller->get_minimum_height(mw, out);
	if (m_h_allowed)
	{
		int bw = 0, sb = 0;
		m_h_bar->get_minimum_width(bw);
		m_h_bar->get_minimum_height(bw, sb);
		out += sb;
	}
	out = std::min(out, m_max_height);
}

void gui_scroll_controller::compute_child_area(const int* b, int index, int* out)
{
	int bw = 0, sb = 0, sv = 0;
	m_h_bar->get_minimum_width(bw);
	m_h_bar->get_minimum_height(bw, sb);
	m_v_bar->get_minimum_width(sv);
	int mw = 0;
	m_scroller->get_minimum_width(mw);
	if (!(m_h_allowed && b[2] - b[0] < mw))
		sb = 0;
	int mh = 0;
	// The height is measured with the vertical bar's width already taken off, so sv may be cleared
	// only afterwards. In a 200 by 100 frame with bars 16 thick, content 150 wide and 300 high
	// needs just the vertical bar: the scroller gets 0 to 184 across and the horizontal bar is
	// flat.
	m_scroller->get_minimum_height(b[2] - b[0] - sv, mh);
	if (!(m_v_allowed && b[3] - b[1] < mh))
		sv = 0;
	const int l = b[0], bo = b[1], r = b[2], t = b[3];
	switch (index)
	{
	case 0: out[0] = l, out[1] = bo + sb, out[2] = r - sv, out[3] = t; break;
	case 1: out[0] = l, out[1] = bo, out[2] = r - sv, out[3] = bo + sb; break;
	case 2: out[0] = r - sv, out[1] = bo + sb, out[2] = r, out[3] = t; break;
	default: out[0] = l, out[1] = bo, out[2] = r, out[3] = t; break;
	}
	// A frame narrower or lower than a bar would otherwise give an area with crossed edges.
	out[2] = std::max(out[2], out[0]);
	out[3] = std::max(out[3], out[1]);
}
