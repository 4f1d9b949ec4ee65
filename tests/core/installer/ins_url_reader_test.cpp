// The URL reader stage against a local download server.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "core/installer/ins_url_reader.h"
#include "core/ui/ytim.h"
#include "http_test_util.h"
#include "kit/http_server.h"

using http_test::log_capture;
using http_test::tunable_override;
using skv_test::http_test_server;

namespace {

// The retry, essential and name values are all set so that a test can tell whether the reader
// carried them over to the finished item. Tests hand the returned pointer to the reader and don't
// delete it afterwards.
ins_req_file* make_request(const std::string& path, std::vector<int> slots = {3, 4})
{
	auto* r = new ins_req_file;
	r->path = path;
	r->slots = std::move(slots);
	r->retry_delay = 5;
	r->retry_time = 12.5;
	r->retry_count = 2;
	r->essential = true;
	r->name = "pkg";
	return r;
}

// The returned string is built before the local server is destroyed, so the caller gets a
// well-formed address on which nobody listens any more.
std::string closed_base_url()
{
	http_test_server gone;
	return gone.base_url();
}

// A reader between two rings.
struct reader_rig
{
	ins_req_fifo in{64};
	ins_encoded_fifo out{64};
	std::unique_ptr<ins_url_reader> reader;

	explicit reader_rig(const std::string& server_url) : reader(new ins_url_reader(&in, &out, server_url)) {}
	~reader_rig()
	{
		// The reader works on both rings, so it has to go first. Only then can nothing more arrive
		// in the output ring while the leftovers are deleted.
		reader.reset();
		ins_encoded_file* left = nullptr;
		while (out.pop(left, 0))
			delete left;
	}

	std::unique_ptr<ins_encoded_file> fetch(ins_req_file* r)
	{
		in.push(r, -1);
		ins_encoded_file* item = nullptr;
		// The wait is bounded, so a reader that produces nothing fails the test instead of hanging
		// it.
		EXPECT_TRUE(out.pop(item, 30000));
		return std::unique_ptr<ins_encoded_file>(item);
	}
};

std::string text(const std::vector<unsigned char>& b) { return std::string(b.begin(), b.end()); }

} // namespace

TEST(InsUrlReader, DownloadsPackagesByServerPathOrWholeUrl)
{
	http_test_server s;
	s.serve("/base/pkg/a b.zip", "AB");
	s.serve("/cdn/c.zip", "C");
	reader_rig rig(s.url("/base"));
	// These two addresses lie outside "/base". They are reached only if the reader recognises a
	// whole URL whatever the case of its scheme and doesn't put the server's base in front.
	const std::string upper = "HTTP://127.0.0.1:" + std::to_string(s.port()) + "/cdn/c.zip";
	const std::string mixed = "hTtP://127.0.0.1:" + std::to_string(s.port()) + "/cdn/c.zip";
	struct
	{
		std::string path;
		std::string body;
	} cases[] = {{"/pkg/a b.zip", "AB"}, {upper, "C"}, {mixed, "C"}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.path);
		auto item = rig.fetch(make_request(c.path));
		ASSERT_TRUE(item->err.ok()) << error_str(item->err.code);
		EXPECT_EQ(text(item->data), c.body);
		EXPECT_EQ(item->slots, (std::vector<int>{3, 4}));
		EXPECT_EQ(item->retry_count, 2);
		EXPECT_EQ(item->retry_time, 12.5);
		EXPECT_TRUE(item->essential);
		EXPECT_EQ(item->name, "pkg");
	}
	// One hit per fetch: the second file counts 2 because the upper-case and the mixed-case URL
	// both lead to it.
	EXPECT_EQ(s.hits("/base/pkg/a b.zip"), 1);
	EXPECT_EQ(s.hits("/cdn/c.zip"), 2);
}

