#pragma once
// The declarative builder every screen builds its widget tree with: START_ opens a container under
// the current one and makes it current, END_ closes it, ADD_ adds a leaf to the current container
// and PROP_ changes the current container or the widget added last. finish hands the root to the
// controller and attaches the sub-controllers placed with ADD_wc. Pixel sizes are multiplied by
// the UI scale (truncated) and image names turned into their scale-2 names at scale 2.
//
// Misuse (an END_ with nothing open, a PROP_ on the wrong kind of widget or with nothing added) is
// a programming error and ends the program.
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_drawer.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_property_table.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_small_widgets.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/gui_widget.h"
#include "core/OGL/OGL_text_layout.h"
#include "core/OGL/colr.h"

class abstract_2_way_binding_provider;
class bool_2_way_binding_provider;
class gui_command_provider;
class gui_controls_provider;
class gui_color_provider;
class gui_tab_bar_provider;
class gui_decorator;
class gui_image_provider;
class predicate_binding_provider;
class gui_radio_button_provider;
class gui_text_provider;
class gui_widget_controller;

typedef int gui_key_filter_mask;
typedef int on_focus_action_policy;
typedef int gui_dropdown_positioning;
typedef int gui_dropdown_filterable;
class gui_filtered_dropdown_provider;
class gui_suggestible_search_provider;
typedef int gui_provider_memory;
class gui_text_provider;

// The image name to use at a UI scale: at (about) 2 the base gets "2x" before its last dot
// (a/b.png becomes a/b2x.png, arrow becomes arrow2x.); any other scale and the empty name unchanged.
std::string gui_scale_res_path(const std::string& name, float scale);

// The skin of the standard radio button for a main font needing that aligned-text height.
const char* gui_std_radio_skin_for_height(float min_aligned_height);

class gui_builder
{
public:
	// Neither the controller nor the theme is owned. A null controller hands every control a null
	// provider and takes no root at finish: the root stays the caller's (get_root).
	gui_builder(gui_widget_controller* controller, const gui_theme* theme, float ui_scale);
	// Finishes a builder still building.
	virtual ~gui_builder();
	gui_builder(const gui_builder&) = delete;
	gui_builder& operator=(const gui_builder&) = delete;

	// Installs the root in the controller, attaches the ADD_wc sub-controllers (a layout controller
	// only; the others stay the caller's) and deletes the widgets left without a parent that are
	// not the root. Once only.
	void finish();
	std::string res(const std::string& name) const { return gui_scale_res_path(name, m_ui_scale); }

