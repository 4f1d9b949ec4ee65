/*
 * Turns pointer events for two buttons into calls on widgets, gesture recognizers and drag
 * payloads, with state held in static arrays indexed by button. A press gathers candidate widgets,
 * lets recognizers claim it, then offers it to the candidates until one eats it and becomes the
 * mouse focus. Drags and the release go first to a drag payload in flight, then to the
 * recognizers, then to the focus widget. A recognizer that turns active takes the press from that
 * widget through click_cancel. Calls out may re-enter or destroy things, so walks use copies and
 * recheck membership, and state is usually cleared before the call.
 */
#include "core/GUI/gui_event_dispatcher.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_gesture_recognizer.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/app_quit.h"
#include "core/ui/ytim.h"

// No press yet: far enough in the past that the first press is never a double click.
constexpr float k_no_press_time = -1.0e6f;

gui_widget* gui_event_dispatcher::mouse_focus[2] = {};
bool gui_event_dispatcher::button_down[2] = {};
// The point where the press began. The next press is compared with it for a double click, the
// cancel-on-drag flags measure from it, and hand_click_over moves it to the handover point.
float gui_event_dispatcher::orig_x[2] = {};
float gui_event_dispatcher::orig_y[2] = {};
float gui_event_dispatcher::recent_x[2] = {};
float gui_event_dispatcher::recent_y[2] = {};
float gui_event_dispatcher::down_time[2] = {k_no_press_time, k_no_press_time};
int gui_event_dispatcher::had_drags_this_frame[2] = {};
std::vector<gui_widget*> gui_event_dispatcher::click_eligible_widgets[2];
std::vector<gui_gesture_recognizer*> gui_event_dispatcher::click_eligible_gestures[2];
// The payload in flight is held here until end_drag calls its destroy(). While it is set, drags
// and the release are reported as consumed.
gui_drag_data* gui_event_dispatcher::drag_focus[2] = {};
gui_widget* gui_event_dispatcher::drop_focus[2] = {};
// The last answer of drag_enter or drag_within from the current drop target; 0 makes a release
// there a rejection.
int gui_event_dispatcher::drop_accept[2] = {};
// The ordering by address is relied on: reconsider_widget_mouse_activity resumes its walk with
// upper_bound after a callback may have changed the set.
std::set<gui_widget*> gui_event_dispatcher::mouse_active_widget;
const OGL_hud_mapper* gui_event_dispatcher::s_hud_mapper_for_this_draw = nullptr;
gui_widget* gui_event_dispatcher::popup_focus = nullptr;