TEST(InsUrlReader, FailuresCarryTheirErrorAndOnlyNetworkOnesAPenalty)
{
	http_test_server s;
	s.fail("/missing.zip", 404);
	s.drop_after("/short.zip", std::string(5000, 'x'), 100);
	// A penalty of 0.05 seconds keeps the failed transfer below from holding up the fetch after
	// it. Both overrides are declared before the rig and so outlive its reader.
	tunable_override first("install/net_penalty_first_sec", 0.05f);
	tunable_override step("install/net_penalty_step_sec", 0.0f);
	reader_rig rig(s.base_url());
	log_capture log;

	auto missing = rig.fetch(make_request("/missing.zip"));
	// The low digits hold the HTTP status: 0x194 is 256 + 144 + 4 = 404.
	EXPECT_EQ((uint32_t)missing->err.code.code, 0x20000194u);
	EXPECT_TRUE(missing->data.empty());
	EXPECT_EQ(missing->retry_count, 2);

	// A connection that ends early is a network failure, never a package without bytes.
	auto partial = rig.fetch(make_request("/short.zip"));
	EXPECT_EQ((uint32_t)partial->err.code.code, 0x10000012u);
	// The bytes that arrived before the cut are dropped, so nobody downstream can mistake them for
	// a package.
	EXPECT_TRUE(partial->data.empty());
	EXPECT_EQ(partial->slots, (std::vector<int>{3, 4}));

	// A request the signer failed passes without a transfer and without a penalty.
	ins_req_file* signer_failed = make_request("/never.zip", {9});
	// The error is set before the request enters the ring, as if an earlier stage had failed it.
	// The reader must leave that code alone.
	ins_make_error(signer_failed->err, err_code_t::from_code(0x80000007), "/never.zip", ins_subsys_net);
	auto passed = rig.fetch(signer_failed);
	EXPECT_EQ((uint32_t)passed->err.code.code, 0x80000007u);
	EXPECT_EQ(passed->slots, std::vector<int>{9});
	EXPECT_EQ(s.hits("/never.zip"), 0);

	const std::string t = log.text();
	size_t timeouts = 0;
	for (size_t p = t.find("will time out"); p != std::string::npos; p = t.find("will time out", p + 1))
		++timeouts;
	EXPECT_EQ(timeouts, 1u); // the partial transfer only
}

TEST(InsUrlReader, PenaltiesGrowWithFailuresInARowAndResetAfterAQuietSpell)
{
	reader_rig rig(closed_base_url());
	log_capture log;
	// The clock is a global shared with other tests, so it is saved here and put back at the end.
	// With a fixed value, time passes for the penalty logic only when the test moves it.
	const double saved_time = ytim.real_time;
	ytim.real_time = 1000.0;
	std::vector<float> penalties;
	for (int i = 0; i < 7; ++i)
	{
		ins_encoded_file* item = nullptr;
		// Calling process directly returns the penalty in seconds instead of sleeping through it.
		// The item it hands out belongs to the caller.
		penalties.push_back(rig.reader->process(make_request("/p.zip"), item));
		EXPECT_EQ((uint32_t)item->err.code.code, 0x10000007u);
		delete item;
	}
	// The nth failure in a row costs 10 + 60 * (n - 1) seconds, up to 310: the sixth gives 10 +
	// 300 = 310, and the seventh stays there instead of reaching 370.
	EXPECT_EQ(penalties, (std::vector<float>{10, 70, 130, 190, 250, 310, 310}));
	EXPECT_EQ(rig.reader->m_error_count, 7);
	const std::string t = log.text();
	for (const char* p : {"will time out for 10.000000 seconds.  Error count is now 1.",
			 "will time out for 70.000000 seconds.  Error count is now 2.",
			 "will time out for 130.000000 seconds.  Error count is now 3.",
			 "will time out for 310.000000 seconds.  Error count is now 7."})
		EXPECT_NE(t.find(p), std::string::npos) << p;

	// Just within the quiet spell the count goes on; past it the penalty starts over.
	ytim.real_time = 1000.0 + 310 + 300;
	ins_encoded_file* item = nullptr;
	EXPECT_EQ(rig.reader->process(make_request("/p.zip"), item), 310.0f);
	delete item;
	// The quiet spell is counted from the end of the last penalty. The previous step came exactly
	// 300 seconds after it and still continued the row; this one comes 301 seconds after and
	// starts again at 10.
	ytim.real_time += 310 + 301;
	EXPECT_EQ(rig.reader->process(make_request("/p.zip"), item), 10.0f);
	delete item;
	EXPECT_EQ(rig.reader->m_error_count, 1);
	EXPECT_NE(log.text().find("seconds ago; resetting error counter."), std::string::npos);
	ytim.real_time = saved_time;
}