	// ---- containers ----
	void START_packer(const std::string& name);
	void START_packer(const std::string& image, bkgnd_mode_t mode, const std::string& name);
	void START_row(gui_row_col_align_h_t h, gui_row_col_align_v_t v, const std::string& name);
	void START_col(gui_row_col_align_h_t h, gui_row_col_align_v_t v, const std::string& name);
	void START_h_div(gui_row_col_align_v_t v, const std::string& name);
	void START_v_div(gui_row_col_align_h_t h, const std::string& name);
	void START_frame(gui_row_col_align_h_t h, gui_row_col_align_v_t v, const std::string& name = {});
	void START_frame(gui_row_col_align_h_t h, gui_row_col_align_v_t v, int left, int bottom, int right, int top,
		int inner, const std::string& name = {});
	void START_aspect_ratio(float ratio);
	void START_gui_positioning_frame(gui_row_col_align_h_t h, gui_row_col_align_v_t v);
	void START_h_splitter(int first_id, int second_id, int split_id);
	void START_v_splitter(int first_id, int second_id, int split_id);
	void START_disclosure(int id, const std::string& title, gui_font_style title_style, gui_font_style second_style,
		const std::string& image, bkgnd_mode_t mode);
	void START_disclosure(int id, gui_font_style title_style, gui_font_style second_style, const std::string& image,
		bkgnd_mode_t mode);
	void START_disclosure(bool_2_way_binding_provider* open, const std::string& title, gui_font_style title_style,
		gui_font_style second_style, const std::string& image, bkgnd_mode_t mode);
	void START_disclosure(int id, bool_2_way_binding_provider* open, gui_font_style title_style,
		gui_font_style second_style, const std::string& image, bkgnd_mode_t mode);
	// Pushes the content area; as the very first container the scroll controller is the root.
	void START_scroll_controller(int h_scroll, int v_scroll, const std::string& image);
	void START_v_scroll_controller() { START_scroll_controller(0, 1, {}); }
	void START_squisher(int id);
	void START_squisher(abstract_2_way_binding_provider* b);
	void START_switcher(int id);
	void START_switcher(abstract_2_way_binding_provider* b);
	void START_switcher_swipable(int id);
	void START_switcher_navigate(int id);
	void START_grid(int columns);
	void START_ladder(bool vertical);
	void START_click_barrier();
	void START_clipper();
	void START_focus_subgroup(int id);
	void START_focus_barrier();
	void START_layering();
	// Pushes the tab contents; the tab view is the root when there is none yet.
	void START_tabview(const std::string& name, int bar_metric, int* selected_tab, bool icon_tabs);
	// Pushes the drawer, then a click barrier inside it (END_drawer pops both).
	void START_drawer(int id, gui_drawer_pos_t pos, const std::string& image, const UTL_postcard& drag_begin,
		const UTL_postcard& drag_end);
	void START_drawer(abstract_2_way_binding_provider* b, gui_drawer_pos_t pos, const std::string& image,
		const UTL_postcard& drag_begin, const UTL_postcard& drag_end);
	void START_growl_overlay();
	void START_mouse_catcher(gui_mouse_catcher_provider* p);
	// w (the caller's) moves under the current container and becomes current.
	void BEGIN_custom_container(gui_widget* w);

	void END_packer() { pop(); }
	void END_row() { pop(); }
	void END_col() { pop(); }
	void END_h_div() { pop(); }
	void END_v_div() { pop(); }
	void END_frame() { pop(); }
	void END_aspect_ratio() { pop(); }
	void END_gui_positioning_frame() { pop(); }
	void END_h_splitter() { pop(); }
	void END_v_splitter() { pop(); }
	void END_disclosure() { pop(); }
	void END_scroll_controller() { pop(); }
	void END_squisher() { pop(); }
	void END_switcher() { pop(); }
	void END_grid() { pop(); }
	void END_ladder() { pop(); }
	void END_click_barrier() { pop(); }
	void END_clipper() { pop(); }
	void END_focus_subgroup() { pop(); }
	void END_focus_barrier() { pop(); }
	void END_layering() { pop(); }
	void END_tabview() { pop(); }
	void END_drawer()
	{
		pop();
		pop();
	}
	void END_growl_overlay() { pop(); }
	void END_mouse_catcher() { pop(); }
	void END_custom_container() { pop(); }

	// ---- the current container ----
	void pack_left() { pack(gui_position_left); }
	void pack_right() { pack(gui_position_right); }
	void pack_bottom() { pack(gui_position_bottom); }
	void pack_top() { pack(gui_position_top); }
	void pack_center() { pack(gui_position_center); }
	void pack_fill() { pack(gui_position_fill); }
	void PROP_packer_set_padding(int h, int v);
	void PROP_row_col_set_padding(int left, int bottom, int right, int top, int inner);
	void PROP_row_col_set_padding(int left, int bottom, int right, int top);
	void PROP_row_col_set_inner_padding(int inner);
	void PROP_row_col_set_fill_ratio(float r);
	void PROP_widget_set_bounds(int l, int b, int r, int t);
	void split_limits(int a, int b, int c, int d);
	void PROP_scroll_controller_max_height(int h);
	// The children that follow belong to this tab (the current container is a tab contents).
	void BEGIN_tab(int id, const std::string& title, const std::string& second_text,
		predicate_binding_provider* predicate, gui_tab_bar_provider* bar_provider);
	void END_tab();

