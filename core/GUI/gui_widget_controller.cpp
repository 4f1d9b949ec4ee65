/*
 * Runs the tree of controllers that each own a widget subtree and feed its controls. A frame goes
 * through begin, monitor and end: begin calls the pre-frame hooks, pushes changed values to
 * subscribed listeners and lays the widgets out, monitor draws them, and end runs the post-frame
 * hooks and then the delayed clean-up. One static root controller decides which tree takes part,
 * and the active and inactive notices follow from attaching to it or replacing it. Controllers
 * queued for deletion wait in a static list that is emptied at the end of a frame, unless
 * collection is disabled.
 */
#include "core/GUI/gui_widget_controller.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "core/CLI/CLI_command.h"
#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_dev_editor.h"
#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_scheduled_call.h"
#include "core/GUI/gui_widget.h"
#include "core/gfx/gfx_immediate.h"
#include "core/types/UTL_stat.h"
#include "core/GUI/gui_help_tips.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/OGL/OGL_transform.h"

// Tunables of the GUI unit.
UTL_stat s_close_menu_delay_sec("menus/close_menu_delay_seconds", UTL_stat_tunable, 0.5f);
UTL_stat s_barrier_opacity("window_mgr/modal_opacity", UTL_stat_tunable, 0.3f);

namespace {

// Developer commands.
void gui_show_hierarchy(CLI_output_pipe*, const std::vector<std::string>&)
{
	if (gui_widget_controller* root = gui_widget_controller::get_root_controller())
		root->debug_dump();
}
CLI_register_helper s_gui_show_hierarchy("gui show hierarchy", "", gui_show_hierarchy);
CLI_register_helper s_gui_widget_edit("gui widget edit <string>", "",
	[](CLI_output_pipe*, const std::vector<std::string>& words) { gui_dev_widget_edit_command(words); });
CLI_register_helper s_gui_pick_window("gui pick window", "",
	[](CLI_output_pipe*, const std::vector<std::string>&) { gui_dev_pick_window_command(); });

} // namespace

gui_widget_controller* gui_widget_controller::s_root_controller = nullptr;
gui_tight_loop_state gui_widget_controller::s_tight_loop = 0;
// Raw pointers to controllers waiting for deletion; the destructor takes a controller off, so one
// deleted by another route leaves no stale entry.
std::list<gui_widget_controller*> gui_widget_controller::s_delete_worklist;

gui_widget_controller::gui_widget_controller(std::string name) : m_debug_name(std::move(name)) {}

gui_widget_controller::~gui_widget_controller()
{
	// The end of the frame must not delete it a second time.
	s_delete_worklist.remove(this);
	if (s_root_controller == this)
		s_root_controller = nullptr;
	// The parent must drop its pointer now, or its next walk over the children would reach a
	// destroyed controller.
	if (m_parent_controller)
		m_parent_controller->remove_dying_child_widget_controller(this);
	std::list<gui_widget_controller*> children;
	// The loop runs over a local list and each child's parent link is cleared first, so a child's
	// destructor does not call back into this half-destroyed controller or change the list being
	// walked.
	children.swap(m_children);
	for (gui_widget_controller* child : children)
	{
		child->m_parent_controller = nullptr;
		// The destructor does not tell a controller's own subscribers, so whoever deletes a child
		// has to send the notice while the child is still whole.
		child->notify_will_be_deleted();
		delete child;
	}
	gui_widget* root = m_root_widget;
	m_root_widget = nullptr;
	delete root;
	delete_providers();
}

void gui_widget_controller::debug_get_all_children(std::vector<gui_commander*>& out)
{
	out.clear();
	if (m_root_widget)
		out.push_back(m_root_widget);
}

// ---- widgets by id ----

void gui_widget_controller::set_opacity_by_id(int id, float opacity)
{
	if (gui_widget* w = find_by_id(id))
		w->set_opacity(opacity);
}

gui_widget* gui_widget_controller::find_by_id(int id) { return m_root_widget ? m_root_widget->find_by_id(id) : nullptr; }

// ---- dropdowns ----

