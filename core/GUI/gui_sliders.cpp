/*
 * Turns provider values into handle and fill positions, and pointer positions back into values. In
 * the slider, each draw and hit test rebuilds the geometry from the widget bounds: first the
 * track, then the thumb from the current value. A press runs from click_down through click_drag to
 * click_up or click_cancel, sharing the drag flag, grab offset and remembered focus, which
 * finish_press resets. The switch is the provider of its own slider base, so a press moves a live
 * value that reaches the outer provider only on release. The graph slider reuses the image and
 * clamping helpers but has no press handling.
 */
#include "core/GUI/gui_sliders.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/GUI/gui_gesture_recognizer.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_lines.h"
#include "core/OGL/colr.h"
#include "core/types/ytim_state.h"

namespace {

constexpr auto k_mc_handle = static_cast<mouse_cursor_type>(19);
// Size lookups and plots of an optional or missing image stay quiet: it draws nothing and
// measures 0.
constexpr gui_missing_resource_policy k_quiet = 2;
// Detent ticks keep this far from the track's ends, and reach this far past its edges.
constexpr int k_detent_inset = 4;
constexpr int k_detent_overshoot = 5;
// The focus ring's margin around the handle.
constexpr int k_focus_margin = 6;

// An image's size in points; 0 when it is missing or unnamed.
void slider_image_points(const std::string& name, int columns, int rows, float& w, float& h)
{
	// Zeroed before any exit, so callers can use both sizes without checking whether the image was
	// found.
	w = h = 0.0f;
	if (name.empty())
		return;
	// The scale test guards the divisions below. An image 48 pixels wide at scale 2 measures 24
	// points.
	if (res_info_t* r = fetch_resource(name, columns, rows, k_quiet, 0); r && r->scale > 0)
	{
		w = (float)r->width / r->scale;
		h = (float)r->height / r->scale;
	}
}

// v inside lo..hi; NaN gives lo.
double slider_clamp(double v, double lo, double hi)
{
	if (std::isnan(v))
		return lo;
	// With lo above hi the result is lo. That happens when a slider is shorter than its handle:
	// the thumb then stays at its start position instead of moving backwards.
	return std::max(lo, std::min(v, hi));
}

int slider_int(double v)
{
	// The limit of 1e9 leaves headroom in an int: adding two such edges for a midpoint gives at
	// most 2e9, and the small drawing margins still fit on top.
	return gui_slider_clamped_int(v, -1.0e9, 1.0e9);
}

// One cell of an image at the given placement, colour and alpha 1; nothing for a missing image.
void slider_plot(OGL_draw_context* ctx, const std::string& name, int l, int b, int r, int t, int cell_y, int rows,
	pos_t x_pos, pos_t y_pos, colr_enum color)
{
	if (name.empty() || !fetch_resource(name, 1, rows, k_quiet, 0))
		return;
	gui_plot_resource(ctx, name, l, b, r, t, 0, cell_y, 1, rows, x_pos, y_pos, 0, color, 1.0f, 0);
}

// Whether target is still a commander of the root's tree. Compares addresses only: a commander
// remembered across a press may have been deleted since.
bool slider_commander_alive(const gui_commander* target)
{
	gui_commander* root = gui_commander::get_root();
	// A null target counts as gone, so finish_press leaves the focus alone.
	if (!root || !target)
		return false;
	std::vector<gui_commander*> stack{root}, children;
	// Depth-first walk with an explicit stack. Only commanders reached from the root are
	// dereferenced; the target itself is just compared.
	while (!stack.empty())
	{
		gui_commander* c = stack.back();
		stack.pop_back();
		if (c == target)
			return true;
		c->debug_get_all_children(children);
		for (gui_commander* child : children)
			if (child)
				stack.push_back(child);
	}
	return false;
}

// Relative difference of two values as the fill test uses it.
double slider_relative_difference(double a, double b)
{
	const double d = std::fabs(a - b);
	// With a zero on either side the plain difference is returned, since dividing would give 1
	// however small the other value is. Otherwise the result is scaled: 100 against 102 gives
	// 2/202, just under the 0.01 the fill needs, while 100 against 103 gives 3/203 and passes.
	if (a == 0 || b == 0 || d < DBL_MIN)
		return d;
	return d / (std::fabs(a) + std::fabs(b));
}

} // namespace