namespace {

using ged = gui_event_dispatcher;

gui_widget* root_widget()
{
	gui_widget_controller* root = gui_widget_controller::get_root_controller();
	return root ? root->get_root_widget() : nullptr;
}

// Left and bottom edges are inside, right and top are not, so a point on the shared edge of two
// adjoining widgets hits just one: x = 10 misses 0..10 and hits 10..20. The empty or inverted
// rectangle that narrow gives for disjoint areas contains no point.
bool contains(const int* r, float x, float y) { return r[0] <= x && x < r[2] && r[1] <= y && y < r[3]; }

// The widget's bounds narrowed by the clip.
void narrow(const gui_widget* w, const int* clip, int* out)
{
	w->get_bounds(out);
	out[0] = std::max(out[0], clip[0]);
	out[1] = std::max(out[1], clip[1]);
	out[2] = std::min(out[2], clip[2]);
	out[3] = std::min(out[3], clip[3]);
}

// False without a root too, so a widget holding a press is then treated as detached and gets
// click_cancel instead of click_up.
bool in_root_tree(const gui_widget* w)
{
	const gui_widget* root = root_widget();
	return root && w->is_in_tree(root);
}

float ui_now() { return (float)ytim.real_time; }

bool listed(const std::vector<gui_gesture_recognizer*>& list, const gui_gesture_recognizer* r)
{
	return std::find(list.begin(), list.end(), r) != list.end();
}

// Recognizers destroyed while a walk is calling them: the walk stops touching them. Walks may
// nest (a recognizer's call routes another event); the outermost forgets the list.
std::set<gui_gesture_recognizer*> s_died_in_walk;
int s_walk_depth = 0;

struct walk_scope
{
	walk_scope()
	{
		// Cleared on entry because a recognizer can also die between walks. Its address would stay
		// in the set, and a new recognizer allocated there would be skipped as dead.
		if (s_walk_depth++ == 0)
			s_died_in_walk.clear();
	}
	~walk_scope() { --s_walk_depth; }
	// A copy would lower the depth a second time on destruction and unbalance the nesting count.
	walk_scope(const walk_scope&) = delete;
	walk_scope& operator=(const walk_scope&) = delete;
};

// The recognizers ask the dispatcher before a gesture starts.
struct dispatch_arbiter : gui_gesture_arbiter
{
	bool gesture_can_begin_in_hierarchy(gui_gesture_recognizer* r) override
	{
		return gui_event_dispatcher::gesture_can_begin_in_hierarchy(r);
	}
	bool gesture_is_first_or_can_run_simultaneously(gui_gesture_recognizer* r) override
	{
		return gui_event_dispatcher::gesture_is_first_or_can_run_simultaneously(r);
	}
	void recognizer_is_dying(gui_gesture_recognizer* r) override
	{
		// Both buttons' lists are purged, since one recognizer may follow both presses; the walk's
		// own snapshot still holds the pointer, which is why the death is recorded as well.
		for (auto& list : gui_event_dispatcher::click_eligible_gestures)
			std::erase(list, r);
		s_died_in_walk.insert(r);
	}
};

dispatch_arbiter s_dispatch_arbiter;

// Over the whole tree: the popup, then the images of drags in flight at their last position.
void draw_overlays(OGL_draw_context* ctx)
{
	if (ged::get_popup_focus())
		ged::get_popup_focus()->draw_popup(ctx);
	// Drag images come after the popup and so lie over it. The accept value is passed along so
	// that the payload can show whether the target would take it.
	for (int b = 0; b < 2; ++b)
		if (gui_drag_data* d = ged::drag_focus[b])
			d->draw(ctx, ged::recent_x[b], ged::recent_y[b], ged::drop_accept[b]);
}


// The draw binds nothing for overlays while there are none.
void update_overlays()
{
	// Must run after each change of the popup or of a drag, because the draw loop sees overlays
	// only through this hook.
	const bool any = ged::get_popup_focus() || ged::drag_focus[0] || ged::drag_focus[1];
	gui_draw_overlays = any ? draw_overlays : nullptr;
}

// The values for the what argument of gestures_inform, counting from walk_down = 0; walk_cancel is
// handled by the default case of its switch.
enum gesture_walk
{
	walk_down,
	walk_drag,
	walk_up,
	walk_cancel
};

struct cursor_info
{
	const char* name;
	int x, y;
};

// Indexed directly by mouse_cursor_type, so the rows must keep the enum's order; a type inserted
// in the enum needs its row at the same position. The numbers are the hot spot that
// get_mc_offset_xy returns, for example (31, 18) for mc_rot2.
const cursor_info k_cursors[mc_count] = {
	{"mc_default", 7, 33},
	{"mc_plugin", 0, 0},
	{"mc_hidden", 0, 0},
	{"mc_rot1", 31, 14},
	{"mc_rot1_lft", 15, 14},
	{"mc_rot1_rgt", 15, 14},
	{"mc_rot2", 31, 18},
	{"mc_rot2_lft", 15, 18},
	{"mc_rot2_rgt", 15, 18},
	{"mc_rot3", 32, 23},
	{"mc_rot3_lft", 16, 23},
	{"mc_rot3_rgt", 16, 23},
	{"mc_up_dn", 9, 24},
	{"mc_dn", 9, 4},
	{"mc_up", 9, 19},
	{"mc_lft_rgt", 32, 9},
	{"mc_lft", 19, 8},
	{"mc_rgt", 12, 8},
	{"mc_button", 15, 19},
	{"mc_handle", 12, 18},
	{"mc_butn_up", 16, 11},
	{"mc_butn_dn", 16, 18},
	{"mc_four_arrows", 20, 20},
	{"mc_splitter_h", 16, 17},
	{"mc_splitter_v", 16, 17},
	{"mc_text", 10, 13},
	{"mc_handle_dragging", 12, 18},
	{"mc_avionics", 0, 0},
};

} // namespace

// The dispatcher arbitrates from the start: a constant, so no initialiser has to run first.
gui_gesture_arbiter* gui_gesture_recognizer::s_arbiter = &s_dispatch_arbiter;

// ---- cursors, drags, popup ----

const char* mouse_cursor_to_string(mouse_cursor_type type)
{
	return type >= 0 && type < mc_count ? k_cursors[type].name : k_cursors[mc_default].name;
}

mouse_cursor_type string_to_mouse_cursor(const std::string& name)
{
	// The match is exact and case-sensitive, and just part of the enum has a word: "hand" gives
	// mc_handle, while "text" is not listed and gives mc_default.
	static const std::pair<const char*, mouse_cursor_type> words[] = {{"arrow", mc_default},
		{"rotate_small", mc_rot1}, {"rotate_small_left", mc_rot1_lft}, {"rotate_small_right", mc_rot1_rgt},
		{"rotate_medium", mc_rot2}, {"rotate_medium_left", mc_rot2_lft}, {"rotate_medium_right", mc_rot2_rgt},
		{"rotate_large", mc_rot3}, {"rotate_large_left", mc_rot3_lft}, {"rotate_large_right", mc_rot3_rgt},
		{"up_down", mc_up_dn}, {"down", mc_dn}, {"up", mc_up}, {"left_right", mc_lft_rgt}, {"left", mc_lft},
		{"right", mc_rgt}, {"button", mc_button}, {"hand", mc_handle}, {"four_arrows", mc_four_arrows}};
	for (const auto& [word, type] : words)
		if (name == word)
			return type;
	return mc_default;
}

