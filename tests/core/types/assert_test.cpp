/*
 * Checks what a failed assertion shows, how exception records copy and report, how a tracer is
 * recognised, and the volatile copy helpers. The fatal cases run as death tests: the child
 * installs an alert sink that prints each record to standard error and then fails, and the parent
 * matches that text as a regular expression. The sink goes in inside the death statement, so the
 * test process itself keeps its own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/types/assert.h"
#include "kit/environment.h"

namespace {

// Shows alerts on standard error, where death tests can match them.
void assert_alerts_to_stderr()
{
	MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
		// The length of the first text comes last, so a cut message can be checked by its size
		// alone.
		std::fprintf(stderr, "alert %d;%s;%s;%s;%s;%s:%d;len=%zu\n", r.mode, r.text[0].c_str(),
			r.text[1].c_str(), r.text[2].c_str(), r.text[3].c_str(), r.file.c_str(), r.line, r.text[0].size());
	});
}

}  // namespace

TEST(AssertDeathTest, FailedAssertionShowsFatalAlertAndAborts)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			assert_alerts_to_stderr();
			__yq_assert_handler("x > 0", "src/a.cpp", 12);
		},
		"alert 5;Assertion failed;x > 0;;Please report this to Orrinth\\.;src/a.cpp:12;");
	// The macro passes the condition's source text as the second line; the line number is matched
	// by pattern because it moves with edits.
	EXPECT_DEATH(
		{
			assert_alerts_to_stderr();
			YQ_ASSERT_MSG(1 + 1 == 3, "sum was %d", 2);
		},
		"alert 5;sum was 2;1 \\+ 1 == 3;;Please report this to Orrinth\\.;.*assert_test\\.cpp:[0-9]+;");
}

TEST(AssertDeathTest, LongMessageIsCut)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// Of 3000 characters 2047 arrive; the newline in the pattern stops a longer number that begins
	// with 2047 from matching.
	const std::string message(3000, 'm');
	EXPECT_DEATH(
		{
			assert_alerts_to_stderr();
			__yq_assert_handler("c", "f.cpp", 1, "%s", message.c_str());
		},
		"len=2047\n");
}

TEST(AssertDeathTest, DefaultExceptionReportsFatalAlert)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	exce_class e;
	EXPECT_EQ(e.mode, 5);
	EXPECT_DEATH(
		{
			assert_alerts_to_stderr();
			e.Report();
		},
		"alert 5;;;;;no exception:0;");
}

TEST(Exception, CopiesCarryEveryField)
{
	static const char k_file[] = "x/y.cpp";
	exce_class a("one", "two", "three", "four", k_file, 77, 2);
	exce_class b;
	b = a;
	exce_class c(b);
	EXPECT_EQ(c.text1, "one");
	EXPECT_EQ(c.text2, "two");
	EXPECT_EQ(c.text3, "three");
	EXPECT_EQ(c.text4, "four");
	EXPECT_EQ(c.file, k_file);
	EXPECT_EQ(c.line, 77);
	EXPECT_EQ(c.mode, 2);
}

TEST(Debugger, StatusTextTracerPid)
{
	// The name must start its line, an entry without a number leaves the next to decide, and of
	// two numbers the last counts: 9 then 0 is untraced.
	const struct
	{
		const char* text;
		bool traced;
	} cases[] = {
		{"Name:\tx\nTracerPid:\t0\nUid:\t1\n", false},
		{"Name:\tx\nTracerPid:\t4321\nUid:\t1\n", true},
		{"TracerPid:\t4321", true},
		{"Name:\tx\n", false},
		{"TracerPid:\nTracerPid:7", true},
		{"TracerPid:\t9\nTracerPid:\t0\n", false},
		{"TracerPid:x12\n", false},
		{" TracerPid:\t5\n", false},
		{"", false},
	};
	for (const auto& c : cases)
		EXPECT_EQ(UTL_status_shows_tracer(c.text), c.traced) << c.text;
}

TEST(Debugger, DetectsAttachedTracer)
{
	// Holds only while the test program is not itself run under a debugger.
	EXPECT_FALSE(IsDebuggerPresent());

	// A child that asks its parent to trace it sees the parent as its tracer.
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0)
	{
		// Status 2 means tracing was refused, which the parent turns into a skip instead of a
		// failure.
		if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
			_exit(2);
		// _exit leaves out the exit handlers and buffered output that the child inherited through
		// fork.
		_exit(IsDebuggerPresent() ? 1 : 0);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	if (WEXITSTATUS(status) == 2)
		SKV_SKIP_WITHOUT("ptrace is not permitted here (the leak scan of the test command needs it too)");
	EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(VolatileCopies, CopyAndFill)
{
	volatile unsigned char dest[8] = {};
	const unsigned char src[4] = {1, 2, 3, 4};
	// Bytes 2 to 5 get the copy and 0 and 1 the fill; the zeros left at 6 and 7 show that neither
	// ran past its length.
	EXPECT_EQ(volatile_memcpy(dest + 2, src, 4), dest + 2);
	EXPECT_EQ(volatile_memset(dest, 9, 2), dest);
	const unsigned char want[8] = {9, 9, 1, 2, 3, 4, 0, 0};
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(dest[i], want[i]) << i;
}
