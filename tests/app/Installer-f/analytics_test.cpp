// Usage analytics: the session document, the install events, the verification header, the
// upload to a loopback lookup service and the random identifiers.
#include <gtest/gtest.h>

#include <httplib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <set>

#include "app/Installer-f/analytics.h"
#include "core/installer/stg.h"
#include "core/installer/UTL_uuid.h"
#include "core/types/UTL_cmdline.h"
#include "core/ui/app_shutdown.h"
#include "ins_step_test_util.h"
#include "kit/command_line.h"
#include "kit/temp_dir.h"

namespace {

// A constant machine id makes the user id and the verification header predictable, so tests can
// compare them with literal text.
uint64_t analytics_test_id_42() { return 42; }

void analytics_test_machine(analytics_machine& m)
{
	m.gpu = "Test GPU";
	m.displays = {{"Left", 1920, 1080}, {"Right", 1280, 1024}};
}

// Values that convert without rounding: 2048 KB is 2 MB, 90 seconds is 1.5 minutes, and 300.5 and
// 12.25 are exact in a float, so they survive widening to double.
dl_stats analytics_test_stats(int files)
{
	dl_stats s;
	s.files_installed = files;
	s.chunks = 7;
	s.total_kbytes = 2048;
	s.dl_time = 90;
	s.dl_rate = 300.5f;
	s.dl_deviation = 12.25f;
	s.retries = 3;
	return s;
}

// The id source, the machine source, stg and the command line are process-wide. The setters return
// the function they replace, which is kept and put back, so tests in any order start from the same
// state and leave none behind.
class Analytics : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_id = analytics_set_machine_id_source(analytics_test_id_42);
		m_machine = analytics_set_machine_source(analytics_test_machine);
		stg = stg_class();
		skv_test::set_command_line({});
	}
	void TearDown() override
	{
		analytics_set_machine_id_source(m_id);
		analytics_set_machine_source(m_machine);
		stg = stg_class();
		skv_test::set_command_line({});
	}

private:
	analytics_machine_id_fn m_id = nullptr;
	analytics_machine_fn m_machine = nullptr;
};

TEST_F(Analytics, SessionDocumentKeys)
{
	ins_analytics_recorder r;
	EXPECT_FALSE(r.session_open());
	r.start_analytics_session("Skyvane Installer", "5.3.0-b1", false);
	ASSERT_TRUE(r.session_open());
	const Json::Value& s = r.session();
	EXPECT_EQ(s["user_id"].asString(), "b07c9f181e75075360ec763e419b1dc4"); // md5 of "42 KeWo"
	EXPECT_EQ(s["product"].asString(), "Skyvane Installer");
	EXPECT_EQ(s["product_version"].asString(), "5.3.0-b1");
	EXPECT_EQ(s["session_uuid"].asString(), r.session_uuid());
	EXPECT_EQ(s["gpu"].asString(), "Test GPU");
	EXPECT_TRUE(s["start_timestamp"].isUInt64());
	EXPECT_NEAR((double)s["start_timestamp"].asUInt64(), (double)analytics_recorder::get_epoch_timestamp_secs(), 5.0);
	// The fake machine sets only the GPU and the displays, so these can be checked for type but
	// not for value.
	for (const char* k : {"cpu", "os", "language"})
		EXPECT_TRUE(s[k].isString()) << k;
	EXPECT_TRUE(s["ram_class"].isInt());
	ASSERT_EQ(s["display_devices"].size(), 2u);
	EXPECT_EQ(s["display_devices"][1]["name"].asString(), "Right");
	EXPECT_EQ(s["display_devices"][1]["width"].asInt(), 1280);
	EXPECT_EQ(s["display_devices"][1]["height"].asInt(), 1024);
	// Optional parts are left out of the document rather than written empty; cmd_args is missing
	// because SetUp cleared the command line.
	for (const char* absent : {"cmd_args", "exceptions", "events", "end_timestamp", "install_events"})
		EXPECT_FALSE(s.isMember(absent)) << absent;

	r.log_event("WEBSERVER PORT 8086 SUCCEEDED");
	r.__log_exception("key", "meta", "fn", "file.cpp", 12, true);
	ASSERT_EQ(r.session()["events"].size(), 1u);
	EXPECT_EQ(r.session()["events"][0]["event_string"].asString(), "WEBSERVER PORT 8086 SUCCEEDED");
	const Json::Value& e = r.session()["exceptions"][0];
	// Joining the four strings checks each field, and that none were swapped, in one comparison.
	EXPECT_EQ(e["key"].asString() + e["metadata"].asString() + e["func"].asString() + e["file"].asString(),
		"keymetafnfile.cpp");
	EXPECT_EQ(e["line"].asInt(), 12);
	EXPECT_TRUE(e["is_fatal"].asBool());

	// A new session drops the old one; its id is new.
	const std::string first = r.session_uuid();
	r.start_analytics_session("Skyvane Installer", "5.3.0-b1", false);
	EXPECT_NE(r.session_uuid(), first);
	EXPECT_FALSE(r.session().isMember("events"));

	r.end_analytics_session();
	EXPECT_FALSE(r.session_open());
	r.__log_exception("late", "", "", "", 0, false);
	EXPECT_FALSE(r.session().isMember("exceptions")) << "no session, no exception";
}

