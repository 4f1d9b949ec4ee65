/*
 * Fetches from a scripted local HTTP server through UTL_http_get_file and checks what a fetch
 * leaves behind: the destination file, the body in memory, the error, the log and the callbacks.
 * Building the object starts the request, so the server is scripted first, and results are read
 * after block_until_done has returned true. The transfers share one download thread, which the
 * test environment starts before the first test, and completion callbacks can run on it. The last
 * test covers the one place where that matters for destruction.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <minizip/zip.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/installer/http_get_file.h"
#include "http_test_util.h"
#include "kit/death.h"
#include "kit/http_server.h"
#include "kit/install_release.h"
#include "kit/temp_dir.h"

using http_test::log_capture;
using skv_test::http_test_server;
using skv_test::temp_dir;

namespace {

// A zip archive with the given entries, as bytes.
std::string make_zip(const temp_dir&, const std::vector<std::pair<std::string, std::string>>& entries)
{
	std::vector<skv_test::zip_member> members;
	for (const auto& [name, data] : entries)
		members.push_back({name, data});
	return skv_test::make_zip(members, 6);
}

TEST(HttpGetFile, WritesTheBodyToTheDestination)
{
	http_test_server s;
	s.serve("/Planet Scenery/a b.txt", "spaced");
	temp_dir dir;
	// The URL goes in with raw spaces and the fetch escapes them itself, which is why get_url
	// gives %20 below. The false leaves the body as it came; true would treat it as a zip to
	// unpack.
	UTL_http_get_file f(s.url("/Planet Scenery/a b.txt"), dir / "out.txt", false);
	ASSERT_TRUE(f.block_until_done(20000));
	EXPECT_TRUE(f.is_done());
	EXPECT_TRUE(f.is_ok());
	EXPECT_EQ(f.get_url(), s.url("/Planet%20Scenery/a%20b.txt"));
	EXPECT_EQ(dir.read("out.txt"), "spaced");
	EXPECT_EQ(f.response(), "spaced"); // the body stays in memory too
	EXPECT_EQ(f.get_ip_addr(), "127.0.0.1");
	std::vector<uint8_t> mine;
	// Swapping hands the body to the caller's empty vector, which then holds the 6 bytes of
	// "spaced".
	f.swap_data(mine);
	EXPECT_EQ(mine.size(), 6u);
}

TEST(HttpGetFile, FailedWriteOfA200IsDoneButNotOk)
{
	http_test_server s;
	s.serve("/f", "bytes");
	temp_dir dir;
	// The parent folders do not exist and the fetch does not make them, so the server answers 200
	// and the write is what fails. Done and ok therefore have to be checked separately.
	UTL_http_get_file f(s.url("/f"), dir / "no/such/folder/f", false);
	ASSERT_TRUE(f.block_until_done(-1));
	EXPECT_TRUE(f.is_done());
	EXPECT_FALSE(f.is_ok());
	EXPECT_EQ(f.get_error().domain(), (unsigned)err_domain_errno);
	EXPECT_FALSE(f.get_error_file().empty());
	EXPECT_GT(f.get_error_line(), 0);
}

TEST(HttpGetFile, ErrorStatusWritesNothingAndLogsTheAnswer)
{
	http_test_server s;
	s.fail("/directory.txt.zip", 500);
	temp_dir dir;
	log_capture log;
	auto dump = std::make_shared<UTL_http_error_file_dump>(dir / "error.html");
	// The query holds a secret so that the log can be searched for it afterwards. The body of the
	// failed answer goes to the dump file, not to the destination.
	UTL_http_get_file f(s.url("/directory.txt.zip?Signature=s3cr3t"), dir / "directory.txt", true, dump);
	ASSERT_TRUE(f.block_until_done(-1));
	EXPECT_FALSE(f.is_ok());
	EXPECT_FALSE(f.is_net_fail());
	// The low part 0x1F4 is the status 500. The server did answer, so this is no network failure,
	// yet the error counts as retryable.
	EXPECT_EQ((uint32_t)f.get_error().code, 0x200001F4u);
	EXPECT_TRUE(UTL_http_is_retryable_error(f.get_error()));
	EXPECT_EQ(dir.read("directory.txt"), "");
	EXPECT_EQ(dir.read("error.html"), "scripted failure");
	std::string text = log.text();
	for (const char* expected : {"Error: HTTP Error 500", "(for URL http://127.0.0.1", "Curl Error Buffer:", "HTTP Headers:",
			 "\tHTTP/1.1 500"})
		EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
	EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
}

TEST(HttpGetFile, UnpacksOnlyTheExpectedEntry)
{
	temp_dir dir;
	// Four entries compete, and the one named exactly like the destination file is taken.
	// "sub/directory.txt" shares its last part only and must not match.
	std::string zip = make_zip(dir, {{"../escape.txt", "out"}, {"sub/directory.txt", "nested"},
										{"directory.txt", "A\n1200 version\nINSTALLER\n"}, {"/etc/abs.txt", "abs"}});
	http_test_server s;
	s.serve("/directory.txt.zip", zip);
	temp_dir out;
	UTL_http_get_file f(s.url("/directory.txt.zip"), out / "directory.txt", true);
	ASSERT_TRUE(f.block_until_done(-1));
	EXPECT_TRUE(f.is_ok()) << error_str(f.get_error());
	EXPECT_EQ(f.get_file(), "directory.txt");
	EXPECT_EQ(out.read("directory.txt"), "A\n1200 version\nINSTALLER\n");
	EXPECT_EQ(out.read("sub/directory.txt"), "");
	EXPECT_EQ(dir.read("../escape.txt"), "");
	EXPECT_FALSE(std::ifstream(out.path() + "/../escape.txt").good());
}

TEST(HttpGetFile, ZipWithoutTheEntryOrNotAZipFails)
{
	temp_dir dir;
	http_test_server s;
	s.serve("/other.zip", make_zip(dir, {{"readme.txt", "hi"}}));
	s.serve("/garbage.zip", "this is not a zip");
	for (const char* path : {"/other.zip", "/garbage.zip"})
	{
		UTL_http_get_file f(s.url(path), dir / "directory.txt", true);
		ASSERT_TRUE(f.block_until_done(-1));
		EXPECT_FALSE(f.is_ok()) << path;
		// A valid archive without the entry and bytes that are no archive give the same code, so a
		// caller cannot tell the two apart by it.
		EXPECT_EQ((uint32_t)f.get_error().code, 0x70004E21u) << path; // 20001
		EXPECT_EQ(dir.read("directory.txt"), "");
	}
}

TEST(HttpGetFile, CancelEndsTheFetchAsCancelled)
{
	http_test_server s;
	// The stall keeps the request open, so cancel meets a running fetch and not a finished one.
	s.stall("/slow", std::chrono::seconds(20));
	s.serve("/slow", "late");
	UTL_http_get_file f(s.url("/slow"), "", false);
	// With no size announced yet the progress is -1, not 0.
	EXPECT_EQ(f.get_progress(), -1.0f);
	// A wait of 0 polls: it returns false at once while the fetch runs.
	EXPECT_FALSE(f.block_until_done(0));
	f.cancel();
	ASSERT_TRUE(f.block_until_done(20000));
	EXPECT_EQ((uint32_t)f.get_error().code, 0x1000002Au);
	EXPECT_FALSE(f.is_ok());
}

TEST(HttpGetFile, DestroyingARunningFetchDoesNotWaitForTheServer)
{
	http_test_server s;
	s.stall("/slow", std::chrono::seconds(20));
	s.serve("/slow", "late");
	auto started = std::chrono::steady_clock::now();
	{
		// The destructor runs at the end of this block with the answer still held back for 20
		// seconds. Staying below 10 shows that it ended the transfer instead of waiting for it.
		UTL_http_get_file f(s.url("/slow"), "", false);
	}
	EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(HttpGetFile, EveryWaiterSeesTheCompletion)
{
	http_test_server s;
	// The short stall leaves time to register two callbacks and start two waiters before the
	// answer arrives.
	s.stall("/slow", std::chrono::milliseconds(200));
	s.serve("/slow", "done");
	UTL_http_get_file f(s.url("/slow"), "", false);
	std::atomic<int> woke{0};
	std::atomic<int> continued{0};
	f.on_done([&] { continued++; });
	f.add_continuation(UTL_make_continuation(ctx_inline, [&] { continued++; }));
	// The bool result is added as 0 or 1, so the sum is 2 when both waits report completion.
	std::thread a([&] { woke += f.block_until_done(-1); });
	std::thread b([&] { woke += f.block_until_done(-1); });
	a.join();
	b.join();
	EXPECT_EQ(woke.load(), 2);
	EXPECT_TRUE(f.block_until_done(0));
	EXPECT_TRUE(f.is_signalled());
	f.on_done([&] { continued++; }); // already done: runs at once
	// Two callbacks ran at the completion and the third ran inside on_done, on this thread.
	// Reading 3 here without further waiting relies on callbacks having run before waiters are
	// released.
	EXPECT_EQ(continued.load(), 3);
	EXPECT_EQ(f.response(), "done");
}

TEST(HttpGetFile, SubscriberHearsTheCompletionUntilUnsubscribed)
{
	struct counting_subscriber : UTL_http_subscriber
	{
		std::atomic<int> calls{0};
		void http_request_completed() override { ++calls; }
	} sub, other;
	http_test_server s;
	s.serve("/f", "x");
	UTL_http_get_file f(s.url("/f"), "", false, nullptr, &sub);
	ASSERT_TRUE(f.block_until_done(-1));
	// The count is read right after the wait, so the subscriber must be told before waiters wake.
	EXPECT_EQ(sub.calls.load(), 1);
	f.unsubscribe(&other); // not its subscriber: nothing changes
	f.notify_subscriber_on_completion();
	EXPECT_EQ(sub.calls.load(), 2);
	f.unsubscribe(&sub);
	f.notify_subscriber_on_completion();
	EXPECT_EQ(sub.calls.load(), 2);
	EXPECT_EQ(other.calls.load(), 0);
}

TEST(HttpGetFile, PostSendsTheBodyAndKeepsTheAnswerInMemory)
{
	http_test_server s;
	// The handler echoes the header and the body in one answer, so a single comparison checks that
	// both were sent.
	s.on("POST", "/v1/sim-download", [](const httplib::Request& q, httplib::Response& a) {
		a.set_content(q.get_header_value("Authorization") + "|" + q.body, "application/json");
	});
	std::string body = R"({"urls":["/p"]})";
	UTL_http_get_file f(s.url("/v1/sim-download"), &body,
		{"Content-Type: application/json", "Authorization: Bearer tok"});
	ASSERT_TRUE(f.block_until_done(-1));
	EXPECT_TRUE(f.is_ok());
	EXPECT_EQ(f.response(), "Bearer tok|" + body);
	EXPECT_EQ(f.get_dest_file(), "");
}

} // namespace

namespace {

// The callback of quick runs on the download thread and deletes slow while slow is still stalled.
// Waiting there for slow to end would block the very thread that has to end it, so the destructor
// stops the program with the asserted condition.
TEST(HttpGetFileDeathTest, DestroyingARunningFetchOnTheDownloadThreadIsFatal)
{
	// This style runs the test program anew for the child, which gives it a download thread of its
	// own. A plain fork would copy the calling thread alone.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			http_test_server s;
			s.serve("/quick", "q");
			s.stall("/slow", std::chrono::seconds(20));
			s.serve("/slow", "late");
			auto* slow = new UTL_http_get_file(s.url("/slow"), "", false);
			UTL_http_get_file quick(s.url("/quick"), "", false);
			quick.on_done([slow] { delete slow; }); // runs on the download thread
			quick.block_until_done(-1);
		},
		"m_finished \\|\\| !UTL_http_on_download_thread");
}

} // namespace
