#pragma once
// The flow that installs the simulator into a new folder: welcome, sign-in, the manifest, the
// destination, the agreement, the scenery on the world map, the install and a final page that
// offers to run the simulator or, after a disc install, to look for updates. Main thread only.
#include <functional>
#include <memory>

#include "app/Installer-f/ins_flow_update.h"
#include "app/Installer-f/wizard.h"

struct any_run_install_msgs;
// The texts of the new installation's install step, in the loaded language.
any_run_install_msgs new_install_msgs();

class full_install_wizard : public wizard_collection
{
public:
	// skip_welcome non-zero leaves out the welcome step, so the flow starts at the sign-in.
	full_install_wizard(wizard_func* parent_menu, int skip_welcome);
};

class dvd_start : public wizard_func
{
public:
	explicit dvd_start(full_install_wizard* flow);
	wizard_func* open() override;
	wizard_func* go(wizard_screen& screen) override;

private:
	full_install_wizard* m_flow;
};

class dvd_scenery_install : public wizard_func
{
public:
	explicit dvd_scenery_install(full_install_wizard* flow);
	wizard_func* open() override;
	wizard_func* go(wizard_screen& screen) override;
	bool check_can_close(ins_btn_type why) override;
	gui_widget_controller* build_screen_body() override;

	// The scan of the destination (checksum_directory's contract); tests replace it. Null
	// restores the engine's.
	using scan_fn = std::function<int(int& next_index, int mode, float& progress)>;
	static void set_scan(scan_fn fn);
};

class dvd_done_install : public wizard_func
{
public:
	explicit dvd_done_install(full_install_wizard* flow);
	~dvd_done_install() override;
	wizard_func* open() override;
	void close() override;
	wizard_func* go(wizard_screen& screen) override;
	gui_widget_controller* build_screen_body() override;

	// The update flow "Check for Updates" leads into; null until a successful visit.
	net_update_wizard* update_flow() const { return m_update.get(); }

private:
	std::unique_ptr<net_update_wizard> m_update;
};
