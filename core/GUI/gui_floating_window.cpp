/*
 * Puts a frame around a client's widget tree and moves the pair between the desktop, an operating
 * system window and a VR surface. The content rectangle m_bounds is the shared state: frame_rect
 * derives the outer frame and the hit zones from it, and drags, limits and mode changes edit it.
 * Such edits reach the widgets only when queue_resize has been called and repack runs. A press
 * picks a zone, drags move the edges of that zone, and the release may close or pop out the
 * window. set_window_position_mode gives up the old window or surface before it makes a new one.
 */
#include "core/GUI/gui_floating_window.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_floating_window_buttons.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/OGL/OGL_draw.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_rounded_box.h"
#include "core/TEX/tman.h"
#include "core/types/log.h"
#include "core/ui/app_quit.h"
#include "core/ui/monitor_res.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_vr.h"

namespace {

// Rows of (left, bottom, right, top) as offsets from the frame rectangle's edges: each pair is
// (edge, offset), edge 0 left, 1 bottom, 2 right, 3 top of F.
struct hit_edge
{
	int edge, offset;
};
// calc_hit_rect_from_content uses the hit value as the row index, so the rows must keep the order
// of hit_t. Order is also priority: the buttons come before the edges they may overlap, and drag
// is last because it covers the whole frame. For a frame of (100, 100, 400, 400) the close row
// gives (110, 379, 122, 391).
const hit_edge s_floating_window_hit_rects[11][4] = {
	{{0, 10}, {3, -21}, {0, 22}, {3, -9}},   // close
	{{2, -27}, {3, -23}, {2, -10}, {3, -6}}, // pop-out
	{{0, 0}, {1, 15}, {0, 15}, {3, -15}},    // left edge
	{{0, 0}, {3, -15}, {0, 15}, {3, 0}},     // top-left
	{{0, 15}, {3, -5}, {2, -15}, {3, 0}},    // top edge
	{{2, -15}, {3, -15}, {2, 0}, {3, 0}},    // top-right
	{{2, -15}, {1, 15}, {2, 0}, {3, -15}},   // right edge
	{{2, -15}, {1, 0}, {2, 0}, {1, 15}},     // bottom-right
	{{0, 15}, {1, 0}, {2, -15}, {1, 15}},    // bottom edge
	{{0, 0}, {1, 0}, {0, 15}, {1, 15}},      // bottom-left
	{{0, 0}, {1, 0}, {2, 0}, {3, 0}},        // drag
};

// Both ends count, so neighbouring zones share a border line and the earlier row wins there.
bool in_inclusive(const int* r, int x, int y) { return r[0] <= x && x <= r[2] && r[1] <= y && y <= r[3]; }

bool framed(gui_window_style style) { return style == 3 || style == 4; }

// A flat quad from the white built-in texture.
void solid_quad(OGL_draw_context* ctx, float l, float b, float r, float t, colr_enum c, float alpha)
{
	ctx->set_texture(tman.get_builtin(tman_white));
	ctx->set_color(c, alpha);
	float volatile* p = nullptr;
	ctx->get_chunk(gfx_prim_triangle_strip, 4, &p);
	// Four vertices of x, y, s, t in strip order: lower left, upper left, lower right, upper
	// right. They share one texture coordinate, which keeps the colour flat.
	const float v[16] = {l, b, 0.125f, 0.25f, l, t, 0.125f, 0.25f, r, b, 0.125f, 0.25f, r, t, 0.125f, 0.25f};
	for (float f : v)
		*p++ = f;
	ctx->end_chunk(0);
}

} // namespace

// ---- frame ----

gui_floating_window_frame::gui_floating_window_frame(gui_floating_window_controller* window, gui_window_style style)
	: gui_widget(-1, nullptr, gui_wf_flush_per_child | (style != 0 ? gui_wf_click_opaque : 0)), m_window(window)
{
}

gui_window_style gui_floating_window_frame::get_style() const { return m_window->m_style; }

std::string gui_floating_window_frame::get_text() { return m_window->m_title; }

// Goes from content to frame. Styles 3 and 4 grow by 10 on each side and by 30 more on top for the
// title bar, which an operating system window supplies itself. So (100, 100, 300, 200) becomes
// (90, 90, 310, 240), or has its top at 210 when popped out. Other styles except 0 shrink by 4 per
// side.
void gui_floating_window_frame::frame_rect(gui_window_style style, bool has_os_window, const int* w, int* out)
{
	std::copy(w, w + 4, out);
	if (style == 0)
		return;
	if (framed(style))
	{
		out[0] -= 10, out[1] -= 10, out[2] += 10, out[3] += 10;
		if (!has_os_window)
			out[3] += 30;
		return;
	}
	out[0] += 4, out[1] += 4, out[2] -= 4, out[3] -= 4;
}

// Tells whether a zone exists for the current style, flags and mode. Style 0 has only frame and
// content.
bool gui_floating_window_frame::has_hit_type(hit_t hit) const
{
	const gui_floating_window_controller* w = m_window;
	if (hit == hit_frame || hit == hit_content)
		return true;
	if (w->m_style == 0 || hit < hit_close || hit > hit_drag)
		return false;
	switch (hit)
	{
	case hit_close:
		return w->m_flags & gui_window_close_box;
	case hit_pop_out:
		return w->m_flags & gui_window_pop_out_box;
	case hit_drag:
		// In mode 4 the window sits in its own operating system window, so dragging it inside the
		// desktop is switched off.
		return (w->m_flags & gui_window_draggable) && w->m_mode != 4;
	default:
		return (w->m_flags & gui_window_resizable) && w->m_style >= 2 && w->m_style <= 4;
	}
}