int gui_slider_clamped_int(double v, double lo, double hi)
{
	v = slider_clamp(v, lo, hi);
	// A NaN limit leaves NaN; an infinite one leaves an infinity.
	if (std::isnan(v))
		return 0;
	// Both int limits are exact as doubles, so the cast is defined even after an infinite limit:
	// 5e9 with hi at infinity becomes 2147483647.
	return (int)std::max(-2147483648.0, std::min(v, 2147483647.0));
}

// ---- slider ----

gui_slider::gui_slider(int id, gui_controls_provider* provider, const std::string& handle_image,
	const std::string& track_image, const std::string& active_track_image, const std::string& fill_image,
	const std::string& active_fill_image, const std::string& focus_res, bool vertical, float min_track_length,
	float handle_overhang, bool swipe_detection, gui_widget* parent, bool owns_provider)
	: gui_widget(id, parent, 0), m_handle_image(handle_image), m_track_image(track_image),
	  m_active_fill_image(active_fill_image), m_active_track_image(active_track_image), m_fill_image(fill_image),
	  m_vertical(vertical), m_swipe_detection(swipe_detection), m_provider(provider),
	  m_min_track_length(min_track_length), m_owns_provider(owns_provider), m_handle_overhang(handle_overhang)
{
	set_focus_res(focus_res);
}

gui_slider::~gui_slider()
{
	// The switch passes itself as the provider with ownership off; deleting it here would destroy
	// the object a second time.
	if (m_owns_provider)
		delete m_provider;
}

float gui_slider::handle_length() const
{
	float w, h;
	slider_image_points(m_handle_image, 1, 2, w, h);
	// Cut to whole points: 41 pixels at scale 2 measure 20.5 and give 20.
	return (float)(int)w;
}

float gui_slider::handle_height() const
{
	float w, h;
	slider_image_points(m_handle_image, 1, 2, w, h);
	// The image stacks two rows, so one handle is half its height. The cut to whole points comes
	// before the halving, so a height of 41 points gives 20.5.
	return (float)(int)h * 0.5f;
}

float gui_slider::track_thickness() const
{
	float w, h;
	slider_image_points(m_track_image, 1, 1, w, h);
	return m_vertical ? w : h;
}

bool gui_slider::in_closed(const int* r, float x, float y) const
{
	// All four edges count as inside: a thumb from 90 to 110 is hit at 110 as well.
	return (float)r[0] <= x && x <= (float)r[2] && (float)r[1] <= y && y <= (float)r[3];
}

// Centres the track across the widget and shortens it at both ends by the handle's overhang, so
// the handle stays within the bounds at either limit. Bounds 0 to 200 with a 20-point handle and
// overhang 0.5 give a track from 10 to 190.
void gui_slider::get_track_bounds(int* out)
{
	int b[4];
	get_bounds(b);
	const float th = track_thickness();
	if (m_vertical)
	{
		const float hh = handle_height();
		out[0] = slider_int(((double)(b[2] - b[0]) - th) * 0.5 + b[0]);
		out[2] = slider_int(out[0] + (double)th);
		out[1] = slider_int(b[1] + (double)hh * m_handle_overhang);
		out[3] = slider_int(b[3] - (double)hh * m_handle_overhang);
	}
	else
	{
		const float hw = handle_length();
		out[0] = slider_int(b[0] + (double)hw * m_handle_overhang);
		out[2] = slider_int(b[2] - (double)hw * m_handle_overhang);
		out[1] = slider_int(((double)(b[3] - b[1]) - th) * 0.5) + b[1];
		out[3] = slider_int(out[1] + (double)th);
	}
}

