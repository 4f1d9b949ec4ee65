/*
 * Puts the GUI's static state back to a fresh start between tests, and implements a commander that
 * joins and leaves its parent's child list with its own lifetime and logs the input it is offered.
 * That log is static and shared by the test commanders, so the reset clears it along with the
 * GUI's state.
 */
#include "kit/gui_reset.h"

#include <algorithm>

#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_gesture_recognizer.h"
#include "core/ui/gui_hacked_mode.h"
#include "core/GUI/gui_help_tips.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_palette.h"
#include "core/GUI/gui_scheduled_call.h"
#include "core/GUI/gui_ui_test_hooks.h"
#include "core/GUI/gui_widget_controller.h"

namespace skv_test {

void gui_reset()
{
	// First: its windows belong to the window manager's controllers, reset next.
	help.reset_for_tests();
	gui_widget_controller::reset_for_tests();
	gui_commander::reset_for_tests();
	test_commander::s_log.clear();
	gui_fonts_reset_for_tests();
	gui_timer::reset_for_tests();
	gui_defer::reset_for_tests();
	gui_images_reset_for_tests();
	gui_palette_reset_for_tests();
	gui_gesture_recognizer::reset_for_tests();
	// After the recognizers' reset: the dispatcher arbitrates them again.
	gui_event_dispatcher::reset_for_tests();
	running_gui_in_hacked_mode = false;
	gui_remove_ui_test_hooks();
}

std::vector<std::string> test_commander::s_log;

test_commander::test_commander(std::string n, test_commander* parent) : gui_commander(parent), name(std::move(n))
{
	if (parent)
		parent->children.push_back(this);
}

test_commander::~test_commander()
{
	// The cast gives null for no parent or one of another class; then there is no list to leave.
	if (auto* parent = dynamic_cast<test_commander*>(get_command_parent()))
		std::erase(parent->children, this);
}

bool test_commander::handle_controller_input(controller_button button, int flags)
{
	s_log.push_back(name + " pad " + std::to_string(int(button)) + " " + std::to_string(flags));
	return takes_keys;
}

bool test_commander::handle_keyboard_input(int char_code, int virtual_key, int flags)
{
	// Character 97 with virtual key 65 and flags 0, sent to a commander named root, gives "root 97
	// 65 0".
	const std::string line =
		name + " " + std::to_string(char_code) + " " + std::to_string(virtual_key) + " " + std::to_string(flags);
	keys.push_back(line);
	s_log.push_back(line);
	// The key is recorded before this answer, so a refused key shows in the log too.
	return takes_keys;
}

} // namespace skv_test
