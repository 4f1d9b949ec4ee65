// Whole installs from a content server on 127.0.0.1: a fresh install, a second run that
// finds nothing to do, an install killed half-way and finished by the next run, and an
// update over an older install.
#include <gtest/gtest.h>

#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/installer/yq_account_mgr.h"
#include "core/files/FILE_ops.h"
#include "install_e2e_fixture.h"
#include "kit/fake_download_auth.h"

using namespace install_test;
using skv_test::install_release;
namespace fs = std::filesystem;

namespace {

std::string blob(const std::string& seed, size_t size)
{
	std::string out;
	while (out.size() < size)
		out += seed + std::to_string(out.size()) + "\n";
	out.resize(size);
	return out;
}

// Per-file zips, a folder zip with a link in it, a plain file, a file that is gone, a file
// for another platform, and scenery inside and outside the picked tile.
install_release e2e_release()
{
	install_release rel;
	rel.add("Resources/plugins/one.svplug", blob("plugin one", 70000)).mode = 0755;
	rel.add("Resources/plugins/two.txt", "plugin two");
	rel.add("Aircraft/Wing Co/a.svplane", blob("aircraft a", 30000), 0xC0).mode = 0600;
	rel.add("Aircraft/Wing Co/b.svplane", "aircraft b", 0xC0).mtime = 1600000000;
	auto& link = rel.add("Aircraft/Wing Co/current", "a.svplane", 0xC0);
	link.link = true;
	link.mode = 0777;
	rel.add("Read Me.txt", "plain text file", 0);
	rel.add("Resources/old.dat", "").gone = true;
	rel.add("Resources/windows.dll", "for another platform").os = 2;
	auto& in = rel.add("Planet Scenery/Global/World nav data/+40-010/+45-005.svtile", blob("tile in", 5000));
	in.scenery = true;
	in.col = 17;
	in.row = 13;
	auto& out = rel.add("Planet Scenery/Global/World nav data/-10+020/-05+025.svtile", "tile out");
	out.scenery = true;
	out.col = 20;
	out.row = 8;
	return rel;
}

std::set<std::string> paths_requested(const skv_test::http_test_server& server)
{
	std::set<std::string> out;
	for (const auto& r : server.requests())
		out.insert(r.path);
	return out;
}

const std::string k_list = skv_test::k_release_server_list_path;
const std::string k_manifest = "/sv12_final/directory.txt.zip";

} // namespace

TEST_F(install_e2e, FreshInstallThenNothingToDo)
{
	const install_release rel = e2e_release();
	rel.serve(server);

	ASSERT_EQ(run(), install_done);
	expect_release_installed(rel);
	dl_stats s;
	install_get_download_stats(s);
	EXPECT_EQ(s.files_installed, marked());
	EXPECT_EQ(s.files_installed, 7);
	EXPECT_EQ(s.retries, 0);
	EXPECT_EQ(install_files_get_pkg_fail_status(), 0);
	EXPECT_EQ(stage_threads(), 0);
	EXPECT_EQ(server.hits(rel.package_url_path(*const_cast<install_release&>(rel).find("Resources/windows.dll"))), 0);
	EXPECT_EQ(read_file(registry()), dest_dir_path + "\n");

	// A second run over the finished install fetches the description and nothing else.
	server.clear_requests();
	ASSERT_EQ(run(), install_done);
	EXPECT_EQ(marked(), 0);
	EXPECT_EQ(paths_requested(server), (std::set<std::string>{k_list, k_manifest}));
	EXPECT_EQ(read_file(registry()), dest_dir_path + "\n") << "registered once";
	expect_release_installed(rel);
}

TEST_F(install_e2e, KilledInstallCompletesOnTheNextRun)
{
	const install_release rel = e2e_release();
	// Two readers on the one server: one is held by the stalled package, the other goes on.
	const std::string host = "127.0.0.1:" + std::to_string(server.port());
	rel.serve(server, {{host, "first"}, {host, "second"}});
	const std::string held = rel.package_url_path(*const_cast<install_release&>(rel).find("Read Me.txt"));
	server.stall(held, std::chrono::seconds(120));

	ASSERT_EQ(fetch(), download_directory::state_done);
	ASSERT_NO_FATAL_FAILURE(prepare());
	const int wanted = marked();
	int next = 0, done = 0;
	dl_stats s;
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	do
	{
		ASSERT_EQ(install_files(next, -1, done) % 4, 0);
		install_get_download_stats(s);
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	} while ((s.files_installed < wanted - 1 || server.hits(held) == 0) && std::chrono::steady_clock::now() < end);
	ASSERT_EQ(s.files_installed, wanted - 1);

	EXPECT_TRUE(install_files_kill());
	EXPECT_FALSE(install_pipeline_running());
	EXPECT_EQ(stage_threads(), 0);
	EXPECT_FALSE(exists(dest_dir_path + "Read Me.txt"));
	for (const auto& f : rel.files)
		if (belongs(f, k_col, k_row) && f.path != "Read Me.txt")
			expect_file(dest_dir_path, f);

	// The next run fetches only what is missing.
	server.stall(held, std::chrono::milliseconds(0));
	server.clear_requests();
	ASSERT_EQ(run(), install_done);
	EXPECT_EQ(paths_requested(server), (std::set<std::string>{k_list, k_manifest, held}));
	expect_release_installed(rel);
}

