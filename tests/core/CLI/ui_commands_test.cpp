// The UI test commands' own logic with a scripted stand-in for the GUI: the text matchers and
// small text helpers, the registration rows and help lines, the waits' time-outs, the raw click's
// pointer events and the checks that need no widget.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_builtins.h"
#include "core/CLI/CLI_ui_commands.h"
#include "core/CLI/CLI_ui_widgets.h"
#include "core/files/case_map.h"
#include "core/types/hl_string.h"
#include "core/types/ytim_state.h"
#include "core/ui/ytim.h"
#include "kit/cli_ui_session.h"

namespace {

// Answers from plain fields and logs the pointer events it is sent.
class uic_fake_gui final : public cli_ui_widgets
{
public:
	// Answer to the screen count for whatever debug name is asked, so a test makes a screen appear
	// by raising it between frames.
	int screens = 0;
	// How many widgets a text search yields. Neither string passed to the search is looked at, so
	// 0 stands for absent text and 2 for two matches.
	int texts = 0;
	// Reported as the screen state whatever the name, and its visible member also decides whether
	// pop_out succeeds.
	cli_screen_state screen;
	// Filled by the three mouse methods alone. The tests compare the whole list, so an extra,
	// missing or reordered pointer event shows.
	std::vector<std::string> log;

	void get_widgets_by_text(const std::string&, const std::string&, llvm::SmallVectorImpl<gui_widget*>& out) override
	{
		// No widget exists behind these pointers. They are distinct, non-null handles that a
		// command can count and hand back, and the fake ignores the pointer wherever it receives
		// one.
		for (int i = 0; i < texts; ++i)
			out.push_back(reinterpret_cast<gui_widget*>(&log + i + 1));
	}
	void get_toggles(const std::string&, llvm::SmallVectorImpl<gui_widget*>&) override {}
	int count_wcs_by_debug_name(const std::string&) override { return screens; }
	cli_screen_state get_screen_state(const std::string&) override { return screen; }
	bool pop_out(const std::string&) override { return screen.visible; }
	std::string get_text(gui_widget*) override { return {}; }
	bool is_window_frame(gui_widget*) override { return false; }
	int is_enabled(gui_widget*) override { return -1; }
	int is_on(gui_widget*) override { return -1; }
	// This fixed place turns up in the success report of a text check: "expect text Next in Pane"
	// reports "Pane->Label", not the "Pane" that was typed.
	std::string place_name(gui_widget*) override { return "Pane->Label"; }
	std::pair<double, double> get_click_point(gui_widget*, const std::string*) override { return {0, 0}; }
	bool click_down(gui_widget*, double, double, int) override { return false; }
	void defer_click_up(const cli_widget_ref&, double, double) override {}
	bool transitions_running() override { return false; }
	void mouse_down(double x, double y, double t) override { note("down", x, y, t); }
	void mouse_drag(double x, double y, double t) override { note("drag", x, y, t); }
	void mouse_up(double x, double y, double t) override { note("up", x, y, t); }
	void get_text_box_ids(std::vector<std::string>&) override {}
	void get_button_rows(std::vector<std::pair<std::string, std::string>>&) override {}

private:
	// %g drops trailing zeros and rounds to six significant digits, so 100.0 is logged as "@100"
	// and the small errors of repeated additions to the time do not reach the expected strings.
	void note(const char* what, double x, double y, double t) { log.push_back(stl_printf("%s %g %g @%g", what, x, y, t)); }
};

// Runs command lines through a console session against the fake, on a clock that moves only when a
// test calls frame(). Both the clock's time and the installed widget services are global, so SetUp
// keeps the old values and TearDown puts them back.
class CLIUiCommands : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ytim_set_clock(&ytim);
		saved_time = ytim.real_time;
		// A round starting time makes the stamps in the pointer log predictable: the first press
		// of a test that has not moved the clock reads "@100".
		ytim.real_time = 100.0;
		old = CLI_set_ui_widgets(&gui);
	}
	void TearDown() override
	{
		// The fake is a member of the fixture and dies with it, so the global pointer must be
		// turned away from it here. This also undoes a test that installed null itself.
		CLI_set_ui_widgets(old);
		ytim.real_time = saved_time;
	}
	// One frame that starts dt seconds after the last.
	void frame(double dt = 0.0)
	{
		// The time moves before the step, so the commands already see the new time in this frame.
		// With the default dt of 0 a command starts at the time the previous frame had.
		ytim.real_time += dt;
		session.step();
	}

	// Declared before the session and therefore destroyed after it.
	uic_fake_gui gui;
	cli_ui_widgets* old = nullptr;
	double saved_time = 0;
	skv_test::cli_ui_session session;
};

