#pragma once
// The choice control: a button showing the current choice that opens a popup list of the choices
// under it, optionally with a filter field above the list that narrows it as the user types. The
// button and the popup read and write everything through a gui_filtered_dropdown_provider by
// control id.
#include <map>
#include <string>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_dropdown_menu.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_menu.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/thread/UTL_message.h"

class filtered_dropdown_text_adapter;

typedef int gui_dropdown_filterable;
enum : gui_dropdown_filterable
{
	dropdown_not_filterable = 0,
	dropdown_filterable = 1,
};

// What a flat list never varies: no shortcuts, arrows, checks or sub menus; every item enabled.
class gui_dropdown_dynamic_menu_provider : public gui_dynamic_menu_provider
{
public:
	gui_dropdown_dynamic_menu_provider() : gui_dynamic_menu_provider(nullptr) {}
	std::string get_shortcut(int) const override { return {}; }
	bool is_enabled(int) const override { return true; }
	bool is_checked(int) const override { return false; }
	bool has_sub_menu_arrow(int) const override { return false; }
	gui_dynamic_menu_provider* get_sub_menu(int) override { return nullptr; }
	const gui_dynamic_menu_provider* get_sub_menu(int) const override { return nullptr; }
};

// A dropdown provider's matches for one id as a flat menu.
class filtered_dropdown_menu_provider : public gui_dropdown_dynamic_menu_provider
{
public:
	filtered_dropdown_menu_provider(int id, gui_filtered_dropdown_provider* provider, const UTL_postcard& on_selection);

	void refilter();
	// Refilters when the search text changed since the last time.
	void update() override;
	int size() const override { return (int)m_items.size(); }
	bool is_separator(int i) const override { return m_items[i].text == "-"; }
	std::string get_title(int i) const override { return m_items[i].text; }
	int get_selected_item() const override;
	// Stores the choice and sends the selection postcard; a separator (or an index outside the
	// items) is no choice and does nothing.
	void handle_selection(int i) override;

	const std::vector<gui_filtered_dropdown_provider::item_t>& items() const { return m_items; }

private:
	int m_id;
	std::string m_cached_search_text;
	gui_filtered_dropdown_provider* m_provider;
	std::vector<gui_filtered_dropdown_provider::item_t> m_items;
	UTL_postcard m_on_selection;
};

// The popup: filter field, list and bottom image in a transparent window over the desktop.
class filtered_dropdown_widget_controller : public gui_widget_controller, public gui_focus_listener
{
public:
	filtered_dropdown_widget_controller(int id, gui_widget* anchor, const std::string& bottom_image,
		gui_filtered_dropdown_provider* provider, const UTL_postcard& on_selection, const UTL_postcard& on_dismiss,
		gui_dropdown_positioning positioning, popup_width_sizing sizing, gui_dropdown_filterable filterable,
		const UTL_postcard& on_filter);
	~filtered_dropdown_widget_controller() override;

	// Return, Escape and both Enter keys pressed dismiss the popup; every key is consumed.
	bool handle_keyboard_input(int char_code, int virtual_key, int flags) override;
	void will_become_active(bool) override;
	gui_commander* get_default_focus_target() override;
	void on_gui_focus_changed(gui_commander* old_focus, gui_commander* new_focus) override;

	gui_dropdown_menu* get_list() const { return m_list; }
	filtered_dropdown_menu_provider& get_menu_provider() { return m_menu_provider; }

private:
	filtered_dropdown_menu_provider m_menu_provider;
	filtered_dropdown_text_adapter* m_search_adapter;
	gui_dropdown_menu* m_list;
	UTL_postcard m_on_dismiss;
};

// Without a provider (a builder with no controller) it shows nothing and stays closed.
class gui_filtered_dropdown : public gui_widget, public UTL_listener
{
public:
	// The placeholder and its font are accepted and have no effect: the button always shows the
	// provider's selection.
	gui_filtered_dropdown(int id, const std::string& closed_image, const std::string& expanded_image,
		const std::string& popup_bottom_image, gui_filtered_dropdown_provider* provider, gui_widget* parent,
		const gui_font_style_info& font, bool owns_provider, const std::string& placeholder,
		const gui_font_style_info& placeholder_font, gui_dropdown_positioning positioning,
		gui_dropdown_filterable filterable);
	~gui_filtered_dropdown() override;

	std::string get_text() override;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int) override { close(); }
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;
	// A choice or a dismissal from the popup: it closes.
	void ReceiveMessage(long, long) override { close(); }

	void close();
	void destroy_dropdown() { close(); }
	void toggle_dropdown();
	void create_dropdown();
	bool is_popup_active() const { return m_popup != nullptr; }
	filtered_dropdown_widget_controller* get_popup() const { return m_popup; }
	std::map<std::string, Bbox2> get_menu_bounds() const;
	// The clickable image band: left, bottom, right, top.
	void drawn_bounds(int* out) const;
	int min_height();
	void set_just(just_t j) { m_just = j; }
	just_t get_just() const { return m_just; }
	const gui_font_style_info& get_font_style() const { return m_font; }
	const std::string& get_closed_image() const { return m_closed_image; }
	gui_dropdown_positioning get_positioning() const { return m_positioning; }
	gui_dropdown_filterable get_filterable() const { return m_filterable; }
	bool owns_provider() const { return m_owns_provider; }
	gui_filtered_dropdown_provider* get_provider() const { return m_provider; }

	// a.png gives a-disabled.png; a name without a dot gets -disabled. after it.
	static std::string disabled_image_name(const std::string& closed_image);
	// Seconds a press must be held before a release over the button picks the item under it.
	static constexpr double k_hold_pick_seconds = 1.0;

	int m_left_inset = 8;
	int m_right_inset = 33;

private:
	int image_height() const;
	int image_width() const;

	gui_filtered_dropdown_provider* m_provider;
	gui_font_style_info m_font;
	std::string m_closed_image;
	std::string m_expanded_image;
	std::string m_popup_bottom_image;
	filtered_dropdown_widget_controller* m_popup = nullptr;
	gui_dropdown_filterable m_filterable;
	gui_dropdown_positioning m_positioning;
	double m_press_time = 0.0;
	just_t m_just = 0;
	bool m_owns_provider;
};

// Shows the popup as a transparent modal window (layer 4, style 0) over the whole desktop.
void popup_modal_transparent_window(gui_widget_controller* popup, gui_widget* anchor);
void popup_destroy(gui_widget_controller* popup, bool schedule_delete);
