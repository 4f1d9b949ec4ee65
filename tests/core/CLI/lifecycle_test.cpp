/*
 * Checks the console's start and shutdown: which commands get registered, in what order, and what
 * remains after a kill. Two file-level helpers are constructed before main runs, and the fixture
 * installs the framework's command set around each test. The tests call CLI_init, then compare the
 * registered templates as joined text, or send lines through matching, tokenizing and queueing to
 * a memory pipe. Registration state is global, so the order of init, unregister walk and kill
 * decides when a helper's command appears.
 */
#include "cli_test_util.h"

#include <algorithm>

#include "core/CLI/CLI_ui_commands.h"
#include "core/ui/cmnd.h"

namespace {

void run_a(CLI_output_pipe* pipe, const std::vector<std::string>&) { pipe->print("a\n"); }

// Declared before main: linked in now, registered when the console starts.
CLI_register_helper s_static_a("static a", "help a", &run_a);
CLI_register_helper s_static_b("static b <int>", "", [](CLI_output_pipe* pipe, const std::vector<std::string>& words) {
	pipe->print("b=%s\n", words[2].c_str());
});

std::vector<std::string> templates()
{
	std::vector<std::string> out;
	for (const CLI_registered_command& c : CLI_get_registered_commands())
		out.push_back(join_strings(c.words.begin(), c.words.end(), " "));
	return out;
}

// Gives list.size() when the text is missing, so a caller has to check the index before
// subscripting with it.
size_t index_of(const std::vector<std::string>& list, const std::string& text)
{
	return (size_t)(std::find(list.begin(), list.end(), text) - list.begin());
}

// The console as the program starts it: with the framework's "command" commands installed.
class CLILifecycle : public cli_test::Console
{
protected:
	void SetUp() override
	{
		cli_test::Console::SetUp();
		// The setter hands back the previous registration function, which TearDown reinstalls for
		// later tests.
		m_saved = CLI_set_framework_commands(&CLI_commands_init);
	}
	void TearDown() override
	{
		CLI_set_framework_commands(m_saved);
		cli_test::Console::TearDown();
	}

private:
	CLI_registration_fn m_saved = nullptr;
};

TEST_F(CLILifecycle, InitRegistersInItsFixedOrder)
{
	EXPECT_FALSE(CLI_register_base::s_globals_registered);
	CLI_init();
	EXPECT_TRUE(CLI_inited());
	EXPECT_NE(CLI_get_telnet_server(), nullptr);
	EXPECT_TRUE(CLI_register_base::s_globals_registered);

	std::vector<std::string> t = templates();
	ASSERT_GE(t.size(), 5u);
	EXPECT_EQ(t[0], "command <cmnd> <float:duration>");
	EXPECT_EQ(t[1], "command <cmnd>");
	EXPECT_EQ(t.back(), "mempool state");
	// Static registrations: the most recently constructed first, after the built-ins.
	size_t a = index_of(t, "static a"), b = index_of(t, "static b <int>");
	ASSERT_LT(a, t.size());
	// s_static_b is constructed after s_static_a, so it registers first and sits directly before
	// it.
	EXPECT_EQ(b + 1, a);
	EXPECT_GT(b, 1u);
	EXPECT_EQ(CLI_get_registered_commands()[a].help, "help a");

	CLI_kill();
	EXPECT_TRUE(CLI_get_registered_commands().empty());
	EXPECT_EQ(CLI_get_telnet_server(), nullptr);
	EXPECT_FALSE(CLI_register_base::s_globals_registered);
	// CLI_inited stays true after a kill, so it does not tell whether the console is running now.
	EXPECT_TRUE(CLI_inited());
	std::vector<std::string> completions;
	EXPECT_EQ(CLI_find_completions("static b 1", completions, true), nullptr); // slot types gone too
}

TEST_F(CLILifecycle, LateRegistrationsRegisterAtOnceOnlyWhileRunning)
{
	CLI_init();
	auto late = std::make_unique<CLI_register_helper<void (*)(CLI_output_pipe*, const std::vector<std::string>&)>>(
		"late", "", &run_a);
	EXPECT_EQ(templates().back(), "late");
	// Destroying a helper leaves its command in the table: "late" is still the last template
	// further down.
	late.reset();

	// After the unregister walk a new helper waits for the next registration walk.
	CLI_register_base::do_global_unregister_commands();
	EXPECT_FALSE(CLI_register_base::s_globals_registered);
	{
		CLI_register_helper held("held", "", &run_a);
		EXPECT_EQ(templates().back(), "late");
	}

	CLI_kill();
	CLI_register_helper waiting("waiting", "", &run_a);
	EXPECT_TRUE(templates().empty());
	CLI_init();
	// The newest helper registers first, so "waiting" precedes the file-level ones; a missing
	// entry would give the list size and fail here.
	EXPECT_LT(index_of(templates(), "waiting"), index_of(templates(), "static b <int>"));
}

TEST_F(CLILifecycle, StaticCommandsRunThroughASession)
{
	CLI_init();
	struct session : CLI_execution_context
	{
	} s;
	CLI_output_mem out;
	std::vector<std::string> completions, words;
	for (const char* line : {"static b 0x10", "mempool state", "static a"})
	{
		CLI_command_factory* f = CLI_find_completions(line, completions, true);
		ASSERT_NE(f, nullptr) << line;
		CLI_tokenize_line(line, words);
		s.queue_command(f, &out, words, "", 0);
	}
	// One frame runs all three queued commands in order, and the memory pipe leaves out their
	// "Executing:" lines.
	CLI_per_frame();
	EXPECT_EQ(out.str(), "b=0x10\na\n");  // "mempool state" prints nothing
}

TEST_F(CLILifecycle, CommandSlotCompletesTableNames)
{
	CLI_init();
	std::vector<std::string> completions;
	EXPECT_NE(CLI_find_completions("command sim/none/none", completions, true), nullptr);
	// The extra float word selects the longer template, which is the first one registered.
	EXPECT_EQ(CLI_find_completions("command sim/none/none 0.5", completions, true), CLI_command_list().front().factory);
	CLI_find_completions("command sim/none/no", completions, false);
	EXPECT_FALSE(completions.empty());
	for (const std::string& c : completions)
		EXPECT_EQ(c.rfind("command sim/none/no", 0), 0u) << c;
}

TEST(CLIKeyTable, SortedByName)
{
	const auto& keys = cli_special_key::s_supported_keys;
	ASSERT_EQ(keys.size(), 13u);
	EXPECT_EQ(keys.front().first, "backspace");
	EXPECT_EQ(keys.back().first, "up");
	// Only the names are compared, so the stored pairs play no part in the order.
	EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; }));
	auto copy = std::find_if(keys.begin(), keys.end(), [](const auto& k) { return k.first == "copy"; });
	EXPECT_EQ(copy->second, std::make_pair(67, 4));
}

} // namespace