// Maps the value linearly onto the handle's leading edge, between p0 at the minimum and p1 at the
// maximum. With a track from 10 to 190, a 20-point handle and overhang 0.5, p0 is 0 and p1 is 180;
// the middle value gives 90, so the thumb spans 90 to 110.
void gui_slider::get_thumb_bounds(int* out)
{
	int track[4];
	get_track_bounds(track);
	float mn = 0, mx = 0;
	m_provider->get_control_limits(get_id(), mn, mx);
	const double len = m_vertical ? handle_height() : handle_length();
	const double p0 = (m_vertical ? track[1] : track[0]) - len * m_handle_overhang;
	const double p1 = (m_vertical ? track[3] : track[2]) - (1.0 - m_handle_overhang) * len;
	double p = p0;
	// Equal limits would divide by zero, so the thumb rests at p0.
	if (mn != mx)
	{
		const double value = m_provider->get_control_value(get_id());
		p = slider_clamp(p0 + (value - mn) * (p1 - p0) / ((double)mx - mn), p0, p1);
	}
	if (m_vertical)
	{
		const double hw = handle_length();
		const double c = (track[0] + track[2]) * 0.5;
		out[0] = slider_int(c - hw / 2);
		out[2] = slider_int(c - hw / 2 + hw);
		out[1] = slider_int(p);
		out[3] = slider_int(p + len);
	}
	else
	{
		const double hh = handle_height();
		const double c = (track[1] + track[3]) * 0.5;
		out[0] = slider_int(p);
		out[2] = slider_int(p + len);
		out[1] = slider_int(c - hh / 2);
		out[3] = slider_int(c - hh / 2 + hh);
	}
}

// Inverse of get_thumb_bounds; p0 and p1 must be computed the same way in both, or the handle
// drifts from the pointer while dragged. With p0 0, p1 180 and limits 0 to 1, a handle grabbed 5
// points from its edge and dragged to 95 gives q = 90 and the value 0.5.
void gui_slider::set_value_by_mouse(float x, float y)
{
	int track[4];
	get_track_bounds(track);
	float mn = 0, mx = 0;
	m_provider->get_control_limits(get_id(), mn, mx);
	const double len = m_vertical ? handle_height() : handle_length();
	const double p0 = (m_vertical ? track[1] : track[0]) - len * m_handle_overhang;
	const double p1 = (m_vertical ? track[3] : track[2]) - (1.0 - m_handle_overhang) * len;
	const double q = (double)(m_vertical ? y : x) - m_grab_offset;
	double value;
	// The handle has no room to travel, so position says nothing about the value and the middle of
	// the limits is sent.
	if (p0 == p1)
		value = ((double)mn + mx) * 0.5;
	else
		value = std::max((double)mn, std::min(mn + (q - p0) * ((double)mx - mn) / (p1 - p0), (double)mx));
	m_provider->set_control_value(get_id(), (float)value);
}

// ---- drawing ----

void gui_slider::draw(OGL_draw_context* ctx, const int*, const int*)
{
	int track[4], thumb[4];
	get_track_bounds(track);
	get_thumb_bounds(thumb);
	// Narrowed to the track for drawing the handle and its focus ring only; the fill and the hit
	// tests keep the full thumb.
	int handle[4] = {std::max(thumb[0], track[0]), thumb[1], std::min(thumb[2], track[2]), thumb[3]};
	draw_detents(ctx, track);
	draw_custom_markings(ctx, track);
	draw_track(ctx, track, thumb);
	float mn = 0, mx = 0;
	m_provider->get_control_limits(get_id(), mn, mx);
	if (mn != mx)
		draw_handle(ctx, handle);
	draw_focus_ring(ctx, handle);
}

