#pragma once
// The base of every visible element: a rectangle in GUI coordinates (integers, y up, left bottom
// right top), a node of the widget tree that owns its children, a commander that may hold the
// keyboard focus and a table of layout properties. Layout is lazy: size and property changes only
// set repack bits on the widget and its ancestors; the layout pass repacks what they mark.
#include <map>
#include <string>
#include <vector>

#include <llvm/ADT/SmallVector.h>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_property_table.h"
#include "core/GUI/gui_types.h"

class gui_decorator;
class gui_widget_controller;

typedef int gui_widget_flags;
enum : int
{
	gui_wf_cancel_on_h_drag = 0x1,     // a horizontal drag hands the click to an ancestor with 0x4
	gui_wf_cancel_on_v_drag = 0x2,     // the same for a vertical drag
	gui_wf_takes_handoff = 0x4,        // takes over clicks that descendants give up
	gui_wf_click_opaque = 0x8,         // ends the click-eligibility search under the point
	gui_wf_synthetic_drags = 0x10,     // receives the per-frame drags of a button held still
	gui_wf_clips_children = 0x20,
	gui_wf_flush_per_child = 0x40,     // the draw context flushes its text after each child
	gui_wf_repack_on_move = 0x80,      // a pure move repacks instead of moving the descendants
	gui_wf_focus_barrier = 0x100,
	gui_wf_focus_subspace = 0x200,
	gui_wf_composites_children = 0x400,
};

typedef int gui_repack_bits;
enum : int
{
	gui_repack_self = 1,       // run repack (place the children)
	gui_repack_child = 2,      // some descendant has 1 or 2
	gui_repack_min_width = 4,  // the cached minimum width is stale
	gui_repack_min_height = 8, // the cached minimum height is stale
	gui_repack_all = 15,
};

class gui_widget : public gui_commander, public gui_property_table
{
public:
	gui_widget(gui_widget* parent, gui_widget_flags flags);
	gui_widget(int id, gui_widget* parent, gui_widget_flags flags);
	~gui_widget() override;

	// ---- commander ----
	std::string command_debug_name() override { return debug_name(); }
	bool can_take_focus() override { return false; }
	bool can_be_in_focus_chain() override { return true; }
	// Each child, or its owning controller when it has one.
	void debug_get_all_children(std::vector<gui_commander*>& out) override;
	bool handle_controller_input(controller_button, int) override { return false; }
	bool handle_keyboard_input(int, int, int) override { return false; }
	void will_lose_focus() override {}