// Returns false and leaves out untouched when the window lacks the zone, so callers must test the
// result before reading the rectangle.
bool gui_floating_window_frame::calc_hit_rect_from_content(hit_t hit, const int* bounds, int* out) const
{
	if (!has_hit_type(hit))
		return false;
	int f[4];
	frame_rect(m_window->m_style, m_window->m_os_window != nullptr, bounds, f);
	if (hit == hit_frame)
	{
		std::copy(f, f + 4, out);
		return true;
	}
	if (hit == hit_content)
	{
		std::copy(bounds, bounds + 4, out);
		// Matches the inset in frame_rect, so for these styles frame and content are the same
		// rectangle.
		if (!framed(m_window->m_style) && m_window->m_style != 0)
			out[0] += 4, out[1] += 4, out[2] -= 4, out[3] -= 4;
		return true;
	}
	for (int i = 0; i < 4; ++i)
	{
		const hit_edge& e = s_floating_window_hit_rects[hit][i];
		out[i] = f[e.edge] + e.offset;
	}
	return true;
}

// The first matching zone wins and content is tried only after them. On a draggable window a point
// over the content therefore reports hit_drag, as that zone spans the frame.
gui_floating_window_frame::hit_t gui_floating_window_frame::find_hit_point(int x, int y, const int* bounds) const
{
	int r[4];
	for (int h = hit_close; h <= hit_drag; ++h)
		if (calc_hit_rect_from_content(hit_t(h), bounds, r) && in_inclusive(r, x, y))
			return hit_t(h);
	calc_hit_rect_from_content(hit_content, bounds, r);
	return in_inclusive(r, x, y) ? hit_content : hit_none;
}

bool gui_floating_window_frame::is_content_hit(int x, int y) const
{
	int r[4];
	calc_hit_rect_from_content(hit_content, m_window->m_bounds, r);
	return in_inclusive(r, x, y);
}

// The window list runs front to back, so the first entry in layer 1 decides; windows of other
// layers are skipped.
bool gui_floating_window_frame::is_topmost_floating_window() const
{
	if (m_window->m_layer != 1 || !m_window->m_desktop)
		return false;
	for (gui_floating_window_controller* w : m_window->m_desktop->get_window_list())
		if (w->m_layer == 1)
			return w == m_window;
	return false;
}

void gui_floating_window_frame::get_bounds_including_drop_shadow(int* out) const
{
	get_bounds(out);
	if (!framed(m_window->m_style))
		return;
	// These margins repeat the shadow geometry in draw and must change with it. The topmost window
	// reaches 10 to the sides and 12 below, others 5 and 8; the shadow starts 5 below the frame's
	// top.
	const int t = is_topmost_floating_window() ? 1 : 0;
	out[0] -= 5 + 5 * t;
	out[1] += -12 + 4 * (1 - t);
	out[2] += 5 + 5 * t;
	out[3] -= 5;
}

// The desktop is marked along with the frame, since a changed frame also affects the layout around
// it.
void gui_floating_window_frame::queue_resize()
{
	inval_repack(gui_repack_self);
	if (m_window->m_desktop)
		m_window->m_desktop->inval_repack(gui_repack_self);
}

int gui_floating_window_frame::get_all_click_eligible_widgets_recursive(float x, float y, int button, int clicks,
	std::vector<gui_widget*>& out)
{
	gui_floating_window_controller* me = m_window;
	if (me->m_style != 0 && !me->m_os_window && me->m_desktop)
	{
		const auto& list = me->m_desktop->get_window_list();
		auto it = std::find(list.begin(), list.end(), me);
		gui_floating_window_controller* ahead = nullptr;
		// Walks towards the front to the nearest window that still lives in the desktop. Popped
		// out windows are passed over because they cannot cover this one here.
		while (it != list.begin())
		{
			--it;
			if (!(*it)->m_os_window)
			{
				ahead = *it;
				break;
			}
		}
		// Covered within its layer: a press only raises the window.
		if (ahead && ahead->m_layer == me->m_layer)
		{
			int b[4];
			get_bounds(b);
			if (get_own_opacity() <= 0.0f || !(b[0] <= x && x <= b[2] && b[1] <= y && y <= b[3]))
				return 0;
			// Offering only the frame keeps the press from the client's widgets, so a click on a
			// covered window does not also trigger a button in it.
			out.push_back(this);
			return 1;
		}
	}
	return gui_widget::get_all_click_eligible_widgets_recursive(x, y, button, clicks, out);
}

// Follows the covering rule of the click search: a window behind another of its layer shows the
// frame's cursor, not that of a widget which would not get the press anyway.
gui_widget* gui_floating_window_frame::try_cursor_recursive(float x, float y, mouse_cursor_type* cursor)
{
	gui_floating_window_controller* me = m_window;
	if (me->m_style != 0 && !me->m_os_window && me->m_desktop && !me->m_desktop->is_in_front(me->m_client))
	{
		const auto& list = me->m_desktop->get_window_list();
		auto it = std::find(list.begin(), list.end(), me);
		while (it != list.begin())
		{
			--it;
			if ((*it)->m_os_window)
				continue;
			if ((*it)->m_layer == me->m_layer)
			{
				int b[4];
				get_bounds(b);
				if (get_own_opacity() <= 0.0f || !(b[0] <= x && x <= b[2] && b[1] <= y && y <= b[3]))
					return nullptr;
				return cursor_adjust(x, y, cursor) == gui_ate_it ? this : nullptr;
			}
			// The nearest window ahead belongs to another layer, so this one leads its own layer
			// and is handled normally.
			break;
		}
	}
	return gui_widget::try_cursor_recursive(x, y, cursor);
}

