// The URL signer stage against a local stand-in for the authorisation service.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <memory>
#include <sstream>
#include <thread>

#include "core/installer/analytics_recorder.h"
#include "core/installer/download_directory.h"
#include "core/installer/ins_url_signer.h"
#include "core/installer/service_config.h"
#include "core/thread/UTL_runloop.h"
#include "http_test_util.h"
#include "kit/http_server.h"

using http_test::log_capture;
using http_test::tunable_override;
using skv_test::http_test_server;

namespace {

// A distinctive value, so that a search of the log can't match anything else.
const char k_signer_token[] = "tok-31c0aa57-bearer-secret";

// Stands in for the real recorder and keeps what was reported. Tests drain the run loop before
// they read the vectors.
struct signer_recorder : analytics_recorder
{
	std::vector<std::string> keys, functions;
	void __log_exception(const std::string& key, const std::string& detail, const char* function, const char*, int,
		bool fatal) override
	{
		EXPECT_FALSE(detail.empty());
		EXPECT_FALSE(fatal);
		keys.push_back(key);
		functions.push_back(function);
	}
};

// A body that doesn't parse gives an empty list, not an error. The fake service and the batch size
// check both read requests through this function.
std::vector<std::string> sent_paths(const std::string& body)
{
	Json::Value doc;
	std::istringstream in(body);
	std::vector<std::string> out;
	if (Json::parseFromStream(Json::CharReaderBuilder(), in, &doc, nullptr))
		for (const Json::Value& v : doc["urls"])
			out.push_back(v.asString());
	return out;
}

class InsUrlSigner : public ::testing::Test
{
protected:
	// The signer isn't started here, so a test can first queue requests, override tunables or
	// change the token.
	void SetUp() override
	{
		UTL_runloop_init();
		ins_services().auth_url = auth.base_url();
		ins_auth_token = k_signer_token;
		g_analytics = &recorder;
		// Signs by echoing each path into a URL.
		auth.on("POST", "/v1/sim-download", [](const httplib::Request& req, httplib::Response& res) {
			// The URLs go back in the order of the paths, one for each, so every answer can be
			// matched to its request by position.
			Json::Value reply(Json::objectValue);
			reply["urls"] = Json::Value(Json::arrayValue);
			for (const std::string& p : sent_paths(req.body))
				reply["urls"].append("https://cdn.invalid" + p + "?Signature=S");
			res.set_content(reply.toStyledString(), "application/json");
		});
	}
	void TearDown() override
	{
		// The order matters: the signer stops using the rings before they are emptied, and the run
		// loop is drained while g_analytics still points to the recorder, which dies with the
		// fixture. The reload at the end drops the test's service address.
		signer.reset();
		ins_req_file* left = nullptr;
		while (in.pop(left, 0))
			delete left;
		while (out.pop(left, 0))
			delete left;
		UTL_runloop_drain();
		g_analytics = nullptr;
		ins_auth_token.clear();
		ins_services_reload();
	}

	void start() { signer.reset(new ins_url_signer(&in, &out)); }
	// Numbering starts at first, so a later call can add requests whose paths and slots differ
	// from the earlier ones. For example, feed(1, 5) queues only p5 with slot 5.
	void feed(int count, int first = 0)
	{
		for (int i = first; i < first + count; ++i)
		{
			auto* r = new ins_req_file;
			r->path = "/full/p" + std::to_string(i) + ".zip";
			r->slots = {i};
			in.push(r, -1);
		}
	}
	std::vector<std::unique_ptr<ins_req_file>> take(int count)
	{
		std::vector<std::unique_ptr<ins_req_file>> got;
		for (int i = 0; i < count; ++i)
		{
			ins_req_file* r = nullptr;
			// A missing request is reported and ends the loop, so the result can be shorter than
			// count. Callers that index into it check the size first.
			if (!out.pop(r, 30000))
			{
				ADD_FAILURE() << "only " << i << " of " << count << " came out";
				break;
			}
			got.emplace_back(r);
		}
		return got;
	}
	// One entry for each request the service received, in order of arrival, giving the number of
	// paths it carried.
	std::vector<size_t> batch_sizes()
	{
		std::vector<size_t> sizes;
		for (const auto& r : auth.requests())
			sizes.push_back(sent_paths(r.body).size());
		return sizes;
	}