// Each digit of a row's last string belongs to one matcher. The rows show three pairs, namely
// equal, starts with and contains, with the case-sensitive one first in each pair. "Install now"
// against "install" gives 000101: the small i fails the third and fifth matchers, while the fourth
// and sixth ignore case.
TEST(CLIUiText, MatchersInOrderOfStrictness)
{
	// Candidate, needle, then which of the six matchers accept it, strictest first.
	struct row
	{
		const char* candidate;
		const char* needle;
		const char* accepted;
	};
	// An empty needle is a prefix and a part of any text but equal only to an empty one, hence
	// 001111 for "Anything" and 111111 for the empty candidate.
	const row rows[] = {
		{"Install", "Install", "111111"},
		{"INSTALL", "install", "010101"},
		{"Install now", "Install", "001111"},
		{"Install now", "install", "000101"},
		{"Reinstall", "install", "000011"},
		{"Reinstall", "Install", "000001"},
		{"Install", "Install now", "000000"},
		{"Anything", "", "001111"},
		{"", "", "111111"},
	};
	for (const row& r : rows)
	{
		std::string got;
		// A matcher gets the needle as typed and in lower case. The digits are collected in table
		// order, so reordering text_matchers breaks the rows even if each matcher still works.
		for (cli_text_matcher m : text_matchers)
			got += m(r.candidate, r.needle, to_lowercase(r.needle)) ? '1' : '0';
		EXPECT_EQ(got, r.accepted) << '"' << r.candidate << "\" / \"" << r.needle << '"';
	}
	// The candidate counts up to its first NUL byte.
	EXPECT_TRUE(any_case_match(std::string("ok\0tail", 7), "OK", "ok"));
}

TEST(CLIUiText, BlanksQuotesPlaceholdersAndWordTables)
{
	// One blank character or two tabs count as blank, but the row with a space followed by a tab
	// expects true. Keep that row in mind when changing how the text is scanned.
	const std::pair<const char*, bool> blanks[] = {
		{"", false}, {" ", false}, {"\t\t", false}, {"\n", false}, {" \t", true}, {"a", true}, {"  x ", true}};
	for (const auto& [text, expected] : blanks)
		EXPECT_EQ(has_non_whitespace(text), expected) << '"' << text << '"';
	// Quotation marks inside the text are passed through without a backslash; only the outer pair
	// is added.
	EXPECT_EQ(quote("say \"hi\""), "\"say \"hi\"\"");
	// The complete three-part string and the empty string are placeholders, while the first part
	// on its own is not, so a prefix test would not do.
	EXPECT_TRUE(cli_is_placeholder_item("\xE2\x97\x95 \xE2\x97\xA1 \xE2\x97\x95"));
	EXPECT_TRUE(cli_is_placeholder_item(""));
	EXPECT_FALSE(cli_is_placeholder_item("\xE2\x97\x95"));

	// The numbers themselves are pinned here, so renumbering the operations fails this test even
	// if the parser and its users still agree.
	const std::pair<const char*, int> operations[] = {{"between", 6}, {">", 1}, {"=", 0}, {"!=", 5}, {"<=", 4}};
	for (const auto& [w, n] : operations)
		EXPECT_EQ(string_to_operation(w), n) << w;
	// Case does not matter. An unknown word such as "flap" yields 0, the same as "aileron", so the
	// result alone cannot tell the two apart.
	const std::pair<const char*, int> surfaces[] = {{"Rudder", 1}, {"ELEVATOR", 2}, {"aileron", 0}, {"flap", 0}};
	for (const auto& [w, n] : surfaces)
		EXPECT_EQ(string_to_control_surface(w), n) << w;
}

