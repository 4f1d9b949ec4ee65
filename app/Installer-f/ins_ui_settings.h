#pragma once
// "INSTALLER SETTINGS": the operating system whose files are downloaded, the installer's
// language and the network proxy host, each taking effect at once, and the way into the network
// diagnostics. The only button, "Done", closes it.
#include "app/Installer-f/ins_popups.h"

class ins_ui_settings : public popup_widget_controller
{
public:
	enum : int
	{
		id_os = 0,
		id_first_language = 2, // language index + 2, up to 12
		id_restart_hint = 3,
		id_proxy = 4,
		id_diagnostics = 5,
	};

	ins_ui_settings();

	void build_main_content_area(popup_builder& b) override;

	int dd_get_num_items(int) override { return 3; }
	std::string dd_get_label_for_id(int id, int item) override;
	int dd_get_nth_id(int, int n) override { return n; }
	void dd_set_id_selected(int id, int item) override;
	int dd_get_id_selected(int id) override;

	int get_selected_rad_btn(int group) override;
	void set_selected_rad_btn(int group, int id) override;
	bool is_rad_btn_enabled(int, int) override { return true; }

	void get_text(int id, std::string& out) override;
	bool set_text(int id, const std::string& text) override;
	bool can_edit(int) override { return true; }
	float get_control_value(int id) override;

	bool handle_keyboard_input(int char_code, int virtual_key, int flags) override;
	void btn_command_received(int id) override;
	void ReceiveMessage(long message, long parameter) override;

	// Opens the diagnostics window without asking.
	void run_network_diagnostics();

	// The diagnostics window's size at a font scale.
	static void diagnostics_window_size(float font_scale, int& width, int& height);
};
