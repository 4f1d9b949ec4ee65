/*
 * Drives the console's command queue frame by frame and checks what it prints, builds and runs. A
 * test registers command templates and queues lines through a session, which looks up the factory
 * at once, so registration has to come before queueing. Each frame() moves the test clocks and
 * then serves the console; seen() drains the printed text, while the step commands write their
 * building and running into the fixture's log. A few tests skip the session and work on a queue, a
 * command or the report functions directly.
 */
#include "cli_test_util.h"

#include "core/CLI/CLI_builtins.h"
#include "core/CLI/CLI_testing.h"
#include "core/CLI/CLI_ui_commands.h"

namespace {

// Records when it is built and run; retires after `frames` frames.
struct step_command : CLI_command
{
	// The log is held by reference, so it must outlive the command. The base class is built first
	// and joins the words into text, which is why the body can already log it.
	step_command(CLI_output_pipe* pipe, const std::vector<std::string>& words, std::vector<std::string>& log, int frames)
		: CLI_command(pipe, words), log(log), frames(frames)
	{
		log.push_back("build " + text);
	}
	void per_frame() override
	{
		log.push_back("run " + text + " @" + g_current_test_src_file + ":" + std::to_string(g_current_test_src_line));
	}
	// Counts down before comparing: with frames at 1 the first call already retires the command,
	// with 3 it takes the third call.
	bool retire() override { return --frames <= 0; }
	std::vector<std::string>& log;
	int frames;
};

// Gives each command it builds a fresh frame count and the same shared log, so entries of
// different commands stay in the order they happened.
struct step_factory : CLI_command_factory
{
	step_factory(std::vector<std::string>& log, int frames) : log(log), frames(frames) {}
	CLI_command_list_t build(CLI_output_pipe* pipe, const std::vector<std::string>& words) override
	{
		CLI_command_list_t out;
		out.push_back(std::make_unique<step_command>(pipe, words, log, frames));
		return out;
	}
	std::vector<std::string>& log;
	int frames;
};

struct session : CLI_execution_context
{
	// Queues a line the way a console session does: matched by the registry.
	void line(CLI_output_pipe* pipe, const std::string& text, const char* file = "", int number = 0)
	{
		std::vector<std::string> completions, words;
		CLI_command_factory* f = CLI_find_completions(text, completions, true);
		// A failed assertion returns from line() alone: the calling test goes on, with this line
		// not queued.
		ASSERT_NE(f, nullptr) << text;
		CLI_tokenize_line(text, words);
		queue_command(f, pipe, words, file, number);
	}
};

class CLIExecution : public cli_test::Console
{
protected:
	void SetUp() override
	{
		// The base set-up has to run first, because it starts the registry anew with the slot
		// types that the templates below use.
		cli_test::Console::SetUp();
		CLI_register_command("echo <string>", new CLI_callable_command_factory<decltype(&cli_echo)>(&cli_echo));
		CLI_register_command("wait <float:seconds>", new CLI_simple_factory<cli_wait>);
		CLI_register_command("wait <float:seconds> sim_time", new CLI_simple_factory<cli_wait>);
		// "step" and "slow" differ in lifetime alone: one frame against three, so "slow" can hold
		// the queue while a test looks at what waits behind it.
		CLI_register_command("step <string>", new step_factory(log, 1));
		CLI_register_command("slow <string>", new step_factory(log, 3));
	}
	// Output with the start lines, as a telnet client would see it (minus CR).
	std::string seen()
	{
		// Copies before clearing, so each call returns just what was printed since the previous
		// one.
		std::string s = out.outgoing();
		std::erase(s, '\r');
		out.outgoing().clear();
		return s;
	}
	// The clocks move before the pass, so commands see the new time. Wall and sim time advance
	// separately, and the defaults give a pass in which no time goes by.
	void frame(double wall_seconds = 0.0, double sim_seconds = 0.0)
	{
		ytim.real_time += wall_seconds;
		ytim.sim_time += sim_seconds;
		CLI_per_frame();
	}