void get_mc_offset_xy(mouse_cursor_type type, int* x, int* y)
{
	// The test cuts off at mc_avionics, so that type and out-of-range values get (0, 0); mc_plugin
	// and mc_hidden pass it but have zeros in the table.
	const bool has_image = type >= 0 && type < mc_avionics;
	*x = has_image ? k_cursors[type].x : 0;
	*y = has_image ? k_cursors[type].y : 0;
}

// A widget calls this from its click_down; event_mouse_down checks drag_focus after each offer and
// lets the drag own the press. For a button other than 0 or 1 the data is not stored, so it stays
// with the caller.
void gui_do_drag(gui_drag_data* data, int button)
{
	if (button == 0 || button == 1)
	{
		ged::drag_focus[button] = data;
		update_overlays();
	}
}

gui_widget* gui_get_popup_focus() { return ged::get_popup_focus(); }

// ---- press ----

bool gui_event_dispatcher::event_mouse_down(const click_event_info_t& info, int clicks)
{
	const int b = info.button;
	if (b < 0 || b > 1 || !gui_widget_controller::get_root_controller())
		return true;
	mouse_focus[b] = nullptr;
	click_eligible_widgets[b].clear();
	button_down[b] = true;
	gui_widget* root = root_widget();
	const float x = info.x, y = info.y;
	const float now = ui_now();
	bool gesture_claimed = false;
	if (root)
	{
		// The distance is truncated toward zero before the test, so a second press up to just
		// under 3 units away on each axis counts: 2.9 becomes 2 and passes, 3.0 fails. The count
		// starts from the caller's value each time, so with 1 passed in, a third quick press gives
		// 2 again.
		if (std::fabs(std::trunc(x - orig_x[b])) <= 2.0f && std::fabs(std::trunc(y - orig_y[b])) <= 2.0f &&
			WIN_get_double_click_time() > now - down_time[b])
			++clicks;
		// A popup that eats the press ends the matter: no candidates are gathered and no
		// recognizer is told of it.
		if (popup_focus && popup_focus->click_down(x, y, b, clicks) == gui_ate_it)
			set_mouse_focus(b, popup_focus);
		else
		{
			force_repack_before_click_event();
			// Read again because the repack may have replaced or removed the root widget.
			root = root_widget();
			if (root)
				root->get_all_click_eligible_widgets_recursive(x, y, b, clicks, click_eligible_widgets[b]);
			// Recognizers are asked before any widget. If one is already active after the press,
			// the candidate list offered below is empty and no widget sees click_down.
			gesture_claimed = gestures_collect_and_press(info);
			// A candidate may change the tree while it is offered the press: offer a copy, and only
			// to widgets still listed (a dying widget leaves the list).
			const std::vector<gui_widget*> candidates =
				gesture_claimed ? std::vector<gui_widget*>{} : click_eligible_widgets[b];
			gui_widget* target = nullptr;
			for (gui_widget* w : candidates)
			{
				if (std::find(click_eligible_widgets[b].begin(), click_eligible_widgets[b].end(), w) ==
					click_eligible_widgets[b].end())
					continue;
				// The click_down may start a drag through gui_do_drag, so drag_focus is looked at
				// before the result.
				const gui_event_result r = w->click_down(x, y, b, clicks);
				if (drag_focus[b])
					break; // the drag owns the press
				if (r == gui_ate_it)
				{
					target = w;
					break;
				}
			}
			if (!gesture_claimed)
			{
				set_mouse_focus(b, target);
				gui_commander* focus = gui_commander::get_command_focus();
				// Pressing another widget takes the command focus from one that wants the VR
				// keyboard. Keys of that keyboard are exempt, or typing the first letter would end
				// the editing.
				if (target && !target->part_of_vr_keyboard() && focus && focus != target &&
					focus->wants_vr_keyboard())
					focus->give_up_focus();
			}
		}
		orig_x[b] = recent_x[b] = x;
		orig_y[b] = recent_y[b] = y;
		down_time[b] = now;
	}
	else if (!drag_focus[b])
		return true;
	// A press that became a drag and drop leaves no widget focus and no followers, so later drags
	// reach just the payload and its drop targets.
	if (drag_focus[b])
	{
		gui_gesture_utils::reset_resettable_gestures();
		click_eligible_gestures[b].clear();
		click_eligible_widgets[b].clear();
		mouse_focus[b] = nullptr;
		return false;
	}
	return mouse_focus[b] == nullptr && !gesture_claimed;
}

