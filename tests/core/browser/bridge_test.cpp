// The web view's JavaScript bridge without a web view: page messages in, answers and log lines out.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/browser/yq_browser_native.h"
#include "core/web/yq_url_origin.h"
#include "kit/frame_loop.h"

namespace {

// The script text around each answer. answers() strips exactly these two strings, so they must
// match the bridge's output character for character.
const std::string k_prefix = "if (window.handleRPCResponse) { window.handleRPCResponse(";
const std::string k_suffix = "); }";

// Stands in for the web view: scripts the bridge would run in the page are kept in order, so a
// test can read the answers back.
class recording_bridge : public yq_browser_bridge
{
public:
	void inject_javascript(const std::string& script) override { injected.push_back(script); }

	// The answers delivered to the page, as JSON.
	std::vector<Json::Value> answers() const
	{
		std::vector<Json::Value> out;
		for (const std::string& s : injected)
		{
			// These checks do not stop the test, so a wrongly wrapped script is reported here and
			// its middle is still handed to the parser.
			EXPECT_EQ(s.substr(0, k_prefix.size()), k_prefix);
			EXPECT_EQ(s.substr(s.size() - k_suffix.size()), k_suffix);
			out.push_back(parse_rpc_message(s.substr(k_prefix.size(), s.size() - k_prefix.size() - k_suffix.size())));
		}
		return out;
	}

	std::vector<std::string> injected;
};

// Counts occurrences, overlapping ones included, because the search resumes one character after
// each hit: "aa" occurs twice in "aaa".
int count(const std::string& text, const std::string& needle)
{
	int n = 0;
	for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
		++n;
	return n;
}

// Registers one handler for each way a call can end: a value, a standard exception, and a thrown
// object of another type. gtest builds a new fixture for each test, so recorded scripts and events
// start empty.
class BrowserBridge : public testing::Test
{
protected:
	void SetUp() override
	{
		bridge.register_rpc("add", [](const Json::Value& p) { return Json::Value(p["a"].asInt() + p["b"].asInt()); }, "");
		bridge.register_rpc("fail", [](const Json::Value&) -> Json::Value {
			throw std::runtime_error("Missing width or height parameters");
		}, "");
		// An int carries no message, so the bridge has to fall back to a fixed error text instead
		// of letting the exception escape into the dispatcher.
		bridge.register_rpc("odd", [](const Json::Value&) -> Json::Value { throw 7; }, "");
		bridge.page_events().push_back({"done", [this](const std::map<std::string, std::string>& p) { events.push_back(p); }});
	}

	// Dispatches one message; returns what went to standard output.
	std::string dispatch(const std::string& text)
	{
		// gtest allows one stdout capture at a time, so start and end are paired around the single
		// call. A handler must not start a capture of its own.
		testing::internal::CaptureStdout();
		bridge.handle_js_json(text);
		return testing::internal::GetCapturedStdout();
	}

