#pragma once
// A controller owning a widget subtree, as far as the window layer needs one: its root widget, its
// place in the command tree and the process-wide root controller the GUI draws and routes input
// from.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_widget.h"

class UTL_postcard;
class abstract_2_way_binding_provider;
class gui_command_provider;
struct int_binding_desc;
struct bool_binding_desc;
struct float_binding_desc;
struct string_binding_desc;
typedef int cmnd_t;

// 0 normal, 1 a modal loop runs its own frames with a temporary root.
typedef int gui_tight_loop_state;

class gui_widget_controller : public gui_commander
{
public:
	explicit gui_widget_controller(std::string name = {});
	// Deletes the root widget with its subtree.
	~gui_widget_controller() override;

	std::string command_debug_name() override { return "WC:" + m_debug_name; }
	bool can_take_focus() override { return true; }
	bool can_be_in_focus_chain() override { return true; }
	// Only the root widget (nothing without one).
	void debug_get_all_children(std::vector<gui_commander*>& out) override;
	bool handle_controller_input(controller_button, int) override { return false; }
	// A navigation root consumes Tab: pressed, it moves the focus through the scope (backwards with
	// Shift); released, nothing more. A child controller lets Tab pass to its ancestors.
	bool handle_keyboard_input(int char_code, int virtual_key, int flags) override;
	void will_lose_focus() override {}

	// Null for a navigation root.
	gui_widget_controller* get_parent_controller() const { return m_parent_controller; }
	void set_parent_controller(gui_widget_controller* parent) { m_parent_controller = parent; }

	// The root of this controller's widgets; null when it has none.
	gui_widget* get_root_widget() { return m_root_widget; }
	// Replaces (and deletes) the old root, which keeps its place under the old root's parent
	// widget; the new root's command parent becomes this controller.
	virtual void set_this_as_my_root_widget(gui_widget* root);

	// The controller also becomes the root commander; the focus it had gets will_lose_focus.
	static void set_root_controller(gui_widget_controller* controller, gui_tight_loop_state state);
	static gui_widget_controller* get_root_controller() { return s_root_controller; }

	static gui_tight_loop_state s_tight_loop;

	// One GUI frame over global bounds (left, bottom, right, top): the root controller draws
	// between begin and end.
	static void begin_widgets_per_frame(const int bounds[4]);
	static void monitor_widgets_per_frame(const int bounds[4], const int visible[4], void* unused);
	static void end_widgets_per_frame();

	// Timers, deferred work and controller deletion wait while disabled; the calls nest.
	static void disable_garbage_collection();
	static void reenable_garbage_collection();
	static bool garbage_collection_enabled();
	// No root controller, normal state, collection enabled (tests).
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
	gui_command_provider* bind_command(UTL_postcard card, std::function<bool()> enabled);
	gui_command_provider* bind_command(cmnd_t cmd);
	// Pushes every changed binding to its subscribers, in creation order; nothing while the root
	// widget is empty or (nearly) transparent.
	void poll_and_push_providers();

	// A press on one of this controller's widgets (by id) began, and later nothing follows it any
	// more.
	virtual void control_mouse_down(int id) {}
	virtual void control_mouse_up(int id) {}

	// Called once per GUI frame while this controller is the root.
	virtual void draw_frame(const int bounds[4]) { (void)bounds; }

protected:
	std::string m_debug_name;
	gui_widget* m_root_widget = nullptr;

private:
	template <class P>
	P* keep_binding(P* p);
	void delete_providers();

	gui_widget_controller* m_parent_controller = nullptr;
	std::vector<abstract_2_way_binding_provider*> m_binding_providers;
	std::vector<gui_command_provider*> m_command_providers;
	static gui_widget_controller* s_root_controller;
};

// Hosts controllers as windows inside the main window or in OS windows of their own; it owns
// the desktop as its root widget.
class gui_floating_window_mgr : public gui_widget_controller
{
public:
	gui_floating_window_mgr();
};

// The one floating-window manager, made at start and never destroyed.
extern gui_floating_window_mgr* g_window_mgr;