// Records the new owner and tells its controller; the previous owner hears nothing, so callers
// cancel it first where that is needed. A widget without a controller still gets the focus but
// never enters mouse_active_widget. Null just clears the focus.
void gui_event_dispatcher::set_mouse_focus(int button, gui_widget* widget)
{
	if (widget)
		if (gui_widget_controller* c = widget->get_owning_controller())
		{
			mouse_active_widget.insert(widget);
			c->control_mouse_down(widget->get_id());
		}
	mouse_focus[button] = widget;
}

// Really calls click_down on the candidates again, in order, and returns the first that eats it.
// If one starts a drag the search ends with null.
gui_widget* gui_event_dispatcher::determine_mouse_focus(float x, float y, int button, int clicks)
{
	if (button < 0 || button > 1)
		return nullptr;
	const std::vector<gui_widget*> candidates = click_eligible_widgets[button];
	for (gui_widget* w : candidates)
	{
		const gui_event_result r = w->click_down(x, y, button, clicks);
		if (drag_focus[button])
			break;
		if (r == gui_ate_it)
			return w;
	}
	return nullptr;
}

// ---- drag ----

bool gui_event_dispatcher::event_mouse_drag(const click_event_info_t& info)
{
	const int b = info.button;
	if (b < 0 || b > 1 || !gui_widget_controller::get_root_controller())
		return true;
	// Marks the button as moved in this pass, so send_synthetic_drag_events adds no second drag
	// for it.
	had_drags_this_frame[b] = 1;
	return mouse_drag_internal(info, false);
}

// Shared by real and synthetic drags. Drop targets are updated first, then recognizers are told,
// and what remains goes to the mouse focus. False means that a payload or a focus widget was there
// to receive the drag.
bool gui_event_dispatcher::mouse_drag_internal(const click_event_info_t& info, bool synthetic)
{
	const int b = info.button;
	if (b < 0 || b > 1 || !gui_widget_controller::get_root_controller())
		return true;
	const float x = info.x, y = info.y;
	recent_x[b] = x;
	recent_y[b] = y;
	bool answer = true;
	if (gui_drag_data* d = drag_focus[b])
	{
		gui_widget* target = nullptr;
		if (gui_widget* root = root_widget())
		{
			int clip[4];
			root->get_bounds(clip);
			target = get_drop_recursive(root, x, y, clip);
		}
		// A change of target sends drag_leave to the old one before drag_enter to the new one; an
		// unchanged target gets drag_within. Either answer refreshes drop_accept, and no target
		// sets it to 0.
		if (target != drop_focus[b])
		{
			if (drop_focus[b])
				drop_focus[b]->drag_leave(d);
			drop_focus[b] = target;
			drop_accept[b] = target ? target->drag_enter(x, y, d) : 0;
		}
		else if (target)
			drop_accept[b] = target->drag_within(x, y, d);
		answer = false;
	}
	gestures_inform(info, walk_drag);
	// The focus is tested only after the recognizers ran, since one that just became active has
	// cancelled the widget and cleared mouse_focus.
	if (!mouse_focus[b])
		return answer;
	force_repack_before_click_event();
	// The repack can detach widgets, which clears the focus, so it is read afresh and tested once
	// more.
	gui_widget* w = mouse_focus[b];
	if (!w)
		return answer;
	if (!in_root_tree(w))
	{
		w->click_cancel(b);
		hand_click_over(w, x, y, b);
		return false;
	}
	const int flags = w->get_flags();
	// A flagged widget gives up the press once the pointer is more than 5 units from the origin on
	// that axis. Pressed at x = 100 it keeps the press at 105 and is cancelled at 106, which lets
	// an enclosing widget take over the movement.
	if ((std::fabs(x - orig_x[b]) > 5.0f && (flags & gui_wf_cancel_on_h_drag)) ||
		(std::fabs(y - orig_y[b]) > 5.0f && (flags & gui_wf_cancel_on_v_drag)))
	{
		w->click_cancel(b);
		hand_click_over(w, x, y, b);
		return false;
	}
	// A synthetic drag reaches just widgets with gui_wf_synthetic_drags; for others it counts as
	// eaten, so that holding still never hands the press over.
	const gui_event_result r =
		(!synthetic || (flags & gui_wf_synthetic_drags)) ? w->click_drag(x, y, b) : gui_ate_it;
	if (r == gui_pass_it_up)
		hand_click_over(w, x, y, b);
	return false;
}

