// The install driver over a disc, where no network is involved: feeding across discs,
// the end of an install, failures for good, corrupt packages, a full request ring, the
// error record, and no stage thread left behind.
#include <gtest/gtest.h>

#include <cstring>

#include "app/Installer-f/ins_choose.h"
#include "core/installer/ins_paths.h"
#include "core/installer/stg.h"
#include "core/installer/server_list.h"
#include "core/installer/sim_info.h"
#include "http_test_util.h"
#include "install_test_util.h"
#include "kit/temp_dir.h"

using namespace install_test;
using skv_test::install_release;

namespace {

// A disc holding a release, and an empty install folder.
struct disc_install
{
	skv_test::temp_dir disc;
	skv_test::temp_dir dest;

	// Writes the release onto the disc, reads its manifest as a disc's and marks what a
	// fresh install fetches.
	void load(const install_release& rel, ins_data_src source = ins_src_dvd)
	{
		rel.write_to(disc.path(), {});
		disc.write("manifest.txt", rel.manifest_text());
		ASSERT_EQ(UTL_read_directory(disc / "manifest.txt", sim_info, source), 0);
		sim_info.dvd_path = disc.path() + "/";
		sim_info.base_path = rel.base_path;
		dest_dir_path = dest.path() + "/";
		stg.platform = stg_platform_lin;
		set_install_filter(1, 1, 0);
		for (auto& h : sim_info.file_list)
			for (auto& v : h.versions)
				v.sig_have = "NONE";
		ASSERT_EQ(choose_files(0), 1);
		ASSERT_TRUE(make_dirs().ok());
	}
};

install_release small_release(int disc_of_last = 0)
{
	install_release rel;
	rel.add("Resources/plugins/one.svplug", "plugin one").mode = 0755;
	rel.add("Resources/plugins/two.txt", "plugin two");
	rel.add("Aircraft/Wing/a.svplane", "aircraft a", 0xC0).mode = 0600;
	rel.add("Aircraft/Wing/b.svplane", "aircraft b", 0xC0);
	auto& link = rel.add("Aircraft/Wing/current", "a.svplane", 0xC0);
	link.link = true;
	link.mode = 0777;
	rel.add("Read Me.txt", "plain text file", 0);
	rel.add("Resources/other.dat", "on another disc").disc = disc_of_last;
	for (auto& f : rel.files)
		if (f.disc < 0)
			f.disc = 0;
	return rel;
}

} // namespace

TEST(InstallDriver, DiscInstallAskForTheNextDiscThenFinish)
{
	disc_install d;
	const install_release rel = small_release(1);
	ASSERT_NO_FATAL_FAILURE(d.load(rel));

	int next = 0, done = 0;
	ASSERT_EQ(poll(next, 0, done), install_change_disc);
	EXPECT_EQ(next, 6) << "the cursor stops at the first file of the next disc";
	EXPECT_TRUE(install_pipeline_running()) << "the stages stay up across a disc change";
	std::vector<std::pair<std::string, float>> rates;
	float now = 0, tot = 0;
	install_get_download_rates(rates, now, tot);
	EXPECT_TRUE(rates.empty());
	EXPECT_LT(now, tot);

	ASSERT_EQ(poll(next, 1, done), install_done);
	EXPECT_FALSE(install_pipeline_running());
	EXPECT_EQ(stage_threads(), 0);
	EXPECT_EQ(done, 7);
	for (const auto& f : rel.files)
		expect_file(d.dest.path() + "/", f);
	for (int i = 0; i < (int)sim_info.file_list.size(); ++i)
		EXPECT_EQ(sim_info.nth_file_selected(i).sig_match, 1);

	dl_stats s;
	install_get_download_stats(s);
	EXPECT_EQ(s.files_installed, 7);
	EXPECT_EQ(s.chunks, 5) << "one folder package for three files";
	EXPECT_EQ(s.retries, 0);
	EXPECT_EQ(install_files_get_pkg_fail_status(), 0);

	// Called again at the end, it still finds everything in place.
	EXPECT_EQ(install_files(next, 1, done), install_done);
	EXPECT_EQ(stage_threads(), 0);
}