	recording_bridge bridge;
	std::vector<std::map<std::string, std::string>> events;
};

TEST_F(BrowserBridge, MethodCallsAreAnswered)
{
	struct
	{
		const char* message;
		const char* id;
		Json::Value result; // null when an error is expected
		const char* error;
	} cases[] = {
		{R"({"type":"rpc","id":"rpc_1_5","method":"add","params":{"a":2,"b":3}})", "rpc_1_5", Json::Value(5), ""},
		{R"({"type":"rpc","id":"rpc_2_5","method":"x"})", "rpc_2_5", Json::Value(), "Method not found: x"},
		{R"({"type":"rpc","id":"rpc_3_5","method":"fail","params":{"width":5}})", "rpc_3_5", Json::Value(),
			"RPC execution error: Missing width or height parameters"},
		{R"({"type":"rpc","id":"rpc_4_5","method":"odd"})", "rpc_4_5", Json::Value(), "Unknown RPC execution error"},
		// null reads as the empty text, as every member the bridge reads as text.
		{R"({"type":"rpc","id":null,"method":"add","params":{"a":1,"b":1}})", "", Json::Value(2), ""},
		{R"({"type":"rpc","id":"rpc_5_5","method":null})", "rpc_5_5", Json::Value(), "Method not found: "},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.message);
		// Without this the answers of earlier cases would pile up and the check for exactly one
		// answer would fail from the second case on.
		bridge.injected.clear();
		// Failed calls print nothing either: the error travels to the page in the answer.
		EXPECT_EQ(dispatch(c.message), "");
		const std::vector<Json::Value> answers = bridge.answers();
		ASSERT_EQ(answers.size(), 1u);
		EXPECT_EQ(answers[0]["type"].asString(), "rpc_response");
		EXPECT_EQ(answers[0]["id"].asString(), c.id);
		// An answer holds either a result or an error, and the other member must be absent rather
		// than null, so the page can tell the two apart by presence.
		if (*c.error)
		{
			EXPECT_EQ(answers[0]["error"].asString(), c.error);
			EXPECT_FALSE(answers[0].isMember("result"));
		}
		else
		{
			EXPECT_EQ(answers[0]["result"], c.result);
			EXPECT_FALSE(answers[0].isMember("error"));
		}
	}
}

TEST_F(BrowserBridge, AnswerTextIsCompactAndEndsTheLine)
{
	// The keys appear in sorted order, which is how JsonCpp stores object members. The text can
	// therefore be compared as a whole, including the newline at its end.
	EXPECT_EQ(yq_browser_bridge::create_rpc_response("7", Json::Value("ok"), ""),
		"{\"id\":\"7\",\"result\":\"ok\",\"type\":\"rpc_response\"}\n");
	// A non-empty error text decides the form: the result argument is then left out altogether.
	EXPECT_EQ(yq_browser_bridge::create_rpc_response("7", Json::Value(), "bad"),
		"{\"error\":\"bad\",\"id\":\"7\",\"type\":\"rpc_response\"}\n");
}

// What is neither a call, a log line nor a known event: reported, never answered. Trailing commas
// make a text no JSON; comments are allowed.
TEST_F(BrowserBridge, MessagesThatAreNotCallsOrEvents)
{
	// Three outcomes are covered: text or shapes the bridge cannot use are echoed with a prefix, a
	// call lacking a usable id gets its own message, and a well-formed event without a listener
	// passes silently. An object as id counts as missing, since there is no text to answer to.
	struct
	{
		const char* message;
		const char* out;
	} cases[] = {
		{"not json", "Event is not valid JSON: not json\n"},
		{"[1,2]", "Event is not valid JSON: [1,2]\n"},
		{R"({"type":"other"})", "Event is not valid JSON: {\"type\":\"other\"}\n"},
		{R"({"type":"rpc","method":"add"})", "Invalid RPC call: missing id or method\n"},
		{R"({"type":"rpc","id":{"a":1},"method":"add"})", "Invalid RPC call: missing id or method\n"},
		{R"({"event":"unknown","a":1})", ""},
		{R"({"type":"rpc","id":"1","method":"add",})",
			"Event is not valid JSON: {\"type\":\"rpc\",\"id\":\"1\",\"method\":\"add\",}\n"},
		{R"({"event":"done","list":[1,]})", "Event is not valid JSON: {\"event\":\"done\",\"list\":[1,]}\n"},
		{R"({/* a note */"event":"unknown"})", ""},
		// null reads as the empty name, which no event has here.
		{R"({"event":null})", ""},
		{R"({"event":["done"]})", "Event is not valid JSON: {\"event\":[\"done\"]}\n"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.message);
		EXPECT_EQ(dispatch(c.message), c.out);
	}
	// Checked once after the loop, as nothing is cleared in between: a single answer or event from
	// one of the cases would show here.
	EXPECT_TRUE(bridge.injected.empty());
	EXPECT_TRUE(events.empty());
}

