#pragma once
// The flow that installs the free demo into a new folder from the demo download servers, without
// an account. Main thread only.
#include "app/Installer-f/wizard.h"

struct any_run_install_msgs;
// The texts of the demo install step, in the loaded language.
any_run_install_msgs demo_install_msgs();

class demo_install_wizard : public wizard_collection
{
public:
	explicit demo_install_wizard(wizard_func* parent_menu);
};

class demo_done : public wizard_func
{
public:
	explicit demo_done(demo_install_wizard* flow);
	wizard_func* go(wizard_screen& screen) override;
	gui_widget_controller* build_screen_body() override;
	void close() override;
};
