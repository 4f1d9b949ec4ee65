// Installs against a content server that misbehaves: server errors that pass and that
// persist, the server-error allowance, a package that stays corrupt, a dead server beside a
// live one, a refused connection that comes back, and a missing package.
#include <gtest/gtest.h>

#include <httplib.h>

#include "http_test_util.h"
#include "core/installer/server_list.h"
#include "install_e2e_fixture.h"

using namespace install_test;
using skv_test::install_release;

namespace {

install_release files_release(int count, bool regional = false)
{
	install_release rel;
	for (int i = 0; i < count; ++i)
	{
		const std::string content = "content of file " + std::to_string(i);
		if (regional)
			rel.add_tile("Test Terrain", install_e2e::k_col, install_e2e::k_row, "f" + std::to_string(i) + ".svtile",
				   content)
				.scenery_kind = 0x10;
		else
			rel.add("Resources/f" + std::to_string(i) + ".dat", content);
	}
	return rel;
}

std::string package(const install_release& rel, int i) { return rel.package_url_path(rel.files[(size_t)i]); }

class install_faults : public install_e2e
{
protected:
	int next = 0, done = 0;

	void start(int want_regional = 0)
	{
		ASSERT_EQ(fetch(), download_directory::state_done);
		ASSERT_NO_FATAL_FAILURE(prepare(want_regional));
		next = done = 0;
	}
	// Frames until `until` holds; false after `seconds` or when the driver ends.
	bool frames(const std::function<bool()>& until, double seconds = 30)
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
		while (std::chrono::steady_clock::now() < end)
		{
			if (until())
				return true;
			const int r = install_files(next, -1, done);
			if (r != install_running && r != install_net_waiting)
			{
				ADD_FAILURE() << "the install ended with " << r;
				return false;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return until();
	}
	int retries()
	{
		dl_stats s;
		install_get_download_stats(s);
		return s.retries;
	}
};

} // namespace

TEST_F(install_faults, ServerErrorsAreRetriedAfterFiveThenTenSeconds)
{
	const install_release rel = files_release(3);
	rel.serve(server);
	const std::string p = package(rel, 1);
	server.fail(p, 503, 2);
	http_test::log_capture log;
	ASSERT_NO_FATAL_FAILURE(start());

	ASSERT_TRUE(frames([&] { return retries() == 1; }));
	EXPECT_EQ(install_get_files_pending_5xx_retry(), 1);
	ytim.real_time += 4.9;
	ASSERT_TRUE(frames([] { return false; }, 0.3) == false);
	EXPECT_EQ(server.hits(p), 1) << "not fed again before 5 seconds";
	ytim.real_time += 0.2;
	ASSERT_TRUE(frames([&] { return retries() == 2; }));
	EXPECT_EQ(server.hits(p), 2);
	EXPECT_EQ(install_get_files_pending_5xx_retry(), 1);
	ytim.real_time += 9.9;
	ASSERT_TRUE(frames([] { return false; }, 0.3) == false);
	EXPECT_EQ(server.hits(p), 2) << "the second delay is 10 seconds";
	ytim.real_time += 0.2;

	ASSERT_EQ(poll(next, -1, done), install_done);
	EXPECT_EQ(server.hits(p), 3);
	EXPECT_EQ(install_get_files_pending_5xx_retry(), 0);
	EXPECT_EQ(retries(), 2);
	expect_release_installed(rel);
	const std::string text = log.text();
	EXPECT_NE(text.find("We will retry the core sim file sv12_final/Resources/f1.dat.zip after 5xx error (retry: 2)"),
		std::string::npos);
	EXPECT_NE(text.find("Download of sv12_final/Resources/f1.dat.zip succeeded after 2 retries of HTTP 5xx error"),
		std::string::npos);
}

// A package that keeps failing with a server error is fed again while the delay it came
// back from is within 160 seconds (essential) or 40 (regional scenery): seven retries or five,
// each logged with its count, then it fails for good. Going on ends the install as usual.
TEST_F(install_faults, PersistentServerErrorsFailThePackage)
{
	struct
	{
		const char* label;
		bool regional;
		int fetches;
		int fail_status;
		const char* retry_line; // followed by the package's path and the retry count
	} cases[] = {
		{"essential", false, 8, 2, "We will retry the core sim file "},
		{"regional scenery", true, 6, 1, "We will retry the optional file "},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.label);
		const install_release rel = files_release(3, c.regional);
		rel.serve(server);
		const std::string p = package(rel, 0);
		server.fail(p, 503, -1);
		server.clear_requests();
		http_test::log_capture log;
		ASSERT_NO_FATAL_FAILURE(start(c.regional ? 1 : 0));

		// Every retry is due at once: the frame clock jumps ahead each frame.
		ASSERT_EQ(poll(next, -1, done, [] { ytim.real_time += 1000.0; }), install_pkg_failed);
		EXPECT_EQ(server.hits(p), c.fetches);
		const std::string text = log.text();
		for (int retry = 1; retry <= c.fetches; ++retry)
		{
			const std::string line =
				c.retry_line + p.substr(1) + " after 5xx error (retry: " + std::to_string(retry) + ")";
			EXPECT_EQ(text.find(line) != std::string::npos, retry < c.fetches) << line << "\n" << text;
		}
		EXPECT_EQ(install_files_get_pkg_fail_status(), c.fail_status);
		const err_details_t e = install_files_get_error(true);
		EXPECT_EQ((uint32_t)e.code.code, 0x200001F7u);
		std::string url_path = p;
		for (size_t at; (at = url_path.find(' ')) != std::string::npos;)
			url_path.replace(at, 1, "%20");
		EXPECT_NE(e.subject.find(url_path), std::string::npos) << e.subject;
		EXPECT_EQ(install_get_files_pending_5xx_retry(), 0);

		ASSERT_EQ(poll(next, -1, done), install_done);
		EXPECT_FALSE(exists(dest_dir_path + rel.files[0].path));
		EXPECT_EQ(install_files_get_pkg_fail_status(), c.fail_status);
		server.fail(p, 0, 0);
	}
}