TEST_F(Analytics, CommandLineArgumentsCarryOnlyOptionNames)
{
	// Values and bare arguments may hold private paths: the part from the equals sign on is cut,
	// and an argument without a leading dash is dropped.
	skv_test::set_command_line({"--a=b", "--x", "-path", "/home/u/x"});
	ins_analytics_recorder r;
	r.start_analytics_session("p", "v", false);
	Json::Value expect(Json::arrayValue);
	for (const char* a : {"--a", "--x", "-path"})
		expect.append(a);
	EXPECT_EQ(r.session()["cmd_args"], expect) << r.session()["cmd_args"].toStyledString();

	// The same rule on already parsed name and value pairs: the path is dropped and the option
	// loses its value.
	EXPECT_EQ(analytics_cmd_args({{"/home/u/x", ""}, {"--os", "IBM"}}), std::vector<std::string>{"--os"});
}

TEST_F(Analytics, InstallEventsAreMappedToUploadKeys)
{
	struct Case
	{
		// Plain integers, cast below, so that the last row can use values without a name; these
		// must give empty strings rather than fail.
		int source, type;
		const char *source_text, *type_text;
	} cases[] = {{0, 0, "None", "New Install"}, {1, 1, "Net", "Update"}, {2, 2, "DVD", "Add/Remove Scenery"},
		{3, 0, "CDN", "New Install"}, {7, 9, "", ""}};
	for (const Case& c : cases)
	{
		sim_info_struct info;
		info.source = (ins_data_src)c.source;
		const Json::Value j =
			event_data_ins(analytics_test_stats(5), info, true, 2, (ins_install_type)c.type).to_json();
		EXPECT_EQ(j["data_source"].asString(), c.source_text);
		EXPECT_EQ(j["install_type"].asString(), c.type_text);
		EXPECT_EQ(j["file_count"].asInt(), 5);
		EXPECT_EQ(j["file_chunk_count"].asInt(), 7);
		EXPECT_DOUBLE_EQ(j["total_download_size_mb"].asDouble(), 2.0);
		EXPECT_DOUBLE_EQ(j["download_time_mins"].asDouble(), 1.5);
		EXPECT_DOUBLE_EQ(j["download_rate_kbps"].asDouble(), 300.5);
		EXPECT_DOUBLE_EQ(j["download_rate_deviation_kbps"].asDouble(), 12.25);
		EXPECT_EQ(j["retry_count"].asInt(), 3);
		EXPECT_TRUE(j["download_complete"].asBool());
		EXPECT_EQ(j["fatal_error_count"].asInt(), 2);
		// Eleven is the number of keys checked above, so a key added to the upload fails here
		// until it gets its own check.
		EXPECT_EQ(j.size(), 11u);
	}
}

TEST_F(Analytics, VerificationHeaderAndRequest)
{
	const std::string user = analytics_user_id(42);
	EXPECT_EQ(analytics_verification("123e4567-e89b-42d3-a456-426614174000", user),
		"27ec2e53c11247d2a3124f71441d01fa93a058357ecc2f2ef55e7c192bf36bf0");
	// Changing only the last digit of the session id must change the header.
	EXPECT_NE(analytics_verification("123e4567-e89b-42d3-a456-426614174001", user),
		analytics_verification("123e4567-e89b-42d3-a456-426614174000", user));

	ins_services_reload();
	Json::Value doc(Json::objectValue);
	// Added out of alphabetical order on purpose: the body below has its keys sorted, and its
	// exact text matters, down to the three-space indent and the final newline.
	doc["session_uuid"] = "123e4567-e89b-42d3-a456-426614174000";
	doc["user_id"] = user;
	doc["b"] = 1;
	doc["a"] = 2;
	const UTL_http_req req = analytics_upload_request(doc);
	EXPECT_EQ(req.url, ins_services().lookup_url + "/_lookup_12_/analytics.html");
	EXPECT_EQ(req.headers, (std::vector<std::string>{"Content-Type: application/json",
							   "skyvane: 27ec2e53c11247d2a3124f71441d01fa93a058357ecc2f2ef55e7c192bf36bf0"}));
	EXPECT_EQ(req.post_body, "{\n   \"a\" : 2,\n   \"b\" : 1,\n   \"session_uuid\" : "
							 "\"123e4567-e89b-42d3-a456-426614174000\",\n   \"user_id\" : \"" +
								 user + "\"\n}\n");

	// The flag takes effect with no further ins_services_reload call in between.
	skv_test::set_command_line({"--staging"});
	EXPECT_EQ(https_lookup("/x"), ins_services().staging_lookup_url + "/x");
}