TEST(InstallDriver, DirectInstallWithoutAServerWaitsAndCanBeKilled)
{
	disc_install d;
	ASSERT_NO_FATAL_FAILURE(d.load(small_release(), ins_src_net));
	const auto servers = server_list.servers;
	server_list.servers.clear();
	int next = 0, done = 0;
	EXPECT_EQ(install_files(next, -1, done), install_net_waiting);
	EXPECT_EQ((uint32_t)install_files_get_error(true).code.code, 0x40000000u | ENETUNREACH);
	EXPECT_TRUE(install_files_kill());
	EXPECT_FALSE(install_pipeline_running());
	EXPECT_EQ(stage_threads(), 0);
	server_list.servers = servers;
}

TEST(InstallDriver, NothingMarkedEndsOnTheFirstCall)
{
	disc_install d;
	install_release rel = small_release();
	ASSERT_NO_FATAL_FAILURE(d.load(rel));
	for (auto& h : sim_info.file_list)
		h.versions.back().want_download = 0;
	int next = 0, done = 0;
	EXPECT_EQ(install_files(next, 0, done), install_done);
	EXPECT_FALSE(install_pipeline_running());
	EXPECT_EQ(stage_threads(), 0);
	EXPECT_EQ(done, (int)sim_info.file_list.size());

	// A negative written-cursor is left alone by the skipping.
	next = 0;
	done = -1;
	EXPECT_EQ(install_files(next, 0, done), install_done);
	EXPECT_EQ(done, -1);
	EXPECT_EQ(next, (int)sim_info.file_list.size());
}

// A package that cannot be installed: what the call returns at once, what it returns when
// the install goes on without it, and what the error record holds.
TEST(InstallDriver, PackagesThatFailAreNeverReportedInstalled)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	struct fault
	{
		const char* label;
		std::string bytes; // what the disc holds for Resources/plugins/one.svplug; empty: nothing
		uint32_t code;
		std::string subject_end;
		int retries; // before the call returned 3
	} faults[] = {
		{"missing package", "", 0x40000002u, "sv12_final/Resources/plugins/one.svplug.zip", 0},
		// Corrupt packages are read again until five have gone bad and they are more than one
		// in fifty of the results: the sixth read halts.
		{"not a zip", "garbage", 0x70004E21u, "sv12_final/Resources/plugins/one.svplug.zip", 5},
		{"altered content", skv_test::make_zip({{"one.svplug", "plugin ONE"}}), 0x70004E30u,
			"Resources/plugins/one.svplug-" + skv_test::md5_hex("plugin ONE"), 5},
		{"file not in the package", skv_test::make_zip({{"other.svplug", "x"}}), 0x70004E30u, "Resources/plugins/one.svplug",
			5},
	};
	for (const auto& f : faults)
	{
		SCOPED_TRACE(f.label);
		disc_install d;
		const install_release rel = small_release();
		ASSERT_NO_FATAL_FAILURE(d.load(rel));
		const std::string pkg = d.disc.path() + rel.package_url_path(rel.files[0]);
		if (f.bytes.empty())
			unlink(pkg.c_str());
		else
			d.disc.write(rel.package_url_path(rel.files[0]).substr(1), f.bytes);

		int next = 0, done = 0;
		ASSERT_EQ(poll(next, 0, done), install_pkg_failed);
		dl_stats s;
		install_get_download_stats(s);
		EXPECT_EQ(s.retries, f.retries);
		EXPECT_EQ(install_files_get_pkg_fail_status(), 1) << "disc packages are not essential";
		const err_details_t e = install_files_get_error(false);
		EXPECT_EQ((uint32_t)e.code.code, f.code);
		EXPECT_EQ(e.message, error_str(e.code));
		EXPECT_NE(e.subject.find(f.subject_end), std::string::npos) << e.subject;
		EXPECT_TRUE(install_pipeline_running());

		// Going on finishes without that package; the end is the plain one, and the failure
		// stays recorded for the caller.
		ASSERT_EQ(poll(next, 0, done), install_done);
		EXPECT_EQ(stage_threads(), 0);
		EXPECT_FALSE(exists(d.dest.path() + "/Resources/plugins/one.svplug"));
		for (size_t i = 1; i < rel.files.size(); ++i)
			expect_file(d.dest.path() + "/", rel.files[i]);
		install_get_download_stats(s);
		EXPECT_EQ(s.files_installed, (int)rel.files.size() - 1);
		EXPECT_EQ(install_files_get_pkg_fail_status(), 1);

		// The record stays until it is read with clearing.
		EXPECT_EQ(install_files_get_error(false).code, e.code);
		EXPECT_EQ(install_files_get_error(true).subject, e.subject);
		const err_details_t cleared = install_files_get_error(false);
		EXPECT_TRUE(cleared.code.ok());
		EXPECT_TRUE(cleared.message.empty());
		EXPECT_TRUE(cleared.subject.empty());
	}
}