std::vector<gui_filtered_dropdown_provider::item_t> gui_widget_controller::get_filtered_dropdown_matches(int id)
{
	// The result is ignored. The call comes before the count so that an override which rebuilds
	// its items here is read in its new state.
	dd_contents_changed(id);
	std::vector<item_t> out;
	int n = dd_get_num_items(id);
	for (int i = 0; i < n; ++i)
	{
		int item = dd_get_nth_id(id, i);
		out.push_back({item, dd_get_label_for_id(id, item)});
	}
	return out;
}

gui_filtered_dropdown_provider::item_t gui_widget_controller::get_filtered_dropdown_selection(int id)
{
	// With the base class hooks this gives id -1 and an empty label; the label hook must therefore
	// cope with the id that stands for no selection.
	int item = dd_get_id_selected(id);
	return {item, dd_get_label_for_id(id, item)};
}

// ---- pushing values ----

namespace {

// Sends each postcard in turn; a postcard whose listener died meanwhile is dropped. Listeners may
// subscribe more postcards while they are told, so the vector is read again after every send.
void send_postcards(std::vector<UTL_postcard>& cards)
{
	for (size_t i = 0; i < cards.size();)
	{
		// A copy is sent because a listener that subscribes again may make the vector reallocate,
		// which would leave a reference dangling during the send.
		UTL_postcard card = cards[i];
		card.send();
		// After an erase the index stays, since the next card has slid into its place: with A, B,
		// C and A dead, B is now at index 0. The size is checked again because the send may have
		// shortened the vector.
		if (i < cards.size() && cards[i].dead())
			cards.erase(cards.begin() + std::ptrdiff_t(i));
		else
			++i;
	}
}

size_t text_hash(const std::string& s) { return std::hash<std::string>()(s); }

} // namespace

void gui_widget_controller::control_subscribe(int id, UTL_listener* listener, long msg, long param)
{
	auto it = std::find_if(m_control_pushes.begin(), m_control_pushes.end(), [id](auto& p) { return p.id == id; });
	// A new entry counts 0 as already sent: a control at 0.5 is pushed at the first poll, one at 0
	// only after a change or invalidate_polling. A later subscriber to the same id shares the
	// entry and its last value.
	if (it == m_control_pushes.end())
		it = m_control_pushes.insert(m_control_pushes.end(), control_push_info{id, 0.0f, {}});
	it->subscribers.emplace_back(listener, msg, param);
}

void gui_widget_controller::text_subscribe(int id, UTL_listener* listener, long msg, long param)
{
	auto it = std::find_if(m_text_pushes.begin(), m_text_pushes.end(), [id](auto& p) { return p.id == id; });
	// The entry starts with the hash of an empty text, so a text that is empty at the first poll
	// causes no push.
	if (it == m_text_pushes.end())
		it = m_text_pushes.insert(m_text_pushes.end(), text_push_info{id, text_hash(std::string()), {}});
	it->subscribers.emplace_back(listener, msg, param);
}

void gui_widget_controller::set_control_value(int id, float value)
{
	// An override that stores the value without calling this leaves the old value here, and the
	// next poll then sends the change to the subscribers, including the control it came from.
	for (control_push_info& p : m_control_pushes)
		if (p.id == id)
			p.last = value;
}

bool gui_widget_controller::control_push_info::poll(gui_widget_controller* c)
{
	if (subscribers.empty())
		return false;
	float v = c->get_control_value(id);
	// NaN on either side counts as a change.
	if (!(v == last))
	{
		// Stored before the send, so that a listener which calls set_control_value while being
		// told is not overwritten with the older value.
		last = v;
		send_postcards(subscribers);
	}
	return true;
}

// NaN compares unequal to everything, itself included, so the next poll is sure to push whatever
// the value is.
void gui_widget_controller::control_push_info::invalidate() { last = std::numeric_limits<float>::quiet_NaN(); }

