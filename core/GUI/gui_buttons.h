#pragma once
// The concrete buttons. Each answers enabled, on and the action from one provider of its
// controller by control id, and maps its visual phases onto the rows of its skin. Also the image
// radio button and the swipe rocker, which are plain widgets.
#include <string>

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_text_provider.h"
#include "core/thread/UTL_message.h"

class gui_action_button : public gui_basic_button
{
public:
	// disableable: the skin starts with a disabled row; hover: it ends with a hovered row.
	gui_action_button(gui_widget* parent, const std::string& skin, const std::string& focus_res, int id,
		bool disableable, bool stretch_skin, gui_command_provider* provider, const gui_font_style_info& style,
		gui_aspect_control_t skin_aspect, bool hover, gui_upsizing_mode mode);
	int is_enabled() const override;
	int is_on() const override { return 0; }
	void got_action_click() override;

protected:
	gui_command_provider* m_command_provider;
};

// Held for as long as the mouse is: one edit of the control value from the press to its end.
class gui_momentary_button : public gui_basic_button
{
public:
	gui_momentary_button(gui_widget* parent, const std::string& skin, const std::string& focus_res, int id,
		bool disableable, bool stretch_skin, gui_controls_provider* provider, const gui_font_style_info& style);
	int is_enabled() const override;
	int is_on() const override;
	void got_down_click() override;
	// Both end the edit: a release inside ends it twice (the action, then the release hook).
	void got_up_click() override;
	void got_action_click() override;

private:
	gui_controls_provider* m_provider;
};

class gui_toggle_button : public gui_basic_button
{
public:
	gui_toggle_button(gui_widget* parent, const std::string& skin, const std::string& focus_res, int id,
		bool disableable, bool stretch_skin, gui_controls_provider* provider, const gui_font_style_info& style,
		gui_upsizing_mode mode);
	int is_enabled() const override;
	int is_on() const override;
	void got_action_click() override;
	void draw_focus_if_necessary(OGL_draw_context* ctx) override;

protected:
	gui_controls_provider* m_provider;
};

class gui_toggle_button_dynamic_text : public gui_toggle_button, public UTL_listener
{
public:
	gui_toggle_button_dynamic_text(gui_widget* parent, const std::string& skin, const std::string& focus_res, int id,
		bool disableable, bool stretch_skin, gui_controls_provider* provider, gui_text_provider* text,
		const gui_font_style_info& style);
	std::string get_text() override;
	void minimum_width(int& out) override;
	void ReceiveMessage(long msg, long param) override;

private:
	gui_text_provider* m_text_provider;
};

class gui_action_button_dynamic_text : public gui_action_button, public UTL_listener
{
public:
	gui_action_button_dynamic_text(gui_widget* parent, const std::string& skin, const std::string& focus_res, int id,
		bool disableable, bool stretch_skin, gui_command_provider* provider, gui_text_provider* text,
		const gui_font_style_info& style, gui_aspect_control_t skin_aspect, bool hover);
	std::string get_text() override;
	std::string debug_name() override { return get_text(); }
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	void minimum_width(int& out) override;
	void ReceiveMessage(long msg, long param) override;

private:
	gui_text_provider* m_text_provider;
};

class gui_radio_button : public gui_basic_button
{
public:
	// A stretched skin is clickable over its drawn box (+ 10); a natural-size one over the whole
	// widget, label included.
	gui_radio_button(gui_widget* parent, const std::string& skin, const std::string& focus_res, int group, int id,
		bool stretch_skin, gui_radio_button_provider* provider, const gui_font_style_info& style, bool disableable,
		bool hover);
	int is_enabled() const override;
	int is_on() const override;
	void got_action_click() override;
	void draw_focus_if_necessary(OGL_draw_context* ctx) override;

private:
	int m_group;
	gui_radio_button_provider* m_provider;
};

// A text link: an action button on a transparent skin, coloured by whether it can be followed.
class gui_breadcrumb : public gui_action_button
{
public:
	gui_breadcrumb(int id, gui_controls_provider* controls, gui_command_provider* commands, gui_text_provider* text);
	int is_enabled() const override;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	void set_text_and_colors();

	static constexpr colr_enum k_link_color = 57;

private:
	int m_control_id;
	gui_text_provider* m_text_provider;
	gui_controls_provider* m_controls;
};

// A radio choice drawn as a region of a picture, with a coloured overlay while selected. The
// selection lives in a variable the caller owns.
class gui_image_radio_button : public gui_widget
{
public:
	gui_image_radio_button(gui_widget* parent, const std::string& overlay, colr_enum overlay_color, int id,
		int* selection, const std::string& picture, int x1, int y1, int x2, int y2);
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int button) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;
	bool is_pressed() const { return m_pressed; }

private:
	std::string m_overlay;
	std::string m_picture;
	colr_enum m_overlay_color;
	int m_x1, m_y1, m_x2, m_y2;
	int* m_selection;
	bool m_pressed = false;
};

// Sends the first command when the pointer is swept more than 20 px off its right (top) end and
// the second off its left (bottom) end; a release inside sends nothing.
class gui_swipe_rocker : public gui_widget
{
public:
	gui_swipe_rocker(gui_widget* parent, const std::string& image, int id, int first_command, int second_command,
		gui_command_provider* provider, bool vertical);
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int button) override;
	bool gesture_can_begin(const gui_gesture_recognizer* r) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;
	bool is_tracking() const { return m_tracking; }

	static constexpr float k_swipe_past = 20.0f;

private:
	std::string m_image;
	bool m_vertical;
	bool m_tracking = false;
	float m_press_x = 0, m_cur_x = 0, m_press_y = 0, m_cur_y = 0;
	int m_first, m_second;
	gui_command_provider* m_provider;
};