	CLI_telnet_output out;
	std::vector<std::string> log;
};

TEST_F(CLIExecution, ShortCommandsShareAFrameAndWaitHoldsTheQueue)
{
	session s;
	for (const char* l : {"echo a", "echo b", "wait 1", "echo c"})
		s.line(&out, l);
	testing::internal::CaptureStderr();
	// Both echoes and the start of the wait fit into one pass; the wait then blocks "echo c".
	frame();
	EXPECT_EQ(seen(), "Executing:     echo a\na\nExecuting:     echo b\nb\nExecuting:     wait 1\n");
	frame(0.5);
	EXPECT_EQ(seen(), "");
	frame(0.25);
	EXPECT_EQ(seen(), "");
	// The wait began at 0 and has now seen 0.5, 0.75 and 1.0 seconds. Reaching the duration
	// exactly ends it, and the next command runs in the same pass. These fractions are exact in
	// binary, so no rounding blurs the limit.
	frame(0.25);
	EXPECT_EQ(seen(), "Executing:     echo c\nc\n");
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		"Executing:     echo a\nExecuting:     echo b\nExecuting:     wait 1\nExecuting:     echo c\n");
	EXPECT_FALSE(s.busy());
}

TEST_F(CLIExecution, ZeroWaitRetiresInItsFirstFrame)
{
	session s;
	s.line(&out, "wait 0");
	s.line(&out, "echo done");
	frame();
	EXPECT_EQ(seen(), "Executing:     wait 0\nExecuting:     echo done\ndone\n");
}

TEST_F(CLIExecution, CommandsAreBuiltOnlyWhenTheyReachTheFront)
{
	session s;
	s.line(&out, "slow one", "a.txt", 4);
	s.line(&out, "step two", "b.txt", 9);
	EXPECT_TRUE(log.empty());
	frame();
	EXPECT_EQ(log, (std::vector<std::string>{"build slow one", "run slow one @a.txt:4"}));
	frame();
	// The third frame retires "slow one", and "step two" is built and run in that same pass. The
	// log then holds one build and three runs, followed by one build and one run: six entries.
	frame();
	EXPECT_EQ(log.back(), "run step two @b.txt:9");
	ASSERT_EQ(log.size(), 6u);
	EXPECT_EQ(log[4], "build step two"); // after the third frame of "slow one"
	// The script place is cleared again after a command ran, so a later report can't name a stale
	// line.
	EXPECT_EQ(g_current_test_src_line, 0);
	EXPECT_EQ(g_current_test_src_file, "");
	// One start line per command, however many frames it ran.
	EXPECT_EQ(seen(), "Executing:     slow one\nExecuting:     step two\n");
}

TEST_F(CLIExecution, TimingPrintsStartAndEndLines)
{
	s_time_cli_commands = true;
	ytim.real_time = 3.0;
	ytim.sim_time = 2.0;
	session s;
	s.line(&out, "echo x");
	s.line(&out, "wait 1");
	frame();
	// Wall time goes from 3.00 to 4.25 and sim time from 2.00 to 2.50. The wait counts wall time,
	// so 1.25 seconds end it although sim time moved by only half a second.
	frame(1.25, 0.5);
	EXPECT_EQ(seen(), "\n(Start @2.00 sim, 3.00 wall)\nExecuting:     echo x\nx\n(End @2.00, duration 0.00 sim, 0.00 wall)\n"
					  "\n(Start @2.00 sim, 3.00 wall)\nExecuting:     wait 1\n"
					  "(End @2.50, duration 0.50 sim, 1.25 wall)\n");
}

