#pragma once
// Two panes (the first two children) side by side or one above the other, with a bar between
// them the user drags. The split and each pane's visibility are control values of a provider, so
// they are kept and restored like any other control.
#include "core/GUI/gui_widget.h"
#include "core/thread/UTL_message.h"

class gui_controls_provider;
struct gui_theme;

class gui_splitter_widget : public gui_widget, public UTL_listener
{
public:
	// orientation 0: panes left and right with a vertical bar; otherwise bottom and top. A pane id
	// of 0 shows that pane always; the split id is the widget's own id.
	gui_splitter_widget(int orientation, int first_id, int second_id, int split_id, gui_widget* parent,
		const gui_theme* theme, gui_controls_provider* provider);

	void set_limits(int first_min, int first_max, int second_min, int second_max);
	bool has_c1();
	bool has_c2();
	// The split clamped into the limits (a non-finite value counts as the lower limit), truncated.
	int get_split();
	void swap_split();
	// Writes the clamped split back when it had to change.
	void sanitize(bool no_repack);
	int get_thickness() const { return m_thickness; }

	int get_all_click_eligible_widgets_recursive(float x, float y, int button, int clicks,
		std::vector<gui_widget*>& out) override;
	gui_widget* try_cursor_recursive(float x, float y, mouse_cursor_type* cursor) override;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int button) override;
	void repack() override;
	void lose_popup_focus() override {}
	void child_added(gui_widget*) override {}
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	void ReceiveMessage(long msg, long param) override;

private:
	bool pane_shown(int index, int id);
	void split_limits(float& lo, float& hi) const;
	int base() const;
	// Along the split axis, within 3 units of the bar.
	bool in_hit_zone(float pos);

	const gui_theme* m_theme;
	int m_orientation;
	int m_first_id, m_second_id, m_split_id;
	int m_drag = 0;
	float m_grab = 0.0f;
	float m_alternate = 0.0f;
	int m_thickness = 0;
	int m_first_min = 0, m_first_max = 999999, m_second_min = 0, m_second_max = 999999;
	gui_controls_provider* m_provider;
};
