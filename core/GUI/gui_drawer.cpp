/*
 * Slides one content widget along an axis by means of a spring whose value runs from 0 (closed) to
 * the drawer's depth (open). Drags, handle clicks and control messages change the spring; draw
 * advances it, and each change asks for a repack, which places the content at the position
 * converted from the spring. The handle is then positioned from the content's bounds, so it
 * follows the last layout. Slides and physics steps also write the open ratio to the control. Y
 * grows upward, so a top drawer opens toward smaller values.
 */
#include "core/GUI/gui_drawer.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_providers.h"
#include "core/ui/ytim.h"

namespace {

bool in_rect_inclusive(const int* r, float x, float y)
{
	return x >= (float)r[0] && x <= (float)r[2] && y >= (float)r[1] && y <= (float)r[3];
}

// Fling speeds below this count as this, toward open when there is none.
constexpr float k_min_fling = 20.0f;

} // namespace

gui_drawer::gui_drawer(int id, gui_controls_provider* provider, gui_widget* parent, gui_drawer_pos_t position,
	const std::string& handle_image, const UTL_postcard& drag_begin, const UTL_postcard& drag_end)
	: gui_widget(id, parent, gui_wf_clips_children), m_position(position), m_handle_image(handle_image),
	  m_drag(0, this), m_provider(provider), m_drag_begin(drag_begin), m_drag_end(drag_end)
{
	// The handle image is a column of four cells for top and bottom drawers and a 2 by 2 grid for
	// side drawers, and draw picks its cells by the same split. A 40 by 80 image gives a 40 by 20
	// handle at the top and a 20 by 40 one at the left.
	const bool vertical = position == gui_drawer_top || position == gui_drawer_bottom;
	// 0 when the image is missing.
	const int iw = handle_image.empty() ? 0 : gui_resource_x(handle_image, 1, 1, 2);
	const int ih = handle_image.empty() ? 0 : gui_resource_y(handle_image, 1, 1, 2);
	if (vertical)
	{
		m_handle_w = iw;
		m_handle_d = ih / 4;
	}
	else
	{
		m_handle_w = iw / 2;
		m_handle_d = ih / 2;
	}
	m_drag.set_delegate(this);
	m_drag.set_axes(vertical ? 2 : 1);
	if (m_provider)
		m_provider->control_subscribe(id, this, 0, 0);
}

gui_drawer::~gui_drawer() = default;

// The inset moves the edge opposite the one the drawer slides from, so the closed position is
// unaffected by it.
void gui_drawer::get_drawer_bounds(int* out) const
{
	gui_widget::get_bounds(out);
	switch (m_position)
	{
	case gui_drawer_top:
		out[1] += m_far_inset;
		break;
	case gui_drawer_bottom:
		out[3] -= m_far_inset;
		break;
	case gui_drawer_left:
		out[2] -= m_far_inset;
		break;
	case gui_drawer_right:
		out[0] += m_far_inset;
		break;
	}
}

void gui_drawer::content_size(float& w, float& h) const
{
	w = h = 0.0f;
	if (gui_widget* c = content())
	{
		int b[4];
		c->get_bounds(b);
		w = (float)(b[2] - b[0]);
		h = (float)(b[3] - b[1]);
	}
}

float gui_drawer::get_closed_pos_bx() const
{
	int b[4];
	get_drawer_bounds(b);
	switch (m_position)
	{
	case gui_drawer_top:
		return (float)b[3];
	case gui_drawer_bottom:
		return (float)b[1];
	case gui_drawer_left:
		return (float)b[0];
	default:
		return (float)b[2];
	}
}

// The travel equals the content's current size along the axis, so the result changes whenever
// repack resizes the content. Without content the open and closed positions coincide.
float gui_drawer::get_open_pos_bx() const
{
	float w, h;
	content_size(w, h);
	const float closed = get_closed_pos_bx();
	switch (m_position)
	{
	case gui_drawer_top:
		return closed - h;
	case gui_drawer_bottom:
		return closed + h;
	case gui_drawer_left:
		return closed + w;
	default:
		return closed - w;
	}
}

float gui_drawer::get_drawer_depth_bx() const { return std::fabs(get_open_pos_bx() - get_closed_pos_bx()); }

