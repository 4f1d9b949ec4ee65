// The manifest "directory.txt": FILE lines and their fields, DIR prefixes, versions of one
// path, the selected version, header rejection, checked numbers and unsafe paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "core/installer/ins_read_errors.h"
#include "core/types/alert.h"
#include "core/installer/sim_info.h"
#include "http_test_util.h"
#include "ins_files_test_util.h"

namespace {

// Writes small manifests to a temporary folder, reads them back through UTL_read_directory and
// inspects the resulting file list. The header is shared, and a helper builds ordinary FILE lines
// so that a test spells out just the fields it is about. Reading fills the list of files with
// their versions and sets the selected build, which later decides the version nth_file_selected
// returns. Faults fall into three grades: a line is dropped, the whole manifest is refused with a
// result code, or the program ends after an alert.
const std::string header = "I\n1100 Version\nINSTALLER\n";
const std::string sig_a = "0123456789abcdef0123456789abcdef";
const std::string sig_b = "fedcba9876543210fedcba9876543210";

// The fields after FILE are the flags, the build, four tile bounds, the download and disk sizes,
// the signature and the path. Flags of 0 make a plain file for which the bounds do not matter.
// Both sizes come in one string, so a test can pass malformed numbers.
std::string file_line(int build, const std::string& sig, const std::string& path, const char* sizes = "10 10")
{
	return "FILE 0 " + std::to_string(build) + " 0 0 0 0 " + sizes + " " + sig + " " + path + "\n";
}

int read(const std::string& text, sim_info_struct& info, ins_data_src source = ins_src_net,
	err_code_t* why = nullptr)
{
	// The folder lives just for this call, so the manifest has to be read completely before the
	// return.
	ins_temp_dir dir;
	return UTL_read_directory(dir.write("directory.txt", text), info, source, why);
}

} // namespace

TEST(Directory, ReadsFileLines)
{
	const std::string text = header +
		"DISK 4\n"
		"FILE 219 1100 3 4 5 6 12.5 4.001 " + sig_a + "   Planet Scenery/Tile a b.svtile\n"
		"  DIR Resources/plugins/\n"
		"FILE 65 1000 0 0 0 0 1 1 " + sig_a + " one.svplug\r\n"
		"FILE 65 1200 0 0 0 0 1 1 GONE one.svplug\r\n"
		"FILE\n"
		"FILEX 1 2 3\n"
		"NOTE anything at all\n"
		"FILE 2 900 0 0 0 0 0 0 " + sig_b + " two.txt\n"
		"DIR \n"
		"FILE 0 1050 0 0 0 0 0 0 " + sig_b + " Resources/plugins/one.svplug\n"
		"FILE 130 1150 0 0 0 0 0.1 0 " + sig_b + " Resources/plugins/one.svplug\n";
	sim_info_struct info;
	ASSERT_EQ(read(text, info), 0);
	EXPECT_EQ(info.version, 1100);
	EXPECT_EQ(info.source, ins_src_net);
	EXPECT_EQ(info.newest_build, 1200);
	// With no option given, the newest build found is the selected one.
	EXPECT_EQ(info.selected_build, 1200);
	// Six complete FILE lines make four files, because two pairs share a path. The bare FILE, the
	// FILEX and the NOTE lines add nothing.
	ASSERT_EQ(info.file_list.size(), 4u);

	const file_version_struct& t = info.file_list[0].versions.at(0);
	// Blanks before the path are skipped and those inside it are kept. The DIR line comes later,
	// so no prefix applies yet.
	EXPECT_EQ(t.path, "Planet Scenery/Tile a b.svtile");
	// The flags are a sum of bits: 219 = 0xC0 + 0x10 + 8 + 3, giving packaging 0xC0, scenery kind
	// 0x10, the scenery bit 8 and os 3. In the same way 65 is 0x40 + 1 and 130 is 0x80 + 2.
	EXPECT_EQ(t.os, 3);
	EXPECT_EQ(t.is_scenery, 1);
	EXPECT_EQ(t.scenery_kind, 0x10);
	EXPECT_EQ(t.packaging, 0xC0);
	EXPECT_EQ(t.build, 1100);
	EXPECT_EQ(t.tile_min_col, 3);
	EXPECT_EQ(t.tile_min_row, 4);
	EXPECT_EQ(t.tile_max_col, 5);
	EXPECT_EQ(t.tile_max_row, 6);
	EXPECT_EQ(t.download_size, 12.5);
	EXPECT_EQ(t.disk_size, 8);
	EXPECT_EQ(t.sig_want, sig_a);
	EXPECT_EQ(t.disc, -1);	// DISK lines count only on a disc
	EXPECT_EQ(t.sig_have, "");
	EXPECT_EQ(t.want_download + t.want_delete + t.sig_match, 0);

	// Consecutive lines of one path are versions of one file.
	const auto& one = info.file_list[1].versions;
	ASSERT_EQ(one.size(), 2u);
	// Shows both the DIR prefix put in front of the name and the carriage return removed from the
	// line's end.
	EXPECT_EQ(one[0].path, "Resources/plugins/one.svplug");
	EXPECT_EQ(one[0].packaging, 0x40);
	EXPECT_EQ(one[0].os, 1);
	EXPECT_EQ(one[0].is_scenery, 0);
	EXPECT_EQ(one[1].sig_want, "GONE");
	EXPECT_EQ(one[1].build, 1200);

	// The prefix holds until the next DIR line, here an empty one that clears it; the lines after
	// that give their full path.
	EXPECT_EQ(info.file_list[2].versions.at(0).path, "Resources/plugins/two.txt");
	EXPECT_EQ(info.file_list[2].versions[0].os, 2);

	// The same path again after another path is a separate manifest file.
	const auto& again = info.file_list[3].versions;
	ASSERT_EQ(again.size(), 2u);
	EXPECT_EQ(again[0].path, "Resources/plugins/one.svplug");
	EXPECT_EQ(again[1].packaging, 0x80);
	// Download sizes are read in single precision. The float nearest 0.1 widened to double differs
	// from the double 0.1, so the expected value takes the same route.
	EXPECT_EQ(again[1].download_size, (double)0.1f);
}