// "timing on" turns the lines on from its own end line; a comment template runs and prints nothing.
TEST_F(CLIExecution, TimingOnCommandAndCommentLines)
{
	CLI_register_command("timing on", new CLI_simple_factory<cli_timing_on>);
	CLI_register_command("# <string>", new CLI_callable_command_factory<decltype(&cli_ignore)>(&cli_ignore));
	session s;
	s.line(&out, "timing on");
	s.line(&out, "# note");
	frame();
	EXPECT_TRUE(s_time_cli_commands);
	EXPECT_EQ(seen(), "Executing:     timing on\n(End @0.00, duration 0.00 sim, 0.00 wall)\n"
					  "\n(Start @0.00 sim, 0.00 wall)\nExecuting:     # note\n(End @0.00, duration 0.00 sim, 0.00 wall)\n");
}

// Serves the console again from inside its first frame, as a command showing a modal alert does.
struct nesting : CLI_command
{
	using CLI_command::CLI_command;
	void per_frame() override
	{
		++calls;
		// Nests on the first call only. Should the nested pass run this command again, the count
		// would reach 2 and fail the test rather than recurse without end.
		if (calls == 1)
			CLI_per_frame();
	}
	bool retire() override { return true; }
	static inline int calls = 0;
};

// The nested pass neither runs nor deletes the command still on the stack; the commands after it
// wait for the outer pass.
TEST_F(CLIExecution, NestedPassLeavesTheRunningCommandAlone)
{
	nesting::calls = 0;
	CLI_register_command("nest", new CLI_simple_factory<nesting>);
	session s;
	s.line(&out, "nest");
	s.line(&out, "echo after");
	frame();
	EXPECT_EQ(nesting::calls, 1);
	EXPECT_EQ(seen(), "Executing:     nest\nExecuting:     echo after\nafter\n");
	EXPECT_FALSE(s.busy());
}

TEST_F(CLIExecution, QueueBuildsBeforeDeletingTheFront)
{
	CLI_output_mem mem;
	step_factory f(log, 1);
	CLI_execution_queue q;
	q.enqueue(&f, &mem, {"step", "a"}, "", 0);
	q.enqueue(&f, &mem, {"step", "b"}, "", 0);
	// The first command is dropped without front() having been called, yet the log expects it to
	// have been built before its deletion.
	q.pop_delete_front();
	ASSERT_NE(q.front(), nullptr);
	EXPECT_EQ(q.front()->text, "step b");
	EXPECT_EQ(log, (std::vector<std::string>{"build step a", "build step b"}));
	// This command lives on the stack and was never queued, so erase() must refuse it and leave it
	// alone. Its constructor logs too, which is why the log is compared before this line.
	step_command stranger(&mem, std::vector<std::string>{"step", "x"}, log, 1);
	EXPECT_FALSE(q.erase(&stranger));
	q.pop_delete_front();
	EXPECT_TRUE(q.empty());
	q.pop_delete_front();  // nothing left: nothing happens
}

// The report helpers of a command print its text first and report from its own script place.
TEST_F(CLIExecution, CommandReportHelpersUseTheCommandsScriptPlace)
{
	CLI_output_mem mem;
	step_command c(&mem, std::vector<std::string>{"check", "x"}, log, 1);
	// No queue is involved here, so the script place is set by hand.
	c.src_file = "s.txt";
	c.src_line = 7;
	c.report_test_success("E", "F", 0.0);
	c.report_test_result("E", "F", true, 0.0);
	EXPECT_EQ(mem.str(), "check x\nTest succeeded: found F\ncheck x\nTest succeeded: found F\n");
	EXPECT_TRUE(alerts.empty());

	const std::string failed = "check x\nTest failed: expected E, but found F\nTest failed: In file 's.txt', line 7\n";
	mem.clear();
	c.report_test_failure("E", "F", 0.0);
	EXPECT_EQ(mem.str(), failed);
	mem.clear();
	CLI_report_test_result(&mem, c, "E", "F", false, 0.0);
	EXPECT_EQ(mem.str(), failed);
	// mem is cleared between the two failures but alerts is not, so both are counted here; the
	// successes above raised none.
	EXPECT_EQ(alerts.size(), 2u);

	mem.clear();
	c.stopped();  // timing off: nothing
	s_time_cli_commands = true;
	// started() takes its time from the clock, so the clock is set first: 4.0 to 5.5 gives the
	// 1.50 seconds of wall time printed below.
	ytim.real_time = 4.0;
	c.started();
	ytim.real_time = 5.5;
	c.stopped();
	EXPECT_EQ(mem.str(), "\n(Start @0.00 sim, 4.00 wall)\n(End @0.00, duration 0.00 sim, 1.50 wall)\n");
}