bool gui_widget_controller::text_push_info::poll(gui_widget_controller* c)
{
	if (subscribers.empty())
		return false;
	std::string text;
	c->get_text(id, text);
	// Only a hash of the last text is kept; the text itself is fetched anew at each poll and is
	// not passed to the listeners, whose postcards carry just the message and parameter.
	size_t h = text_hash(text);
	if (h != last_hash)
	{
		last_hash = h;
		send_postcards(subscribers);
	}
	return true;
}

// Subscriptions made during a push are appended and so polled in the same pass. An entry whose
// last postcard dies during its poll still returns true and is erased at the next one.
void gui_widget_controller::poll_and_push_providers()
{
	// List nodes stay put while a push subscribes more controls.
	for (auto it = m_control_pushes.begin(); it != m_control_pushes.end();)
		it = it->poll(this) ? std::next(it) : m_control_pushes.erase(it);
	for (auto it = m_text_pushes.begin(); it != m_text_pushes.end();)
		it = it->poll(this) ? std::next(it) : m_text_pushes.erase(it);
	push_bindings();
}

void gui_widget_controller::invalidate_polling()
{
	// Text entries keep their hashes, so an unchanged text is not sent again after this.
	for (control_push_info& p : m_control_pushes)
		p.invalidate();
}

// ---- the controller tree ----

void gui_widget_controller::set_this_as_my_root_widget(gui_widget* root)
{
	// Handing in the current root again must not delete the widget about to be attached.
	if (root == m_root_widget)
		return;
	gui_widget* parent = nullptr;
	if (gui_widget* old = m_root_widget)
	{
		// Read before the delete, because the new root has to take over the old one's place in the
		// widget tree.
		parent = old->get_parent();
		m_root_widget = nullptr;
		delete old;
	}
	m_root_widget = root;
	if (!root)
		return;
	root->set_owning_controller(this);
	root->set_parent(parent);
	// Asked once the new root is stored and attached, so an override may look its target up with
	// find_by_id.
	gui_commander* target = get_default_focus_target();
	if (target != this)
		set_latent_focus_to(target);
}

void gui_widget_controller::forget_root_widget(gui_widget* w)
{
	// This class clears the member before it deletes a root itself, so the code below runs just
	// for a root that goes down with a surrounding widget tree.
	if (m_root_widget != w)
		return;
	m_root_widget = nullptr;
	// The attach widget goes with that tree.
	if (dynamic_cast<gui_widget*>(get_command_parent()))
		set_command_parent(nullptr);
}

void gui_widget_controller::remove_dying_child_widget_controller(gui_widget_controller* child)
{
	child->m_parent_controller = nullptr;
	m_children.remove(child);
}

void gui_widget_controller::internal_add_child_widget_controller(gui_widget_controller* child, bool flag,
	gui_widget* attach_widget)
{
	if (!child || child == this)
		return;
	// One owner only: a child moving over leaves its old parent's list.
	if (child->m_parent_controller && child->m_parent_controller != this)
		child->m_parent_controller->m_children.remove(child);
	child->m_parent_controller = this;
	if (std::find(m_children.begin(), m_children.end(), child) == m_children.end())
		m_children.push_back(child);
	if (child->get_command_parent() != attach_widget)
		child->set_command_parent(attach_widget);
	// The link is made before this point, so hooks of the child that ask is_on_screen already get
	// true. Off screen nothing is sent; the notice comes when the whole tree becomes active.
	if (is_on_screen())
		internal_send_will_become_active_recursive(child, flag);
}

void gui_widget_controller::internal_remove_child_widget_controller(gui_widget_controller* child, bool flag,
	gui_widget* attach_widget)
{
	if (!child || child->m_parent_controller != this)
		return;
	if (child->m_root_widget)
		gui_event_dispatcher::unsubscribe_widget_from_events_recursive(child->m_root_widget, true);
	// Sent while the child is still linked, so its hooks can still reach the parent and see
	// themselves as on screen.
	if (is_on_screen())
		internal_send_did_become_inactive_recursive(child, flag);
	child->m_parent_controller = nullptr;
	// With a null attach_widget the child keeps its command parent.
	if (attach_widget && child->get_command_parent())
		child->set_command_parent(nullptr);
	m_children.remove(child);
}

