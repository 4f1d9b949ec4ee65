#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "core/types/alert.h"
#include "kit/alerts.h"
#include "kit/command_line.h"

namespace {

std::string framed(const std::vector<std::string>& lines)
{
	return skv_test::framed_alert(lines);
}

// Takes the framework away for one test and puts the test program's back afterwards.
class AlertWithoutFramework : public testing::Test
{
protected:
	void SetUp() override
	{
		skv_test::set_command_line({});
		m_old = MACIBM_set_alert_framework({});
	}
	void TearDown() override { MACIBM_set_alert_framework(m_old); }

	MACIBM_alert_framework m_old;
};

std::vector<MACIBM_alert_record> s_shown;

void record_show(const MACIBM_alert_record& r) { s_shown.push_back(r); }
void exit_with_type(int type) { _exit(40 + type); }

} // namespace

// Tools and lower-layer tests have no dialog: the alert prints the scripted runs' framed block
// and returns; fatal modes still end the process with their statuses.
TEST_F(AlertWithoutFramework, PrintsFramedBlockAndEndsFatalModes)
{
	testing::internal::CaptureStdout();
	__MACIBM_alert("first", "second", "", "fourth", 1, "src/dir/where.cpp", 17);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), framed({"first", "second", "", "fourth", "where.cpp:17"}));

	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(__MACIBM_alert("quit", "", "", "", 4, "a.cpp", 1), testing::ExitedWithCode(1), "");
	EXPECT_EXIT(__MACIBM_alert("broken", "", "", "", 5, "a.cpp", 2), testing::KilledBySignal(SIGABRT), "");
}

// An interactive run hands the alert to the framework's show and, for fatal modes, its die;
// a scripted run keeps the framed block even with a framework installed.
TEST_F(AlertWithoutFramework, FrameworkShowsInteractiveAlertsOnly)
{
	MACIBM_set_alert_framework({record_show, exit_with_type});
	s_shown.clear();
	__MACIBM_alert("one", "two", "three", "four", 2, "x/y.cpp", 9);
	ASSERT_EQ(s_shown.size(), 1u);
	EXPECT_EQ(s_shown[0].mode, 2);
	EXPECT_EQ(s_shown[0].text[0], "one");
	EXPECT_EQ(s_shown[0].text[3], "four");
	EXPECT_EQ(s_shown[0].file, "x/y.cpp");
	EXPECT_EQ(s_shown[0].line, 9);

	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(__MACIBM_alert("quit", "", "", "", 4, "a.cpp", 1), testing::ExitedWithCode(40), "");
	EXPECT_EXIT(__MACIBM_alert("broken", "", "", "", 5, "a.cpp", 2), testing::ExitedWithCode(41), "");

	skv_test::set_command_line({"--script"});
	s_shown.clear();
	testing::internal::CaptureStdout();
	__MACIBM_alert("scripted", "", "", "", 1, "z.cpp", 3);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), framed({"scripted", "", "", "", "z.cpp:3"}));
	EXPECT_TRUE(s_shown.empty());
	skv_test::set_command_line({});
}