// Compares the full list of registered commands with a hand-written one, so a command that is
// added, dropped, reworded or moved needs the same change here.
TEST_F(CLIUiCommands, RegistrationRowsInOrderAndInHelp)
{
	const std::pair<const char*, const char*> rows[] = {
		{"wait ui <string>", "Waits indefinitely for a screen with the given debug name to exist in the widget hierarchy"},
		{"wait ui <string> <float>", "Waits up to the specified amount of time (in seconds) for a screen with the given "
									 "debug name to exist in the widget hierarchy"},
		{"wait text <string>", "Waits indefinitely for the given text to exist in the widget hierarchy"},
		{"wait text <string> <float>",
			"Waits up to the specified amount of time (in seconds) for the given text to exist in the widget hierarchy"},
		{"expect ui <string>", "ALIAS expect ui <string> visible"},
		{"expect ui <string> visible", "Fails if there is no visible widget controller with the specified debug name"},
		{"expect ui <string> hidden",
			"Succeeds if there is no visible widget controller in the hierarchy with the specified debug name"},
		{"expect ui <string> popped_out",
			"Succeeds if there is a popout window that has a widget controller with the specified debug name"},
		{"expect text <string> visible", "Fails if the specified text is not found in the widget hierarchy"},
		{"expect text <string> visible in <string>",
			"Fails if the specified text is not found in a named widget or controller"},
		{"expect text <string> enabled",
			"Fails if the specified text is not found as an enabled widget in the widget hierarchy"},
		{"expect text <string> enabled in <string>",
			"Fails if the specified text is not found as an enabled widget in a named widget or controller"},
		{"expect text <string> disabled",
			"Fails if the specified text is not found as a disabled widget in the widget hierarchy"},
		{"expect text <string> disabled in <string>",
			"Fails if the specified text is not found as a disabled widget in a named widget or controller"},
		{"expect text <string>", "Shorthand for 'expect text visible'"},
		{"expect text <string> in <string>", "Shorthand for 'expect text visible in <widget>'"},
		{"expect text <string> hidden", "Succeeds if the specified text is not found in the widget hierarchy"},
		{"expect text <string> hidden in <string>",
			"Succeeds if the specified text is not found in the named widget or controller"},
		{"click <string>", "Clicks the UI element with the specified text; if no UI element matches, we fall back to "
						   "searching the help (a.k.a. hover/mouseover/popover) text"},
		{"click_if_exists <string>",
			"Clicks the UI element with the specified text if it exists; if no UI element matches, we fall back to "
			"searching the help (a.k.a. hover/mouseover/popover) text. If we then still don't find the widget, no "
			"error is raised"},
		{"double_click <string>",
			"Double-clicks the UI element with the specified text; if no UI element matches, we fall back to "
			"searching the help (a.k.a. hover/mouseover/popover) text"},
		{"click at <int> <int> for <float>", "Clicks the UI at a given location for a given amount of time."},
		{"check <string>",
			"Checks the checkbox with the specified text if and only if that box was previously un-checked"},
		{"uncheck <string>",
			"Un-checks the checkbox with the specified text if and only if that box was previously checked"},
		{"type <string>", "Simulates typing the indicated text, one keypress every other frame"},
		{"mash keyboard",
			"Simulates typing a random string of ASCII characters, between 4 and 50 characters long (inclusive)"},
		{"mash keyboard <int>", "Simulates typing a random string of a fixed number of ASCII characters"},
		{"pop_out <string>", "Pops out the specified window, if supported"},
	};
	// Thirteen names in the order in which their rows are registered; each gives two rows below.
	const char* keys[] = {"backspace", "copy", "cut", "down", "enter", "escape", "left", "paste", "return", "right",
		"select_all", "tab", "up"};
	std::vector<std::pair<std::string, std::string>> expected(std::begin(rows), std::end(rows));
	for (const char* k : keys)
	{
		// The plain form and the counted form of a key stand next to each other, so the expected
		// order is "press backspace", "press backspace <int>", "press copy" and so on.
		expected.emplace_back(stl_printf("press %s", k), stl_printf("Simulates pressing the %s key/shortcut", k));
		expected.emplace_back(stl_printf("press %s <int>", k),
			stl_printf("Simulates pressing the %s key/shortcut a number of times", k));
	}
	// The dump commands are registered after the key rows, so they are appended after the loop
	// rather than listed in the table above.
	expected.emplace_back("dump text_boxes", "Prints the IDs of all text boxes currently in the widget hierarchy");
	expected.emplace_back("dump buttons", "Prints the button text and help text (where applicable) of all buttons "
										  "currently in the widget hierarchy");

	std::vector<std::pair<std::string, std::string>> got;
	// A template is stored as separate words. Joining them with single spaces gives the form the
	// table is written in.
	for (const CLI_registered_command& c : CLI_get_registered_commands())
		got.emplace_back(join_strings(c.words.begin(), c.words.end(), " "), c.help);
	EXPECT_EQ(got, expected);
	// rfind with position 0 can only match at the start, so this counts the templates that begin
	// with "press ": 13 keys times 2 forms make 26.
	EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const auto& r) { return r.first.rfind("press ", 0) == 0; }), 26);

	// The help check is looser than the one above: a line "template - text" has to be present as a
	// whole, but its position and any further lines are not checked.
	CLI_output_mem help;
	cli_print_help(&help, {"help"});
	const std::vector<std::string> lines = str_split_lines(help.str());
	for (const auto& [tmpl, text] : expected)
		EXPECT_NE(std::find(lines.begin(), lines.end(), tmpl + " - " + text), lines.end()) << tmpl;
}