TEST_F(CLIExecution, QuotedWordsBecomeOneBlankJoinedText)
{
	CLI_output_mem mem;
	cli_wait w(&mem, std::vector<std::string>{"wait", "2.5", "sim_time"});
	EXPECT_EQ(w.text, "wait 2.5 sim_time");
	EXPECT_FALSE(w.real_time);
	EXPECT_EQ(w.fail_if_paused, CLI_command::eCheckPaused);
	std::vector<std::string> words;
	// The quotes keep "hello world" together as one word but are not part of it, so the joined
	// text has none.
	CLI_tokenize_line("say \"hello world\"", words);
	step_command c(&mem, words, log, 1);
	EXPECT_EQ(c.text, "say hello world");
	EXPECT_EQ(c.start_wall_time, -9e9);
	cli_wait odd(&mem, std::vector<std::string>{"wait", "0.1"});
	// 0.1f widened to double is slightly more than 0.1, so comparing with a plain 0.1 would fail.
	EXPECT_EQ(odd.duration, (double)0.1f); // kept at float precision
}

TEST_F(CLIExecution, SkipAheadDropsToTheNextMatchAndRunsInjectedFirst)
{
	session s;
	for (const char* l : {"slow running", "step dropped", "echo skipped", "step \"end here\"", "echo after"})
		s.line(&out, l);
	// Lets "slow running" use one of its three frames, so that the skip has to drop a command
	// already under way; its output is then thrown away.
	frame();
	seen();
	// Targets are compared with the start of the built command's text, where the quotes are gone:
	// "step end" matches the line queued as step "end here". The match itself is kept and runs
	// after the injected wait.
	s.skip_ahead_until({"step end", "quit"},
		std::make_unique<cli_wait>(&out, std::vector<std::string>{"wait", "0"}));
	frame();
	EXPECT_EQ(seen(), "Executing:     wait 0\nExecuting:     step end here\nExecuting:     echo after\nafter\n");
	EXPECT_EQ(std::count(log.begin(), log.end(), "build step dropped"), 1); // built to be checked, never run
	EXPECT_EQ(std::count(log.begin(), log.end(), "run step dropped @:0"), 0);

	// No match: everything queued goes and only the injected commands run.
	s.line(&out, "echo gone");
	s.line(&out, "slow \"gone too\"");
	// Owning pointers can't be copied out of a braced list, so the commands are added one by one
	// and the list is moved in.
	CLI_command_list_t inject;
	inject.push_back(std::make_unique<cli_wait>(&out, std::vector<std::string>{"wait", "0"}));
	inject.push_back(std::make_unique<step_command>(&out, std::vector<std::string>{"step", "second"}, log, 1));
	s.skip_ahead_until({"nothing"}, std::move(inject));
	frame();
	EXPECT_EQ(seen(), "Executing:     wait 0\nExecuting:     step second\n");
	EXPECT_FALSE(s.busy());
}

TEST_F(CLIExecution, SkipSetByTheRunningCommandWaitsForTheNextFrame)
{
	session s;
	CLI_register_command("skip", new CLI_callable_command_factory([&s](CLI_output_pipe*, const std::vector<std::string>&) {
		// Called while "skip" is itself the running command, so the queue can't be cut at once:
		// the first frame prints nothing further, and the second drops "echo lost".
		s.skip_ahead_until({"echo keep"}, CLI_command_list_t{});
	}));
	s.line(&out, "skip");
	s.line(&out, "echo lost");
	s.line(&out, "echo keep");
	frame();
	EXPECT_EQ(seen(), "Executing:     skip\n");
	frame();
	EXPECT_EQ(seen(), "Executing:     echo keep\nkeep\n");
}