void gui_slider::draw_detents(OGL_draw_context* ctx, const int* track)
{
	float mn = 0, mx = 0;
	m_provider->get_control_limits(get_id(), mn, mx);
	const double s = m_provider->get_control_detent_spacing(get_id());
	if (!(s > 0) || !std::isfinite(s))
		return;
	const double range = (double)mx - mn;
	const double n = std::trunc(range / s);
	// Ticks need at least two steps and about 10 points of track for each: a 180-point track shows
	// at most 18 steps. This also bounds the loop below, and the negated test drops a NaN count.
	if (!(n >= 2) || (double)((track[2] - track[0]) / 10) < n)
		return;
	// A track from 10 to 190 puts the ticks between 14 and 186; range 1 with spacing 0.25 gives
	// five, at 14, 57, 100, 143 and 186.
	const double lo = track[0] + k_detent_inset, hi = track[2] - k_detent_inset;
	const float pm = detail::get_pixel_multiplier();
	ctx->set_depth_testing(0);
	ctx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
	OGL_lines_trans<OGL_stream_traits_draw_context> lines(ctx);
	const colr_class::rgb c = colr.get(22);
	lines.color[0] = c.r;
	lines.color[1] = c.g;
	lines.color[2] = c.b;
	lines.color[3] = 1.0f;
	// Below a pixel multiplier of 1 the line widens and its alpha drops by the same factor: at 0.5
	// it is 2 wide with alpha 0.5.
	lines.width = std::max(1.0f, 1.0f / pm);
	lines.half_width = lines.width * 0.5f;
	lines.alpha_mult = pm < 1.0f ? pm : 1.0f;
	// Each tick from its own index: a running sum stops growing once the step falls below the
	// value's float resolution.
	for (int k = 0; k <= (int)n; ++k)
	{
		const double x = std::round(slider_clamp(lo + k * s * (hi - lo) / range, lo, hi));
		lines.line((float)x, (float)(track[1] - k_detent_overshoot), (float)x, (float)(track[3] + k_detent_overshoot));
	}
}

void gui_slider::draw_custom_markings(OGL_draw_context* ctx, const int* track)
{
	// The vector is kept between draws, so it is emptied first; a provider that adds nothing, as
	// the switch does, then yields no markings.
	m_custom_markings.clear();
	m_provider->get_custom_markings(get_id(), m_custom_markings);
	int visible[4];
	if (m_custom_markings.empty() || !get_visible_bounds(visible))
		return;
	float mn = 0, mx = 0;
	m_provider->get_control_limits(get_id(), mn, mx);
	const double lo = track[0] + k_detent_inset, hi = track[2] - k_detent_inset;
	const float pm = detail::get_pixel_multiplier();
	ctx->set_depth_testing(0);
	ctx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
	OGL_lines_trans<OGL_stream_traits_draw_context> lines(ctx);
	const colr_class::rgb c = colr.get(is_enabled() ? 23 : 24);
	lines.color[0] = c.r;
	lines.color[1] = c.g;
	lines.color[2] = c.b;
	lines.color[3] = 1.0f;
	// Same trade as for the ticks, from a base width of 2: a multiplier of 0.25 gives width 4 and
	// alpha 0.5.
	lines.width = std::max(2.0f, 1.0f / pm);
	lines.half_width = lines.width * 0.5f;
	lines.alpha_mult = 1.0f / pm > 2.0f ? 2.0f * pm : 1.0f;
	for (float v : m_custom_markings)
	{
		// Values outside the limits land on the nearer end. With equal limits the division yields
		// NaN or an infinity, which the clamp also turns into an end.
		const double x = std::round(slider_clamp(lo + ((double)v - mn) * (hi - lo) / ((double)mx - mn), lo, hi));
		lines.line((float)x, (float)visible[1], (float)x, (float)visible[3]);
	}
}

void gui_slider::draw_track(OGL_draw_context* ctx, const int* track, const int* thumb)
{
	const bool enabled = is_enabled();
	// m_dragging keeps the active images on when the pointer leaves the slider during a press.
	const bool active = enabled && (is_hovered() || m_dragging || has_focus());
	const std::string& track_image =
		active && !m_active_track_image.empty() ? m_active_track_image : m_track_image;
	const std::string& fill_image = active && !m_active_fill_image.empty() ? m_active_fill_image : m_fill_image;
	const pos_t xp = m_vertical ? 1 : 3, yp = m_vertical ? 3 : 1;
	slider_plot(ctx, track_image, track[0], track[1], track[2], track[3], 0, 1, xp, yp, 51);

	// A disabled slider shows its bare track.
	if (fill_image.empty() || !enabled)
		return;
	float mn = 0, mx = 0;
	m_provider->get_control_limits(get_id(), mn, mx);
	const float value = m_provider->get_control_value(get_id());
	// Equal limits give the value no place on the track: no fill, as no handle.
	if (mn == mx || !(value != mn) || !(slider_relative_difference(mn, value) >= 0.01))
		return;
	if (m_vertical)
	{
		// The fill ends under the handle's centre, and the handle is drawn later, on top of that
		// edge.
		const int mid = (int)std::floor((thumb[1] + thumb[3]) * 0.5);
		slider_plot(ctx, fill_image, track[0], track[1], track[2], mid, 0, 1, xp, yp, 51);
	}
	else
	{
		const int mid = (int)std::floor((thumb[0] + thumb[2]) * 0.5);
		slider_plot(ctx, fill_image, track[0], track[1], mid, track[3], 0, 1, xp, yp, 51);
	}
}

