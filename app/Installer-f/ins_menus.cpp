/*
 * Puts together the two start menus and the flows their buttons open. Each menu's constructor
 * makes its single step and then the sub-flows, handing them that step to come back to. When the
 * step's go runs, it writes the title and message and adds label and target pairs to the screen,
 * each target being the first step of one of those flows. The step reaches the flows through its
 * menu pointer, so they must be built before go runs.
 */
#include "app/Installer-f/ins_menus.h"

#include <vector>

#include "app/Installer-f/ins_flow_demo.h"
#include "app/Installer-f/ins_flow_new_install.h"
#include "app/Installer-f/ins_flow_scenery.h"
#include "app/Installer-f/ins_flow_update.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_step_eula.h"
#include "app/Installer-f/ins_util.h"
#include "core/files/translate.h"
#include "core/installer/install_registry.h"
#include "core/ui/mnw.h"

namespace {

std::string tr(const char* english) { return UTL_translate_string(english, 0); }

// Labels and targets are parallel lists: entry 0 of one belongs to entry 0 of the other, so both
// must grow together. The label comes in as English and is translated here, so callers pass it
// untranslated.
void add_choice(wizard_screen& screen, const char* label, wizard_collection& flow)
{
	screen.choice_labels.push_back(tr(label));
	screen.choice_targets.push_back(flow.get_first_());
}

// The menus' sub-flows live until the process ends, held here.
template <class T>
T* kept_for_the_process(T* flow)
{
	// The vector is on the heap and never deleted, so static destruction at exit touches neither
	// the list nor the flows in it.
	static std::vector<wizard_collection*>& s_kept = *new std::vector<wizard_collection*>;
	s_kept.push_back(flow);
	return flow;
}

} // namespace

main_menu_existing_install_wizard::main_menu_existing_install_wizard() : wizard_collection(nullptr)
{
	auto* step = new main_menu_existing_install(this);
	steps.push_back(step);
	// The empty path leaves the installation for the user to choose. Road 1 goes without the
	// sign-in, while the scenery update below takes road 0 and has it.
	sim_update = kept_for_the_process(new net_update_wizard("", step, net_update_wizard::sim_and_scenery, 1));
	scenery_update = kept_for_the_process(new net_update_wizard("", step, net_update_wizard::scenery_only, 0));
	run_sim = kept_for_the_process(new run_sim_wizard(step, 0));
	scenery_change = kept_for_the_process(new add_remove_scenery_wizard("", 0, step));
	second_copy = kept_for_the_process(new full_install_wizard(step, 1));
}

main_menu_existing_install_wizard::~main_menu_existing_install_wizard() = default;

main_menu_existing_install::main_menu_existing_install(main_menu_existing_install_wizard* menu) :
	wizard_func(menu, tr("Welcome"), "Main Menu - Existing Full Installation"), m_menu(menu)
{
}

wizard_func* main_menu_existing_install::open()
{
	UTL_locate_all_sky_vanes(all_ysystems);
	return this;
}

wizard_func* main_menu_existing_install::go(wizard_screen& screen)
{
	UTIL_scan_dvd_when_needed();

	screen.title = tr("Skyvane 12 Installer/Updater");
	screen.message = tr("You already have Skyvane 12 installed on this computer. What would you like to do?");
	// With no Back or Next, the choice buttons are the way from here into the flows.
	screen.back = nullptr;
	screen.next = nullptr;
	screen.settings_btn = 1;
	add_choice(screen, "Run Skyvane Now", *m_menu->run_sim);
	add_choice(screen, "Add or Remove Scenery", *m_menu->scenery_change);
	add_choice(screen, "Update Skyvane", *m_menu->sim_update);
	add_choice(screen, "Update Scenery Online", *m_menu->scenery_update);
	add_choice(screen, "Install a Second Copy of Skyvane", *m_menu->second_copy);
	return this;
}

main_menu_brand_new_wizard::main_menu_brand_new_wizard() : wizard_collection(nullptr)
{
	auto* step = new main_menu_brand_new(this);
	steps.push_back(step);
	new_install = kept_for_the_process(new full_install_wizard(step, 1));
	demo = kept_for_the_process(new demo_install_wizard(step));
}

main_menu_brand_new_wizard::~main_menu_brand_new_wizard() = default;

main_menu_brand_new::main_menu_brand_new(main_menu_brand_new_wizard* menu) :
	wizard_func(menu, tr("Welcome"), "Main Menu - No Existing Installation"), m_menu(menu)
{
}

wizard_func* main_menu_brand_new::go(wizard_screen& screen)
{
	screen.title = tr("Skyvane 12 Installer");
	screen.message = tr("Welcome to Skyvane 12. This installer will guide you through the process of installing Skyvane.") +
		"\n\n" + tr("What would you like to install?");
	screen.back = nullptr;
	screen.next = nullptr;
	screen.settings_btn = 1;
	add_choice(screen, "Install a Free Demo of Skyvane", *m_menu->demo);
	add_choice(screen, "Install a Skyvane Product Purchase", *m_menu->new_install);
	return this;
}