	// ---- sub-controller placeholders ----
	void ADD_wc(gui_widget_controller* sub);
	void ADD_wc_placeholder(int id);

	// ---- texts ----
	void ADD_text(int id, gui_font_type font, colr_enum colour);
	void ADD_text(int id, gui_font_style style);
	void ADD_text(abstract_2_way_binding_provider* b, gui_font_style style);
	void ADD_text(abstract_2_way_binding_provider* b, gui_font_type font, colr_enum colour);
	void ADD_text_static(const std::string& text, gui_font_type font, colr_enum colour);
	void ADD_text_static(const std::string& text, gui_font_style style);
	void ADD_edit_text(int id, gui_font_type font, gui_edit_scroll_mode mode, int width, bool live, int margin,
		bool spacious, const std::string& debug_id);
	void ADD_edit_text(abstract_2_way_binding_provider* b, gui_font_type font, gui_edit_scroll_mode mode, int width,
		bool live, int margin, bool spacious, const std::string& debug_id);

	void PROP_text_set_just(just_t j);
	void PROP_text_set_vert_just(vjust_t j);
	void PROP_text_set_width_minima(int w);
	void PROP_text_set_wrapping(bool wrap);
	void PROP_edit_text_set_fg_color_inactive(colr_enum c);
	void PROP_edit_text_set_fg_color_active(colr_enum c);
	void PROP_edit_text_set_fg_color_highlight(colr_enum c);
	void PROP_edit_text_set_highlight_color(colr_enum c);
	void PROP_edit_text_set_cursor_color(colr_enum c);
	void PROP_edit_text_set_placeholder(const std::string& text);
	void PROP_edit_text_set_placeholder_color(colr_enum c);
	void PROP_edit_text_set_keyboard_filter(gui_edit_text_key_filter f);

	// ---- buttons with the caller's skins ----
	void ADD_action_button(const std::string& skin, int command_id, const std::string& label, gui_font_type font,
		colr_enum colour, bool f1, bool f2, gui_aspect_control_t aspect, bool f3, gui_command_provider* p);
	void ADD_action_button(const std::string& skin, int command_id, const std::string& label, gui_font_style style,
		bool f1, bool f2, gui_aspect_control_t aspect, bool f3, gui_command_provider* p);
	void ADD_action_button_dynamic_text(const std::string& skin, int command_id, gui_font_type font, colr_enum colour,
		bool f1, bool f2, gui_aspect_control_t aspect, bool f3, gui_command_provider* p);
	void ADD_action_button_dynamic_text(const std::string& skin, int command_id, gui_font_style style, bool f1, bool f2,
		gui_aspect_control_t aspect, bool f3, gui_command_provider* p);
	void ADD_toggle_button(const std::string& skin, int id, const std::string& label, gui_font_type font,
		colr_enum colour, bool f1, bool f2);
	void ADD_toggle_button(const std::string& skin, int id, const std::string& label, gui_font_style style, bool f1,
		bool f2);
	void ADD_momentary_button(const std::string& skin, int id, const std::string& label, gui_font_type font,
		colr_enum colour, bool f1, bool f2);
	void ADD_momentary_button(const std::string& skin, int id, const std::string& label, gui_font_style style, bool f1,
		bool f2);
	void ADD_radio_button(const std::string& skin, int group_id, int id, gui_radio_button_provider* p, bool f2,
		bool f3);
	void ADD_action_button_with_icon(const std::string& skin, const std::string& icon, just_t icon_just,
		int command_id, const std::string& label, gui_font_style style, bool f1);
	void ADD_action_button_with_icon(const std::string& skin, const std::string& icon, just_t icon_just,
		gui_command_provider* p, const std::string& label, gui_font_style style, bool f1);
	void ADD_action_button_dynamic_text_with_icon(const std::string& skin, const std::string& icon,
		just_t icon_just, int command_id, gui_font_style style, bool f1);
	void ADD_swipe_rocker(const std::string& image, int id, int a, int b, bool vertical);
	// The three images unscaled.
	void ADD_page_control(int id, const std::string& dot, const std::string& track, const std::string& position);

