#pragma once
// The two start menus: one for a user who has an installation, one for a brand-new user. Each is
// a one-step flow whose choice buttons lead into the first step of sub-flows it made once, with
// the menu's step as their parent menu screen, so Back from there returns to the menu. Main
// thread only.
#include "app/Installer-f/wizard.h"

class net_update_wizard;
class run_sim_wizard;
class add_remove_scenery_wizard;
class full_install_wizard;
class demo_install_wizard;

class main_menu_existing_install_wizard : public wizard_collection
{
public:
	main_menu_existing_install_wizard();
	~main_menu_existing_install_wizard() override;

	// Made in this order, each with the menu step as its parent menu screen. They live until the
	// process ends; the menu's destructor deletes only its step.
	net_update_wizard* sim_update = nullptr;
	net_update_wizard* scenery_update = nullptr;
	run_sim_wizard* run_sim = nullptr;
	add_remove_scenery_wizard* scenery_change = nullptr;
	full_install_wizard* second_copy = nullptr;
};

class main_menu_existing_install : public wizard_func
{
public:
	explicit main_menu_existing_install(main_menu_existing_install_wizard* menu);
	// Refreshes the known installations.
	wizard_func* open() override;
	// A newly inserted disc is scanned once (after forgetting the last one); otherwise the disc is
	// scanned only while nothing has been read yet.
	wizard_func* go(wizard_screen& screen) override;

private:
	main_menu_existing_install_wizard* m_menu;
};

class main_menu_brand_new_wizard : public wizard_collection
{
public:
	main_menu_brand_new_wizard();
	~main_menu_brand_new_wizard() override;

	// As above: they outlive the menu.
	full_install_wizard* new_install = nullptr;
	demo_install_wizard* demo = nullptr;
};

class main_menu_brand_new : public wizard_func
{
public:
	explicit main_menu_brand_new(main_menu_brand_new_wizard* menu);
	wizard_func* go(wizard_screen& screen) override;

private:
	main_menu_brand_new_wizard* m_menu;
};