void gui_floating_window_frame::draw(OGL_draw_context* ctx, const int*, const int*)
{
	const gui_floating_window_controller* w = m_window;
	if (!ctx || !framed(w->m_style))
		return;
	int f[4];
	get_bounds(f);
	const float alpha = get_opacity();
	if (w->m_style == 3)
	{
		const int t = is_topmost_floating_window() ? 1 : 0;
		const float left = float(f[0] - 5 - 5 * t);
		const float bottom = float(f[1] - 12 + 4 * (1 - t));
		const float width = float(f[2] - f[0] + 10 + 10 * t);
		const float height = float(f[3]) - bottom - 5.0f;
		// OGL_drop_shadow draws without our context, so the context is suspended around the call
		// and must be resumed before the quads below.
		ctx->stop_using_ctx();
		OGL_drop_shadow(left, bottom, width, height, 8, t ? 15.0f : 10.0f);
		ctx->start_using_ctx();
	}
	if (w->m_os_window)
	{
		// The operating system draws the title bar here, so a plain fill at full opacity is all
		// that is left to do.
		solid_quad(ctx, (float)f[0], (float)f[1], (float)f[2], (float)f[3], colr_enum(36), 1.0f);
		return;
	}
	if (w->m_style != 3)
		return;
	const int bar[4] = {f[0], w->m_bounds[3], f[2], f[3]};
	OGL_draw_rounded_box(ctx, bar, 8, colr_enum(31), alpha);
	// Overlaps the bar by 10 to square off its rounded lower corners. With the content top at 200
	// and the frame top at 240, the bar spans 200 to 240 and stays visible above 210.
	solid_quad(ctx, (float)f[0], (float)f[1], (float)f[2], float(w->m_bounds[3] + 10), colr_enum(36), alpha);
}

void gui_floating_window_frame::draw_border_controls(OGL_draw_context* ctx, const int*, const int*)
{
	const gui_floating_window_controller* w = m_window;
	if (!ctx)
		return;
	const float alpha = get_opacity();
	int f[4];
	get_bounds(f);
	if (framed(w->m_style) && !w->m_title.empty() && !w->m_os_window)
	{
		if (OGL_font* font = font_from_enum(6))
		{
			// The text is centred in the part of the bar that draw leaves uncovered, which begins
			// 10 above the content.
			const float y = font->aligned_y_for_box(float(w->m_bounds[3] + 10), float(f[3]));
			ctx->draw_string(0, font, colr_enum(51), colr_enum(22), float(f[0] + (f[2] - f[0]) / 2), y, w->m_title,
				0.0f, float(f[2] - f[0]), 1, alpha * 0.5f);
		}
	}
	int r[4];
	if ((w->m_flags & gui_window_close_box) && !w->m_os_window && calc_hit_rect_from_content(hit_close, w->m_bounds, r))
	{
		// The pressed look follows the pointer: the button is half faded only while the press that
		// began on it is still over it.
		const float a = m_hit == hit_close && m_pointer_inside ? alpha * 0.5f : alpha;
		gui_plot_resource(ctx, "floating_window.png", r[0], r[1], r[2], r[3], 0, 1, 3, 2, pos_t(1), pos_t(1),
			gui_aspect_control_t(0), colr_enum(51), a, gui_upsizing_mode(0));
	}
	// Unlike the close box, this one stays on an unframed popped out window, where click_up uses
	// it to bring the window back.
	if ((w->m_flags & gui_window_pop_out_box) && !(w->m_os_window && framed(w->m_style)) &&
		calc_hit_rect_from_content(hit_pop_out, w->m_bounds, r))
	{
		const float a = m_hit == hit_pop_out && m_pointer_inside ? alpha * 0.5f : alpha;
		gui_plot_resource(ctx, "floating_window.png", r[0], r[1], r[2], r[3], 1, 0, 3, 2, pos_t(1), pos_t(1),
			gui_aspect_control_t(0), colr_enum(51), a, gui_upsizing_mode(0));
	}
}

gui_event_result gui_floating_window_frame::click_down(float x, float y, int, int)
{
	gui_floating_window_controller* w = m_window;
	if (w->m_style == 0 || (w->m_os_window && framed(w->m_style)))
		return gui_pass_it_up;
	// Raising comes before the hit test, so even a press that hits no zone brings the window
	// forward.
	w->bring_to_front();
	m_hit = find_hit_point((int)x, (int)y, w->m_bounds);
	// On a VR surface only the close box reacts; moving and resizing by its edges are not offered.
	if (m_hit == hit_none || (w->m_vr_surface && m_hit != hit_close))
		return gui_pass_it_up;
	m_last_x = x;
	m_last_y = y;
	m_pointer_inside = true;
	return gui_ate_it;
}