void gui_slider::draw_handle(OGL_draw_context* ctx, const int* rect)
{
	slider_plot(ctx, m_handle_image, rect[0], rect[1], rect[2], rect[3], m_dragging ? 1 : 0, 2, 1, 1,
		is_enabled() ? 51 : 34);
}

void gui_slider::draw_focus_ring(OGL_draw_context* ctx, const int* rect)
{
	if (get_command_focus() != this || !has_focus_res())
		return;
	slider_plot(ctx, get_focus_res(), rect[0] - k_focus_margin, rect[1] - k_focus_margin, rect[2] + k_focus_margin,
		rect[3] + k_focus_margin, 0, 1, 1, 1, 51);
}

// ---- sizes ----

void gui_slider::minimum_width(int& out)
{
	if (m_vertical)
	{
		float tw, th, hw, hh;
		slider_image_points(m_track_image, 1, 1, tw, th);
		slider_image_points(m_handle_image, 1, 2, hw, hh);
		out = slider_int(std::max(tw, hw));
		return;
	}
	const double hw = handle_length();
	// Adds back what get_track_bounds takes off, so the track keeps its minimum length: 100 with a
	// 20-point handle and overhang 0.5 asks for 120.
	out = slider_int(std::max((double)m_min_track_length, hw) + 2.0 * m_handle_overhang * hw);
}

void gui_slider::minimum_height(int, int& out)
{
	// Mirrors minimum_width with the axes swapped: the overhang is added only along the track.
	const double hh = handle_height();
	if (m_vertical)
		out = slider_int(std::max((double)m_min_track_length, hh) + 2.0 * m_handle_overhang * hh);
	else
		out = slider_int(std::max((double)track_thickness(), hh));
}

// ---- mouse ----

gui_event_result gui_slider::click_down(float x, float y, int button, int clicks)
{
	if (!is_enabled())
		return gui_pass_it_up;
	if (m_swipe_detection)
	{
		// Drops whatever an earlier press left in the detector before the new one is reported.
		m_swipe.cancel_gesture();
		m_swipe.inform_click_down(x, y, button, clicks);
	}
	float mn = 0, mx = 0;
	m_provider->get_control_limits(get_id(), mn, mx);
	if (mn == mx)
		return gui_pass_it_up;
	int thumb[4], track[4];
	get_thumb_bounds(thumb);
	get_track_bounds(track);
	const bool on_handle = in_closed(thumb, x, y);
	if (!on_handle && !in_closed(track, x, y))
		return gui_pass_it_up;
	// Opened only after every exit that passes the press up, so a press this slider refuses leaves
	// no edit behind.
	m_provider->begin_control_edit(get_id());
	// A second button during a press keeps the focus from before the first: the slider itself
	// would be remembered, and the focus would stay on a slider that no longer takes it.
	if (!m_dragging)
		m_focus_before_press = get_command_focus();
	// Must be set before the focus is requested, because can_take_focus returns this flag.
	m_dragging = true;
	try_take_focus();
	if (on_handle)
		m_grab_offset = m_vertical ? y - (float)thumb[1] : x - (float)thumb[0];
	else
	{
		// The handle's centre jumps to the pointer; the release ends the edit once more.
		m_grab_offset = (m_vertical ? handle_height() : handle_length()) * 0.5f;
		set_value_by_mouse(x, y);
		m_provider->end_control_edit(get_id());
	}
	return gui_ate_it;
}

