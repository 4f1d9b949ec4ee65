/*
 * Queues mouse input for panels and swaps it into the global `mnw` while a panel is drawn. The
 * enqueue functions fill one queue for 3D and one for 2D; a begin call saves the global state and
 * loads the queue as button 0, and the matching end call stores the requested cursor and tip and
 * restores the global state. All brackets share the single slot s_saved, so they must not be
 * nested and each begin needs its end.
 */
#include "core/ui/mnw.h"

#include "core/ui/wins.h"
#include "core/ui/ytim.h"

mnw_class mnw;

namespace {

// Far outside a panel, so code testing the mouse against its own rectangles finds no hit.
constexpr float k_outside = -9999.0f;

// Input queued for one panel region until its panel is drawn.
struct pnl_queue
{
	int region = -1; // 3D only
	float x = 0.0f, y = 0.0f;
	int clicked = 0, released = 0, dragging = 0;
	float press_time = 0.0f;
	int cursor = 0;
};

// The global button state a bracket swaps out.
struct saved_state
{
	int clicked[2], released[2], dragging[2];
	float press_time[2];
	float mx_px, my_px;
	int cursor;
};

// One queue per kind: the 3D one serves whichever region was named last, so moving to another
// region takes held button state along.
pnl_queue s_q3d, s_q2d;
std::string s_tip_3d, s_tip_2d;
std::string s_help_message;
saved_state s_saved{};
int s_open_3d = -1;
bool s_open_2d = false;

// Overwrites the previous save; a second begin before the end would lose the real global state.
void save_global()
{
	for (int b = 0; b < 2; ++b)
	{
		s_saved.clicked[b] = mnw.clicked[b];
		s_saved.released[b] = mnw.released[b];
		s_saved.dragging[b] = mnw.dragging[b];
		s_saved.press_time[b] = mnw.press_time[b];
	}
	s_saved.mx_px = mnw.mx_px;
	s_saved.my_px = mnw.my_px;
	s_saved.cursor = mnw.cursor;
}

void clear_buttons()
{
	for (int b = 0; b < 2; ++b)
	{
		mnw.clicked[b] = mnw.released[b] = mnw.dragging[b] = 0;
		mnw.press_time[b] = 0.0f;
	}
}

void restore_global()
{
	for (int b = 0; b < 2; ++b)
	{
		mnw.clicked[b] = s_saved.clicked[b];
		mnw.released[b] = s_saved.released[b];
		mnw.dragging[b] = s_saved.dragging[b];
		mnw.press_time[b] = s_saved.press_time[b];
	}
	mnw.mx_px = s_saved.mx_px;
	mnw.my_px = s_saved.my_px;
	mnw.cursor = s_saved.cursor;
}

// Begin: the queued input becomes button 0, positioned from the panel's origin.
void take_queue(pnl_queue& q, float origin_x, float origin_y)
{
	mnw.clicked[0] = q.clicked;
	mnw.released[0] = q.released;
	mnw.dragging[0] = q.dragging;
	mnw.press_time[0] = q.press_time;
	s_help_message.clear();
	mnw.cursor = 0;
	// A press is delivered once: the next bracket sees dragging but no new click.
	q.clicked = 0;
	mnw.mx_px = origin_x + q.x;
	mnw.my_px = origin_y + q.y;
}

// End: keep what the panel asked for.
void keep_requests(pnl_queue& q, std::string& tip)
{
	// The swap looks at the dragging state the panel was drawn with, before restore_global
	// replaces it.
	if (mnw.cursor == k_cursor_hand_open && mnw.dragging[0])
		mnw.cursor = k_cursor_hand_closed;
	q.cursor = mnw.cursor;
	tip = s_help_message;
}

// Clears an older release, so a new press does not arrive together with the previous one's end.
void down(pnl_queue& q)
{
	q.clicked = 1;
	q.dragging = 1;
	q.released = 0;
	q.press_time = (float)ytim.frame_real_time;
}

// Leaves clicked alone: a press and release between two draws still reach the panel as a click.
void up(pnl_queue& q)
{
	q.released = 1;
	q.dragging = 0;
}

void place_3d(int region, float x, float y, float hit_x, float hit_y)
{
	s_q3d.region = region;
	s_q3d.x = x;
	s_q3d.y = y;
	mnw.hit_x3d = hit_x;
	mnw.hit_y3d = hit_y;
}

void place_2d(float x, float y)
{
	s_q2d.x = x;
	s_q2d.y = y;
}

} // namespace

// The override is already in pixels and is returned unscaled. Otherwise mx 100 with a multiplier
// of 2 gives 200.
float mnw_class::mx_sdk() const { return override_on ? override_x : mx * *wins.pixel_multiplier_ptr; }