gui_event_result gui_floating_window_frame::click_drag(float x, float y, int)
{
	gui_floating_window_controller* w = m_window;
	int d[4];
	wmgr_get_global_desktop_no_popouts(d);
	// Keeps the pointer 10 inside the desktop, so the grabbed spot stays reachable: on a desktop
	// from 0 to 1920, x = 1935 counts as 1910. The max keeps the range valid for std::clamp when
	// the desktop is narrower than 20.
	const int px = std::clamp((int)x, d[0] + 10, std::max(d[0] + 10, d[2] - 10));
	const int py = std::clamp((int)y, d[1] + 10, std::max(d[1] + 10, d[3] - 10));
	// Tested before the edges move, against the rectangle the user was pointing at.
	m_pointer_inside = find_hit_point(px, py, w->m_bounds) == m_hit;
	const int dx = px - (int)m_last_x, dy = py - (int)m_last_y;
	m_last_x = (float)px;
	m_last_y = (float)py;
	// A press on the frame or the content (zones below 0) moves no edge; the limits and the
	// monitor fitting below still apply.
	int* b = w->m_bounds;
	const int h = m_hit;
	// The numbers are rows of s_floating_window_hit_rects: 2 to 9 run clockwise from the left edge
	// to the bottom-left corner, and 10 is drag. Drag is in all four tests, so it shifts every
	// edge equally and keeps the size.
	const bool moves_left = h == 2 || h == 3 || h == 9 || h == 10;
	if (moves_left)
		b[0] += dx;
	if (h == 5 || h == 6 || h == 7 || h == 10)
		b[2] += dx;
	if (h == 7 || h == 8 || h == 9 || h == 10)
		b[1] += dy;
	if (h == 3 || h == 4 || h == 5 || h == 10)
		b[3] += dy;

	const int width = b[2] - b[0], height = b[3] - b[1];
	const int lim_w = width < w->m_min_width ? w->m_min_width : width > w->m_max_width ? w->m_max_width : width;
	if (lim_w != width)
	{
		// The edge opposite the dragged one stays put. With a minimum width of 200, a window from
		// 100 to 400 whose left edge is pulled to 250 ends at 200 to 400.
		if (moves_left)
			b[0] = b[2] - lim_w;
		else
			b[2] = b[0] + lim_w;
	}
	const int lim_h = height < w->m_min_height ? w->m_min_height : height > w->m_max_height ? w->m_max_height : height;
	if (lim_h != height)
	{
		// Zones below 7 hold the bottom edge and correct the top; the bottom zones do the reverse.
		if (h < 7)
			b[3] = b[1] + lim_h;
		else
			b[1] = b[3] - lim_h;
	}

	if (w->m_aspect && *w->m_aspect > 0.0f)
	{
		// The ratio is width over height. A dragged side sets the other dimension and spreads the
		// change to both sides: at ratio 2, widening 400 by 200 to 500 makes the height 250, with
		// 25 added below and 25 above. At the corners the width leads and the dragged top or
		// bottom edge follows.
		const float r = *w->m_aspect;
		const int cw = b[2] - b[0], ch = b[3] - b[1];
		if (h == 2 || h == 6)
		{
			const int nh = (int)std::lround(cw / r);
			b[1] -= (nh - ch) / 2;
			b[3] = b[1] + nh;
		}
		else if (h == 4 || h == 8)
		{
			const int nw = (int)std::lround(r * ch);
			b[0] -= (nw - cw) / 2;
			b[2] = b[0] + nw;
		}
		else if (h == 3 || h == 5)
			b[3] = b[1] + (int)std::lround(cw / r);
		else if (h == 7 || h == 9)
			b[1] = b[3] - (int)std::lround(cw / r);
	}
	if (!(w->m_flags & gui_window_free_of_monitor))
		w->ensure_bounds_fit_within_monitor(0);
	queue_resize();
	return gui_ate_it;
}

void gui_floating_window_frame::click_up(float x, float y, int button)
{
	// One last drag step takes in the release position and refreshes m_pointer_inside, which
	// decides below whether a button fires.
	click_drag(x, y, button);
	const hit_t hit = m_hit;
	const bool inside = m_pointer_inside;
	// The press is finished before acting on it, because do_close may run a caller's handler;
	// nothing in the frame is read after that call.
	m_hit = hit_none;
	if (hit == hit_close && inside)
		m_window->do_close();
	else if (hit == hit_pop_out && inside)
		m_window->set_window_position_mode(m_window->m_os_window ? 0 : 4, m_window->m_monitor);
}

// Eaten even if no widget in the window used it, so the wheel does not act on what lies behind.
gui_event_result gui_floating_window_frame::scroll_wheel(float, float, int)
{
	return m_window->m_style == 0 ? gui_pass_it_up : gui_ate_it;
}

gui_event_result gui_floating_window_frame::get_help_tip(float, float, std::string* tip)
{
	if (m_window->m_style == 0)
		return gui_pass_it_up;
	// An empty tip that is eaten keeps a widget behind the window from showing its own.
	tip->clear();
	return gui_ate_it;
}