// The spring counts distance from the closed edge whichever way the drawer opens; the quotient is
// just the sign of that direction. A top drawer closed at 600 and open at 400 puts spring value 50
// at 550. The clamp matters because the spring is deliberately sent past its ends: 206 still gives
// 400.
float gui_drawer::conv_spring_to_drawer_bx(float s) const
{
	const float closed = get_closed_pos_bx(), open = get_open_pos_bx(), d = std::fabs(open - closed);
	// With no depth the quotient below would divide by zero.
	if (d == 0.0f)
		return (closed + open) / 2.0f;
	const float x = closed + (open - closed) / d * s;
	return std::clamp(x, std::min(closed, open), std::max(closed, open));
}

// The inverse of conv_spring_to_drawer_bx, clamped to 0..depth: with closed at 600 and open at
// 400, position 550 gives (550 - 600) * (200 / -200) = 50.
float gui_drawer::conv_drawer_to_spring_bx(float x) const
{
	const float closed = get_closed_pos_bx(), open = get_open_pos_bx(), d = std::fabs(open - closed);
	if (open == closed)
		return d / 2.0f;
	return std::clamp((x - closed) * (d / (open - closed)), 0.0f, d);
}

float gui_drawer::get_open_rat() const
{
	const float closed = get_closed_pos_bx(), open = get_open_pos_bx();
	// A drawer without depth, such as one without content, counts as half open.
	if (open == closed)
		return 0.5f;
	return std::clamp((get_drawer_pos_bx() - closed) / (open - closed), 0.0f, 1.0f);
}

// The handle sits just outside the content's leading edge and is centred across it. For side
// drawers the handle width is its thickness along the sliding axis; for top and bottom drawers the
// depth is.
void gui_drawer::get_handle_pos(int* out) const
{
	int cb[4] = {};
	if (gui_widget* c = content())
		c->get_bounds(cb);
	const int w = cb[2] - cb[0], h = cb[3] - cb[1], hw = m_handle_w, hd = m_handle_d;
	switch (m_position)
	{
	case gui_drawer_top:
	case gui_drawer_bottom:
		out[0] = cb[0] + (w - hw) / 2;
		out[2] = out[0] + hw;
		out[1] = m_position == gui_drawer_top ? cb[1] - hd : cb[3];
		out[3] = out[1] + hd;
		break;
	case gui_drawer_left:
	case gui_drawer_right:
		out[0] = m_position == gui_drawer_left ? cb[2] : cb[0] - hw;
		out[2] = out[0] + hw;
		out[1] = cb[1] + (h - hd) / 2;
		out[3] = out[1] + hd;
		break;
	}
}

void gui_drawer::write_control()
{
	if (m_provider)
		m_provider->set_control_value(get_id(), get_open_rat());
}

void gui_drawer::slide_by(float delta)
{
	// The sum goes through the clamped conversion, so a drag beyond either end leaves the drawer
	// at that end and builds up no excess in the spring.
	const float s = conv_drawer_to_spring_bx(get_drawer_pos_bx() + delta);
	m_spring.jump_to_value_and_stop(s);
	inval_repack(gui_repack_self);
	write_control();
}

void gui_drawer::aim_closed() { m_spring.animate_to_value(conv_drawer_to_spring_bx(get_closed_pos_bx())); }

void gui_drawer::step_physics(float dt)
{
	// During a drag the finger owns the position, and a step here would pull the content away from
	// it.
	if (m_dragging)
		return;
	if (m_spring.do_physics_per_frame(0.0f, get_drawer_depth_bx(), dt))
	{
		inval_repack(gui_repack_self);
		write_control();
	}
}

void gui_drawer::draw(OGL_draw_context* ctx, const int*, const int*)
{
	// Runs before the early return, so a drawer without a handle image, or one drawn with a null
	// context, still animates.
	step_physics(ytim.prd_clamped);
	if (m_handle_image.empty() || !ctx)
		return;
	const float r = get_open_rat();
	int cell_x = 0, cell_y = 0, cols = 1, rows = 4;
	switch (m_position)
	{
	case gui_drawer_top:
		cell_y = r <= 0.5f ? 1 : 0;
		break;
	case gui_drawer_bottom:
		cell_y = r >= 0.5f ? 1 : 0;
		break;
	case gui_drawer_left:
		cols = rows = 2;
		cell_x = r >= 0.5f ? 1 : 0;
		cell_y = 1;
		break;
	case gui_drawer_right:
		cols = rows = 2;
		cell_x = r <= 0.5f ? 1 : 0;
		cell_y = 1;
		break;
	}
	int h[4];
	get_handle_pos(h);
	gui_plot_resource(ctx, m_handle_image, h[0], h[1], h[2], h[3], cell_x, cell_y, cols, rows, 1, 1, 0, (colr_enum)51,
		get_opacity(), 0);
}

