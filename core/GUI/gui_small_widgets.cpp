/*
 * Sizes and draws a handful of small widgets and routes their input, with one helper that turns
 * the window's pixel size into UI units. Control values, page limits and image sizes are read
 * again at each use instead of being kept in the widgets, so a provider that was handed in has to
 * stay valid as long as its widget is used. Measuring and drawing share the same helpers, which
 * keeps a widget's minimum size in step with what it paints. In the dial, a press sets the drag
 * flag, a drag writes the angle to the provider, a release or cancel clears the flag, and drawing
 * reads both. The notice box measures its children first and then derives its own place from the
 * screen size.
 */
#include "core/GUI/gui_small_widgets.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/OGL/OGL_rounded_box.h"
#include "core/ui/wins.h"

void gui_get_screen_bounds(int* ltrb)
{
	// A zero, negative or NaN multiplier fails the comparison and counts as 1, so the divisions
	// below stay meaningful. A 3840 pixel wide window at multiplier 2 gives 1920 units.
	const float m = wins.pixel_multiplier > 0.0f ? wins.pixel_multiplier : 1.0f;
	ltrb[0] = 0;
	ltrb[1] = 0;
	ltrb[2] = gui_clamped_int((float)wins.win_width / m, 0, INT_MAX);
	ltrb[3] = gui_clamped_int((float)wins.win_height / m, 0, INT_MAX);
}

namespace {

// An image's size in UI units, truncated; 0 when it is missing.
void small_image_size(const std::string& name, int rows, int& w, int& h)
{
	// Both sizes are cleared before the lookup, so the early return leaves zeros and callers need
	// no separate check for a missing image.
	w = h = 0;
	res_info_t* r = name.empty() ? nullptr : fetch_resource(name, 1, rows, 2, 0);
	// Written as a negated comparison so that a NaN scale is refused along with zero and negative
	// ones, before it is used as a divisor.
	if (!r || !(r->scale > 0.0f))
		return;
	w = (int)((float)r->width / r->scale);
	h = (int)((float)r->height / r->scale);
}

} // namespace

// ---- spacer ----

gui_spacer::gui_spacer(int width, int height, gui_widget* parent)
	: gui_widget(parent, 0), m_width(width), m_height(height)
{
}

// ---- dynamic spacer ----

gui_dynamic_spacer::gui_dynamic_spacer(int id, gui_orientation_t orientation, gui_widget* parent,
	gui_controls_provider* provider)
	: gui_widget(id, parent, 0), m_provider(provider), m_orientation(orientation)
{
	// The subscription is what leads to ReceiveMessage; without a provider the spacer stays at
	// length 0.
	if (m_provider)
		m_provider->control_subscribe(id, this, 0, 0);
}

int gui_dynamic_spacer::length() const
{
	// A negative or NaN length would hand the layout a negative minimum: 0 instead.
	return m_provider ? gui_clamped_int(m_provider->get_control_value(get_id()), 0, INT_MAX) : 0;
}

void gui_dynamic_spacer::minimum_width(int& out)
{
	// Only the axis along the orientation takes the control's length; the other axis asks for no
	// room.
	out = m_orientation == gui_orient_horizontal ? length() : 0;
}

void gui_dynamic_spacer::minimum_height(int, int& out)
{
	out = m_orientation == gui_orient_horizontal ? 0 : length();
}

void gui_dynamic_spacer::ReceiveMessage(long, long)
{
	// The message's content is not looked at: length() reads the value afresh, so it is enough to
	// mark the minimum sizes as outdated.
	inval_repack(gui_repack_min_width | gui_repack_min_height);
}

// ---- mouse catcher ----

gui_mouse_catcher::gui_mouse_catcher(gui_mouse_catcher_provider* provider, gui_widget* parent)
	: gui_widget(parent, 0), m_provider(provider)
{
}

gui_event_result gui_mouse_catcher::click_down(float x, float y, int button, int clicks)
{
	// Without a provider the press is passed up, so a parent can still handle it. Drags and wheel
	// turns follow the same rule.
	return m_provider ? m_provider->mc_click_down(x, y, button, clicks) : gui_pass_it_up;
}

gui_event_result gui_mouse_catcher::click_drag(float x, float y, int button)
{
	return m_provider ? m_provider->mc_click_drag(x, y, button) : gui_pass_it_up;
}

void gui_mouse_catcher::click_up(float x, float y, int button)
{
	if (m_provider)
		m_provider->mc_click_up(x, y, button);
}

void gui_mouse_catcher::click_cancel(int button)
{
	if (m_provider)
		m_provider->mc_click_cancel(button);
}

gui_event_result gui_mouse_catcher::scroll_wheel(float x, float y, int clicks)
{
	return m_provider ? m_provider->mc_scroll_wheel(x, y, clicks) : gui_pass_it_up;
}

