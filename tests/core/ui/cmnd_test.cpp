/*
 * Checks the global command table and the events it sends out. A recorder, acting as handler,
 * observer or both, turns each event into a text line, so a test compares both content and order
 * with a list of strings. Time comes from ytim, which the tests set by hand, making the hold
 * durations exact. The last group sends commands through the command-line interpreter and advances
 * it frame by frame. Because the table outlives a test, the tests add commands under their own
 * names and undo their changes to shared ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CLI/cli_test_util.h"
#include "core/ui/gui_hacked_mode.h"
#include "core/files/translate.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/ui/cmnd.h"
#include "core/ui/ytim.h"
#include "kit/temp_dir.h"

namespace {

// Writes every event it sees as one line.
struct recorder : cmnd_handler, cmnd_observer
{
	explicit recorder(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
	void handle_press(cmnd_t c) override { log.push_back(name + " handler press " + std::to_string(c)); }
	void handle_hold(cmnd_t c, float held, float period) override
	{
		log.push_back(name + " handler hold " + std::to_string(c) + stl_printf(" %.2f", held));
	}
	void handle_release(cmnd_t c) override { log.push_back(name + " handler release " + std::to_string(c)); }
	// The line is recorded before the hook runs, so it is in the log whatever the hook does to the
	// set of observers.
	void cmnd_press(cmnd_t c) override
	{
		log.push_back(name + " press " + std::to_string(c));
		if (on_press)
			on_press();
	}
	void cmnd_hold(cmnd_t c, float held, float period) override
	{
		log.push_back(name + " hold " + std::to_string(c) + stl_printf(" %.2f", held));
	}
	void cmnd_release(cmnd_t c) override { log.push_back(name + " release " + std::to_string(c)); }

	// A reference, so that several recorders share one list and their relative order is visible.
	// The list has to outlive them.
	std::vector<std::string>& log;
	std::string name;
	// Optional hook that lets a test change the observers in the middle of a press.
	std::function<void()> on_press;
};

// A command of its own per test, with a handler and an observer that record.
class CommandEvents : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// No test takes its command away again, so the running test's name keeps the ids of
		// different tests apart.
		id = cmnd.add_cmd("test/events/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()), "");
		cmnd.set_cmnd_handler(id, &handler);
		cmnd.add_cmnd_observer(&first);
		// A known start time: the hold durations in the tests are measured from 100.
		ytim.real_time = 100.0;
	}
	void TearDown() override
	{
		// The recorders die with the fixture, so the table must not keep pointers to them. The
		// second one is removed here even in tests that did not add it.
		cmnd.remove_cmnd_observer(&first);
		cmnd.remove_cmnd_observer(&second);
		cmnd.remove_cmnd_handler(id);
		running_gui_in_hacked_mode = false;
		ytim.real_time = 0.0;
	}

	// Declared before the recorders, which take a reference to it when they are constructed.
	std::vector<std::string> log;
	recorder handler{log, "h"};
	recorder first{log, "a"};
	recorder second{log, "b"};
	cmnd_t id = 0;
};

// Gives a braced list a type, which the comparison macros could not deduce by themselves.
std::vector<std::string> lines(std::initializer_list<std::string> l) { return l; }

} // namespace

// The first hold finds the command up, so a press goes out ahead of it and sets the press time to
// 100. The second, at 101.5, reports 1.50 and sends no new press. Within each event the observer
// is told before the handler.
TEST_F(CommandEvents, HoldWithoutPressPressesFirstAndReportsTheTimeHeld)
{
	const std::string n = std::to_string(id);
	cmnd.send_hold(id, 0);
	ytim.real_time = 101.5;
	cmnd.send_hold(id, 0);
	EXPECT_EQ(log, lines({"a press " + n, "h handler press " + n, "a hold " + n + " 0.00", "h handler hold " + n + " 0.00",
					   "a hold " + n + " 1.50", "h handler hold " + n + " 1.50"}));
	EXPECT_EQ(cmnd.get_press_count(id), 1);
	EXPECT_FLOAT_EQ(cmnd.get_press_time(id), 100.0f);
}

// Two presses count to 2 and the releases bring that to 1 and then 0. A third release leaves the
// count at 0 but still reaches the observer and the handler.
TEST_F(CommandEvents, PressCountNeverDropsBelowZeroAndReleaseAlwaysNotifies)
{
	cmnd.send_press(id, 0);
	ytim.real_time = 105.0;
	cmnd.send_press(id, 0); // already down: the press time stays
	cmnd.send_release(id, 0);
	EXPECT_EQ(cmnd.get_press_count(id), 1);
	EXPECT_FLOAT_EQ(cmnd.get_press_time(id), 100.0f);
	cmnd.send_release(id, 0);
	log.clear();
	cmnd.send_release(id, 0);
	EXPECT_EQ(cmnd.get_press_count(id), 0);
	EXPECT_EQ(log, lines({"a release " + std::to_string(id), "h handler release " + std::to_string(id)}));
}

TEST_F(CommandEvents, ObserverRemovedDuringAPressIsNotCalled)
{
	cmnd.add_cmnd_observer(&second);
	cmnd.add_cmnd_observer(&second); // a second add changes nothing
	// The set is ordered by address: whichever comes first removes the other.
	recorder* early = std::less<recorder*>()(&first, &second) ? &first : &second;
	recorder* late = early == &first ? &second : &first;
	// Taken out while the press is being delivered, the later observer must not be called,
	// although it was registered when the press began. The handler still is.
	early->on_press = [late] { cmnd.remove_cmnd_observer(late); };
	cmnd.send_press(id, 0);
	EXPECT_EQ(log, lines({early->name + " press " + std::to_string(id), "h handler press " + std::to_string(id)}));
	early->on_press = nullptr;
}

TEST_F(CommandEvents, HackedModeIgnoresPressAndHoldButNotRelease)
{
	// Pressed before the mode is switched on, so that there is a count for the release to take
	// down.
	cmnd.send_press(id, 0);
	running_gui_in_hacked_mode = true;
	log.clear();
	cmnd.send_press(id, 0);
	cmnd.send_hold(id, 0);
	EXPECT_TRUE(log.empty());
	cmnd.send_release(id, 0);
	EXPECT_EQ(cmnd.get_press_count(id), 0);
	// One line from the observer and one from the handler: the release is delivered in full.
	EXPECT_EQ(log.size(), 2u);
	// Out-of-range ids are ignored.
	running_gui_in_hacked_mode = false;
	log.clear();
	// Covers an id below the range, the first one past its end and one far beyond it.
	for (cmnd_t bad : {-1, cmnd.count(), 1 << 20})
	{
		cmnd.single_press(bad, 0);
		EXPECT_EQ(cmnd.get_press_count(bad), 0);
	}
	EXPECT_TRUE(log.empty());
}

TEST(CommandTable, LookupsPathsCompletionAndFilters)
{
	EXPECT_EQ(cmnd.get_cmnd_by_name("sim/operation/quit", 0), 1);
	EXPECT_EQ(cmnd.get_cmnd_by_name("sim/operation/nothing_like_it", -7), -7);
	const cmnd_t twin = cmnd.add_cmd("test/table/twin", "one");
	cmnd.add_cmd("test/table/twin", "two");
	EXPECT_EQ(cmnd.get_cmnd_by_name("test/table/twin", 0), twin); // the first of duplicates
	// An alias points an existing name at another command's id. The table is shared by the whole
	// program, so the name is pointed back straight after the check.
	cmnd.alias_cmd("sim/operation/quit", cmnd_scrshot);
	EXPECT_EQ(cmnd.get_cmnd_by_name("sim/operation/quit", 0), cmnd_scrshot);
	cmnd.alias_cmd("sim/operation/quit", cmnd_quit);

	EXPECT_TRUE(cmnd.cmd_is_dynamically_created(twin));
	EXPECT_FALSE(cmnd.cmd_is_dynamically_created(cmnd_quit));
	EXPECT_EQ(cmnd.get_cmnd_use(twin), 1);
	EXPECT_EQ(cmnd.get_cmnd_use(cmnd_quit), 3);
	const std::vector<cmnd_t> dyn = cmnd.get_dynamically_created_commands();
	EXPECT_NE(std::find(dyn.begin(), dyn.end(), twin), dyn.end());
	// The built-in commands take ids 0 to 6: "none" and the six under sim/operation.
	EXPECT_TRUE(std::all_of(dyn.begin(), dyn.end(), [](cmnd_t c) { return c >= 7; }));

	// One level is listed at a time, with a slash after names that have children of their own. The
	// name of a complete command has nothing below it.
	struct { const char* prefix; std::vector<std::string> parts; } paths[] = {
		{"sim/", {"none/", "operation/"}},
		{"sim/operation/", {"quit", "screenshot", "show_menu", "make_current_aircraft_icons", "make_single_icon",
							   "make_missing_icons"}},
		{"sim/operation/quit", {}},
	};
	for (auto& p : paths)
	{
		// The old entry shows that the call replaces the contents of the list and does not add to
		// them.
		std::vector<std::string> out{"stale"};
		cmnd.get_cmds_in_path(p.prefix, out);
		EXPECT_EQ(out, p.parts) << p.prefix;
	}

	// Completion extends the text as far as the matching names agree. Three names share "make_",
	// so that text stays as it is though a match was found; "q" has a single match and is
	// completed to "quit". With no match the text is left alone.
	struct { const char* text; bool found; const char* after; } completions[] = {
		{"sim/op", true, "sim/operation/"},
		{"sim/operation/make_", true, "sim/operation/make_"},
		{"sim/operation/q", true, "sim/operation/quit"},
		{"nowhere/", false, "nowhere/"},
	};
	for (auto& c : completions)
	{
		std::string text = c.text;
		EXPECT_EQ(cmnd.tab_complete_cmnd(text), c.found) << c.text;
		EXPECT_EQ(text, c.after) << c.text;
	}

	std::vector<std::string> out;
	// Both words must occur in the name, in either case. A filter of blanks alone holds no words
	// and lets every command through.
	cmnd.get_cmnds_by_filter("OPERATION icon", out);
	EXPECT_EQ(out, lines({"sim/operation/make_current_aircraft_icons", "sim/operation/make_single_icon",
					   "sim/operation/make_missing_icons"}));
	cmnd.get_cmnds_by_filter("  ", out);
	EXPECT_EQ((int)out.size(), cmnd.count());

	cmnd.set_cmd_description("test/table/twin", "renamed");
	EXPECT_EQ(cmnd.get_cmnd_desc_tran(twin), "renamed");
	cmnd.set_cmd_description("sim/none/none", "changed"); // command 0 keeps its text
	EXPECT_EQ(cmnd.get_cmnd_desc_tran(0), "Do nothing.");
	EXPECT_EQ(cmnd.get_cmnd_desc_tran(cmnd.count()), "");
}

TEST(CommandTable, NumberedDescriptionsShareOneTranslation)
{
	skv_test::temp_dir dir;
	skyvane_log_start(dir.path(), 0);
	// The entry stands for any number: "Select engine #12" matches with 12 as the index, which is
	// then put into the translated text.
	dir.write("table.txt", "A\n900 Version\nTRANSLATION\nSTRING Select engine #%1:index%====Moteur n°%1:index%\n"
						   "STRING Plain text====Texte simple\n");
	UTL_translate_load_path(lang_french, dir / "table.txt");
	const cmnd_t numbered = cmnd.add_cmd("test/desc/engine_12", "Select engine #12");
	const cmnd_t plain = cmnd.add_cmd("test/desc/plain", "Plain text");
	const cmnd_t empty = cmnd.add_cmd("test/desc/empty", "");
	EXPECT_EQ(cmnd.get_cmnd_desc_tran(numbered), "Moteur n°12");
	EXPECT_EQ(cmnd.get_cmnd_desc_tran(plain), "Texte simple");
	EXPECT_EQ(cmnd.get_cmnd_desc_tran(empty), "");
	// The loaded translations are global and would otherwise change the descriptions that later
	// tests read.
	UTL_translate_clear();
	skyvane_log_stop();
}

// A command has an entry in the mask table only while its mask differs from the default. Starting
// from default 1, quit becomes 1 | 4 = 5 and the screenshot command 0, which makes two entries.
TEST(CommandTable, SoloMasks)
{
	cmnd.solo_all_cmnds(1);
	EXPECT_EQ(cmnd.get_solo_mask(cmnd_quit), 1);
	cmnd.solo_one_cmnd(cmnd_quit, 4);
	EXPECT_EQ(cmnd.get_solo_mask(cmnd_quit), 5);
	cmnd.unsolo_one_cmnd(cmnd_scrshot, 1);
	EXPECT_EQ(cmnd.get_solo_mask(cmnd_scrshot), 0);
	EXPECT_EQ(s_solo_flag_helper.masks.size(), 2u);
	cmnd.unsolo_one_cmnd(cmnd_quit, 4); // back to the default: the entry goes
	EXPECT_EQ(cmnd.get_solo_mask(cmnd_quit), 1);
	EXPECT_EQ(s_solo_flag_helper.masks.size(), 1u);
	cmnd.solo_one_cmnd(cmnd_quit, 4);
	EXPECT_EQ(s_solo_flag_helper.masks.size(), 2u);
	cmnd.solo_all_cmnds(2); // stored masks gain the bit; those equal to the new default go
	EXPECT_EQ(cmnd.get_solo_mask(cmnd_quit), 7);
	EXPECT_EQ(cmnd.get_solo_mask(cmnd_scrshot), 2);
	// This command has no entry and so shows the default itself: it was replaced by 2, not
	// combined with the earlier 1. The stored 5 became 7, while the stored 0 became 2 and its
	// entry went.
	EXPECT_EQ(cmnd.get_solo_mask(cmnd_menu), 2);
	EXPECT_EQ(s_solo_flag_helper.masks.size(), 1u);
	// Clears the three bits from the stored mask and from the default. Both are then 0, so the
	// last entry goes as well.
	cmnd.unsolo_all_cmnds(7);
	EXPECT_EQ(cmnd.get_solo_mask(cmnd_quit), 0);
	EXPECT_EQ(cmnd.get_solo_mask(cmnd_menu), 0);
	EXPECT_TRUE(s_solo_flag_helper.masks.empty());
}

namespace {
class CommandConsole : public cli_test::Console
{
protected:
	void SetUp() override
	{
		cli_test::Console::SetUp();
		CLI_commands_init();
		cmnd.add_cmnd_observer(&watch);
	}
	void TearDown() override
	{
		cmnd.remove_cmnd_observer(&watch);
		cli_test::Console::TearDown();
	}
	// Takes the path of a typed line: find the command's factory, split the line into words, queue
	// it. Nothing runs until the next call of frame.
	void line(const std::string& text)
	{
		std::vector<std::string> completions, words;
		CLI_command_factory* f = CLI_find_completions(text, completions, true);
		ASSERT_NE(f, nullptr) << text;
		CLI_tokenize_line(text, words);
		ctx.queue_command(f, &out, words, "", 0);
	}
	void frame(double seconds)
	{
		// Both clocks move before the interpreter runs, so a command sees the new time within the
		// same frame.
		ytim.real_time += seconds;
		ytim.sim_time += seconds;
		CLI_per_frame();
	}

	std::vector<std::string> log;
	recorder watch{log, "o"};
	CLI_telnet_output out;
	CLI_execution_context ctx;
};
} // namespace

// The first frame presses at time 0, and the next four report holds from 0.50 to 2.00, five lines
// in all. The frame that reaches 2.5 seconds still sends its hold and then releases, after which
// the context is idle.
TEST_F(CommandConsole, TimedCommandPressesHoldsEveryFrameAndReleases)
{
	line("command sim/operation/screenshot 2.5");
	frame(0.0);
	EXPECT_EQ(log, lines({"o press 2"}));
	for (int i = 0; i < 4; ++i)
		frame(0.5);
	EXPECT_EQ(log.size(), 5u);
	EXPECT_EQ(log.back(), "o hold 2 2.00");
	EXPECT_EQ(cmnd.get_press_count(cmnd_scrshot), 1);
	frame(0.5);
	EXPECT_EQ(log, lines({"o press 2", "o hold 2 0.50", "o hold 2 1.00", "o hold 2 1.50", "o hold 2 2.00", "o hold 2 2.50",
					   "o release 2"}));
	EXPECT_EQ(cmnd.get_press_count(cmnd_scrshot), 0);
	EXPECT_FALSE(ctx.busy());
}

TEST_F(CommandConsole, InstantCommandAndCompletion)
{
	// Without a duration the press and the release fall in one frame, with no hold between them.
	line("command sim/operation/show_menu");
	frame(0.0);
	EXPECT_EQ(log, lines({"o press 3", "o release 3"}));
	log.clear();
	// An unknown name is not rejected: it runs command 0, the one that does nothing.
	line("command no/such/command");
	frame(0.0);
	EXPECT_EQ(log, lines({"o press 0", "o release 0"}));

	std::vector<std::string> completions;
	CLI_complete_token("<cmnd>", "sim/operation/make_", completions);
	EXPECT_EQ(completions, lines({"sim/operation/make_current_aircraft_icons", "sim/operation/make_single_icon",
							   "sim/operation/make_missing_icons"}));
	// The token accepts any word, which is how an unknown name gets as far as the command above.
	EXPECT_TRUE(CLI_match_token("<cmnd>", "anything/at/all"));
}
