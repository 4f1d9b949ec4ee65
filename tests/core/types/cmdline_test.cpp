/*
 * Checks how command lines become options: from an argument array, from one Windows-style string,
 * and from shell text split into words. Most tests build a fresh UTL_cmdline through one helper
 * and then query it by name or copy out the whole map. The suppression test works on the same
 * parsed options and pins, row by row, which alert categories and preferences each combination
 * turns off.
 */
#include "core/types/UTL_cmdline.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {
// Puts a program name in front, as a real argv has; it must not turn up among the options.
UTL_cmdline parsed(std::initializer_list<const char*> args)
{
	std::vector<const char*> argv{"skyvane-installer"};
	argv.insert(argv.end(), args.begin(), args.end());
	UTL_cmdline c;
	c.init_unix(static_cast<int>(argv.size()), argv.data());
	return c;
}
}

TEST(Cmdline, ParsesEachArgument)
{
	// The split is at the first equals sign, so --a=b=c has the value b=c. Quotes go only when the
	// value both starts and ends with one; a lone quote counts as both and leaves an empty value.
	struct Case { const char* arg; const char* name; const char* value; } cases[] = {
		{"--a=b=c", "--a", "b=c"},
		{"--x=", "--x", ""},
		{"--y", "--y", ""},
		{"--path=\"/my dir\"", "--path", "/my dir"},
		{"--q=\"open", "--q", "\"open"},
		{"--r=close\"", "--r", "close\""},
		{"--s=\"", "--s", ""},
		{"--t=\"\"", "--t", ""},
		{"-path", "-path", ""},
		{"/some/file", "/some/file", ""},
	};
	for (const Case& c : cases)
	{
		UTL_cmdline cl = parsed({c.arg});
		EXPECT_TRUE(cl.has_option(c.name)) << c.arg;
		EXPECT_EQ(cl.get_option(c.name), c.value) << c.arg;
		std::map<std::string, std::string> all;
		cl.get_options(all);
		// One entry for one argument also shows that the program name was not stored.
		EXPECT_EQ(all.size(), 1u) << c.arg;
	}
}

TEST(Cmdline, LookupsAndRepeats)
{
	// A repeated option keeps its last value, and an argument with an empty name is dropped.
	UTL_cmdline cl = parsed({"--lang=de", "=abc", "--version_sha_not", "--lang=fr"});
	EXPECT_EQ(cl.get_option("--lang"), "fr");
	EXPECT_FALSE(cl.has_option("--version_sha"));  // no prefix matching
	EXPECT_FALSE(cl.has_option("--LANG"));
	EXPECT_EQ(cl.get_option("--missing"), "");
	// The stale entry must go: get_options replaces what the map held.
	std::map<std::string, std::string> all{{"stale", "x"}};
	cl.get_options(all);
	EXPECT_EQ(all, (std::map<std::string, std::string>{{"--lang", "fr"}, {"--version_sha_not", ""}}));
}

TEST(Cmdline, WindowsStyleString)
{
	UTL_cmdline cl;
	// Quotes may enclose the value or the whole argument, and an unclosed one runs to the end. The
	// first word is already an option, as no program name leads the string.
	cl.init_win("  --a=1 --b=\"two words\" \"--c=x y\" --d --e=\"open ended");
	EXPECT_EQ(cl.get_option("--a"), "1");
	EXPECT_EQ(cl.get_option("--b"), "two words");
	EXPECT_EQ(cl.get_option("--c"), "x y");
	EXPECT_TRUE(cl.has_option("--d"));
	EXPECT_EQ(cl.get_option("--e"), "open ended");
}

TEST(Cmdline, AlertAndPrefSuppression)
{
	// An explicit --prefs wins over --script for preferences. Adding --ui_script to --script takes
	// categories 9 and 11 back to false but leaves 8 true, and --make_previews with --gdpr_testing
	// covers all listed categories but 3.
	struct Case
	{
		std::initializer_list<const char*> args;
		bool cat2, cat3, cat8, cat9, cat10, cat11, prefs;
	} cases[] = {
		{{}, false, false, false, false, false, false, false},
		{{"--ui_script=a.txt"}, false, true, false, false, true, false, true},
		{{"--script=a.txt"}, false, true, true, true, true, true, true},
		{{"--script", "--prefs"}, false, true, true, true, true, true, false},
		{{"--no_callout"}, true, false, false, false, false, false, false},
		{{"--qa_script=x"}, true, true, true, true, true, true, true},
		{{"--fps_test=1", "--load_smo=r"}, true, true, true, true, true, true, true},
		{{"--make_previews", "--gdpr_testing"}, true, false, true, true, true, true, true},
		{{"--ui_script", "--script"}, false, true, true, false, true, false, true},
		{{"--prefs"}, false, false, false, false, false, false, false},
	};
	for (const Case& c : cases)
	{
		UTL_cmdline cl = parsed(c.args);
		std::string label;
		for (const char* a : c.args)
			label += std::string(a) + " ";
		EXPECT_EQ(cl.no_alerts(2), c.cat2) << label;
		EXPECT_EQ(cl.no_alerts(3), c.cat3) << label;
		EXPECT_EQ(cl.no_alerts(8), c.cat8) << label;
		EXPECT_EQ(cl.no_alerts(9), c.cat9) << label;
		EXPECT_EQ(cl.no_alerts(10), c.cat10) << label;
		EXPECT_EQ(cl.no_alerts(11), c.cat11) << label;
		EXPECT_EQ(cl.no_alerts(5), c.cat10) << label;  // other categories follow the base rule
		EXPECT_EQ(cl.no_prefs(), c.prefs) << label;
	}
}

TEST(Cmdline, ShellWords)
{
	using words = std::vector<std::string>;
	// Quoted and escaped parts that touch join into one word: "d", e and an escaped space before f
	// give "de f".
	EXPECT_EQ(UTL_cmdline::parse_shell_command("a 'b c' \"d\"e\\ f"), (words{"a", "b c", "de f"}));
	// Empty quotes give no word at all, where a POSIX shell would pass an empty argument.
	EXPECT_EQ(UTL_cmdline::parse_shell_command("''"), words{});
	EXPECT_EQ(UTL_cmdline::parse_shell_command("  x\t\ty  "), (words{"x", "y"}));
	// A backslash also escapes inside single quotes, unlike in a POSIX shell.
	EXPECT_EQ(UTL_cmdline::parse_shell_command("'it\\'s'"), words{"it's"});
	EXPECT_EQ(UTL_cmdline::parse_shell_command(""), words{});
}