gui_event_result gui_floating_window_frame::cursor_adjust(float x, float y, mouse_cursor_type* cursor)
{
	const gui_floating_window_controller* w = m_window;
	if (w->m_style == 0)
		return gui_pass_it_up;
	*cursor = mc_default;
	if (w->m_os_window)
		return gui_ate_it;
	struct entry
	{
		int flag;
		hit_t hit;
		mouse_cursor_type cursor;
	};
	// Drag has no entry, so a title bar keeps the default cursor even when the window can be moved
	// by it.
	static const entry table[] = {
		{gui_window_close_box, hit_close, mc_button},
		{gui_window_pop_out_box, hit_pop_out, mc_button},
		{gui_window_resizable, hit_left, mc_handle},
		{gui_window_resizable, hit_right, mc_handle},
		{gui_window_resizable, hit_bottom, mc_handle},
		{gui_window_resizable, hit_top, mc_handle},
		{gui_window_resizable, hit_bottom_right, mc_handle},
		{gui_window_resizable, hit_bottom_left, mc_handle},
		{gui_window_resizable, hit_top_right, mc_handle},
		{gui_window_resizable, hit_top_left, mc_handle},
	};
	for (const entry& e : table)
	{
		int r[4];
		if ((w->m_flags & e.flag) && calc_hit_rect_from_content(e.hit, w->m_bounds, r) &&
			in_inclusive(r, (int)x, (int)y))
		{
			*cursor = e.cursor;
			break;
		}
	}
	return gui_ate_it;
}

// Carries m_bounds over to the widgets: it first fits the content if asked to, then sizes the
// frame, then gives the client's root the content rectangle.
void gui_floating_window_frame::repack()
{
	gui_floating_window_controller* w = m_window;
	gui_widget* root = w->m_client ? w->m_client->get_root_widget() : nullptr;
	int* b = w->m_bounds;
	if ((w->m_flags & gui_window_fit_content) && root)
	{
		int mw = 0, mh = 0;
		root->get_minimum_width(mw);
		// The height is asked for at the root's own minimum width, before the width is clamped. In
		// both clamps the minimum wins over a smaller maximum.
		root->get_minimum_height(mw, mh);
		mw = std::max(w->m_min_width, std::min(mw, w->m_max_width));
		mh = std::max(w->m_min_height, std::min(mh, w->m_max_height));
		const bool changed = mw != b[2] - b[0] || mh != b[3] - b[1];
		// Left and top stay fixed, so a window that grows with its content extends to the right
		// and downwards.
		b[2] = b[0] + mw;
		b[1] = b[3] - mh;
		if (w->m_mode == 6 && w->m_vr_surface)
		{
			// The surface also holds a framed window's chrome, as set_vr_size and the mode change size it.
			const int pad_w = framed(w->m_style) ? 20 : 0, pad_h = framed(w->m_style) ? 50 : 0;
			// The surface does not go below 4 in either direction. A framed window with 300 by 200
			// content gets 320 by 250.
			const int sw = mw + pad_w < 5 ? 4 : mw + pad_w, sh = mh + pad_h < 5 ? 4 : mh + pad_h;
			wmgr_vr_surface_resize(w->m_vr_surface, sw, sh);
		}
		// Asked for only on a real change, so a window whose size has settled does not queue
		// another desktop repack on each pass.
		if (changed && (w->m_mode == 1 || w->m_mode == 3 || w->m_mode == 5) && w->m_desktop)
			w->m_desktop->inval_repack(gui_repack_self);
	}
	int f[4];
	frame_rect(w->m_style, w->m_os_window != nullptr, b, f);
	set_bounds(f);
	reval_repack(gui_repack_self);
	if (root)
		root->set_bounds(b);
}

// ---- controller ----

gui_floating_window_controller::gui_floating_window_controller(gui_floating_window_mgr* mgr,
	gui_desktop_widget* desktop, gui_widget_controller* client, gui_window_layer layer, gui_window_style style)
	: gui_widget_controller("Floating window frame"), m_mgr(mgr), m_desktop(desktop), m_style(style), m_layer(layer)
{
	m_frame = new gui_floating_window_frame(this, style);
	m_frame->add_decorator(new gui_decorator_window_buttons(m_frame));
	// The frame has to be the root before the client is added, because the client's widgets go in
	// under it.
	set_this_as_my_root_widget(m_frame);
	internal_add_child_widget_controller(client, true, m_frame);
	m_frame->set_bounds(0, 0, 1, 1);
}

gui_floating_window_controller::~gui_floating_window_controller()
{
	// Deleted while still listed (not through destroy_window): leave the list first.
	if (m_desktop)
		m_desktop->frame_is_dead(this);
	if (m_os_window)
		wmgr_window_destroy(m_os_window);
	m_os_window = nullptr;
	if (m_vr_surface)
		wmgr_destroy_vr_surface(m_vr_surface);
	m_vr_surface = nullptr;
}

void gui_floating_window_controller::remove_dying_child_widget_controller(gui_widget_controller* child)
{
	gui_widget_controller::remove_dying_child_widget_controller(child);
	m_client_dying = true;
	if (m_desktop)
		m_mgr->destroy_window(child, 0);
}

void gui_floating_window_controller::bring_to_front()
{
	if (m_desktop && m_client)
		m_desktop->bring_to_front_or_back(m_client, true);
}

void gui_floating_window_controller::finalize_hide()
{
	if (m_desktop && m_client)
		m_desktop->finalize_hide(m_client);
}

void gui_floating_window_controller::move_focus_to_front_window()
{
	// Focus that is already with the desktop is left alone.
	if (m_desktop && !m_desktop->has_focus())
		m_desktop->try_take_focus();
}

// Lets go of the client without deleting it. It is detached only if this controller is still its
// parent, as it may have been moved elsewhere.
void gui_floating_window_controller::give_up_child_wc()
{
	if (m_client && m_client->get_parent_controller() == this)
		internal_remove_child_widget_controller(m_client, true, nullptr);
	m_client = nullptr;
}