TEST_F(BrowserBridge, EventParametersAsText)
{
	// Covers each conversion to text: true becomes "1", integers are printed plainly, and reals
	// get six decimals. 5000000000 does not fit in 32 bits and comes out in the real form. Null
	// and arrays become empty text but keep their key.
	EXPECT_EQ(dispatch(R"({"event":"done","count":3,"ok":true,"ratio":0.5,"name":"x","big":5000000000,)"
					   R"("neg":-2,"none":null,"list":[1]})"),
		"");
	ASSERT_EQ(events.size(), 1u);
	const std::map<std::string, std::string> expected = {{"count", "3"}, {"ok", "1"}, {"ratio", "0.500000"},
		{"name", "x"}, {"big", "5000000000.000000"}, {"neg", "-2"}, {"none", ""}, {"list", ""}};
	// Comparing whole maps also proves that the "event" member itself is not passed on as a
	// parameter.
	EXPECT_EQ(events[0], expected);

	// A null name reads as the empty one.
	bridge.page_events().push_back({"", [this](const std::map<std::string, std::string>& p) { events.push_back(p); }});
	EXPECT_EQ(dispatch(R"({"event":null,"a":"x"})"), "");
	ASSERT_EQ(events.size(), 2u);
	EXPECT_EQ(events[1], (std::map<std::string, std::string>{{"a", "x"}}));
}

TEST_F(BrowserBridge, PageLogLines)
{
	skv_test::log_capture log;
	// A message without a level is logged as information, and an unknown level drops the line.
	// Control characters come out as visible escapes, so page text cannot start a log line of its
	// own, and %s must appear literally, which shows that the text is not used as a format string.
	struct
	{
		const char* message;
		const char* line; // "" when nothing is logged
	} cases[] = {
		{R"({"type":"skyvane_log","message":"hello"})", "I/BROWSER: hello\n"},
		{R"({"type":"skyvane_log","level":"ERROR","message":"e1"})", "E/BROWSER: e1\n"},
		{R"({"type":"skyvane_log","level":"WARNING","message":"w1"})", "W/BROWSER: w1\n"},
		{R"({"type":"skyvane_log","level":"DEBUG","message":"d1"})", "D/BROWSER: d1\n"},
		{R"({"type":"skyvane_log","level":"INFO","message":"two\nlines\r\u0001%s"})",
			"I/BROWSER: two\\nlines\\r\\x01%s\n"},
		{R"({"type":"skyvane_log","level":"TRACE","message":"t1"})", ""},
		// null reads as the empty text: a level "" names no priority, a message "" is an empty line.
		{R"({"type":"skyvane_log","level":null,"message":"t1"})", ""},
		{R"({"type":"skyvane_log","level":"WARNING","message":null})", "W/BROWSER: \n"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.message);
		EXPECT_EQ(dispatch(c.message), "");
		if (*c.line)
		{
			// The log is not cleared between cases, so each expected line has to be unique in the
			// table for the count to be 1.
			EXPECT_EQ(count(log.text(), c.line), 1) << log.text();
		}
	}
	EXPECT_EQ(count(log.text(), "t1"), 0);
	EXPECT_TRUE(bridge.injected.empty());

	// A flood is cut: one line of bounded length.
	const std::string huge(100000, 'z');
	dispatch(R"({"type":"skyvane_log","message":")" + huge + "\"}");
	const std::string text = log.text();
	const size_t at = text.find("I/BROWSER: zzz");
	// Must stop the test on failure: the positions computed below make no sense without a match.
	ASSERT_NE(at, std::string::npos);
	const size_t end = text.find('\n', at);
	// The 20 leaves room for the "I/BROWSER: " prefix (11 characters) and the closing dots (3).
	EXPECT_LE(end - at, yq_browser_bridge::k_page_log_max + 20);
	EXPECT_EQ(text.substr(end - 3, 3), "...");
}

