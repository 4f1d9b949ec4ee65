#pragma once
// A gallery of the house-style controls, built with the house builder: a tab view whose pages
// each show one family (buttons; fields, checkboxes and sliders; rows; labelled sliders and
// layouts; the centred window). The controller answers every id the pages use with fixed values,
// so the pages look the same on every run: disabled ids disabled, checkboxes on, sliders at half,
// the progress bar at 40 %.
//
// A page is one function; to add one, write the function and append it to the list the gallery
// is made with (gallery_standard_pages() gives the standard list).
#include <functional>
#include <string>
#include <vector>

#include "core/GUI/gui_widget_controller.h"

class v11_ui_builder;
class gui_tabview;
class bool_2_way_binding_provider;

namespace skv_test {

class gallery_controller;

struct gallery_page
{
	std::string title;
	// Adds the page's content to the current column (or, unscrolled, to the tab).
	std::function<void(v11_ui_builder&, gallery_controller&)> build;
	// In a scrolling tab page (BEGIN_scrolling_tab_contents), else straight in the tab.
	bool scrolling = true;
};

// Ids the gallery's provider knows.
enum : int
{
	gallery_first_disabled_id = 100,  // 100..199: disabled commands and controls
	gallery_first_text_id = 200,      // 200..299: texts "Text <id>"
	gallery_path_id = 250,            // the file picker's path
	gallery_validation_text_id = 251, // a validation message
	gallery_first_checked_id = 300,   // 300..399: on
	gallery_first_slider_id = 400,    // 400..499: at half
	gallery_radio_group = 7,          // choice 2 selected
};

void gallery_page_buttons(v11_ui_builder& b, gallery_controller& g);
void gallery_page_fields(v11_ui_builder& b, gallery_controller& g);
void gallery_page_rows(v11_ui_builder& b, gallery_controller& g);
void gallery_page_labelled_sliders(v11_ui_builder& b, gallery_controller& g);
void gallery_page_centered_window(v11_ui_builder& b, gallery_controller& g);
std::vector<gallery_page> gallery_standard_pages();

class gallery_controller : public gui_layout_widget_controller
{
public:
	explicit gallery_controller(std::vector<gallery_page> pages = gallery_standard_pages());
	~gallery_controller() override;

	// Builds the pages into this controller's root (once).
	void build();
	int page_count() const { return int(m_pages.size()); }
	const gallery_page& page(int i) const { return m_pages[size_t(i)]; }
	// Shows page i.
	void select(int i);
	gui_tabview* tab_view() const { return m_tab_view; }

	// The progress the progress bar shows (0..1).
	float progress = 0.4f;
	// Widgets the tests look at, found after building: the rows page's first progress bar, its
	// validation box and "Port" field, the centred window's panel.
	gui_widget* progress_bar = nullptr;
	gui_widget* validation_box = nullptr;
	gui_widget* edit_field = nullptr;
	gui_widget* centered_panel = nullptr;

	void get_text(int id, std::string& out) override;
	bool can_edit(int) override { return true; }
	float get_control_value(int id) override;
	bool is_control_enabled(int id) override { return !is_disabled(id); }
	bool is_cmnd_btn_enabled(int id) override { return !is_disabled(id); }
	// The third filter choice is disabled.
	bool is_rad_btn_enabled(int, int id) override { return id != 3; }
	int get_selected_rad_btn(int group) override { return group == gallery_radio_group ? 2 : -1; }

	// The progress bar's provider.
	gui_controls_provider* progress_provider();
	// A binding to an open disclosure.
	bool_2_way_binding_provider* disclosure_open();

private:
	static bool is_disabled(int id) { return id >= gallery_first_disabled_id && id < gallery_first_text_id; }

	std::vector<gallery_page> m_pages;
	int m_selected = 0;
	bool m_disclosure_open = true;
	gui_tabview* m_tab_view = nullptr;
	struct progress_source;
	progress_source* m_progress = nullptr;
};

} // namespace skv_test