// Offers the press as a fresh single click to the ancestors flagged gui_wf_takes_handoff, nearest
// first. The origin moves to the current point beforehand, so the taker's own 5-unit limits count
// from here. If none accepts, the press is left without an owner.
void gui_event_dispatcher::hand_click_over(gui_widget* from, float x, float y, int button)
{
	orig_x[button] = x;
	orig_y[button] = y;
	gui_widget* taker = nullptr;
	// A widget that left the tree still knows its old parent only while it is attached.
	for (gui_widget* w = from->get_parent(); w; w = w->get_parent())
		if ((w->get_flags() & gui_wf_takes_handoff) && w->click_down(x, y, button, 1) != gui_pass_it_up)
		{
			taker = w;
			break;
		}
	mouse_focus[button] = nullptr;
	set_mouse_focus(button, taker);
}

void gui_event_dispatcher::send_synthetic_drag_events()
{
	int n = 0;
	// Counted ahead so that the last event can be marked: with both buttons held still n is 2, and
	// last_of_batch is 0 for the first event and 1 for the second.
	for (int b = 0; b < 2; ++b)
		n += button_down[b] && !had_drags_this_frame[b];
	int sent = 0;
	for (int b = 0; b < 2; ++b)
		if (button_down[b] && !had_drags_this_frame[b])
		{
			click_event_info_t e;
			e.x = recent_x[b];
			e.y = recent_y[b];
			e.button = b;
			e.last_of_batch = ++sent == n ? 1 : 0;
			e.time = ytim.real_time;
			mouse_drag_internal(e, true);
		}
	// Cleared at the end, so the flags set by real drags from now on count for the next pass.
	had_drags_this_frame[0] = had_drags_this_frame[1] = 0;
}

bool gui_event_dispatcher::any_button_down() { return button_down[0] || button_down[1]; }

// ---- release and cancel ----

namespace {

// The recognizer list and button state are cleared before the activity check, which would
// otherwise still find followers and hold back control_mouse_up.
void end_press(int b)
{
	gui_gesture_utils::reset_resettable_gestures();
	ged::click_eligible_gestures[b].clear();
	ged::button_down[b] = false;
	ged::reconsider_widget_mouse_activity();
}

// The drag is over (dropped or cancelled): its image goes and the payload is freed.
void end_drag(int b, gui_drag_data* d)
{
	// The payload may start another drag from its own calls: only forget this one.
	if (ged::drag_focus[b] == d)
		ged::drag_focus[b] = nullptr;
	update_overlays();
	ged::drop_focus[b] = nullptr;
	ged::drop_accept[b] = 0;
	// Comes last because the default destroy() deletes the payload; by then the drag state no
	// longer refers to it.
	d->destroy();
}

} // namespace

// Finishes a drag and drop first, then tells the recognizers, then the focus widget, and tidies up
// with end_press in every case past the checks.
bool gui_event_dispatcher::event_mouse_up(const click_event_info_t& info)
{
	const int b = info.button;
	if (b < 0 || b > 1 || !gui_widget_controller::get_root_controller())
		return true;
	const float x = info.x, y = info.y;
	bool answer = true;
	if (gui_drag_data* d = drag_focus[b])
	{
		gui_widget* target = drop_focus[b];
		if (!target)
			d->reject();
		else if (drop_accept[b] != 0 && in_root_tree(target))
		{
			drop_accept[b] = target->drag_drop(x, y, d);
			d->accept();
		}
		else
		{
			d->reject();
			target->drag_leave(d);
		}
		end_drag(b, d);
		answer = false;
	}
	gestures_inform(info, walk_up);
	if (mouse_focus[b])
	{
		force_repack_before_click_event();
		if (gui_widget* w = mouse_focus[b])
		{
			// Forgotten before the call, so that an event routed from inside click_up or
			// click_cancel does not find the finished press.
			mouse_focus[b] = nullptr;
			if (in_root_tree(w))
				w->click_up(x, y, b);
			else
				w->click_cancel(b);
		}
		click_eligible_widgets[b].clear();
		answer = false;
	}
	end_press(b);
	return answer;
}

// Unlike the other button events it does not need a root controller, so held state can be cleared
// after the interface is gone.
bool gui_event_dispatcher::event_mouse_cancel(const click_event_info_t& info)
{
	const int b = info.button;
	if (b < 0 || b > 1)
		return true;
	bool answer = true;
	if (gui_drag_data* d = drag_focus[b])
	{
		if (drop_focus[b])
			drop_focus[b]->drag_leave(d);
		end_drag(b, d);
		answer = false;
	}
	gestures_inform(info, walk_cancel);
	if (gui_widget* w = mouse_focus[b])
	{
		mouse_focus[b] = nullptr;
		w->click_cancel(b);
		click_eligible_widgets[b].clear();
		answer = false;
	}
	end_press(b);
	return answer;
}

