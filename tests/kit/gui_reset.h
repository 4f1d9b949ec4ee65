#pragma once
// The GUI's process-wide state back to a fresh start (no root controller or root commander, no
// focus listeners), and a small concrete commander for building command trees by hand. GUI
// pieces with statics of their own add them to gui_reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_commander.h"

namespace skv_test {

void gui_reset();

// Resets before and after each test.
class gui_test : public ::testing::Test
{
protected:
	void SetUp() override { gui_reset(); }
	void TearDown() override { gui_reset(); }
};

// Lists itself among its parent's command children; records keys as "name char vkey flags" (in
// keys and s_log) and pad buttons as "name pad button flags" (in s_log), and takes both while
// takes_keys holds.
class test_commander : public gui_commander
{
public:
	explicit test_commander(std::string name, test_commander* parent = nullptr);
	~test_commander() override;

	std::string command_debug_name() override { return name; }
	bool can_take_focus() override { return takes_focus; }
	bool can_be_in_focus_chain() override { return in_chain; }
	void debug_get_all_children(std::vector<gui_commander*>& out) override { out = children; }
	bool handle_controller_input(controller_button button, int flags) override;
	bool handle_keyboard_input(int char_code, int virtual_key, int flags) override;
	void will_lose_focus() override { ++lost; }

	std::string name;
	bool takes_focus = true, in_chain = true, takes_keys = false;
	int lost = 0;
	std::vector<std::string> keys;
	std::vector<gui_commander*> children;
	// Shared by every test commander, in the order the handlers ran.
	static std::vector<std::string> s_log;
};

} // namespace skv_test
