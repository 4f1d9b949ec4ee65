/*
 * Drives the console's line editor without a socket: keys go into a CLI_session one character at a
 * time, and the bytes it answers with collect in a CLI_telnet_output. The tests compare the exact
 * terminal bytes as well as the session's own line, cursor and history. Entered lines are only
 * queued; CLI_per_frame runs them later.
 */
#include "cli_test_util.h"

#include "core/CLI/CLI_session.h"

namespace {

const std::string k_left = "\x1b[D";

class CLISession : public cli_test::Console
{
protected:
	void SetUp() override
	{
		cli_test::Console::SetUp();
		CLI_init();
		session = std::make_unique<CLI_session>(&out);
	}
	void TearDown() override
	{
		session.reset();
		cli_test::Console::TearDown();
	}
	void type(const std::string& keys)
	{
		for (char k : keys)
			session->input_char(k);
	}
	// Empties the pipe as it reads, so a check sees just the bytes sent since the last call.
	std::string take()
	{
		std::string s = out.outgoing();
		out.outgoing().clear();
		return s;
	}

	CLI_telnet_output out;
	std::unique_ptr<CLI_session> session;
};

TEST_F(CLISession, HistoryWalksUpAndDownAndStopsAtTheEnds)
{
	type("one\rtwo\r");
	// Two lines were run, and the empty line now being edited is the third entry.
	EXPECT_EQ(session->history().size(), 3u);
	struct step
	{
		char key;
		const char* line;
	} steps[] = {{30, "two"}, {30, "one"}, {30, "one"}, {31, "two"}, {31, ""}, {31, ""}};
	for (const step& s : steps)
	{
		session->input_char(s.key);
		EXPECT_EQ(session->current_line(), s.line) << (int)s.key;
		EXPECT_EQ(session->cursor(), std::string(s.line).size());
	}
	// A recalled line that is edited and run also becomes the last line.
	type("\x1e\x1e" "x\r");
	// History was one, two and an empty line. Adding x to the recalled one changes entry 0 in
	// place; running it fills entry 2 and opens a new empty entry 3.
	EXPECT_EQ(session->history()[0], "onex");
	EXPECT_EQ(session->history()[2], "onex");
	EXPECT_EQ(session->history().back(), "");
}

TEST_F(CLISession, EditingKeysRedrawTheLine)
{
	type("abc");
	EXPECT_EQ(take(), "abc");
	type("\x01");
	EXPECT_EQ(take(), k_left + k_left + k_left);
	type("\x08"); // at the start: nothing
	EXPECT_EQ(take(), "");
	type("\x05");
	EXPECT_EQ(take(), "\x1b[C\x1b[C\x1b[C");
	type("\x1c\x1c\x7f"); // left twice, delete the a
	EXPECT_EQ(session->current_line(), "bc");
	EXPECT_EQ(session->cursor(), 0u);
	// The redraw goes by the old length, 3: three backspaces, three blanks, three backspaces, then
	// bc and two moves left to reach cursor 0.
	EXPECT_EQ(take(), k_left + k_left + "\b\b\b   \b\b\bbc" + k_left + k_left);
	type("\x1d\x1d\x1d"); // right twice to the end; a third time nothing
	EXPECT_EQ(session->cursor(), 2u);
	EXPECT_EQ(take(), "\x1b[C\x1b[C");
	type("\n"); // LF alone does nothing
	EXPECT_EQ(take(), "");
	EXPECT_EQ(session->history().size(), 1u);
}

TEST_F(CLISession, TabRingsReplacesOrListsChoices)
{
	type("zzz\t");
	EXPECT_EQ(take(), "zzz\a");

	// A new session starts with an empty line, so zzz does not get into the next completion.
	session = std::make_unique<CLI_session>(&out);
	type("ech");
	take();
	type("\t");
	EXPECT_EQ(session->current_line(), "echo ");
	EXPECT_EQ(session->cursor(), 5u);
	EXPECT_EQ(take(), "\b\b\b   \b\b\becho ");

	session = std::make_unique<CLI_session>(&out);
	type("wait \t");
	take();
	type("\t"); // still "wait ": ui and text differ after it
	EXPECT_EQ(take(), "\r\n  text \r\n  ui \r\nwait ");
	EXPECT_EQ(session->current_line(), "wait ");

	// One candidate is the line itself ("wait 2" is complete): no list, the line stays.
	session = std::make_unique<CLI_session>(&out);
	type("wait 2");
	take();
	type("\t");
	EXPECT_EQ(take(), "\b\b\b\b\b\b      \b\b\b\b\b\bwait 2");
	EXPECT_EQ(session->current_line(), "wait 2");
}

TEST_F(CLISession, LinesAreQueuedWithTheirScriptPosition)
{
	std::vector<std::string> seen;
	CLI_register_command("probe <string>", new CLI_callable_command_factory<std::function<void(CLI_output_pipe*,
												const std::vector<std::string>&)>>(
											   [&](CLI_output_pipe*, const std::vector<std::string>& w) {
												   seen.push_back(w[1] + "@" + g_current_test_src_file + ":" +
													   std::to_string(g_current_test_src_line));
											   }));
	// True means the line was queued. The blanks and the tab around it do not reach the word list,
	// so w[1] is plain "a".
	EXPECT_TRUE(session->input_line("  probe a \t", "f.txt", 12));
	type("probe b\r");
	EXPECT_FALSE(session->input_line("probe", "", 0));
	EXPECT_FALSE(session->input_line("nothing here", "", 0));
	EXPECT_NE(out.outgoing().find("Command incomplete: 'probe'.\r\nCommand not found: 'nothing here'.\r\n"),
		std::string::npos);
	for (int i = 0; i < 3; ++i)
		CLI_per_frame();
	EXPECT_EQ(seen, (std::vector<std::string>{"a@f.txt:12", "b@:0"}));
}

} // namespace
