#pragma once
// The menu bar: a row of menu titles along the top of the main window with pull-down menus and
// cascading sub menus, driven by presses and drags. The widget owns every menu and tracks the
// pointer (a short delay before sub menus open, a grace period while the pointer heads
// diagonally into an open sub menu); the controller hosts an optional content controller in the
// bar's row and answers the bar's visibility as its control value. The bar shows only on demand.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/GUI/gui_click_speed.h"
#include "core/GUI/gui_menu.h"
#include "core/GUI/gui_menu_layout.h"
#include "core/GUI/gui_scheduled_call.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/thread/UTL_message.h"
#include "core/types/UTL_stat.h"

class gui_menubar_widget : public gui_widget, public gui_timer, public UTL_notifiable
{
public:
	enum end_mode : int
	{
		end_close_menus = 0,
		end_keep_submenu_open = 1,
	};
	// A hovered item's sub menu opens this long after the pointer reached it (items of the bar's
	// row at once).
	static constexpr float k_reveal_delay_sec = 0.1f;

	gui_menubar_widget(int id, gui_widget* parent, gui_font_style enabled, gui_font_style disabled,
		gui_menubar_policy_provider* policy);
	~gui_menubar_widget() override;

	// ---- editing ----
	gui_menu* create_menu(gui_menu* parent, int index);
	// An open menu is closed first and a hovered item in it forgotten.
	void destroy_menu(gui_menu* menu);
	int append_item_internal(gui_menu* menu, const std::string& title, cmnd_t command, std::function<void()>&& fn);
	int append_separator(gui_menu* menu);
	void set_menu_item_title(gui_menu* menu, int index, const std::string& title);
	void remove_menu_item(gui_menu* menu, int index);
	gui_menu* get_menubar() const { return m_menus.front().get(); }
	bool is_top_level_menu(const gui_dynamic_menu_provider* p) const { return p == get_menubar(); }
	const std::vector<std::unique_ptr<gui_menu>>& get_menus() const { return m_menus; }

	// ---- visibility ----
	void increment_visibility_count() { ++m_visibility_count; }
	void decrement_visibility_count()
	{
		if (m_visibility_count > 0)
			--m_visibility_count;
	}
	int get_visibility_count() const { return m_visibility_count; }
	// A visible modal window, a primed screenshot or the mouse state's menu-bar flag.
	bool is_blocked() const;
	bool is_visible() const;
	void toggle_visibility();

	// ---- dragging ----
	void kill_drag();
	void reveal_submenu(gui_dynamic_menu_provider* p);
	void attempt_expand_highlighted_menu_item();
	void start_drag(float x, float y);
	void continue_drag(float x, float y);
	void end_drag(const Point2& pt, end_mode mode);
	bool is_dragging() const { return m_dragging; }
	std::pair<gui_dynamic_menu_provider*, int> get_hovered_item() const { return m_hovered; }

	// ---- widget ----
	std::string get_text() override;
	std::map<std::string, Bbox2> get_menu_bounds() const;
	std::map<std::string, Bbox2> get_synthetic_click_items() const override { return get_menu_bounds(); }
	int get_all_click_eligible_widgets_recursive(float x, float y, int button, int clicks,
		std::vector<gui_widget*>& out) override;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	bool want_composite_child(int, gui_widget*, const int*) override { return is_visible(); }
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int) override;
	void hover(float x, float y) override;
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;
	gui_event_result get_help_tip(float x, float y, std::string* tip) override;
	void repack() override;

	virtual void ReceiveNotification(int, int, void*) override {}
	void timer_fired() override;

	gui_menu_layout_policy& layout() { return m_layout; }

private:
	// Whatever the listing walk meets, per menu in showing order (the visible items).
	template <class Fn>
	void for_each_listed_item(Fn&& fn) const;
	void close_all_but_root();
	void stop_dragging();
	bool on_shown_menu(float x, float y) const { return m_layout.menu_visible_at({x, y}); }
	static float now();

	bool m_dragging = false;
	bool m_first_click = false;
	float m_press_time = 0.0f;
	float m_item_change_time = 0.0f;
	Point2 m_drag_anchor;
	float m_close_delay_start = 0.0f;
	std::pair<gui_dynamic_menu_provider*, int> m_hovered{nullptr, -1};
	bool m_toggled_on = false;
	int m_visibility_count = 0;
	std::vector<std::unique_ptr<gui_menu>> m_menus;
	bool m_pointer_over_bar = false;
	Point2 m_last_hover{-1.0, -1.0};
	gui_menu_layout_policy m_layout;
	gui_menu_drawing_policy m_drawing;
	gui_menubar_policy_provider* m_policy;
};

class gui_menubar : public gui_layout_widget_controller, public gui_menubar_policy_provider
{
public:
	// Published for the cell table's own clicks.
	static constexpr float s_click_speed_to_consider_a_drag = gui_click_speed_to_consider_a_drag;
	static constexpr float s_height_to_reserve_bx = 28.0f;

	explicit gui_menubar(gui_widget_controller* content);
	~gui_menubar() override = default;

	float get_control_value(int) override { return m_bar->is_visible() ? 1.0f : 0.0f; }
	bool is_visible() const { return m_bar->is_visible(); }
	void toggle_visibility() { m_bar->toggle_visibility(); }
	void request_visibility() { m_bar->increment_visibility_count(); }
	void release_visibility() { m_bar->decrement_visibility_count(); }

	gui_menu* create_menu(gui_menu* parent, int index) { return m_bar->create_menu(parent, index); }
	void destroy_menu(gui_menu* menu) { m_bar->destroy_menu(menu); }
	void remove_menu_item(gui_menu* menu, int index) { m_bar->remove_menu_item(menu, index); }
	void set_menu_item_title(gui_menu* menu, int index, const std::string& title)
	{
		m_bar->set_menu_item_title(menu, index, title);
	}
	int append_item(gui_menu* menu, const std::string& title, cmnd_t command)
	{
		return m_bar->append_item_internal(menu, title, command, {});
	}
	int append_item_with_function(gui_menu* menu, const std::string& title, std::function<void()>&& fn)
	{
		return m_bar->append_item_internal(menu, title, -1, std::move(fn));
	}
	int append_separator(gui_menu* menu) { return m_bar->append_separator(menu); }
	// Depth first from the root; renames the first item with the command only.
	bool set_menu_item_title(cmnd_t command, const std::string& title);

	gui_menu* get_menubar() const { return m_bar->get_menubar(); }
	gui_dynamic_menu_provider* get_provider() const { return m_bar->get_menubar(); }
	gui_menubar_widget* get_bar_widget() const { return m_bar; }

private:
	gui_menubar_widget* m_bar;
};