	http_test_server auth;
	ins_req_fifo in{1024};
	ins_req_fifo out{1024};
	std::unique_ptr<ins_url_signer> signer;
	signer_recorder recorder;
};

} // namespace

TEST_F(InsUrlSigner, SignsInBatchesOfAtMostTwoHundred)
{
	tunable_override gather("install/signer_gather_ms", 100);
	log_capture log;
	// All 450 requests are queued before the signer starts, so the split doesn't depend on timing:
	// two full batches of 200, then the remaining 50.
	feed(450);
	start();
	auto got = take(450);
	ASSERT_EQ(got.size(), 450u);
	for (int i = 0; i < 450; ++i)
	{
		EXPECT_TRUE(got[(size_t)i]->err.ok());
		EXPECT_EQ(got[(size_t)i]->path, "https://cdn.invalid/full/p" + std::to_string(i) + ".zip?Signature=S");
		EXPECT_EQ(got[(size_t)i]->slots, std::vector<int>{i});
	}
	EXPECT_EQ(batch_sizes(), (std::vector<size_t>{200, 200, 50}));
	// The service must get the token in its header, while the log must not contain it.
	EXPECT_EQ(auth.requests()[0].headers["Authorization"], std::string("Bearer ") + k_signer_token);
	EXPECT_EQ(log.text().find(k_signer_token), std::string::npos);
}

TEST_F(InsUrlSigner, ALoneRequestIsSignedOnceTheGatherWaitRunsOut)
{
	tunable_override gather("install/signer_gather_ms", 300);
	start();
	// The clock starts before the request is queued, so the measured time includes the whole
	// gather wait. Only a lower bound is checked, because a slow machine can just make it longer.
	const auto t0 = std::chrono::steady_clock::now();
	feed(1);
	auto got = take(1);
	EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
	// The second request is queued after the first has come out, so it can't join that batch and
	// needs a request of its own.
	feed(1, 1);
	got = take(1);
	EXPECT_EQ(batch_sizes(), (std::vector<size_t>{1, 1}));
}

TEST_F(InsUrlSigner, FailedServiceFailsTheBatchAndWaitsUntilCancelled)
{
	tunable_override gather("install/signer_gather_ms", 50);
	struct
	{
		int status; // 0: unreachable
		uint32_t code;
		bool beacon;
	} cases[] = {{0, 0x80000007, true}, {403, 0x80000003, false}, {500, 0x80000008, true}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.code);
		recorder.keys.clear();
		recorder.functions.clear();
		std::unique_ptr<http_test_server> gone;
		if (c.status == 0)
		{
			// Starting a server and destroying it at once leaves an address that refuses
			// connections.
			gone.reset(new http_test_server);
			ins_services().auth_url = gone->base_url();
			gone.reset();
		}
		else
		{
			ins_services().auth_url = auth.base_url();
			auth.fail("/v1/sim-download", c.status, 1);
		}
		log_capture log;
		feed(2);
		start();
		auto got = take(2);
		for (const auto& r : got)
		{
			EXPECT_EQ((uint32_t)r->err.code.code, c.code);
			EXPECT_EQ(r->err.subject, r->path); // the unsigned path
		}
		EXPECT_NE(log.text().find("Authorization server failed.  Will wait 30 seconds and retry."), std::string::npos);
		// The failed batch comes out before the signer starts its 30 second wait, so the state has
		// to be polled for.
		for (int i = 0; i < 5000 && !signer->in_penalty_box(); ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		ASSERT_TRUE(signer->in_penalty_box());

		// The server keeps its request list across the cases, so the check after the cancel
		// compares with this count, not with zero.
		const size_t asked = auth.requests().size();
		signer->cancel();
		EXPECT_FALSE(signer->in_penalty_box());
		feed(1, 5);
		auto after = take(1);
		ASSERT_EQ(after.size(), 1u);
		EXPECT_EQ((uint32_t)after[0]->err.code.code, 0x4000007Du);
		EXPECT_EQ(auth.requests().size(), asked);

		// Reports reach the recorder through the run loop, so without this drain the list could
		// still be empty. The 403 case expects no report at all.
		UTL_runloop_drain();
		EXPECT_EQ(recorder.keys, c.beacon ? std::vector<std::string>{"AUTH_SERVER_FAIL"} : std::vector<std::string>{});
		if (c.beacon)
		{
			EXPECT_EQ(recorder.functions[0], "fifo_processor_worker");
		}
		// A cancelled signer stays cancelled, so each case needs a new one. It is destroyed here
		// because start() builds the new signer before it releases the old, and for a moment both
		// would take from the same rings.
		signer.reset();
	}
}