// A widget stays active while it owns either press or while a recognizer attached to it still
// follows one; otherwise it leaves the set and its controller hears control_mouse_up once.
void gui_event_dispatcher::reconsider_widget_mouse_activity()
{
	for (auto it = mouse_active_widget.begin(); it != mouse_active_widget.end();)
	{
		gui_widget* w = *it;
		const auto follows = [w](const gui_gesture_recognizer* r) { return r->get_widget() == w; };
		if (w == mouse_focus[0] || w == mouse_focus[1] ||
			std::any_of(click_eligible_gestures[0].begin(), click_eligible_gestures[0].end(), follows) ||
			std::any_of(click_eligible_gestures[1].begin(), click_eligible_gestures[1].end(), follows))
		{
			++it;
			continue;
		}
		// Erased first: the controller's answer may start another press.
		it = mouse_active_widget.erase(it);
		if (gui_widget_controller* c = w->get_owning_controller())
			c->control_mouse_up(w->get_id());
		// The iterator from erase may have been invalidated by the controller's call, so the walk
		// continues from the next address after w instead.
		it = mouse_active_widget.upper_bound(w);
	}
}

// ---- hover, wheel, cursor, help tip ----

void gui_event_dispatcher::event_mouse_move(float x, float y)
{
	if (!gui_widget_controller::get_root_controller())
		return;
	if (popup_focus)
		popup_focus->hover(x, y);
	if (gui_widget* root = root_widget())
	{
		int clip[4];
		root->get_bounds(clip);
		try_hover_recursive(root, x, y, clip);
	}
}

// Hovers each visible widget under the point, children before their parent, not just the topmost.
// The clip shrinks on the way down, so the part of a child that sticks out of its parent gets no
// hover, and a widget with zero opacity hides its whole subtree.
void gui_event_dispatcher::try_hover_recursive(gui_widget* w, float x, float y, const int* clip)
{
	int inner[4];
	narrow(w, clip, inner);
	if (w->get_own_opacity() <= 0.0f || !contains(inner, x, y))
		return;
	for (int i = 0; i < w->count_children(); ++i)
		try_hover_recursive(w->get_nth_child(i), x, y, inner);
	// The popup was already hovered by event_mouse_move and would hear the same move twice if it
	// is also in the tree.
	if (w != popup_focus)
		w->hover(x, y);
}

bool gui_event_dispatcher::event_mouse_wheel(float x, float y, int clicks)
{
	if (!gui_widget_controller::get_root_controller())
		return true;
	gui_widget* root = root_widget();
	if (!root)
		return true;
	int clip[4];
	root->get_bounds(clip);
	return try_scroll_recursive(root, x, y, clip, clicks) == nullptr;
}

// Depth first: children are asked in index order before their parent, and the first to eat the
// wheel stops the search. An inner scroller that passes therefore lets an outer one move.
gui_widget* gui_event_dispatcher::try_scroll_recursive(gui_widget* w, float x, float y, const int* clip, int clicks)
{
	int inner[4];
	narrow(w, clip, inner);
	if (w->get_own_opacity() <= 0.0f || !contains(inner, x, y))
		return nullptr;
	for (int i = 0; i < w->count_children(); ++i)
		if (gui_widget* taker = try_scroll_recursive(w->get_nth_child(i), x, y, inner, clicks))
			return taker;
	return w->scroll_wheel(x, y, clicks) == gui_ate_it ? w : nullptr;
}

bool gui_event_dispatcher::event_cursor_adjust(float x, float y, mouse_cursor_type* cursor)
{
	if (!gui_widget_controller::get_root_controller())
		return true;
	// Saved because widgets that decline may still have written to the cursor while being asked.
	const mouse_cursor_type incoming = *cursor;
	if (popup_focus && popup_focus->try_cursor_recursive(x, y, cursor))
		return false;
	if (gui_widget* root = root_widget())
		if (root->try_cursor_recursive(x, y, cursor))
			return false;
	*cursor = incoming;
	return true;
}

bool gui_event_dispatcher::event_help_tip(float x, float y, std::string* text)
{
	if (!gui_widget_controller::get_root_controller())
		return true;
	const std::string incoming = *text;
	if (gui_widget* root = root_widget())
	{
		int clip[4];
		root->get_bounds(clip);
		if (try_help_tip(root, x, y, clip, text))
			return false;
	}
	*text = incoming;
	return true;
}

gui_widget* gui_event_dispatcher::try_help_tip(gui_widget* w, float x, float y, const int* clip, std::string* text)
{
	int inner[4];
	narrow(w, clip, inner);
	if (w->get_own_opacity() <= 0.0f || !contains(inner, x, y))
		return nullptr;
	for (int i = 0; i < w->count_children(); ++i)
		if (gui_widget* tip = try_help_tip(w->get_nth_child(i), x, y, inner, text))
			return tip;
	return w->get_help_tip(x, y, text) == gui_ate_it ? w : nullptr;
}

