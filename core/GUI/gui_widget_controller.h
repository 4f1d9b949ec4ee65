#pragma once
// The owner of one widget subtree and the data source of its controls: controls ask it for their
// values by control id through the provider interfaces and it pushes changes to subscribed
// controls by polling once per frame. Controllers form a tree of their own beside the widget
// tree; the GUI root controller's tree is the one that is drawn, receives input and is active.
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/ui/gui_hacked_mode.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_text_provider.h"
#include "core/GUI/gui_widget.h"
#include "core/thread/UTL_message.h"

class abstract_2_way_binding_provider;
class gui_focus_map;
class gui_widget_controller;
struct int_binding_desc;
struct bool_binding_desc;
struct float_binding_desc;
struct string_binding_desc;
typedef int cmnd_t;

class UTL_stat;
// Tunables of the GUI unit: the delay before a menu closes, the darkening behind a modal window.
extern UTL_stat s_close_menu_delay_sec;
extern UTL_stat s_barrier_opacity;

// 0 normal, 1 a modal loop runs its own frames with a temporary root.
typedef int gui_tight_loop_state;

// Hears when a controller becomes active, inactive or is about to be deleted by its parent or the
// deletion list.
class gui_wc_state_change_subscriber
{
public:
	virtual void controller_will_become_active(gui_widget_controller* c) = 0;
	virtual void controller_did_become_inactive(gui_widget_controller* c) = 0;
	virtual void controller_will_be_deleted(gui_widget_controller* c) = 0;

protected:
	~gui_wc_state_change_subscriber() = default;
};

