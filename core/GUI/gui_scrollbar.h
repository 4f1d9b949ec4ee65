#pragma once
// Scrollbars over a scrolling container: the full bar (two arrow buttons, a track and a tiled
// thumb that takes clicks and drags) and the simple bar (track and thumb only, no clicks). Value,
// page and range live in the provider and are read on every draw and event.
#include "core/GUI/gui_widget.h"

struct gui_theme;

// What a scrolling container answers for one axis argument.
class gui_scrollbar_provider
{
public:
	virtual ~gui_scrollbar_provider() = default;
	virtual float get_page(int axis) = 0;   // the visible length
	virtual float get_value(int axis) = 0;  // the scroll position
	virtual void set_value(int axis, float value) = 0;
	virtual float get_range(int axis) = 0;  // the largest value; 0: nothing to scroll
};

class gui_scrollbar : public gui_widget
{
public:
	gui_scrollbar(int vertical, gui_scrollbar_provider* provider, int axis, gui_widget* parent, const gui_theme* theme);

	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int button) override;
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	// Four positions along the axis: track start, thumb start, thumb end, track end; false (and
	// splits 1 and 2 unwritten) when there is nothing to scroll.
	bool get_splits(int* splits);
	bool get_thumb_bounds_and_splits(int* thumb, int* splits);
	int get_active_part() const { return m_active_part; }

private:
	int m_active_part = -1;  // 0 decrement, 1 track before, 2 thumb, 3 track after, 4 increment
	float m_last_position = 0.0f;
	gui_scrollbar_provider* m_provider;
	const gui_theme* m_theme;
	int m_axis;
	int m_vertical;
	float m_thickness = 0.0f;
	float m_button_length = 0.0f;
	int m_image_length = 0;
	int m_thumb_quantum = 0;
};

class gui_simple_scrollbar : public gui_widget
{
public:
	gui_simple_scrollbar(bool vertical, gui_scrollbar_provider* provider, int axis, gui_widget* parent,
		const gui_theme* theme);

	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

private:
	gui_scrollbar_provider* m_provider;
	const gui_theme* m_theme;
	bool m_vertical;
	int m_axis;
};