bool gui_floating_window_controller::is_visible_with_bounds(const int* rect)
{
	if (m_frame->get_own_opacity() <= 0.0f || !m_root_widget || m_root_widget->get_opacity() <= 0.0f)
		return false;
	int b[4];
	m_root_widget->get_bounds(b);
	// The overlap is strict: a window ending at 100 does not count as visible in a rectangle that
	// starts at 100.
	return b[0] < rect[2] && rect[0] < b[2] && b[1] < rect[3] && rect[1] < b[3];
}

gfx_bindable_image* gui_floating_window_controller::get_vr_texture()
{
	return m_vr_surface ? wmgr_vr_surface_get_texture(m_vr_surface) : nullptr;
}

// A close handler replaces the default behaviour altogether, so it has to hide or delete the
// window itself if that is wanted. Otherwise the client is scheduled for deletion when the flag
// says so, and a window still showing is hidden.
void gui_floating_window_controller::do_close()
{
	if (m_close_handler)
	{
		m_close_handler();
		return;
	}
	if ((m_flags & gui_window_close_deletes) && m_client)
		m_client->schedule_delete();
	if (m_frame->get_own_opacity() > 0.0f)
		finalize_hide();
}

// Keeps the size the window had outside but returns its lower left corner to m_restore. With (100,
// 100) saved, an 800 by 600 window comes back as (100, 100, 900, 700).
void gui_floating_window_controller::leave_os_window()
{
	if (m_os_window)
		wmgr_window_destroy(m_os_window);
	m_os_window = nullptr;
	const int w = m_bounds[2] - m_bounds[0], h = m_bounds[3] - m_bounds[1];
	m_bounds[0] = m_restore[0];
	m_bounds[1] = m_restore[1];
	m_bounds[2] = m_bounds[0] + w;
	m_bounds[3] = m_bounds[1] + h;
}

// Tries the present position first, then one shifted towards the main window. If neither maps to a
// screen, the old bounds are put back and false is returned, with no window made.
bool gui_floating_window_controller::enter_pop_out()
{
	int saved[4];
	std::copy(m_bounds, m_bounds + 4, saved);
	int* b = m_bounds;
	b[2] = std::max(b[2], b[0] + m_min_width);
	b[3] = std::max(b[3], b[1] + m_min_height);
	// Matches frame_rect for a window that has an operating system window: 10 on each side and no
	// title bar.
	const int grow = framed(m_style) ? 10 : 0;
	auto mapped = [&](int* os) {
		const int r[4] = {b[0] - grow, b[1] - grow, b[2] + grow, b[3] + grow};
		return wmgr_map_global_to_os_bounds(r, os);
	};
	int os[4];
	if (!mapped(os))
	{
		int m[4] = {};
		wmgr_window_get_global_bounds(wmgr_get_main_window(), m);
		int dx = 0, dy = 0;
		// Shifts just far enough that 200 units lie within the main window's range. If that ends
		// at 1000 and the window starts at 1500, it moves by -700 to start at 800.
		if (b[0] > m[2] - 200)
			dx = m[2] - 200 - b[0];
		else if (b[2] < m[0] + 200)
			dx = m[0] + 200 - b[2];
		if (b[3] < m[1] + 200)
			dy = m[1] + 200 - b[3];
		else if (b[1] > m[3] - 200)
			dy = m[3] - 200 - b[1];
		b[0] += dx, b[2] += dx, b[1] += dy, b[3] += dy;
		if (!mapped(os))
		{
			skyvane_log_write(LOG_WARN, "GUI", "A window could not be popped out: its bounds lie on no screen.");
			std::copy(saved, saved + 4, b);
			return false;
		}
	}
	// Saved after any shift, so leaving the pop-out brings the window back near the main window.
	m_restore[0] = b[0];
	m_restore[1] = b[1];
	const int pad = framed(m_style) ? 20 : 0;
	const float s = MACIBM_get_pixel_multiplier();
	// Minimums never set are -1, still negative after the pad of an unframed window; a negative
	// size is no valid size hint for the window system, so it goes there as 0, no minimum.
	auto scaled = [&](int limit) { return std::max(0, (int)((limit + pad) * s)); };
	m_os_window = wmgr_create_new_window(wmgr_mode_window, wmgr_usage_misc_popout, os, 0, this, 1,
		scaled(m_min_width), scaled(m_min_height), scaled(m_max_width), scaled(m_max_height),
		(m_flags & gui_window_os_resizable) != 0, m_title);
	wmgr_window_set_close_handler(m_os_window, &popup_was_closed, this);
	if (m_aspect)
		wmgr_window_set_aspect_ratio(m_os_window, *m_aspect);
	// Read back because the window system has the last word on where the window ends up.
	wmgr_window_get_global_bounds(m_os_window, m_bounds);
	return true;
}