TEST(Directory, DiskSizeRoundsToWholeBlocks)
{
	const struct
	{
		const char* size;
		// Rounded up to a multiple of 4: 4.001 gives 8 and 8192.5 gives 8196, while exact
		// multiples and 0 stay as they are.
		double kb;
	} cases[] = {{"0", 0}, {"1", 4}, {"4", 4}, {"4.001", 8}, {"4.0", 4}, {"8192.5", 8196}, {".5", 4}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.size);
		sim_info_struct info;
		ASSERT_EQ(read(header + file_line(1, sig_a, "f", (std::string("1 ") + c.size).c_str()), info), 0);
		ASSERT_EQ(info.file_list.size(), 1u);
		EXPECT_EQ(info.nth_file_selected(0).disk_size, c.kb);
	}
}

TEST(Directory, SelectedVersion)
{
	sim_info_struct info;
	ASSERT_EQ(read(header + file_line(100, sig_a, "f") + file_line(200, sig_b, "f") + file_line(300, "GONE", "f"), info), 0);
	ASSERT_EQ(info.file_list.size(), 1u);
	const struct
	{
		int selected;
		int build;
	} cases[] = {{150, 200}, {200, 200}, {350, 300}, {-1, 100}, {0, 100}, {300, 300}};
	for (const auto& c : cases)
	{
		// Changed after reading: the version is looked up at each call, not fixed while the
		// manifest is read.
		info.selected_build = c.selected;
		EXPECT_EQ(info.nth_file_selected(0).build, c.build) << "selected " << c.selected;
		EXPECT_EQ(info.file_list[0].version(c.selected).build, c.build);
	}
	EXPECT_TRUE(info.file_list[0].has_sig(sig_b));
	// All versions are searched, whichever is selected, and the GONE marker matches like a
	// signature. The last check repeats sig_a in capitals, so the comparison is case-sensitive.
	EXPECT_TRUE(info.file_list[0].has_sig("GONE"));
	EXPECT_FALSE(info.file_list[0].has_sig("0123456789ABCDEF0123456789ABCDEF"));
}

TEST(Directory, DiscNumbersOnlyFromADisc)
{
	const std::string text = header + file_line(1, sig_a, "a") + "DISK 2 extra words\n" + file_line(1, sig_a, "b") +
		"DISK x\n" + file_line(1, sig_a, "c");
	sim_info_struct info;
	ASSERT_EQ(read(text, info, ins_src_dvd), 0);
	EXPECT_EQ(info.source, ins_src_dvd);
	ASSERT_EQ(info.file_list.size(), 3u);
	// On a disc, files before the first DISK line have number 0, unlike the -1 of a network
	// manifest.
	EXPECT_EQ(info.nth_file_selected(0).disc, 0);
	EXPECT_EQ(info.nth_file_selected(1).disc, 2);
	EXPECT_EQ(info.nth_file_selected(2).disc, 'x' - '0');	// read as far as it goes
}

