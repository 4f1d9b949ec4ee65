#pragma once
// The installer's main screen and the host of its steps: the current flow's step list, the
// current step's heading, message, choice buttons, progress and body, and the Cancel, settings,
// Back and Continue buttons. Every frame it asks the current step where to go and carries out the
// change. It also answers the quit command. Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "app/Installer-f/wizard.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/cmnd.h"

class gui_builder;

class ins_ui_main : public gui_layout_widget_controller, public cmnd_handler
{
public:
	enum
	{
		id_message_frame = 1,
		id_first_step = 2,		   // 2..11
		id_first_check = 13,	   // 13..22
		id_first_step_switcher = 27, // 27..36
		id_first_highlighted = 38, // 38..47
		id_first_plain = 49,	   // 49..58
		id_first_choice = 60,	   // 60..69
		id_progress = 71,
		id_progress_area = 72,
		id_cancel = 73,
		id_settings = 74,
		id_back_switcher = 76,
		id_back = 77,
		id_back_disabled = 78,
		id_continue_switcher = 79,
		id_continue = 80,
		id_continue_disabled = 81,
		id_body_slot = 90,
	};
	static constexpr int k_steps_shown = 10;
	static constexpr int k_choices = 10;

	// Starts the program (a path and an argument text) and ends the process; -1 when it could not.
	using launcher_fn = std::function<int(const std::string& app, const std::string& arg, int full_shutdown)>;
	// Shows the settings popup.
	using settings_opener_fn = std::function<void()>;

	// first may be null: the window then shows no step until one is given. Does not open first.
	explicit ins_ui_main(wizard_func* first);
	~ins_ui_main() override;
	ins_ui_main(const ins_ui_main&) = delete;
	ins_ui_main& operator=(const ins_ui_main&) = delete;

	// ---- controller ----
	bool handle_keyboard_input(int char_code, int virtual_key, int flags) override;
	void pre_per_frame() override;
	void get_text(int id, std::string& out) override;
	bool set_text(int, const std::string&) override { return false; }
	bool can_edit(int) override { return false; }
	float get_control_value(int id) override;
	void btn_command_received(int id) override;
	bool is_cmnd_btn_enabled(int id) override;

	// ---- quit command ----
	void handle_press(cmnd_t command) override;
	void handle_hold(cmnd_t, float, float) override {}
	void handle_release(cmnd_t) override {}

	// Leaves the current step for `requested` when the step agrees (a reason other than
	// ins_btn_none asks it first).
	void request_wizard_change(wizard_func* requested, ins_btn_type why);

	void build_wizard_step(gui_builder& b, int i);
	void build_wizard_step_inner(gui_builder& b, int i, int id, int colour, int font_style, float opacity);

	wizard_func* current_step() const { return m_current; }
	// Makes a step current without opening it (main hands over its first step this way).
	void set_current_step(wizard_func* step) { m_current = step; }
	const std::vector<std::string>& step_labels() const { return m_labels; }
	int current_index() const { return m_current_index; }
	const wizard_screen& screen() const { return m_screen; }
	gui_widget_controller* body() const { return m_body; }

	// The default starts the program through launch_app; tests record instead.
	static void set_launcher(launcher_fn fn);
	// The default shows ins_ui_settings in a centred 600 x 380 popup on layer 2.
	static void set_settings_opener(settings_opener_fn fn);
	static void reset_for_tests();

private:
	void cancel();
	void open_settings();
	bool back_enabled() const { return m_screen.back != nullptr; }
	bool continue_enabled() const { return m_screen.next != nullptr; }

	wizard_func* m_current;
	std::vector<std::string> m_labels;
	int m_current_index = -1;
	wizard_screen m_screen;
	gui_widget_controller* m_body = nullptr;
};
