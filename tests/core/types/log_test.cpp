/*
 * Drives the log through its public functions and compares the resulting bytes with exact text.
 * The fixture starts a log in a temporary folder with the clock at zero; its tests write entries,
 * blocks or raw text, then read them back from the file or through the line queries. The clock and
 * the echo switch are shared globals, so the fixture resets them after a test. The last two tests
 * run without the fixture: one checks how outside text is escaped, the other looks the log
 * functions up by name at run time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <utility>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/Installer-f/app_info.h"
#include "core/types/UTL_stat.h"
#include "core/types/log.h"
#include "core/types/log_text.h"
#include "core/types/sysinfo.h"
#include "core/ui/ytim.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"

namespace {

// A missing file and an empty one both give "", so a test that expects "" proves only that no text
// was written.
std::string slurp(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

class Log : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Entries print this clock, so it has to be set before a test writes; 0.0 gives the prefix
		// time 0:00:00.000.
		ytim.real_time = 0.0;
		skyvane_log_start(dir.path(), 0);
	}
	void TearDown() override
	{
		skyvane_log_stop();
		ytim.real_time = 0.0;
		// The statistic outlives the fixture; left at 1 it would echo the entries of later tests
		// to standard output.
		echo().m_value = 0.0f;
	}
	static UTL_stat& echo() { return *UTL_stat::find("debug/log_2_printf"); }
	std::string file() const { return slurp(dir / "Skyvane Installer Log.txt"); }

	// As a member the folder lives until after TearDown, so the log is stopped before its folder
	// goes away.
	skv_test::temp_dir dir;
};

} // namespace

TEST_F(Log, EntriesCarryTimePriorityAndCategoryAndEndWithOneLineFeed)
{
	// Seconds are split into hours, minutes and seconds: 3725.5 is 3600 + 2 * 60 + 5.5, hence
	// 1:02:05.500. Hours run on past a day, so 90000 gives 25:00:00.000.
	struct
	{
		double time;
		skyvane_log_priority prio;
		const char* category;
		const char* message;
		const char* expected;
	} cases[] = {
		{0.0, LOG_DEBUG, "GFX", "start", "0:00:00.000 D/GFX: start\n"},
		{127.25, LOG_INFO, "NET", "hello %d", "0:02:07.250 I/NET: hello 42\n"},
		{3725.5, LOG_WARN, "WIZ", "already ends\n", "1:02:05.500 W/WIZ: already ends\n"},
		{90000.0, LOG_ERROR, "INS", "", "25:00:00.000 E/INS: \n"},
		{1.0, LOG_INFO, "no_such_log", "to main", "0:00:01.000 I/no_such_log: to main\n"},
		{1.0, LOG_INFO, nullptr, "no category", "0:00:01.000 I/: no category\n"},
	};
	std::string expected;
	for (auto& c : cases)
	{
		ytim.real_time = c.time;
		// The 42 goes to each row, but only the row with %d uses it; printf-style formatting
		// ignores surplus arguments.
		skyvane_log_write(c.prio, c.category, c.message, 42);
		expected += c.expected;
	}
	EXPECT_EQ(file(), expected);
}

TEST_F(Log, LongMessageIsCutToOneFullEntry)
{
	std::string message(10000, 'x');
	skyvane_log_write(LOG_INFO, "NET", "%s", message.c_str());
	std::string text = file();
	// The limit covers prefix, text and line feed together, so the cut falls inside the text and
	// the line feed survives as the last byte.
	ASSERT_EQ(text.size(), (size_t)k_log_entry_max);
	EXPECT_EQ(text.rfind("0:00:00.000 I/NET: xxx", 0), 0u);
	EXPECT_EQ(text.back(), '\n');
	EXPECT_EQ(text[text.size() - 2], 'x');
}

TEST_F(Log, EntriesOutsideStartAndStopAreDropped)
{
	skyvane_log_stop();
	skyvane_log_write(LOG_INFO, "NET", "after stop");
	skyvane_log_start(dir.path(), 0);
	skyvane_log_write(LOG_INFO, "NET", "kept");
	skyvane_log_stop();
	skyvane_log_write(LOG_INFO, "NET", "dropped");
	EXPECT_EQ(file(), "0:00:00.000 I/NET: kept\n");

	// Started without files: nothing is written, not even the header.
	skv_test::temp_dir other;
	skyvane_log_start(other.path(), 1);
	skyvane_log_header();
	skyvane_log_write(LOG_INFO, "NET", "dropped");
	EXPECT_EQ(slurp(other / "Skyvane Installer Log.txt"), "");
	EXPECT_EQ(skyvane_log_path(), "");
}

TEST_F(Log, EchoToStandardOutputMatchesTheFile)
{
	echo().m_value = 1.0f;
	testing::internal::CaptureStdout();
	skyvane_log_write(LOG_INFO, "NET", "%s", std::string(300, 'a').c_str());
	skyvane_log_write(LOG_WARN, "NET", "short");
	fflush(stdout);
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(out, file());
}

TEST_F(Log, RingKeepsTheLatestTextAndTheFileEverything)
{
	// Entries of exactly 100 bytes: a 17-byte prefix, 82 characters and a line feed.
	std::string body(82, 'm');
	for (int i = 0; i < 700; ++i)
	{
		char num[16];
		snprintf(num, sizeof(num), "%04d", i);
		// The number replaces the first 4 of the 82 characters, so the entry keeps its 100 bytes
		// and can still be told apart.
		std::string line = num + body.substr(4);
		skyvane_log_write(LOG_INFO, "T", "%s", line.c_str());
	}
	EXPECT_EQ(file().size(), 70000u);
	// 70000 bytes through four 16 KiB chunks: the first chunk was reused, so bytes
	// 16384..69999 are held, which end 537 lines.
	EXPECT_EQ(skyvane_log_get_line_count("", 1000), 537);

	std::vector<std::string> lines;
	// Lines count from 0, so 536 is entry 699. Five are asked for, but only two exist from there
	// on, and the result is shorter without an error.
	skyvane_log_get_line_range("", 536, 5, 1000, lines);
	ASSERT_EQ(lines.size(), 2u); // the last full line and the empty one after it
	EXPECT_EQ(lines[0], "0:00:00.000 I/T: 0699" + std::string(78, 'm'));
	EXPECT_EQ(lines[1], "");
}

TEST_F(Log, LineCountWrapsLongLines)
{
	std::string eighty(80, 'c');
	eighty += "\n";
	skyvane_log_write_raw("", eighty.data(), eighty.data() + eighty.size());
	// A row that exactly fills the width and the line feed after it count as two lines. Width 0 is
	// accepted too and gives 82 for the same 81 bytes.
	EXPECT_EQ(skyvane_log_get_line_count("", 80), 2);
	EXPECT_EQ(skyvane_log_get_line_count("", 0), 80 + 2);
	EXPECT_EQ(skyvane_log_get_line_count("no_such_log", 80), 0);

	std::vector<std::string> lines;
	skyvane_log_get_line_range("", 0, 1, 40, lines);
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0], std::string(40, 'c'));
}

TEST_F(Log, WriteOnceFiltersByCategoryPointer)
{
	// Two named arrays have different addresses despite equal text, whereas two equal literals
	// could be merged into one.
	static const char cat_a[] = "CAT";
	static const char cat_b[] = "CAT";
	skyvane_log_once(LOG_INFO, cat_a, "same %d", 1);
	skyvane_log_once(LOG_INFO, cat_a, "same %d", 1);
	skyvane_log_once(LOG_INFO, cat_b, "same %d", 1);
	EXPECT_EQ(file(), "0:00:00.000 I/CAT: same 1\n0:00:00.000 I/CAT: same 1\n");
}

TEST_F(Log, BlockLinesShareOnePrefixAndReachTheFileOnFlush)
{
	ytim.real_time = 61.0;
	{
		skyvane_log_block nothing(LOG_WARN, "GFX");  // an empty block writes nothing
	}
	{
		skyvane_log_block block(LOG_WARN, "GFX");
		block.printf("first %d\n", 1);
		block.printf("second");
	}
	// Block text stays out of the file even after the block has ended; only the flush brings it
	// there. The second line was printed without a line feed and still gets one.
	EXPECT_EQ(file(), "");
	skyvane_log_flush();
	EXPECT_EQ(file(), "0:01:01.000 W/GFX: first 1\n0:01:01.000 W/GFX: second\n");
}

TEST_F(Log, HeaderDescribesBuildAndMachine)
{
	{
		skv_test::scoped_env session("XDG_SESSION_TYPE", "x11");
		skyvane_log_header();
	}
	std::string text = file();
	std::string first = "Installer log.txt for Skyvane Installer 5.3.0-b1 (" + app_info::instance().build_hash + ")\n";
	EXPECT_EQ(text.rfind(first, 0), 0u);
	// Values that change with the machine or the run are left out of the parts; a leading \n pins
	// a part to the start of a line.
	for (const char* part : {"\nCompiled on ", "\nInstaller Started on ",
			 "please send us this file. NOTE: this file is rewritten every time", "\nLinux kernel version: ",
			 "\nDesktop session type: x11\nCPU type: ", "\nSkyvane System folder:'', case sensitive=1\n\n"})
		EXPECT_NE(text.find(part), std::string::npos) << part;
	EXPECT_STREQ(system_info->platform, "LIN_64bit");
	EXPECT_TRUE(system_info->is_64_bit);
}

// Raw text and entries from many threads: each line arrives whole, in the order of its writer.
TEST_F(Log, RawTextAndEntriesFromManyThreadsStayWhole)
{
	const int threads = 4, per_thread = 200;
	std::vector<std::thread> writers;
	for (int t = 0; t < threads; ++t)
		writers.emplace_back([t] {
			for (int i = 0; i < per_thread; ++i)
			{
				// Odd numbers go out as five separate insertions that must still arrive as one
				// line; even ones go out as entries.
				if (i % 2)
					xer_locked() << "raw " << t << " " << i << "\n";
				else
					skyvane_log_write(LOG_INFO, "THR", "entry %d %d", t, i);
			}
		});
	for (auto& w : writers)
		w.join();
	std::istringstream in(file());
	std::string line;
	std::vector<int> next(threads, 0);
	int lines = 0;
	while (std::getline(in, line))
	{
		int t = -1, i = -1;
		// A torn or mixed line matches neither format and stops the test.
		if (sscanf(line.c_str(), "raw %d %d", &t, &i) != 2)
		{
			ASSERT_EQ(sscanf(line.c_str(), "0:00:00.000 I/THR: entry %d %d", &t, &i), 2) << line;
		}
		// Has to come before next[t], which would otherwise be read out of bounds.
		ASSERT_TRUE(t >= 0 && t < threads) << line;
		// Writers may interleave freely, but the numbers of one writer must rise by one from 0.
		EXPECT_EQ(i, next[t]) << line;
		next[t] = i + 1;
		++lines;
	}
	EXPECT_EQ(lines, threads * per_thread);
}

// Text from outside goes in on one line, cut at a whole character.
TEST(LogText, EscapesControlsAndNeverCutsACharacter)
{
	EXPECT_EQ(skyvane_log_escape("a\r\nb\t\x01\x7f", 100), "a\\r\\nb\\t\\x01\\x7f");
	// The limit counts bytes of output without the dots: ab plus the two-byte é makes 4, over the
	// limit of 3, so the character is dropped whole.
	EXPECT_EQ(skyvane_log_escape("ab\xc3\xa9", 3), "ab...");        // not half of the é
	EXPECT_EQ(skyvane_log_escape("abc\xe2\x82\xac", 5), "abc...");  // nor two thirds of the €
	EXPECT_EQ(skyvane_log_escape("ab\xc3\xa9", 4), "ab\xc3\xa9");
	// The line feed becomes two characters, so a plus the escape makes 3, over the limit of 2.
	EXPECT_EQ(skyvane_log_escape("a\nb", 2), "a...");                 // an escape is not split either
}

TEST(LogSymbols, FunctionsAreFoundByTheirPlainNames)
{
	// A null name gives a handle for the running program itself, so a lookup succeeds only for
	// functions exported under an unmangled name.
	void* self = dlopen(nullptr, RTLD_NOW);
	ASSERT_NE(self, nullptr);
	const std::pair<const char*, void*> functions[] = {
		{"skyvane_log_start", (void*)&skyvane_log_start},
		{"skyvane_log_header", (void*)&skyvane_log_header},
		{"skyvane_log_write", (void*)&skyvane_log_write},
		{"skyvane_log_write_va", (void*)&skyvane_log_write_va},
		{"skyvane_log_write_raw", (void*)&skyvane_log_write_raw},
		{"skyvane_log_flush", (void*)&skyvane_log_flush},
		{"skyvane_dump_log_to_disk", (void*)&skyvane_dump_log_to_disk},
		{"skyvane_log_stop", (void*)&skyvane_log_stop},
		{"skyvane_log_once", (void*)&skyvane_log_once},
		{"skyvane_log_get_line_count", (void*)&skyvane_log_get_line_count},
		{"skyvane_log_get_line_range", (void*)&skyvane_log_get_line_range},
	};
	for (const auto& [name, address] : functions)
		EXPECT_EQ(dlsym(self, name), address) << name;
	dlclose(self);
}
