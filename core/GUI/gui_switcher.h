#pragma once
// Shows one of its children, the one whose widget id is the value of the switcher's control. The
// pages lie side by side one page width apart; the position (in pages) decides which is in view.
// A swipable switcher lets the user drag the pages sideways and animates to the chosen one.
#include "core/GUI/gui_widget.h"
#include "core/thread/UTL_message.h"

class gui_controls_provider;

class gui_switcher : public gui_widget, public UTL_listener
{
public:
	// second_flag is kept for the builder's navigating form; the switcher does not use it.
	gui_switcher(int id, gui_controls_provider* provider, gui_widget* parent, bool swipable, bool second_flag);

	// The index of the first child whose id is the control value; the number of children when
	// none matches (a value that is no valid int matches none); 0 without children.
	int get_current_child();

	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int button) override;
	void repack() override;
	void child_added(gui_widget*) override {}
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	void ReceiveMessage(long msg, long param) override;

	float get_position() const { return m_position; }

private:
	// Drops the keyboard focus out of the switcher's focused child when the focus is in it.
	void clear_focus_inside();

	gui_controls_provider* m_provider;
	bool m_swipable;
	bool m_second_flag;
	float m_position = 0.0f;
	int m_dragging = 0;
	float m_last_x = 0.0f;
	float m_last_step = 0.0f;
};