TEST_F(CLIUiCommands, WaitTimeOutsAreTestedBeforeTheCondition)
{
	// One wait command played frame by frame on the fake clock.
	struct row
	{
		const char* line;
		std::vector<double> steps; // seconds before each frame
		int finish_frame;          // 1-based frame in which the wait retires
		bool fails;
		int condition_from;        // frame from which the condition holds; 0 never
	};
	// A time-out needs an elapsed time greater than the limit. With 2.5, steps of 0, 1, 1 and 0.6
	// reach 2.6 in frame 4 and fail although the screen is there, while a last step of 0.5 reaches
	// exactly 2.5 and the condition still decides.
	const row rows[] = {
		// Time-out 0: the start frame's elapsed time is 0 and the condition decides there.
		{"wait ui Main 0", {0.0}, 1, false, 1},
		{"wait ui Main 0", {0.0, 0.01}, 2, true, 0},
		// The condition comes true in the frame the time runs out: the time-out wins.
		{"wait ui Main 2.5", {0.0, 1.0, 1.0, 0.6}, 4, true, 4},
		{"wait ui Main 2.5", {0.0, 1.0, 1.0, 0.5}, 4, false, 4},
		{"wait text Next 2.5", {0.0, 1.0, 1.0, 0.5, 0.1}, 5, true, 0},
		// No time-out: it waits for the condition as long as it takes.
		{"wait ui Main", {0.0, 100.0, 100.0}, 3, false, 3},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.line);
		// The rows share one fake, so a condition left on by the previous row would end this wait
		// in its first frame.
		gui.screens = gui.texts = 0;
		ASSERT_TRUE(session.line(r.line));
		int finished = 0;
		// Ends at the frame in which the wait retires. If the steps run out first, finished stays
		// 0, which matches no row's frame and so fails the comparison below.
		for (size_t i = 0; i < r.steps.size() && !finished; ++i)
		{
			// Switched on before the frame is stepped, so the wait sees it in that very frame.
			// Setting both counts serves the "wait ui" and "wait text" rows alike.
			if (r.condition_from && (int)i + 1 >= r.condition_from)
				gui.screens = gui.texts = 1;
			frame(r.steps[i]);
			if (!session.busy())
				finished = (int)i + 1;
		}
		EXPECT_EQ(finished, r.finish_frame);
		const std::string out = session.take();
		const bool failed = out.find("Test failed: expected ") != std::string::npos;
		EXPECT_EQ(failed, r.fails) << out;
		if (r.fails)
		{
			const std::string words = std::string(r.line);
			// The names are fixed, since the failing rows use Main for a screen and Next for a
			// text. A failing row with another name needs this expectation widened.
			const std::string expected = words.rfind("wait ui", 0) == 0 ? "Screen \"Main\" visible"
																		: "text \"Next\" in the widget hierarchy";
			// The report follows the echoed command line directly, so the two are searched for as
			// one piece.
			EXPECT_NE(out.find(words + "\nTest failed: expected " + expected + ", but found it was missing"),
				std::string::npos)
				<< out;
		}
	}
}

