#pragma once
// The search controls: a single-line edit-text field framed as a search box, whose magnifier turns
// into a cancel button once there is something to cancel, and a box that captures the next key
// press and stores its readable name (for searching key bindings).
#include <functional>
#include <string>

#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_fonts.h"

// Kept from the constructor; the box behaves the same whatever it is.
typedef int on_focus_action_policy;
// 1 writes every edit to the provider at once.
typedef int gui_live_edit;

class gui_search_box : public gui_edit_text
{
public:
	gui_search_box(int id, gui_text_provider* provider, gui_font_type font, gui_widget* parent,
		on_focus_action_policy policy, gui_live_edit live_edit, const UTL_postcard& on_enter,
		const UTL_postcard& on_cancel);
	~gui_search_box() override = default;

	// Reloads the text and selects all of it with a synthetic Control+A.
	bool can_take_focus() override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	void click_up(float x, float y, int button) override;
	void click_cancel(int) override { m_cancel_pressed = false; }
	bool gesture_can_begin(const gui_gesture_recognizer* r) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;
	void GetVisibleBounds(float out[4]) override;
	void GetLogicalBounds(float out[4]) override;
	void draw_box_background(OGL_draw_context* ctx, const int* bounds, bool focused) override;
	void draw_decorators(OGL_draw_context* ctx, const int* bounds, bool focused) override;

	void set_on_edit_text_clicked(std::function<void()> fn) { m_on_edit_text_clicked = std::move(fn); }
	on_focus_action_policy get_focus_action_policy() const { return m_focus_action_policy; }
	bool cancel_pressed() const { return m_cancel_pressed; }
	// The magnifier or cancel button: (left, bottom, right, top).
	void get_icon_box(int* out) const;

private:
	bool m_cancel_pressed = false;
	on_focus_action_policy m_focus_action_policy;
	gui_text_provider* m_provider;
	std::function<void()> m_on_edit_text_clicked;
	UTL_postcard m_on_cancel;
};

class gui_single_key_search_box : public gui_widget
{
public:
	gui_single_key_search_box(int id, gui_text_provider* provider, gui_font_style style, gui_widget* parent);
	~gui_single_key_search_box() override = default;

	bool can_take_focus() override;
	// Key-down events store the key's readable name; every key event is consumed.
	bool handle_keyboard_input(int char_code, int virtual_key, int flags) override;
	// Unfocused and empty: "Search keys".
	std::string get_text() override;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float x, float y, int button) override;
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;
	void minimum_width(int& out) override { out = 100; }
	void minimum_height(int width, int& out) override;

	bool edit_text_is_empty();
	bool cancel_pressed() const { return m_cancel_pressed; }

private:
	bool m_cancel_pressed = false;
	gui_font_style_info m_style;
	gui_text_provider* m_provider;
};