void gui_drawer::repack()
{
	gui_widget* c = content();
	if (!c)
	{
		// The next content to arrive takes its starting position from the control again.
		m_needs_initial_placement = true;
		return;
	}
	int b[4];
	get_drawer_bounds(b);
	const bool vertical = m_position == gui_drawer_top || m_position == gui_drawer_bottom;
	// The handle's thickness is kept free, so that it still fits inside the area when the drawer
	// is open. With a top drawer over 0..600 and a 20 high handle, the content is 580 high and
	// opens to 20, leaving 0..20 for the handle.
	const int width = vertical ? b[2] - b[0] : b[2] - b[0] - m_handle_w;
	const int height = vertical ? b[3] - b[1] - m_handle_d : b[3] - b[1];
	// The position comes from the content's size before this placement: after a resize the travel
	// is the old one until the next physics step clamps the spring to the new depth.
	const int p = (int)get_drawer_pos_bx();
	switch (m_position)
	{
	// p is the content's leading edge. A closed drawer therefore has its content wholly outside
	// its own bounds, where the clips-children flag hides it.
	case gui_drawer_top:
		c->set_bounds(b[0], p, b[0] + width, p + height);
		break;
	case gui_drawer_bottom:
		c->set_bounds(b[0], p - height, b[0] + width, p);
		break;
	case gui_drawer_left:
		c->set_bounds(p - width, b[1], p, b[1] + height);
		break;
	case gui_drawer_right:
		c->set_bounds(p, b[1], p + width, b[1] + height);
		break;
	}
	// Must follow set_bounds, because the open position depends on the content size just given.
	// The value has to be exactly 1 to start open, and the extra 5 lies past the end, where the
	// position conversion clamps it.
	if (m_needs_initial_placement)
	{
		if (m_provider && m_provider->get_control_value(get_id()) == 1.0f)
			m_spring.jump_to_value_and_stop(conv_drawer_to_spring_bx(get_open_pos_bx()) + 5.0f);
		m_needs_initial_placement = false;
	}
}

void gui_drawer::minimum_width(int& out)
{
	out = 0;
	gui_widget* c = content();
	if (!c)
		return;
	int cw = 0;
	c->get_minimum_width(cw);
	// Across the sliding axis the handle overlaps the content's span, so the larger counts; along
	// the axis the two lie side by side and add up.
	if (m_position == gui_drawer_top || m_position == gui_drawer_bottom)
		out = std::max(cw, m_handle_w);
	else
		out = cw + m_handle_w;
}

void gui_drawer::minimum_height(int width, int& out)
{
	out = 0;
	gui_widget* c = content();
	if (!c)
		return;
	if (m_position == gui_drawer_top || m_position == gui_drawer_bottom)
	{
		// The content's height is not asked for: the drawer can shrink to its handle, and repack
		// gives the content what remains.
		out = m_handle_d;
		return;
	}
	int ch = 0;
	c->get_minimum_height(width, ch);
	const int quarter = m_handle_image.empty() ? 0 : gui_resource_y(m_handle_image, 1, 1, 2) / 4;
	out = std::max({ch, quarter, m_handle_d});
}

bool gui_drawer::delegate_says_gesture_should_receive_finger(gui_gesture_recognizer*, const click_event_info_t& e)
{
	int cb[4] = {};
	if (gui_widget* c = content())
		c->get_bounds(cb);
	// A drag may start within two handle thicknesses on either side of the leading edge, tested
	// along the sliding axis alone. A 20 high handle with the edge at 400 accepts y from 360 to
	// 440.
	const float rd = 2.0f * (float)m_handle_d, rw = 2.0f * (float)m_handle_w;
	switch (m_position)
	{
	case gui_drawer_top:
		return e.y >= (float)cb[1] - rd && e.y <= (float)cb[1] + rd;
	case gui_drawer_bottom:
		return e.y >= (float)cb[3] - rd && e.y <= (float)cb[3] + rd;
	case gui_drawer_left:
		return e.x >= (float)cb[2] - rw && e.x <= (float)cb[2] + rw;
	default:
		return e.x >= (float)cb[0] - rw && e.x <= (float)cb[0] + rw;
	}
}

