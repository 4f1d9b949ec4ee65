/*
 * Stacks, shows, hides and places floating windows on one desktop widget, driven by a
 * front-to-back list of window controllers. Callers name a window by its client; the manager looks
 * up the window controller and either sets its fields or has the desktop restack. Frame opacity is
 * the visibility flag shared by both: at zero the window is hidden, off the widget tree but still
 * listed. Showing, hiding and restacking end in sync_child_order, which rebuilds the child order,
 * makes or drops the modal barrier and moves the focus. repack recomputes window bounds when the
 * OS windows change.
 */
#include "core/GUI/gui_floating_window_mgr.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_click_forward.h"
#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_callbacks.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_floating_window.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/TEX/tman.h"
#include "core/types/UTL_stat.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_vr.h"

namespace {

template <class F>
void tell_observers(F fn)
{
	for (auto* o = gui_floating_window_mgr_observer::head(); o;)
	{
		// An observer may unlink itself while it is told.
		auto* next = o->next();
		fn(o);
		o = next;
	}
}

// Rectangles are left, bottom, right, top, and touching counts: {0,0,10,10} and {10,0,20,10} share
// only the edge x = 10, yet overlap.
bool overlaps_inclusive(const int* a, const int* b)
{
	return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

} // namespace

// ---- barrier ----

gui_barrier_widget::gui_barrier_widget(gui_desktop_widget* desktop, float opacity)
	: gui_widget(desktop, 0), m_desktop(desktop), m_barrier_opacity(opacity)
{
}

void gui_barrier_widget::draw(OGL_draw_context* ctx, const int* bounds, const int*)
{
	if (!ctx)
		return;
	// A surface that shows a window above the modal layer is not dimmed by it.
	if (vr_surface* s = wmgr_get_current_vr_surface_for_render())
		if (gui_floating_window_controller* w = m_desktop->find_controller_for_vr_surface(s))
			if (w->m_layer > 2)
				return;
	ctx->set_texture(tman.get_builtin(tman_white));
	ctx->set_color(0.0f, 0.0f, 0.0f, m_barrier_opacity);
	float volatile* p = nullptr;
	ctx->get_chunk(gfx_prim_triangle_strip, 4, &p);
	// Four vertices, each a position and a texture coordinate, in the order bottom left, top left,
	// bottom right, top right, so the strip's two triangles cover the bounds.
	const float v[16] = {(float)bounds[0], (float)bounds[1], 0, 0, (float)bounds[0], (float)bounds[3], 0, 1,
		(float)bounds[2], (float)bounds[1], 1, 0, (float)bounds[2], (float)bounds[3], 1, 1};
	for (float f : v)
		*p++ = f;
	ctx->end_chunk(0);
}

// Eating the event keeps widgets behind the barrier from choosing a cursor; get_help_tip does the
// same with an empty tip.
gui_event_result gui_barrier_widget::cursor_adjust(float, float, mouse_cursor_type* cursor)
{
	*cursor = mc_default;
	return gui_ate_it;
}

gui_event_result gui_barrier_widget::get_help_tip(float, float, std::string* tip)
{
	tip->clear();
	return gui_ate_it;
}

// ---- desktop ----

gui_desktop_widget::gui_desktop_widget(gui_floating_window_mgr* mgr)
	: gui_widget(nullptr, gui_wf_composites_children), m_mgr(mgr)
{
}

gui_desktop_widget::~gui_desktop_widget()
{
	// Each pass shortens the list, through remove or pop_front, so the loop ends.
	while (!m_windows.empty())
	{
		gui_floating_window_controller* w = m_windows.front();
		if (w->m_client)
			remove(w->m_client);
		else
			m_windows.pop_front();
	}
	delete m_barrier;
	m_barrier = nullptr;
}

// The window starts hidden at the back of its layer. Its first bounds come from the client's root
// widget, read before that root is moved under the frame.
gui_floating_window_controller* gui_desktop_widget::add(gui_widget_controller* client, gui_window_layer layer,
	gui_window_style style, bool show_now)
{
	auto* w = new gui_floating_window_controller(m_mgr, this, client, layer, style);
	w->m_frame->set_opacity(0.0f);
	w->m_client = client;
	if (gui_widget* root = client->get_root_widget())
	{
		root->get_bounds(w->m_bounds);
		root->set_parent(w->m_frame);
	}
	insert_into_list(w, false);
	// Goes through the manager rather than show(), so the controller is also attached and modal
	// observers are told. The manager finds the window by its client, hence the list insertion
	// first.
	if (show_now)
		m_mgr->set_window_visible(client, 1);
	return w;
}

// Unregisters the window and frees the client's widgets from the frame without deleting the
// client. The controller is only queued for deletion, so destroy_window can still use its pointer
// afterwards.
void gui_desktop_widget::remove(gui_widget_controller* client)
{
	gui_floating_window_controller* w = get_frame(client);
	if (!w)
		return;
	m_windows.remove(w);
	if (gui_widget* root = client->get_root_widget())
		root->set_parent(nullptr);
	// Cuts the client out of the focus chain (telling the focus holder) and off its parent.
	client->set_command_parent(nullptr);
	w->m_frame->set_parent(nullptr);
	w->m_desktop = nullptr;
	w->schedule_delete();
}

// Opacity and parent must be set before sync_child_order, which orders only frames that are not
// transparent and already belong to the desktop. Showing a visible window again just raises it
// within its layer.
void gui_desktop_widget::show(gui_widget_controller* client)
{
	gui_floating_window_controller* w = get_frame(client);
	if (!w)
		return;
	m_windows.remove(w);
	insert_into_list(w, true);
	w->m_frame->set_opacity(1.0f);
	w->m_frame->set_parent(this);
	sync_child_order();
}

void gui_desktop_widget::hide(gui_widget_controller* client)
{
	if (window_is_mapped_now(get_frame(client)))
		finalize_hide(client);
}

// The window moves to the back of its layer but stays registered, so a later show finds it.
// Observers hear of a hidden modal last, when the barrier already matches the windows that remain.
void gui_desktop_widget::finalize_hide(gui_widget_controller* client)
{
	gui_floating_window_controller* w = get_frame(client);
	if (!w)
		return;
	m_windows.remove(w);
	insert_into_list(w, false);
	m_mgr->finalize_hide(w);
	w->m_frame->set_opacity(0.0f);
	w->m_frame->set_parent(nullptr);
	sync_child_order();
	if (w->m_layer == 2)
		tell_observers([client](auto* o) { o->modal_window_hidden(client); });
}

gui_floating_window_controller* gui_desktop_widget::get_frame(gui_widget_controller* client) const
{
	// A window can have a null m_client, which a null argument would otherwise match.
	if (!client)
		return nullptr;
	for (gui_floating_window_controller* w : m_windows)
		if (w->m_client == client)
			return w;
	return nullptr;
}

// Hidden windows are included, unlike in the manager's get_windows_for_layer.
std::vector<gui_floating_window_controller*> gui_desktop_widget::get_windows_in_layer(gui_window_layer layer) const
{
	std::vector<gui_floating_window_controller*> out;
	for (gui_floating_window_controller* w : m_windows)
		if (w->m_layer == layer)
			out.push_back(w);
	return out;
}

// Moves the window within its own layer only. A hidden window is moved too and stays hidden.
void gui_desktop_widget::bring_to_front_or_back(gui_widget_controller* client, bool front)
{
	gui_floating_window_controller* w = get_frame(client);
	if (!w)
		return;
	m_windows.remove(w);
	insert_into_list(w, front);
	sync_child_order();
}

bool gui_desktop_widget::is_in_front(gui_widget_controller* client) const
{
	gui_floating_window_controller* w = get_frame(client);
	if (!w)
		return false;
	if (w->m_os_window || m_windows.front() == w)
		return true;
	// Walks towards the front, passing over windows that have an OS window of their own; the
	// nearest other window decides. With layers 2, 1 (OS window), 1 the last is in front because 2
	// > 1; with 2, 1, 1 and no OS windows it is not.
	auto it = std::find(m_windows.begin(), m_windows.end(), w);
	while (it != m_windows.begin())
	{
		--it;
		if (!(*it)->m_os_window)
			return (*it)->m_layer > w->m_layer;
	}
	return true;
}

// Keeps the list sorted by descending layer; the window must not be in it already. With layers 4,
// 2, 2, 1, a layer 2 window goes before both 2s when front is true, since <= stops at the first 2,
// and after them when false, since < stops at the 1.
void gui_desktop_widget::insert_into_list(gui_floating_window_controller* window, bool front)
{
	auto it = m_windows.begin();
	for (; it != m_windows.end(); ++it)
		if (front ? (*it)->m_layer <= window->m_layer : (*it)->m_layer < window->m_layer)
			break;
	m_windows.insert(it, window);
}

void gui_desktop_widget::remove_from_list(gui_widget_controller* client)
{
	if (gui_floating_window_controller* w = get_frame(client))
		m_windows.remove(w);
}

void gui_desktop_widget::sync_child_order()
{
	// The barrier goes right behind the front visible modal window.
	gui_floating_window_controller* modal = nullptr;
	for (gui_floating_window_controller* w : m_windows)
	{
		// The list is sorted, so no modal window can follow a lower layer.
		if (w->m_layer < 2)
			break;
		if (w->m_layer == 2 && w->m_frame->get_own_opacity() != 0.0f)
		{
			modal = w;
			break;
		}
	}
	if (modal && !m_barrier)
	{
		m_barrier = new gui_barrier_widget(this, UTL_stat::GetFloat(&s_barrier_opacity));
		int b[4];
		get_bounds(b);
		m_barrier->set_bounds(b);
		tell_observers([](auto* o) { o->modal_barrier_added(); });
	}
	else if (!modal && m_barrier)
	{
		// The member is cleared first, so nothing called from here on can reach the dying barrier
		// through it.
		gui_barrier_widget* old = m_barrier;
		m_barrier = nullptr;
		old->set_parent(nullptr);
		delete old;
		tell_observers([](auto* o) { o->modal_barrier_removed(); });
	}

	// Child order runs front to back like the list. Visible windows of layers 4, 2 and 1 give
	// frame 4, frame 2, barrier, frame 1, so only what lies behind the modal window is covered.
	std::vector<gui_widget*> order;
	for (gui_floating_window_controller* w : m_windows)
	{
		if (w->m_frame->get_own_opacity() > 0.0f && w->m_frame->get_parent() == this)
			order.push_back(w->m_frame);
		if (w == modal)
			order.push_back(m_barrier);
	}
	// Anything else a caller parented here keeps its place behind the windows: dropped from the
	// child list it would still name the desktop as parent, never drawn and never freed.
	for (int i = 0; i < count_children(); ++i)
		if (std::find(order.begin(), order.end(), get_nth_child(i)) == order.end())
			order.push_back(get_nth_child(i));
	swizzle_children(order);

	// Focus follows the stacking: the first visible window of layer 4 or lower gets it, and higher
	// layers are passed over. With no such window, a desktop that is on the focus chain without
	// holding the focus tries to take it.
	gui_floating_window_controller* target = nullptr;
	for (gui_floating_window_controller* w : m_windows)
		if (w->m_layer <= 4 && w->m_frame->get_own_opacity() > 0.0f)
		{
			target = w;
			break;
		}
	if (target)
		move_my_focus_to(target);
	else if (is_in_focus_chain() && !has_focus())
		try_take_focus();
}

gui_floating_window_controller* gui_desktop_widget::get_top_modal() const
{
	for (gui_floating_window_controller* w : m_windows)
		if (w->m_layer == 2 && w->m_frame->get_own_opacity() > 0.0f)
			return w;
	return nullptr;
}

// Combines the opacities of the modal windows like coats of paint: two at 0.5 give 0.5, then 0.5 *
// 0.5 + 0.5 = 0.75. Layers above 2 are skipped, and the loop ends below 2 or at full coverage.
float gui_desktop_widget::get_modal_ratio() const
{
	float combined = 0.0f;
	for (gui_floating_window_controller* w : m_windows)
	{
		if (w->m_layer < 2)
			break;
		if (w->m_layer != 2)
			continue;
		const float a = w->m_frame->get_own_opacity();
		combined = combined * (1.0f - a) + a;
		if (combined >= 1.0f)
			break;
	}
	return combined;
}

// The barrier's opacity is refreshed on each query, so it follows modal windows as their opacity
// changes. Frames at zero opacity are left out; children that are neither barrier nor window frame
// are composited.
bool gui_desktop_widget::want_composite_child(int, gui_widget* child, const int*)
{
	if (child && child == m_barrier)
	{
		m_barrier->set_opacity(get_modal_ratio());
		return true;
	}
	if (gui_widget* frame = recover_frame(child))
		return frame->get_own_opacity() > 0.0f;
	return true;
}

// Gives the widget back when it is the frame of a listed window, else null, which is how
// want_composite_child tells frames from other children.
gui_widget* gui_desktop_widget::recover_frame(gui_widget* widget) const
{
	if (!widget)
		return nullptr;
	for (gui_floating_window_controller* w : m_windows)
		if (w->m_frame == widget)
			return widget;
	return nullptr;
}

// Erases the list entry only; deleting the controller is left to the caller's side.
void gui_desktop_widget::frame_is_dead(gui_floating_window_controller* window) { m_windows.remove(window); }

bool gui_desktop_widget::window_is_mapped_now(gui_floating_window_controller* window) const
{
	return window && window->m_frame->get_own_opacity() > 0.0f;
}

// Compares frame bounds rather than m_bounds, and touching edges count as overlap.
bool gui_desktop_widget::focus_overlaps_global_rect(const int* rect) const
{
	for (gui_floating_window_controller* w : m_windows)
	{
		if (!w->is_in_focus_chain())
			continue;
		int fb[4];
		w->m_frame->get_bounds(fb);
		if (overlaps_inclusive(fb, rect))
			return true;
	}
	return false;
}

gui_floating_window_controller* gui_desktop_widget::find_controller_for_vr_surface(vr_surface* surface) const
{
	if (!surface)
		return nullptr;
	for (gui_floating_window_controller* w : m_windows)
		if (w->m_vr_surface == surface)
			return w;
	return nullptr;
}

// Acts only on an existing barrier; the next one that sync_child_order makes starts from the stat
// again.
void gui_desktop_widget::set_modal_barrier_opacity(float opacity)
{
	if (m_barrier)
		m_barrier->set_barrier_opacity(opacity);
}

// Hidden windows are listed too; layer 5 is left out.
std::vector<std::pair<std::string, gui_widget_controller*>> gui_desktop_widget::debug_get_all_windows() const
{
	std::vector<std::pair<std::string, gui_widget_controller*>> out;
	for (gui_floating_window_controller* w : m_windows)
		if (w->m_layer != 5)
			out.emplace_back(w->m_title, w->m_client);
	return out;
}

// Picks the recorded OS window with the largest overlap area, or -1 when there is no overlap. A
// box from x 80 to 180 and 100 high, over windows spanning 0 to 100 and 100 to 300, compares 2000
// with 8000 and takes the second. A tie keeps the lower index.
int gui_desktop_widget::get_last_sim_window_that_overlaps_bounds(const int* box) const
{
	int best = -1;
	double best_area = 0.0;
	for (size_t i = 0; i < m_os_window_bounds.size(); ++i)
	{
		const auto& r = m_os_window_bounds[i];
		// Stored as double so that the product of two large lengths cannot overflow an int.
		const double w = std::max(0, std::min(r[2], box[2]) - std::max(r[0], box[0]));
		const double h = std::max(0, std::min(r[3], box[3]) - std::max(r[1], box[1]));
		if (w * h > best_area)
		{
			best_area = w * h;
			best = (int)i;
		}
	}
	return best;
}

// The order of steps matters. Mode 0 windows shift by how their OS window changed since the last
// repack, the other modes then derive their bounds anew, and only after that are the current OS
// bounds recorded for the next comparison.
void gui_desktop_widget::repack()
{
	int nb[4];
	get_bounds(nb);
	// Previous bounds start out empty, so the first repack has nothing to compare with and only
	// records.
	if (m_previous_bounds[0] <= m_previous_bounds[2] && m_previous_bounds[1] <= m_previous_bounds[3])
	{
		for (gui_floating_window_controller* w : m_windows)
		{
			if (w->m_mode != 0)
				continue;
			int old[4];
			std::copy(w->m_bounds, w->m_bounds + 4, old);
			const int idx = get_last_sim_window_that_overlaps_bounds(w->m_bounds);
			skyvane_window* os = idx >= 0 && idx < wmgr_count_windows() ? wmgr_get_nth_window(idx) : nullptr;
			if (!os)
				continue;
			int c[4];
			wmgr_window_get_global_bounds(os, c);
			const auto& p = m_os_window_bounds[idx];
			// dx and dy are the shift of the lower left corner, dw and dh the growth. If the OS
			// window goes from 0,0,1000,800 to 0,0,1200,900, the default gravity {0,1,0,1} adds 0
			// to left and right and 100 to bottom and top, which keeps the window's size and its
			// distance from the top left corner.
			const float dx = float(c[0] - p[0]), dy = float(c[1] - p[1]);
			const float dw = float((c[2] - c[0]) - (p[2] - p[0])), dh = float((c[3] - c[1]) - (p[3] - p[1]));
			w->m_bounds[0] += (int)std::lround(w->m_gravity[0] * dw + dx);
			w->m_bounds[1] += (int)std::lround(w->m_gravity[1] * dh + dy);
			w->m_bounds[2] += (int)std::lround(w->m_gravity[2] * dw + dx);
			w->m_bounds[3] += (int)std::lround(w->m_gravity[3] * dh + dy);
			// Only a window that really moved is fitted to a monitor and repacked; the flag opts
			// out of the fitting alone.
			if (!std::equal(old, old + 4, w->m_bounds))
			{
				if (!(w->m_flags & gui_window_free_of_monitor))
					w->ensure_bounds_fit_within_monitor(1);
				w->m_frame->inval_repack(gui_repack_self);
			}
		}
	}

	skyvane_window* main_window = wmgr_get_main_window();
	for (gui_floating_window_controller* w : m_windows)
	{
		int* b = w->m_bounds;
		const bool framed = w->m_style == 3 || w->m_style == 4;
		switch (w->m_mode)
		{
		case 3:
			wmgr_get_global_desktop_with_popouts(b);
			break;
		case 2:
		{
			// Fills the area within the size limits and centres the result: an area 1920 wide with
			// a maximum of 1000 gives left 460 and right 1460. The minimum wins over the area, so
			// the window may stick out. Monitor 0 falls back to the main window when it is not
			// found; other missing monitors leave a zero area.
			int area[4] = {};
			if (w->m_monitor == -1)
				wmgr_window_get_global_bounds(main_window, area);
			else if (!wmgr_get_global_bounds_of_monitor(w->m_monitor, area))
			{
				std::fill(area, area + 4, 0);
				if (w->m_monitor == 0)
					wmgr_window_get_global_bounds(main_window, area);
			}
			const int aw = area[2] - area[0], ah = area[3] - area[1];
			const int width = std::max(w->m_min_width, std::min(aw, w->m_max_width));
			const int height = std::max(w->m_min_height, std::min(ah, w->m_max_height));
			b[0] = area[0] + (aw - width) / 2;
			b[1] = area[1] + (ah - height) / 2;
			b[2] = b[0] + width;
			b[3] = b[1] + height;
			break;
		}
		case 1:
		case 5:
		{
			// Keeps the window's size and only centres it. Right and top are derived from the new
			// left and bottom, so rounding in the division cannot change the size. A negative or
			// missing monitor means the main window.
			int area[4] = {};
			if (w->m_monitor < 0 || !wmgr_get_global_bounds_of_monitor(w->m_monitor, area))
				wmgr_window_get_global_bounds(main_window, area);
			const int width = b[2] - b[0], height = b[3] - b[1];
			b[0] = area[0] + ((area[2] - area[0]) - width) / 2;
			b[1] = area[1] + ((area[3] - area[1]) - height) / 2;
			b[2] = b[0] + width;
			b[3] = b[1] + height;
			break;
		}
		case 4:
			// The OS window is the source and m_bounds follows it. For styles 3 and 4 the bounds
			// lie 10 inside: 0,0,420,320 gives 10,10,410,310.
			if (w->m_os_window)
			{
				wmgr_window_get_global_bounds(w->m_os_window, b);
				if (framed)
					b[0] += 10, b[1] += 10, b[2] -= 10, b[3] -= 10;
			}
			break;
		case 6:
			// Like mode 4 with the VR surface as source, but the top inset is 40.
			if (w->m_vr_surface)
			{
				wmgr_vr_surface_get_global_bounds(w->m_vr_surface, b);
				if (framed)
					b[0] += 10, b[1] += 10, b[2] -= 10, b[3] -= 40;
			}
			break;
		default:
			// Skips the repack request below, as mode 0 was dealt with in the first loop.
			continue;
		}
		w->m_frame->inval_repack(gui_repack_self);
	}

	std::copy(nb, nb + 4, m_previous_bounds);
	for (int i = 0; i < wmgr_count_windows(); ++i)
	{
		skyvane_window* os = wmgr_get_nth_window(i);
		// Pop-outs are not recorded as something a mode 0 window can follow. Slots that the resize
		// fills with zeros have no area, so the overlap search passes them over while indices
		// still match wmgr_get_nth_window.
		if (!os || wmgr_window_get_usage(os) == wmgr_usage_misc_popout)
			continue;
		if ((int)m_os_window_bounds.size() < i + 1)
			m_os_window_bounds.resize(i + 1, {0, 0, 0, 0});
		wmgr_window_get_global_bounds(os, m_os_window_bounds[i].data());
	}
	if (m_barrier)
		m_barrier->set_bounds(nb);
}

// ---- manager ----

gui_floating_window_mgr::gui_floating_window_mgr() : gui_widget_controller("Floating window mgr")
{
	// The desktop keeps a pointer back to the manager, because showing from add and hiding attach
	// and detach controllers through it.
	m_desktop = new gui_desktop_widget(this);
	set_this_as_my_root_widget(m_desktop);
	// The desktop holds the keyboard focus whenever no window takes it.
	set_latent_focus_to(m_desktop);
}

// The desktop's list holds raw pointers, so a dying window controller must leave it too, or later
// walks would touch freed memory.
void gui_floating_window_mgr::remove_dying_child_widget_controller(gui_widget_controller* child)
{
	gui_widget_controller::remove_dying_child_widget_controller(child);
	if (auto* w = dynamic_cast<gui_floating_window_controller*>(child); w && m_desktop)
		m_desktop->frame_is_dead(w);
}

// An unknown or null client gives null; the setters below then do nothing, and the getters return
// zero, empty, false or null.
gui_floating_window_controller* gui_floating_window_mgr::window_for(gui_widget_controller* client) const
{
	return m_desktop ? m_desktop->get_frame(client) : nullptr;
}

// A client has at most one window, which the first-match search in get_frame relies on. A second
// request is ignored and leaves layer and style as they were.
void gui_floating_window_mgr::create_window(gui_widget_controller* client, gui_window_layer layer,
	gui_window_style style, bool show)
{
	if (client && !has_window(client))
		m_desktop->add(client, layer, style, show);
}

// Hiding comes first, while the client can still be looked up, so the controller is detached and
// modal observers are told. Policy 1 also queues the client for deletion; other values leave the
// client to the caller.
void gui_floating_window_mgr::destroy_window(gui_widget_controller* client, gui_window_destruction_policy policy)
{
	gui_floating_window_controller* w = window_for(client);
	if (!w)
		return;
	if (window_is_visible(client))
		m_desktop->finalize_hide(client);
	if (policy == 1)
		client->schedule_delete();
	m_desktop->remove(client);
	// The window controller is only queued, so w is still valid. Detaching the client and clearing
	// m_client keeps the waiting controller from pointing at a client that may be deleted before
	// it.
	if (client->get_parent_controller() == w)
		w->internal_remove_child_widget_controller(client, true, nullptr);
	w->m_client = nullptr;
}

// Attaches the window controller to the manager on the change from hidden to visible;
// finalize_hide detaches it again. Observers hear modal_window_shown before the desktop restacks,
// thus before a barrier is added, and not when a visible window is merely raised.
void gui_floating_window_mgr::set_window_visible(gui_widget_controller* client, int visible, gui_window_effect, float)
{
	gui_floating_window_controller* w = window_for(client);
	if (!w)
		return;
	const bool shown = w->m_frame->get_own_opacity() > 0.0f;
	if (visible)
	{
		if (!shown)
		{
			internal_add_child_widget_controller(w, true, m_desktop);
			if (w->m_layer == 2)
				tell_observers([client](auto* o) { o->modal_window_shown(client); });
		}
		m_desktop->show(client);
	}
	else if (shown)
		m_desktop->finalize_hide(client);
}

void gui_floating_window_mgr::toggle_window_visible(gui_widget_controller* client, gui_window_effect effect,
	float seconds)
{
	set_window_visible(client, !window_is_visible(client), effect, seconds);
}

bool gui_floating_window_mgr::window_is_visible(gui_widget_controller* client)
{
	gui_floating_window_controller* w = window_for(client);
	return w && w->m_frame->get_own_opacity() > 0.0f;
}

bool gui_floating_window_mgr::has_window(gui_widget_controller* client) { return window_for(client) != nullptr; }

// Left and bottom are taken as given, while right and top obey the size limits. With a minimum
// width of 200, a request from 100 to 150 gives right = max(300, 150) = 300. The minimum wins if
// the limits conflict.
void gui_floating_window_mgr::set_window_position(gui_widget_controller* client, const int* ltrb)
{
	gui_floating_window_controller* w = window_for(client);
	if (!w)
		return;
	int* b = w->m_bounds;
	b[0] = ltrb[0];
	b[1] = ltrb[1];
	b[2] = std::max(b[0] + w->m_min_width, std::min(ltrb[2], b[0] + w->m_max_width));
	b[3] = std::max(b[1] + w->m_min_height, std::min(ltrb[3], b[1] + w->m_max_height));
	w->m_frame->queue_resize();
}

void gui_floating_window_mgr::get_window_position(gui_widget_controller* client, int* ltrb)
{
	gui_floating_window_controller* w = window_for(client);
	if (w)
		std::copy(w->m_bounds, w->m_bounds + 4, ltrb);
	else
		std::fill(ltrb, ltrb + 4, 0);
}

void gui_floating_window_mgr::set_window_positioning_mode(gui_widget_controller* client,
	gui_window_position_mode mode, int monitor)
{
	if (gui_floating_window_controller* w = window_for(client))
		w->set_window_position_mode(mode, monitor);
}

void gui_floating_window_mgr::ensure_bounds_fit_within_monitor(gui_widget_controller* client)
{
	if (gui_floating_window_controller* w = window_for(client))
		w->ensure_bounds_fit_within_monitor(1);
}

void gui_floating_window_mgr::set_window_resizing_limits(gui_widget_controller* client, const int* limits)
{
	if (gui_floating_window_controller* w = window_for(client))
		w->set_resizing_limits(limits);
}

void gui_floating_window_mgr::set_window_aspect_ratio(gui_widget_controller* client, std::optional<float> ratio)
{
	if (gui_floating_window_controller* w = window_for(client))
		w->set_aspect_ratio(ratio);
}

// Each factor is the share of the OS window's growth that an edge follows in repack: at 0 it keeps
// its distance from the left or bottom side, at 1 from the right or top. Only mode 0 uses it.
void gui_floating_window_mgr::set_window_gravity(gui_widget_controller* client, float l, float b, float r, float t)
{
	if (gui_floating_window_controller* w = window_for(client))
	{
		w->m_gravity[0] = l;
		w->m_gravity[1] = b;
		w->m_gravity[2] = r;
		w->m_gravity[3] = t;
	}
}

void gui_floating_window_mgr::set_window_title(gui_widget_controller* client, const char* title)
{
	// Null becomes an empty title, since assigning a null pointer to a std::string is undefined.
	if (gui_floating_window_controller* w = window_for(client))
		w->m_title = title ? title : "";
}

std::string gui_floating_window_mgr::get_window_title(gui_widget_controller* client)
{
	gui_floating_window_controller* w = window_for(client);
	return w ? w->m_title : std::string();
}

void gui_floating_window_mgr::set_window_flags(gui_widget_controller* client, gui_window_flags flags)
{
	if (gui_floating_window_controller* w = window_for(client))
		w->m_flags = flags;
}

gui_window_flags gui_floating_window_mgr::get_window_flags(gui_widget_controller* client)
{
	gui_floating_window_controller* w = window_for(client);
	return w ? w->m_flags : 0;
}

void gui_floating_window_mgr::set_window_close_handler(gui_widget_controller* client, std::function<void()> handler)
{
	if (gui_floating_window_controller* w = window_for(client))
		w->m_close_handler = std::move(handler);
}

void gui_floating_window_mgr::bring_window_to_front(gui_widget_controller* client)
{
	m_desktop->bring_to_front_or_back(client, true);
}

void gui_floating_window_mgr::send_window_to_back(gui_widget_controller* client)
{
	m_desktop->bring_to_front_or_back(client, false);
}

// Hidden windows count as well, because the search within a layer compares the layer only.
gui_widget_controller* gui_floating_window_mgr::get_frontmost_window()
{
	for (int layer = 7; layer >= 0; --layer)
		if (gui_widget_controller* c = get_frontmost_window_in_layer(layer))
			return c;
	return nullptr;
}

gui_widget_controller* gui_floating_window_mgr::get_frontmost_window_in_layer(gui_window_layer layer)
{
	for (gui_floating_window_controller* w : m_desktop->get_window_list())
		if (w->m_layer == layer)
			return w->m_client;
	return nullptr;
}

bool gui_floating_window_mgr::window_is_in_front_of_its_layer(gui_widget_controller* client)
{
	return m_desktop->is_in_front(client);
}

std::vector<gui_widget_controller*> gui_floating_window_mgr::get_windows_for_layer(gui_window_layer layer)
{
	std::vector<gui_widget_controller*> out;
	for (gui_floating_window_controller* w : m_desktop->get_window_list())
		if (w->m_layer == layer && w->m_frame->get_own_opacity() > 0.0f)
			out.push_back(w->m_client);
	return out;
}

// Returns a copy, so the caller can restack windows while walking it.
std::vector<gui_floating_window_controller*> gui_floating_window_mgr::get_window_controllers()
{
	const auto& l = m_desktop->get_window_list();
	return {l.begin(), l.end()};
}

bool gui_floating_window_mgr::has_visible_modal() { return m_desktop->get_top_modal() != nullptr; }

gui_widget* gui_floating_window_mgr::get_modal_widget() { return m_desktop->get_barrier(); }

void gui_floating_window_mgr::set_modal_barrier_opacity(float opacity) { m_desktop->set_modal_barrier_opacity(opacity); }

// Reads the stat again, so a value changed since the barrier was made takes effect.
void gui_floating_window_mgr::reset_modal_barrier_opacity()
{
	m_desktop->set_modal_barrier_opacity(UTL_stat::GetFloat(&s_barrier_opacity));
}

// The window's own frame is among those tested, so a window in the focus chain overlaps itself and
// gives true.
bool gui_floating_window_mgr::window_overlaps_focus_parent(gui_widget_controller* client)
{
	gui_floating_window_controller* w = window_for(client);
	if (!w)
		return false;
	int fb[4];
	w->m_frame->get_bounds(fb);
	return m_desktop->focus_overlaps_global_rect(fb);
}

bool gui_floating_window_mgr::window_is_popped_out(gui_widget_controller* client)
{
	gui_floating_window_controller* w = window_for(client);
	return w && w->m_mode == 4;
}

bool gui_floating_window_mgr::window_is_vr_mapped(gui_widget_controller* client)
{
	gui_floating_window_controller* w = window_for(client);
	return w && w->m_mode == 6;
}

// 0 can mean monitor 0 or a window that is not popped out, so check window_is_popped_out first.
int gui_floating_window_mgr::get_monitor_for_popped_out_window(gui_widget_controller* client)
{
	gui_floating_window_controller* w = window_for(client);
	return w && w->m_mode == 4 && w->m_os_window ? wmgr_window_get_monitor(w->m_os_window) : 0;
}

void gui_floating_window_mgr::get_pop_out_window_os_bounds(gui_widget_controller* client, int* ltrb)
{
	// These zeros remain when the window is unknown, not popped out, or its bounds cannot be
	// mapped to OS coordinates.
	std::fill(ltrb, ltrb + 4, 0);
	gui_floating_window_controller* w = window_for(client);
	if (!w || w->m_mode != 4 || !w->m_os_window)
		return;
	int g[4], os[4];
	wmgr_window_get_global_bounds(w->m_os_window, g);
	if (wmgr_map_global_to_os_bounds(g, os))
		std::copy(os, os + 4, ltrb);
}

void gui_floating_window_mgr::set_pop_out_window_os_bounds(gui_widget_controller* client, int* ltrb)
{
	if (gui_floating_window_controller* w = window_for(client))
		w->set_pop_out_os_bounds(ltrb);
}

void gui_floating_window_mgr::set_vr_mapped_window_size(gui_widget_controller* client, int width, int height)
{
	if (gui_floating_window_controller* w = window_for(client))
		w->set_vr_size(width, height);
}

gfx_bindable_image* gui_floating_window_mgr::get_vr_texture(gui_widget_controller* client)
{
	gui_floating_window_controller* w = window_for(client);
	return w ? w->get_vr_texture() : nullptr;
}

vr_surface* gui_floating_window_mgr::get_vr_surface(gui_widget_controller* client)
{
	gui_floating_window_controller* w = window_for(client);
	return w ? w->get_vr_surface() : nullptr;
}

// Undoes the attach in set_window_visible. The desktop's finalize_hide calls it as one step of
// hiding; opacity and stacking are handled there.
void gui_floating_window_mgr::finalize_hide(gui_floating_window_controller* window)
{
	internal_remove_child_widget_controller(window, true, m_desktop);
}

std::vector<std::pair<std::string, gui_widget_controller*>> gui_floating_window_mgr::debug_get_all_windows()
{
	return m_desktop->debug_get_all_windows();
}

gui_widget_controller* gui_floating_window_mgr::debug_top_window_for_location(int x, int y)
{
	for (auto& [title, client] : debug_get_all_windows())
	{
		if (!client || !window_is_visible(client))
			continue;
		gui_widget* root = client->get_root_widget();
		if (!root)
			continue;
		int b[4];
		root->get_bounds(b);
		// Left and bottom edges are inside, right and top outside, so two windows side by side
		// never both claim a point. The list runs front to back, so the first hit is the topmost.
		// The client's root is tested, not the frame around it.
		if (b[0] <= x && x < b[2] && b[1] <= y && y < b[3])
			return client;
	}
	return nullptr;
}

void gui_floating_window_mgr::select_window_by_mouse(std::function<void(gui_widget_controller*)>&& callback)
{
	auto* picker = new click_fwd_widget_controller([this, cb = std::move(callback)](int x, int y) {
		// The lookup is deferred rather than run inside the click. A picker still visible would be
		// found ahead of lower layers, because debug_get_all_windows leaves out layer 5 but not
		// layer 6.
		gui_deferred_call::defer_call([this, cb, x, y] {
			if (cb)
				cb(debug_top_window_for_location(x, y));
		});
	});
	create_window(picker, 6, 0, true);
	// Mode 3 spans the desktop and its pop-outs, so the picker can catch clicks over them. The
	// client must already have its window for this call to find it.
	set_window_positioning_mode(picker, 3, -1);
}

void gui_floating_window_mgr::reset_for_tests()
{
	// Both branches take w off the list, so the loop ends. Policy 0 leaves the clients to the
	// test.
	while (!m_desktop->get_window_list().empty())
	{
		gui_floating_window_controller* w = m_desktop->get_window_list().front();
		if (w->m_client)
			destroy_window(w->m_client, 0);
		else
			m_desktop->frame_is_dead(w);
		// Deleted now rather than at a frame's end the test may never run.
		delete w;
	}
	// Window controllers already destroyed wait on the deletion list, which the GUI reset drops.
	const std::list<gui_widget_controller*> waiting = deletion_list();
	// Walks a copy, so deletions may change the real list. Other kinds of controller stay queued.
	for (gui_widget_controller* c : waiting)
		if (dynamic_cast<gui_floating_window_controller*>(c))
			delete c;
	// A fresh desktop: no barrier, no recorded OS windows, empty previous bounds.
	m_desktop = new gui_desktop_widget(this);
	set_this_as_my_root_widget(m_desktop);
	// The desktop holds the keyboard focus whenever no window takes it.
	set_latent_focus_to(m_desktop);
}

// Built during static initialisation, so a static constructor in another source file may still see
// null here; C++ leaves the order between them open.
gui_floating_window_mgr* g_window_mgr = new gui_floating_window_mgr;