// Forty-nine server errors over a whole install are retried; the fiftieth fails its package.
TEST_F(install_faults, ServerErrorAllowanceEndsAtTheFiftieth)
{
	const install_release rel = files_release(10);
	rel.serve(server);
	for (int i = 0; i < 10; ++i)
		server.fail(package(rel, i), 503, 5);
	ASSERT_NO_FATAL_FAILURE(start());

	ASSERT_EQ(poll(next, -1, done, [] { ytim.real_time += 1000.0; }), install_pkg_failed);
	EXPECT_EQ(retries(), 50);
	EXPECT_EQ((uint32_t)install_files_get_error(false).code.code, 0x200001F7u);
	ASSERT_EQ(poll(next, -1, done, [] { ytim.real_time += 1000.0; }), install_done);
	dl_stats s;
	install_get_download_stats(s);
	EXPECT_EQ(s.files_installed, 9);
}

TEST_F(install_faults, PersistentlyCorruptPackageHalts)
{
	install_release rel = files_release(4);
	rel.serve(server);
	const std::string p = package(rel, 2);
	server.serve(p, skv_test::make_zip({{"f2.dat", "altered content"}}));
	http_test::log_capture log;
	ASSERT_NO_FATAL_FAILURE(start());

	ASSERT_EQ(poll(next, -1, done), install_pkg_failed);
	EXPECT_EQ(server.hits(p), 6) << "fed again until five have gone bad, then halted";
	EXPECT_EQ(retries(), 5);
	const err_details_t e = install_files_get_error(false);
	EXPECT_EQ((uint32_t)e.code.code, 0x70004E30u);
	EXPECT_EQ(e.subject, "Resources/f2.dat-" + skv_test::md5_hex("altered content"));
	EXPECT_EQ(install_files_get_pkg_fail_status(), 2);
	EXPECT_NE(log.text().find("Halting on our 5 bad DL of"), std::string::npos);
	ASSERT_EQ(poll(next, -1, done), install_done);
}

TEST_F(install_faults, DeadServerBesideALiveOne)
{
	const install_release rel = files_release(12);
	const std::string live = "127.0.0.1:" + std::to_string(server.port());
	rel.serve(server, {{"127.0.0.1:" + std::to_string(skv_test::unused_loopback_port()), "dead"}, {live, "live"}});
	stg.server_index = 1; // the manifest comes from the live one
	server.stall(package(rel, 11), std::chrono::milliseconds(300)); // keeps the install going a while
	ASSERT_NO_FATAL_FAILURE(start());

	bool dead_backs_off = false, live_has_rate = false;
	ASSERT_EQ(poll(next, -1, done,
				  [&] {
					  if (!install_pipeline_running())
						  return;
					  std::vector<std::pair<std::string, float>> rates;
					  float now = 0, tot = 0;
					  install_get_download_rates(rates, now, tot);
					  ASSERT_EQ(rates.size(), 2u);
					  EXPECT_EQ(rates[0].first, "dead");
					  EXPECT_EQ(rates[1].first, "live");
					  dead_backs_off |= rates[0].second == -1.0f;
					  live_has_rate |= rates[1].second >= 0.0f;
				  }),
		install_done);
	EXPECT_TRUE(dead_backs_off);
	EXPECT_TRUE(live_has_rate);
	expect_release_installed(rel);
	EXPECT_GE(retries(), 1);
	EXPECT_EQ(stage_threads(), 0);
}