class gui_widget_controller : public gui_commander,
							  public gui_combo_box_provider,
							  public gui_controls_provider,
							  public gui_radio_button_provider,
							  public gui_command_provider,
							  public gui_filtered_dropdown_provider,
							  public UTL_listener
{
public:
	explicit gui_widget_controller(std::string name = {});
	// Leaves the parent, deletes the child controllers, the root widget with its subtree and the
	// providers made by the bind family; leaves the deletion list.
	~gui_widget_controller() override;

	// ---- commander ----
	std::string command_debug_name() override { return "WC:" + m_debug_name; }
	// The name given at construction.
	const std::string& get_debug_name() const { return m_debug_name; }
	bool can_take_focus() override { return true; }
	bool can_be_in_focus_chain() override { return true; }
	// Only the root widget (nothing without one).
	void debug_get_all_children(std::vector<gui_commander*>& out) override;
	bool handle_controller_input(controller_button, int) override { return false; }
	// A navigation root consumes Tab: pressed, it moves the focus through the scope (backwards with
	// Shift); released, nothing more. A child controller lets Tab pass to its ancestors.
	bool handle_keyboard_input(int char_code, int virtual_key, int flags) override;
	void will_lose_focus() override {}

	// ---- widgets by id ----
	virtual void show_by_id(int id) { set_opacity_by_id(id, 1.0f); }
	virtual void hide_by_id(int id) { set_opacity_by_id(id, 0.0f); }
	// Nothing when no widget has the id.
	virtual void set_opacity_by_id(int id, float opacity);
	// Null without a root widget or a match.
	virtual gui_widget* find_by_id(int id);

	// ---- life cycle hooks ----
	// Called by schedule_delete, not by the destructor.
	virtual void will_be_deleted() {}
	virtual void pre_per_frame() {}
	virtual void post_per_frame() {}
	virtual void will_become_active(bool) {}
	virtual void did_become_inactive(bool) {}
	virtual void control_mouse_down(int) {}
	virtual void control_mouse_up(int) {}
	virtual gui_commander* get_default_focus_target() { return this; }
	virtual bool is_navigation_root() { return m_parent_controller == nullptr; }
	// Focus map hooks, called for the whole controller tree by the send_*_recursive family.
	virtual void add_explicit_focus_targets(gui_focus_map&) {}
	virtual void edit_focus_targets_before_linking(gui_focus_map&) {}
	virtual void edit_focus_targets_after_linking(gui_focus_map&) {}

	// ---- plain dropdowns; they also answer the filtered-dropdown interface ----
	virtual int dd_get_num_items(int) { return 0; }
	virtual std::string dd_get_label_for_id(int, int) { return {}; }
	virtual int dd_get_nth_id(int, int n) { return n; }
	virtual void dd_set_id_selected(int, int) {}
	virtual int dd_get_id_selected(int) { return -1; }
	virtual bool dd_contents_changed(int) { return false; }

	// ---- text provider ----
	void get_text(int, std::string& out) override { out.clear(); }
	bool set_text(int, const std::string&) override { return true; }
	bool can_edit(int) override { return false; }
	void text_subscribe(int id, UTL_listener* listener, long msg, long param) override;
	void get_filter_matches(int, const std::string&, std::vector<std::string>&) override {}

	// ---- filtered dropdown provider ----
	std::vector<item_t> get_filtered_dropdown_matches(int id) override;
	item_t get_filtered_dropdown_selection(int id) override;
	void set_filtered_dropdown_selection(int id, const item_t& item) override { dd_set_id_selected(id, item.id); }
	// Records an empty text for an id never set.
	std::string get_filtered_dropdown_search_text(int id) override { return m_search_texts[id]; }
	void set_filtered_dropdown_search_text(int id, const std::string& text) override { m_search_texts[id] = text; }

	// ---- controls provider ----
	void get_control_limits(int, float& min, float& max) override
	{
		min = 0.0f;
		max = 1.0f;
	}
	float get_control_value(int) override { return 0.0f; }
	// Records the value as already pushed, so the next poll does not echo it back.
	void set_control_value(int id, float value) override;
	bool is_control_enabled(int) override { return true; }
	void begin_control_edit(int) override {}
	void end_control_edit(int) override {}
	float get_control_detent_spacing(int) override { return 0.0f; }
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	void control_subscribe(int id, UTL_listener* listener, long msg, long param) override;

	// ---- radio buttons and commands ----
	bool is_rad_btn_enabled(int, int) override { return false; }
	void set_selected_rad_btn(int, int) override {}
	int get_selected_rad_btn(int) override { return -1; }
	void btn_command_received(int) override {}
	bool is_cmnd_btn_enabled(int) override { return true; }
	void ReceiveMessage(long, long) override {}

	// ---- widget and controller trees ----
	// The root of this controller's widgets; null when it has none.
	gui_widget* get_root_widget() { return m_root_widget; }
	// Replaces (and deletes) the old root; the new one takes the old root's place as the last
	// child of its parent widget, and its command parent becomes this controller.
	virtual void set_this_as_my_root_widget(gui_widget* root);
	// The child's destructor: it leaves the child list without any notification.
	virtual void remove_dying_child_widget_controller(gui_widget_controller* child);

	// Null for a navigation root.
	gui_widget_controller* get_parent_controller() const { return m_parent_controller; }
	const std::list<gui_widget_controller*>& get_child_controllers() const { return m_children; }
	// The child joins this controller (leaving any other parent) under attach_widget in the
	// command tree; it becomes active when this controller is.
	void internal_add_child_widget_controller(gui_widget_controller* child, bool flag, gui_widget* attach_widget);
	// The child's widgets lose the pointer (held buttons are cancelled) and it becomes inactive;
	// its widgets stay where they are.
	void internal_remove_child_widget_controller(gui_widget_controller* child, bool flag, gui_widget* attach_widget);
	static void internal_send_will_become_active_recursive(gui_widget_controller* c, bool flag);
	static void internal_send_did_become_inactive_recursive(gui_widget_controller* c, bool flag);

	// The topmost controller above this one is the root controller.
	bool is_on_screen() const;
	// The root widget is the widget or one of its ancestors.
	bool contains_widget(const gui_widget* w) const;
	// The nearest focus barrier from w upwards (w included); null when none.
	static gui_widget* get_focus_root_widget(gui_widget* w);

	void subscribe_to_state_changes(gui_wc_state_change_subscriber* s) { m_state_subscribers.push_back(s); }
	void unsubscribe_from_state_changes(gui_wc_state_change_subscriber* s);

	// The focus map hooks of c and then, in order, of its whole subtree.
	static void send_add_explicit_focus_targets_recursive(gui_widget_controller* c, gui_focus_map& map);
	static void send_edit_focus_targets_before_linking_recursive(gui_widget_controller* c, gui_focus_map& map);
	static void send_edit_focus_targets_after_linking_recursive(gui_widget_controller* c, gui_focus_map& map);

	// ---- deletion ----
	// will_be_deleted, then the controller is deleted at the end of a frame with collection on.
	void schedule_delete();
	// While held the deletion list skips the controller (a transition still draws it).
	void hold_deletion() { ++m_deletion_hold_count; }
	void release_deletion()
	{
		if (m_deletion_hold_count > 0)
			--m_deletion_hold_count;
	}
	int deletion_hold_count() const { return m_deletion_hold_count; }
	static const std::list<gui_widget_controller*>& deletion_list() { return s_delete_worklist; }
	// controller_will_be_deleted to every state-change subscriber.
	void notify_will_be_deleted();

	// ---- root ----
	// The previous root becomes inactive and the new one active, except that a modal root (state 1)
	// leaves the normal root active and going back to state 0 does not activate it again. The
	// controller also becomes the root commander.
	static void set_root_controller(gui_widget_controller* controller, gui_tight_loop_state state);
	static gui_widget_controller* get_root_controller() { return s_root_controller; }
	static gui_tight_loop_state get_root_controller_modal_state() { return s_tight_loop; }

	static gui_tight_loop_state s_tight_loop;
	// Set while a modal frame draws; the same flag as the global of that name.
	static inline bool& running_gui_in_hacked_mode = ::running_gui_in_hacked_mode;

	// ---- polling ----
	// Pushes every control value and text that changed since the last push, then every binding
	// that changed (only while the root widget shows).
	void poll_and_push_providers();
	// Every subscribed control gets a push at the next poll.
	void invalidate_polling();

	void debug_dump();

	// ---- the per-frame cycle ----
	// One GUI frame over global bounds (left, bottom, right, top): the root controller draws
	// between begin and end.
	// Timers, the controllers' per-frame steps with their polls, the layout pass over bounds.
	static void begin_widgets_per_frame(const int* bounds);
	// Draws the root controller's tree clipped to visible; desktop plays no part.
	static void monitor_widgets_per_frame(const int* visible, const int* desktop, const OGL_hud_mapper* mapper);
	// The post-frame steps; with collection on, deferred work, image purge and the deletion list
	// (held controllers keep their place, the ones after them go); then the help-tip step.
	static void end_widgets_per_frame();
	// The three steps in one for a caller without a projection of its own: the tree over the
	// main window's size with the origin at its lower-left corner, drawn through an orthographic
	// projection of that size. Nothing without a main window.
	static void LEGACY_do_widgets_per_frame();
	// c's pre_per_frame and poll, then its children's (those still there when their turn comes).
	static void pre_per_frame_recursive(gui_widget_controller* c);
	static void post_per_frame_recursive(gui_widget_controller* c);

	// Timers, deferred work and controller deletion wait while disabled; the calls nest.
	static void disable_garbage_collection();
	static void reenable_garbage_collection();
	// No root controller, normal state, collection enabled, an empty deletion list (tests).
	static void reset_for_tests();

	// Bindings of one control (id -1) to a variable or functions. The controller owns every
	// provider made here until it is destroyed.
	abstract_2_way_binding_provider* bind_int(int* p, int min, int max, std::function<bool()> enabled);
	abstract_2_way_binding_provider* bind_int(std::function<int()> get, int min, int max);
	abstract_2_way_binding_provider* bind_int(const int_binding_desc& desc);
	abstract_2_way_binding_provider* bind_bool(bool* p);
	abstract_2_way_binding_provider* bind_bool(std::function<bool()> get);
	abstract_2_way_binding_provider* bind_bool(const bool_binding_desc& desc);
	abstract_2_way_binding_provider* bind_float(float* p, float min, float max, int decimals, float scale, float offset);
	abstract_2_way_binding_provider* bind_float(double* p, float min, float max, int decimals, float scale, float offset);
	abstract_2_way_binding_provider* bind_float(std::function<float()> get, float min, float max, int decimals,
		float scale, float offset);
	abstract_2_way_binding_provider* bind_float(std::function<float()> get,
		std::function<std::pair<float, float>()> limits, int decimals, float scale, float offset);
	abstract_2_way_binding_provider* bind_float(const float_binding_desc& desc);
	abstract_2_way_binding_provider* bind_ratio(float* p);
	abstract_2_way_binding_provider* bind_ratio(std::function<float()> get);
	abstract_2_way_binding_provider* bind_string(std::string* p, bool upper, std::function<bool()> editable);
	abstract_2_way_binding_provider* bind_string(std::function<std::string()> get);
	// size ≤ 0 gives a read-only empty text.
	abstract_2_way_binding_provider* bind_string(char* buf, int size);
	abstract_2_way_binding_provider* bind_string(const string_binding_desc& desc);
	gui_command_provider* bind_command(UTL_postcard card, std::function<bool()> enabled = {});
	gui_command_provider* bind_command(cmnd_t cmd);

protected:
	std::string m_debug_name;
	gui_widget* m_root_widget = nullptr;

private:
	friend class gui_widget;

	struct control_push_info
	{
		int id;
		float last;
		std::vector<UTL_postcard> subscribers;
		// False when it has no subscribers (it is then dropped).
		bool poll(gui_widget_controller* c);
		void invalidate();
	};
	struct text_push_info
	{
		int id;
		size_t last_hash;
		std::vector<UTL_postcard> subscribers;
		bool poll(gui_widget_controller* c);
	};

	template <class P>
	P* keep_binding(P* p);
	void delete_providers();
	void push_bindings();
	// The root widget was deleted with a tree it sat in.
	void forget_root_widget(gui_widget* w);

	gui_widget_controller* m_parent_controller = nullptr;
	std::list<gui_widget_controller*> m_children;
	std::vector<abstract_2_way_binding_provider*> m_binding_providers;
	std::vector<gui_command_provider*> m_command_providers;
	std::vector<gui_wc_state_change_subscriber*> m_state_subscribers;
	std::unordered_map<int, std::string> m_search_texts;
	std::list<control_push_info> m_control_pushes;
	std::list<text_push_info> m_text_pushes;
	int m_deletion_hold_count = 0;

	static gui_widget_controller* s_root_controller;
	static std::list<gui_widget_controller*> s_delete_worklist;
};

// Screens: a controller that hosts sub-controllers at placeholder widgets of its own tree.
class gui_layout_widget_controller : public gui_widget_controller
{
public:
	explicit gui_layout_widget_controller(std::string name = {}) : gui_widget_controller(std::move(name)) {}

	// The sub-controller joins this one under the placeholder, its root widget first there.
	void add_sub_widget_controller(int placeholder_id, gui_widget_controller* sub);
	// Detaches the sub-controller's widgets and the sub-controller; the caller deletes it.
	void remove_sub_widget_controller(int placeholder_id, gui_widget_controller* sub);
	// The placeholder has a child.
	bool is_sub_widget_attached(int placeholder_id);
	// The placeholder's last child is sub's root widget; on an empty placeholder, sub has no root.
	bool is_sub_widget_attached(int placeholder_id, gui_widget_controller* sub);
};
