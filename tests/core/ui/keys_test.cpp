/*
 * Checks how key events and key bindings turn into commands. The fixture gives each of its tests
 * default bindings, a root commander that can claim keys, and an observer that logs what the
 * command manager sends. Tests feed keys through handle_key, which offers them to the commander
 * before the bindings, and then compare the log. Others change the binding table directly or pass
 * it through a preferences file. Because keys, cmnd, cmdline and wins are globals, setup and
 * teardown put back the parts these tests change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/ui/gui_hacked_mode.h"
#include "core/types/UTL_cmdline.h"
#include "core/ui/alert.h"
#include "core/ui/keys.h"
#include "core/ui/lin_events.h"
#include "core/ui/ui_cli_input.h"
#include "core/ui/scan_class.h"
#include "core/ui/wins.h"
#include "kit/alerts.h"
#include "kit/gui_reset.h"
#include "kit/temp_dir.h"

namespace {

constexpr int kDown = yqlm_DownFlag, kUp = yqlm_UpFlag, kShift = yqlm_ShiftFlag, kAlt = yqlm_OptionAltFlag;

// Counts the events of every command.
struct counter : cmnd_observer
{
	// Kind and name share one string, so a single vector comparison checks which command fired,
	// how, and in what order.
	void cmnd_press(cmnd_t c) override { seen.push_back("press " + cmnd.get_cmnd_name(c)); }
	void cmnd_hold(cmnd_t c, float, float) override { seen.push_back("hold " + cmnd.get_cmnd_name(c)); }
	void cmnd_release(cmnd_t c) override { seen.push_back("release " + cmnd.get_cmnd_name(c)); }
	std::vector<std::string> seen;
};

// The start-up bindings, a plain command line and a watching observer.
class KeyBindings : public ::testing::Test
{
protected:
	void SetUp() override
	{
		cmdline = UTL_cmdline();
		keys = keys_class();
		keys.keys_io(IO_read, "");
		cmnd.add_cmnd_observer(&events);
		skv_test::gui_reset();
		gui_commander::set_root(&gui);
		// The old state is saved because it belongs to the whole program; zero lets key commands
		// through.
		m_state = wins.state;
		wins.state = 0;
	}
	void TearDown() override
	{
		// Must come before the table is replaced: a test may end with a key still held, and its
		// command has to be released while keys still knows about it. The press counts live in
		// cmnd, which is not reset here.
		keys.cancel_all_keypresses();
		cmnd.remove_cmnd_observer(&events);
		skv_test::gui_reset();
		wins.state = m_state;
		keys = keys_class();
		cmdline = UTL_cmdline();
	}

	counter events;
	skv_test::temp_dir dir;
	skv_test::test_commander gui{"gui"};

private:
	int m_state = 0;
};

// Lets a braced list stand inside a gtest macro: the preprocessor splits arguments at commas
// within braces, but not within a call's parentheses.
std::vector<std::string> key_lines(std::initializer_list<std::string> l) { return l; }

} // namespace

TEST_F(KeyBindings, KeyEventsPressHoldAndRelease)
{
	ASSERT_EQ(keys.bindings.size(), 3u);
	// The steps build on each other, since a key held in one is still held in the next. A vkey of
	// 0 sends no key event, and repeat stands for one frame's pass over the held keys. In the
	// first step handle_key gives the press and run_repeat_keys the hold.
	struct step { int vkey; int flags; bool repeat; std::vector<std::string> expect; } steps[] = {
		{YQLM_VK_F4, kDown | kAlt, true, {"press sim/operation/quit", "hold sim/operation/quit"}},
		{0, 0, true, {"hold sim/operation/quit"}}, // held every frame
		{YQLM_VK_F4, kUp | kAlt, true, {"release sim/operation/quit"}},
		{0, 0, true, {}},
		// Shift on a key bound without modifiers: neither the press nor the release counts.
		{YQLM_VK_ESCAPE, kDown | kShift, false, {}},
		{YQLM_VK_ESCAPE, kUp | kShift, false, {}},
		// A key with both bits presses when up.
		{YQLM_VK_SPACE, kDown | kUp | kShift, false, {"press sim/operation/screenshot"}},
		{YQLM_VK_SPACE, kDown | kUp, false, {"release sim/operation/screenshot"}},
		{YQLM_VK_SPACE, 0, false, {}},
	};
	for (const step& s : steps)
	{
		// Cleared each time, so a step is compared with its own events alone.
		events.seen.clear();
		if (s.vkey)
			keys.handle_key(0, s.vkey, s.flags);
		if (s.repeat)
			keys.run_repeat_keys();
		EXPECT_EQ(events.seen, s.expect) << s.vkey << "/" << s.flags;
	}
	// Presses and releases must balance, or quit would still count as held after its key went up.
	EXPECT_EQ(cmnd.get_press_count(cmnd_quit), 0);
}

TEST_F(KeyBindings, FocusLossReleasesOnceAndStateOrGuiKeepKeysAway)
{
	// The first cancel sends the release. The second cancel and the late key-up find nothing held,
	// so one press and one release are logged in total.
	keys.handle_key(27, YQLM_VK_ESCAPE, kDown);
	keys.cancel_all_keypresses();
	keys.cancel_all_keypresses();
	keys.handle_key(27, YQLM_VK_ESCAPE, kUp);
	EXPECT_EQ(events.seen, key_lines({"press sim/operation/show_menu", "release sim/operation/show_menu"}));

	events.seen.clear();
	// Three separate blocks follow, each lifted before the next is set, so every one has to stop
	// the Escape press by itself.
	wins.state = wins_state_no_key_commands;
	keys.handle_key(27, YQLM_VK_ESCAPE, kDown);
	wins.state = 0;
	gui.takes_keys = true;
	keys.handle_key(27, YQLM_VK_ESCAPE, kDown);
	gui.takes_keys = false;
	running_gui_in_hacked_mode = true;
	keys.handle_key(27, YQLM_VK_ESCAPE, kDown);
	running_gui_in_hacked_mode = false;
	EXPECT_TRUE(events.seen.empty());
	keys.handle_key(200, YQLM_VK_ESCAPE, kDown); // a character beyond ASCII still reaches the bindings
	EXPECT_EQ(events.seen, key_lines({"press sim/operation/show_menu"}));
}

TEST_F(KeyBindings, TypedCodePointsReachTheFocusedCommander)
{
	gui.takes_keys = true;
	// Valid code points pass unchanged. A surrogate (0xd800), a value past 0x10ffff and a negative
	// one arrive as 0, yet the event itself is still delivered.
	struct { int ch, seen; } cases[] = {
		{'a', 'a'}, {0xfc, 0xfc}, {0x20ac, 0x20ac}, {0x1f600, 0x1f600}, {0xd800, 0}, {0x110000, 0}, {-5, 0}};
	for (auto& c : cases)
	{
		gui.keys.clear();
		keys.handle_key(c.ch, 71, kDown);
		// For 'a' the expected line is "gui 97 71 8": character, virtual key, then the flags,
		// where 8 is the down flag.
		EXPECT_EQ(gui.keys, key_lines({"gui " + std::to_string(c.seen) + " 71 8"})) << c.ch;
	}
}

TEST_F(KeyBindings, BindingTable)
{
	// The down bit plays no part in matching: this lookup passes it, the one after the rebinding
	// does not, and the flags read back further on are Shift alone.
	EXPECT_EQ(keys.key_bound_to(YQLM_VK_F4, kAlt | kDown), cmnd_quit);
	EXPECT_EQ(keys.get_key_for_cmnd(cmnd_quit), "Alt+f4");
	EXPECT_EQ(keys.get_key_for_cmnd(cmnd_make_icons), "");
	keys.bind_key_to_command(YQLM_VK_A, kShift | kDown, cmnd_quit); // moves the command
	EXPECT_EQ(keys.key_bound_to(YQLM_VK_F4, kAlt), 0);
	int vkey = 0, flags = 0;
	EXPECT_TRUE(keys.get_vkey_and_flags_for_cmnd(cmnd_quit, &vkey, &flags));
	EXPECT_EQ(vkey, YQLM_VK_A);
	EXPECT_EQ(flags, kShift);
	// A key holds one command and a command one key. The menu therefore pushes quit off Shift+A
	// and also gives up Escape.
	keys.bind_key_to_command(YQLM_VK_A, kShift, cmnd_menu); // takes over the key
	EXPECT_FALSE(keys.has_key_bound_to_cmnd(cmnd_quit));
	EXPECT_EQ(keys.key_bound_to(YQLM_VK_ESCAPE, 0), 0);
	keys.bind_all_unbound_defaults(); // quit gets F4 back; the menu keeps its new key
	EXPECT_EQ(keys.key_bound_to(YQLM_VK_F4, kAlt), cmnd_quit);
	EXPECT_EQ(keys.key_bound_to(YQLM_VK_A, kShift), cmnd_menu);
	EXPECT_EQ(keys.key_bound_to(YQLM_VK_ESCAPE, 0), 0);
	EXPECT_TRUE(keys.remove_key_bound_to_command(cmnd_menu));
	EXPECT_FALSE(keys.remove_key_bound_to_command(cmnd_menu));

	keys.reset_all_bindings();
	EXPECT_EQ(keys.key_bound_to(YQLM_VK_SPACE, kShift), cmnd_scrshot);
	EXPECT_EQ(keys.key_bound_to(YQLM_VK_ESCAPE, 0), cmnd_menu);
}

TEST(KeyNames, NamesAndFlags)
{
	// Names match in any case. KEY takes a decimal number that must fill the rest of the name, so
	// "KEY12x", a bare "KEY" and a number too large for an int all give 0.
	struct { const char* text; int vkey; } to_vkey[] = {
		{"numpad-enter", 188}, {"NUMPAD-ENTER", 188}, {"Numpad-Enter", 188}, {"KEY200", 200}, {"KEY", 0},
		{"KEY12x", 0}, {"f4", 115}, {"=", 176}, {"", 0}, {"KEY99999999999999999999", 0}};
	for (auto& c : to_vkey)
		EXPECT_EQ(keys_class::str_to_vkey(c.text), c.vkey) << c.text;
	// The flags are bits: Shift 1, Alt 2, Ctrl 4. "Shift+Ctrl" is 1 + 4 = 5, and "maj+strg" gives
	// the same 5.
	struct { const char* text; int flags; } to_flag[] = {
		{"Shift+Ctrl", 5}, {"<NONE>", 0}, {"ALT", 2}, {"maj+strg", 5}, {"SHIFT+ALT+CTRL", 7}};
	for (auto& c : to_flag)
		EXPECT_EQ(keys_class::str_to_flag(c.text), c.flags) << c.text;
	struct { int vkey, flags; const char* text; } presses[] = {
		{115, 2, "Alt+f4"}, {27, 0, "escape"}, {32, 5, "Shift+Ctrl+space"}, {0, 2, ""}, {250, 0, "kEY250"}};
	for (auto& c : presses)
		EXPECT_EQ(keys_class::keypress_to_string(c.vkey, c.flags), c.text) << c.vkey;
	EXPECT_EQ(keys_class::vkey_to_str(0), "<NONE>");
	EXPECT_EQ(keys_class::vkey_to_str(107), "Numpad-+");
	EXPECT_EQ(keys_class::vkey_to_code(188), "YQLM_VK_NUMPAD_ENT");
	EXPECT_EQ(keys_class::vkey_to_code(108), "108");
	EXPECT_EQ(keys_class::flag_to_str_internal(0), "<none>");
	EXPECT_EQ(keys_class::flag_to_str_internal(7), "SHIFT+ALT+CTRL");
	EXPECT_EQ(keys_class::flag_to_code(6), "yqlm_OptionAltFlag+yqlm_ControlFlag");
	EXPECT_EQ(keys_class::flag_to_code(0), "0");

	struct { int ch, vkey, flags; bool found; } chars[] = {
		{'a', YQLM_VK_A, 0, true}, {'Q', YQLM_VK_A + 16, kShift, true}, {'@', YQLM_VK_0 + 2, kShift, true},
		{'~', YQLM_VK_BACKQUOTE, kShift, true}, {'[', YQLM_VK_LBRACE, 0, true}, {13, YQLM_VK_RETURN, 0, true},
		{30, YQLM_VK_UP, 0, true}, {200, 0, 0, false}};
	for (auto& c : chars)
	{
		// Starting at -1 shows that both outputs are written even on failure, where character 200
		// must leave them at 0.
		int vkey = -1, flags = -1;
		EXPECT_EQ(keys_class::ascii_to_vkey(c.ch, &vkey, &flags), c.found) << c.ch;
		EXPECT_EQ(vkey, c.vkey) << c.ch;
		EXPECT_EQ(flags, c.flags) << c.ch;
	}
}

TEST_F(KeyBindings, FileRoundTripAndLinesThatChangeNothing)
{
	const std::string path = dir / "keys.prf";
	keys.keys_io(IO_write, path);
	const std::string defaults = "I\n1005 Version\nF4 ALT sim/operation/quit\nSpace SHIFT sim/operation/screenshot\n"
								 "Escape <NONE> sim/operation/show_menu\n";
	EXPECT_EQ(dir.read("keys.prf"), defaults);
	// Emptied first, so the three bindings found afterwards must come from the read.
	keys.bindings.clear();
	keys.keys_io(IO_read, path);
	ASSERT_EQ(keys.bindings.size(), 3u);
	EXPECT_EQ(keys.key_bound_to(YQLM_VK_F4, kAlt), cmnd_quit);

	dir.write("keys.prf", "I\n1005 Version\n"
						  "# F1 <NONE> sim/operation/quit\n"
						  "F2 <NONE> sim/operation/no_such_command\n"
						  "F3\n"
						  "\n"
						  "F5 CTRL sim/operation/show_menu trailing words\n"
						  "F6 SHIFT+CTRL sim/operation/show_menu\n"
						  "KEY222 <NONE> sim/operation/make_single_icon\n");
	keys.keys_io(IO_read, path);
	// Quit, screenshot and menu keep one binding each, the menu now on F6, and KEY222 adds the
	// fourth. The comment line, the unknown command, the lone key and the blank line add none.
	EXPECT_EQ(keys.bindings.size(), 4u);
	EXPECT_EQ(keys.key_bound_to(YQLM_VK_F4, kAlt), cmnd_quit);
	EXPECT_EQ(keys.key_bound_to(YQLM_VK_F1, 0), 0);
	EXPECT_EQ(keys.key_bound_to(YQLM_VK_F1 + 4, yqlm_ControlFlag), 0);
	EXPECT_EQ(keys.key_bound_to(YQLM_VK_F1 + 5, kShift | yqlm_ControlFlag), cmnd_menu); // the later line wins
	EXPECT_EQ(keys.key_bound_to(222, 0), cmnd_make_single_icon);
	EXPECT_EQ(keys.key_bound_to(YQLM_VK_ESCAPE, 0), 0);

	// A wrong version or a binary file leaves the defaults.
	for (const std::string& body : {std::string("I\n1004 Version\nF6 <NONE> sim/operation/quit\n"),
			 std::string("\x01\x02\x03\0\xff", 5)})
	{
		dir.write("keys.prf", body);
		keys.keys_io(IO_read, path);
		// The table held four bindings before this loop, so three shows that a read starts again
		// from the defaults instead of adding to what was there.
		EXPECT_EQ(keys.bindings.size(), 3u);
		EXPECT_EQ(keys.key_bound_to(YQLM_VK_F4, kAlt), cmnd_quit);
	}
}

TEST_F(KeyBindings, WritingIsSkippedWithoutPreferencesOrPath)
{
	const std::string path = dir / "keys.prf";
	dir.write("keys.prf", "old");
	keys.keys_io(IO_write, "");
	cmdline = UTL_cmdline();
	const char* argv[] = {"skyvane-installer", "--no_save_prefs"};
	cmdline.init_unix(2, argv);
	keys.keys_io(IO_write, path);
	// The old contents prove the file was neither truncated nor rewritten.
	EXPECT_EQ(dir.read("keys.prf"), "old");
	const char* argv2[] = {"skyvane-installer", "--no_prefs"};
	// A fresh command line, so that --no_prefs is tested without the earlier option still set.
	cmdline = UTL_cmdline();
	cmdline.init_unix(2, argv2);
	keys.keys_io(IO_write, path);
	EXPECT_EQ(dir.read("keys.prf"), "old");

	// A command made at run time carries its description.
	cmdline = UTL_cmdline();
	// F1 has no default binding, so nothing is displaced. The description follows the command name
	// on the written line.
	const cmnd_t dyn = cmnd.add_cmd("test/keys/dynamic", "Does a thing.");
	keys.bind_key_to_command(YQLM_VK_F1, 0, dyn);
	keys.keys_io(IO_write, path);
	EXPECT_NE(dir.read("keys.prf").find("\nF1 <NONE> test/keys/dynamic Does a thing.\n"), std::string::npos);

	// A file that cannot be made is reported by the file layer, and nothing is written.
	skv_test::recorded_alerts alerts;
	keys.keys_io(IO_write, dir / "not/there/keys.prf");
	ASSERT_EQ(alerts.seen.size(), 1u);
	// Position 0 means the alert's second text begins with the path.
	EXPECT_EQ(alerts.seen[0].text[1].find(dir / "not/there/keys.prf"), 0u) << alerts.seen[0].text[1];
}

// The console types through the program's own key handler: a character becomes its key and
// flags, and a key goes to the GUI and then to the bindings like one typed on the keyboard.
TEST_F(KeyBindings, ConsoleTypingGoesThroughTheKeyHandler)
{
	ui_cli_input& input = ui_cli_input_instance();
	int vkey = 0, flags = 0;
	EXPECT_TRUE(input.ascii_to_vkey('A', &vkey, &flags));
	EXPECT_EQ(vkey, YQLM_VK_A);
	EXPECT_EQ(flags, kShift);
	// The commander is offered both events but does not claim them, so it records two keys and the
	// bindings still press and release quit.
	input.handle_key(0, YQLM_VK_F4, kDown | kAlt);
	input.handle_key(0, YQLM_VK_F4, kUp | kAlt);
	EXPECT_EQ(gui.keys.size(), 2u);
	EXPECT_EQ(events.seen, (std::vector<std::string>{"press sim/operation/quit", "release sim/operation/quit"}));
	// The modifier state is the platform's.
	EXPECT_EQ(keys.has_shift_key(), WIN_has_shiftkey());
	EXPECT_EQ(keys.has_option_key(), WIN_has_optionkey());
	EXPECT_EQ(keys.has_control_key(), WIN_has_controlkey());
	EXPECT_FALSE(keys.has_capslock());
}
