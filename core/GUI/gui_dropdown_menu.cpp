/*
 * Shows a provider's items as a vertical list and places that list in a popup next to an anchor
 * widget. gui_dropdown_menu leaves geometry to its layout and painting to its drawing policy;
 * picks by mouse or keyboard end in the provider's handle_selection. The keyboard row is kept as a
 * soft selection, with -1 for none, and takes precedence over the provider's selected item. The
 * popup widget holds the list as its first child, sizes it against the monitor under the anchor
 * and sends its dismiss message when a click is released on it.
 */
#include "core/GUI/gui_dropdown_menu.h"

#include <algorithm>

#include "core/GUI/gui_gesture_recognizer.h"
#include "core/GUI/gui_menu.h"
#include "core/ui/wmgr.h"

namespace {

Bbox2 dropdown_box(const int* r)
{
	// Orders the corners, so a rectangle given with swapped edges still yields left <= right and
	// bottom <= top.
	return {(double)std::min(r[0], r[2]), (double)std::min(r[1], r[3]), (double)std::max(r[0], r[2]),
		(double)std::max(r[1], r[3])};
}

bool dropdown_meets(const Bbox2& a, const Bbox2& b)
{
	// Inclusive: a row that merely touches the edge of the visible area counts as visible.
	return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

} // namespace

// ---- list ----

gui_dropdown_menu::gui_dropdown_menu(int id, gui_widget* parent, gui_font_style style,
	gui_dynamic_menu_provider* provider)
	: gui_widget(id, parent, 0),
	  m_layout(gui_menu_layout_policy::vertical, gui_menu_layout_policy::fill_all, provider, style),
	  m_drawing(&m_layout, style, style), m_provider(provider)
{
	// Enters the provider in the layout's shown list, where set_soft_selection later looks for it.
	m_layout.show(provider);
}

bool gui_dropdown_menu::can_take_focus()
{
	// Being asked already selects the first row, so the keyboard has a place to start from.
	set_soft_selection(0);
	return true;
}

std::string gui_dropdown_menu::get_text()
{
	std::string out;
	const Bbox2& vis = m_layout.get_visible();
	const int n = m_provider->size();
	for (int i = 0; i < n; ++i)
		if (dropdown_meets(m_layout.item_bounds(m_provider, i), vis))
			out += m_provider->get_title(i) + " ";
	return out;
}

std::map<std::string, Bbox2> gui_dropdown_menu::get_menu_bounds() const
{
	std::map<std::string, Bbox2> out;
	const Bbox2& vis = m_layout.get_visible();
	const int n = m_provider->size();
	for (int i = 0; i < n; ++i)
	{
		const Bbox2 r = m_layout.item_bounds(m_provider, i);
		// Keyed by title: of several visible rows with the same title, the first keeps its entry.
		if (dropdown_meets(r, vis))
			out.emplace(m_provider->get_title(i), r);
	}
	return out;
}

int gui_dropdown_menu::hilited_item() const
{
	if (m_soft_selection != -1)
		return m_soft_selection;
	const int sel = m_provider->get_selected_item();
	// An index the provider reports outside its own list highlights nothing.
	return sel >= 0 && sel < m_provider->size() ? sel : -1;
}

void gui_dropdown_menu::draw(OGL_draw_context* ctx, const int* bounds, const int* visible)
{
	// A change reported by the layout can alter the size the list needs, so both minimums are
	// asked for again.
	if (m_layout.update(dropdown_box(bounds), dropdown_box(visible)))
		inval_repack(gui_repack_min_width | gui_repack_min_height);
	m_drawing.draw(ctx, gui_menu_drawing_policy::hilite_under_mouse, {m_provider, hilited_item()});
}

gui_event_result gui_dropdown_menu::click_down(float x, float y, int, int)
{
	m_pressed_item = m_layout.find_item_under_mouse({x, y});
	return gui_ate_it;
}

void gui_dropdown_menu::click_up(float x, float y, int)
{
	// A separator too: the provider decides what picking one means.
	const auto [p, i] = m_layout.find_item_under_mouse({x, y});
	if (p && i >= 0)
		p->handle_selection(i);
}

gui_event_result gui_dropdown_menu::cursor_adjust(float, float, mouse_cursor_type* cursor)
{
	*cursor = (mouse_cursor_type)0;
	return gui_ate_it;
}

gui_event_result gui_dropdown_menu::get_help_tip(float, float, std::string* tip)
{
	tip->clear();
	return gui_ate_it;
}

void gui_dropdown_menu::repack()
{
	int b[4];
	get_bounds(b);
	m_layout.repack(dropdown_box(b));
}

void gui_dropdown_menu::minimum_width(int& out)
{
	const Bbox2 r = m_layout.menu_bounds_internal(m_provider);
	out = (int)(r.right - r.left);
}

void gui_dropdown_menu::minimum_height(int, int& out)
{
	const Bbox2 r = m_layout.menu_bounds_internal(m_provider);
	out = (int)(r.top - r.bottom);
}

void gui_dropdown_menu::set_soft_selection(int a)
{
	const int n = m_provider->size();
	// Never an empty range: an empty list is the range -1 .. -1.
	const int lo = n > 0 ? 0 : n - 1;
	const int len = n - lo;
	// Wraps at both ends. With 5 rows, 5 becomes 0, and -1 stays -1 after the remainder until len
	// is added, giving 4. With no rows len is 1 and any input ends at -1, so the remainder never
	// divides by zero.
	a = (a - lo) % len;
	if (a < 0)
		a += len;
	a += lo;
	m_soft_selection = a;
	if (a > 0)
	{
		for (const auto& entry : m_layout.shown())
		{
			if (entry.first != m_provider)
				continue;
			// Item bounds are relative to the layout's own origin and must be translated before
			// the row can be scrolled into view.
			const Bbox2 r = m_layout.translate_internal_origin_to_real_bounds(m_layout.item_bounds_internal(entry, a));
			reveal_rect(r, 0.5f);
			break;
		}
	}
}

// From no selection, -1 + 1 lands on the first row.
void gui_dropdown_menu::soft_selection_down() { set_soft_selection(m_soft_selection + 1); }

void gui_dropdown_menu::soft_selection_up()
{
	if (m_soft_selection >= 0)
		set_soft_selection(m_soft_selection - 1);
	else
	{
		const int n = m_provider->size();
		// With nothing selected, going up starts at the last row of a list shorter than 22 and at
		// the first row of a longer one. An empty list gives -1 and stays unselected.
		set_soft_selection(n < 22 ? n - 1 : 0);
	}
}

void gui_dropdown_menu::finalize_soft_selection()
{
	if (m_soft_selection == -1)
	{
		give_up_focus();
		return;
	}
	// Checked against the current size, because the provider's list may have shrunk since the row
	// was selected.
	if (m_soft_selection >= 0 && m_soft_selection < m_provider->size())
		m_provider->handle_selection(m_soft_selection);
}

// ---- popup root ----

gui_dropdown_menu_popup_widget::gui_dropdown_menu_popup_widget(gui_widget* parent, gui_widget* anchor,
	gui_dropdown_positioning positioning, popup_width_sizing sizing, const UTL_postcard& dismiss)
	: gui_widget(parent, 0), m_dismiss(dismiss), m_anchor(anchor), m_positioning(positioning), m_sizing(sizing)
{
}

void gui_dropdown_menu_popup_widget::click_up(float, float, int) { m_dismiss.send(); }

gui_event_result gui_dropdown_menu_popup_widget::cursor_adjust(float, float, mouse_cursor_type* cursor)
{
	*cursor = (mouse_cursor_type)0;
	return gui_ate_it;
}

bool gui_dropdown_menu_popup_widget::gesture_can_begin(const gui_gesture_recognizer* r)
{
	// Recognizers that belong to other widgets are refused while this popup is asked.
	return r && r->get_widget() == this;
}

void gui_dropdown_menu_popup_widget::get_popup_bounds(int* ltrb)
{
	gui_widget* child = get_nth_child(0);
	int anchor[4] = {};
	if (m_anchor)
		m_anchor->get_bounds(anchor);
	int min_w = 0;
	// The content's own width matters just for this sizing; otherwise 0 is passed as the minimum.
	if (child && m_sizing == popup_width_at_least_anchor)
		child->get_minimum_width(min_w);
	// The popup covers the desktop: without a monitor under the anchor, its own rectangle serves.
	int monitor[4];
	get_bounds(monitor);
	popup_get_virtual_monitor_for_center_of_box(anchor, monitor);
	// The height is passed as a function because it depends on the width that the placement
	// settles on.
	gui_dropdown_place(anchor, min_w,
		[child](int w) {
			int h = 0;
			if (child)
				child->get_minimum_height(w, h);
			return h;
		},
		monitor, m_positioning, m_sizing, ltrb);
}

void gui_dropdown_menu_popup_widget::repack()
{
	if (gui_widget* child = get_nth_child(0))
	{
		int r[4];
		get_popup_bounds(r);
		child->set_bounds(r);
	}
}

void popup_get_virtual_monitor_for_center_of_box(const int* box, int* out)
{
	wmgr_get_virtual_monitor_for_center_of_box(box, out);
}