TEST(InstallDriver, CorruptDiscPackageIsPutBackAtOnce)
{
	disc_install d;
	const install_release rel = small_release();
	ASSERT_NO_FATAL_FAILURE(d.load(rel));
	d.disc.write(rel.package_url_path(rel.files[1]).substr(1), "garbage");
	int next = 0, done = 0;
	int r = install_running;
	for (int i = 0; i < 20000 && r == install_running; ++i)
	{
		r = install_files(next, 0, done);
		usleep(500);
	}
	EXPECT_EQ(r, install_net_waiting) << "no reader can fetch it again from elsewhere";
	EXPECT_EQ((uint32_t)install_files_get_error(false).code.code, 0x70004E21u);
	EXPECT_TRUE(install_files_get_error(true).subject.empty()) << "a put-back package records no path";
	EXPECT_TRUE(install_files_kill());
	EXPECT_EQ(stage_threads(), 0);
}

// More packages than the request ring holds: feeding stops at a full ring and goes on
// later without losing or repeating a package.
TEST(InstallDriver, FullRequestRingLosesNothing)
{
	disc_install d;
	install_release rel;
	for (int i = 0; i < 900; ++i)
		rel.add("Many/f" + std::to_string(i) + ".txt", "content " + std::to_string(i), 0).disc = 0;
	ASSERT_NO_FATAL_FAILURE(d.load(rel));
	int next = 0, done = 0;
	ASSERT_EQ(install_files(next, 0, done), install_running);
	// Nothing drains the results during the first call, so the rings and the stages hold at
	// most 400 + 400 + 32 + 32 packages and one per worker: feeding must stop short of 900.
	EXPECT_GE(next, 400);
	EXPECT_LT(next, 900);
	ASSERT_EQ(poll(next, 0, done), install_done);
	dl_stats s;
	install_get_download_stats(s);
	EXPECT_EQ(s.files_installed, 900);
	EXPECT_EQ(s.chunks, 900);
	for (int i = 0; i < 900; i += 97)
		EXPECT_EQ(read_file(d.dest.path() + "/Many/f" + std::to_string(i) + ".txt"), "content " + std::to_string(i));
}

TEST(InstallDriver, LogErrSkipsSuccessAndCancellations)
{
	http_test::log_capture log;
	ins_err ok, cancelled, failed;
	ins_make_error(cancelled, err_code_t(err_domain_errno, ECANCELED), "cancelled-subject", ins_subsys_net);
	ins_make_error(failed, err_code_t(err_domain_http, 404), "failed-subject", ins_subsys_net);
	log_err(ok);
	log_err(cancelled);
	log_err(failed);
	const std::string text = log.text();
	EXPECT_EQ(text.find("cancelled-subject"), std::string::npos);
	EXPECT_NE(text.find("E/INS: Error processing failed-subject: " + error_str(failed.code) + " ("), std::string::npos)
		<< text;
	EXPECT_NE(text.find("install_driver_test.cpp:"),
		std::string::npos)
		<< text;
}
