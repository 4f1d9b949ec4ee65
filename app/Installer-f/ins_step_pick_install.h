#pragma once
// The destination step of a new installation: the user names the installation folder and picks
// the folder that will hold it; the step keeps the engine's destination equal to the two joined,
// validates the location and offers Continue only for a usable one. Its body is the location
// screen, which edits the step's two strings and posts every change. Main thread only.
#include <functional>
#include <string>

#include "app/Installer-f/wizard.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/files/err_code.h"
#include "core/thread/UTL_message.h"

struct any_pick_install_msgs
{
	std::string default_name; // not translated
	std::string empty_name;	  // shown while the name is empty
	std::string pick_prompt;  // the folder picker's prompt
	std::string enough_space;
	std::string too_little_space;
};

class any_pick_install : public wizard_func, public UTL_listener
{
public:
	any_pick_install(wizard_collection* owner, int check_free_space, int sim_only, const any_pick_install_msgs& msgs);
	~any_pick_install() override;

	wizard_func* go(wizard_screen& screen) override;
	wizard_func* open() override;
	gui_widget_controller* build_screen_body() override;
	void ReceiveMessage(long, long) override { m_changed = true; }

	// 0 usable; 1 a bad name; 2 a location known to cause problems; 3 no permission; 4 read-only;
	// 5 the folder exists; 6 any other failure.
	static int analyze_install_location(const std::string& name, const std::string& destination);

	// The trial folder's maker; tests replace it to give chosen errors. Null restores make_folder.
	using folder_maker_fn = std::function<err_code_t(const std::string&)>;
	static void set_folder_maker(folder_maker_fn fn);
	// The scan of the new folder (checksum_directory's contract); tests replace it. Null restores it.
	using folder_scan_fn = std::function<int(int& next_index, int mode, float& progress)>;
	static void set_folder_scan(folder_scan_fn fn);
	// The live step back to none, the maker and the scan back to the engine's.
	static void reset_for_tests();

	std::string parent_folder;
	std::string install_name;
	int last_result() const { return m_last_result; }

private:
	friend void cli_hack_install_dest_set(const std::string&);
	bool m_changed = true;
	int m_sim_only;
	any_pick_install_msgs m_msgs;
	int m_check_free_space;
	int m_last_result = 6;
};

// The console command's action: the live step's parent folder, or an error line in `out`.
void cli_hack_install_dest(const std::string& folder, std::string& out);

// The location screen: the name field, the folder with "Change Destination", a disk-space line.
class ins_ui_pick_install : public gui_layout_widget_controller
{
public:
	enum
	{
		id_name = 0,
		id_folder = 1,
		id_change = 2,
	};
	ins_ui_pick_install(std::string* folder, std::string* name, const any_pick_install_msgs& msgs,
		const UTL_postcard& changed);

	void get_text(int id, std::string& out) override;
	bool set_text(int id, const std::string& text) override;
	bool can_edit(int id) override { return id == id_name; }
	void pre_per_frame() override;
	void btn_command_received(int id) override;
	void scan_disk_space();

	const std::string& disk_space_line() const { return m_disk_space; }

private:
	UTL_postcard m_changed;
	std::string* m_folder;
	std::string* m_name;
	std::string m_seen_folder;
	std::string m_seen_name;
	std::string m_disk_space;
	any_pick_install_msgs m_msgs;
};