gui_event_result gui_mouse_catcher::cursor_adjust(float, float, mouse_cursor_type* cursor)
{
	// The cursor depends on hovering alone and does not ask the provider. The result is claimed
	// even when no cursor pointer was given.
	if (!is_hovered())
		return gui_pass_it_up;
	if (cursor)
		*cursor = mc_default;
	return gui_ate_it;
}

void gui_mouse_catcher::repack()
{
	// Only the first child is placed, over the catcher's full area, while the minimum sizes below
	// take every child into account.
	if (gui_widget* child = get_nth_child(0))
	{
		int b[4];
		get_bounds(b);
		child->set_bounds(b);
	}
}

bool gui_mouse_catcher::gesture_can_begin(const gui_gesture_recognizer* r)
{
	// With no provider to object, gestures are allowed to begin.
	return m_provider ? m_provider->mc_gesture_can_begin(r) : true;
}

void gui_mouse_catcher::minimum_width(int& out)
{
	// Children overlap rather than line up, so the largest minimum counts, not the sum. The height
	// works the same way at the given width.
	out = 0;
	for (int i = 0; i < count_children(); ++i)
		if (gui_widget* c = get_nth_child(i))
		{
			int w = 0;
			c->get_minimum_width(w);
			out = std::max(out, w);
		}
}

void gui_mouse_catcher::minimum_height(int width, int& out)
{
	out = 0;
	for (int i = 0; i < count_children(); ++i)
		if (gui_widget* c = get_nth_child(i))
		{
			int h = 0;
			c->get_minimum_height(width, h);
			out = std::max(out, h);
		}
}

// ---- page control ----

gui_page_control::gui_page_control(int id, gui_controls_provider* provider, gui_widget* parent,
	const std::string& dot, const std::string& track, const std::string& position)
	: gui_widget(id, parent, 0), m_provider(provider), m_dot(dot), m_track(track), m_position(position)
{
}

int gui_page_control::pages() const
{
	if (!m_provider)
		return 0;
	float lo = 0, hi = 0;
	m_provider->get_control_limits(get_id(), lo, hi);
	// Both limits are inclusive: 0 to 4 makes 5 pages. The sum is done in double so that large
	// float limits are not rounded further before the range checks.
	const double n = (double)hi - (double)lo + 1.0;
	// NaN, reversed limits and absurd counts stay inside int.
	if (!(n >= 0.0))
		return 0;
	return n >= (double)INT_MAX ? INT_MAX : (int)n;
}

int gui_page_control::current() const
{
	// The value is used as a zero-based page index. It is not capped at the page count here;
	// draw() deals with an index past the end.
	return m_provider ? gui_clamped_int(m_provider->get_control_value(get_id()), 0, INT_MAX) : 0;
}

void gui_page_control::minimum_width(int& out)
{
	const int n = pages();
	int w = 0, h = 0;
	if (n < k_switch_over)
	{
		small_image_size(m_dot, 2, w, h);
		// There are n dots with n - 1 gaps, each gap as wide as a dot: 5 dots of width 10 need 9 *
		// 10 = 90. With no pages the width is 0 instead of a negative number.
		out = n > 0 ? (2 * n - 1) * w : 0;
	}
	else
	{
		small_image_size(m_track, 1, w, h);
		out = w;
	}
}

void gui_page_control::minimum_height(int, int& out)
{
	int w = 0, h = 0;
	if (pages() < k_switch_over)
	{
		small_image_size(m_dot, 2, w, h);
		// The dot image stacks two rows, so one dot is half the image's height.
		out = h / 2;
	}
	else
	{
		small_image_size(m_track, 1, w, h);
		out = h;
	}
}