	// ---- own operations ----
	virtual void get_focus_bounds(int* out);
	virtual void set_focus_res(const std::string& res) { m_focus_res = res; }
	virtual void set_id(int id) { m_id = id; }
	// This widget when the id matches, else the first match depth first; null when none.
	virtual gui_widget* find_by_id(int id);
	virtual void scroll_by(float dx, float dy);
	virtual void scroll_to(float x, float y);
	virtual bool reveal_rect(const Bbox2& rect, float margin);
	virtual std::string get_text() { return {}; }
	virtual std::string debug_name();
	// Clickable sub-items by title, for the UI test commands.
	virtual std::map<std::string, Bbox2> get_synthetic_click_items() const { return {}; }
	// Appends the widgets that may take a click at the point, deepest and frontmost first; the
	// count appended, or -1 once a click-opaque child was hit (the search ends there).
	virtual int get_all_click_eligible_widgets_recursive(float x, float y, int button, int clicks,
		std::vector<gui_widget*>& out);
	virtual gui_widget* try_cursor_recursive(float x, float y, mouse_cursor_type* cursor);
	virtual void draw(OGL_draw_context*, const int* /*bounds*/, const int* /*visible*/) {}
	virtual void draw_popup(OGL_draw_context*) {}
	virtual bool want_composite_child(int, gui_widget*, const int*) { return true; }
	virtual void pre_composite_child(OGL_draw_context*, int, gui_widget*, const int*) {}
	virtual void post_composite_child(OGL_draw_context*, int, gui_widget*, const int*) {}
	virtual gui_event_result click_down(float, float, int /*button*/, int /*clicks*/) { return gui_pass_it_up; }
	virtual gui_event_result click_drag(float, float, int) { return gui_ate_it; }
	virtual void click_up(float, float, int) {}
	virtual void click_cancel(int) {}
	virtual void hover(float, float) {}
	virtual bool is_hovered() const;
	virtual gui_event_result scroll_wheel(float, float, int) { return gui_pass_it_up; }
	virtual gui_event_result cursor_adjust(float, float, mouse_cursor_type*) { return gui_pass_it_up; }
	virtual gui_event_result get_help_tip(float x, float y, std::string* tip);
	virtual int drag_enter(float, float, gui_drag_data*) { return 0; }
	virtual int drag_within(float, float, gui_drag_data*) { return 0; }
	virtual void drag_leave(gui_drag_data*) {}
	virtual int drag_drop(float, float, gui_drag_data*) { return 0; }
	virtual void repack() {}
	virtual void lose_popup_focus() {}
	virtual void on_gesture_event(int, gesture_event_t, const gesture_metadata_t&) {}
	virtual void on_gesture_cancelled(int) {}
	virtual bool gesture_can_begin(const gui_gesture_recognizer*) { return true; }
	virtual bool is_vr_keyboard() { return false; }
	virtual void child_added(gui_widget*) {}
	virtual void child_removed(gui_widget*) {}
	virtual void minimum_width(int& out) { out = 0; }
	virtual void minimum_height(int /*width*/, int& out) { out = 0; }
	// Every property edit schedules a new layout and new minimum sizes.
	void notify_prop_edited() override { inval_repack(gui_repack_all); }

	// ---- tree ----
	// Null detaches. The command parent follows unless the widget has an owning controller.
	void set_parent(gui_widget* parent);
	// The same, as the new parent's first (front) child.
	void set_parent_front(gui_widget* parent);
	gui_widget* get_parent() const { return m_parent; }
	void set_owning_controller(gui_widget_controller* controller);
	// This widget's, or the nearest ancestor's.
	gui_widget_controller* get_owning_controller() const;
	int count_children() const { return (int)m_children.size(); }
	gui_widget* get_nth_child(int n) const;
	gui_widget* get_last_child() const { return m_children.empty() ? nullptr : m_children.back(); }
	bool contains_child(const gui_widget* child) const;
	// root is this widget or an ancestor.
	bool is_in_tree(const gui_widget* root) const;
	// A new order of the same children; no notification, no repack bits.
	void swizzle_children(const std::vector<gui_widget*>& order) { m_children = order; }
	void add_decorator(gui_decorator* decorator) { m_decorators.push_back(decorator); }
	const std::vector<gui_decorator*>& get_decorators() const { return m_decorators; }
	void add_gesture_recognizer(gui_gesture_recognizer* r) { m_recognizers.push_back(r); }
	const std::vector<gui_gesture_recognizer*>& get_gesture_recognizers() const { return m_recognizers; }
	void remove_gesture_recognizer(gui_gesture_recognizer* r) { std::erase(m_recognizers, r); }
	bool part_of_vr_keyboard();
	bool is_focus_barrier() const { return (m_flags & gui_wf_focus_barrier) != 0; }
	bool is_focus_subspace() const { return (m_flags & gui_wf_focus_subspace) != 0; }
	int get_id() const { return m_id; }
	gui_widget_flags get_flags() const { return m_flags; }
	const std::string& get_focus_res() const { return m_focus_res; }
	bool has_focus_res() const { return !m_focus_res.empty(); }
	void set_help_tip(const std::string& tip) { m_help_tip = tip; }
	// The tip kept on the widget (not a subclass's tip for a point).
	const std::string& get_own_help_tip() const { return m_help_tip; }

