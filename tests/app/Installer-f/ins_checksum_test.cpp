/*
 * Polls the scan of the install folder as its caller would and checks what it records for the
 * manifest entries. A test puts files on disk and entries in the manifest, then calls
 * checksum_directory until it returns something other than 0: 1 for finished, 2 for a file that
 * failed, after which checksum_get_error names the file and polling can go on. The scan lives on
 * between calls, and the position passed by reference goes with it, so a new scan needs that
 * position back at 0. Results land in sig_have (an MD5, or NONE for an absent file) and sig_match.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "app/Installer-f/ins_checksum.h"
#include "core/types/UTL_stat.h"
#include "core/types/md5.h"
#include "ins_engine_test_util.h"
#include "kit/install_release.h"
#include "kit/tunable.h"

using namespace ins_test;
namespace fs = std::filesystem;

namespace {

using skv_test::k_hash_a;

class ChecksumScan : public engine_test
{
protected:
	void TearDown() override
	{
		// Ends the scan before the base fixture's teardown, also when a failed assertion left the
		// test early.
		checksum_directory_kill();
		engine_test::TearDown();
	}
	// Polls like the wizard until the scan ends or fails; returns the last result.
	int run(int mode, std::vector<float>* progress = nullptr)
	{
		// Below any real progress, so a call that reports none leaves a value the caller can tell
		// apart.
		float p = -1;
		// With the 200 microsecond sleep below, this gives up after 40 seconds or more instead of
		// hanging.
		for (int calls = 0; calls < 200000; ++calls)
		{
			const int r = checksum_directory(m_next, mode, p);
			if (progress)
				progress->push_back(p);
			if (r != 0)
				return r;
			usleep(200);
		}
		ADD_FAILURE() << "scan never ended";
		return -1;
	}
	// Not reset by run(), so a call after a failed file resumes the same scan; a test that starts
	// another scan sets it to 0 itself.
	int m_next = 0;
};

TEST_F(ChecksumScan, ManyFilesLinksAndAbsentFiles)
{
	// More than the three rings and the stages can hold before the main thread drains.
	constexpr int k_files = 7000;
	for (int i = 0; i < k_files; ++i)
	{
		// One file in five exists, 1400 of the 7000; for example 505 is d1/f505 on disk, while 506
		// is missing/f506 and absent.
		const bool on_disk = i % 5 == 0;
		const std::string rel = on_disk ? "d" + std::to_string(i / 500) + "/f" + std::to_string(i) : "missing/f" + std::to_string(i);
		if (on_disk)
			put(rel, "content " + std::to_string(i));
		add_file(rel, k_hash_a, "");
	}
	add_file("linked.txt", k_hash_a, "");
	// The link dangles on purpose: its signature is the MD5 of the target path as text, so the
	// target need not exist.
	fs::create_symlink("elsewhere/not there.txt", inst("linked.txt"));
	add_file("other platform.txt", k_hash_a, "untouched").os = stg_platform_ibm;

	std::vector<float> progress;
	ASSERT_EQ(run(0, &progress), 1);
	EXPECT_LT(progress.front(), 1.0f);
	EXPECT_FLOAT_EQ(progress.back(), 1.0f);
	EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
	for (int i = 0; i < k_files; ++i)
	{
		const std::string want = i % 5 == 0 ? md5_it("content " + std::to_string(i)) : "NONE";
		ASSERT_EQ(file(i).sig_have, want) << i;
		ASSERT_EQ(file(i).sig_match, 0);
	}
	EXPECT_EQ(file(k_files).sig_have, md5_it("elsewhere/not there.txt"));
	EXPECT_EQ(file(k_files + 1).sig_have, "untouched");
}

TEST_F(ChecksumScan, LargeFilesAreHashedWithinTheMemoryBound)
{
	skv_test::scoped_tunable whole("ins/checksum_whole_file_mb", 0.125f); // 128 KiB
	// The 40 files come to about 8000 KiB, nearly eight times this bound, so they cannot all be in
	// memory at once.
	skv_test::scoped_tunable held("ins/checksum_memory_mb", 1.0f);
	std::vector<std::string> contents;
	for (int i = 0; i < 40; ++i)
	{
		// Half above the whole-file size (hashed while read), half below it.
		std::string bytes((i % 2 ? 300 : 100) * 1024 + i, (char)('a' + i % 26));
		// The rest is one letter repeated, for which chunks hashed in the wrong order would give
		// the right sum; the odd byte in the middle breaks that symmetry.
		bytes[bytes.size() / 2] = (char)i;
		put("big/" + std::to_string(i), bytes);
		add_file("big/" + std::to_string(i), md5_it(bytes), "");
		contents.push_back(std::move(bytes));
	}
	ASSERT_EQ(run(0), 1);
	for (int i = 0; i < 40; ++i)
	{
		EXPECT_EQ(file(i).sig_have, md5_it(contents[(size_t)i])) << i;
		EXPECT_EQ(file(i).sig_match, 1) << i;
	}
	const float peak_kb = UTL_stat::find("ins/stat/checksum_peak_kb")->m_value;
	EXPECT_GT(peak_kb, 0.0f);
	EXPECT_LE(peak_kb, 1024.0f);
}

TEST_F(ChecksumScan, AnUnreadableFileIsReportedAndTheScanCanGoOn)
{
	log_capture log;
	put("a.txt", "a");
	fs::create_directories(inst("sub/unreadable.txt")); // exists, but no file can be read there
	put("z.txt", "z");
	add_file("a.txt", k_hash_a, "");
	add_file("sub/unreadable.txt", k_hash_a, "old");
	add_file("z.txt", k_hash_a, "");
	if (geteuid() != 0) // root reads anything
	{
		put("locked.txt", "l");
		fs::permissions(inst("locked.txt"), fs::perms::none);
		add_file("locked.txt", k_hash_a, "old");
	}

	std::set<std::string> failed;
	int r;
	// One failure is handed over per return of 2; m_next keeps its value, so the next run()
	// carries on with the remaining files.
	while ((r = run(0)) == 2)
	{
		std::string path;
		const err_code_t e = checksum_get_error(path);
		EXPECT_EQ(e.domain(), (unsigned)err_domain_errno);
		failed.insert(path);
	}
	ASSERT_EQ(r, 1);
	std::set<std::string> expect = {inst("sub/unreadable.txt")};
	if (geteuid() != 0)
		expect.insert(inst("locked.txt"));
	EXPECT_EQ(failed, expect);
	EXPECT_EQ(file(1).sig_have, "old"); // left as it was
	EXPECT_EQ(file(0).sig_have, md5_it("a"));
	EXPECT_EQ(file(2).sig_have, md5_it("z"));
	const std::string text = log.text();
	EXPECT_NE(text.find("E/DVD: Error checking files (4 - 21): "), std::string::npos) << text;
	EXPECT_NE(text.find("E/DVD: Reading file: " + inst("sub/unreadable.txt")), std::string::npos);
	EXPECT_NE(text.find("E/DVD: " + std::string(61, '-')), std::string::npos);
	EXPECT_NE(text.find("I/INS: Filesystem scan took "), std::string::npos);
}

TEST_F(ChecksumScan, ExistenceModeMissingFolderEmptyAndUnwantedManifests)
{
	put("there.txt", "any content");
	add_file("there.txt", k_hash_a, "");
	add_file("absent.txt", k_hash_a, "");
	// Mode 1 checks presence alone: the file's content does not have this hash, yet sig_have takes
	// the manifest's value and matches.
	ASSERT_EQ(run(1), 1);
	EXPECT_EQ(file(0).sig_have, k_hash_a);
	EXPECT_EQ(file(0).sig_match, 1);
	EXPECT_EQ(file(1).sig_have, "NONE");

	// No install folder: everything absent, finished at the first call, which feeds nothing and
	// reports no progress.
	dest_dir_path = dir.path() + "/not installed/";
	// An entry whose expected signature is itself NONE matches when the file is absent, as file(2)
	// shows below.
	add_file("none.txt", "NONE", "");
	m_next = 0;
	float p = -1;
	EXPECT_EQ(checksum_directory(m_next, 0, p), 1);
	EXPECT_EQ(m_next, 0);
	EXPECT_EQ(p, -1.0f);
	EXPECT_EQ(file(0).sig_have, "NONE");
	EXPECT_EQ(file(0).sig_match, 0);
	EXPECT_EQ(file(2).sig_match, 1);

	dest_dir_path = dir.path() + "/inst/";
	sim_info.clear();
	m_next = 0;
	EXPECT_EQ(checksum_directory(m_next, 0, p), 1);
	// An empty manifest also ends at the first call, but unlike the missing folder it does write a
	// progress, 0.
	EXPECT_EQ(p, 0.0f);

	add_file("ibm.txt", k_hash_a, "").os = stg_platform_ibm;
	m_next = 0;
	EXPECT_EQ(checksum_directory(m_next, 0, p), 1);
	EXPECT_EQ(file(0).sig_have, "");
}

TEST_F(ChecksumScan, KillEndsARunningScanAndANewOneStartsClean)
{
	for (int i = 0; i < 300; ++i)
	{
		put("k/" + std::to_string(i), std::to_string(i));
		add_file("k/" + std::to_string(i), k_hash_a, "");
	}
	float p;
	// A single call starts the scan, so the kill below meets work still under way; the full run
	// afterwards must not see results or positions left from it.
	checksum_directory(m_next, 0, p);
	checksum_directory_kill();
	checksum_directory_kill(); // nothing runs: no effect
	m_next = 0;
	ASSERT_EQ(run(0), 1);
	EXPECT_EQ(file(299).sig_have, md5_it("299"));
}

TEST_F(ChecksumScan, LeftoversOfInterruptedWritesGoFromTheFoldersOfTheManifestOnly)
{
	put("Resources/default data/beacons.txt", "beacons");
	put("top.txt", "top");
	add_file("Resources/default data/beacons.txt", k_hash_a, "");
	add_file("Resources/default data/routes.txt", k_hash_a, ""); // not on disk: its folder is still cleared
	add_file("top.txt", k_hash_a, "");
	add_file("World nav data/+40-010/+45-005.svtile", k_hash_a, ""); // reached through a link
	// Its presence spares the whole folder: the leftover of other.txt beside it stays too.
	add_file("Kept/.notes.0123456789ab.tmp", k_hash_a, "");		   // a manifest file of that form
	add_file("Kept/other.txt", k_hash_a, "");
	add_file("Other platform/x.txt", k_hash_a, "").os = stg_platform_ibm; // not wanted: not scanned

	// A leftover is a dot, a name, a dot, twelve hex digits and ".tmp", directly in a folder that
	// holds a wanted manifest entry. The name itself need not be in the manifest, as "old
	// name.txt" shows.
	const std::vector<std::string> gone = {"Resources/default data/.beacons.txt.0123456789ab.tmp",
		"Resources/default data/.old name.txt.00000000beef.tmp", ".top.txt.0000000000aa.tmp"};
	// Each of these misses one condition: the leading dot, the hex digits, a folder with wanted
	// entries directly in it, or a folder without a manifest file of that form.
	const std::vector<std::string> kept = {"Resources/default data/beacons.txt.0123456789ab.tmp",
		"Resources/default data/.beacons.txt.tmp", "Resources/.beacons.txt.0123456789ab.tmp",
		"Elsewhere/.x.0123456789ab.tmp", "Kept/.notes.0123456789ab.tmp", "Kept/.other.txt.0123456789ab.tmp",
		"Other platform/.x.txt.0123456789ab.tmp"};
	for (const auto& rel : gone)
		put(rel, "half written");
	for (const auto& rel : kept)
		put(rel, "kept");
	// A folder with a matching name stays, while a link with one is removed without touching its
	// target, top.txt.
	fs::create_directory(inst("Resources/default data/.dir.0123456789ab.tmp"));
	fs::create_symlink(inst("top.txt"), inst("Resources/default data/.link.0123456789ab.tmp"));
	// The tile folder is a link to a folder outside the install: nothing is removed there.
	put("../outside/+40-010/.+45-005.svtile.0123456789ab.tmp", "outside");
	fs::create_directories(inst("World nav data"));
	fs::create_directory_symlink(dir.path() + "/outside/+40-010", inst("World nav data/+40-010"));

	ASSERT_EQ(run(0), 1);
	for (const auto& rel : gone)
		EXPECT_FALSE(fs::exists(inst(rel))) << rel;
	for (const auto& rel : kept)
		EXPECT_TRUE(fs::exists(inst(rel))) << rel;
	EXPECT_TRUE(fs::is_directory(inst("Resources/default data/.dir.0123456789ab.tmp")));
	// symlink_status looks at the link itself, so a link left behind would be noticed even if its
	// target were gone.
	EXPECT_FALSE(fs::exists(fs::symlink_status(inst("Resources/default data/.link.0123456789ab.tmp"))));
	EXPECT_EQ(dir.read("outside/+40-010/.+45-005.svtile.0123456789ab.tmp"), "outside");
	EXPECT_EQ(dir.read("inst/top.txt"), "top");
	EXPECT_EQ(file(0).sig_have, md5_it("beacons"));
}

} // namespace