// The release comes in the first frame whose time is later than the press time plus the duration.
// Pressed at 100 for 0.5, the click is still held at 100.5 and let go at 100.51.
TEST_F(CLIUiCommands, RawClickPressesDragsInPlaceAndReleasesAfterTheDuration)
{
	ASSERT_TRUE(session.line("click at 100 200 for 0.5"));
	frame();        // press at 100
	frame(0.25);    // 100.25
	frame(0.25);    // 100.5: not yet later than the release time
	EXPECT_TRUE(session.busy());
	// The last frame sends a drag and then the release with the same stamp, so the pointer is
	// reported in place once more before it goes up.
	frame(0.01);
	EXPECT_FALSE(session.busy());
	EXPECT_EQ(gui.log, (std::vector<std::string>{"down 100 200 @100", "drag 100 200 @100.25", "drag 100 200 @100.5",
						   "drag 100 200 @100.51", "up 100 200 @100.51"}));

	// A duration of 0: one drag in the frame after the press, and the release in that frame.
	gui.log.clear();
	ASSERT_TRUE(session.line("click at 5 6 for 0"));
	// The clock stands at 100.51 after the first click, so this press is stamped 101.51. The
	// command stays busy even with a duration of 0, because the release waits for a later frame.
	frame(1.0);
	EXPECT_TRUE(session.busy());
	frame(0.02);
	EXPECT_FALSE(session.busy());
	EXPECT_EQ(gui.log, (std::vector<std::string>{"down 5 6 @101.51", "drag 5 6 @101.53", "up 5 6 @101.53"}));
}