float mnw_class::my_sdk() const { return override_on ? override_y : my * *wins.pixel_multiplier_ptr; }

void mnw_class::override_sdk(float x, float y)
{
	override_x = x;
	override_y = y;
	override_on = true;
}

void mnw_class::clear_sdk() { override_on = false; }

// The comparison is strict: a press at 10.0 counts from just after 10.25. A button other than 0 or
// 1 gives false.
bool mnw_class::delay_dragging(int button) const
{
	if (button < 0 || button > 1)
		return false;
	return dragging[button] && !released[button] && (float)ytim.frame_real_time > press_time[button] + 0.25f;
}

void enqueue_pnl_click_down_3d(int region, float x, float y, float hit_x, float hit_y)
{
	down(s_q3d);
	place_3d(region, x, y, hit_x, hit_y);
}

// Moves the position only; the buttons keep what the last down or up set.
void enqueue_pnl_click_drag_3d(int region, float x, float y, float hit_x, float hit_y) { place_3d(region, x, y, hit_x, hit_y); }

void enqueue_pnl_click_up_3d(int region, float x, float y, float hit_x, float hit_y)
{
	up(s_q3d);
	place_3d(region, x, y, hit_x, hit_y);
}

void enqueue_pnl_hover_3d(int region, float x, float y, float hit_x, float hit_y) { place_3d(region, x, y, hit_x, hit_y); }

void enqueue_pnl_unhover_3d()
{
	mnw.hit_x3d = -1.0f;
	mnw.hit_y3d = -1.0f;
}

// The forms without a position act at the place queued last.
void enqueue_pnl_click_down_3d() { down(s_q3d); }
void enqueue_pnl_click_up_3d() { up(s_q3d); }

void enqueue_pnl_click_down_2d(float x, float y)
{
	down(s_q2d);
	place_2d(x, y);
}

void enqueue_pnl_click_drag_2d(float x, float y) { place_2d(x, y); }

void enqueue_pnl_click_up_2d(float x, float y)
{
	up(s_q2d);
	place_2d(x, y);
}

void enqueue_pnl_hover_2d(float x, float y) { place_2d(x, y); }
void enqueue_pnl_click_down_2d() { down(s_q2d); }
void enqueue_pnl_click_up_2d() { up(s_q2d); }

// Reading does not reset anything; cursor and tip stay until a later bracket replaces them.
int extract_pnl_cursor_3d() { return s_q3d.cursor; }
int extract_pnl_cursor_2d() { return s_q2d.cursor; }
std::string extract_pnl_help_tip_3d() { return s_tip_3d; }
std::string extract_pnl_help_tip_2d() { return s_tip_2d; }

void report_pnl_help_msg(const std::string& text) { s_help_message = text; }

// The no-op bracket does not count as open.
bool panel_use_mouse() { return s_open_3d != -1 || s_open_2d; }

// A panel bracket keeps the help message in its region's tip meanwhile: the tip is the panel's
// message when the bracket's region had the queued input, else what the message was before, and
// the message takes it back at the end.
void begin_panel_imgui_3d(int region, float origin_x, float origin_y)
{
	// Pass the same region to the end call: it decides again whether the queue belonged to this
	// panel. For another region, the panel sees no buttons and a position outside.
	s_open_3d = region;
	save_global();
	s_tip_3d = s_help_message;
	clear_buttons();
	if (region == s_q3d.region)
		take_queue(s_q3d, origin_x, origin_y);
	else
	{
		mnw.mx_px = k_outside;
		mnw.my_px = k_outside;
	}
}

void end_panel_imgui_3d(int region)
{
	s_open_3d = -1;
	if (region == s_q3d.region)
		keep_requests(s_q3d, s_tip_3d);
	// Must follow keep_requests, which reads the panel's cursor from `mnw` before it is
	// overwritten.
	restore_global();
	s_help_message = s_tip_3d;
}

void begin_panel_imgui_2d(float origin_x, float origin_y)
{
	s_open_2d = true;
	save_global();
	s_tip_2d = s_help_message;
	clear_buttons();
	take_queue(s_q2d, origin_x, origin_y);
}

void end_panel_imgui_2d()
{
	s_open_2d = false;
	keep_requests(s_q2d, s_tip_2d);
	restore_global();
	s_help_message = s_tip_2d;
}

// Hides the mouse from panel code without consuming queued input; cursor changes made inside are
// undone, while the help message is left as the code set it.
void begin_panel_imgui_noop()
{
	save_global();
	clear_buttons();
	mnw.mx_px = k_outside;
	mnw.my_px = k_outside;
}

void end_panel_imgui_noop()
{
	restore_global();
}