namespace {

// Calls fn on each controller of a snapshot of c's children that is still c's child when its turn
// comes.
template <class F>
void for_each_child_still_there(gui_widget_controller* c, F fn)
{
	std::vector<gui_widget_controller*> snapshot(c->get_child_controllers().begin(), c->get_child_controllers().end());
	for (gui_widget_controller* child : snapshot)
		if (child->get_parent_controller() == c)
			fn(child);
}

// Subscribers that unsubscribe while being told are not told again; ones added meanwhile wait.
template <class F>
void tell_subscribers(const std::vector<gui_wc_state_change_subscriber*>& live, F fn)
{
	// Each pointer is looked up in the live list before use, so a subscriber that unsubscribed and
	// was destroyed during an earlier call is not touched.
	std::vector<gui_wc_state_change_subscriber*> snapshot = live;
	for (gui_wc_state_change_subscriber* s : snapshot)
		if (std::find(live.begin(), live.end(), s) != live.end())
			fn(s);
}

} // namespace

void gui_widget_controller::internal_send_will_become_active_recursive(gui_widget_controller* c, bool flag)
{
	// Taken before the hook runs: a child that the hook adds on screen is activated by
	// internal_add_child_widget_controller, and walking the list afterwards would activate it a
	// second time.
	std::vector<gui_widget_controller*> snapshot(c->m_children.begin(), c->m_children.end());
	// A controller coming on screen sends its control values again at the next poll, even if they
	// did not change while it was away.
	c->invalidate_polling();
	c->will_become_active(flag);
	tell_subscribers(c->m_state_subscribers, [c](auto* s) { s->controller_will_become_active(c); });
	for (gui_widget_controller* child : snapshot)
		if (child->m_parent_controller == c)
			internal_send_will_become_active_recursive(child, flag);
}

void gui_widget_controller::internal_send_did_become_inactive_recursive(gui_widget_controller* c, bool flag)
{
	std::vector<gui_widget_controller*> snapshot(c->m_children.begin(), c->m_children.end());
	c->did_become_inactive(flag);
	tell_subscribers(c->m_state_subscribers, [c](auto* s) { s->controller_did_become_inactive(c); });
	for (gui_widget_controller* child : snapshot)
		if (child->m_parent_controller == c)
			internal_send_did_become_inactive_recursive(child, flag);
}

bool gui_widget_controller::is_on_screen() const
{
	const gui_widget_controller* top = this;
	while (top->m_parent_controller)
		top = top->m_parent_controller;
	// While a modal loop has its temporary root, controllers in the normal tree give false here
	// although they were not told to become inactive.
	return top == s_root_controller;
}

bool gui_widget_controller::contains_widget(const gui_widget* w) const
{
	return w && m_root_widget && w->is_in_tree(m_root_widget);
}

gui_widget* gui_widget_controller::get_focus_root_widget(gui_widget* w)
{
	for (; w; w = w->get_parent())
		if (w->is_focus_barrier())
			return w;
	return nullptr;
}

void gui_widget_controller::unsubscribe_from_state_changes(gui_wc_state_change_subscriber* s)
{
	// Subscribing does not check for duplicates, so a subscriber added twice is told twice; one
	// call here removes both entries.
	m_state_subscribers.erase(std::remove(m_state_subscribers.begin(), m_state_subscribers.end(), s),
		m_state_subscribers.end());
}

void gui_widget_controller::send_add_explicit_focus_targets_recursive(gui_widget_controller* c, gui_focus_map& map)
{
	c->add_explicit_focus_targets(map);
	// The list is walked directly, here and in the two functions below, so a focus map hook must
	// not remove or delete the child being visited.
	for (gui_widget_controller* child : c->m_children)
		send_add_explicit_focus_targets_recursive(child, map);
}

void gui_widget_controller::send_edit_focus_targets_before_linking_recursive(gui_widget_controller* c,
	gui_focus_map& map)
{
	c->edit_focus_targets_before_linking(map);
	for (gui_widget_controller* child : c->m_children)
		send_edit_focus_targets_before_linking_recursive(child, map);
}

