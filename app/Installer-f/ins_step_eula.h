#pragma once
// The licence agreement step with its screen (the agreement, the navigation-data vendor's terms
// and the analytics opt-in), and the one-step flow that starts an installed copy of the
// simulator. Main thread only.
#include "app/Installer-f/wizard.h"
#include "core/GUI/gui_widget_controller.h"

class ins_ui_eula : public gui_layout_widget_controller
{
public:
	enum
	{
		id_analytics = 0,
		id_learn_more = 1,
	};
	// agreed: the step's flag, bound to the agree box.
	explicit ins_ui_eula(bool* agreed);

	// The analytics consent, for every id.
	float get_control_value(int id) override;
	void set_control_value(int id, float value) override;
	// Any button opens the page about the analytics.
	void btn_command_received(int id) override;
};

class see_eula : public wizard_func
{
public:
	explicit see_eula(wizard_collection* owner);

	// The first open ticks the analytics box; later visits keep the user's choice.
	wizard_func* open() override;
	wizard_func* go(wizard_screen& screen) override;
	gui_widget_controller* build_screen_body() override;

	bool agreed = false;

private:
	bool m_opened_before = false;
};

class pick_run_sim : public wizard_func
{
public:
	pick_run_sim(wizard_collection* owner, int demo);

	wizard_func* go(wizard_screen& screen) override;
	gui_widget_controller* build_screen_body() override;

private:
	int m_demo;
};

class run_sim_wizard : public wizard_collection
{
public:
	run_sim_wizard(wizard_func* parent_menu, int demo);
};
