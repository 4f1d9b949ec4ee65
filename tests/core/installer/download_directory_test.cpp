// The manifest-fetch task against local stand-ins for the lookup service, a download
// server, the content-delivery network and the authorisation service.
#include <gtest/gtest.h>
#include <httplib.h>
#include <minizip/zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/files/FILE_paths.h"
#include "core/installer/analytics_recorder.h"
#include "core/installer/ins_paths.h"
#include "core/installer/stg.h"
#include "core/installer/yq_account_mgr.h"
#include "core/installer/download_directory.h"
#include "core/installer/ins_read_errors.h"
#include "core/installer/server_list.h"
#include "core/installer/service_config.h"
#include "core/installer/sim_info.h"
#include "core/thread/UTL_runloop.h"
#include "core/types/UTL_cmdline.h"
#include "app/Installer-f/ins_scenery.h"
#include "http_test_util.h"
#include "kit/fake_identity.h"
#include "kit/http_server.h"
#include "kit/install_release.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "kit/temp_folder_maker.h"

using http_test::log_capture;
using skv_test::http_test_server;
using skv_test::temp_dir;

namespace {

// Read before main, before any test or fixture touches it.
const int disc_at_start = current_disk;

const char k_list_path[] = "/_lookup_12_/server_list_12.txt";
const std::string k_sig = "0123456789abcdef0123456789abcdef";

// A zip of the given entries, as bytes.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries)
{
	std::vector<skv_test::zip_member> members;
	for (const auto& [name, data] : entries)
		members.push_back({name, data});
	return skv_test::make_zip(members, 0);
}

std::string manifest_text(int newest_build = 1250)
{
	return "I\n1100 Version\nINSTALLER\n"
		   "FILE 0 1100 0 0 0 0 10 10 " + k_sig + " a.txt\n"
		   "FILE 0 " + std::to_string(newest_build) + " 0 0 0 0 10 10 " + k_sig + " b.txt\n"
		   "FILE 24 1100 20 10 21 11 10 10 " + k_sig + " World nav data/+40-010/+45-005.svtile\n";
}

// A new command line for the scope; the process's own comes back afterwards.
struct options_scope
{
	UTL_cmdline saved = cmdline;
	explicit options_scope(std::vector<const char*> options)
	{
		options.insert(options.begin(), "skyvane-installer");
		cmdline = UTL_cmdline();
		cmdline.init_unix((int)options.size(), options.data());
	}
	~options_scope() { cmdline = saved; }
};

struct recorded_exception
{
	std::string key, detail, function;
	bool fatal;
};

struct fake_recorder : analytics_recorder
{
	std::vector<recorded_exception> seen;
	void __log_exception(const std::string& key, const std::string& detail, const char* function, const char*, int,
		bool fatal) override
	{
		seen.push_back({key, detail, function, fatal});
	}
};

class DownloadDirectory : public ::testing::Test
{
protected:
	void SetUp() override
	{
		UTL_runloop_init();
		ins_services().lookup_url = web.base_url();
		ins_services().auth_url = auth.base_url();
		temp_path = tmp.path() + "/";
		server_list = UTL_server_info_list();
		sim_info = sim_info_struct();
		stg = stg_class();
		current_disk = 7;
		ins_auth_token.clear();
		g_analytics = &recorder;
		web.serve(k_list_path, list_text(), "text/plain");
	}
	void TearDown() override
	{
		UTL_runloop_drain();
		g_analytics = nullptr;
		sign_out();
		ins_services_reload();
		temp_path = saved_temp;
	}

