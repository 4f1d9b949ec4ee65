/*
 * Exercises the step that decides what an install does with each manifest file, then the steps
 * that act on those decisions: deleting, creating folders, naming packages and telling the user to
 * get a newer installer. Most tests build a manifest in the global sim_info with add_file, call
 * one engine function, and read the want_download and want_delete marks back through file(i), or
 * look at the temporary install folder. Questions go to a scripted host and alerts to a recording
 * sink, so no window is needed. The engine works on globals, so the fixture resets them around
 * each test, and loops that reuse the manifest clear it themselves.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Installer-f/ins_choose.h"
#include "core/files/FILE_ops.h"
#include "core/ui/alert.h"
#include "core/ui/app_quit.h"
#include "core/ui/open_url.h"
#include "ins_engine_test_util.h"
#include "kit/install_release.h"

using namespace ins_test;
namespace fs = std::filesystem;

namespace {

using skv_test::k_hash_a;
using skv_test::k_hash_b;
// A third signature that no version in these manifests carries. A file that has it counts as
// changed by the user, which is what raises a question when asking is on.
const std::string C = "00000000000000000000000000000000";

// Expected want_download and want_delete, in that order: {1, 0} means fetch, {0, 1} means delete,
// {0, 0} means leave alone.
struct marks
{
	int download, remove;
};

class ChooseFiles : public engine_test
{
protected:
	scripted_host host; // fails the test on any question it was not told to expect
};

// The same table must hold with asking off and on, because none of its rows involves a file the
// user changed.
TEST_F(ChooseFiles, OutcomeTableHoldsWithoutQuestionsAndForOlderOfficialVersions)
{
	struct row
	{
		const char* name;
		std::string want, have;
		marks expect;
	} rows[] = {
		{"absent, signature", k_hash_a, "NONE", {1, 0}},
		{"absent, gone", "GONE", "NONE", {0, 0}},
		{"equal", k_hash_a, k_hash_a, {0, 0}},
		{"other, signature", k_hash_a, k_hash_b, {1, 0}},
		{"other, gone", "GONE", k_hash_b, {0, 1}},
	};
	for (int ask : {0, 1})
	{
		sim_info.clear();
		for (const row& r : rows)
		{
			add_file(std::string("f/") + r.name, r.want, r.have);
			// k_hash_b is an earlier official version of every file: never a user change.
			auto& versions = sim_info.file_list.back().versions;
			// The copy goes in front so that path and sig_have are shared by both versions, then
			// its signature and build are changed to make it the older one. The version at the
			// back keeps the wanted signature of the row.
			versions.insert(versions.begin(), versions.front());
			versions.front().sig_want = k_hash_b;
			versions.front().build = 1;
			versions.back().build = 2;
		}
		// Selects the back version, whose wanted signature the table describes; build 1 serves
		// only as history. For "other, signature" the file on disk matches build 1 and build 2
		// wants k_hash_a, so it is fetched without a question.
		sim_info.selected_build = 2;
		ASSERT_EQ(choose_files(ask), 1);
		for (size_t i = 0; i < std::size(rows); ++i)
		{
			SCOPED_TRACE(std::string(rows[i].name) + " ask=" + std::to_string(ask));
			EXPECT_EQ(file((int)i).want_download, rows[i].expect.download);
			EXPECT_EQ(file((int)i).want_delete, rows[i].expect.remove);
		}
	}
	EXPECT_TRUE(host.asked.empty());
}

// Answers 0 and 2 accept the change, 1 and 3 keep the user's file; 2 and 3 also tick the box for
// the whole folder. Accepting means a fetch when the selected version has a signature and a
// deletion when it is GONE.
TEST_F(ChooseFiles, EachAnswerToAModifiedFileDecidesIt)
{
	struct row
	{
		int answer;
		bool gone;
		marks expect;
	} rows[] = {
		{0, false, {1, 0}}, {1, false, {0, 0}}, {2, false, {1, 0}}, {3, false, {0, 0}},
		{0, true, {0, 1}}, {1, true, {0, 0}}, {2, true, {0, 1}}, {3, true, {0, 0}},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(testing::Message() << "answer " << r.answer << (r.gone ? " gone" : ""));
		// The rows share one path on purpose. The third row answers for the whole folder, yet the
		// fourth must be asked about that folder again, so a folder answer may not outlive the
		// choose_files call it was given in.
		sim_info.clear();
		add_file("Resources/a.txt", r.gone ? "GONE" : k_hash_a, C);
		host.asked.clear();
		// One answer for one file: a second question would find the queue empty and fail the test.
		host.file_answers = {r.answer};
		ASSERT_EQ(choose_files(1), 1);
		ASSERT_EQ(host.asked.size(), 1u);
		EXPECT_EQ(host.asked[0].first, inst("Resources/a.txt"));
		// The dialog is worded for deletion exactly when the selected version is GONE.
		EXPECT_EQ(host.asked[0].second, r.gone);
		EXPECT_EQ(file(0).want_download, r.expect.download);
		EXPECT_EQ(file(0).want_delete, r.expect.remove);
	}
}

TEST_F(ChooseFiles, FolderAnswersCoverLaterFilesOfThatFolderOnly)
{
	add_file("a/x", k_hash_a, C);
	add_file("a/y", k_hash_a, C);		// same folder as a/x: replaced without asking
	add_file("a/sub/z", k_hash_a, C);	// a subfolder is asked again
	add_file("b/w", "GONE", C);
	add_file("b/v", k_hash_a, C);		// kept without asking after "keep all" for b/
	// Three answers serve five files: 2 replaces a/x and with it a/y, 1 keeps a/sub/z alone, and 3
	// keeps b/w and with it b/v. The last pair shows that a folder answer given to a deletion
	// question also covers a replacement in that folder.
	host.file_answers = {2, 1, 3};
	ASSERT_EQ(choose_files(1), 1);
	ASSERT_EQ(host.asked.size(), 3u);
	EXPECT_EQ(host.asked[0].first, inst("a/x"));
	EXPECT_EQ(host.asked[1].first, inst("a/sub/z"));
	EXPECT_EQ(host.asked[2].first, inst("b/w"));
	const marks expect[] = {{1, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}};
	for (int i = 0; i < 5; ++i)
	{
		EXPECT_EQ(file(i).want_download, expect[i].download) << file(i).path;
		EXPECT_EQ(file(i).want_delete, expect[i].remove) << file(i).path;
	}
}

TEST_F(ChooseFiles, CancelStopsAndLeavesNoStaleMarksBehind)
{
	add_file("first", k_hash_a);			// fetched before the question
	add_file("changed", k_hash_a, C);
	add_file("later", "GONE", k_hash_b);	// would be deleted; carries marks from an earlier run
	// Marks left by a previous run. A cancelled call must wipe them even though it never gets as
	// far as deciding this file, or a later step could act on them.
	file(2).want_download = 1;
	file(2).want_delete = 1;
	host.file_answers = {4};
	EXPECT_EQ(choose_files(1), 0);
	// Decisions made before the cancel are kept, so a caller has to look at the 0 result and not
	// at the marks.
	EXPECT_EQ(file(0).want_download, 1);
	for (int i : {1, 2})
		EXPECT_EQ(file(i).want_download + file(i).want_delete, 0) << file(i).path;
}

TEST_F(ChooseFiles, SceneryOutsideTheSelectionGoesAndIsNeverFetched)
{
	// Indexed by column, then row. A scenery file is inside the selection when its tile range
	// touches at least one requested tile: columns 2 to 3 and rows 4 to 5 contain [3][4], while
	// columns 4 to 5 miss it.
	stg.requested_tiles[3][4] = 1;
	stg.requested_tiles[0][0] = 1;
	struct row
	{
		const char* name;
		// Both ends are inclusive, so 3, 3, 4, 4 is the single tile [3][4]. A range may start
		// below zero: -3 to 0 by -1 to 0 still counts through [0][0], and the part off the grid
		// must not be looked up.
		int c0, c1, r0, r1;
		std::string have;
		marks expect;
	} rows[] = {
		{"inside, absent", 2, 3, 4, 5, "NONE", {1, 0}},
		{"inside, equal", 3, 3, 4, 4, k_hash_a, {0, 0}},
		{"outside, absent", 4, 5, 4, 5, "NONE", {0, 0}},
		{"outside, equal", 4, 5, 4, 5, k_hash_a, {0, 1}},
		{"outside, other", 10, 10, 10, 10, k_hash_b, {0, 1}},
		{"partly off the grid", -3, 0, -1, 0, "NONE", {1, 0}},
	};
	for (const row& r : rows)
	{
		file_version_struct& v = add_file(r.name, k_hash_a, r.have);
		v.is_scenery = 1;
		v.tile_min_col = r.c0, v.tile_max_col = r.c1, v.tile_min_row = r.r0, v.tile_max_row = r.r1;
	}
	ASSERT_EQ(choose_files(0), 1);
	for (size_t i = 0; i < std::size(rows); ++i)
	{
		EXPECT_EQ(file((int)i).want_download, rows[i].expect.download) << rows[i].name;
		EXPECT_EQ(file((int)i).want_delete, rows[i].expect.remove) << rows[i].name;
	}
}

TEST_F(ChooseFiles, FilterDecidesWhichFilesAreConsidered)
{
	struct row
	{
		int os, scenery, kind;
		int sim, want_scenery, regional;
		int wanted;
	} rows[] = {
		{0, 0, 0, 1, 1, 0, 1},
		{3, 0, 0, 1, 1, 0, 1},
		{2, 0, 0, 1, 1, 0, 0},		// another platform's file
		{0, 0, 0, 0, 1, 0, 0},		// simulator files not wanted
		{0, 1, 0, 1, 0, 0, 0},		// scenery not wanted
		{0, 1, 0, 0, 1, 0, 1},
		{0, 1, 0x10, 1, 1, 0, 0},	// regional scenery needs the third flag
		{0, 1, 0x20, 1, 1, 0, 0},
		{0, 1, 0x10, 1, 1, 1, 1},
		{0, 1, 0x20, 1, 1, 1, 1},
	};
	// The rows set no tile range, so a requested tile is needed for the wanted scenery rows to
	// count as inside the selection; otherwise the tile rule would hide what the filter does.
	stg.requested_tiles[0][0] = 1;
	for (const row& r : rows)
	{
		sim_info.clear();
		// The signatures differ, so a file that passes the filter is fetched. That makes
		// want_download equal to the filter's verdict in each row.
		file_version_struct& v = add_file("x", k_hash_a, k_hash_b);
		v.os = r.os;
		v.is_scenery = r.scenery;
		v.scenery_kind = r.kind;
		// A stale mark that has to be cleared for files the filter rejects as well as for those it
		// accepts.
		v.want_delete = 1;
		set_install_filter(r.sim, r.want_scenery, r.regional);
		EXPECT_EQ(want_this_f(0), r.wanted) << "row os " << r.os << " kind " << r.kind;
		choose_files(0);
		EXPECT_EQ(file(0).want_download, r.wanted);
		EXPECT_EQ(file(0).want_delete, 0);
	}
	// The answer follows the second argument alone: the regional flag does not turn scenery on,
	// and leaving out the simulator does not turn it off.
	set_install_filter(1, 0, 1);
	EXPECT_FALSE(get_filter_had_scenery());
	set_install_filter(0, 1, 0);
	EXPECT_TRUE(get_filter_had_scenery());
}

// Only files to be fetched count towards the total, here 100 + 300 = 400. So a starts at 0, b and
// c at 100/400 = 0.25, and d, after everything fetched, at 400/400 = 1.
TEST_F(ChooseFiles, ProgressStartIsTheShareOfDiskSizeBeforeEachFile)
{
	add_file("a", k_hash_a).disk_size = 100;
	add_file("b", k_hash_a, k_hash_a).disk_size = 5000; // kept: not counted
	add_file("c", k_hash_a).disk_size = 300;
	add_file("d", k_hash_a, k_hash_a);
	ASSERT_EQ(choose_files(0), 1);
	EXPECT_FLOAT_EQ(file(0).progress_start, 0.0f);
	EXPECT_FLOAT_EQ(file(1).progress_start, 0.25f);
	EXPECT_FLOAT_EQ(file(2).progress_start, 0.25f);
	EXPECT_FLOAT_EQ(file(3).progress_start, 1.0f);

	// Now nothing is left to fetch and the total is zero. The share cannot be computed by
	// division, and the files get the fixed value 0.5.
	file(0).sig_have = k_hash_a;
	file(2).sig_have = k_hash_a;
	ASSERT_EQ(choose_files(0), 1);
	for (int i = 0; i < 4; ++i)
		EXPECT_FLOAT_EQ(file(i).progress_start, 0.5f);
}

// ---- deletion

class DeleteFiles : public engine_test
{
};

// Pruning climbs from each deleted file while the folders are empty: deep/a/b takes deep/a and
// deep with it, while keep/sub goes but keep stays because me.txt is in it.
TEST_F(DeleteFiles, GoneFilesAreDeletedAndEmptiedFoldersPrunedUpToTheInstallFolder)
{
	put("keep/me.txt", "k");
	put("keep/sub/gone.txt", "g");
	put("deep/a/b/gone.txt", "g");
	put("top.txt", "t");
	add_file("keep/sub/gone.txt", "GONE", k_hash_b).want_delete = 1;
	add_file("deep/a/b/gone.txt", "GONE", k_hash_b).want_delete = 1;
	add_file("top.txt", "GONE", k_hash_b).want_delete = 1;
	add_file("keep/me.txt", k_hash_a, k_hash_a);
	add_file("missing/gone.txt", "GONE", k_hash_b).want_delete = 1; // fails quietly
	delete_files();

	EXPECT_TRUE(fs::exists(inst("keep/me.txt")));
	EXPECT_FALSE(fs::exists(inst("keep/sub")));
	EXPECT_FALSE(fs::exists(inst("deep")));
	EXPECT_FALSE(fs::exists(inst("top.txt")));
	EXPECT_TRUE(fs::is_directory(dest_dir_path)); // empty now, but never removed
	// Index 4 is the file that was not on disk. It ends in the same state as the deleted ones,
	// since either way nothing is there any more.
	for (int i : {0, 1, 2, 4})
	{
		EXPECT_EQ(file(i).sig_have, "NONE");
		EXPECT_EQ(file(i).sig_match, 0);
	}
	EXPECT_EQ(file(3).sig_have, k_hash_a);
}

// A/B/x.txt and real/L/x.txt both resolve to outside/B/x.txt, one through a link higher up the
// path and one through a link as the direct parent. The ordinary real/y.txt shows that refusing
// those two does not stop the rest of the list.
TEST_F(DeleteFiles, NothingIsReachedThroughALinkOutOfTheInstallFolder)
{
	dir.write("outside/B/x.txt", "precious");
	put("real/y.txt", "y");
	fs::create_directory_symlink(dir / "outside", inst("A"));
	fs::create_directory_symlink(dir / "outside/B", inst("real/L"));
	add_file("A/B/x.txt", "GONE", k_hash_b).want_delete = 1;
	add_file("real/L/x.txt", "GONE", k_hash_b).want_delete = 1;
	add_file("real/y.txt", "GONE", k_hash_b).want_delete = 1;
	delete_files();

	EXPECT_EQ(dir.read("outside/B/x.txt"), "precious");
	EXPECT_TRUE(fs::is_symlink(inst("A")));
	EXPECT_FALSE(fs::exists(inst("real/y.txt")));
	EXPECT_TRUE(fs::is_symlink(inst("real/L"))); // "real/" is not empty: the link stays
}

// ---- folders

class MakeDirs : public engine_test
{
protected:
	void SetUp() override
	{
		engine_test::SetUp();
		m_old_sink = MACIBM_set_alert_sink([this](const MACIBM_alert_record& r) { alerts.push_back(r); });
	}
	void TearDown() override
	{
		// The sink's lambda captures this fixture, so the old sink has to be back before the
		// fixture is destroyed.
		MACIBM_set_alert_sink(m_old_sink);
		engine_test::TearDown();
	}
	std::vector<MACIBM_alert_record> alerts;

private:
	MACIBM_alert_sink m_old_sink;
};

TEST_F(MakeDirs, CreatesTheInstallTheFoldersOfFetchedFilesAndTheOutputFolders)
{
	// Neither new/ nor inst/ exists yet, so the folders above the install folder have to be
	// created too.
	dest_dir_path = dir.path() + "/new/inst/";
	add_file("a/b/c.txt", k_hash_a).want_download = 1;
	add_file("d/e.txt", k_hash_a).want_download = 0;
	file_version_struct& other = add_file("ibm/f.txt", k_hash_a);
	other.want_download = 1;
	other.os = stg_platform_ibm; // not wanted by the filter
	ASSERT_TRUE(make_dirs().ok());
	for (const char* f : {"a/b", "Output/FMS plans", "Output/logbooks", "Output/replays", "Output/situations",
			 "Output/preferences"})
		EXPECT_TRUE(fs::is_directory(inst(f))) << f;
	EXPECT_FALSE(fs::exists(inst("d")));
	EXPECT_FALSE(fs::exists(inst("ibm")));
	// Everything present already: still success, no alert.
	ASSERT_TRUE(make_dirs().ok());
	EXPECT_TRUE(alerts.empty());
}

// The first folder that cannot be made, wherever it is (above the install folder, the install
// folder, a file's folder, an output folder), is shown and returned; nothing after it is made.
TEST_F(MakeDirs, AFailureIsShownWithTheFolderAndReturned)
{
	// Stays in the manifest for all four cases, so file folders are due each time before the
	// output folders.
	add_file("a/b/c.txt", k_hash_a).want_download = 1;
	struct
	{
		const char* what;
		const char* dest;	// the install folder under the test's folder
		const char* file;	// a file in the way, under the test's folder
		const char* failed; // the folder shown, under the test's folder
	} cases[] = {
		{"a file's folder", "inst/", "inst/a", "inst/a"},
		{"above the install folder", "up/inst/", "up", "up"},
		{"the install folder", "file/", "file", "file"},
		{"an output folder", "out/", "out/Output", "out/Output/"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		alerts.clear();
		// Each case has its own install folder, so an obstacle from one case cannot trip the next.
		dest_dir_path = dir.path() + "/" + c.dest;
		dir.write(c.file, "a file where a folder must go");
		const err_code_t e = make_dirs();
		ASSERT_FALSE(e.ok());
		ASSERT_EQ(alerts.size(), 1u);
		const MACIBM_alert_record& r = alerts[0];
		EXPECT_EQ(r.mode, 1);
		EXPECT_EQ(r.text[0], "The installer is unable to install or update Skyvane. An error occurred while creating new "
							 "folders. Make sure the directory you are trying to install to is not set as read-only in your "
							 "operating system.");
		// The text is built from the returned code, which ties the alert and the return value to
		// the same error.
		EXPECT_EQ(r.text[1], "Error: " + error_str(e));
		EXPECT_EQ(r.text[2], "Install Location: " + dest_dir_path);
		EXPECT_EQ(r.text[3], "Install Path:" + dir.path() + "/" + c.failed);
		EXPECT_FALSE(fs::exists(inst("Output/FMS plans"))); // nothing after the first failure
	}
}

// ---- packages and notices

TEST_F(ChooseFiles, PackageNamesAndSlotSets)
{
	struct row
	{
		const char* path;
		int packaging;
		int mark;
	} rows[] = {
		{"F/one.dat", 0xC0, 1},		// 0
		{"F/skip.dat", 0xC0, 0},	// 1: unmarked, skipped
		{"F/two.dat", 0xC0, 1},		// 2
		{"F/three.dat", 0xC0, 1},	// 3
		{"G/four.dat", 0xC0, 1},	// 4: another folder ends the package
		{"G/zip.dat", 0x40, 1},		// 5
		{"G/sev.dat", 0x80, 1},		// 6
		{"G/plain.dat", 0, 1},		// 7
		{"toplevel.dat", 0xC0, 1},	// 8: no folder to pack with
	};
	for (const row& r : rows)
	{
		file_version_struct& v = add_file(r.path, k_hash_a);
		v.packaging = r.packaging;
		v.want_download = r.mark;
	}
	// A 0xC0 file is named after its folder, so files of F share F.zip; 0x40 and 0x80 give a file
	// its own .zip or .7z, and 0 leaves the name as it is. With no folder in the path, 0xC0 falls
	// back to a zip of its own.
	EXPECT_EQ(suffix_for_file("F/one.dat", 0), "F.zip");
	EXPECT_EQ(suffix_for_file("G/zip.dat", 5), "G/zip.dat.zip");
	EXPECT_EQ(suffix_for_file("G/sev.dat", 6), "G/sev.dat.7z");
	EXPECT_EQ(suffix_for_file("G/plain.dat", 7), "G/plain.dat");
	EXPECT_EQ(suffix_for_file("toplevel.dat", 8), "toplevel.dat.zip");

	std::vector<int> slots;
	// Returns the index to continue from and fills slots with the marked files sharing the
	// package. From 0 it takes 0, 2 and 3, steps over the unmarked 1 and stops at 4, where the
	// folder changes. The vector is reused, so each call must replace its old contents.
	EXPECT_EQ(get_slot_set(0, slots), 4);
	EXPECT_EQ(slots, (std::vector<int>{0, 2, 3}));
	EXPECT_EQ(get_slot_set(4, slots), 5);
	EXPECT_EQ(slots, (std::vector<int>{4}));
	EXPECT_EQ(get_slot_set(6, slots), 7);
	EXPECT_EQ(slots, (std::vector<int>{6}));
	EXPECT_EQ(get_slot_set(8, slots), 9);
	EXPECT_EQ(slots, (std::vector<int>{8}));
}

TEST(InstallErrors, OnlyCorruptPackagesCountAsBadDownloads)
{
	// The mask keeps the low 28 bits of -102, giving 0x5FFFFF9A, so the leading 5 survives the
	// sign bits.
	for (uint32_t c : {0x70004E30u, 0x70004E21u, 0x70004E22u, 0x50000000u | (0x0FFFFFFFu & (uint32_t)-102), 0x5FFFFFFFu})
		EXPECT_TRUE(error_is_fubar_download_for_error(err_code_t::from_code(c))) << std::hex << c;
	// 0x70004E23 directly follows an accepted code, so the check must match particular codes and
	// not the whole 0x7 group.
	for (uint32_t c : {0u, 0x70004E23u, 0x40000002u, 0x20000000u | 404u, 0x10000007u, 0x60000001u})
		EXPECT_FALSE(error_is_fubar_download_for_error(err_code_t::from_code(c))) << std::hex << c;
}

void notices_check();

// In a child: the quit flag cannot be taken back.
TEST(InstallerNotices, TellTheUserOpenThePageAndQuit)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// Failures inside the child do not reach the parent's result by themselves, so they are turned
	// into exit code 1. Standard output is redirected to standard error because that is the stream
	// a death test captures and shows. _Exit leaves without running static destructors or exit
	// handlers.
	EXPECT_EXIT(
		{
			dup2(2, 1);
			notices_check();
			std::_Exit(testing::Test::HasFailure() ? 1 : 0);
		},
		testing::ExitedWithCode(0), "");
}

void notices_check()
{
	std::vector<MACIBM_alert_record> alerts;
	std::vector<std::string> opened;
	MACIBM_alert_sink old_sink = MACIBM_set_alert_sink([&](const MACIBM_alert_record& r) { alerts.push_back(r); });
	WIN_open_url_handler old_open = WIN_set_open_url_handler([&](const std::string& u) {
		opened.push_back(u);
		return true;
	});
	new_format();
	new_installer("https://127.0.0.1/new_installer.html");
	WIN_open_url("ftp://127.0.0.1/notes.txt"); // other schemes never reach the opener
	// Both handlers refer to local vectors. They are put back before the first ASSERT, which
	// returns from the function at once when it fails.
	MACIBM_set_alert_sink(old_sink);
	WIN_set_open_url_handler(old_open);

	ASSERT_EQ(alerts.size(), 2u);
	EXPECT_EQ(alerts[0].mode, 1);
	// rfind with position 0 tests for a prefix; the rest of the sentence is an address, of which
	// only the closing full stop is checked.
	EXPECT_EQ(alerts[0].text[0].rfind("This installer is too old; a newer one is available for download from ", 0), 0u);
	EXPECT_EQ(alerts[0].text[0].back(), '.');
	EXPECT_EQ(alerts[0].text[1], "");
	EXPECT_EQ(alerts[0].text[2], "Click the button below to get the newest installer.");
	EXPECT_EQ(alerts[0].text[3], "[ Download Now ]");
	EXPECT_EQ(alerts[1].text[0], "There is a newer version of the Skyvane installer/updater available.");
	ASSERT_EQ(opened.size(), 2u);
	EXPECT_EQ(opened[0], http_lookup("/_lookup_12_/new_full_installer_400.html"));
	EXPECT_EQ(opened[1], "https://127.0.0.1/new_installer.html");
	EXPECT_TRUE(WIN_is_app_done());
}

} // namespace