// A burst of lines at once, then a steady rate; a clock that goes back gives nothing back.
TEST(BrowserPageLogBudget, ABurstThenASteadyRate)
{
	using namespace std::chrono;
	yq_page_log_budget budget;
	const steady_clock::time_point t0{seconds(1000)};
	const int burst = int(yq_page_log_budget::k_burst);
	// Makes the given number of attempts at one instant and returns how many were granted. Time is
	// passed in, so no real waiting is needed.
	auto taken = [&](steady_clock::time_point at, int tries) {
		int n = 0;
		for (int i = 0; i < tries; ++i)
			n += budget.take(at);
		return n;
	};
	// A new budget starts full: of burst + 10 attempts the last 10 are refused, and these are what
	// take_left_out reports.
	EXPECT_EQ(taken(t0, burst + 10), burst);
	EXPECT_EQ(budget.take_left_out(), 10u);
	// Reading the number of refused lines also resets it, so the same loss is not reported twice.
	EXPECT_EQ(budget.take_left_out(), 0u);
	// The budget was empty at t0, so two seconds later it holds exactly two seconds' worth of
	// refill.
	EXPECT_EQ(taken(t0 + seconds(2), 100), int(2 * yq_page_log_budget::k_per_sec));
	EXPECT_EQ(taken(t0 + seconds(1), 100), 0) << "the clock went back";
	EXPECT_EQ(taken(t0 + hours(24), 1000), burst) << "a long pause refills no more than the burst";
	// Adds up the refusals since the last reading: 100 minus two seconds' refill, the 100 made
	// while the clock was behind, and 1000 minus the burst.
	EXPECT_EQ(budget.take_left_out(), size_t(100 - 2 * yq_page_log_budget::k_per_sec) + 100u + size_t(1000 - burst));
}

// A flood of page log lines is cut to the budget; lines of other levels or types cost nothing.
TEST_F(BrowserBridge, AFloodOfPageLogLinesIsCut)
{
	skv_test::log_capture log;
	// Taken before the first message so that the measured time covers the whole refill period. A
	// later start could make the upper limit too small on a slow machine.
	const auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < 20; ++i)
		dispatch(R"({"type":"skyvane_log","level":"TRACE","message":"t"})");
	for (int i = 0; i < 1000; ++i)
		dispatch(R"({"type":"skyvane_log","message":"flood"})");
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	const int written = count(log.text(), "I/BROWSER: flood\n");
	// At least a full burst must get through although 20 dropped TRACE lines went first.
	EXPECT_GE(written, int(yq_page_log_budget::k_burst));
	// The upper limit depends on the time really spent, because the budget refills during the
	// loop; the extra 1 absorbs rounding.
	EXPECT_LE(written, int(yq_page_log_budget::k_burst + yq_page_log_budget::k_per_sec * seconds) + 1);
	// Method calls are not log lines.
	dispatch(R"({"type":"rpc","id":"a","method":"add","params":{"a":1,"b":2}})");
	// The call arrives right after the flood has drained the log budget and must still be
	// answered.
	ASSERT_EQ(bridge.answers().size(), 1u);
}

// Text that is no message reaches standard output escaped, cut like a page log line and within
// the same budget.
TEST_F(BrowserBridge, TextThatIsNoMessageIsCutAndCounted)
{
	const std::string prefix = "Event is not valid JSON: ";
	const std::string out = dispatch(std::string(3000, 'q') + "\n<b>");
	ASSERT_EQ(out.rfind(prefix + "qqq", 0), 0u) << out.substr(0, 100);
	// The 4 is three dots plus the newline.
	EXPECT_LE(out.size(), prefix.size() + yq_browser_bridge::k_page_log_max + 4); // "..." and the line end
	// The newline inside the message must not survive, so the one that ends the printed line is
	// the only one.
	EXPECT_EQ(count(out, "\n"), 1);
	EXPECT_EQ(dispatch("a\nb"), prefix + "a\\nb\n");

	const auto start = std::chrono::steady_clock::now();
	std::string flood;
	for (int i = 0; i < 1000; ++i)
		flood += dispatch("not json");
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	const int printed = count(flood, prefix + "not json\n");
	// The two messages dispatched above have already drawn on this budget, hence burst - 2.
	EXPECT_GE(printed, int(yq_page_log_budget::k_burst) - 2);
	EXPECT_LE(printed, int(yq_page_log_budget::k_burst + yq_page_log_budget::k_per_sec * seconds) + 1);
}