gui_event_result gui_slider::click_drag(float x, float y, int button)
{
	if (!m_dragging)
		return gui_ate_it;
	if (m_swipe_detection)
	{
		m_swipe.inform_click_drag(x, y, button);
		// Until the direction is decided, moves are consumed without changing the value, so a
		// scroll that starts on the handle does not nudge it.
		if (!m_swipe.is_decided())
			return gui_ate_it;
		const bool along = m_vertical ? m_swipe.is_a_v_swipe(true) : m_swipe.is_a_h_swipe(true);
		if (!along)
		{
			// The press goes to the list around the slider, which sends no release here: the
			// edit and the focus are ended now, or the edit would stay open for good.
			m_swipe.cancel_gesture();
			finish_press();
			return gui_pass_it_up;
		}
	}
	set_value_by_mouse(x, y);
	return gui_ate_it;
}

void gui_slider::click_up(float x, float y, int button)
{
	m_swipe.inform_click_up(x, y, button);
	finish_press();
}

void gui_slider::click_cancel(int button)
{
	m_swipe.inform_click_cancel(button);
	finish_press();
}

void gui_slider::finish_press()
{
	// Called on every release, including after a track press whose edit click_down has already
	// ended.
	m_provider->end_control_edit(get_id());
	gui_commander* before = m_focus_before_press;
	m_focus_before_press = nullptr;
	// The focus is handed back only if the slider still holds it; a commander that took it during
	// the press keeps it. The liveness check comes before the call because the remembered pointer
	// may dangle.
	if (get_command_focus() == this && before && before != this && slider_commander_alive(before))
		before->try_take_focus();
	m_dragging = false;
	m_grab_offset = 0.0f;
}

gui_event_result gui_slider::cursor_adjust(float x, float y, mouse_cursor_type* cursor)
{
	if (!is_enabled() || !is_hovered())
		return gui_pass_it_up;
	int thumb[4];
	get_thumb_bounds(thumb);
	// Only the handle changes the cursor; the rest of the track passes the request up although it
	// can be clicked.
	if (!in_closed(thumb, (float)(int)x, (float)(int)y))
		return gui_pass_it_up;
	*cursor = k_mc_handle;
	return gui_ate_it;
}

bool gui_slider::gesture_can_begin(const gui_gesture_recognizer* r)
{
	return gui_gesture_utils::is_gesture_safe_for_linear_widget(this, m_vertical, r);
}

// ---- switch ----

gui_switch::gui_switch(int id, const std::string& handle_image, const std::string& track_image,
	const std::string& fill_image, gui_controls_provider* outer, float min_track_length, gui_widget* parent,
	gui_font_style)
	: gui_slider(id, this, handle_image, track_image, std::string(), fill_image, std::string(), std::string(), false,
		  min_track_length, 0.0f, false, parent, false),
	  m_outer(outer)
{
}

gui_event_result gui_switch::click_down(float x, float y, int button, int clicks)
{
	// The live value and the tracking flag are set before the base call, since the base reads the
	// value back through this object, and a press on the track overwrites the live value at once.
	m_live_value = m_outer->get_control_value(get_id()) != 0 ? 1.0f : 0.0f;
	m_tracking = true;
	m_press_time = ytim_clock().real_time;
	const gui_event_result r = gui_slider::click_down(x, y, button, clicks);
	if (r == gui_pass_it_up)
	{
		// No release follows a press that was passed on: show the outer value again.
		m_tracking = false;
		m_press_time = 0.0;
	}
	return r;
}

void gui_switch::click_up(float x, float y, int button)
{
	gui_slider::click_up(x, y, button);
	if (!m_tracking)
		return;
	float result;
	// A tap inverts the outer value and not the live one, which a press on the track has already
	// moved. With the outer value at 1, a tap anywhere gives 0. Any press under the limit counts
	// as a tap, even if the handle was dragged; a longer one goes by the live value, so 0.3 gives
	// 0 and 0.5 gives 1.
	if (ytim_clock().real_time - m_press_time < k_tap_seconds)
		result = std::round(m_outer->get_control_value(get_id())) == 0 ? 1.0f : 0.0f;
	else
		result = m_live_value < 0.5f ? 0.0f : 1.0f;
	m_live_value = result;
	// The only write to the outer provider. It comes before tracking ends, so get_control_value
	// does not fall back to the old outer value in between.
	m_outer->set_control_value(get_id(), result);
	m_tracking = false;
	m_press_time = 0.0;
}