TEST(Directory, UnreadableOrRejected)
{
	const struct
	{
		const char* label;
		std::string text;
		int result;
	} cases[] = {
		{"empty", "", 3},
		{"version 1000", "I\n1000 Version\nINSTALLER\n" + file_line(1, sig_a, "f"), 5},
		{"server list header", "I\n1100 Version\nSERVERS\n" + file_line(1, sig_a, "f"), 5},
		{"no FILE lines", header + "DIR x/\n", 0},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.label);
		sim_info_struct info;
		// Filled with old values first, to show that a refused manifest leaves nothing of an
		// earlier read behind.
		info.file_list.resize(2);
		info.version = 42;
		EXPECT_EQ(read(c.text, info), c.result);
		EXPECT_TRUE(info.file_list.empty());
		EXPECT_EQ(info.version, c.result == 0 ? 1100 : 0);
		if (c.result == 0)
		{
			// With no files there is no build to choose, and the selection is 0. The absent file
			// below ends with -1 instead.
			EXPECT_EQ(info.selected_build, 0);
		}
	}

	ins_temp_dir dir;
	sim_info_struct info;
	err_code_t why;
	EXPECT_EQ(UTL_read_directory(dir / "absent.txt", info, ins_src_cdn, &why), 3);
	// The installer's own error numbers are combined with 0x70000000 to form the code.
	EXPECT_EQ(why.code, int32_t(0x70000000 | ins_own_manifest_unreadable));
	EXPECT_EQ(info.selected_build, -1);
}

// Numbers are read as far as they go and the line is kept; only a size beyond what the size
// arithmetic holds, or a scenery tile outside the 36 x 18 grid, drops its line.
TEST(Directory, NumbersAreReadAsFarAsTheyGo)
{
	// In "5x" the build stops at 5 and the x becomes the next field, so the download size is read
	// from a 0. In "1e3" the letter counts as a digit worth 'e' - '0' = 53: 1 * 10 + 53 = 63, then
	// 63 * 10 + 3 = 633.
	const struct
	{
		const char* line;
		int build;
		double download;
		double disk;
	} kept[] = {
		{"FILE 0 5x 0 0 0 0 1 1 SIG f", 5, 0, 4},	// the rest of the token shifts the fields after it
		{"FILE 0 1 0 0 0 0 1e3 1 SIG f", 1, 633, 4},
		{"FILE 0 1 0 0 0 0 1 4.0.01 SIG f", 1, 1, 8},
		{"FILE 0 1 0 0 0 0 -1 1 SIG f", 1, -1, 4},
	};
	for (const auto& c : kept)
	{
		SCOPED_TRACE(c.line);
		sim_info_struct info;
		// The odd line sits between two good ones, so an error that spilled over into its
		// neighbours would change the count or the order.
		ASSERT_EQ(read(header + file_line(5, sig_a, "first") + c.line + "\n" + file_line(6, sig_b, "last"), info), 0);
		ASSERT_EQ(info.file_list.size(), 3u);
		EXPECT_EQ(info.nth_file_selected(1).build, c.build);
		EXPECT_EQ(info.nth_file_selected(1).download_size, c.download);
		EXPECT_EQ(info.nth_file_selected(1).disk_size, c.disk);
	}

	const char* dropped[] = {
		"FILE 0 1 0 0 0 0 1 999999999999999999999999999999999999999 SIG f",
		"FILE 8 1 0 0 36 0 1 1 SIG f",	// scenery tile outside the 36 x 18 grid
		"FILE 8 1 0 -1 0 0 1 1 SIG f",
		"FILE 8 1 0 0 0 18 1 1 SIG f",
	};
	for (const char* line : dropped)
	{
		SCOPED_TRACE(line);
		sim_info_struct info;
		ASSERT_EQ(read(header + file_line(5, sig_a, "first") + line + "\n" + file_line(6, sig_b, "last"), info), 0);
		ASSERT_EQ(info.file_list.size(), 2u);
		EXPECT_EQ(info.nth_file_selected(0).path, "first");
		EXPECT_EQ(info.nth_file_selected(1).path, "last");
		EXPECT_EQ(info.newest_build, 6);
	}

	// Bounds inside the grid, and any bounds on a file that is not scenery, are fine.
	sim_info_struct info;
	// Columns and rows count from zero, so 35 and 17 are the last ones in the grid.
	ASSERT_EQ(read(header + "FILE 8 1 0 0 35 17 1 1 SIG a\nFILE 0 1 -5 99 0 0 +1 1 SIG b\n", info), 0);
	EXPECT_EQ(info.file_list.size(), 2u);

	// Each dropped line is logged, the first ten of them: the rest are counted in one line.
	std::string many = header;
	for (int i = 0; i < 12; ++i)
		many += std::string(dropped[1]) + "\n";
	ins_temp_dir dir;
	const std::string path = dir.write("directory.txt", many);
	http_test::log_capture log;
	ASSERT_EQ(UTL_read_directory(path, info, ins_src_net), 0);
	EXPECT_TRUE(info.file_list.empty());
	const std::string text = log.text();
	size_t lines = 0;
	// Moving one character on from each match lets the next search find the following message.
	for (size_t at = 0; (at = text.find("the tile range lies outside the grid; the line is skipped.", at)) != std::string::npos; ++at)
		++lines;
	// Twelve lines are dropped: ten are logged singly and the other two appear in the summary.
	EXPECT_EQ(lines, 10u) << text;
	EXPECT_NE(text.find("W/INS: Manifest " + path + ": 2 more lines skipped."), std::string::npos) << text;
}

