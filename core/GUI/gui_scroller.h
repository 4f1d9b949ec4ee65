#pragma once
// A scrolling area: the scroller is the viewport over one content child (offset by the scroll
// position, wheel and focus driven, the scrollbars' provider); the scroll controller is the frame
// around it that shows a horizontal and a vertical scrollbar only while they are needed.
// Offsets are in units: x moves the content left, y counts down from the content's top.
#include <string>
#include <vector>

#include "core/GUI/gui_property_table.h"
#include "core/GUI/gui_scrollbar.h"
#include "core/GUI/gui_widget.h"

class gui_scroll_controller;

// Not owned by the scroller: a subscriber unsubscribes before it dies.
class scroll_subscriber
{
public:
	virtual ~scroll_subscriber() = default;
	virtual void scrolled_by_wheel(float x, float y) = 0;
	virtual void scrolled_by_bar(float x, float y) = 0;
};

class gui_scroller : public gui_container, public gui_scrollbar_provider
{
public:
	gui_scroller(bool horizontal, bool vertical, const std::string& bkgnd, bkgnd_mode_t mode,
		gui_scroll_controller* owner);

	void set_id(int id) override;
	void scroll_by(float dx, float dy) override;
	void scroll_to(float x, float y) override;
	bool reveal_rect(const Bbox2& rect, float margin) override;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result scroll_wheel(float x, float y, int clicks) override;
	void lose_popup_focus() override {}
	void child_added(gui_widget*) override {}
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;
	void compute_child_area(const int* own_bounds, int index, int* out_area) override;

	float get_page(int axis) override;
	float get_value(int axis) override;
	void set_value(int axis, float value) override;
	float get_range(int axis) override;

	void set_scrollbar_opacity(float o);
	float get_scrollbar_opacity() const { return m_bar_opacity; }
	void subscribe(scroll_subscriber* s) { m_subscribers.push_back(s); }
	void unsubscribe(scroll_subscriber* s);
	float get_x() const { return m_x; }
	float get_y() const { return m_y; }
	// Scrolls a newly focused widget inside into view, once.
	void do_focus_reveal_per_frame();

private:
	// The content's laid-out size: at least the viewport, larger on a scrolling axis.
	void content_size(int view_w, int view_h, int& w, int& h);

	float m_x = 0.0f, m_y = 0.0f;
	int m_h_scroll, m_v_scroll;
	float m_bar_opacity = 1.0f;
	std::string m_bkgnd;
	bkgnd_mode_t m_mode;
	gui_scroll_controller* m_owner;
	gui_widget* m_last_revealed = nullptr;
	std::vector<scroll_subscriber*> m_subscribers;
};

class gui_scroll_controller : public gui_container
{
public:
	// Neither axis allowed gives a scroller that scrolls both ways.
	gui_scroll_controller(bool horizontal, bool vertical, const std::string& bkgnd, gui_widget* parent,
		const gui_theme* theme);

	gui_scroller* get_content_area() const { return m_scroller; }
	gui_scrollbar* get_h_scrollbar() const { return m_h_bar; }
	gui_scrollbar* get_v_scrollbar() const { return m_v_bar; }
	void set_max_height(int h) { m_max_height = h; }
	int get_max_height() const { return m_max_height; }
	bool needs_horizontal_scroll(const int* bounds);
	bool needs_vertical_scroll(const int* bounds);

	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	void lose_popup_focus() override {}
	void child_added(gui_widget*) override {}
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;
	void compute_child_area(const int* own_bounds, int index, int* out_area) override;

private:
	gui_scroller* m_scroller;
	const gui_theme* m_theme;
	gui_scrollbar* m_h_bar;
	gui_scrollbar* m_v_bar;
	bool m_h_allowed, m_v_allowed;
	int m_max_height = 99999;
};