TEST_F(CLIExecution, PausedSimIsReportedOnceInScriptedRuns)
{
	for (const char* option : {"--script", "--ui_script=t.txt", "--testing"})
	{
		cli_test::set_options({option});
		alerts.clear();
		ytim.sim_rate = 0.0;
		session s;
		s.line(&out, "wait 2 sim_time", "t.txt", 7);
		// Five wall seconds pass while sim time stands still. The paused sim is noticed in several
		// frames but must be reported once.
		for (int i = 0; i < 5; ++i)
			frame(1.0, 0.0);
		std::string text = seen();
		const bool scripted = std::string(option) != "--testing";
		EXPECT_EQ(alerts.size(), scripted ? 1u : 0u) << option;
		if (scripted)
		{
			EXPECT_EQ(text, "Executing:     wait 2 sim_time\nwait 2 sim_time\n"
							"Test failed: expected sim to not be paused during a sim-time 'expect', but found sim paused\n"
							"Test failed: In file 't.txt', line 7\n");
			EXPECT_EQ(alerts[0].text[2], "But found sim paused");
		}
		// Sim time moving again ends the wait.
		ytim.sim_rate = 1.0;
		// Two sim seconds fill the wait's duration, so it ends even after its failure was
		// reported.
		frame(0.0, 2.0);
		EXPECT_FALSE(s.busy()) << option;
	}
}

TEST_F(CLIExecution, RealTimeWaitIgnoresAPausedSim)
{
	// Chosen because a scripted run is where a paused sim would be reported, so the empty alert
	// list says something about the real-time wait.
	cli_test::set_options({"--script"});
	ytim.sim_rate = 0.0;
	session s;
	s.line(&out, "wait 1");
	frame();
	frame(1.0);
	EXPECT_FALSE(s.busy());
	EXPECT_TRUE(alerts.empty());
}

TEST_F(CLIExecution, AFactoryThatBuildsNothingIsSkipped)
{
	struct empty_factory : CLI_command_factory
	{
		CLI_command_list_t build(CLI_output_pipe*, const std::vector<std::string>&) override { return {}; }
	};
	CLI_register_command("nothing", new empty_factory);
	session s;
	s.line(&out, "nothing");
	s.line(&out, "echo next");
	frame();
	EXPECT_EQ(seen(), "Executing:     echo next\nnext\n");
}

TEST_F(CLIExecution, DestroyingASessionDropsEverythingItHolds)
{
	auto s = std::make_unique<session>();
	s->line(&out, "slow a");
	s->line(&out, "step b");
	frame();
	s->skip_ahead_until({"x"}, std::make_unique<step_command>(&out, std::vector<std::string>{"step", "c"}, log, 1));
	// The skip was still pending. "step b" is therefore never built, and "step c" appears in the
	// log as built only because the test constructed it itself. The frame afterwards shows that
	// the console no longer reaches the destroyed session.
	s.reset();
	frame();
	EXPECT_EQ(log, (std::vector<std::string>{"build slow a", "run slow a @:0", "build step c"}));
}