	// ---- standard buttons ----
	void ADD_action_button_std_text(const std::string& label, int command_id);
	void ADD_toggle_button_std_text(const std::string& label, int id, gui_font_style style);
	void ADD_toggle_button_std_text(const std::string& label, abstract_2_way_binding_provider* b,
		gui_font_style style);
	void ADD_toggle_button_dynamic_text(int id, gui_font_style style);
	void ADD_radio_button_std_text(const std::string& label, int group_id, int id, gui_font_style style,
		const std::string& focus_image);
	void ADD_action_button_std_icon(const std::string& icon, int command_id);
	void ADD_toggle_button_std_icon(const std::string& icon, int id);
	void ADD_radio_button_std_icon(const std::string& icon, int group_id, int id);

	// ---- button properties ----
	void PROP_button_set_all_label(const std::string& t, colr_enum c);
	void PROP_button_set_phase_label(button_state_t state, const std::string& t, colr_enum c);
	void PROP_button_set_label_wrapping(int policy);
	void PROP_button_set_width_minima(int a, int b);
	void PROP_button_set_height_minima(int h);
	void PROP_button_set_icon_padding(int p);
	void PROP_button_ignore_asset_width_in_size_calculations();
	void PROP_button_set_label_align(just_t j);
	void PROP_button_make_toggle_into_checkbox();
	void PROP_button_set_focus_res(const std::string& image) { PROP_set_focus_res(image); }

	// ---- image radio groups and segmented controls ----
	void BEGIN_image_radio_group(const std::string& image, colr_enum colour, int* selection);
	void ADD_image_radio_button(const std::string& image, int a, int b, int c, int d, int id);
	void END_image_radio_group();
	void BEGIN_segmented_control(const std::string& first, const std::string& middle, const std::string& last,
		gui_font_type font, colr_enum colour, int min_width);
	void BEGIN_segmented_control(const std::string& first, const std::string& middle, const std::string& last,
		gui_font_style style, int min_width);
	void ADD_segment(int id, const std::string& label);
	void PROP_segment_state_color(int id, button_state_t state, colr_enum colour);
	void END_segmented_control();

	// ---- images and placards ----
	// The image does not own p; clip makes it clip its children.
	void ADD_image(int id, gui_image_provider* p, pos_t h, pos_t v, float opacity, gui_aspect_control_t aspect,
		bool clip);
	void ADD_image_static(const std::string& image, pos_t h, pos_t v, float opacity, gui_aspect_control_t aspect,
		bool clip);
	void ADD_image_static(const std::string& image, int id, pos_t h, pos_t v, gui_aspect_control_t aspect, bool clip);
	// The drawing scale of the last-added image, unscaled.
	void PROP_image_set_scale(float scale);
	// The placard owns the text's provider.
	void ADD_placard_label(const std::string& text);
	void ADD_placard_dynamic(int id);
	void ADD_placard_image_h(const std::string& image);
	void ADD_placard_image_v(const std::string& image);

	// ---- spacers ----
	void ADD_spacer_h(int w);
	void ADD_spacer_v(int h);
	// Zero-sized, for fill ratios.
	void ADD_spacer();
	// Subscribes to the id only with a controller.
	void ADD_dynamic_spacer(int id, gui_orientation_t o);
	void ADD_dynamic_spacer(abstract_2_way_binding_provider* b, gui_orientation_t o);