gui_widget* gui_event_dispatcher::get_drop_recursive(gui_widget* w, float x, float y, const int* clip)
{
	int inner[4];
	narrow(w, clip, inner);
	if (w->get_own_opacity() <= 0.0f || !contains(inner, x, y))
		return nullptr;
	for (int i = 0; i < w->count_children(); ++i)
		if (gui_widget* target = get_drop_recursive(w->get_nth_child(i), x, y, inner))
			return target;
	// A widget is never asked here whether it wants the drop; the deepest one under the point is
	// the target, and its drag_enter decides. Null therefore means the point is outside the
	// visible root.
	return w;
}

// ---- gestures ----

bool gui_event_dispatcher::gestures_collect_and_press(const click_event_info_t& info)
{
	const int b = info.button;
	std::vector<gui_gesture_recognizer*>& list = click_eligible_gestures[b];
	for (gui_widget* w : click_eligible_widgets[b])
	{
		// Copied: a delegate may add or remove recognizers while it is asked.
		const std::vector<gui_gesture_recognizer*> own = w->get_gesture_recognizers();
		// Recognizers of one widget are queued last to first. The order matters, since
		// gestures_inform tells them in list order and an earlier one that becomes active can keep
		// a later one from starting.
		for (auto it = own.rbegin(); it != own.rend(); ++it)
		{
			gui_gesture_recognizer* r = *it;
			gui_gesture_delegate* d = r->get_delegate();
			if (!listed(list, r) && (!d || d->delegate_says_gesture_should_receive_finger(r, info)))
				list.push_back(r);
		}
	}
	// The state moves to tracking before the press is reported. Membership is checked again for
	// each, as a state change can make others leave the list.
	for (gui_gesture_recognizer* r : std::vector<gui_gesture_recognizer*>(list))
		if (listed(list, r) && r->get_state() == gesture_state_ready)
			r->set_state(gesture_state_tracking);
	return gestures_inform(info, walk_down);
}

// Tells each follower of the event and reports whether one is active afterwards, including one
// that was active before. The snapshot keeps the loop valid while followers leave or die.
bool gui_event_dispatcher::gestures_inform(const click_event_info_t& info, int what)
{
	const int b = info.button;
	bool claimed = false;
	const std::vector<gui_gesture_recognizer*> snapshot = click_eligible_gestures[b];
	walk_scope scope;
	for (gui_gesture_recognizer* r : snapshot)
	{
		if (s_died_in_walk.count(r) || !listed(click_eligible_gestures[b], r))
			continue;
		// A recognizer that declines one event is dropped from the list and hears nothing more of
		// this press.
		if (!r->wants_finger_event(what == walk_down, info))
		{
			std::erase(click_eligible_gestures[b], r);
			continue;
		}
		const bool was_active = r->is_active();
		switch (what)
		{
		case walk_down: r->inform_click_down(info); break;
		case walk_drag: r->inform_click_drag(info); break;
		case walk_up: r->inform_click_up(info); break;
		default: r->inform_click_cancel(info); break;
		}
		// The death check must come first: the call above may have destroyed r, and is_active()
		// would then read freed memory.
		if (s_died_in_walk.count(r) || !r->is_active())
			continue;
		claimed = true;
		// Only the change to active cancels the widget, so continued drags of a running gesture do
		// not repeat it.
		if (!was_active)
			cancel_mouse_events_by_gesture(r);
	}
	return claimed;
}

bool gui_event_dispatcher::gesture_can_begin_in_hierarchy(gui_gesture_recognizer* r)
{
	for (int b = 0; b < 2; ++b)
	{
		if (!listed(click_eligible_gestures[b], r))
			continue;
		const std::vector<gui_widget*>& candidates = click_eligible_widgets[b];
		const auto own = std::find(candidates.rbegin(), candidates.rend(), r->get_widget());
		if (own == candidates.rend())
			continue;
		// base() of the reverse iterator points just past the match, so the recognizer's own
		// widget is asked too: with candidates A, B, C and a recognizer on B, the loop asks A and
		// B.
		for (auto it = candidates.begin(); it != own.base(); ++it)
			if (!(*it)->gesture_can_begin(r))
				return false;
	}
	return true;
}