TEST_F(install_faults, RefusedConnectionThatComesBack)
{
	const install_release rel = files_release(3);
	const int port = skv_test::unused_loopback_port();
	const std::string live = "127.0.0.1:" + std::to_string(server.port());
	rel.serve(server, {{"127.0.0.1:" + std::to_string(port), "flaky"}, {live, "manifest only"}});
	stg.server_index = 1;
	http_test::tunable_override first("install/net_penalty_first_sec", 0.2f);
	http_test::tunable_override step("install/net_penalty_step_sec", 0.2f);
	ASSERT_NO_FATAL_FAILURE(start());
	server_list.servers.pop_back(); // the packages come from the flaky server alone

	// The only reader backs off: the driver says so and records why.
	int r = install_running;
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (r == install_running && std::chrono::steady_clock::now() < end)
	{
		r = install_files(next, -1, done);
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_EQ(r, install_net_waiting);
	EXPECT_EQ((uint32_t)install_files_get_error(true).code.code, 0x10000007u);

	// The server comes up on that port; the reader takes the packages again once its
	// penalty is over.
	httplib::Server back;
	const auto content = rel.content();
	back.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
		auto it = content.find(req.path);
		if (it == content.end())
			res.status = 404;
		else
			res.set_content(it->second, "application/octet-stream");
	});
	ASSERT_TRUE(back.bind_to_port("127.0.0.1", port));
	std::thread t([&] { back.listen_after_bind(); });
	const int result = poll(next, -1, done, {}, 120);
	back.stop();
	t.join();
	ASSERT_EQ(result, install_done);
	expect_release_installed(rel);
}

TEST_F(install_faults, MissingPackageFailsAloneWhileTheRestCompletes)
{
	const install_release rel = files_release(5);
	rel.serve(server);
	server.fail(package(rel, 3), 404);
	ASSERT_NO_FATAL_FAILURE(start());

	ASSERT_EQ(poll(next, -1, done), install_pkg_failed);
	const err_details_t e = install_files_get_error(false);
	EXPECT_EQ((uint32_t)e.code.code, 0x20000194u);
	EXPECT_EQ(e.subject, server.url(package(rel, 3)));
	EXPECT_EQ(install_files_get_pkg_fail_status(), 2);
	EXPECT_EQ(server.hits(package(rel, 3)), 1) << "a missing package is not fetched again";

	ASSERT_EQ(poll(next, -1, done), install_done);
	EXPECT_FALSE(exists(dest_dir_path + "Resources/f3.dat"));
	for (int i : {0, 1, 2, 4})
		expect_file(dest_dir_path, rel.files[(size_t)i]);
	dl_stats s;
	install_get_download_stats(s);
	EXPECT_EQ(s.files_installed, 4);
	EXPECT_EQ(install_files_get_error(false).code, e.code) << "the error stays until read with clearing";
}

// Tearing the pipeline down while a package waits for its server-error retry drops that retry
// and leaves no stage behind; with no pipeline left, a second tear-down does nothing.
TEST_F(install_faults, TearDownWithARetryWaiting)
{
	const install_release rel = files_release(3);
	rel.serve(server);
	server.fail(package(rel, 1), 503, 1);
	ASSERT_NO_FATAL_FAILURE(start());
	ASSERT_TRUE(frames([&] { return retries() == 1; }));
	ASSERT_EQ(install_get_files_pending_5xx_retry(), 1);

	nuke_any_pipeline();
	EXPECT_FALSE(install_pipeline_running());
	EXPECT_EQ(stage_threads(), 0);
	nuke_any_pipeline();
	EXPECT_FALSE(install_pipeline_running());
	dl_stats s;
	install_get_download_stats(s);
	EXPECT_EQ(s.retries, 1) << "the statistics were kept at the tear-down";
	EXPECT_EQ(server.hits(package(rel, 1)), 1);
}
