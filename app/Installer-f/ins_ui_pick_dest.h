#pragma once
// The destination chooser of the flows that work on an existing installation: the known
// installations as radio buttons, texts that depend on how many there are, and "Find It" to pick
// another folder. Copies made by the Steam store are refused with an alert. Beside it two small
// bodies: the "Contact Support" button and the disk-space line. Main thread only.
#include <string>
#include <vector>

#include "core/GUI/gui_widget_controller.h"

class gui_radio_button;

class ins_ui_pick_dest : public gui_layout_widget_controller
{
public:
	enum
	{
		id_first_row = 1,		// rows 1..10
		id_first_squisher = 12, // 12..21
		id_find_it = 23,
		id_upper_switcher = 24,
		id_lower_switcher = 25,
		id_several = 26,
		id_one = 27,
	};
	static constexpr int k_rows = 10;

	// destination: the flow's destination folder, read and written in place.
	ins_ui_pick_dest(const std::string& one_install_text, const std::string& several_installs_text,
		std::string* destination);

	float get_control_value(int id) override;
	int get_selected_rad_btn(int group) override;
	bool is_rad_btn_enabled(int, int) override { return true; }
	void set_selected_rad_btn(int group, int id) override;
	void btn_command_received(int id) override;
	void pre_per_frame() override;

	// False, after an alert, for a copy the Steam store made.
	static bool install_is_updatable_with_nags(const std::string& path);
	// The path holds "steam", in any letter case.
	static bool is_store_copy(const std::string& path);

	const std::vector<gui_radio_button*>& radio_buttons() const { return m_radio_buttons; }

private:
	void find_it();
	void choose_row(int id);

	std::string* m_destination;
	std::vector<gui_radio_button*> m_radio_buttons;
};

// "Contact Support": opens the support page in the user's browser.
class ins_ui_get_support : public gui_widget_controller
{
public:
	ins_ui_get_support();
	void btn_command_received(int id) override;
};

// One line about the free disk space at the destination, refreshed every frame.
class ins_ui_show_disk_space : public gui_widget_controller
{
public:
	ins_ui_show_disk_space(const std::string& enough_text, const std::string& too_little_text);
	void pre_per_frame() override;
	void get_text(int id, std::string& out) override;
	const std::string& shown() const { return m_shown; }

private:
	std::string m_enough_text;
	std::string m_too_little_text;
	std::string m_shown;
};