TEST(Directory, PathsThatCannotBeInstalledRejectTheManifest)
{
	const struct
	{
		const char* label;
		std::string lines;
		// The path as reported, with the DIR prefix already applied: "DIR ../" and "x" give
		// "../x". Checking the name alone would let such a prefix through.
		std::string path;
	} cases[] = {
		{"parent", file_line(1, sig_a, "../outside.txt"), "../outside.txt"},
		{"parent inside", file_line(1, sig_a, "a/../../b"), "a/../../b"},
		{"absolute", file_line(1, sig_a, "/etc/passwd"), "/etc/passwd"},
		{"empty component", file_line(1, sig_a, "a//b"), "a//b"},
		{"dot", file_line(1, sig_a, "./a"), "./a"},
		{"backslash", file_line(1, sig_a, "a\\..\\b"), "a\\..\\b"},
		{"no path", "FILE 0 1 0 0 0 0 1 1 " + sig_a + "\n", ""},
		{"prefix leaves", "DIR ../\n" + file_line(1, sig_a, "x"), "../x"},
		{"prefix absolute", "DIR /abs/\n" + file_line(1, sig_a, "x"), "/abs/x"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.label);
		sim_info_struct info;
		err_code_t why;
		// One bad path between two good lines is enough to refuse everything, including the file
		// already read before it.
		EXPECT_EQ(read(header + file_line(1, sig_b, "good/file") + c.lines + file_line(1, sig_b, "later"), info,
					  ins_src_net, &why),
			9);
		EXPECT_TRUE(info.file_list.empty());
		EXPECT_EQ(info.version, 0);
		EXPECT_EQ(why.code, int32_t(0x70000000 | ins_own_manifest_bad_path));
		EXPECT_EQ(why.detail, c.path);
		EXPECT_NE(error_str(why).find("found a path that cannot be used in the installer"), std::string::npos);
	}
	// Only whole components count: two dots inside a name and a leading dot are allowed.
	EXPECT_TRUE(UTL_manifest_path_ok("Aircraft/Northwind Aero/a..b/c.svplane"));
	EXPECT_TRUE(UTL_manifest_path_ok(".hidden/x"));
}

// A path that names a folder, not a file, ends the program after its alert.
TEST(DirectoryDeathTest, PathWithoutAFileEndsTheProgram)
{
	// Both cases come to "Resources/": once written out, once as a prefix followed by an empty
	// name. Without a prefix an empty path is refused with a result code instead.
	const std::string cases[] = {
		file_line(1, sig_a, "Resources/"),
		"DIR Resources/\n" + file_line(1, sig_a, ""),
	};
	for (const std::string& lines : cases)
	{
		SCOPED_TRACE(lines);
		// The statement runs in a child process, so neither the exit nor the alert sink affects
		// the other tests. The sink prints the alert to stderr because that is the output the
		// pattern is matched against.
		EXPECT_EXIT(
			{
				MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
					std::fprintf(stderr, "[%s|%s|%s|%d]\n", r.text[0].c_str(), r.text[1].c_str(), r.text[3].c_str(), r.mode);
				});
				sim_info_struct info;
				read(header + file_line(1, sig_b, "good/file") + lines, info);
			},
			testing::ExitedWithCode(1),
			"\\[While reading the directory text file, Skyvane found a path that has no file.\\|"
			"This cannot be used in the installer.\\|Resources/\\|4\\]");
	}
}

TEST(DirectoryDeathTest, InstallNumericOption)
{
	const std::string text = header + file_line(100, sig_a, "f") + file_line(200, sig_b, "f");
	const struct
	{
		// Text that is no number acts as 0 and so selects the oldest version, while 150 lies
		// between two builds and yields 200.
		const char* option;
		int selected;
		int build;
	} cases[] = {{"--install_numeric=0", 0, 100}, {"--install_numeric=abc", 0, 100}, {"--install_numeric=150", 150, 200}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.option);
		with_options({c.option}, [&] {
			sim_info_struct info;
			ASSERT_EQ(read(text, info), 0);
			// The option changes the selection alone; the newest build is still taken from the
			// manifest.
			EXPECT_EQ(info.newest_build, 200);
			EXPECT_EQ(info.selected_build, c.selected);
			EXPECT_EQ(info.nth_file_selected(0).build, c.build);
		});
	}
}
