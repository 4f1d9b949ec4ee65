#pragma once
// A container that slides its one content widget in from a side of its area. How far the content
// has travelled from closed toward open is a spring value; the user drags it by a drag gesture
// near its leading edge or clicks its handle, and the open state is mirrored into a control value.
// The content of a drawer that is not fully open takes no clicks.
#include <string>
#include <vector>

#include "core/GUI/gui_gesture_recognizers.h"
#include "core/GUI/gui_physics_spring.h"
#include "core/GUI/gui_widget.h"
#include "core/thread/UTL_message.h"

class gui_controls_provider;

// 0 hangs from the top and opens downward, 1 rises from the bottom, 2 comes from the left, 3 from
// the right.
enum gui_drawer_pos_t : int
{
	gui_drawer_top = 0,
	gui_drawer_bottom = 1,
	gui_drawer_left = 2,
	gui_drawer_right = 3,
};

class gui_drawer : public gui_widget, public gui_gesture_delegate, public UTL_listener
{
public:
	gui_drawer(int id, gui_controls_provider* provider, gui_widget* parent, gui_drawer_pos_t position,
		const std::string& handle_image, const UTL_postcard& drag_begin, const UTL_postcard& drag_end);
	~gui_drawer() override;

	std::string debug_name() override { return "drawer widget"; }
	int get_all_click_eligible_widgets_recursive(float x, float y, int button, int clicks,
		std::vector<gui_widget*>& out) override;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int button) override;
	void repack() override;
	void on_gesture_event(int id, gesture_event_t event, const gesture_metadata_t& meta) override;
	void on_gesture_cancelled(int id) override;
	void child_added(gui_widget*) override {}
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	void ReceiveMessage(long msg, long param) override;
	// The own bounds with the far edge moved in by the far-edge inset.
	virtual void get_drawer_bounds(int* out) const;

	bool delegate_says_gesture_should_receive_finger(gui_gesture_recognizer* r, const click_event_info_t& e) override;
	bool delegate_says_gesture_can_begin(gui_gesture_recognizer*) override { return true; }

	// The physics step the draw runs while no drag is in progress: dt seconds.
	void step_physics(float dt);

	// Coordinates along the sliding axis.
	float get_closed_pos_bx() const;
	float get_open_pos_bx() const;
	float get_drawer_depth_bx() const;
	float conv_spring_to_drawer_bx(float s) const;
	float conv_drawer_to_spring_bx(float x) const;
	float get_drawer_pos_bx() const { return conv_spring_to_drawer_bx(m_spring.get_value_now()); }
	float get_open_rat() const;
	float get_open_bx() const { return get_open_rat() * get_drawer_depth_bx(); }
	void get_handle_pos(int* out) const;
	void slide_by(float delta);
	void set_far_edge_inset(int inset) { m_far_inset = inset; }

	gui_physics_spring& get_spring() { return m_spring; }
	gui_gesture_drag_recognizer& get_drag_recognizer() { return m_drag; }
	bool is_dragging() const { return m_dragging; }
	int get_handle_width() const { return m_handle_w; }
	int get_handle_depth() const { return m_handle_d; }

private:
	gui_widget* content() const { return get_nth_child(0); }
	void content_size(float& w, float& h) const;
	void aim_closed();
	void write_control();

	gui_drawer_pos_t m_position;
	std::string m_handle_image;
	int m_handle_w = 0, m_handle_d = 0;
	gui_physics_spring m_spring{"drawer", false, false};
	gui_gesture_drag_recognizer m_drag;
	bool m_dragging = false;
	bool m_needs_initial_placement = true;
	int m_far_inset = 0;
	gui_controls_provider* m_provider;
	UTL_postcard m_drag_begin, m_drag_end;
	bool m_pressed = false;
	int m_pressed_button = -1;
};