// A cancel while the service is being asked leaves that batch to its answer; only the batches
// after it come out cancelled.
TEST_F(InsUrlSigner, CancelDuringARequestTakesEffectWithTheNextBatch)
{
	auth.stall("/v1/sim-download", std::chrono::milliseconds(300));
	tunable_override gather("install/signer_gather_ms", 10);
	feed(1);
	start();
	// Wait until the service has seen the request, so the cancel falls within its 300 ms stall and
	// not in the gather phase before it.
	for (int i = 0; i < 10000 && auth.hits("/v1/sim-download") == 0; ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	signer->cancel();
	auto got = take(1);
	ASSERT_EQ(got.size(), 1u);
	EXPECT_TRUE(got[0]->err.ok());
	EXPECT_EQ(got[0]->path, "https://cdn.invalid/full/p0.zip?Signature=S");
	feed(1, 1);
	got = take(1);
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ((uint32_t)got[0]->err.code.code, 0x4000007Du);
	// Still one request: the second batch was failed without asking the service.
	EXPECT_EQ(auth.requests().size(), 1u);
	UTL_runloop_drain();
	EXPECT_TRUE(recorder.keys.empty());
}

TEST_F(InsUrlSigner, TerminatorWhileGatheringStillSignsTheBatch)
{
	tunable_override gather("install/signer_gather_ms", 5000);
	feed(3);
	// A null pointer in the ring is the terminator. It has to cut the 5 second gather short
	// without losing the three requests collected so far.
	in.push(nullptr, -1);
	start();
	auto got = take(3);
	for (const auto& r : got)
		EXPECT_TRUE(r->err.ok());
	feed(1, 10); // the stage has ended: this one stays queued
	// Destroying the signer first makes sure that nothing else takes from the ring while the test
	// looks at what is left.
	signer.reset();
	ins_req_file* left = nullptr;
	ASSERT_TRUE(in.pop(left, 0));
	ASSERT_NE(left, nullptr);
	EXPECT_EQ(left->path, "/full/p10.zip");
	delete left;
	EXPECT_EQ(batch_sizes(), std::vector<size_t>{3});
}

TEST_F(InsUrlSigner, WithoutATokenNothingIsAsked)
{
	// The token is cleared before the signer starts, so no batch can go out with the one from
	// SetUp. Both requests still come out, each with the error, so later stages aren't left
	// waiting.
	ins_auth_token.clear();
	tunable_override gather("install/signer_gather_ms", 10);
	feed(2);
	start();
	for (const auto& r : take(2))
		EXPECT_EQ(r->err.code, err_code_t(err_domain_own, 20030));
	EXPECT_TRUE(auth.requests().empty());
}