TEST(InsUrlReader, StalledTransferTimesOutAndCancelledOneDoesNot)
{
	http_test_server s;
	s.serve("/slow.zip", "late");
	// The server holds its answer for 5 seconds, far longer than the 0.3 second stall limit, so
	// the reader gives up first.
	s.stall("/slow.zip", std::chrono::milliseconds(5000));
	tunable_override stall("install/net_stall_sec", 0.3f);
	reader_rig rig(s.base_url());

	ins_encoded_file* item = nullptr;
	EXPECT_GT(rig.reader->process(make_request("/slow.zip"), item), 0.0f);
	EXPECT_EQ((uint32_t)item->err.code.code, 0x1000001Cu);
	delete item;

	// With the stall limit out of reach, the cancel after 200 ms is what ends this transfer, well
	// before the server answers. The penalty must then be zero, since a cancel is no network
	// failure.
	tunable_override no_stall("install/net_stall_sec", 600.0f);
	std::thread canceller([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		rig.reader->cancel();
	});
	EXPECT_EQ(rig.reader->process(make_request("/slow.zip"), item), 0.0f);
	// A thread that is still joinable when destroyed terminates the program, so the join comes
	// before anything can leave the scope.
	canceller.join();
	EXPECT_EQ((uint32_t)item->err.code.code, 0x4000007Du);
	delete item;
	// Once cancelled, no further transfer starts.
	auto later = rig.fetch(make_request("/slow.zip"));
	EXPECT_EQ((uint32_t)later->err.code.code, 0x4000007Du);
}

TEST(InsUrlReader, CancelEndsThePenaltySleep)
{
	// Ten minutes is far beyond the 30 seconds that fetch waits, so the second fetch can succeed
	// only if the cancel cuts the sleep short.
	tunable_override first("install/net_penalty_first_sec", 600.0f);
	reader_rig rig(closed_base_url());
	auto failed = rig.fetch(make_request("/p.zip"));
	EXPECT_EQ((uint32_t)failed->err.code.code, 0x10000007u);
	// The failed item leaves the ring before the reader begins its sleep, so having the item
	// doesn't prove the penalty has started. Poll for up to about five seconds.
	for (int i = 0; i < 5000 && !rig.reader->in_penalty_box(); ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_TRUE(rig.reader->in_penalty_box());
	rig.reader->cancel();
	EXPECT_FALSE(rig.reader->in_penalty_box());
	auto next = rig.fetch(make_request("/p.zip"));
	EXPECT_EQ((uint32_t)next->err.code.code, 0x4000007Du);
}

TEST(InsUrlReader, RateIsTheMeanOfRecentIntervalRates)
{
	ins_req_fifo in(4);
	ins_encoded_fifo out(4);
	ins_url_reader r(&in, &out, "");
	// Without a sample the rate is zero, not a division by zero.
	EXPECT_EQ(r.get_dl_rate_now(), 0.0f);

	r.add_transfer(2000000, 1000000); // 1000 KB in 2 s
	EXPECT_FLOAT_EQ(r.get_dl_rate_now(), 500.0f);
	r.add_transfer(0, 5000); // no time: no sample
	// The count stands at 2 after a single timed transfer, and the one without duration leaves it
	// there.
	EXPECT_EQ(r.m_rate_sample_count, 2);

	// 30 more transfers of 1 s each at 1, 2, ... 30 KB/s: the last 19 intervals count.
	for (int i = 1; i <= 30; ++i)
		r.add_transfer(1000000, (size_t)i * 1000);
	// The rates 12 to 30 add up to 399, and 399 / 19 = 21 KB/s. The first transfer and rates 1 to
	// 11 have dropped out of the window.
	float expected = 0;
	for (int i = 12; i <= 30; ++i)
		expected += (float)i;
	expected /= 19.0f;
	EXPECT_NEAR(r.get_dl_rate_now(), expected, 0.05f);
	// This counter isn't limited to the window: 1 + 30 timed transfers, with the zero-time one
	// left out.
	EXPECT_EQ(r.m_rate_count, 31.0f);
}

TEST(InsUrlReader, SignedQueryStaysOutOfTheLog)
{
	http_test_server s;
	s.fail("/cdn/x.zip", 404);
	s.serve("/cdn/y.zip", "Y");
	reader_rig rig("");
	log_capture log;
	// Both signatures start with SIGQ, so one search of the log at the end covers the failed and
	// the successful download.
	auto failed = rig.fetch(make_request(s.url("/cdn/x.zip?Signature=SIGQ-404&Key-Pair-Id=K9")));
	ins_log_error(failed->err); // as the driver reports it
	auto ok = rig.fetch(make_request(s.url("/cdn/y.zip?Signature=SIGQ-200")));
	EXPECT_EQ(text(ok->data), "Y");
	// The finished item keeps the path without its query, so later stages can't log the signature
	// either.
	EXPECT_EQ(ok->path, s.url("/cdn/y.zip"));
	const std::string t = log.text();
	EXPECT_NE(t.find("/cdn/x.zip"), std::string::npos);
	EXPECT_EQ(t.find("SIGQ"), std::string::npos) << t;
}