TEST_F(CLIExecution, ReportsFormatLabelSecondsAndTest)
{
	CLI_output_mem mem;
	CLI_report_test_result(&mem, std::vector<std::string>{"expect", "text", "OK"}, "OK", "it", true, 0.0);
	EXPECT_EQ(mem.str(), "expect text OK\nTest succeeded: found it\n");
	EXPECT_TRUE(alerts.empty());

	struct fail_case
	{
		const char* label;
		double seconds;
		int line;
		const char* printed;
		const char* title;
	};
	// A line number of 0 leaves out the place line, and 0.0 seconds leaves out the time. 1.25 lies
	// exactly between two one-digit values and prints as 1.2, since the tie goes to the even
	// digit.
	const fail_case cases[] = {
		{"", 0.0, 0, "Test failed: expected A, but found B\n", "Test failed!"},
		{"", 1.25, 3, "Test failed: expected A, but found B after 1.2 seconds\nTest failed: In file 'f.txt', line 3\n",
			"Test failed!"},
		{"Lbl", 2.5, 0, "Test failed: during \"Lbl\", expected A, but found B after 2.5 seconds.\n",
			"Test failed during \"Lbl\"!"},
		{"Lbl", 0.0, 0, "Test failed: during \"Lbl\", expected A, but found B\n", "Test failed during \"Lbl\"!"},
	};
	g_current_test = "T";
	g_current_subtest = "S";
	for (const fail_case& c : cases)
	{
		mem.clear();
		alerts.clear();
		s_current_label = c.label;
		CLI_report_test_result_internal(&mem, "A", "B", false, c.seconds, "f.txt", c.line);
		EXPECT_EQ(mem.str(), c.printed);
		ASSERT_EQ(alerts.size(), 1u);
		EXPECT_EQ(alerts[0].mode, 1);
		EXPECT_EQ(alerts[0].text[0], c.title);
		EXPECT_EQ(alerts[0].text[1], "Expected A");
		EXPECT_EQ(alerts[0].text[3], "In test: T > S");
		EXPECT_EQ(alerts[0].file, "core/CLI/CLI_testing");
	}
}

int g_legacy_calls = 0;
void legacy() { ++g_legacy_calls; }

// The counters are static because the console builds and owns the command, leaving the test no
// object to ask.
struct work : cli_blocking_command
{
	work(CLI_output_pipe* pipe, const std::vector<std::string>& words) : cli_blocking_command(pipe, words) {}
	void begin_work() override { ++begun; }
	bool is_work_done() override { return done; }
	void finally() override { ++finished; }
	static inline int begun = 0, finished = 0;
	static inline bool done = false;
};

TEST_F(CLIExecution, BlockingAndPlainFunctionCommands)
{
	CLI_register_command("work", new CLI_simple_factory<work>);
	CLI_register_command_func("legacy", &legacy);
	session s;
	s.line(&out, "work");
	s.line(&out, "legacy");
	frame();
	// A second frame with the work unfinished shows that begin_work() isn't repeated and that
	// "legacy" stays queued behind it.
	frame();
	EXPECT_EQ(work::begun, 1);
	EXPECT_EQ(work::finished, 0);
	EXPECT_EQ(g_legacy_calls, 0);
	work::done = true;
	frame();
	EXPECT_EQ(work::finished, 1);
	EXPECT_EQ(g_legacy_calls, 1);
	EXPECT_FALSE(s.busy());
}

TEST_F(CLIExecution, AwaitPredicateTimesOutWithAFailedTest)
{
	CLI_register_command("wait text <string> <float>", new CLI_simple_factory<cli_wait_text>);
	session s;
	s.line(&out, "wait text Install 2");
	frame();
	frame(1.9);
	EXPECT_TRUE(s.busy());
	frame(0.1);
	EXPECT_TRUE(s.busy()) << "exactly the time-out is not past it";
	// Elapsed time is now 2.1 seconds, past the limit of 2. Unlike a plain wait, which ends on
	// reaching its duration, this one has to exceed it. The message names the limit of 2.0
	// seconds, not the time that went by.
	frame(0.1);
	EXPECT_FALSE(s.busy());
	EXPECT_EQ(seen(), "Executing:     wait text Install 2\nwait text Install 2\n"
					  "Test failed: expected text \"Install\" in the widget hierarchy, but found it was missing after 2.0 seconds\n");
	EXPECT_EQ(alerts.size(), 1u);
}

} // namespace