void gui_widget_controller::send_edit_focus_targets_after_linking_recursive(gui_widget_controller* c,
	gui_focus_map& map)
{
	c->edit_focus_targets_after_linking(map);
	for (gui_widget_controller* child : c->m_children)
		send_edit_focus_targets_after_linking_recursive(child, map);
}

void gui_widget_controller::schedule_delete()
{
	// The hook runs on each call, but the controller is queued once. Nothing is unlinked here: it
	// keeps its parent and its place in the tree until it is deleted.
	will_be_deleted();
	if (std::find(s_delete_worklist.begin(), s_delete_worklist.end(), this) == s_delete_worklist.end())
		s_delete_worklist.push_back(this);
}

void gui_widget_controller::debug_dump()
{
	if (m_root_widget)
		m_root_widget->debug_dump(0);
}

// ---- the root ----

void gui_widget_controller::set_root_controller(gui_widget_controller* controller, gui_tight_loop_state state)
{
	// This returns before the state is stored, so the state changes only together with the
	// controller.
	if (controller == s_root_controller)
		return;
	// Opening modal M over A goes from 0 to 1: A hears nothing and M becomes active. Returning to
	// A goes from 1 to 0: M becomes inactive and A is not activated again. From 0 to 0 both
	// notices are sent.
	gui_tight_loop_state old_state = s_tight_loop;
	// A modal root leaves the normal root active underneath.
	if (s_root_controller && !(old_state == 0 && state == 1))
		internal_send_did_become_inactive_recursive(s_root_controller, true);
	if (controller != get_root())
		set_root(controller);
	// Set before the activation below, so is_on_screen is already true for the new tree when its
	// hooks run.
	s_root_controller = controller;
	s_tight_loop = state;
	// Back from a modal loop the normal root never stopped being active.
	if (controller && !(state == 0 && old_state == 1))
		internal_send_will_become_active_recursive(controller, true);
}

namespace {
// A nesting count, not a flag: after two disables collection resumes at the second reenable.
int s_gc_disabled = 0;

// Deletes the queued controllers in queue order: a held one stops the pass, and those queued after
// it wait with it. Controllers queued by a destructor meanwhile are deleted in the same pass.
void process_deletion_list(std::list<gui_widget_controller*>& list)
{
	while (!list.empty() && list.front()->deletion_hold_count() == 0)
	{
		// The front is read afresh each round and no iterator is kept, because a destructor can
		// change the list: with A and its child B queued, deleting A deletes B too, and B's
		// destructor takes it off.
		gui_widget_controller* c = list.front();
		list.pop_front();
		c->notify_will_be_deleted();
		delete c;
	}
}

} // namespace

void gui_widget_controller::pre_per_frame_recursive(gui_widget_controller* c)
{
	c->pre_per_frame();
	// Polled after the hook, so values that pre_per_frame updates reach their controls in this
	// same frame and before the layout pass.
	c->poll_and_push_providers();
	for_each_child_still_there(c, [](gui_widget_controller* child) { pre_per_frame_recursive(child); });
}

void gui_widget_controller::post_per_frame_recursive(gui_widget_controller* c)
{
	c->post_per_frame();
	for_each_child_still_there(c, [](gui_widget_controller* child) { post_per_frame_recursive(child); });
}

void gui_widget_controller::begin_widgets_per_frame(const int* bounds)
{
	if (s_gc_disabled == 0)
		gui_timer::timers_per_frame();
	// Images fetched from here on belong to this frame.
	gui_mark_frame();
	if (!s_root_controller)
		return;
	pre_per_frame_recursive(s_root_controller);
	// A pre_per_frame may have changed the root.
	if (s_root_controller)
		gui_repack_recursive(s_root_controller->m_root_widget, bounds);
}

void gui_widget_controller::monitor_widgets_per_frame(const int* visible, const int*, const OGL_hud_mapper* mapper)
{
	GFX_push_marker("UI per frame");
	if (s_root_controller)
		gui_event_dispatcher::draw_loop(s_root_controller->m_root_widget, visible, nullptr, true, mapper);
	GFX_pop_marker();
}