// Every file below `folder` whose name has the form of a write's temporary file.
std::vector<std::string> leftover_temps(const std::string& folder)
{
	std::vector<std::string> out;
	for (const auto& e : fs::recursive_directory_iterator(folder))
		if (FILE_is_replace_temp_name(e.path().filename().string()))
			out.push_back(e.path().string());
	return out;
}

TEST_F(install_e2e, AWriteStoppedBeforeItsRenameLeavesNothingBehindAfterTheNextRun)
{
	const install_release rel = e2e_release();
	rel.serve(server);
	// The process "dies" between writing the temporary file and renaming it over the target.
	FILE_replace_test_stop = [](const std::string& target) { return target.ends_with("/Resources/plugins/one.svplug"); };
	const int first = run();
	FILE_replace_test_stop = nullptr;
	EXPECT_EQ(first, install_pkg_failed);
	EXPECT_TRUE(install_files_kill());
	const std::vector<std::string> left = leftover_temps(dest_dir_path);
	ASSERT_EQ(left.size(), 1u);
	EXPECT_EQ(fs::path(left[0]).parent_path(), fs::path(dest_dir_path + "Resources/plugins"));
	EXPECT_FALSE(exists(dest_dir_path + "Resources/plugins/one.svplug"));

	ASSERT_EQ(run(), install_done);
	EXPECT_EQ(leftover_temps(dest_dir_path), std::vector<std::string>{});
	expect_release_installed(rel);
}

TEST_F(install_e2e, UpdateReplacesOlderOfficialFilesAndRemovesGoneOnes)
{
	install_release v1;
	v1.build = 1100;
	v1.add("Resources/plugins/one.svplug", "plugin one, first build");
	v1.add("Resources/retired/old.dat", "data of the first build");
	v1.add("Resources/same.txt", "unchanged");
	v1.serve(server);
	ASSERT_EQ(run(), install_done);

	install_release v2;
	v2.build = 1200;
	v2.add("Resources/plugins/one.svplug", "plugin one, second build").older = {"plugin one, first build"};
	auto& gone = v2.add("Resources/retired/old.dat", "");
	gone.gone = true;
	gone.older = {"data of the first build"};
	v2.add("Resources/same.txt", "unchanged");
	v2.add("Resources/new.txt", "new in the second build");
	v2.serve(server);

	// The run asks before replacing files the user changed; these are official ones.
	server.clear_requests();
	ASSERT_EQ(run(), install_done);
	expect_release_installed(v2);
	EXPECT_FALSE(exists(dest_dir_path + "Resources/retired")) << "the emptied folder goes too";
	EXPECT_EQ(paths_requested(server), (std::set<std::string>{k_list, k_manifest,
										   "/sv12_final/Resources/plugins/one.svplug.zip", "/sv12_final/Resources/new.txt.zip"}));
}

// Through the content-delivery network: the packages are signed in one batch for the
// signed-in user and fetched from the signed addresses by one reader.
TEST_F(install_e2e, InstallThroughTheContentDeliveryNetwork)
{
	const install_release rel = e2e_release();
	rel.serve(server, {});
	ins_services().auth_url = server.base_url();
	sign_in();
	skv_test::fake_download_auth auth(server);

	ASSERT_EQ(fetch(install_method_cdn), download_directory::state_done);
	ASSERT_NO_FATAL_FAILURE(prepare());
	std::set<std::string> packages;
	for (const auto& f : rel.files)
		if (belongs(f, k_col, k_row))
			packages.insert(rel.package_url_path(f));
	bool one_rate = true;
	ASSERT_EQ(install([&] {
		if (!install_pipeline_running())
			return;
		std::vector<std::pair<std::string, float>> rates;
		float now = 0, tot = 0;
		install_get_download_rates(rates, now, tot);
		one_rate &= rates.size() == 1;
	}),
		install_done);
	EXPECT_TRUE(one_rate);
	expect_release_installed(rel);
	EXPECT_EQ(auth.batches(), (std::vector<size_t>{1, packages.size()})) << "the manifest, then every package at once";
	for (const auto& a : auth.authorizations())
		EXPECT_EQ(a, "Bearer " + account_token());
	EXPECT_EQ(stage_threads(), 0);
}