// Each navigation starts from an empty registry: one wrapper per name, globals and the URL's own.
TEST_F(BrowserBridge, PageScriptPerNavigation)
{
	const std::string url = "https://id.example.test/login";
	const std::string wrapper = "window.skyvane.setBrowserSize = async function(params)";
	for (int navigation = 0; navigation < 2; ++navigation)
	{
		// Without clearing, the second pass would find the wrapper from the first one as well, and
		// the count of 1 would fail.
		bridge.clear_rpcs();
		bridge.register_rpc("setBrowserSize", [](const Json::Value&) { return Json::Value(); }, "");
		// This handler is tied to one URL. The check below asks for a longer URL that begins with
		// it and must not find the wrapper, so the match is not by prefix.
		bridge.register_rpc("onlyHere", [](const Json::Value&) { return Json::Value(); }, url);
		const std::string js = bridge.generate_rpc_javascript(url);
		EXPECT_EQ(count(js, wrapper), 1);
		EXPECT_EQ(count(js, "window.skyvane.onlyHere = "), 1);
		EXPECT_EQ(count(bridge.generate_rpc_javascript(url + "/other"), "window.skyvane.onlyHere = "), 0);
		EXPECT_EQ(count(js, "window.skyvane.version = '"), 1);
	}
	// Registered twice in one navigation: the line twice, the later handler answers.
	bridge.register_rpc("setBrowserSize", [](const Json::Value&) { return Json::Value(2); }, "");
	// Registering a name again adds a second line to the script instead of replacing the first,
	// yet a call reaches the newer handler, which answers 2.
	EXPECT_EQ(count(bridge.generate_rpc_javascript(url), wrapper), 2);
	dispatch(R"({"type":"rpc","id":"a","method":"setBrowserSize"})");
	ASSERT_EQ(bridge.answers().size(), 1u);
	EXPECT_EQ(bridge.answers()[0]["result"], Json::Value(2));
}

TEST(BrowserOrigin, OnlyTheNavigatedOriginTalks)
{
	// An origin is scheme, host and port. The host is lower-cased, a port that is the scheme's
	// default (443 for https, 80 for http) is dropped and others stay, user data is removed, and
	// the brackets of an IPv6 address are kept. Text without a host gives an empty origin.
	struct
	{
		const char* url;
		const char* origin;
	} cases[] = {
		{"https://Id.Example.test/oauth2/authorize?x=1", "https://id.example.test"},
		{"https://id.example.test:443/a", "https://id.example.test"},
		{"http://127.0.0.1:8086/login/redirect", "http://127.0.0.1:8086"},
		{"http://127.0.0.1:80", "http://127.0.0.1"},
		{"http://user:pw@[::1]:99/x", "http://[::1]:99"},
		{"about:blank", ""},
		{"no scheme", ""},
	};
	for (const auto& c : cases)
		EXPECT_EQ(yq_url_origin(c.url), c.origin) << c.url;

	recording_bridge bridge;
	// No URL has been set yet and about:blank has an empty origin; two missing origins must not
	// count as equal.
	EXPECT_FALSE(bridge.accepts_messages_from("about:blank"));
	bridge.set_bridge_url("https://id.example.test/oauth2/authorize");
	// Path and query play no part, so the page may move about within its site and keep talking to
	// the bridge.
	EXPECT_TRUE(bridge.accepts_messages_from("https://id.example.test/login?next=1"));
	// This host merely begins with the accepted one, so comparing by prefix would let it in. The
	// next check differs in the scheme alone.
	EXPECT_FALSE(bridge.accepts_messages_from("https://id.example.test.evil.test/"));
	EXPECT_FALSE(bridge.accepts_messages_from("http://id.example.test/"));
	EXPECT_FALSE(bridge.accepts_messages_from(""));
}

} // namespace
