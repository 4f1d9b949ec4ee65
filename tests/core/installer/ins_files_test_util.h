#pragma once
// Helpers for the install engine's file tests: a private folder, text files in it, and
// running a check under a given command line in a child process (the command line is
// parsed once per process).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/types/UTL_cmdline.h"
#include "kit/temp_dir.h"

struct ins_temp_dir
{
	skv_test::temp_dir dir;
	std::string path = dir.path() + "/";

	std::string operator/(const std::string& rel) const { return path + rel; }
	// Writes a file below the folder and returns its full path.
	std::string write(const std::string& rel, const std::string& text) const
	{
		dir.write(rel, text);
		return path + rel;
	}
	std::string read(const std::string& rel) const { return dir.read(rel); }
};

// Runs `check` in a child whose command line is `options`; its gtest failures fail the test.
// The child ends without unwinding, so files it needs are made inside `check`.
template <class F>
void with_options(std::vector<const char*> options, F check)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			dup2(2, 1);	// failure messages reach the parent's report
			options.insert(options.begin(), "skyvane-installer");
			cmdline.init_unix((int)options.size(), options.data());
			check();
			std::_Exit(testing::Test::HasFailure() ? 1 : 0);
		},
		testing::ExitedWithCode(0), "");
}
