#pragma once
// The installer's small windows: a rounded panel with a title row, a content area the subclass
// fills and a bottom row with up to two buttons (confirm and cancel). A button press dismisses the
// popup and sends its postcard; Return and Enter press confirm, Escape cancel. Main thread only.
#include <string>

#include "core/GUI/gui_builder.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_scheduled_call.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/thread/UTL_message.h"

// The builder the popups lay themselves out with: the house style.
typedef v11_ui_builder popup_builder;

class popup_widget_controller : public gui_layout_widget_controller, public gui_timer
{
public:
	enum : int
	{
		id_inner_packer = -1021,
		id_title = -1022,
		id_cancel = -1023,
		id_confirm = -1024,
	};

	popup_widget_controller(const std::string& title, const std::string& confirm_label,
		const UTL_postcard& confirm_postcard, const std::string& cancel_label, const UTL_postcard& cancel_postcard);
	popup_widget_controller(const std::string& title, const std::string& confirm_label,
		const std::string& cancel_label, UTL_listener* listener, long confirm_msg, long confirm_param,
		long cancel_msg, long cancel_param);
	~popup_widget_controller() override;

	virtual void dismiss();
	virtual void build_main_content_area(popup_builder& b) = 0;
	virtual void build_screen_bottom_left(popup_builder&) {}
	virtual void build_screen_top_right(popup_builder&) {}
	void timer_fired() override;
	virtual std::string get_title() const { return m_title; }
	virtual std::string get_confirm() const { return m_confirm_label; }
	virtual bool confirm_is_enabled() const { return true; }
	virtual std::string get_cancel() const { return m_cancel_label; }
	virtual bool cancel_is_enabled() const { return !m_cancel_label.empty(); }
	virtual bool has_autodismiss_action() { return false; }
	virtual void do_autodismiss_action() {}

	bool handle_keyboard_input(int char_code, int virtual_key, int flags) override;
	void will_become_active(bool flag) override;
	gui_commander* get_default_focus_target() override { return this; }
	bool is_navigation_root() override { return true; }
	void get_text(int id, std::string& out) override;
	void btn_command_received(int id) override;
	bool is_cmnd_btn_enabled(int id) override;

	// Style 0 builds the title row, any other value an 8-pixel spacer instead.
	void build_window(int popup_style);
	// For a popup whose window someone else removed: only the open-popup count goes down.
	void was_dismissed();
	void set_dismiss_on_button_click(bool on) { m_dismiss_on_click = on; }
	void wire_escape_key_to_confirm_button() { m_escape_confirms = true; }
	// The popup never starts its timer itself.
	void schedule_auto_dismiss_as_appropriate() {}

	static int active_popup_count() { return s_active_popup_count; }
	// The count back to 0 (tests).
	static void reset_for_tests() { s_active_popup_count = 0; }

protected:
	bool has_confirm_button() const { return !m_confirm_label.empty() || !m_confirm_postcard.dead(); }

	std::string m_title;
	std::string m_confirm_label;
	std::string m_cancel_label;
	UTL_postcard m_confirm_postcard;
	UTL_postcard m_cancel_postcard;
	bool m_dismiss_on_click = true;
	bool m_escape_confirms = false;

private:
	void press(int id);

	gui_mouse_catcher_provider_perpetual_denier m_catcher;
	bool m_counted = false;
	static int s_active_popup_count;
};

// One message with a confirm button.
class modal_popup_widget_controller : public popup_widget_controller
{
public:
	modal_popup_widget_controller(const std::string& title, const std::string& message,
		const UTL_postcard& confirm_postcard, const std::string& confirm_label);
	void build_main_content_area(popup_builder& b) override;

	static modal_popup_widget_controller* show_popup(const std::string& title, const std::string& message,
		const UTL_postcard& confirm_postcard, const std::string& confirm_label, int width, int height);

	const std::string& message() const { return m_message; }

private:
	std::string m_message;
};

// One message with cancel and confirm buttons.
class confirmation_popup_widget_controller : public popup_widget_controller
{
public:
	confirmation_popup_widget_controller(const std::string& title, const std::string& message,
		const std::string& cancel_label, const std::string& confirm_label, const UTL_postcard& cancel_postcard,
		const UTL_postcard& confirm_postcard);
	void build_main_content_area(popup_builder& b) override;

	static confirmation_popup_widget_controller* show_popup(const std::string& title, const std::string& message,
		const std::string& cancel_label, const std::string& confirm_label, const UTL_postcard& cancel_postcard,
		const UTL_postcard& confirm_postcard, int width, int height);

	const std::string& message() const { return m_message; }

private:
	std::string m_message;
};

namespace ui_window_helpers {
// A floating window of style 1 on the layer for the controller, width x height, centred on a
// monitor and shown; the keyboard focus goes to the controller when the window manager is root.
void pop_up_centered_small_window(gui_widget_controller* controller, int width, int height, int layer);
// Hides the window, then destroys it with the controller.
void hide_and_destroy_window(gui_widget_controller* controller);
// Hides the window, then dismisses the popup.
void hide_and_destroy_window(popup_widget_controller* popup);
} // namespace ui_window_helpers

bool is_popup_active();