	// ---- sliders, dials and number fields ----
	void ADD_slider(int id, const std::string& i1, const std::string& i2, const std::string& i3, const std::string& i4,
		const std::string& i5, bool vertical, float size);
	void ADD_slider(int id, const std::string& i1, const std::string& i2, const std::string& i4, bool vertical,
		float size);
	void ADD_slider(gui_controls_provider* p, const std::string& i1, const std::string& i2, const std::string& i3,
		const std::string& i4, const std::string& i5, bool vertical, float size);
	// The slider owns the detent wrapper over the controller.
	void ADD_detent_slider(int id, float spacing, const std::string& i1, const std::string& i2, const std::string& i3,
		const std::string& i4, const std::string& i5, bool vertical, float size);
	void ADD_detent_slider(int id, float spacing, const std::string& i1, const std::string& i2, const std::string& i4,
		bool vertical, float size);
	void ADD_graph_slider(gui_controls_provider* p, const std::string& i1, const std::string& i2,
		abstract_2_way_binding_provider* centre);
	void ADD_wind_dial(int id, const std::string& i1, const std::string& i2, gui_direction_convention c);
	void ADD_wind_dial(abstract_2_way_binding_provider* b, const std::string& i1, const std::string& i2,
		gui_direction_convention c);
	void ADD_number_field(int id, gui_font_type font, int digits, int decimals);
	void ADD_number_field(abstract_2_way_binding_provider* b, gui_font_type font, int digits, int decimals);

	// ---- search boxes and dropdowns (gui_dropdown_builder.cpp) ----
	void ADD_search_text(gui_text_provider* p, const std::string& debug_id, UTL_postcard on_enter,
		UTL_postcard on_cancel);
	void ADD_search_text(gui_text_provider* p, on_focus_action_policy policy, const std::string& debug_id,
		UTL_postcard on_enter, UTL_postcard on_cancel);
	void ADD_search_text(int id, const std::string& debug_id, UTL_postcard on_enter, UTL_postcard on_cancel);
	void ADD_dropdown(int id);
	void ADD_dropdown_v11(int id);
	void ADD_filtered_dropdown(int id, gui_dropdown_positioning pos, gui_dropdown_filterable filt,
		const std::string& image);
	void ADD_filtered_dropdown(gui_filtered_dropdown_provider* p, bool owns, gui_dropdown_positioning pos,
		gui_dropdown_filterable filt, const std::string& image);
	// The label justification of the last-added dropdown.
	void PROP_dropdown_set_just(just_t j);
	// The builder's controller offers the matches. Defined with the combo box.
	void ADD_combo_box(int id, gui_font_type font, int n);
	// The positioning is accepted for callers and unused: the bar places its own popup. Defined
	// with the search bar.
	void ADD_suggestible_search(gui_suggestible_search_provider* p, gui_provider_memory m, gui_dropdown_positioning);

	// ---- general ----
	// Changes nothing: the stationary slider is not built.
	void ADD_stationary_slider(int, const std::string&, bool) {}
	void ADD_custom_widget(gui_widget* w);
	void PROP_set_float(gui_property_t key, float v);
	void PROP_set_string(gui_property_t key, const std::string& v);
	void PROP_set_enum(gui_property_t key, gui_enum_t v);
	void PROP_set_help_tip(const std::string& text);
	void PROP_set_focus_res(const std::string& image);
	void PROP_set_keyboard_filter_mask(gui_key_filter_mask m);
	// Re-keys the newest ADD_wc entry when the widget is its placeholder.
	void PROP_set_id(int id);
	// The caller's decorator, owned by the last-added widget from now on.
	void PROP_add_decorator(gui_decorator* d);