// A console without a GUI (none installed its widget services): the commands find nothing,
// report the absence and touch nothing.
TEST_F(CLIUiCommands, WithoutAGuiNothingIsFound)
{
	// Replaces the fake from SetUp. The fake stays alive but uninstalled, which lets the last
	// check show that no pointer event reached it.
	CLI_set_ui_widgets(nullptr);
	// Each report is the entire output of its line. The checks echo the command before the result,
	// whereas the raw click and the dumps print nothing, not even the echo.
	const std::pair<const char*, const char*> rows[] = {
		{"click Go", "click Go\nTest failed: expected Text \"Go\" in the widget hierarchy, but found it was missing\n"
					 "ERROR: Failed to find anything we could click on\n"},
		{"check Box", "check Box\nTest failed: expected checkbox with text \"Box\", but found it was missing\n"},
		{"pop_out Setup", "pop_out Setup\nTest failed: expected \"Setup\" visible, but found \"Setup\" missing from "
						  "the widget hierarchy\n"},
		{"expect ui Setup hidden", "expect ui Setup hidden\nTest succeeded: found \"Setup\" not in WC hierarchy\n"},
		{"wait ui Setup 0",
			"wait ui Setup 0\nTest failed: expected Screen \"Setup\" visible, but found it was missing\n"},
		{"click at 5 6 for 0", ""},
		{"dump buttons", ""},
		{"dump text_boxes", ""},
	};
	for (const auto& [line, report] : rows)
	{
		ASSERT_TRUE(session.line(line));
		// The limit turns a command that never ends into a failed check instead of a hanging test.
		// The steps of 0.01 also carry "wait ui Setup 0" past its time-out in the second frame.
		for (int i = 0; i < 10 && session.busy(); ++i)
			frame(0.01);
		EXPECT_FALSE(session.busy()) << line;
		EXPECT_EQ(session.take(), report) << line;
	}
	EXPECT_TRUE(gui.log.empty());
}

// Feeds one fixed GUI state to one command per row and compares the wording of the result.
TEST_F(CLIUiCommands, ScreenAndTextChecksReportWhatTheyFound)
{
	struct row
	{
		const char* line;
		cli_screen_state screen;
		int texts;
		const char* report;
	};
	// The rows show the order of the three flags: in the hierarchy, visible, popped out.
	// Visibility is judged before popping out, so {true, false, true} is reported as "not visible"
	// even though the last flag is set.
	const row rows[] = {
		{"expect ui Setup", {}, 0,
			"Test failed: expected \"Setup\" visible, but found \"Setup\" not in WC hierarchy"},
		{"expect ui Setup hidden", {}, 0, "Test succeeded: found \"Setup\" not in WC hierarchy"},
		{"expect ui Setup hidden", {true, false, false}, 0, "Test succeeded: found \"Setup\" hidden"},
		{"expect ui Setup popped_out", {true, true, false}, 0,
			"Test failed: expected \"Setup\" popped out, but found \"Setup\" visible, but not popped out"},
		{"expect ui Setup popped_out", {true, true, true}, 0, "Test succeeded: found \"Setup\" popped out"},
		{"expect ui Setup popped_out", {true, false, true}, 0,
			"Test failed: expected \"Setup\" popped out, but found \"Setup\" not visible"},
		{"expect text Next hidden in Pane", {}, 0, "Test succeeded: found \"Next\" not in Pane"},
		{"expect text Next in Pane", {}, 2, "Test succeeded: found \"Next\" in Pane->Label"},
		{"pop_out Setup", {true, false, false}, 0,
			"Test failed: expected \"Setup\" visible, but found \"Setup\" missing from the widget hierarchy"},
	};
	for (const row& r : rows)
	{
		// Both answers are set for each row, so nothing carries over from the row before.
		gui.screen = r.screen;
		gui.texts = r.texts;
		ASSERT_TRUE(session.line(r.line));
		frame();
		const std::string out = session.take();
		// A match at position 0 means the output begins with the echoed line and the report. Text
		// after that is allowed and would not fail the row.
		EXPECT_EQ(out.rfind(std::string(r.line) + "\n" + r.report + "\n", 0), 0u) << out;
	}

	// No template takes another state word, but the check refuses one of its own.
	CLI_output_mem direct;
	// With one match available, the failure below can only come from the state word and not from a
	// missing text.
	gui.texts = 1;
	// Called directly with ready-made words, which bypasses the template matching a typed line
	// goes through.
	cli_expect_text(&direct, {"expect", "text", "Next", "sideways"});
	EXPECT_EQ(direct.str().rfind("expect text Next sideways\nTest failed: expected valid option 'visible', 'hidden', "
								 "'enabled' or 'disabled', but found \"sideways\"\n",
				  0),
		0u)
		<< direct.str();
}

} // namespace