	// Depth first, parent before children, children in stored order: appends every widget for
	// which pred holds. Each child search gets its own copy of the predicate.
	template <typename Pred> void find_if(Pred pred, llvm::SmallVectorImpl<gui_widget*>& out)
	{
		if (pred(this))
			out.push_back(this);
		for (gui_widget* child : m_children)
			if (child)
				child->find_if(pred, out);
	}

	// ---- geometry ----
	void set_bounds(const int* ltrb);
	void set_bounds(int left, int bottom, int right, int top);
	void get_bounds(int* out) const;
	Bbox2 get_bounds() const;
	void parent_moved_by(int dx, int dy);
	// The bounds clipped by every ancestor's; false when hidden or empty.
	bool get_visible_bounds(int* out) const;
	void set_opacity(float opacity) { m_opacity = opacity; }
	float get_own_opacity() const { return m_opacity; }
	// Own opacity times every ancestor's.
	float get_opacity() const;
	// The mapper of the draw loop that runs; null outside drawing.
	const OGL_hud_mapper* get_hud_mapper_for_draw() const;

	// ---- layout ----
	void inval_repack(gui_repack_bits bits);
	// Clears the bits; true when any was set.
	bool reval_repack(gui_repack_bits bits);
	gui_repack_bits get_repack_bits() const { return m_repack; }
	void get_minimum_width(int& out);
	void get_minimum_height(int width, int& out);

	// ---- debugging ----
	void debug_dump(int indent);
	void debug_minima();

private:
	void attach(gui_widget* parent, bool front);

	gui_widget_flags m_flags;
	int m_id;
	int m_bounds[4] = {};
	float m_opacity = 1.0f;
	gui_widget* m_parent = nullptr;
	gui_widget_controller* m_owning_controller = nullptr;
	std::vector<gui_widget*> m_children;
	std::vector<gui_decorator*> m_decorators;
	std::vector<gui_gesture_recognizer*> m_recognizers;
	std::string m_help_tip;
	std::string m_focus_res;
	gui_repack_bits m_repack = gui_repack_all;
	int m_min_width = 0;
	int m_min_height_width = 0;
	int m_min_height = 0;
};

// Children placed into areas the subclass computes.
class gui_container : public gui_widget
{
public:
	using gui_widget::gui_widget;
	void repack() override;
	virtual void compute_child_area(const int* own_bounds, int index, int* out_area) = 0;
};

// One child (the last of the list) filling the container.
class gui_unary_container : public gui_widget
{
public:
	gui_unary_container(gui_widget* parent, gui_widget_flags flags) : gui_widget(parent, flags) {}
	gui_unary_container(int id, gui_widget* parent, gui_widget_flags flags) : gui_widget(id, parent, flags) {}
	void repack() override;
	void child_added(gui_widget*) override {}
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;
};

enum gui_row_col_align_h_t : int
{
	gui_rc_left,
	gui_rc_right,
	gui_rc_h_center,
	gui_rc_h_fill
};
enum gui_row_col_align_v_t : int
{
	gui_rc_top,
	gui_rc_bottom,
	gui_rc_v_center,
	gui_rc_v_fill
};

// One child at its minimum size, aligned inside the frame (or stretched on a fill axis).
class gui_positioning_frame : public gui_unary_container
{
public:
	gui_positioning_frame(gui_widget* parent, gui_row_col_align_h_t h, gui_row_col_align_v_t v)
		: gui_unary_container(parent, 0), m_align_h(h), m_align_v(v)
	{
	}
	void repack() override;

private:
	gui_row_col_align_h_t m_align_h;
	gui_row_col_align_v_t m_align_v;
};

// One child kept at a width-over-height ratio, centred.
class gui_aspect_ratio_frame : public gui_unary_container
{
public:
	gui_aspect_ratio_frame(gui_widget* parent, float ratio) : gui_unary_container(parent, 0), m_ratio(ratio) {}
	void repack() override;
	void minimum_height(int width, int& out) override;

private:
	float m_ratio;
};
