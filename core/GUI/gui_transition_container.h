#pragma once
// Shows one content (a widget and, optionally, the controller that owns it) at a time and animates
// the change to the next. Changes are queued requests; only the last of a burst animates. The
// animation is placement only: each repack asks the running strategy where both contents lie for
// the current progress and asks for another repack until the progress reaches 1. The removed
// content leaves at the end of the frame, when its completion function runs.
#include <map>
#include <utility>
#include <vector>

#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_scheduled_call.h"
#include "core/GUI/gui_widget.h"

class gui_widget_controller;
class finalize_xon;

// kind 0..12 (0 a cut), duration in seconds.
struct xon_info_t
{
	int kind = 0;
	float duration = 0.0f;
};

// The same duration with the kind that undoes it.
xon_info_t create_xon_antonym(const xon_info_t& info);

using gui_xon_content = std::pair<gui_widget*, gui_widget_controller*>;
// Called with a content once it has left the container.
using gui_xon_completion = void (*)(gui_xon_content);

class gui_xon_strategy
{
public:
	virtual ~gui_xon_strategy() = default;
	virtual int get_outgoing_idx() = 0;
	virtual void calc_child_location(int child_index, float ratio, gui_widget* child, const int* container_bounds,
		int* out_bounds) = 0;
	virtual bool want_composite_child(float, int) { return true; }
	virtual void pre_composite_child(float, const int*, int, gui_widget*, const int*) {}
	virtual void post_composite_child(float, const int*, int, gui_widget*, const int*) {}
};

// Child 0 slides over (outgoing index 1) or off (outgoing index 0) the other, which stays.
// Directions: 0 left, 1 right, 2 up, 3 down.
class gui_xon_slide : public gui_xon_strategy
{
public:
	gui_xon_slide(int direction, bool outgoing_idx) : m_direction(direction), m_outgoing_idx(outgoing_idx) {}
	int get_outgoing_idx() override { return m_outgoing_idx ? 1 : 0; }
	void calc_child_location(int child_index, float ratio, gui_widget* child, const int* container_bounds,
		int* out_bounds) override;

private:
	int m_direction;
	bool m_outgoing_idx;
};

// Both contents move: the new one pushes the old (child 1) out.
class gui_xon_push : public gui_xon_strategy
{
public:
	explicit gui_xon_push(int direction) : m_direction(direction) {}
	int get_outgoing_idx() override { return 1; }
	void calc_child_location(int child_index, float ratio, gui_widget* child, const int* container_bounds,
		int* out_bounds) override;

private:
	int m_direction;
};

class gui_transition_container : public gui_widget, public gui_timer
{
public:
	struct transition_req
	{
		gui_xon_content content;
		xon_info_t info;
		gui_xon_completion completion;
	};

	gui_transition_container(int id, gui_widget* parent);
	// Drops the queue and the owed completions without calling any.
	~gui_transition_container() override;

	// The first content, without animation.
	void init_contents(gui_xon_content content);
	// Applied at once unless locked. A kind above 12 is refused (false).
	bool queue_xon(gui_xon_content content, const xon_info_t& info, gui_xon_completion completion);
	void lock_xon() { m_locked = true; }
	void unlock_xon();
	void apply_xon_queue();
	// Ends a running transition now: the old content leaves and its completions run at once.
	void halt();
	gui_xon_content get_child();
	float get_xon_ratio() const;
	bool finished() const;
	bool is_locked() const { return m_locked; }
	bool is_running() const { return m_strategy != nullptr; }
	int get_outgoing_idx() const { return m_outgoing_idx; }

	bool can_take_focus() override;
	int get_all_click_eligible_widgets_recursive(float x, float y, int button, int clicks,
		std::vector<gui_widget*>& out) override;
	bool want_composite_child(int index, gui_widget* child, const int* bounds) override;
	void pre_composite_child(OGL_draw_context*, int index, gui_widget* child, const int* bounds) override;
	void post_composite_child(OGL_draw_context*, int index, gui_widget* child, const int* bounds) override;
	void repack() override;
	void child_added(gui_widget*) override {}
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	void timer_fired() override;

private:
	friend class finalize_xon;
	gui_widget_controller* controller_of(gui_widget* w) const;
	void queue_finalize(gui_xon_content removed, gui_xon_completion completion);
	// The content that the transition removes, detached now or at the end of the frame.
	void finish_outgoing(bool now);
	void blend_minimum(int a, int b, int& out) const;

	bool m_locked = false;
	std::vector<transition_req> m_queue;
	gui_xon_strategy* m_strategy = nullptr;
	gui_xon_completion m_outgoing_completion = nullptr;
	std::vector<std::pair<gui_xon_content, gui_xon_completion>> m_pending;
	int m_outgoing_idx = -1;
	float m_start = -1.0f, m_end = -1.0f;
	std::map<gui_widget*, gui_widget_controller*> m_controllers;
	// End-of-frame completions not run yet, told when the container goes first.
	std::vector<finalize_xon*> m_finalizers;
};

// The end-of-frame completion of a transition.
class finalize_xon : public gui_defer
{
public:
	finalize_xon(gui_transition_container* owner, gui_xon_content removed, gui_xon_completion completion,
		std::vector<std::pair<gui_xon_content, gui_xon_completion>> pending)
		: m_owner(owner), m_removed(removed), m_completion(completion), m_pending(std::move(pending))
	{
	}
	~finalize_xon() override;
	void do_deferred_work() override;
	// The container is being deleted: a removed widget still inside it goes with it, so only the
	// controller and the completions are left to this work.
	void container_dying();

private:
	gui_transition_container* m_owner;
	gui_xon_content m_removed;
	gui_xon_completion m_completion;
	std::vector<std::pair<gui_xon_content, gui_xon_completion>> m_pending;
};