	std::string list_text(const std::string& versions = "BETA_VERSION 1210\nFINAL_VERSION 1200\n", bool servers = true)
	{
		std::string t = "I\n1100 Version\nSERVERS\nBETA /beta\nFINAL /final\nFULL /full\n" + versions;
		if (servers)
			t += "SERVER 127.0.0.1:" + std::to_string(web.port()) + "\n/dl/\nLocal\n";
		t += "MANIFEST 12/directory.txt.zip\n"
			 "BRANCH nightly\nBRANCH_BUILD_NUMBER 1300\nBRANCH_NAME /branches/n1\n"
			 "BRANCH stable\nBRANCH_BUILD_NUMBER 1250\nBRANCH_NAME /branches/s\n"
			 "BRANCH nightly\nBRANCH_BUILD_NUMBER 1301\nBRANCH_NAME /branches/n2\n";
		return t;
	}
	void serve_manifest(const std::string& path, const std::string& text = manifest_text())
	{
		web.serve(path, make_zip({{"directory.txt", text}}));
	}
	// A session whose stored user verifies against the cached key set, or one without a user.
	void sign_in(bool with_user = true)
	{
		sign_out();
		account.emplace(with_user);
	}
	void sign_out() { account.reset(); }
	std::optional<skv_test::signed_in_account> account;
	void sign_with(int status, const std::string& body)
	{
		auth.on("POST", "/v1/sim-download", [status, body](const httplib::Request&, httplib::Response& res) {
			res.status = status;
			res.set_content(body, "application/json");
		});
	}
	// One frame: a step of the task, then the main thread's queued work.
	void frame(download_directory& t)
	{
		t.do_work();
		UTL_runloop_drain();
	}
	// Frames until an end state; the states seen, each once, in order.
	std::vector<int> run(download_directory& t)
	{
		std::vector<int> states = {t.get_state()};
		for (int i = 0; i < 20000 && t.get_state() < download_directory::state_done; ++i)
		{
			frame(t);
			if (states.back() != t.get_state())
				states.push_back(t.get_state());
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return states;
	}

	http_test_server web;
	http_test_server auth;
	temp_dir tmp;
	std::string saved_temp = temp_path;
	fake_recorder recorder;
};

} // namespace

TEST(DownloadDirectoryDisc, NoDiscIsChosenAtStart)
{
	EXPECT_EQ(disc_at_start, -2);
	EXPECT_EQ(k_disc_not_chosen, -2);
}

TEST_F(DownloadDirectory, DirectInstallReadsListAndManifestAndPicksTheFinalBuild)
{
	serve_manifest("/dl/12/directory.txt.zip");
	tmp.write("directory.txt", "stale manifest of an earlier run");
	download_directory t(install_method_net, false, std::nullopt);
	EXPECT_EQ(run(t), (std::vector<int>{0, 1, 4, 5}));
	EXPECT_TRUE(t.get_error().ok());
	EXPECT_EQ(sim_info.source, ins_src_net);
	EXPECT_EQ(sim_info.file_list.size(), 3u);
	EXPECT_EQ(stg.available_tiles[20][10], 0); // the tile grid is only rebuilt for content delivery
	EXPECT_EQ(sim_info.base_path, "/final");
	EXPECT_EQ(sim_info.selected_build, 1200);
	EXPECT_EQ(current_disk, -1);
	EXPECT_EQ(auth.requests().size(), 0u);
	const size_t requests = web.requests().size();
	t.do_work(); // an ended task does nothing more
	EXPECT_EQ(t.get_state(), download_directory::state_done);
	EXPECT_EQ(web.requests().size(), requests);
}

// The chosen download server is no longer in the list: the first one serves the manifest.
TEST_F(DownloadDirectory, ServerChoiceOutsideTheListFallsBackToTheFirst)
{
	serve_manifest("/dl/12/directory.txt.zip");
	stg.server_index = 3;
	log_capture log;
	download_directory t(install_method_net, false, std::nullopt);
	EXPECT_EQ(run(t).back(), download_directory::state_done) << error_str(t.get_error());
	EXPECT_EQ(sim_info.file_list.size(), 3u);
	EXPECT_NE(log.text().find("W/NET: Download server 3 is not in the server list; using the first."), std::string::npos)
		<< log.text();
}

// A manifest whose second half comes after a pause, so that its announced length is known
// before the last bytes arrive: its percent rises to 100 while the task waits for the fetch.
TEST_F(DownloadDirectory, ProgressRunsFromZeroOverTwentyFiveToAHundred)
{
	const std::string zip = make_zip({{"directory.txt", manifest_text()}});
	web.on("GET", "/dl/12/directory.txt.zip", [zip](const httplib::Request&, httplib::Response& res) {
		res.set_content_provider(zip.size(), "application/zip",
			[zip](size_t offset, size_t length, httplib::DataSink& sink) {
				const size_t half = zip.size() / 2;
				if (offset == 0)
					return sink.write(zip.data(), half);
				// The transfer's progress report, which learns the length, runs about once a second.
				std::this_thread::sleep_for(std::chrono::milliseconds(1200));
				return sink.write(zip.data() + offset, length);
			});
	});
	web.stall(k_list_path, std::chrono::milliseconds(300));
	web.stall("/dl/12/directory.txt.zip", std::chrono::milliseconds(300));

	download_directory t(install_method_net, false, std::nullopt);
	EXPECT_EQ(t.get_progress(), 0.0f);
	frame(t);
	ASSERT_EQ(t.get_state(), download_directory::state_server_list);
	EXPECT_EQ(t.get_progress(), 0.0f);
	for (int i = 0; i < 20000 && t.get_state() == download_directory::state_server_list; ++i)
	{
		frame(t);
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_EQ(t.get_state(), download_directory::state_manifest);
	EXPECT_EQ(t.get_progress(), 25.0f);
	for (int i = 0; i < 20000 && t.get_progress() < 100.0f; ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_EQ(t.get_progress(), 100.0f);
	// Every byte can be in before the fetch is marked done.
	for (int i = 0; i < 20000 && t.get_state() == download_directory::state_manifest; ++i)
	{
		frame(t);
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	EXPECT_EQ(t.get_state(), download_directory::state_done);
}

namespace {

// Counts the completions the download thread delivers, each after its callback has run.
std::atomic<int> s_delivered{0};
void counting_dispatcher(int, void (*fn)(void*), void* arg)
{
	fn(arg);
	++s_delivered;
}

} // namespace

// A manifest whose length is never announced shows 25 % until the task has read it, also once
// its fetch is done.
TEST_F(DownloadDirectory, ManifestOfUnknownLengthStaysAtTwentyFive)
{
	const std::string zip = make_zip({{"directory.txt", manifest_text()}});
	web.on("GET", "/dl/12/directory.txt.zip", [zip](const httplib::Request&, httplib::Response& res) {
		res.set_chunked_content_provider("application/zip", [zip](size_t offset, httplib::DataSink& sink) {
			if (offset >= zip.size())
				sink.done();
			else
				sink.write(zip.data() + offset, zip.size() - offset);
			return true;
		});
	});
	s_delivered = 0;
	UTL_http_set_completion_dispatcher(&counting_dispatcher);
	download_directory t(install_method_net, false, std::nullopt);
	for (int i = 0; i < 20000 && t.get_state() != download_directory::state_manifest; ++i)
	{
		frame(t);
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_EQ(t.get_state(), download_directory::state_manifest);
	// The server list's fetch, then the manifest's, which may already have come.
	for (int i = 0; i < 20000 && s_delivered.load() < 2; ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_EQ(s_delivered.load(), 2);
	EXPECT_EQ(t.get_progress(), 25.0f);
	EXPECT_EQ(run(t).back(), download_directory::state_done);
	UTL_http_set_completion_dispatcher(nullptr);
}

TEST_F(DownloadDirectory, ContentDeliveryInstallSignsTheManifestUrl)
{
	// The installer redraws its scenery grids from the manifest (install_services installs this).
	download_directory_set_manifest_hook(&init_directory);
	struct unhook
	{
		~unhook() { download_directory_set_manifest_hook(nullptr); }
	} unhook;
	sign_in();
	sign_with(200, "{\"urls\": [\"" + web.url("/cdn/directory.txt.zip?Signature=QSIG-77") + "\"]}");
	serve_manifest("/cdn/directory.txt.zip");
	log_capture log;
	download_directory t(install_method_cdn, false, account->env.delegate.started_user());

	frame(t);
	for (int i = 0; i < 20000 && t.get_state() == download_directory::state_server_list; ++i)
	{
		frame(t);
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_EQ(t.get_state(), download_directory::state_signing);
	EXPECT_EQ(t.get_progress(), 25.0f);
	std::vector<int> rest = run(t);
	EXPECT_EQ(rest, (std::vector<int>{3, 4, 5}));

	EXPECT_EQ(ins_auth_token, account->token);
	EXPECT_GT(s_cdn_rate_bytes_sec, 0.0f);
	EXPECT_EQ(sim_info.source, ins_src_cdn);
	EXPECT_EQ(stg.available_tiles[20][10], 1);
	EXPECT_EQ(stg.available_tiles[21][11], 1);
	EXPECT_EQ(stg.available_tiles[22][11], 0);
	EXPECT_EQ(sim_info.selected_build, 1200);
	auto reqs = auth.requests();
	ASSERT_EQ(reqs.size(), 1u);
	EXPECT_NE(reqs[0].body.find("\"/full/directory.txt.zip\""), std::string::npos);
	EXPECT_EQ(web.hits("/cdn/directory.txt.zip"), 1);
	EXPECT_EQ(web.requests().back().query, "Signature=QSIG-77");
	EXPECT_TRUE(recorder.seen.empty());
	EXPECT_EQ(log.text().find(account->token), std::string::npos);
	EXPECT_EQ(log.text().find("QSIG-77"), std::string::npos);
}

TEST_F(DownloadDirectory, ContentDeliveryFailures)
{
	struct
	{
		bool signed_in;
		int status;		// 0: the service is unreachable
		uint32_t code;
		bool beacon;
	} cases[] = {
		{true, 403, 0x80000003, false},
		{true, 400, 0x80000002, false},
		{true, 500, 0x80000008, true},
		{true, 0, 0x80000007, true},
		{true, 200, 0x80000009, false},	// an unreadable reply
		{false, 200, 0x70004E3E, false}, // nobody signed in: "There is no logged in user"
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.code);
		recorder.seen.clear();
		sign_in(c.signed_in);
		std::string saved_auth = ins_services().auth_url;
		std::string closed;
		{
			http_test_server gone;
			closed = gone.base_url();
		}
		if (c.status == 0)
			ins_services().auth_url = closed;
		sign_with(c.status, "{\"urls\": 5}");
		download_directory t(install_method_cdn, false, std::nullopt);
		std::vector<int> states = run(t);
		ins_services().auth_url = saved_auth;
		EXPECT_EQ(states.back(), download_directory::state_failed);
		EXPECT_EQ((uint32_t)t.get_error().code, c.code);
		ASSERT_EQ(recorder.seen.size(), c.beacon ? 1u : 0u);
		if (c.beacon)
		{
			EXPECT_EQ(recorder.seen[0].key, "AUTH_SERVER_FAIL");
			EXPECT_EQ(recorder.seen[0].function, "do_work");
			EXPECT_FALSE(recorder.seen[0].detail.empty());
			EXPECT_FALSE(recorder.seen[0].fatal);
		}
	}
}

TEST_F(DownloadDirectory, TaskDestroyedBeforeTheTokenArrives)
{
	sign_in();
	auto t = std::make_unique<download_directory>(install_method_cdn, false, std::nullopt);
	for (int i = 0; i < 20000 && t->get_state() != download_directory::state_signing; ++i)
	{
		t->do_work(); // the run loop is not run: the token stays queued
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_EQ(t->get_state(), download_directory::state_signing);
	t.reset();
	UTL_runloop_drain(); // the late token touches nothing
	EXPECT_EQ(auth.requests().size(), 0u);
}

TEST_F(DownloadDirectory, BuildChoice)
{
	struct
	{
		std::vector<const char*> options;
		bool beta;
		std::string versions;
		int end_state;
		std::string base_path;
		int build;
		const char* printed;
		const char* logged;
	} cases[] = {
		{{}, true, "BETA_VERSION 1210\nFINAL_VERSION 1200\n", 5, "/beta", 1210, "", ""},
		{{}, true, "BETA_VERSION 1300\nFINAL_VERSION 1200\n", 5, "/beta", 1250, "",
			"Beta build 1300 not selected because manifest goes up to 1250"},
		{{}, false, "BETA_VERSION 1210\nFINAL_VERSION 1260\n", 5, "/final", 1250, "",
			"Final build 1260 not selected because manifest goes up to 1250"},
		{{"--branch=nightly"}, false, "FINAL_VERSION 1200\n", 5, "/branches/n2", 1301,
			"WARNING: found 2 branches named nightly. Using build number 1301\n", ""},
		{{"--branch=stable"}, false, "FINAL_VERSION 1200\n", 5, "/branches/s", 1250, "", ""},
		{{"--branch=nope"}, false, "FINAL_VERSION 1200\n", 6, "", 0, "ERROR: did not find branch head nope\n", ""},
		{{"--install_name=named/12"}, false, "FINAL_VERSION 1200\n", 5, "named/12", 1250, "", ""},
		{{"--list_branches"}, false, "FINAL_VERSION 1200\n", 5, "/final", 1200,
			"Found branches:\nnightly: 1300\nstable: 1250\nnightly: 1301\n", ""},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.options.empty() ? std::string("no options") : c.options[0]);
		options_scope opts(c.options);
		server_list = UTL_server_info_list();
		web.serve(k_list_path, list_text(c.versions), "text/plain");
		// "--install_name" also names where the manifest is.
		serve_manifest(cmdline.has_option("--install_name") ? "/dl/named/12/directory.txt.zip" : "/dl/12/directory.txt.zip");
		log_capture log;
		testing::internal::CaptureStdout();
		download_directory t(install_method_net, c.beta, std::nullopt);
		std::vector<int> states = run(t);
		std::string out = testing::internal::GetCapturedStdout();
		ASSERT_EQ(states.back(), c.end_state) << error_str(t.get_error());
		if (c.end_state == download_directory::state_done)
		{
			EXPECT_EQ(sim_info.base_path, c.base_path);
			EXPECT_EQ(sim_info.selected_build, c.build);
		}
		else
			EXPECT_EQ(t.get_error(), UTL_branch_not_found_error("nope"));
		EXPECT_NE(out.find(c.printed), std::string::npos) << out;
		EXPECT_NE(log.text().find(c.logged), std::string::npos);
	}
}

TEST_F(DownloadDirectory, ListAndManifestFailures)
{
	const std::string good_list = list_text();
	struct
	{
		std::string list;
		int list_status;
		const char* manifest; // null: the manifest answers 404
		int end_state;
		err_code_t error;
	} cases[] = {
		{"I\n9999 Version\nSERVERS\n", 200, "", 7, err_code_ok},
		{good_list, 404, "", 6, err_code_t::from_code(0x20000194)},
		{"", 200, "", 6, UTL_server_list_error(3)},
		{list_text("FINAL_VERSION 1200\n", false), 200, "", 6, UTL_server_list_error(3)}, // no download server
		{good_list, 200, "I\n9999 Version\nINSTALLER\n", 7, err_code_ok},
		{good_list, 200, "", 6, UTL_directory_error(3)},
		{good_list, 200, nullptr, 6, err_code_t::from_code(0x20000194)},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.list + " / " + (c.manifest ? c.manifest : "404"));
		server_list = UTL_server_info_list();
		web.serve(k_list_path, c.list, "text/plain");
		if (c.list_status != 200)
			web.fail(k_list_path, c.list_status, 1);
		serve_manifest("/dl/12/directory.txt.zip", c.manifest ? c.manifest : "");
		if (!c.manifest)
			web.fail("/dl/12/directory.txt.zip", 404, 1);
		download_directory t(install_method_net, false, std::nullopt);
		std::vector<int> states = run(t);
		EXPECT_EQ(states.back(), c.end_state);
		if (c.end_state == download_directory::state_failed)
		{
			EXPECT_EQ(t.get_error(), c.error) << error_str(t.get_error());
		}
	}
}

TEST_F(DownloadDirectory, FailedWriteOfTheServerListIsLogged)
{
	temp_path = tmp.path() + "/missing/";
	log_capture log;
	download_directory t(install_method_net, false, std::nullopt);
	run(t);
	ASSERT_EQ(t.get_state(), download_directory::state_failed);
	EXPECT_EQ(t.get_error().domain(), (unsigned)err_domain_errno);
	const std::string text = log.text();
	EXPECT_NE(text.find("E/NET: Error getting server list: "), std::string::npos) << text;
	EXPECT_NE(text.find("E/NET: Getting URL: " + web.url(k_list_path)), std::string::npos);
	EXPECT_NE(text.find("E/NET: At: "), std::string::npos);
	EXPECT_NE(text.find("I/INS: Delete " + temp_path + "server_list_12.txt and re-try"), std::string::npos);
}

// An unpacked manifest that cannot be written reports no place of its own: the task names its own.
TEST_F(DownloadDirectory, FailedWriteOfTheManifestIsLogged)
{
	serve_manifest("/dl/12/directory.txt.zip");
	tmp.write("directory.txt/occupied", "a folder stands where the manifest goes");
	log_capture log;
	download_directory t(install_method_net, false, std::nullopt);
	run(t);
	ASSERT_EQ(t.get_state(), download_directory::state_failed);
	EXPECT_EQ(t.get_error().domain(), (unsigned)err_domain_errno) << error_str(t.get_error());
	const std::string text = log.text();
	EXPECT_NE(text.find("E/NET: Error getting directory: "), std::string::npos) << text;
	EXPECT_NE(text.find("E/NET: Getting URL: " + web.url("/dl/12/directory.txt.zip")), std::string::npos);
	EXPECT_NE(text.find("E/NET: At: installer/download_directory.cpp:"), std::string::npos);
	EXPECT_NE(text.find("I/INS: Delete " + temp_path + "directory.txt and re-try"), std::string::npos);
}

// Where the run's own temporary folder could not be made at start-up, the download tries once
// more; failing that it ends with the folder and the cause. Files planted under the fixed names
// in the shared folder are neither written nor read.
TEST_F(DownloadDirectory, OnlyTheRunsOwnFolderHoldsTheFiles)
{
	temp_path.clear();
	{
		// No folder can be made in /proc, not even by root, nor, here, in the shared folder.
		skv_test::scoped_env env("TMPDIR", "/proc");
		skv_test::temp_folder_maker no_shared;
		log_capture log;
		download_directory t(install_method_net, false, std::nullopt);
		EXPECT_EQ(run(t).back(), download_directory::state_failed);
		EXPECT_EQ(t.get_error().domain(), (unsigned)err_domain_errno);
		EXPECT_EQ(t.get_error().detail, "the temporary folder /tmp/") << "what the page shows after the cause";
		EXPECT_NE(log.text().find("E/INS: Could not make a temporary folder in /tmp/: "), std::string::npos) << log.text();
		EXPECT_TRUE(web.requests().empty()) << "nothing fetched";
		EXPECT_TRUE(temp_path.empty());
		EXPECT_FALSE(std::filesystem::exists("server_list_12.txt"));
	}

	const std::string planted_list = "I\n1100 Version\nSERVERS\nFINAL /planted\nSERVER 127.0.0.1:1\n/x/\nPlanted\n";
	const std::string planted_manifest = "I\n1100 Version\nINSTALLER\nFILE 0 1100 0 0 0 0 1 1 " + k_sig + " planted.txt\n";
	temp_dir shared;
	shared.write("server_list_12.txt", planted_list);
	shared.write("directory.txt", planted_manifest);
	skv_test::scoped_env env("TMPDIR", shared.path());
	serve_manifest("/dl/12/directory.txt.zip");
	download_directory t(install_method_net, false, std::nullopt);
	EXPECT_EQ(run(t).back(), download_directory::state_done) << error_str(t.get_error());
	EXPECT_EQ(sim_info.base_path, "/final");
	EXPECT_EQ(sim_info.file_list.size(), 3u);
	const std::string real_shared = std::filesystem::canonical(shared.path()).string() + "/";
	EXPECT_TRUE(temp_path.starts_with(real_shared + "skyvane-run-")) << temp_path;
	EXPECT_EQ(shared.read("server_list_12.txt"), planted_list);
	EXPECT_EQ(shared.read("directory.txt"), planted_manifest);
	FILE_remove_run_temp_folder();
}

// Another user who owns a folder above TMPDIR (or, where nobody can be given a folder, anyone who
// may write it) can swap TMPDIR for a folder of theirs while the run goes on, one that holds the
// run's folder's name: such a TMPDIR is set aside, so the downloads neither land there nor read
// what they planted.
TEST_F(DownloadDirectory, NothingGoesUnderAFolderThatAnotherUserCanSwap)
{
	const std::string planted_list = "I\n1100 Version\nSERVERS\nFINAL /planted\nSERVER 127.0.0.1:1\n/x/\nPlanted\n";
	const std::string planted_manifest = "I\n1100 Version\nINSTALLER\nFILE 0 1100 0 0 0 0 1 1 " + k_sig + " planted.txt\n";
	temp_dir base;
	const std::string above = base / "above";
	const std::string tmpdir = above + "/tmp";
	ASSERT_TRUE(std::filesystem::create_directories(tmpdir));
	ASSERT_EQ(chmod(tmpdir.c_str(), 0755), 0);
	if (chown(above.c_str(), geteuid() + 1, (gid_t)-1) != 0)
	{
		ASSERT_EQ(chmod(above.c_str(), 0777), 0);
	}
	ASSERT_TRUE(std::filesystem::create_directories(base / "shared"));
	skv_test::scoped_env env("TMPDIR", tmpdir);
	skv_test::temp_folder_maker maker(base / "shared/");
	temp_path.clear();
	std::string run_folder;
	ASSERT_TRUE(ins_temp_folder(run_folder).ok()); // as at start-up

	// The swap: TMPDIR moved aside, and a folder of theirs, open to all, in its place.
	const std::string theirs = "above/tmp/" + std::filesystem::path(run_folder).parent_path().filename().string();
	ASSERT_EQ(rename(tmpdir.c_str(), (above + "/ours").c_str()), 0);
	base.write(theirs + "/server_list_12.txt", planted_list);
	base.write(theirs + "/directory.txt", planted_manifest);
	for (const std::string& folder : {tmpdir, base / theirs})
		ASSERT_EQ(chmod(folder.c_str(), 0777), 0);

	serve_manifest("/dl/12/directory.txt.zip");
	download_directory t(install_method_net, false, std::nullopt);
	EXPECT_EQ(run(t).back(), download_directory::state_done) << error_str(t.get_error());
	EXPECT_EQ(sim_info.base_path, "/final");
	EXPECT_EQ(sim_info.file_list.size(), 3u);
	EXPECT_TRUE(temp_path.starts_with(base / "shared/skyvane-run-")) << temp_path;
	EXPECT_EQ(base.read(theirs + "/server_list_12.txt"), planted_list);
	EXPECT_EQ(base.read(theirs + "/directory.txt"), planted_manifest);
	const auto entries = std::distance(std::filesystem::directory_iterator(base / theirs), {});
	EXPECT_EQ(entries, 2) << "nothing of the run's in their folder";
	FILE_remove_run_temp_folder();
}
