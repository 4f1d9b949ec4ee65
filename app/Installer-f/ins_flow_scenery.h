#pragma once
// The flow that changes which scenery regions an installation holds: the installation (given or
// picked), the sign-in, the manifest, a scan of the installed scenery, the world map, the install
// of what was added and removed, and a summary; with update-after set it goes on into the update
// flow for the same folder. Main thread only.
#include <memory>
#include <string>

#include "app/Installer-f/ins_flow_update.h"
#include "app/Installer-f/wizard.h"

struct any_run_install_msgs;
// The texts of the scenery install step, in the loaded language.
any_run_install_msgs scenery_install_msgs();

class add_remove_scenery_wizard : public wizard_collection
{
public:
	// folder: the installation to change, or empty to let the user pick it.
	add_remove_scenery_wizard(const std::string& folder, int update_after, wizard_func* parent_menu);

	const std::string& folder() const { return m_folder; }

private:
	std::string m_folder;
};

class add_remove_scenery_standalone_start : public wizard_func
{
public:
	add_remove_scenery_standalone_start(add_remove_scenery_wizard* flow, int update_after);
	// Sets the destination to the flow's folder and logs it, every frame.
	wizard_func* go(wizard_screen& screen) override;

private:
	add_remove_scenery_wizard* m_flow;
	int m_update_after;
};

class dvd_pick_scenery : public wizard_func
{
public:
	dvd_pick_scenery(add_remove_scenery_wizard* flow, const std::string& folder);
	wizard_func* open() override;
	wizard_func* go(wizard_screen& screen) override;
	gui_widget_controller* build_screen_body() override;
	bool skip_back() override { return !m_folder.empty(); }

private:
	std::string m_folder;
};

class dvd_edit_scenery : public wizard_func
{
public:
	explicit dvd_edit_scenery(add_remove_scenery_wizard* flow);
	wizard_func* open() override;
	wizard_func* go(wizard_screen& screen) override;
	bool check_can_close(ins_btn_type why) override;
	gui_widget_controller* build_screen_body() override;
};

class dvd_done_scenery : public wizard_func
{
public:
	dvd_done_scenery(add_remove_scenery_wizard* flow, int update_after);
	~dvd_done_scenery() override;
	wizard_func* open() override;
	void close() override;
	wizard_func* go(wizard_screen& screen) override;
	gui_widget_controller* build_screen_body() override;

	net_update_wizard* update_flow() const { return m_update.get(); }

private:
	std::unique_ptr<net_update_wizard> m_update;
	int m_update_after;
};