void gui_page_control::draw(OGL_draw_context* ctx, const int*, const int*)
{
	const int n = pages();
	// Past this point there is at least one page, which also proves that m_provider is set, since
	// pages() returns 0 without one. The direct provider calls further down rely on that, and so
	// does the division by n.
	if (n <= 0)
		return;
	int b[4];
	get_bounds(b);
	const int cur = current();
	if (n < k_switch_over)
	{
		int dw = 0, dh = 0;
		small_image_size(m_dot, 2, dw, dh);
		// Centres the row of dots: half of what the width leaves over goes to the left. With 3
		// dots of width 10 in a width of 100, (-50 + 100) / 2 = 25, so the dots start at 25, 45
		// and 65 and the last ends at 75.
		int x = b[0] + ((1 - 2 * n) * dw + (b[2] - b[0])) / 2;
		for (int k = 0; k < n; ++k, x += 2 * dw)
			gui_plot_resource(ctx, m_dot, x, b[1], x + dw, b[3], 0, k == cur ? 1 : 0, 1, 2, 0, 1, 0, 51, 1.0f, 0);
		return;
	}
	gui_plot_resource(ctx, m_track, b[0], b[1], b[2], b[3], 0, 0, 1, 1, 3, 1, 0, 51, 1.0f, 0);
	// The division truncates, so the segments may not fill the track: 100 units over 8 pages give
	// 12 each and leave 4 over. At least 1 keeps the marker from losing its width when there are
	// more pages than units.
	const int segment = std::max(1, (b[2] - b[0]) / n);
	// A value past the last page would put the marker beyond the track: it shows at the last page.
	const int page = std::min(cur, n - 1);
	// The product is formed in long long because a huge page count could overflow int. The cap
	// keeps the marker's start within the track when segments were raised to 1.
	const int x = b[0] + (int)std::min<long long>((long long)segment * page, b[2] - b[0]);
	float lo = 0, hi = 0;
	m_provider->get_control_limits(get_id(), lo, hi);
	const float value = m_provider->get_control_value(get_id());
	// On the last page the marker is stretched to the track's right edge to take up the division's
	// remainder. In a 100 wide track with 8 pages it runs from 84 to 100, not to 96.
	const int right = value == hi || cur > page ? b[2] : x + segment;
	gui_plot_resource(ctx, m_position, x, b[1], right, b[3], 0, 0, 1, 1, 3, 1, 0, 51, 1.0f, 0);
}

// ---- wind dial ----

gui_wind_dial::gui_wind_dial(int id, const std::string& face, const std::string& needle, const std::string& focus,
	gui_controls_provider* provider, gui_widget* parent, gui_direction_convention convention)
	: gui_widget(id, parent, 0), m_face(face), m_needle(needle), m_provider(provider), m_convention(convention)
{
	set_focus_res(focus);
}

gui_wind_dial::gui_wind_dial(abstract_2_way_binding_provider* binding, const std::string& face,
	const std::string& needle, const std::string& focus, gui_widget* parent, gui_direction_convention convention)
	: gui_wind_dial(-1, face, needle, focus, binding, parent, convention)
{
}

float gui_wind_dial::angle_for(float dx, float dy)
{
	// With dx as the first argument the angle is measured clockwise from straight up instead of
	// counter-clockwise from the right: (1, 0) gives 90. Straight left gives -90, which the loop
	// below turns into 269.
	float a = std::atan2(dx, dy) * 57.295776f;
	if (!std::isfinite(a))
		return 360.0f;
	// 359 steps, not 360: the value lies in 1..360 and straight up gives 359.
	while (a < 1.0f)
		a += 359.0f;
	while (a > 360.0f)
		a -= 359.0f;
	return a;
}

float gui_wind_dial::needle_angle(float value, gui_direction_convention convention)
{
	// The value is subtracted because directions grow clockwise while the drawn rotation grows
	// counter-clockwise. A value of 90 gives 90 under gui_direction_from and -90, later 270, under
	// gui_direction_to.
	float a = (convention == gui_direction_from ? 180.0f : 0.0f) - value;
	// fmod instead of stepping: stepping would never end for an infinite value and hang on a huge
	// one (360 is below its float spacing); a value with no angle shows 0.
	if (!std::isfinite(a))
		return 0.0f;
	a = std::fmod(a, 360.0f);
	// fmod keeps the sign of its first argument, so a negative remainder is lifted by one turn:
	// -90 becomes 270.
	if (a < 0.0f)
		a += 360.0f;
	return a;
}

void gui_wind_dial::minimum_width(int& out)
{
	int fw = 0, fh = 0, nw = 0, nh = 0;
	small_image_size(m_face, 1, fw, fh);
	small_image_size(m_needle, 1, nw, nh);
	// The needle turns, so its length, one of the two rows in its image, counts for the width as
	// well as for the height.
	out = std::max(fw, nh / 2);
}

void gui_wind_dial::minimum_height(int, int& out)
{
	int fw = 0, fh = 0, nw = 0, nh = 0;
	small_image_size(m_face, 1, fw, fh);
	small_image_size(m_needle, 1, nw, nh);
	out = std::max(fh, nh / 2);
}