void gui_switch::click_cancel(int button)
{
	// Nothing is written to the outer provider, so with tracking off the handle returns to the
	// outer value.
	gui_slider::click_cancel(button);
	m_tracking = false;
	m_press_time = 0.0;
}

void gui_switch::get_control_limits(int, float& min, float& max)
{
	// Fixed and distinct limits, so the slider's equal-limits exits never apply to a switch.
	min = 0.0f;
	max = 1.0f;
}

float gui_switch::get_control_value(int id) { return m_tracking ? m_live_value : m_outer->get_control_value(id); }

// Receives the slider's moves during a press; the outer provider hears nothing until click_up.
void gui_switch::set_control_value(int, float value) { m_live_value = value; }

bool gui_switch::is_control_enabled(int id) { return m_outer->is_control_enabled(id); }

// ---- graph slider ----

gui_graph_slider::gui_graph_slider(int id, gui_controls_provider* provider, const std::string& track_image,
	const std::string& fill_image, gui_widget* parent, gui_controls_provider* center_provider)
	: gui_widget(id, parent, 0), m_provider(provider), m_center_provider(center_provider), m_track_image(track_image),
	  m_fill_image(fill_image)
{
}

// Works out the span in doubles and converts it at the end. For bounds 0 to 200 and limits 0 to 1,
// the value 0.25 fills 0 to 50. Centred with limits -1 to 1 and a 10-point fill image, 0.5 fills
// 95 to 150 and -0.5 fills 50 to 105.
void gui_graph_slider::get_fill_span(int* left, int* right)
{
	int b[4];
	get_bounds(b);
	const double value = m_provider->get_control_value(get_id());
	float mn_f = 0, mx_f = 0;
	m_provider->get_control_limits(get_id(), mn_f, mx_f);
	const double mn = mn_f, mx = mx_f;
	float fill_w, fill_h;
	slider_image_points(m_fill_image, 1, 1, fill_w, fill_h);
	const double fw = (int)fill_w;
	const double l = b[0], r = b[2];
	const double g = (l + r) / 2;
	const bool centred = m_center_provider && m_center_provider->get_control_value(get_id()) != 0;
	double start, end;
	if (centred)
	{
		const double c = (mn + mx) / 2;
		if (c > value)
		{
			start = mn == c ? (l + g) / 2 : slider_clamp(l + (value - mn) * (g - l) / (c - mn), l, g);
			// The near end starts half an image width across the centre, so the fill overlaps the
			// middle whichever way it grows.
			end = g + fw / 2;
		}
		else
		{
			start = g - fw / 2;
			end = slider_clamp(g + (value - c) * (r - g) / (mx - c), g, r);
		}
	}
	else
	{
		start = l;
		end = mn == mx ? (l + r) / 2 : slider_clamp(l + (value - mn) * (r - l) / (mx - mn), l, r);
	}
	// The fill is never narrower than its image. Without a centre it grows from the left edge;
	// with one it sits around the middle, so a centred value exactly halfway shows 95 to 105 in
	// the example above.
	if (end - start < fw)
	{
		start = centred ? g - fw / 2 : l;
		end = start + fw;
	}
	*left = slider_int(start);
	*right = slider_int(end);
}

void gui_graph_slider::draw(OGL_draw_context* ctx, const int*, const int*)
{
	int b[4];
	get_bounds(b);
	slider_plot(ctx, m_track_image, b[0], b[1], b[2], b[3], 0, 1, 3, 1, 51);
	if (m_fill_image.empty())
		return;
	int l, r;
	get_fill_span(&l, &r);
	slider_plot(ctx, m_fill_image, l, b[1], r, b[3], 0, 1, 3, 1, 51);
}

void gui_graph_slider::minimum_width(int& out)
{
	float tw, th, fw, fh;
	slider_image_points(m_track_image, 1, 1, tw, th);
	slider_image_points(m_fill_image, 1, 1, fw, fh);
	// Fits the larger image; a missing one measures 0 and does not count.
	out = slider_int(std::max(tw, fw));
}

void gui_graph_slider::minimum_height(int, int& out)
{
	float tw, th, fw, fh;
	slider_image_points(m_track_image, 1, 1, tw, th);
	slider_image_points(m_fill_image, 1, 1, fw, fh);
	out = slider_int(std::max(th, fh));
}
