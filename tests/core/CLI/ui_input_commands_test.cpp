// The keyboard, screenshot and label commands: key sequences and their frames, which windows a
// screenshot takes and when the script may go on, the label's banner and report.
#include "cli_test_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/CLI/CLI_builtins.h"
#include "core/CLI/CLI_session.h"
#include "core/CLI/CLI_testing.h"
#include "core/CLI/CLI_ui_commands.h"
#include "core/files/FILE_ops.h"
#include "core/types/hl_string.h"
#include "core/ui/keys.h"
#include "core/ui/qtim.h"
#include "core/ui/ui_cli_input.h"
#include "core/ui/wmgr_capture.h"
#include "kit/capture_window.h"
#include "kit/cli_ui_input_fake.h"
#include "kit/frame_loop.h"
#include "kit/temp_dir.h"

namespace {

using words_t = std::vector<std::string>;
using key_event = skv_test::recording_ui_input::key_event;

// Everything printed, start lines included.
struct input_cmd_pipe : CLI_output_pipe
{
	// Formats first and appends the result, so text holds the final characters in print order. It
	// returns their number, as printf does.
	int vprint(const char* format, va_list args) override
	{
		std::string s = stl_vprintf(format, args);
		text += s;
		return (int)s.size();
	}
	// The calls that are not plain printing are dropped, so text does not show whether a command
	// used them.
	void replace_line(const char*, const char*) override {}
	void ding() override {}
	void flush() override {}
	std::string text;
};

// Steps a command the way the console does, one per_frame and retire a frame; returns the frame
// it retired in (0 when it did not within max_frames).
int input_cmd_run(CLI_command& command, int max_frames = 1000)
{
	// Frames count from 1 and retire is asked after per_frame, so a command that finishes at once
	// yields 1 and 0 is free to mean "never".
	for (int frame = 1; frame <= max_frames; ++frame)
	{
		command.per_frame();
		if (command.retire())
			return frame;
	}
	return 0;
}

// Asks the program's own translation for the key code, so the expectations carry no fixed codes.
// The flags are dropped. The result stays 0 if the translation sets nothing, which is why several
// tests first assert that a code is not 0.
int input_cmd_vkey(int character)
{
	int vkey = 0, flags = 0;
	keys_class::ascii_to_vkey(character, &vkey, &flags);
	return vkey;
}

class CLIUiInput : public cli_test::Console
{
protected:
	void TearDown() override
	{
		// A static of cli_label, so a banner left by a label test would otherwise live on into the
		// next test.
		cli_label::m_banner_killer = nullptr;
		cli_test::Console::TearDown();
	}

