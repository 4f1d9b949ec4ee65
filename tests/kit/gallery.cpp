/*
 * Builds a tabbed showcase of the GUI builder's controls for tests and answers their questions
 * with fixed values. gallery_standard_pages lists page functions, and build() runs each one
 * between a tab's begin and end calls, handing it the builder and the controller. The pages pass
 * control ids taken from ranges, and get_text and get_control_value look at the range alone, so
 * what a control shows follows from its id. Progress bars go through a separate provider that
 * reads the controller's progress field. Once the tabs exist, build() finds a few widgets by debug
 * name and keeps pointers to them.
 */
#include "kit/gallery.h"

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_sliders.h"
#include "core/GUI/gui_tab_view.h"
#include "core/GUI/v11_ui_builder.h"

namespace skv_test {

// Answers the progress bar's one control (id -1).
struct gallery_controller::progress_source : gui_controls_provider
{
	explicit progress_source(gallery_controller* g) : g(g) {}
	void get_control_limits(int, float& min, float& max) override
	{
		min = 0.0f;
		max = 1.0f;
	}
	// Read afresh on each call, so a new g->progress shows at the next query. The id is ignored.
	float get_control_value(int) override { return g->progress; }
	// Drops the value: a control on this provider can't change progress, only code that writes the
	// field can.
	void set_control_value(int, float) override {}
	bool is_control_enabled(int) override { return true; }
	void begin_control_edit(int) override {}
	void end_control_edit(int) override {}
	float get_control_detent_spacing(int) override { return 0.0f; }
	// Empties the caller's vector so that entries from an earlier query don't stay as markings.
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	// Keeps no listener, so a change of progress is not announced from here.
	void control_subscribe(int, UTL_listener*, long, long) override {}
	// Not owned. The controller creates this object and deletes it in its destructor, so the
	// pointer holds for the object's whole life.
	gallery_controller* g;
};

namespace {

// Depth-first search that tests a widget before its children and stops at the first match. w
// itself can be the result; null means that nothing in the subtree matched.
gui_widget* gallery_find(gui_widget* w, const std::function<bool(gui_widget*)>& match)
{
	if (match(w))
		return w;
	for (int i = 0; i < w->count_children(); ++i)
		if (gui_widget* f = gallery_find(w->get_nth_child(i), match))
			return f;
	return nullptr;
}

// Matches any debug name that contains name, so a longer name counts too, and the first one in
// tree order wins. Pick a string specific enough for the widget meant.
gui_widget* gallery_named(gui_widget* w, const std::string& name)
{
	return gallery_find(w, [&](gui_widget* x) { return x->debug_name().find(name) != std::string::npos; });
}

// A labelled line of controls.
void gallery_row(v11_ui_builder& b, const std::string& name)
{
	// The row stays open on return: the caller adds its controls and then calls END_row.
	b.START_row(gui_rc_left, gui_rc_v_center, name);
	b.PROP_row_col_set_padding(0, 4, 0, 4, 8);
}

} // namespace

void gallery_page_buttons(v11_ui_builder& b, gallery_controller& g)
{
	b.BUILD_block_header("Push buttons", v11_ui_builder::header_spacing_after);
	gallery_row(b, "Minor buttons");
	b.ADD_minor_btn("Minor", 1, 80, 8);
	b.ADD_minor_btn_disableable("Minor off", gallery_first_disabled_id + 1, 80, 8);
	b.ADD_minor_btn_dynamic_text(gallery_first_text_id + 1, false, 80, 8);
	b.ADD_minor_btn_dark_dynamic_text(gallery_first_text_id + 2, 80, 8);
	b.ADD_minor_btn_dark_dynamic_text(gallery_first_disabled_id + 2, 80, 8);
	// Passes the controller itself where its neighbours pass an id, to exercise the overload that
	// takes a provider.
	b.ADD_minor_btn("Provider", &g, 80, 8);
	b.END_row();
	gallery_row(b, "Major buttons");
	b.ADD_major_btn("Major", 2, 80, 8);
	b.ADD_major_btn_disableable("Major off", gallery_first_disabled_id + 3, 80, 8);
	b.ADD_major_btn_dynamic_text(gallery_first_text_id + 3, true, 80, 8);
	b.END_row();
	gallery_row(b, "Tertiary buttons");
	b.ADD_tertiary_btn("Tertiary", 3, 80, 8);
	b.ADD_tertiary_btn_disableable("Tertiary off", gallery_first_disabled_id + 4, 80, 8);
	b.ADD_tertiary_btn_dynamic_text(gallery_first_text_id + 4, true);
	b.END_row();

	b.BUILD_block_header("Icon, text and back buttons", v11_ui_builder::header_spacing_after);
	gallery_row(b, "Icon buttons");
	b.ADD_icon_button("icon_magnifying_glass.png", 4, false, false);
	b.ADD_icon_button("icon_back.png", gallery_first_disabled_id + 5, false, false);
	b.ADD_icon_button("option_button.png", &g, false, false);
	b.END_row();
	gallery_row(b, "Text buttons");
	b.ADD_text_btn("Text button", 5, false);
	b.ADD_text_btn("Alternate", 6, true);
	b.ADD_text_btn("Text off", gallery_first_disabled_id + 6, false);
	b.ADD_text_btn_dynamic_text(gallery_first_text_id + 5, false);
	b.END_row();
	gallery_row(b, "Back buttons");
	b.ADD_back_btn("Back", 7, false);
	b.ADD_back_btn("Back alternate", 8, true);
	b.ADD_back_btn("Back off", gallery_first_disabled_id + 7, false);
	b.ADD_back_btn_dynamic_text(gallery_first_text_id + 6, false);
	b.END_row();

	b.BUILD_block_header("Toggles and radios", v11_ui_builder::header_spacing_after);
	gallery_row(b, "Segmented toggles");
	// Has to follow gallery_row, which sets the padding of the row it opens.
	b.PROP_row_col_set_inner_padding(0);
	b.ADD_left_toggle_btn("Left", gallery_first_checked_id + 1);
	b.ADD_center_toggle_btn("Centre", 9);
	b.ADD_right_toggle_btn("Right", gallery_first_disabled_id + 8);
	b.END_row();
	gallery_row(b, "Filter radios");
	b.ADD_filter_radio_btn("All", gallery_radio_group, 1, &g);
	b.ADD_filter_radio_btn("Installed", gallery_radio_group, 2, &g);
	b.ADD_filter_radio_btn("Updates", gallery_radio_group, 3, &g);
	b.END_row();
}

void gallery_page_fields(v11_ui_builder& b, gallery_controller& g)
{
	b.BUILD_block_header("Checkboxes", v11_ui_builder::header_spacing_after);
	// An id in the checked range makes get_control_value answer 1, which is what turns this box
	// on.
	b.ADD_small_checkbox("Small, on", gallery_first_checked_id + 2, "A help tip", 0);
	b.ADD_small_checkbox("Small, off", 10, "", 0);
	b.ADD_small_checkbox("Small, disabled", gallery_first_disabled_id + 9, "", 0);
	b.ADD_small_checkbox_dynamic_text(gallery_first_text_id + 7, "", 1);
	b.ADD_large_checkbox("Large, on", gallery_first_checked_id + 3, "", 1);
	// The state comes from the getter, not from an id. The explicit std::function selects that
	// bind_bool overload; disclosure_open() uses the one that takes an address.
	b.ADD_large_checkbox("Large, bound", g.bind_bool(std::function<bool()>([] { return true; })), "", 0, 42);

	b.BUILD_block_header("Text fields", v11_ui_builder::header_spacing_after);
	gallery_row(b, "Edit fields");
	b.ADD_edit_text(gallery_first_text_id + 8, 10, false, "Ten characters");
	b.ADD_edit_text_spacious(gallery_first_text_id + 9, 16, false, "Spacious");
	// Ids in the slider range have two answers: 0.5 from get_control_value and "50 %" from
	// get_text.
	b.ADD_number_field(gallery_first_slider_id + 1, 5, 2);
	b.END_row();

	b.BUILD_block_header("Sliders", v11_ui_builder::header_spacing_after);
	b.ADD_h_slider(gallery_first_slider_id + 2, 4, "Half way");
	b.ADD_detent_slider(gallery_first_slider_id + 3, 0.25f);
	// Shows g.progress like the progress bars do, and edits to it are dropped by progress_source.
	b.ADD_graph_slider(g.progress_provider(), nullptr);
	b.ADD_h_separator();
}

void gallery_page_rows(v11_ui_builder& b, gallery_controller& g)
{
	b.BUILD_block_header("Progress", v11_ui_builder::header_spacing_after);
	b.BUILD_progress_bar(g.progress_provider(), gallery_first_text_id + 10);
	b.BUILD_progress_bar(g.progress_provider(), -1);

	b.BUILD_block_header("Values", v11_ui_builder::header_spacing_none);
	b.BUILD_non_editable_inline_text("Version", gallery_first_text_id + 11, 40.0f);
	// build() looks for "Port text_box" to set edit_field, so keep this label and that string in
	// step.
	b.BUILD_editable_inline_text("Port", "tcp", gallery_first_text_id + 12, 6, false, false);
	b.BUILD_editable_inline_text("Shifted", "s", gallery_first_text_id + 13, 4, true, false);
	b.BUILD_data_display_left_aligned("Size", "2.4 GB", 30.0f);
	b.BUILD_data_display_right_aligned("Files", gallery_first_text_id + 14, 4);
	b.BUILD_data_display_centered("Status", "Ready", 0);

	b.BUILD_mission_block_header("Mission header", v11_ui_builder::header_spacing_after);
	b.BUILD_freeflight_block_header("Options", 11, "Advanced", 12, "Info", nullptr);
	b.BUILD_file_picker("Install folder", gallery_path_id, gallery_first_text_id + 15, "Change", 13, 0);
	b.BUILD_validation_error("The folder is not writable", 0, 4, 0, 4, "");
	// Takes an id where the box above has literal text; get_text answers it with "Not enough free
	// space".
	b.BUILD_validation_error(gallery_validation_text_id, 0, 4, 0, 4, "");
}

void gallery_page_labelled_sliders(v11_ui_builder& b, gallery_controller& g)
{
	b.BUILD_block_header("Sliders with labels", v11_ui_builder::header_spacing_after);
	b.BUILD_continuous_slider("Volume", gallery_first_slider_id + 4, 4);
	b.BUILD_continuous_slider_tighter("Speed", gallery_first_slider_id + 5, 30.0f, "", 4);
	b.BUILD_continuous_slider_editable("Limit", "MB/s", gallery_first_slider_id + 6, 5, 4);
	b.BUILD_continuous_slider_editable_stacked("Cache", "GB", gallery_first_slider_id + 7, 4);
	b.BUILD_direction_picker_tight("Wind", gallery_first_slider_id + 8, 30.0f, 0);
	b.START_disclosure(g.disclosure_open(), "Details");
	b.ADD_text_static("Inside the disclosure", 3);
	b.END_disclosure();
	b.START_percent_padded_layout(10.0f, 0.0f);
	b.ADD_text_static("Padded ten percent", 3);
	// Repeats the percentages given to START_percent_padded_layout; change both calls together.
	b.END_percent_padded_layout(10.0f, 0.0f);
}

// The controller parameter is unnamed because nothing here needs it, but the signature must fit
// gallery_page.
void gallery_page_centered_window(v11_ui_builder& b, gallery_controller&)
{
	b.START_centered_window("Install location", "Continue", 14, "Details", gallery_first_checked_id + 4, "Help",
		15, 60);
	b.ADD_text_static("Choose where the files go. The folder needs 2.4 GB of free space.", 3);
	b.ADD_small_checkbox("Create a desktop shortcut", gallery_first_checked_id + 5, "", 1);
	b.END_centered_window();
}

// The order sets the index that select() takes: 0 is Buttons, 4 is Window. The last field chooses
// between a scrolling and a plain tab.
std::vector<gallery_page> gallery_standard_pages()
{
	return {
		{"Buttons", gallery_page_buttons, true},
		{"Fields", gallery_page_fields, true},
		{"Rows", gallery_page_rows, true},
		{"Sliders", gallery_page_labelled_sliders, true},
		{"Window", gallery_page_centered_window, false},
	};
}

// Creates no widgets; that waits for build(). Passing this so early is fine because
// progress_source only stores it.
gallery_controller::gallery_controller(std::vector<gallery_page> pages)
	: gui_layout_widget_controller("gallery"), m_pages(std::move(pages)), m_progress(new progress_source(this))
{
}

gallery_controller::~gallery_controller()
{
	// The widgets (deleted by the base) keep the pointer but do not use it when they go.
	delete m_progress;
}

gui_controls_provider* gallery_controller::progress_provider() { return m_progress; }

bool_2_way_binding_provider* gallery_controller::disclosure_open()
{
	// Null if the object bind_bool returns does not implement the two-way interface.
	return dynamic_cast<bool_2_way_binding_provider*>(bind_bool(&m_disclosure_open));
}

void gallery_controller::build()
{
	// A second call returns here, so the tabs are not added twice.
	if (m_tab_view)
		return;
	{
		// The inner scope destroys the builder before the lookups below walk the widget tree.
		v11_ui_builder b(this, false);
		// The view gets the address of m_selected, so the member must stay in place while the view
		// uses it.
		m_tab_view = b.START_tabview(&m_selected, false);
		for (int i = 0; i < page_count(); ++i)
		{
			const gallery_page& p = m_pages[size_t(i)];
			if (p.scrolling)
			{
				b.BEGIN_scrolling_tab_contents(i, p.title);
				p.build(b, *this);
				b.END_scrolling_tab_contents();
			}
			else
			{
				b.BEGIN_tab(i, p.title, std::string(), nullptr, nullptr);
				p.build(b, *this);
				b.END_tab();
			}
		}
		b.END_tabview();
	}
	gui_widget* root = get_root_widget();
	// With pages that hold no progress bar the container isn't found and progress_bar keeps its
	// earlier value, whereas edit_field and validation_box are set to null when their search
	// fails.
	if (gui_widget* bar = gallery_named(root, "Progress bar container"))
		progress_bar = bar->get_nth_child(0);
	edit_field = gallery_named(root, "Port text_box");
	validation_box = gallery_named(root, "Validation error text inner");
	if (gui_widget* inner = gallery_named(root, "Centered window inner packer"))
		centered_panel = inner->get_parent();
}

// Does nothing before build(). The index is not checked; it is sent on as a button command, so
// select(4) sends k_first_tab_id + 4.
void gallery_controller::select(int i)
{
	if (m_tab_view)
		m_tab_view->btn_command_received(gui_tabview::k_first_tab_id + i);
}

// The two single ids are tested before the ranges, so they win even if they lie inside one. Ranges
// exclude their upper end, and an unknown id clears out so that the caller's old text does not
// remain.
void gallery_controller::get_text(int id, std::string& out)
{
	if (id == gallery_path_id)
		out = "/opt/installer/library";
	else if (id == gallery_validation_text_id)
		out = "Not enough free space";
	else if (id >= gallery_first_text_id && id < gallery_first_checked_id)
		out = "Text " + std::to_string(id);
	else if (id >= gallery_first_slider_id && id < gallery_first_slider_id + 100)
		out = "50 %";
	else
		out.clear();
}

// Checked ids read as 1 and the 100 slider ids as 0.5. The id gallery_first_slider_id + 100 is
// already outside and reads as 0, like the rest.
float gallery_controller::get_control_value(int id)
{
	if (id >= gallery_first_checked_id && id < gallery_first_slider_id)
		return 1.0f;
	if (id >= gallery_first_slider_id && id < gallery_first_slider_id + 100)
		return 0.5f;
	return 0.0f;
}

} // namespace skv_test
