#pragma once
// A bar of tab buttons above a body that shows one content widget per tab, only the selected one.
// The selection is an int the screen owns; each tab has its own value, which choosing the tab
// writes into the int. A tab may be disabled by a predicate, carry an icon and bring extra buttons
// that show in the bar while it is selected.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_widget.h"

class gui_basic_button;
class gui_packer;
class gui_row_col;
class predicate_binding_provider;

class gui_tab_bar_provider
{
public:
	struct tab_bar_button
	{
		int id = 0;
		std::string label;
		std::string icon;
		gui_command_provider* command = nullptr;   // push buttons
		gui_controls_provider* controls = nullptr; // toggle buttons
		bool is_toggle = false;
	};
	virtual ~gui_tab_bar_provider() = default;
	virtual std::vector<tab_bar_button> get_tab_bar_buttons() = 0;
};

class gui_tabcontents : public gui_widget
{
public:
	gui_tabcontents(gui_widget* parent, int* selected);

	// The declaration for the next child added.
	void begin_tab(int value, const std::string& name, const std::string& icon, predicate_binding_provider* predicate,
		gui_tab_bar_provider* provider);
	// Clears the declaration (the predicate stays).
	void end_tab();

	bool handle_controller_input(controller_button, int) override { return false; }
	// The tab names in child order, each followed by a space.
	std::string get_text() override;
	std::string debug_name() override { return "tab contents"; }
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	void repack() override;
	void child_added(gui_widget* child) override;
	void child_removed(gui_widget* child) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	// The draw's selection step: a selection naming no enabled tab moves to the first enabled
	// tab in value order; only the selected, enabled tab is shown.
	void update_selection();

	bool tab_is_enabled(int index) const;
	bool tab_is_active(int index) const;
	gui_widget* get_active_tab_content() const;
	void set_active_tab_index(int index);
	int get_active_index() const { return m_active_index; }
	std::string get_tab_name(int index) const;
	std::string get_tab_icon(int index) const;
	gui_tab_bar_provider* get_tab_button_provider(int index) const;

private:
	int value_of_child(int index, bool* found) const;

	int* m_selected;
	std::map<int, gui_widget*> m_tab_values;
	std::map<int, predicate_binding_provider*> m_predicates;
	std::map<gui_widget*, std::string> m_names;
	std::map<gui_widget*, std::string> m_icons;
	std::map<gui_widget*, gui_tab_bar_provider*> m_providers;
	int m_active_index = -1;
	int m_last_value;
	struct
	{
		int value = -1;
		std::string name = "OMG BEGIN_TAB NEVER CALLED!!";
		std::string icon;
		predicate_binding_provider* predicate = nullptr;
		gui_tab_bar_provider* provider = nullptr;
	} m_next;
};

class gui_tabview : public gui_widget, public gui_command_provider, public gui_controls_provider
{
public:
	gui_tabview(gui_widget* parent, const std::string& tab_image, int frame_count, int* selected,
		const gui_font_style_info& first_style, const gui_font_style_info& second_style, bool icon_tabs);
	~gui_tabview() override;

	gui_tabcontents* get_tab_contents() const { return m_contents; }
	void set_button_opacity(float opacity);
	void set_button_left_inset(int inset);
	const std::vector<gui_basic_button*>& get_tab_buttons() const { return m_tab_buttons; }
	gui_row_col* get_tab_bar_row(int tab) const;

	std::string debug_name() override { return "tab view"; }
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	void repack() override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	// Tab buttons: ids 5000 + tab index.
	void btn_command_received(int id) override;
	bool is_cmnd_btn_enabled(int id) override;
	void get_control_limits(int, float& min, float& max) override
	{
		min = 0.0f;
		max = 1.0f;
	}
	float get_control_value(int id) override;
	void set_control_value(int id, float value) override;
	bool is_control_enabled(int id) override { return is_cmnd_btn_enabled(id); }
	void begin_control_edit(int) override {}
	void end_control_edit(int) override {}
	float get_control_detent_spacing(int) override { return 0.0f; }
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	void control_subscribe(int, UTL_listener*, long, long) override {}

	static constexpr int k_first_tab_id = 5000;

private:
	void rebuild_bar();
	int tab_count() const;

	std::string m_tab_image;
	int m_frame_count;
	gui_font_style_info m_first_style, m_second_style;
	bool m_icon_tabs;
	int m_left_inset = 0;
	std::vector<gui_basic_button*> m_tab_buttons;
	std::vector<gui_row_col*> m_tab_bar_rows;
	int m_built_tab_count = 0;
	int m_last_drawn_index = -1;
	gui_packer* m_root = nullptr;
	gui_packer* m_buttons_packer = nullptr;
	gui_row_col* m_button_row = nullptr;
	gui_widget* m_vertical_separator = nullptr;
	gui_widget* m_horizontal_separator = nullptr;
	gui_widget* m_layering = nullptr;
	gui_tabcontents* m_contents = nullptr;
	// The highlight bindings live in the owning controller and may be polled after this view is
	// gone: their getters hold this token and answer false once it has expired.
	std::shared_ptr<const gui_tabview*> m_alive;
};