bool gui_event_dispatcher::gesture_is_first_or_can_run_simultaneously(gui_gesture_recognizer* r)
{
	for (int b = 0; b < 2; ++b)
	{
		if (!listed(click_eligible_gestures[b], r))
			continue;
		for (gui_gesture_recognizer* other : click_eligible_gestures[b])
		{
			if (other == r || !other->is_active())
				continue;
			gui_gesture_delegate* mine = r->get_delegate();
			gui_gesture_delegate* theirs = other->get_delegate();
			// One delegate's consent is enough, whichever side it belongs to. Two recognizers
			// without delegates can never run together.
			if (!(mine && mine->delegate_says_gesture_can_run_simultaneously(r, other)) &&
				!(theirs && theirs->delegate_says_gesture_can_run_simultaneously(other, r)))
				return false;
		}
	}
	return true;
}

// Appends to out without clearing it; a recognizer following both presses yields 0 and 1.
void gui_event_dispatcher::get_buttons_for_gesture(gui_gesture_recognizer* r, std::vector<int>& out)
{
	for (int b = 0; b < 2; ++b)
		if (listed(click_eligible_gestures[b], r))
			out.push_back(b);
}

void gui_event_dispatcher::gesture_doesnt_want_click(gui_gesture_recognizer* r, const click_event_info_t& info)
{
	if (info.button == 0 || info.button == 1)
		std::erase(click_eligible_gestures[info.button], r);
}

void gui_event_dispatcher::cancel_mouse_events_by_gesture(gui_gesture_recognizer* r)
{
	for (int b = 0; b < 2; ++b)
		if (listed(click_eligible_gestures[b], r))
			if (gui_widget* w = mouse_focus[b])
			{
				mouse_focus[b] = nullptr;
				w->click_cancel(b);
			}
}

// ---- widgets leaving ----

void gui_event_dispatcher::unsubscribe_widget_from_events_recursive(gui_widget* w, bool detaching)
{
	for (int b = 0; b < 2; ++b)
	{
		const std::vector<gui_gesture_recognizer*> gestures = click_eligible_gestures[b];
		for (gui_gesture_recognizer* r : gestures)
		{
			if (!listed(click_eligible_gestures[b], r) || r->get_widget() != w)
				continue;
			const gesture_state_t state = r->get_state();
			// Only a recognizer in the middle of a gesture is told of the cancel, with a made-up
			// event at (-1, -1), since no real pointer position belongs to it.
			if (detaching && state >= gesture_state_possible && state <= gesture_state_changed)
			{
				click_event_info_t e;
				e.x = e.y = -1.0f;
				e.button = b;
				e.last_of_batch = 1;
				e.time = ytim.real_time;
				walk_scope scope;
				if (r->wants_finger_event(false, e))
				{
					r->inform_click_cancel(e);
					// The cancel may have destroyed r, so its death is ruled out before it is
					// reset.
					if (!s_died_in_walk.count(r) && r->is_resettable())
						r->reset_internal();
				}
			}
			std::erase(click_eligible_gestures[b], r);
		}
		if (mouse_focus[b] == w)
		{
			mouse_focus[b] = nullptr;
			if (detaching)
				w->click_cancel(b);
		}
		if (drop_focus[b] == w)
		{
			// The payload itself stays in flight: it loses this target, and the next drag event
			// looks for a new one.
			if (drag_focus[b])
			{
				drag_focus[b]->reject();
				w->drag_leave(drag_focus[b]);
			}
			drop_focus[b] = nullptr;
			drop_accept[b] = 0;
		}
		std::erase(click_eligible_widgets[b], w);
	}
	// A popup that goes away can no longer see presses first.
	if (popup_focus == w)
		set_popup_focus(nullptr);
	for (int i = 0; i < w->count_children(); ++i)
		unsubscribe_widget_from_events_recursive(w->get_nth_child(i), detaching);
	// Runs after the focus and the lists are purged, so the departing widgets no longer count as
	// involved in a press.
	reconsider_widget_mouse_activity();
}

// Drag payloads are forgotten without destroy(), so a test that started one still has to free it.
void gui_event_dispatcher::reset_for_tests()
{
	for (int b = 0; b < 2; ++b)
	{
		mouse_focus[b] = nullptr;
		button_down[b] = false;
		orig_x[b] = orig_y[b] = recent_x[b] = recent_y[b] = 0.0f;
		down_time[b] = k_no_press_time;
		had_drags_this_frame[b] = 0;
		click_eligible_widgets[b].clear();
		click_eligible_gestures[b].clear();
		drag_focus[b] = nullptr;
		drop_focus[b] = nullptr;
		drop_accept[b] = 0;
	}
	mouse_active_widget.clear();
	popup_focus = nullptr;
	s_died_in_walk.clear();
	s_walk_depth = 0;
	gui_gesture_recognizer::s_arbiter = &s_dispatch_arbiter;
	update_overlays();
}

void gui_event_dispatcher::set_popup_focus(gui_widget* widget)
{
	popup_focus = widget;
	update_overlays();
}