void gui_floating_window_controller::set_window_position_mode(gui_window_position_mode mode, int monitor)
{
	// Repeating the current mode and monitor does nothing, so no window is torn down and rebuilt.
	if (mode == m_mode && monitor == m_monitor)
		return;
	if (mode == 6 && m_mode != 6 && !wmgr_has_vr_render())
	{
		skyvane_log_write(LOG_ERROR, "VR", "Warning: a plugin tried to put a window into VR mode when VR is disabled.");
		return;
	}
	if (m_mode == 6 && mode != 6 && m_vr_surface)
	{
		wmgr_destroy_vr_surface(m_vr_surface);
		m_vr_surface = nullptr;
	}
	// The old OS window goes before a new mode makes its own, also between modes 4 and 5.
	if ((m_mode == 4 || m_mode == 5) && mode != m_mode)
	{
		leave_os_window();
		// On a switch between 4 and 5 the mode passes through 0, because
		// ensure_bounds_fit_within_monitor does nothing in other modes.
		m_mode = mode == 4 || mode == 5 ? 0 : mode;
		ensure_bounds_fit_within_monitor(1);
		m_frame->inval_repack(gui_repack_self);
	}
	if (mode == 5 && !m_os_window)
	{
		// Remembered for leave_os_window, since the bounds are about to be overwritten with those
		// of the full screen.
		m_restore[0] = m_bounds[0];
		m_restore[1] = m_bounds[1];
		m_os_window = wmgr_create_new_window(wmgr_mode_fullscreen, wmgr_usage_misc_popout, m_bounds, monitor, this, 0,
			0, 0, 0, 0, false, m_title);
		wmgr_window_set_close_handler(m_os_window, &popup_was_closed, this);
		wmgr_window_get_global_bounds(m_os_window, m_bounds);
	}
	if (mode == 4 && !m_os_window && !enter_pop_out())
	{
		// m_mode has not taken the new value yet, so a failed pop-out does not leave the window
		// marked as mode 4.
		m_frame->queue_resize();
		return;
	}
	if (mode == 6 && !m_vr_surface)
	{
		const int pad_w = framed(m_style) ? 20 : 0, pad_h = framed(m_style) ? 50 : 0;
		const std::string name = m_client ? m_client->command_debug_name() : m_title;
		m_vr_surface = wmgr_create_vr_surface(m_bounds[2] - m_bounds[0] + pad_w, m_bounds[3] - m_bounds[1] + pad_h, name);
		wmgr_vr_surface_get_global_bounds(m_vr_surface, m_bounds);
		// The surface includes the frame, so the frame is taken off again to get the content.
		// Content of 300 by 200 makes a 320 by 250 surface; placed at (0, 0), it leaves (10, 10,
		// 310, 210).
		if (framed(m_style))
			m_bounds[0] += 10, m_bounds[1] += 10, m_bounds[2] -= 10, m_bounds[3] -= 40;
	}
	m_mode = mode;
	m_monitor = monitor < 0 ? -1 : monitor;
	m_frame->queue_resize();
}

// Works on windows in mode 0 alone, since the others are placed by other means. Resizable windows
// are fitted to the monitor under any policy; policy 1 also pulls a window back that is almost off
// the monitor.
void gui_floating_window_controller::ensure_bounds_fit_within_monitor(gui_window_bounds_checking_policy policy)
{
	if (m_mode != 0)
		return;
	int f[4], m[4];
	gui_floating_window_frame::frame_rect(m_style, m_os_window != nullptr, m_bounds, f);
	auto found = wmgr_get_virtual_monitor_for_box(f, m);
	// When no monitor matches the frame, the main window's rectangle serves as the monitor.
	if (!found.first && !found.second)
		wmgr_window_get_global_bounds(wmgr_get_main_window(), m);
	const bool fr = framed(m_style);
	const int side = fr ? 20 : 0, top_margin = fr ? 40 : 0, bottom_margin = fr ? 50 : 0;
	int* b = m_bounds;
	const int w = b[2] - b[0], h = b[3] - b[1];
	const int mw = m[2] - m[0], mh = m[3] - m[1];
	int old[4];
	std::copy(b, b + 4, old);
	if (m_flags & gui_window_resizable)
	{
		// Oversize windows shrink and keep their left and top edges. One that fits but whose title
		// bar sticks out above slides down: with the monitor top at 1080 and the content top at
		// 1060, a framed window moves by -20 to leave 40 for the bar.
		if (w > mw)
			b[2] = b[0] + mw - side;
		if (h > mh)
			b[1] = b[3] - mh + bottom_margin;
		else if (b[3] + top_margin > m[3])
		{
			const int dy = m[3] - top_margin - b[3];
			b[1] += dy, b[3] += dy;
		}
	}
	if (policy == 1)
	{
		// At least 50 must stay on the monitor, or the whole extent of a smaller window. A window
		// starting at 1900 on a monitor ending at 1920 moves to 1870.
		const int k = std::min({50, w, h});
		int dx = 0, dy = 0;
		if (b[0] > m[2] - k)
			dx = m[2] - k - b[0];
		else if (b[2] < m[0] + k)
			dx = m[0] + k - b[2];
		if (b[3] < m[1] + k)
			dy = m[1] + k - b[3];
		else if (b[1] > m[3] - k)
			dy = m[3] - k - b[1];
		b[0] += dx, b[2] += dx, b[1] += dy, b[3] += dy;
	}
	if (!std::equal(old, old + 4, b))
		m_frame->queue_resize();
}