void gui_wind_dial::draw(OGL_draw_context* ctx, const int*, const int*)
{
	int b[4];
	get_bounds(b);
	gui_plot_resource(ctx, m_face, b[0], b[1], b[2], b[3], 0, 0, 1, 1, 1, 1, 0, 51, 1.0f, 0);

	int nw = 0, nh = 0;
	small_image_size(m_needle, 1, nw, nh);
	// A missing needle image has size 0 and is skipped; the face and the focus mark are still
	// drawn.
	if (nw > 0 && nh > 0)
	{
		const float value = m_provider ? m_provider->get_control_value(get_id()) : 0.0f;
		const float rad = needle_angle(value, m_convention) / 57.295776f;
		const float c = std::cos(rad), s = std::sin(rad);
		const float cx = (float)(b[0] + b[2]) * 0.5f, cy = (float)(b[1] + b[3]) * 0.5f;
		// Half the size of a single needle row. The corners are laid out around (0, 0) so that the
		// rotation turns the needle about its middle.
		const float hw = (float)nw * 0.5f, hh = (float)(nh / 2) * 0.5f;
		float px[4], py[4];
		const float corners[4][2] = {{-hw, -hh}, {-hw, hh}, {hw, hh}, {hw, -hh}};
		for (int k = 0; k < 4; ++k)
		{
			// A plain rotation by rad followed by a shift to the dial's centre. At 90 degrees c is
			// 0 and s is 1, so the corner (-hw, -hh) lands at (hh, -hw) from the centre.
			px[k] = cx + corners[k][0] * c - corners[k][1] * s;
			py[k] = cy + corners[k][0] * s + corners[k][1] * c;
		}
		// Row 0 of the needle while idle, row 1 while dragging.
		const int h = nh / 2, v0 = m_dragging ? h : 0;
		gui_plot_resource_region(ctx, m_needle, px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3], 0, v0, nw,
			v0 + h, 51, 1.0f, 0, 1, 1);
	}
	if (has_focus())
		gui_force_draw_focus(ctx, this, get_focus_res());
}

gui_event_result gui_wind_dial::click_down(float, float, int, int)
{
	// A press only switches the needle's look; the value stays as it is until the first drag.
	m_dragging = true;
	return gui_ate_it;
}

gui_event_result gui_wind_dial::click_drag(float x, float y, int)
{
	int b[4];
	get_bounds(b);
	const float cx = (float)(b[0] + b[2]) * 0.5f, cy = (float)(b[1] + b[3]) * 0.5f;
	// Only the direction from the centre matters, not the distance. The value goes to the provider
	// and the needle follows when draw() reads it back.
	if (m_provider)
		m_provider->set_control_value(get_id(), angle_for(x - cx, y - cy));
	return gui_ate_it;
}

void gui_wind_dial::click_up(float, float, int)
{
	// The value from the last drag stays; the release position is not applied.
	m_dragging = false;
}

void gui_wind_dial::click_cancel(int)
{
	m_dragging = false;
}

gui_event_result gui_wind_dial::cursor_adjust(float, float, mouse_cursor_type* cursor)
{
	if (!is_hovered())
		return gui_pass_it_up;
	if (cursor)
		*cursor = mc_handle;
	return gui_ate_it;
}

// ---- overlay ----

void gui_overlay::repack()
{
	// The overlay's own bounds and the child's come from a single call, so both rest on the same
	// measurements.
	int mine[4], child[4];
	calculate_my_bounds(mine, child);
	set_bounds(mine);
	if (gui_widget* c = get_nth_child(0))
		c->set_bounds(child);
}

// ---- growl message ----

gui_growl_message::gui_growl_message(gui_widget* parent) : gui_overlay(parent, 0) {}

void gui_growl_message::minimum_width(int& out)
{
	int best = 0;
	for (int i = 0; i < count_children(); ++i)
		if (gui_widget* c = get_nth_child(i))
		{
			int w = 0;
			c->get_minimum_width(w);
			best = std::max(best, w);
		}
	// The margin is added on both sides, so even an empty box is 2 * k_margin wide.
	out = best + 2 * k_margin;
}

void gui_growl_message::minimum_height(int width, int& out)
{
	int best = 0;
	for (int i = 0; i < count_children(); ++i)
		if (gui_widget* c = get_nth_child(i))
		{
			int h = 0;
			c->get_minimum_height(width, h);
			best = std::max(best, h);
		}
	out = best + 2 * k_margin;
}

void gui_growl_message::calculate_my_bounds(int* mine, int* child)
{
	int w = 0, h = 0;
	// The width has to come first because the height depends on it. minimum_height() hands its
	// width straight to the children, so the margins are taken off here. A 200 by 50 child gives a
	// 240 by 90 box; on a 1000 wide screen the box spans 380 to 620 and the child 400 to 600.
	minimum_width(w);
	minimum_height(w - 2 * k_margin, h);
	int screen[4];
	gui_get_screen_bounds(screen);
	const int x = (screen[2] - w) / 2;
	mine[0] = x;
	mine[1] = k_bottom;
	mine[2] = x + w;
	mine[3] = k_bottom + h;
	child[0] = x + k_margin;
	child[1] = k_bottom + k_margin;
	child[2] = x + w - k_margin;
	child[3] = k_bottom + h - k_margin;
}

void gui_growl_message::draw(OGL_draw_context* ctx, const int*, const int*)
{
	int b[4];
	get_bounds(b);
	// The fill goes first so that the border lies on top of it.
	OGL_draw_rounded_box(ctx, b, 20, 75, 0.9f);
	OGL_draw_rounded_border(ctx, b, 20, 69, 0.9f);
}
