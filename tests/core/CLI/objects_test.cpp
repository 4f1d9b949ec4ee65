#include "cli_test_util.h"
#include "kit/death.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace {

// A console object that records each call and runs an action on it.
struct probe : CLI_object
{
	explicit probe(std::vector<int>& log, int id) : log(log), id(id) {}
	void per_frame() override
	{
		log.push_back(id);
		// A copy, so that the action may delete this object.
		if (std::function<void(probe*)> a = action)
			a(this);
	}
	std::vector<int>& log;
	int id;
	std::function<void(probe*)> action;
};

class CLIObjects : public cli_test::Console
{
protected:
	// Objects are served in address order; make n of them and sort by address so the
	// expected order is known.
	std::vector<probe*> make(int n)
	{
		std::vector<probe*> out;
		for (int i = 0; i < n; ++i)
			out.push_back(new probe(log, 0));
		std::sort(out.begin(), out.end());
		for (int i = 0; i < n; ++i)
			out[i]->id = i;
		return out;
	}
	void TearDown() override
	{
		for (probe* p : owned)
			delete p;
		cli_test::Console::TearDown();
	}
	std::vector<int> log;
	std::vector<probe*> owned;
};

TEST_F(CLIObjects, DeletingItselfOrOthersNeverStopsThePass)
{
	std::vector<probe*> p = make(5);
	std::set<probe*> alive(p.begin(), p.end());
	auto kill = [&](probe* x) {
		alive.erase(x);
		delete x;
	};
	p[1]->action = [&](probe* self) { kill(self); };            // itself
	p[2]->action = [&](probe*) { kill(p[0]); kill(p[3]); };       // one served, one ahead
	CLI_per_frame();
	EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 4}));
	EXPECT_EQ(CLI_object_count(), 2u);

	log.clear();
	p[2]->action = nullptr;
	CLI_per_frame();
	EXPECT_EQ(log, (std::vector<int>{2, 4}));
	owned.assign(alive.begin(), alive.end());
}

TEST_F(CLIObjects, DeletingItselfAndTheNextOneSkipsBoth)
{
	std::vector<probe*> p = make(4);
	p[1]->action = [&](probe* self) {
		delete p[2];
		delete self;
	};
	CLI_per_frame();
	EXPECT_EQ(log, (std::vector<int>{0, 1, 3}));
	owned = {p[0], p[3]};
}

TEST_F(CLIObjects, NestedPassesKeepTheOuterCursorValid)
{
	// A command showing a modal alert serves the console again from inside its frame;
	// the nested pass deletes the object the outer pass is serving.
	std::vector<probe*> p = make(3);
	bool nested = false, deleted = false;
	p[0]->action = [&](probe*) {
		if (nested)
			return;
		nested = true;
		CLI_per_frame();
	};
	p[1]->action = [&](probe*) {
		if (nested && !deleted)
		{
			deleted = true;
			delete p[0];
		}
	};
	CLI_per_frame();
	// Outer: 0, nested: 0 1 2, outer goes on after the deleted object: 1 2.
	EXPECT_EQ(log, (std::vector<int>{0, 0, 1, 2, 1, 2}));
	owned = {p[1], p[2]};
}

TEST_F(CLIObjects, KillForgetsObjectsWithoutDeletingThem)
{
	std::vector<probe*> p = make(2);
	CLI_kill();
	CLI_per_frame();
	EXPECT_TRUE(log.empty());
	owned = p; // still alive; deleting them after the kill is safe
}

// Shutting the console down from inside a pass (a command that ends the program) ends the pass.
TEST_F(CLIObjects, KillDuringThePassEndsIt)
{
	std::vector<probe*> p = make(3);
	p[0]->action = [](probe*) { CLI_kill(); };
	CLI_per_frame();
	EXPECT_EQ(log, (std::vector<int>{0}));
	EXPECT_EQ(CLI_object_count(), 0u);
	owned = p;
}

TEST(CLIObjectsDeathTest, PerFrameNeedsTheConsoleAllowed)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	cli_test::set_options({"--no_prefs"});
	// The alert names the check and where it is.
	const std::pair<void (*)(), const char*> checks[] = {
		{CLI_per_frame, "CLI_base:36"}, {CLI_init, "CLI_base:103"}, {CLI_suspend, "CLI_base:148"},
		{CLI_resume, "CLI_base:157"}};
	for (const auto& [call, where] : checks)
		EXPECT_DEATH((skv_test::show_alerts_on_stderr(), call()), std::string("CLI_allowed\\(\\).*") + where);
	cmdline = UTL_cmdline();
}

TEST(CLIAllowed, OnlyTheThreeOptionsEnableTheConsole)
{
	const std::pair<const char*, bool> cases[] = {
		{"--testing", true}, {"--script", true}, {"--ui_script=a.txt", true}, {"--test", false}, {"--qa_script", false}};
	for (const auto& c : cases)
	{
		cli_test::set_options({c.first});
		EXPECT_EQ(CLI_allowed(), c.second) << c.first;
	}
	cmdline = UTL_cmdline();
	EXPECT_FALSE(CLI_allowed());
}

} // namespace
