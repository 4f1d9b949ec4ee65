/*
 * Turns pointer events into menu tracking: a press starts a drag, and later moves, presses and
 * timer ticks pass through one tracking step that compares the item under the pointer with the
 * hovered one and opens or closes menus in the layout. A release selects and closes, or leaves the
 * menus open for a second click. Drawing takes part too, opening a sub menu whose delay ran out
 * while the pointer rested. The widget owns the menus, root first; items, layout and hovered pair
 * hold plain pointers to them. The controller at the end builds the widget and seats optional
 * content in its row.
 */
#include "core/GUI/gui_menubar.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_squisher.h"
#include "core/GUI/gui_wc_placeholder.h"
#include "core/types/ytim_state.h"
#include "core/ui/keys.h"
#include "core/ui/mnw.h"
#include "core/ui/qtim.h"
#include "core/ui/wmgr.h"

namespace {

bool menubar_meets(const Bbox2& a, const Bbox2& b)
{
	// Edges count as inside, so two boxes that merely touch still meet.
	return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

bool menubar_contains(const Bbox2& r, const Point2& p)
{
	return r.left <= p.x && p.x <= r.right && r.bottom <= p.y && p.y <= r.top;
}

float menubar_close_delay() { return UTL_stat::GetFloat(&s_close_menu_delay_sec); }

} // namespace

// ---- widget ----

gui_menubar_widget::gui_menubar_widget(int id, gui_widget* parent, gui_font_style enabled, gui_font_style disabled,
	gui_menubar_policy_provider* policy)
	: gui_widget(id, parent, gui_wf_composites_children | gui_wf_repack_on_move),
	  gui_timer(0.0f),
	  m_menus(stupid_construct_move_only_menu_vec(policy)),
	  m_layout(gui_menu_layout_policy::horizontal, gui_menu_layout_policy::fill_root, m_menus.front().get(), enabled),
	  m_drawing(&m_layout, enabled, disabled), m_policy(policy)
{
	// The root is shown from the start, so a shown list longer than one means that a pull-down is
	// open. The visibility and drag tests rely on this.
	m_layout.show(m_menus.front().get());
}

gui_menubar_widget::~gui_menubar_widget() { timer_stop(); }

// All delays here are differences of this clock, so a stored time must come from it too.
float gui_menubar_widget::now() { return (float)ytim_clock().real_time; }

gui_menu* gui_menubar_widget::create_menu(gui_menu* parent, int index)
{
	// The list holds pointers, so growing it leaves existing menus where they are and the raw
	// pointers to them stay valid. An index outside the parent's items, such as -1, creates a menu
	// that no item opens yet.
	m_menus.push_back(std::make_unique<gui_menu>(m_policy, parent));
	gui_menu* m = m_menus.back().get();
	if (parent && index >= 0 && index < parent->size())
		parent->items[index].sub_menu = m;
	return m;
}

void gui_menubar_widget::destroy_menu(gui_menu* menu)
{
	// The root is refused because it must stay at the front of the list, where get_menubar() finds
	// it.
	if (!menu || menu == get_menubar())
		return;
	// Closing it (and what hangs below it) and dropping a hovered item inside it keeps the layout
	// and the drag from pointing at the deleted menu.
	if (m_layout.visible(menu))
		m_layout.hide(menu);
	if (m_hovered.first == menu)
		m_hovered = {nullptr, -1};
	// Unhook the menu from every item that opens it before freeing it, or those items would keep a
	// dangling sub menu pointer. Menus below it stay in the list.
	for (auto& m : m_menus)
		for (gui_menu_item& it : m->items)
			if (it.sub_menu == menu)
				it.sub_menu = nullptr;
	std::erase_if(m_menus, [menu](const std::unique_ptr<gui_menu>& m) { return m.get() == menu; });
}

int gui_menubar_widget::append_item_internal(gui_menu* menu, const std::string& title, cmnd_t command,
	std::function<void()>&& fn)
{
	gui_menu_item item;
	item.title = title;
	item.owner = menu;
	item.command = command;
	item.function = std::move(fn);
	// Shortcut, enabled and checked state are looked up once here and stored in the item. Without
	// a policy the item starts enabled and unchecked.
	item.shortcut = keys.get_key_for_cmnd(command);
	item.enabled = m_policy ? m_policy->cmnd_is_enabled(command) : true;
	item.checked = m_policy ? m_policy->cmnd_is_checked(command) : false;
	if (!menu)
		return -1;
	int index;
	// This title goes to index 2 once the menu has at least three items, which moves the items
	// from there on up by one. With fewer items it is appended like any other, so callers should
	// use the returned index rather than assume the end.
	if (title == "<Aircraft>" && menu->items.size() > 2)
	{
		menu->items.insert(menu->items.begin() + 2, std::move(item));
		index = 2;
	}
	else
	{
		menu->items.push_back(std::move(item));
		index = (int)menu->items.size() - 1;
	}
	if (menu == get_menubar())
		inval_repack(gui_repack_self);
	return index;
}

int gui_menubar_widget::append_separator(gui_menu* menu)
{
	if (!menu)
		return -1;
	gui_menu_item item;
	item.title = "-";
	item.owner = menu;
	menu->items.push_back(std::move(item));
	return (int)menu->items.size() - 1;
}

void gui_menubar_widget::set_menu_item_title(gui_menu* menu, int index, const std::string& title)
{
	// The caller must pass a real menu and an index in range. Only the root's titles form the
	// bar's row, so only a change there asks for a repack.
	menu->items[index].title = title;
	if (menu == get_menubar())
		inval_repack(gui_repack_self);
}

void gui_menubar_widget::remove_menu_item(gui_menu* menu, int index)
{
	// Later items move down by one, so indexes kept by callers shift. The hovered index could now
	// name another item, hence the reset below.
	menu->items.erase(menu->items.begin() + index);
	if (m_hovered.first == menu)
		m_hovered = {nullptr, -1};
	if (menu == get_menubar())
		inval_repack(gui_repack_self);
}

bool gui_menubar_widget::is_blocked() const
{
	return (g_window_mgr && g_window_mgr->has_visible_modal()) || qtim.screenshot_is_primed() || mnw.menu_bar_flag;
}

bool gui_menubar_widget::is_visible() const
{
	if (is_blocked())
		return false;
	// Any one reason is enough: a counted request, the toggle, the pointer resting on the bar, or
	// an open pull-down. A block overrides them all.
	return m_visibility_count > 0 || m_toggled_on || m_pointer_over_bar || m_layout.shown().size() > 1;
}

void gui_menubar_widget::toggle_visibility()
{
	// Only a hidden, unblocked bar is switched on. In any other state the call switches off, so
	// toggling a bar that shows because of the pointer closes its menus instead.
	if (!m_toggled_on && !is_blocked() && !is_visible())
	{
		m_toggled_on = true;
		return;
	}
	m_toggled_on = false;
	m_layout.close_to_root();
	if (m_dragging)
		stop_dragging();
	// Closing menus may have removed the one under the pointer, so the flag is worked out again
	// from the last hover position; a stale flag would keep the bar showing.
	m_pointer_over_bar = m_layout.menu_visible_at(m_last_hover);
}

void gui_menubar_widget::close_all_but_root() { m_layout.close_to_root(); }

void gui_menubar_widget::stop_dragging()
{
	m_dragging = false;
	timer_stop();
}

void gui_menubar_widget::kill_drag()
{
	close_all_but_root();
	stop_dragging();
}

void gui_menubar_widget::reveal_submenu(gui_dynamic_menu_provider* p)
{
	// The tracking step and every draw come through here, so an open menu returns early instead of
	// being updated again each time. The update precedes the show so that the layout receives
	// current items.
	if (!p || m_layout.visible(p))
		return;
	p->update();
	m_layout.show(p);
}

void gui_menubar_widget::attempt_expand_highlighted_menu_item()
{
	auto [m, i] = m_hovered;
	// The hovered menu may have lost items since the last move, so the index is checked again
	// here.
	if (!m_dragging || !m || i < 0 || i >= m->size())
		return;
	gui_dynamic_menu_provider* sub = m->get_sub_menu(i);
	if (!sub)
		return;
	// Items of the root open at once. Elsewhere the pointer must have stayed on the item for more
	// than 0.1 seconds, so sweeping down a column does not flash each sub menu open.
	if (now() - m_item_change_time > k_reveal_delay_sec || m == get_menubar())
		reveal_submenu(sub);
}

void gui_menubar_widget::start_drag(float x, float y)
{
	m_dragging = true;
	m_drag_anchor = {x, y};
	m_hovered = m_layout.find_item_under_mouse({x, y});
	m_item_change_time = now();
	attempt_expand_highlighted_menu_item();
}

void gui_menubar_widget::continue_drag(float x, float y)
{
	const Point2 pt{x, y};
	const auto hit = m_layout.find_item_under_mouse(pt);
	gui_dynamic_menu_provider* m = hit.first;
	gui_dynamic_menu_provider* hm = m_hovered.first;
	if (hit != m_hovered)
	{
		// Moving from a menu into its direct child is the wanted path, so it skips the grace
		// period and takes effect immediately.
		const bool into_sub_menu = m && hm && m->get_parent() == hm;
		if (!into_sub_menu)
		{
			const bool hovered_has_sub = hm && m_hovered.second >= 0 && m_hovered.second < hm->size() &&
				hm->get_sub_menu(m_hovered.second);
			const double dx = pt.x - m_drag_anchor.x, dy = pt.y - m_drag_anchor.y;
			// The pointer counts as heading for the sub menu when it moves right and down, with at
			// most four units down for each unit right. From the anchor, 10 right and 40 down
			// qualifies, while 10 right and 41 down does not. Since y grows upward, down is a
			// negative dy.
			if ((!hm || hovered_has_sub) && dx > 0 && dy < 0 && dx >= std::fabs(dy) / 4)
			{
				// A start of zero means that no grace period is running. The timer calls this
				// function again when the delay ends, so a pointer that stops moving is still
				// dealt with.
				if (m_close_delay_start <= 0.0f)
				{
					m_close_delay_start = now();
					timer_stop();
					set_interval(menubar_close_delay());
					timer_start();
				}
				// Returning here leaves the hovered item and the anchor untouched, so the open sub
				// menu survives while the pointer crosses neighbouring items.
				if (now() - m_close_delay_start < menubar_close_delay())
					return;
			}
		}
		if (!m)
		{
			if (hm)
				m_layout.close_to(hm);
		}
		else if (m == get_menubar())
			close_all_but_root();
		else
			m_layout.close_to(m);
		// The new item begins its own reveal delay, and the direction of the next move is measured
		// from this point.
		m_item_change_time = now();
		m_drag_anchor = pt;
		m_close_delay_start = 0.0f;
		m_hovered = hit;
	}
	timer_stop();
	attempt_expand_highlighted_menu_item();
	// With only the root left and the pointer off it, there is nothing more to track, so the drag
	// ends without a release.
	if (m_layout.shown().size() <= 1 && !hit.first && !m_layout.menu_visible_at(pt))
	{
		close_all_but_root();
		stop_dragging();
	}
}

void gui_menubar_widget::end_drag(const Point2& pt, end_mode mode)
{
	const auto [m, i] = m_layout.find_item_under_mouse(pt);
	if (m && i >= 0)
	{
		m->handle_selection(i);
		if (mode == end_keep_submenu_open && m->get_sub_menu(i))
			return;
	}
	kill_drag();
}

gui_event_result gui_menubar_widget::click_down(float x, float y, int button, int)
{
	if (is_blocked() || !is_visible() || button != 0)
		return gui_pass_it_up;
	// A press that gets this far ends the toggled state even when it lands outside the menus; from
	// then on the bar needs another reason to stay visible.
	m_toggled_on = false;
	if (on_shown_menu(x, y))
	{
		if (m_dragging)
		{
			// A press during a drag is the second click of click-to-open use, so its release may
			// select or close.
			m_first_click = false;
			continue_drag(x, y);
		}
		else
		{
			m_first_click = true;
			start_drag(x, y);
		}
		m_press_time = now();
		return gui_ate_it;
	}
	if (m_dragging)
	{
		m_first_click = false;
		continue_drag(x, y);
		m_press_time = now();
		return gui_ate_it;
	}
	return gui_pass_it_up;
}

gui_event_result gui_menubar_widget::click_drag(float x, float y, int)
{
	if (m_dragging)
		continue_drag(x, y);
	return gui_ate_it;
}

void gui_menubar_widget::click_up(float x, float y, int)
{
	const float held = now() - m_press_time;
	const auto [m, i] = m_layout.find_item_under_mouse({x, y});
	// A long hold is press, drag and release in one gesture: the item under the pointer is chosen
	// and everything closes, even when that item has a sub menu.
	if (held > gui_click_speed_to_consider_a_drag)
	{
		if (m && i >= 0)
			m->handle_selection(i);
		kill_drag();
		return;
	}
	// The quick release of the opening click leaves the drag running, so the menus follow the
	// pointer without a button held.
	if (m_first_click)
		return;
	if (m && i >= 0)
	{
		m->handle_selection(i);
		if (m->get_sub_menu(i))
			return;
	}
	kill_drag();
}

void gui_menubar_widget::click_cancel(int)
{
	kill_drag();
	m_toggled_on = false;
}

void gui_menubar_widget::hover(float x, float y)
{
	m_last_hover = {x, y};
	if (m_dragging)
		continue_drag(x, y);
	// Tested after the tracking step, which may have opened or closed menus under the pointer.
	bool over = m_layout.menu_visible_at(m_last_hover);
	if (!over)
	{
		const Bbox2 root = m_layout.translate_internal_origin_to_real_bounds(
			m_layout.menu_bounds_internal(get_menubar()));
		over = menubar_contains(root, m_last_hover);
	}
	m_pointer_over_bar = over;
}

gui_event_result gui_menubar_widget::cursor_adjust(float x, float y, mouse_cursor_type* cursor)
{
	if (is_blocked())
		return gui_pass_it_up;
	if (on_shown_menu(x, y) || m_dragging)
	{
		if (cursor)
			*cursor = (mouse_cursor_type)0;
		return gui_ate_it;
	}
	return gui_pass_it_up;
}

gui_event_result gui_menubar_widget::get_help_tip(float x, float y, std::string* tip)
{
	if (tip)
		tip->clear();
	return m_dragging || on_shown_menu(x, y) ? gui_ate_it : gui_pass_it_up;
}

int gui_menubar_widget::get_all_click_eligible_widgets_recursive(float x, float y, int button, int clicks,
	std::vector<gui_widget*>& out)
{
	// A hidden bar returns before the base class is asked, so its children are not listed either.
	if (!is_visible())
		return 0;
	const int n = gui_widget::get_all_click_eligible_widgets_recursive(x, y, button, clicks, out);
	if (on_shown_menu(x, y) || m_dragging)
	{
		// Ahead of nothing beneath: the bar takes it.
		if (std::find(out.begin(), out.end(), this) == out.end())
			out.push_back(this);
		return -1;
	}
	return n;
}

void gui_menubar_widget::timer_fired()
{
	continue_drag(mnw.mx, mnw.my);
	timer_stop();
}

template <class Fn>
void gui_menubar_widget::for_each_listed_item(Fn&& fn) const
{
	// Menus are walked in showing order. Items before the visible part are skipped, and the first
	// miss after a hit ends that menu, which relies on items lying in sequence along it.
	const Bbox2& vis = m_layout.get_visible();
	for (const auto& entry : m_layout.shown())
	{
		bool met = false;
		const int n = entry.first->size();
		for (int i = 0; i < n; ++i)
		{
			const Bbox2 r = m_layout.translate_internal_origin_to_real_bounds(m_layout.item_bounds_internal(entry, i));
			if (!menubar_meets(r, vis))
			{
				// Past the visible part of this column; a menu shown after it may still list.
				if (met)
					break;
				continue;
			}
			met = true;
			fn(entry.first, i, r);
		}
	}
}

std::string gui_menubar_widget::get_text()
{
	std::string out;
	for_each_listed_item([&](gui_dynamic_menu_provider* p, int i, const Bbox2&) { out += p->get_title(i) + " "; });
	return out;
}

std::map<std::string, Bbox2> gui_menubar_widget::get_menu_bounds() const
{
	std::map<std::string, Bbox2> out;
	// Titles are the keys and emplace keeps the first entry, so a repeated title reports only its
	// first visible item.
	for_each_listed_item([&](gui_dynamic_menu_provider* p, int i, const Bbox2& r) { out.emplace(p->get_title(i), r); });
	return out;
}

void gui_menubar_widget::draw(OGL_draw_context* ctx, const int* bounds, const int* visible)
{
	// Checked on every draw because a resting pointer sends no moves, yet its reveal delay must
	// still run out.
	attempt_expand_highlighted_menu_item();
	auto box = [](const int* r) {
		return Bbox2{(double)r[0], (double)r[1], (double)r[2], (double)r[3]};
	};
	if (m_layout.update(box(bounds), box(visible)))
		inval_repack(gui_repack_all);
	if (is_visible())
		m_drawing.draw(ctx, gui_menu_drawing_policy::hilite_given_item, m_hovered);
}

void gui_menubar_widget::repack()
{
	int win[4] = {};
	wmgr_window_get_global_bounds(wmgr_get_main_window(), win);
	// Without a main window (tests, start-up) the bar's own bounds stand in.
	if (win[2] <= win[0] || win[3] <= win[1])
		get_bounds(win);
	const Bbox2 r{(double)win[0], (double)win[1], (double)win[2], (double)win[3]};
	m_layout.repack(r);
	if (count_children() > 0)
	{
		const Bbox2 root = m_layout.translate_internal_origin_to_real_bounds(
			m_layout.menu_bounds_internal(get_menubar()));
		// The first child takes the root menu's height and left edge but runs to the window's
		// right edge, which leaves it the full row.
		get_nth_child(0)->set_bounds((int)root.left, (int)root.bottom, win[2], (int)root.top);
	}
}

// ---- controller ----

gui_menubar::gui_menubar(gui_widget_controller* content) : gui_layout_widget_controller("menu bar")
{
	m_bar = new gui_menubar_widget(0, nullptr, 8, 9, this);
	gui_builder b(this, &g_pln_theme, 1.0f);
	b.START_packer("menubar");
	b.pack_fill();
	b.ADD_custom_widget(m_bar);
	gui_wc_placeholder* placeholder = nullptr;
	if (content)
	{
		// The content sits in the bar's row: the bar gives its first child that row.
		auto* squisher = new gui_squisher(0, m_bar, this);
		placeholder = new gui_wc_placeholder(1024, squisher);
	}
	b.END_packer();
	b.finish();
	if (placeholder)
	{
		internal_add_child_widget_controller(content, true, placeholder);
		if (gui_widget* root = content->get_root_widget())
			root->set_parent_front(placeholder);
	}
}

bool gui_menubar::set_menu_item_title(cmnd_t command, const std::string& title)
{
	std::function<bool(gui_menu*)> walk = [&](gui_menu* m) {
		for (gui_menu_item& it : m->items)
		{
			// Items added with a function carry command -1, so that value cannot pick out one of
			// them. An item is tested before its sub menu, and that sub menu before the next item.
			if (it.command == command)
			{
				it.title = title;
				return true;
			}
			if (it.sub_menu && walk(it.sub_menu))
				return true;
		}
		return false;
	};
	return walk(get_menubar());
}