TEST_F(Analytics, MachineIdIsTheFirstSixteenHexDigits)
{
	skv_test::temp_dir d;
	// The first sixteen digits, 00000000000000ff, are the number 0xff; the other sixteen and the
	// newline are ignored. Short, non-hex and absent input all give 0.
	d.write("good", "00000000000000ff9f8e7d6c5b4a3921\n");
	d.write("short", "abc\n");
	d.write("bad", "zz000000000000000000000000000000\n");
	EXPECT_EQ(analytics_machine_id_from_file(d / "good"), 0xffu);
	EXPECT_EQ(analytics_machine_id_from_file(d / "short"), 0u);
	EXPECT_EQ(analytics_machine_id_from_file(d / "bad"), 0u);
	EXPECT_EQ(analytics_machine_id_from_file(d / "missing"), 0u);
}

TEST(AnalyticsUuid, VersionFourRfcVariant)
{
	// The fixed 4 is the version digit, and the variant digit can only be 8, 9, a or b.
	const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
	std::set<std::string> seen;
	for (int i = 0; i < 200; ++i)
	{
		const std::string u = UTL_generate_uuid().value();
		EXPECT_TRUE(std::regex_match(u, shape)) << u;
		seen.insert(u);
	}
	EXPECT_EQ(seen.size(), 200u);
	// All ones and all zeros show which bits are forced: ff becomes 4f in the version byte and bf
	// in the variant byte, while 00 becomes 40 and 80.
	std::array<uint8_t, 16> ones;
	ones.fill(0xff);
	EXPECT_EQ(UTL_uuid_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
	EXPECT_EQ(UTL_uuid_text({}), "00000000-0000-4000-8000-000000000000");
}

// With every descriptor in use (as when slow clients hold them all), a UUID is still drawn.
TEST(AnalyticsUuid, DrawnWithoutAFreeDescriptor)
{
	// Runs in a child process, so the lowered limit cannot reach other tests. dup returns the
	// lowest free descriptor, so every number below it is taken, and a soft limit equal to it
	// leaves none to open. The final dup must fail to prove that the limit held. Exit code 0 means
	// a UUID was still drawn, 2 that it was not or that a descriptor was available.
	EXPECT_EXIT(
		{
			const int lowest_free = dup(0);
			close(lowest_free);
			rlimit limit;
			getrlimit(RLIMIT_NOFILE, &limit);
			limit.rlim_cur = rlim_t(lowest_free);
			setrlimit(RLIMIT_NOFILE, &limit);
			const bool drawn = UTL_generate_uuid().has_value() && dup(0) < 0;
			std::_Exit(drawn ? 0 : 2);
		},
		testing::ExitedWithCode(0), "");
}

// The first four draws of a Mersenne Twister seeded through a seed sequence of the 624 device
// values, in memory order. The expected texts were worked out from the standard's seed-sequence
// and generator algorithms, apart from this code; the last case changes only the last value.
TEST(AnalyticsUuid, DrawsOfAGeneratorSeededFromTheDevice)
{
	// The golden ratio product wraps modulo 2^32 by design: index 2 gives 5308871522 - 4294967296
	// = 1013904226. The last row differs from the first only at index 623, so its different text
	// shows that even the final seed value counts.
	struct Case
	{
		const char* label;
		std::function<uint32_t(uint32_t)> value;
		const char* uuid;
	} cases[] = {
		{"0 to 623", [](uint32_t i) { return i; }, "b7dd95ff-541f-4945-9fdf-0c0ac04a05dc"},
		{"golden ratio steps", [](uint32_t i) { return i * 2654435761u; }, "79d8dc2a-588c-46ad-94a0-cf2c89b7242f"},
		{"all zero", [](uint32_t) { return 0u; }, "000471e7-330b-43e2-a179-fde9fafb14df"},
		{"last value changed", [](uint32_t i) { return i == 623 ? 624u : i; }, "3d79a12e-232a-4e5d-b925-a65a01894b65"},
	};
	for (const Case& c : cases)
	{
		std::array<uint32_t, k_uuid_seed_values> seed;
		for (uint32_t i = 0; i < seed.size(); ++i)
			seed[i] = c.value(i);
		EXPECT_EQ(UTL_uuid_from_seed(seed), c.uuid) << c.label;
	}
}

// Sessions ending against a loopback lookup service over TLS.
class AnalyticsUpload : public Analytics
{
protected:
	void SetUp() override
	{
		Analytics::SetUp();
		lookup.server.on("POST", k_path, [](const httplib::Request&, httplib::Response& res) {
			res.status = 200;
			res.set_content("ok", "text/plain");
		});
	}
	// A recorder whose session saw one finished download; the session's id.
	std::string end_session_with_download(int files, int consent)
	{
		// The id is copied while the session is open. With files at 0 no install event is
		// recorded, and ending the session empties the list either way.
		stg.send_analytics = consent;
		ins_analytics_recorder r;
		r.start_analytics_session("Skyvane Installer", "5.3.0-b1", false);
		const std::string id = r.session_uuid();
		r.finished_download(analytics_test_stats(files), sim_info_struct(), true, 0, ins_install_new);
		EXPECT_EQ(r.install_events().size(), files > 0 ? 1u : 0u);
		r.end_analytics_session();
		EXPECT_TRUE(r.install_events().empty());
		return id;
	}

	static constexpr const char* k_path = "/_lookup_12_/analytics.html";
	ins_step_test::http_thread http;
	ins_step_test::tls_lookup lookup;
};

TEST_F(AnalyticsUpload, OnlyConsentedSessionsWithDownloadsAreSent)
{
	// The cases that must send nothing run first, so a stray request from any of them would show
	// up beside the single expected one.
	end_session_with_download(3, 0); // declined
	end_session_with_download(0, 1); // nothing downloaded
	{
		// Shut down with a download recorded: deleted unsent.
		stg.send_analytics = 1;
		// Consent and a recorded download are both present, which leaves the shutdown as the only
		// reason for sending nothing.
		g_analytics = new ins_analytics_recorder;
		g_analytics->start_analytics_session("Skyvane Installer", "5.3.0-b1", false);
		static_cast<ins_analytics_recorder*>(g_analytics)
			->finished_download(analytics_test_stats(1), sim_info_struct(), true, 0, ins_install_new);
		ins_analytics_delete();
		EXPECT_EQ(g_analytics, nullptr);
	}
	const std::string sent = end_session_with_download(3, 1);
	ASSERT_TRUE(lookup.wait_for("POST", k_path, 1));
	// wait_for returns at the first request; the pause gives an unwanted second one time to arrive
	// before the count.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	const auto requests = lookup.server.requests();
	ASSERT_EQ(requests.size(), 1u);
	const auto& r = requests[0];
	EXPECT_EQ(r.headers.at("Content-Type"), "application/json");
	Json::Value body;
	ASSERT_TRUE(Json::Reader().parse(r.body, body));
	EXPECT_EQ(body["session_uuid"].asString(), sent);
	EXPECT_EQ(r.headers.at("skyvane"), analytics_verification(sent, analytics_user_id(42)));
	ASSERT_EQ(body["install_events"].size(), 1u);
	EXPECT_EQ(body["install_events"][0]["file_count"].asInt(), 3);
	EXPECT_TRUE(body["end_timestamp"].isUInt64());
}

} // namespace

namespace {

TEST_F(Analytics, StartUpOpensASessionAndShutdownDeletesItUnsent)
{
	// Setting the hook returns the previous one. Clearing it first means that whatever the second
	// call returns was installed by ins_analytics_start, and that same call restores the original
	// hook before the test runs the new one by hand.
	MACIBM_app_teardown_fn before = MACIBM_set_app_teardown(nullptr);
	ins_analytics_start();
	ASSERT_NE(dynamic_cast<ins_analytics_recorder*>(g_analytics), nullptr);
	EXPECT_TRUE(g_analytics->session_open());
	EXPECT_EQ(g_analytics->session()["product"].asString(), "Skyvane Installer");
	EXPECT_EQ(g_analytics->session()["product_version"].asString(), "5.3.0-b1");
	MACIBM_app_teardown_fn hook = MACIBM_set_app_teardown(before);
	ASSERT_NE(hook, nullptr);
	hook();
	EXPECT_EQ(g_analytics, nullptr);
}

} // namespace
