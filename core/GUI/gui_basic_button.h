#pragma once
// The base of every clickable button: a skin cut into a vertical stack of cells (one per visual
// phase), a label and an icon per phase, the focus ring, the press / release / cancel logic and
// the minimum sizes. What a click means, and whether the button is enabled or on, is the
// subclass's, answered from its provider.
#include <string>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_swipe_drag_gesture_detector.h"
#include "core/GUI/gui_widget.h"
#include "core/OGL/OGL_text_layout.h"

enum button_state_t : int
{
	button_normal = 0,
	button_pressed = 1,
	button_hovered = 2,
	button_on = 3,
	button_on_pressed = 4,
	button_disabled = 5,
	button_disabled_on = 6,
};
inline constexpr int k_button_phases = 7;

// Pure phase choice: enabled and on as the provider says, pressed by the button, hovered over the
// visible bounds, and whether the hover phase is ever shown.
button_state_t gui_button_phase(bool enabled, bool on, bool pressed, bool hovered, bool hover_phase);

// The mouse position (mnw) in the box, half-open.
bool gui_is_mouse_in_box(const int* box);
bool gui_is_mouse_in_box(const Bbox2& box);
bool gui_is_mouse_in_box(const float* box);
// Draws the widget's focus image around it when it holds the keyboard focus.
void gui_draw_focus_if_necessary(OGL_draw_context* ctx, gui_widget* widget, const std::string& focus_res);

class gui_basic_button : public gui_widget
{
public:
	gui_basic_button(int id, gui_widget* parent, const std::string& skin, const std::string& focus_res, int skin_rows,
		bool stretch_skin, const gui_font_style_info& style, gui_aspect_control_t skin_aspect,
		bool whole_widget_clickable, bool hover_phase, gui_upsizing_mode mode);

	// ---- widget ----
	bool can_take_focus() override { return is_enabled() != 0; }
	bool handle_controller_input(controller_button, int) override { return false; }
	void will_lose_focus() override;
	std::string get_text() override;
	std::string debug_name() override { return get_text(); }
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int button) override;
	// Over the clickable bounds, half-open (the phase uses the visible bounds instead).
	bool is_hovered() const override;
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;
	bool gesture_can_begin(const gui_gesture_recognizer* r) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	// ---- button ----
	virtual std::string get_resource() const { return m_skin; }
	virtual int is_enabled() const = 0;
	virtual int is_on() const = 0;
	virtual void got_down_click() {}
	virtual void got_up_click() {}
	virtual void got_action_click() = 0;
	virtual void get_background_bounds(int* out) const;
	virtual void get_icon_bounds(int* out) const;
	virtual void get_textured_bounds(int* out) const;
	virtual void get_clickable_bounds(int* out) const;
	virtual void draw_focus_if_necessary(OGL_draw_context* ctx);

	button_state_t get_state_now() const;

	bool set_phase_label(button_state_t phase, const std::string& text);
	bool set_phase_label(button_state_t phase, const std::string& text, colr_enum color);
	bool set_phase_label(button_state_t phase, const std::string& text, const gui_font_style_info& style);
	bool set_all_label(const std::string& text);
	bool set_all_label(const std::string& text, colr_enum color);
	void set_phase_pic(button_state_t phase, int row);
	void set_all_pic(int row);
	void reset_image_stack(int rows, const int* pics, int icon_padding);
	void set_all_icon(const std::string& icon, int icon_rows, int row, colr_enum color);
	void set_phase_icon(button_state_t phase, int row, colr_enum color);
	void set_icon_align(just_t a) { m_icon_align = a; }
	void set_icon_keep_aspect_ratio(gui_aspect_control_t a) { m_icon_aspect = a; }
	void set_label_align(just_t a) { m_label_align = a; }
	void set_label_wrapping(bool w) { m_label_wrapping = w; }
	void ignore_asset_width_in_size_calculations() { m_ignore_asset_width = true; }
	void set_icon_padding(int p);
	void set_height_minima(int h);
	void set_width_minima(int w, int margin);

	// The label's anchor x and available width for the justification in bounds.
	float get_text_x(just_t just, const int* bounds) const;
	float text_width(float widget_width) const;
	// Lines times the phase-0 font's aligned-text height; the line count goes to *lines.
	float measure_height(const std::string& text, float width, int* lines) const;

	int get_skin_rows() const { return m_skin_rows; }
	int get_phase_pic(button_state_t phase) const { return m_pics[phase]; }
	const gui_font_style_info& get_phase_style(button_state_t phase) const { return m_styles[phase]; }
	bool is_pressed() const { return m_pressed != 0; }
	const gui_swipe_drag_gesture_detector& get_swipe_detector() const { return m_swipe; }
	const std::string& get_phase_label(button_state_t phase) const { return m_labels[phase]; }
	const std::string& get_icon() const { return m_icon; }
	int get_width_minimum() const { return m_width_minimum; }
	int get_label_margin() const { return m_label_margin; }
	int get_height_minimum() const { return m_height_minimum; }
	int get_icon_padding() const { return m_icon_padding; }
	gui_upsizing_mode upsizing_mode() const { return m_upsizing; }
	bool is_skin_stretched() const { return m_stretch_skin; }
	gui_aspect_control_t get_skin_aspect() const { return m_skin_aspect; }
	bool has_hover_phase() const { return m_hover_phase; }

protected:
	void set_momentary() { m_momentary = true; }
	void mark_sizes_stale() { inval_repack(gui_repack_min_width | gui_repack_min_height); }
	// The skin's cell width in points (0 when missing).
	int skin_width() const;
	int skin_height() const;
	// The rectangle cell `row` of the image covers in bounds; zeros when the name is empty or
	// the image is missing.
	void cell_rect(const std::string& name, int row, int rows, pos_t h, pos_t v, int* out) const;
	gui_upsizing_mode get_upsizing_mode() const { return m_upsizing; }

private:
	void skin_positions(bool for_bounds, pos_t& h, pos_t& v, gui_aspect_control_t& aspect) const;
	bool in_clickable(float x, float y) const;

	bool m_momentary = false;
	int m_pressed = 0;
	int m_pics[k_button_phases] = {};
	std::string m_labels[k_button_phases];
	gui_font_style_info m_styles[k_button_phases];
	int m_icon_rows_per_phase[k_button_phases] = {};
	colr_enum m_icon_colors[k_button_phases] = {51, 51, 51, 51, 51, 51, 51};
	bool m_hover_phase;
	std::string m_skin;
	std::string m_icon;
	int m_skin_rows;
	int m_icon_rows = 0;
	bool m_stretch_skin;
	bool m_label_wrapping = false;
	int m_icon_padding = 0;
	int m_width_minimum = 0, m_height_minimum = 0;
	bool m_ignore_asset_width = false;
	int m_label_margin = 0;
	gui_swipe_drag_gesture_detector m_swipe;
	gui_aspect_control_t m_skin_aspect;
	just_t m_label_align = 1;
	just_t m_icon_align = 1;
	gui_aspect_control_t m_icon_aspect = 0;
	bool m_whole_widget_clickable;
	gui_upsizing_mode m_upsizing;
};