	skv_test::recording_ui_input input;
	input_cmd_pipe pipe;
};

// A key takes five frames: down in its first, up in its third, and the next key starts after the
// fifth. For "ab" that means events in frames 1, 3, 6 and 8 and the end in frame 10.
TEST_F(CLIUiInput, EachKeyGoesDownAndUpOverFiveFrames)
{
	// Events stamped with the frame they came in.
	cli_type type(&pipe, {"type", "ab"});
	std::vector<std::pair<int, key_event>> seen;
	int frame = 0;
	bool retired = false;
	while (!retired && frame < 20)
	{
		++frame;
		// Whatever lies beyond this size after the step was sent in this frame, which is how the
		// events get their frame numbers.
		const size_t before = input.keys.size();
		type.per_frame();
		for (size_t i = before; i < input.keys.size(); ++i)
			seen.push_back({frame, input.keys[i]});
		retired = type.retire();
	}
	const int a = input_cmd_vkey('a'), b = input_cmd_vkey('b');
	ASSERT_NE(a, 0);
	// In the third value of an event, 8 marks the key going down and 16 the key going up.
	EXPECT_EQ(seen, (std::vector<std::pair<int, key_event>>{
						{1, {'a', a, 8}}, {3, {'a', a, 16}}, {6, {'b', b, 8}}, {8, {'b', b, 16}}}));
	EXPECT_EQ(frame, 10);
	EXPECT_EQ(pipe.text, "");
}

TEST_F(CLIUiInput, TypedAndPressedKeySequences)
{
	const int x = input_cmd_vkey('X'), enter = input_cmd_vkey(13), a = input_cmd_vkey('a'), b = input_cmd_vkey('b');
	ASSERT_NE(x, 0);
	ASSERT_NE(enter, 0);
	// The literal is split because b is a hexadecimal digit: written in one piece, the escape
	// before it would swallow it.
	const std::string bad = "a\xc3\xa9" "b";
	// The words as the command receives them, the exact events they must cause and the exact text
	// printed. Bad counts and an unknown key name send nothing and print nothing, while non-ASCII
	// input is skipped with a message and the rest is still typed.
	struct
	{
		words_t words;
		std::vector<key_event> keys;
		std::string printed;
	} cases[] = {
		{{"type", bad}, {{'a', a, 8}, {'a', a, 16}, {'b', b, 8}, {'b', b, 16}},
			"ERROR: Found one or more non-ASCII characters to type; these will be skipped!\n"
			"The problematic string was:\n\t" +
				bad + "\n"},
		{{"press", "enter", "3"}, {{13, enter, 8}, {13, enter, 16}, {13, enter, 8}, {13, enter, 16}, {13, enter, 8},
									  {13, enter, 16}},
			""},
		// The shortcut's control flag comes from the key table, whatever the translation says.
		{{"press", "cut"}, {{88, x, 4 | 8}, {88, x, 4 | 16}}, ""},
		{{"press", "CUT"}, {{88, x, 4 | 8}, {88, x, 4 | 16}}, ""},
		{{"press", "enter", "0"}, {}, ""},
		{{"press", "enter", "-2"}, {}, ""},
		// A count beyond int is no count: nothing, rather than a wrapped number of keys.
		{{"press", "enter", "99999999999"}, {}, ""},
		{{"press", "nosuchkey"}, {}, ""},
		{{"type", ""}, {}, ""},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(join_strings(c.words.begin(), c.words.end(), " "));
		// The recorder and the pipe are shared by the cases, so both start empty for each.
		input.keys.clear();
		pipe.text.clear();
		// Typing and pressing share the base cli_keyboard, which lets one loop run both kinds.
		std::unique_ptr<cli_keyboard> command;
		if (c.words[0] == "type")
			command = std::make_unique<cli_type>(&pipe, c.words);
		else
			command = std::make_unique<cli_special_key>(&pipe, c.words);
		const int frames = input_cmd_run(*command);
		EXPECT_EQ(input.keys, c.keys);
		// Two events make one key, so "press enter 3" has 6 events, 3 keys and 15 frames. Skipped
		// characters cost no frames: the string with the non-ASCII character takes 10, for a and
		// b.
		EXPECT_EQ(pipe.text, c.printed);
		// Five frames a key; nothing to send finishes in the first frame.
		EXPECT_EQ(frames, c.keys.empty() ? 1 : (int)c.keys.size() / 2 * 5);
	}
}

TEST_F(CLIUiInput, MashingTypesPrintableCharactersAndPrintsThemOnOneLine)
{
	// A positive count fixes the length. Without one, or with 0 or a negative number, the length
	// is random between 4 and 50.
	struct
	{
		words_t words;
		int min_len, max_len;
	} cases[] = {
		{{"mash", "keyboard", "5"}, 5, 5},
		{{"mash", "keyboard"}, 4, 50},
		{{"mash", "keyboard", "0"}, 4, 50},
		{{"mash", "keyboard", "-7"}, 4, 50},
	};
	for (const auto& c : cases)
		for (int run = 0; run < 10; ++run)
		{
			// Length and characters are random, so each case runs ten times to give a value
			// outside the range more chances to show.
			SCOPED_TRACE(join_strings(c.words.begin(), c.words.end(), " "));
			input.keys.clear();
			pipe.text.clear();
			cli_mash_keyboard mash(&pipe, c.words);
			// Fifty keys need 250 frames, well within the default limit of 1000.
			ASSERT_NE(input_cmd_run(mash), 0);
			std::string typed;
			// Events come in pairs, down and then up, so the even positions give the typed
			// characters in order.
			for (size_t i = 0; i < input.keys.size(); i += 2)
			{
				const key_event& down = input.keys[i];
				ASSERT_GE(down.character, 32);
				ASSERT_LE(down.character, 126);
				EXPECT_EQ(down.vkey, input_cmd_vkey(down.character));
				EXPECT_EQ(input.keys[i + 1].character, down.character);
				typed += (char)down.character;
			}
			ASSERT_GE((int)typed.size(), c.min_len);
			ASSERT_LE((int)typed.size(), c.max_len);
			// The typed text is appended and not passed through the format, because it may contain
			// a percent sign.
			EXPECT_EQ(pipe.text, stl_printf("Randomly generated string of length %d: ", (int)typed.size()) + typed + "\n");
		}
}

// Covers the way from a console line to the key events, where the tests above build the commands
// themselves.
TEST_F(CLIUiInput, ConsoleLinesReachTheKeyCommands)
{
	CLI_init();
	CLI_session session(&pipe);
	ASSERT_TRUE(session.input_line("press tab 2", "t.txt", 1));
	// Entered while the first line is still waiting to run. The quotes keep "a b" together as one
	// word, so the space is typed too.
	ASSERT_TRUE(session.input_line("type \"a b\"", "t.txt", 2));
	// Two tabs and three characters are 5 keys or 25 frames, so 100 leaves room and still ends the
	// loop if the session never finishes.
	for (int i = 0; i < 100 && session.busy(); ++i)
		CLI_per_frame();
	const int tab = input_cmd_vkey(9), a = input_cmd_vkey('a'), space = input_cmd_vkey(' '), b = input_cmd_vkey('b');
	// Both tabs come completely before the first letter: the second line starts only when the
	// first command is done.
	EXPECT_EQ(input.keys, (std::vector<key_event>{{9, tab, 8}, {9, tab, 16}, {9, tab, 8}, {9, tab, 16}, {'a', a, 8},
							  {'a', a, 16}, {' ', space, 8}, {' ', space, 16}, {'b', b, 8}, {'b', b, 16}}));
}

TEST_F(CLIUiInput, ScreenshotTakesTheMainWindowOrEveryNormalVisualsWindow)
{
	using shot = skv_test::recording_ui_input::shot;
	// The number added to a name is the window's own index, not a running count: with windows 0
	// and 2 captured, the names end in (0) and (2). It is added only when more than one window is
	// captured, and it goes after an extension the user typed.
	struct
	{
		std::vector<bool> windows; // normal visuals or not, by index
		words_t words;
		std::vector<shot> shots;
	} cases[] = {
		{{true}, {"screenshot"}, {{0, "cli_screenshot"}}},
		// A popped-out window is not captured; the main window keeps the plain name.
		{{true, false}, {"screenshot", "pic"}, {{0, "pic"}}},
		{{true, true}, {"screenshot", "pic"}, {{0, "pic (0)"}, {1, "pic (1)"}}},
		{{true, false, true}, {"screenshot", "pic.png"}, {{0, "pic.png (0)"}, {2, "pic.png (2)"}}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(join_strings(c.words.begin(), c.words.end(), " ") + " on " + std::to_string(c.windows.size()));
		input.normal_visuals = c.windows;
		input.shots.clear();
		cli_take_screenshot shot_cmd(&pipe, c.words);
		// Somebody else's picture is pending: nothing is requested until it is written.
		input.pending = 1;
		shot_cmd.per_frame();
		// Must not retire here: it has not requested its own pictures yet, and the script would
		// run on without them.
		EXPECT_FALSE(shot_cmd.retire());
		EXPECT_TRUE(input.shots.empty());
		input.finish_screenshots();

		shot_cmd.per_frame();
		EXPECT_EQ(input.shots, c.shots);
		// The script goes on only once every picture is written.
		for (int frame = 0; frame < 3; ++frame)
		{
			// The picture is requested but not written. Further frames must neither end the
			// command nor, as the size check after the loop shows, request it again.
			EXPECT_FALSE(shot_cmd.retire());
			shot_cmd.per_frame();
		}
		EXPECT_EQ(input.shots.size(), c.shots.size());
		input.finish_screenshots();
		EXPECT_TRUE(shot_cmd.retire());
	}
}

TEST_F(CLIUiInput, ScreenshotFoldersAreMadeUnderTheProgramFolder)
{
	skv_test::temp_dir dir;
	char cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	// The working directory plays the program's folder in this test. It belongs to the whole
	// process, so the old one is kept and restored at the end.
	ASSERT_EQ(chdir(dir.path().c_str()), 0);
	skv_test::temp_dir elsewhere;
	// The last part of a path names the file and not a folder: "one/two/pic" makes one and
	// one/two, and plain "pic" makes nothing.
	struct
	{
		std::string path;
		std::vector<std::string> folders; // made
		std::string not_made;
	} cases[] = {
		{"one/two/pic", {dir / "one", dir / "one/two"}, dir / "one/two/pic"},
		{"pic", {}, dir / "pic"},
		// An absolute path's folders are made under the program's folder too, none outside it.
		{elsewhere / "four/five/pic", {dir / (elsewhere / "four"), dir / (elsewhere / "four/five")},
			elsewhere / "four"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.path);
		cli_take_screenshot::ensure_dir_exists(c.path);
		for (const std::string& folder : c.folders)
		{
			struct stat st{};
			EXPECT_TRUE(stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << folder;
		}
		struct stat st{};
		// stat has to fail, so neither a folder nor a file of that name may exist.
		EXPECT_NE(stat(c.not_made.c_str(), &st), 0) << c.not_made;
	}
	EXPECT_EQ(chdir(cwd), 0);
}

// The real capture layer on a fake main window: the files land where the command names them.
TEST_F(CLIUiInput, ScreenshotFilesOnTheCaptureLayer)
{
	skv_test::frame_loop loop(2, 0);
	skv_test::capture_window window(64, 32);
	// Puts the real input layer in place of the recorder, so the screenshot request reaches the
	// capture code and ends in a file.
	CLI_set_ui_input(&ui_cli_input_instance());
	skv_test::temp_dir dir;
	skv_test::temp_dir elsewhere;
	char cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	ASSERT_EQ(chdir(dir.path().c_str()), 0);
	CLI_init();
	CLI_session session(&pipe);
	// The second case guards against a doubled extension, the third against an absolute path being
	// placed under the program's folder. An empty last field means there is nothing more to check.
	struct
	{
		std::string line;
		std::string file;
		std::string not_written;
	} cases[] = {
		{"screenshot", dir / "cli_screenshot.png", ""},
		{"screenshot pic.png", dir / "pic.png", dir / "pic.png.png"},
		{"screenshot \"" + (elsewhere / "a/b/pic") + "\"", elsewhere / "a/b/pic.png", dir / (elsewhere / "a/b/pic.png")},
	};
	// The command makes no folder outside the program's folder: the absolute one exists already.
	ASSERT_EQ(make_folder_recursive(elsewhere / "a/b/"), err_code_ok);
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.line);
		ASSERT_TRUE(session.input_line(c.line, "t.txt", 1));
		for (int i = 0; i < 5; ++i)
			CLI_per_frame();
		// No frame rendered yet: the command holds the script.
		EXPECT_TRUE(session.busy());
		// Stepping the console alone writes nothing; the picture needs a frame presented by the
		// window.
		EXPECT_FALSE(file_exists(c.file));
		EXPECT_TRUE(window.present());
		// The file may take more frames after the present, so the console is stepped until the
		// session is free. By then the file must exist.
		ASSERT_TRUE(loop.frames_until([&] {
			CLI_per_frame();
			return !session.busy();
		}));
		EXPECT_TRUE(file_exists(c.file));
		if (!c.not_written.empty())
		{
			EXPECT_FALSE(file_exists(c.not_written));
		}
	}
	// Capture is stopped while the window and the loop still exist, since both are locals that go
	// away when the test returns.
	wmgr_halt_all_capture();
	EXPECT_EQ(chdir(cwd), 0);
}

TEST_F(CLIUiInput, FailedCheckInAScriptSavesAPictureNamedAfterTheExpectation)
{
	skv_test::frame_loop loop(2, 0);
	skv_test::capture_window window(64, 32);
	CLI_set_ui_input(&ui_cli_input_instance());
	skv_test::temp_dir dir;
	char cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	ASSERT_EQ(chdir(dir.path().c_str()), 0);
	CLI_init();
	// A command that always fails, with ten special characters set between the letters a to k in
	// its expectation. The file name must keep the letters and lose the rest, which leaves
	// "abcdefghijk".
	CLI_register_command("fail_check", new CLI_callable_command_factory<void (*)(CLI_output_pipe*, const words_t&)>(
											[](CLI_output_pipe* pipe, const words_t& w) {
												CLI_report_test_result(pipe, w, "a/b\\c<d>e:f\"g|h?i*j~k", "z", false, 0.0);
											}));
	// The first three lines are the script's header; the commands begin with "test one".
	dir.write("s.txt", "I\n1000 Version\nCLI_SCRIPT\ntest one\nfail_check\nend\n");
	cli_run_script(&pipe, {"script", dir / "s.txt"});
	// A frame is presented in each round, because the failure's picture has to be captured while
	// the script runs. The session pointer is tested before use, as it may be null.
	ASSERT_TRUE(loop.frames_until([&] {
		CLI_per_frame();
		window.present();
		return s_script_session && !s_script_session->busy();
	}));
	EXPECT_TRUE(file_exists(dir / "Expected abcdefghijk.png")) << pipe.text;
	wmgr_halt_all_capture();
	EXPECT_EQ(chdir(cwd), 0);
}

TEST_F(CLIUiInput, LabelsReplaceTheBannerAndTheQuotedLabel)
{
	skv_test::recording_banner_display banners;
	// The LABEL lines go to standard output and not to the pipe, so they are captured here and
	// compared at the end.
	testing::internal::CaptureStdout();
	cli_label first(&pipe, {"label", "first step", "5"});
	cli_label second(&pipe, {"label", "second", "2.5"});
	cli_label plain(&pipe, {"label", "third"});
	EXPECT_EQ(input_cmd_run(first), 1);
	EXPECT_EQ(banners.log, (std::vector<std::string>{"show first step 5"}));
	// The time of 2.5 reaches the banner as 2, so the fraction is cut off.
	EXPECT_EQ(input_cmd_run(second), 1);
	EXPECT_EQ(s_current_label, "second");
	// The first banner goes before the second shows.
	EXPECT_EQ(banners.log, (std::vector<std::string>{"show first step 5", "remove first step", "show second 2"}));
	// The report quotes the label set last, "second", and not the first one. The pipe holds
	// nothing else, which shows that the labels printed nothing to it.
	CLI_report_test_result_internal(&pipe, "X", "Y", false, 0.0, "t.txt", 0);
	EXPECT_EQ(pipe.text, "Test failed: during \"second\", expected X, but found Y\n");

	// A label without a time shows its banner with 0.
	input_cmd_run(plain);
	EXPECT_EQ(banners.log.back(), "show third 0");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "LABEL: first step\nLABEL: second\nLABEL: third\n");
}

} // namespace
