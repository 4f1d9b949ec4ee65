#pragma once
// The dropdown popup's two widgets: the list, which shows one flat menu provider as a column
// (through the menu layout and drawing policies), highlights the keyboard's soft selection or the
// provider's selection and hands a clicked item to the provider; and the popup's root widget,
// which covers the desktop, places its one child next to the anchor on the anchor's monitor and
// dismisses the popup when a click outside the content is released.
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "core/GUI/gui_menu_layout.h"
#include "core/GUI/gui_widget.h"
#include "core/thread/UTL_message.h"

typedef int gui_dropdown_positioning;
enum : gui_dropdown_positioning
{
	dropdown_below = 0,          // top at the anchor's bottom; shortened above the monitor's bottom
	dropdown_over = 1,           // top at the anchor's top
	dropdown_below_shifted = 2,  // full height below the anchor, moved up to stay on the monitor
};

typedef int popup_width_sizing;
enum : popup_width_sizing
{
	popup_width_at_least_anchor = 0,
	popup_width_of_anchor = 1,
};

// Space kept between a popup and the monitor's bottom and top edges.
inline constexpr int k_popup_monitor_margin = 10;

class gui_dropdown_menu : public gui_widget
{
public:
	gui_dropdown_menu(int id, gui_widget* parent, gui_font_style style, gui_dynamic_menu_provider* provider);
	~gui_dropdown_menu() override = default;

	// Highlights the first item and says yes.
	bool can_take_focus() override;
	// The titles of the visible items, each followed by a blank.
	std::string get_text() override;
	std::map<std::string, Bbox2> get_synthetic_click_items() const override { return get_menu_bounds(); }
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	// Hands the item under the release to the provider, a separator too (the provider decides).
	void click_up(float x, float y, int button) override;
	void click_cancel(int) override { m_soft_selection = -1; }
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;
	gui_event_result get_help_tip(float x, float y, std::string* tip) override;
	void repack() override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	// Wrapped into the items' range; an empty list stores -1.
	void set_soft_selection(int index);
	void soft_selection_up();
	void soft_selection_down();
	void finalize_soft_selection();
	int get_soft_selection() const { return m_soft_selection; }

	// Item title to its rectangle (screen coordinates) for the visible items; the first of equal
	// titles keeps its entry.
	std::map<std::string, Bbox2> get_menu_bounds() const;
	gui_menu_layout_policy& layout() { return m_layout; }
	gui_dynamic_menu_provider* provider() const { return m_provider; }
	// The item the list hilites: the soft selection, else the provider's selection when it is an
	// item, else -1.
	int hilited_item() const;

private:
	gui_menu_layout_policy m_layout;
	gui_menu_drawing_policy m_drawing;
	std::pair<gui_dynamic_menu_provider*, int> m_pressed_item{nullptr, -1};
	int m_soft_selection = -1;
	gui_dynamic_menu_provider* m_provider;
};

class gui_dropdown_menu_popup_widget : public gui_widget
{
public:
	gui_dropdown_menu_popup_widget(gui_widget* parent, gui_widget* anchor, gui_dropdown_positioning positioning,
		popup_width_sizing sizing, const UTL_postcard& dismiss);
	~gui_dropdown_menu_popup_widget() override = default;

	gui_event_result click_down(float, float, int, int) override { return gui_ate_it; }
	// Sends the dismiss postcard.
	void click_up(float x, float y, int button) override;
	gui_event_result scroll_wheel(float, float, int) override { return gui_ate_it; }
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;
	void repack() override;
	bool gesture_can_begin(const gui_gesture_recognizer* r) override;
	void child_added(gui_widget*) override {}
	void minimum_width(int& out) override { out = 999999; }
	void minimum_height(int, int& out) override { out = 999999; }

	// Where the first child goes: left, bottom, right, top.
	void get_popup_bounds(int* ltrb);

private:
	UTL_postcard m_dismiss;
	gui_widget* m_anchor;
	gui_dropdown_positioning m_positioning;
	popup_width_sizing m_sizing;
};

// The monitor containing the box's centre (left, bottom, right, top); out is left alone when none.
void popup_get_virtual_monitor_for_center_of_box(const int* box, int* out);

// The placement rule of popup content: the anchor's rectangle, the content's minimum width and its
// minimum height for a width, the monitor, and the positioning; out is left, bottom, right, top.
template <class MinHeight>
void gui_dropdown_place(const int* anchor, int content_min_width, MinHeight&& min_height_for_width,
	const int* monitor, gui_dropdown_positioning positioning, popup_width_sizing sizing, int* out)
{
	int l = anchor[0], b = anchor[1], r = anchor[2], t = anchor[3];
	if (sizing == popup_width_at_least_anchor)
		r = l + std::max(r - l, content_min_width);
	if (monitor[0] > l)
	{
		const int d = monitor[0] - l;
		l += d;
		r += d;
	}
	else if (r > monitor[2])
	{
		const int d = r - monitor[2];
		l -= d;
		r -= d;
	}
	const int h = std::max(0, (int)min_height_for_width(r - l));
	const int bottom_margin = monitor[1] + k_popup_monitor_margin;
	switch (positioning)
	{
	case dropdown_below:
	case dropdown_over:
		t = positioning == dropdown_below ? anchor[1] : anchor[3];
		b = std::max(t - h, bottom_margin);
		break;
	case dropdown_below_shifted:
		t = anchor[1];
		b = t - h;
		if (b < bottom_margin)
		{
			b = bottom_margin;
			t = std::min(bottom_margin + h, monitor[3] - k_popup_monitor_margin);
		}
		break;
	default: break;
	}
	out[0] = l;
	out[1] = b;
	out[2] = r;
	out[3] = t;
}
