#pragma once
// The flow that brings an existing installation up to date: welcome, the choice of the
// installation, optionally the sign-in, the manifest, a scan of the installed files, a disk-space
// check, the install of what changed and a final page. Main thread only.
#include <string>

#include "app/Installer-f/wizard.h"

struct any_run_install_msgs;
// The texts of the update's install step, in the loaded language.
any_run_install_msgs update_install_msgs();

class net_update_wizard : public wizard_collection
{
public:
	// What the update brings up to date.
	enum install_type : int
	{
		sim_only = 0,
		sim_and_scenery = 1,
		scenery_only = 2,
	};
	// road 0: the sign-in step and URLs signed for the signed-in user; road 1: no sign-in, the
	// download servers directly. An empty path lets the user choose the installation.
	net_update_wizard(const std::string& path, wizard_func* parent_menu, install_type type, int road);

	const std::string& path() const { return m_path; }
	install_type type() const { return m_type; }
	int road() const { return m_road; }

private:
	std::string m_path;
	install_type m_type;
	int m_road;
};

class net_start : public wizard_func
{
public:
	explicit net_start(net_update_wizard* flow);
	wizard_func* open() override;
	wizard_func* go(wizard_screen& screen) override;
	gui_widget_controller* build_screen_body() override;

private:
	net_update_wizard* m_flow;
	bool m_opened = false; // set by open; the first go after it settles the destination
};

class net_pick_dest : public wizard_func
{
public:
	explicit net_pick_dest(net_update_wizard* flow);
	wizard_func* go(wizard_screen& screen) override;
	gui_widget_controller* build_screen_body() override;
};

class net_check_disk : public wizard_func
{
public:
	explicit net_check_disk(net_update_wizard* flow);
	wizard_func* open() override;
	wizard_func* go(wizard_screen& screen) override;
	gui_widget_controller* build_screen_body() override;
};

class net_done : public wizard_func
{
public:
	explicit net_done(net_update_wizard* flow);
	void close() override;
	wizard_func* go(wizard_screen& screen) override;
	gui_widget_controller* build_screen_body() override;
};