void gui_floating_window_controller::set_resizing_limits(const int* limits)
{
	// Negative minimums become 0, and a maximum below 1 means no maximum, stored as 32767.
	m_min_width = std::max(0, limits[0]);
	m_min_height = std::max(0, limits[1]);
	m_max_width = limits[2] < 1 ? 32767 : limits[2];
	m_max_height = limits[3] < 1 ? 32767 : limits[3];
	int* b = m_bounds;
	const int old_r = b[2], old_t = b[3];
	// Left and bottom stay where they are while right and top adjust; if the limits conflict, the
	// minimum wins.
	b[2] = std::max(b[0] + m_min_width, std::min(b[2], b[0] + m_max_width));
	b[3] = std::max(b[1] + m_min_height, std::min(b[3], b[1] + m_max_height));
	if (b[2] != old_r || b[3] != old_t)
		m_frame->queue_resize();
	if (m_mode != 4 || !m_os_window)
		return;
	const int pad = framed(m_style) ? 20 : 0;
	const float s = MACIBM_get_pixel_multiplier();
	// Turns the stored 32767 back into 0, the value that stands for no maximum in the call below.
	// Real limits are padded for the frame and then scaled to pixels: 200 framed at a multiplier
	// of 2 gives 440.
	auto os_limit = [&](int limit) { return limit == 32767 ? 0 : (int)((limit + pad) * s); };
	const int lim[4] = {os_limit(m_min_width), os_limit(m_min_height), os_limit(m_max_width), os_limit(m_max_height)};
	wmgr_window_set_resizing_limits(m_os_window, lim[0], lim[1], lim[2], lim[3]);
	int g[4], os[4];
	wmgr_window_get_global_bounds(m_os_window, g);
	if (!wmgr_map_global_to_os_bounds(g, os))
		return;
	// For the clamp 0 has to become a large number again, otherwise a window without a maximum
	// would collapse to its minimum.
	const int max_w = lim[2] == 0 ? 32767 : lim[2], max_h = lim[3] == 0 ? 32767 : lim[3];
	const int r = std::max(os[0] + lim[0], std::min(os[2], os[0] + max_w));
	const int bot = std::max(os[1] + lim[1], std::min(os[3], os[1] + max_h));
	if (r != os[2] || bot != os[3])
	{
		os[2] = r;
		os[3] = bot;
		wmgr_window_set_window_position(m_os_window, os);
	}
}

// An empty, zero or negative ratio removes the constraint, which the operating system window is
// told as 0. The current size is not changed here; click_drag applies the ratio at the next
// resize.
void gui_floating_window_controller::set_aspect_ratio(std::optional<float> ratio)
{
	if (ratio && *ratio > 0.0f)
		m_aspect = ratio;
	else
		m_aspect.reset();
	if (m_os_window)
		wmgr_window_set_aspect_ratio(m_os_window, m_aspect ? *m_aspect : 0.0f);
}

// Edits the caller's rectangle in place so that at least 200 pixels overlap the monitor in each
// direction. On a monitor from 0 to 1920 a left edge of 1800 moves to 1720.
void gui_floating_window_controller::set_pop_out_os_bounds(int* r)
{
	if (m_mode != 4 || !m_os_window)
		return;
	const int monitor = wmgr_get_monitor_for_os_bounds(r);
	int x = 0, y = 0, w = 0, h = 0, bpp = 0, refresh = 0;
	UTL_get_monitor_res(monitor, &x, &y, &w, &h, &bpp, &refresh);
	int dx = 0, dy = 0;
	if (r[0] > x + w - 200)
		dx = x + w - 200 - r[0];
	else if (r[2] < x + 200)
		dx = x + 200 - r[2];
	if (r[3] < y + 200)
		dy = y + 200 - r[3];
	else if (r[1] > y + h - 200)
		dy = y + h - 200 - r[1];
	r[0] += dx, r[2] += dx, r[1] += dy, r[3] += dy;
	wmgr_window_set_window_position(m_os_window, r);
}

void gui_floating_window_controller::set_vr_size(int width, int height)
{
	if (m_mode != 6 || !m_vr_surface)
		return;
	const int pad_w = framed(m_style) ? 20 : 0, pad_h = framed(m_style) ? 50 : 0;
	// The caller gives the content size, so the frame's share is added, as it is when the surface
	// is made.
	wmgr_vr_surface_resize(m_vr_surface, width + pad_w, height + pad_h);
	m_frame->queue_resize();
}

// Clips the widget by each ancestor up to and including root, and gives up if one of them is fully
// transparent. A widget of (0, 0, 100, 100) in a parent of (50, 20, 300, 300) yields (50, 20, 100,
// 100). On false, out is not written. If root is not among the ancestors, the walk goes on to the
// top of the tree.
bool get_visible_bounds_for_root(gui_widget* root, gui_widget* widget, int* out)
{
	if (!widget || widget->get_own_opacity() <= 0.0f)
		return false;
	int r[4];
	widget->get_bounds(r);
	for (gui_widget* a = widget->get_parent(); a; a = a->get_parent())
	{
		if (a->get_own_opacity() <= 0.0f)
			return false;
		int b[4];
		a->get_bounds(b);
		r[0] = std::max(r[0], b[0]);
		r[1] = std::max(r[1], b[1]);
		r[2] = std::min(r[2], b[2]);
		r[3] = std::min(r[3], b[3]);
		if (a == root)
			break;
	}
	if (r[0] >= r[2] || r[1] >= r[3])
		return false;
	std::copy(r, r + 4, out);
	return true;
}

void popup_was_closed(skyvane_window*, void* window)
{
	// While the application is shutting down, the window is left as it is.
	if (WIN_is_app_done())
		return;
	auto* w = static_cast<gui_floating_window_controller*>(window);
	// Returning to mode 0 first destroys the operating system window and restores the position, so
	// do_close acts on an ordinary desktop window, and one whose handler declines to close is
	// still usable there.
	w->set_window_position_mode(0, w->m_monitor);
	w->do_close();
}