void gui_drawer::on_gesture_event(int id, gesture_event_t event, const gesture_metadata_t& meta)
{
	if (id != 0)
		return;
	const bool vertical = m_position == gui_drawer_top || m_position == gui_drawer_bottom;
	switch (event)
	{
	case gesture_event_began:
		m_dragging = true;
		m_drag_begin.send();
		break;
	case gesture_event_changed:
		slide_by(vertical ? meta.drag_delta[1] : meta.drag_delta[0]);
		break;
	case gesture_event_ended:
	{
		// Hands the position back to the spring, which step_physics leaves alone during the drag.
		m_dragging = false;
		float v = 0.0f;
		switch (m_position)
		{
		case gui_drawer_top:
			// The sign is turned so that positive means toward open on every side; a top drawer
			// opens downward, against the y axis.
			v = -meta.drag_velocity[1];
			break;
		case gui_drawer_bottom:
			v = meta.drag_velocity[1];
			break;
		case gui_drawer_left:
			v = meta.drag_velocity[0];
			break;
		case gui_drawer_right:
			v = -meta.drag_velocity[0];
			break;
		}
		// A release at speed -3 becomes -20 and closes the drawer, while one at 0 becomes 20 and
		// opens it, so a slow release still gets a push toward one end.
		if (std::fabs(v) < k_min_fling)
			v = v < 0.0f ? -k_min_fling : k_min_fling;
		// Twice the speed, snapped to closed or to beyond the open end, where the bound stops it.
		m_spring.set_velocity(2.0f * v, get_drawer_depth_bx() + 6.0f);
		m_drag_end.send();
		break;
	}
	default:
		break;
	}
}

void gui_drawer::on_gesture_cancelled(int id)
{
	if (id != 0)
		return;
	// A cancelled drag always heads for closed, whatever its speed, and sends the same end message
	// as a finished one.
	m_dragging = false;
	aim_closed();
	m_drag_end.send();
}

gui_event_result gui_drawer::click_down(float x, float y, int button, int)
{
	// A press counts on the handle of a nearly open drawer while no other press is held; anything
	// else goes up to the parent.
	if (!(get_open_rat() > 0.9f) || m_pressed)
		return gui_pass_it_up;
	int h[4];
	get_handle_pos(h);
	if (!in_rect_inclusive(h, x, y))
		return gui_pass_it_up;
	m_pressed = true;
	m_pressed_button = button;
	return gui_ate_it;
}

void gui_drawer::click_up(float x, float y, int button)
{
	if (m_pressed && button == m_pressed_button)
	{
		int h[4];
		get_handle_pos(h);
		if (in_rect_inclusive(h, x, y))
		{
			// The ratio is read at release, since the drawer may have moved since the press.
			if (get_open_rat() >= 0.5f)
				aim_closed();
			else
				m_spring.animate_to_value(conv_drawer_to_spring_bx(get_open_pos_bx()));
		}
	}
	m_pressed = false;
	m_pressed_button = -1;
}

void gui_drawer::click_cancel(int button)
{
	if (m_pressed && button == m_pressed_button)
	{
		m_pressed = false;
		m_pressed_button = -1;
	}
	// Runs for any cancel, even one that matches no recorded press.
	aim_closed();
}

void gui_drawer::ReceiveMessage(long, long)
{
	if (!m_provider)
		return;
	const float v = m_provider->get_control_value(get_id());
	const float k = m_spring.get_decay_rate(), value = m_spring.get_value_now();
	// Any nonzero control value means open. The targets lie 5 beyond each end, so the motion
	// reaches the end instead of fading out just short of it.
	const float target = v != 0.0f ? conv_drawer_to_spring_bx(get_open_pos_bx()) + 5.0f
								   : conv_drawer_to_spring_bx(get_closed_pos_bx()) - 5.0f;
	// A speed that decays at rate k covers speed / k in total, so this one is sized to end at the
	// target: from 0 to 205 with k = 4 it is 820.
	m_spring.set_velocity((target - value) * k, 0.0f);
}

int gui_drawer::get_all_click_eligible_widgets_recursive(float x, float y, int button, int clicks,
	std::vector<gui_widget*>& out)
{
	int b[4];
	get_drawer_bounds(b);
	const int ix = (int)x, iy = (int)y;
	if (get_opacity() <= 0.0f || ix < b[0] || ix > b[2] || iy < b[1] || iy > b[3])
		return 0;
	// Past this ratio the usual child search applies; below it the drawer offers itself alone and
	// hides its content from clicks.
	if (get_open_rat() > 0.95f)
		return gui_widget::get_all_click_eligible_widgets_recursive(x, y, button, clicks, out);
	out.push_back(this);
	return 1;
}
