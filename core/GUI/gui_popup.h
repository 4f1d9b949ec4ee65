#pragma once
// Popup focus: at most one widget owns the mouse while it shows a transient popup; the dispatcher
// offers it every press first and the draw loop draws its popup over the tree. gui_popup_host
// shows one popup widget that way, keeps it on screen, routes clicks into it and closes it on a
// click outside.
#include <vector>

#include "core/GUI/gui_widget.h"

// The old holder (when another) is told it lost the popup focus.
void gui_take_popup_focus(gui_widget* w);
// The holder loses the popup focus; nothing without one.
void gui_lose_popup_focus(gui_widget* w);

// The bounds of the window (or VR surface) that holds the box: the one containing its centre,
// else the one it overlaps most. False, with out untouched, when it touches none.
bool popup_get_virtual_monitor_for_box(const int* box, int* out);

class gui_popup_host : public gui_widget
{
public:
	gui_popup_host(int id, gui_widget* parent, gui_widget_flags flags);
	~gui_popup_host() override;

	void draw_popup(OGL_draw_context* ctx) override;
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;

	// After a click outside closed the popup.
	virtual void popup_dismissed() = 0;
	// Where the popup's top-left corner goes and the width it should at least have.
	virtual void get_popup_anchor(int& left, int& top, int& width) = 0;

	// The host owns the popup widget.
	void set_popup_widget(gui_widget* popup);
	gui_widget* get_popup_widget() const { return m_popup; }
	void begin_popup();
	// Nothing more than closing when nobody holds the popup focus.
	void end_popup();
	void end_popup_internal();
	bool is_popup_open() const { return m_open; }

	// For a derived class's click handlers; each answers whether it took the event.
	bool handle_click_down(float x, float y, int button, int clicks);
	bool handle_click_drag(float x, float y, int button);
	bool handle_click_up(float x, float y, int button);

	// The rectangle the popup is drawn into for a minimum size, kept on a screen of that size.
	static void place_popup(int left, int top, int width, int min_width, int min_height, int screen_w, int screen_h,
		int* out);

private:
	gui_widget* m_popup = nullptr;
	gui_widget* m_click_owner = nullptr;
	bool m_open = false;
	bool m_dismissing_click = false;
	std::vector<gui_widget*> m_click_eligible;
};