	// ---- decorators of the last-added widget, which owns them ----
	void PROP_add_decorator_frame(const std::string& depth, const std::string& overlay);
	void PROP_add_decorator_solid_bkgnd(colr_enum c, float alpha);
	void PROP_add_decorator_solid_bkgnd(gui_color_provider* p);
	// The radius is not scaled.
	void PROP_add_decorator_rounded_solid_bkgnd(int radius, colr_enum c, float alpha,
		predicate_binding_provider* when = nullptr);
	void PROP_add_decorator_rounded_solid_bkgnd(int radius, gui_color_provider* p);
	void PROP_add_decorator_focus_ring(const std::string& image, bool always);
	void PROP_add_decorator_focus_ring(const std::string& image, predicate_binding_provider* when);
	void PROP_add_decorator_tex_bkgnd(const std::string& image, float alpha, pos_t h, pos_t v);
	void PROP_add_decorator_tex_overlay(const std::string& image, float alpha, pos_t h, pos_t v);
	void PROP_add_decorator_clipped_rrect(float radius);

	// ---- state, for callers and tests ----
	gui_widget* get_root() const { return m_root; }
	gui_widget* get_last_added() const { return m_last_added; }
	// Null with nothing open.
	gui_widget* get_current_container() const
	{
		return m_container_stack.empty() ? nullptr : m_container_stack.back();
	}
	int get_stack_depth() const { return (int)m_container_stack.size(); }
	float get_ui_scale() const { return m_ui_scale; }
	bool is_finished() const { return m_finished; }
	const std::unordered_map<int, gui_widget_controller*>& get_placeholders() const { return m_placeholders; }

protected:
	// A value times the UI scale, truncated toward zero.
	int scaled(int v) const { return (int)((float)v * m_ui_scale); }
	gui_widget* parent() const { return get_current_container(); }
	// The START_ rule: pushed, last added, root only when there is none.
	void push(gui_widget* w) { push(w, w); }
	// The same when the pushed widget (inner) is not the one created (outer, the root candidate).
	void push(gui_widget* outer, gui_widget* inner);
	void pop();
	// The ADD_ rule: last added, and the root (replacing any) with nothing open.
	void leaf(gui_widget* w);
	// The last-added widget as T; fatal when there is none or it is of another kind.
	template <class T>
	T* last_as(const char* op);
	template <class T>
	T* current_as(const char* op);

	gui_controls_provider* controls_provider() const;
	gui_text_provider* text_provider() const;
	gui_command_provider* command_provider() const;
	gui_radio_button_provider* radio_provider() const;
	std::string focus_res() const;

	gui_widget_controller* m_controller;
	const gui_theme* m_theme;
	float m_ui_scale;

private:
	void pack(gui_enum_t position);
	void start_row_col(gui_orientation_t o, gui_row_col::fill_t fill, gui_row_col_align_h_t h,
		gui_row_col_align_v_t v, const std::string& name);
	// Orphans: created without a parent while a root exists, or the root an ADD_ replaced.
	void note_orphan(gui_widget* w);
	void add_std_push_button(const std::string& skin, int command_id, gui_command_provider* p);
	void add_slider(int id, gui_controls_provider* p, const std::string& i1, const std::string& i2,
		const std::string& i3, const std::string& i4, const std::string& i5, bool vertical, float size, bool owns);
	void add_std_toggle(const std::string& label, int id, gui_controls_provider* p, gui_font_style style);

	bool m_finished = false;
	std::vector<gui_widget*> m_container_stack;
	gui_widget* m_last_added = nullptr;
	gui_widget* m_root = nullptr;
	std::vector<gui_widget*> m_orphans;
	int32_t m_next_placeholder_id = (int32_t)0x80000002u;
	std::unordered_map<int, gui_widget_controller*> m_placeholders;

	bool m_in_image_radio_group = false;
	std::string m_image_radio_group_res;
	colr_enum m_image_radio_group_color = 75;
	int* m_image_radio_selection = nullptr;

	bool m_in_segmented_control = false;
	std::string m_segment_res_first, m_segment_res_middle, m_segment_res_last;
	int m_segment_min_width = 0;
	gui_font_style_info m_segment_style;
	std::map<int, std::string> m_segments;
	std::multimap<int, std::pair<button_state_t, colr_enum>> m_segment_state_colors;
};