void gui_widget_controller::end_widgets_per_frame()
{
	if (s_root_controller)
		post_per_frame_recursive(s_root_controller);
	// Modal frames leave the clean-up for the next normal frame (or the alert loop's own pass).
	if (s_gc_disabled == 0)
	{
		// Comes before the deletion list, so a controller that deferred work schedules for
		// deletion can still go in this pass.
		gui_defer::do_all_deferred_work();
		gui_purge_unused();
		process_deletion_list(s_delete_worklist);
	}
	help.mouse_help_per_wind(wins.state);
}

void gui_widget_controller::LEGACY_do_widgets_per_frame()
{
	skyvane_window* window = wmgr_get_main_window();
	if (!window)
		return;
	int global[4];
	wmgr_window_get_global_bounds(window, global);
	// Moves the window to the origin: global bounds 100, 50, 900, 650 become 0, 0, 800, 600.
	const int bounds[4] = {0, 0, global[2] - global[0], global[3] - global[1]};
	OGL_LoadIdentity();
	glProjPushMatrix();
	glProjOrthof(0.0f, float(bounds[2]), 0.0f, float(bounds[3]), -1.0f, 1.0f);
	begin_widgets_per_frame(bounds);
	monitor_widgets_per_frame(bounds, bounds, nullptr);
	end_widgets_per_frame();
	glProjPopMatrix();
}

void gui_widget_controller::notify_will_be_deleted()
{
	tell_subscribers(m_state_subscribers, [this](auto* s) { s->controller_will_be_deleted(this); });
}

void gui_widget_controller::disable_garbage_collection() { ++s_gc_disabled; }

void gui_widget_controller::reenable_garbage_collection()
{
	// A surplus call is ignored, so the count cannot go negative and keep the checks for zero from
	// passing.
	if (s_gc_disabled > 0)
		--s_gc_disabled;
}

void gui_widget_controller::reset_for_tests()
{
	s_root_controller = nullptr;
	s_tight_loop = 0;
	s_gc_disabled = 0;
	// The queued controllers are forgotten, not deleted, and the root is dropped without an
	// inactive notice; whoever made them still has to delete them.
	s_delete_worklist.clear();
}

// ---- screens with sub-controllers ----

void gui_layout_widget_controller::add_sub_widget_controller(int placeholder_id, gui_widget_controller* sub)
{
	gui_widget* placeholder = find_by_id(placeholder_id);
	// Without a placeholder nothing is attached, and sub stays with the caller.
	if (!placeholder || !sub)
		return;
	internal_add_child_widget_controller(sub, true, placeholder);
	// The root is fetched after the attach, so one that sub creates in will_become_active is
	// placed as well.
	if (gui_widget* root = sub->get_root_widget())
		root->set_parent_front(placeholder);
}

void gui_layout_widget_controller::remove_sub_widget_controller(int placeholder_id, gui_widget_controller* sub)
{
	if (!sub)
		return;
	// The widgets leave the placeholder before the controller is unlinked, so sub's root no longer
	// has a parent widget when did_become_inactive runs.
	if (gui_widget* root = sub->get_root_widget())
		root->set_parent_front(nullptr);
	if (sub->get_parent_controller())
		internal_remove_child_widget_controller(sub, true, find_by_id(placeholder_id));
}

bool gui_layout_widget_controller::is_sub_widget_attached(int placeholder_id)
{
	gui_widget* placeholder = find_by_id(placeholder_id);
	// Any child widget counts, whether or not it belongs to a sub-controller.
	return placeholder && placeholder->count_children() > 0;
}

bool gui_layout_widget_controller::is_sub_widget_attached(int placeholder_id, gui_widget_controller* sub)
{
	gui_widget* placeholder = find_by_id(placeholder_id);
	if (!placeholder || !sub)
		return false;
	if (placeholder->count_children() == 0)
		return sub->get_root_widget() == nullptr;
	return placeholder->get_last_child() == sub->get_root_widget();
}
