// The account session: starting on what the store holds, the browser sign-in's token exchange,
// refreshes on demand and on schedule, logout, and what the delegate and the log hear.
#include <gtest/gtest.h>

#include <httplib.h>
#include <zlib.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/browser/yq_browser_native.h"
#include "core/installer/cdn_urls.h"
#include "core/installer/service_config.h"
#include "core/installer/yq_account_mgr.h"
#include "core/installer/yq_account_store.h"
#include "core/thread/UTL_message.h"
#include "http_test_util.h"
#include "kit/command_line.h"
#include "kit/death.h"
#include "kit/fake_identity.h"
#include "kit/http_server.h"
#include "kit/loopback_port.h"

using skv_test::account_env;
using skv_test::fake_identity_service;
using skv_test::jwks_mode;

namespace {

// Leaves a socket file at path.
void bind_socket(const std::string& path)
{
	const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
	ASSERT_GE(fd, 0);
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	ASSERT_LT(path.size(), sizeof addr.sun_path);
	std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
	EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
	::close(fd);
}

// Observer messages of the account (message 8), in order.
class session_notification_log : public UTL_notifiable
{
public:
	void ReceiveNotification(int message, int code, void*) override
	{
		if (message != k_account_notification)
			return;
		std::lock_guard<std::mutex> g(m_lock);
		m_codes.push_back(code);
	}
	std::vector<int> codes() const
	{
		std::lock_guard<std::mutex> g(m_lock);
		return m_codes;
	}

private:
	mutable std::mutex m_lock;
	std::vector<int> m_codes;
};

// An object nested `depth` levels deep: past jsoncpp's reader limit of 1000 its reader throws.
std::string nested_json(int depth)
{
	std::string text;
	for (int i = 0; i < depth; ++i)
		text += "{\"a\":";
	return text + "1" + std::string((size_t)depth, '}');
}

// The bytes gzip-compressed, as a server sends them with "Content-Encoding: gzip".
std::string gzipped(const std::string& bytes)
{
	z_stream z{};
	EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
	std::string out(deflateBound(&z, (uLong)bytes.size()), '\0');
	z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
	z.avail_in = (uInt)bytes.size();
	z.next_out = reinterpret_cast<Bytef*>(out.data());
	z.avail_out = (uInt)out.size();
	EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
	out.resize(z.total_out);
	deflateEnd(&z);
	return out;
}

class AccountSession : public ::testing::Test
{
protected:
	fake_identity_service idp;
	account_env env;
	http_test::log_capture log;

	std::string token_path() const { return env.folder() + "store/" + k_store_token_file; }
	int refresh_requests() const
	{
		int n = 0;
		for (const auto& f : idp.token_forms())
			n += f.count("grant_type") && f.at("grant_type") == "refresh_token";
		return n;
	}
	yq_account_mgr_result exchange(const std::string& code = "code-1")
	{
		return env.run(gAccountMgr.net_retrieve_and_store_access_token(code, "verifier-1", UTL_cancel_request::make_handle()));
	}
	std::optional<std::string> current_token() { return env.run(gAccountMgr.get_user_auth_token()); }
	// No access or refresh token the service issued or the test stored ever reaches the log.
	void expect_no_token_in_log(const std::vector<std::string>& tokens) const
	{
		const std::string text = log.text();
		for (const std::string& t : tokens)
		{
			if (!t.empty())
			{
				EXPECT_EQ(text.find(t), std::string::npos) << "a token reached the log";
			}
		}
	}
};

TEST_F(AccountSession, AValidStoredUserStartsSignedInAndIsRefreshedOnce)
{
	const std::string stored = idp.mint();
	env.write_jwks(idp.jwks());
	env.write_tokens(stored, "stored-refresh");
	env.start();
	EXPECT_EQ(env.delegate.events(), (std::vector<std::string>{"started(user)"}));
	ASSERT_TRUE(env.delegate.started_user().has_value());
	EXPECT_EQ(env.delegate.started_user()->name, "Test User");
	EXPECT_EQ(env.delegate.started_user()->email, "test.user@example.invalid");
	EXPECT_EQ(env.delegate.started_user()->user_id.to_string(), skv_test::k_fake_user_sub);
	EXPECT_EQ(current_token(), stored);

	env.advance(4.0);
	EXPECT_EQ(refresh_requests(), 0);
	env.advance(1.5);
	EXPECT_EQ(refresh_requests(), 1);
	EXPECT_EQ(idp.token_forms()[0].at("refresh_token"), "stored-refresh");
	EXPECT_TRUE(env.pump_until([&] { return current_token() == idp.last_access_token(); }));
	EXPECT_FALSE(env.delegate.has("logged_in")) << "a refresh is no new sign-in";
	env.end();
	expect_no_token_in_log({stored, "stored-refresh", idp.last_access_token(), idp.last_refresh_token()});
}

TEST_F(AccountSession, AnExpiredUserThatCannotBeRefreshedIsReportedAndKept)
{
	env.write_jwks(idp.jwks());
	env.write_tokens(idp.mint_expiring_in(-60), "stale-refresh");
	idp.script_token({400, "{\"error\": \"invalid_grant\"}"});
	env.start();
	EXPECT_EQ(env.delegate.events(), (std::vector<std::string>{"expired", "started(none)"}));
	EXPECT_TRUE(std::filesystem::exists(token_path()));
	EXPECT_EQ(current_token(), std::nullopt);
	EXPECT_NE(log.text().find("async OAUTH2 token refresh failed: "), std::string::npos);
}

TEST_F(AccountSession, EndingRightAfterTheStartReportsOnlyTheEnd)
{
	env.write_jwks(idp.jwks());
	env.write_tokens(idp.mint(), "r");
	gAccountMgr.start_session(env.folder(), &env.delegate);
	gAccountMgr.end_session();
	EXPECT_TRUE(env.pump_until([&] { return env.delegate.has("ended"); }));
	env.settle();
	EXPECT_EQ(env.delegate.events(), (std::vector<std::string>{"ended"}));
}

TEST_F(AccountSession, SignInRefreshAndLogout)
{
	session_notification_log notes;
	env.start();
	EXPECT_EQ(env.delegate.events(), (std::vector<std::string>{"started(none)"}));
	EXPECT_NE(log.text().find("No login credentials found"), std::string::npos);

	// The exchange sends every value percent-encoded; the service reads them back intact.
	const yq_account_mgr_result r = exchange("a+b/c=d&e");
	EXPECT_EQ(r.status, yq_result_ok) << error_str(r.error.value_or(err_code_ok));
	ASSERT_EQ(idp.token_forms().size(), 1u);
	const auto form = idp.token_forms()[0];
	EXPECT_EQ(form.at("grant_type"), "authorization_code");
	EXPECT_EQ(form.at("client_id"), skv_test::k_fake_client_id);
	EXPECT_EQ(form.at("code_verifier"), "verifier-1");
	EXPECT_EQ(form.at("code"), "a+b/c=d&e");
	EXPECT_EQ(form.at("redirect_uri").rfind("http://127.0.0.1:", 0), 0u);
	EXPECT_TRUE(env.pump_until([&] { return env.delegate.has("logged_in"); }));
	EXPECT_TRUE(std::filesystem::exists(token_path()));

	// The issued refresh token ("refresh-1-a+b/c=d&e") goes back unchanged.
	const std::string first_refresh = idp.last_refresh_token();
	EXPECT_EQ(env.run(gAccountMgr.net_refresh_and_store_access_token(UTL_cancel_request::make_handle())).status, yq_result_ok);
	EXPECT_EQ(idp.token_forms().back().at("refresh_token"), first_refresh);
	EXPECT_EQ(current_token(), idp.last_access_token());

	// Logout removes only the token file.
	EXPECT_EQ(env.run(gAccountMgr.logout()).status, yq_result_ok);
	EXPECT_TRUE(env.pump_until([&] { return env.delegate.has("logged_out"); }));
	EXPECT_FALSE(std::filesystem::exists(token_path()));
	EXPECT_TRUE(std::filesystem::exists(env.folder() + "store/" + k_store_jwks_file));
	EXPECT_EQ(current_token(), std::nullopt);
	env.settle();
	const std::vector<int> codes = notes.codes();
	EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 1);
	EXPECT_EQ(codes.back(), 2);
	EXPECT_EQ(env.delegate.events(), (std::vector<std::string>{"started(none)", "logged_in", "logged_out"}));
	expect_no_token_in_log({idp.last_access_token(), first_refresh, idp.last_refresh_token()});

	// Without a token file logout still succeeds and is reported.
	EXPECT_EQ(env.run(gAccountMgr.logout()).status, yq_result_ok);
	EXPECT_TRUE(env.pump_until([&] {
		const auto e = env.delegate.events();
		return std::count(e.begin(), e.end(), "logged_out") == 2;
	}));
}

// internal_ensure_valid_user on a turn of the session's queue, as its callers hold one.
async_func<yq_account_mgr_result> ensure_valid_user()
{
	yq_account_mgr::q_releaser turn = co_await gAccountMgr.WAIT_FOR_SERIAL_QUEUE_SAFELY(ctx_pool_background);
	co_return co_await gAccountMgr.internal_ensure_valid_user(UTL_cancel_request::make_handle(), turn);
}

// Before a request that needs a fresh token: nobody signed in, a token still valid (nothing is
// sent), an expired one refreshed and saved (no second sign-in reported), and one whose refresh
// is refused (reported as expired, the user kept).
TEST_F(AccountSession, EnsuringAValidUser)
{
	env.start();
	yq_account_mgr_result r = env.run(ensure_valid_user());
	EXPECT_EQ(r.status, yq_result_no_user);
	ASSERT_TRUE(r.error.has_value());
	EXPECT_EQ(r.error->number(), 20030);

	ASSERT_EQ(exchange().status, yq_result_ok);
	size_t sent = idp.token_forms().size();
	EXPECT_EQ(env.run(ensure_valid_user()).status, yq_result_ok);
	EXPECT_EQ(idp.token_forms().size(), sent);

	Json::Value expired;
	expired["access_token"] = idp.mint_expiring_in(-60);
	expired["refresh_token"] = "r-expired";
	idp.script_token({200, Json::FastWriter().write(expired)});
	ASSERT_EQ(exchange().status, yq_result_ok);
	EXPECT_EQ(current_token(), expired["access_token"].asString());
	EXPECT_EQ(env.run(ensure_valid_user()).status, yq_result_ok);
	ASSERT_EQ(idp.token_forms().size(), sent + 2);
	EXPECT_EQ(idp.token_forms().back().at("refresh_token"), "r-expired");
	EXPECT_EQ(current_token(), idp.last_access_token());
	EXPECT_EQ(env.run(yq_account_mgr::user::make_user_from_disk_ON_RUNLOOP(env.folder(), UTL_cancel_request::make_handle(),
				  {}))->access_token,
		idp.last_access_token());

	idp.script_token({200, Json::FastWriter().write(expired)});
	ASSERT_EQ(exchange().status, yq_result_ok);
	idp.script_token({400, "{}"});
	EXPECT_EQ(env.run(ensure_valid_user()).status, yq_result_rejected);
	EXPECT_TRUE(env.pump_until([&] { return env.delegate.has("expired"); }));
	EXPECT_EQ(current_token(), expired["access_token"].asString());
	env.settle();
	const std::vector<std::string> events = env.delegate.events();
	EXPECT_EQ(std::count(events.begin(), events.end(), "logged_in"), 1);
}

// "--debug_identity" switches the session's debug lines on; without it none is written.
TEST_F(AccountSession, TheDebugOptionWritesTheDebugLines)
{
	env.start(false);
	env.end();
	EXPECT_EQ(log.text().find("D/IDENT"), std::string::npos) << log.text();
	skv_test::set_command_line({"--debug_identity"});
	env.start(false);
	skv_test::set_command_line({});
	EXPECT_NE(log.text().find("D/IDENT: Calling for session START"), std::string::npos) << log.text();
}

// A token reply with good tokens and a trailing comma, which the replies' reader refuses.
std::string with_trailing_comma(const fake_identity_service& idp)
{
	Json::Value reply;
	reply["access_token"] = idp.mint();
	reply["refresh_token"] = "r";
	std::string text = Json::FastWriter().write(reply);
	text.insert(text.rfind('}'), ",");
	return text;
}

TEST_F(AccountSession, TokenEndpointFailures)
{
	env.start();
	struct
	{
		const char* what;
		int status;
		std::string body;
		int expect;
	} cases[] = {
		{"200 not JSON", 200, "<html>oops</html>", yq_result_failed},
		{"200 with a trailing comma", 200, with_trailing_comma(idp), yq_result_failed},
		{"code expired", 400, "{\"reason_code\": 11}", yq_result_rejected},
		{"code invalid", 400, "{\"reason_code\": 3}", yq_result_invalid_code},
		{"code invalid, after a comment", 400, "// why\n{\"reason_code\": 3}", yq_result_invalid_code},
		{"code expired, with a trailing comma", 400, "{\"reason_code\": 11,}", yq_result_failed},
		{"other reason", 400, "{\"reason_code\": 7}", yq_result_failed},
		{"reason not a number", 400, "{\"reason_code\": \"11\"}", yq_result_failed},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		idp.script_token({c.status, c.body});
		EXPECT_EQ(exchange().status, c.expect);
	}
	EXPECT_FALSE(env.delegate.has("logged_in"));

	// A request cancelled before its turn sends nothing.
	const size_t sent = idp.token_forms().size();
	auto cancel = UTL_cancel_request::make_handle();
	cancel->request_cancel();
	EXPECT_EQ(env.run(gAccountMgr.net_retrieve_and_store_access_token("c", "v", cancel)).status, yq_result_cancelled);
	EXPECT_EQ(idp.token_forms().size(), sent);

	// Refresh: nobody signed in; then a refused refresh and a 200 that is not JSON keep the user.
	EXPECT_EQ(env.run(gAccountMgr.net_refresh_and_store_access_token(UTL_cancel_request::make_handle())).status,
		yq_result_no_user);
	// The same through a callback: delivered once, on the run loop; invoked again, it is empty.
	std::vector<int> delivered;
	gAccountMgr.net_refresh_and_store_access_token(UTL_cancel_request::make_handle(),
		{ctx_main_runloop, [&](yq_account_mgr_result r) { delivered.push_back(r.status); }});
	EXPECT_TRUE(env.pump_until([&] { return !delivered.empty(); }));
	yq_account_mgr::callback<yq_account_mgr_result> once{ctx_main_runloop,
		[&](yq_account_mgr_result r) { delivered.push_back(r.status); }};
	once.invoke({yq_result_cancelled, std::nullopt});
	once.invoke({yq_result_failed, std::nullopt});
	env.settle();
	EXPECT_EQ(delivered, (std::vector<int>{yq_result_no_user, yq_result_cancelled}));
	ASSERT_EQ(exchange().status, yq_result_ok);
	const std::string signed_in = idp.last_access_token();
	for (const auto& reply : {fake_identity_service::token_reply{400, "{}"}, fake_identity_service::token_reply{200, "nope"},
			 fake_identity_service::token_reply{200, with_trailing_comma(idp)}})
	{
		idp.script_token(reply);
		EXPECT_EQ(env.run(gAccountMgr.net_refresh_and_store_access_token(UTL_cancel_request::make_handle())).status,
			yq_result_rejected);
		EXPECT_EQ(current_token(), signed_in);
		EXPECT_EQ(env.run(yq_account_mgr::user::make_user_from_disk_ON_RUNLOOP(env.folder(),
					  UTL_cancel_request::make_handle(), {}))->access_token,
			signed_in);
	}
}

// A refused code exchange is logged twice (the HTTP client's request, the session's reply): the
// request's keys show, its secrets and whatever secret the reply echoes do not.
TEST_F(AccountSession, AFailedExchangeLogsKeysNotSecrets)
{
	env.start(false);
	const std::string code = "c0de-7f3a+b/=&x";
	const std::string verifier = "v3rifier-Qz81_f00~bar.baz-0123456789abcdefgh";
	const std::string secret = "s3cret-of-the-client";
	const std::string token = idp.mint();
	struct
	{
		const char* what;
		std::string reply;
		const char* shown; // a harmless part of the reply that helps support
	} cases[] = {
		{"plain error", R"({"error": "invalid_grant", "reason_code": 9})", "invalid_grant"},
		{"reply echoes the request", R"({"error": "invalid_request", "code": ")" + code + R"(", "code_verifier": ")" + verifier +
			R"(", "client_secret": ")" + secret + R"(", "id_token": ")" + token + R"("})", "invalid_request"},
		{"form echo", "code=" + code + "&client_secret=" + secret + "&session=" + token, "bytes of application/json, not JSON"},
		{"page echo", "<html>" + code + " " + verifier + " " + token + "</html>", nullptr},
		// A comment is no member: strict JSON or nothing of the body at all.
		{"JSON with a comment", R"({"error": "invalid_grant"} // access_token=)" + token + " code=" + code,
			"bytes of application/json, not JSON"},
		{"JSON with a comment inside", R"({"error": /* )" + verifier + R"( */ "invalid_grant"})",
			"bytes of application/json, not JSON"},
		{"nested too deep", nested_json(1500), "bytes of application/json, not JSON"},
		{"the description echoes the request", R"({"error": "invalid_grant", "error_description": "code )" + code +
			R"( has no verifier )" + verifier + R"("})", "code {redacted} has no verifier {redacted}"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		http_test::log_capture log;
		idp.script_token({400, c.reply});
		EXPECT_EQ(env.run(gAccountMgr.net_retrieve_and_store_access_token(code, verifier, UTL_cancel_request::make_handle()))
					  .status,
			yq_result_failed);
		const std::string text = log.text();
		EXPECT_NE(text.find("Post request failed with http error: 400"), std::string::npos) << text;
		EXPECT_NE(text.find("Failed to get Access Token. Http Code is: 400"), std::string::npos) << text;
		for (const char* key : {"grant_type=authorization_code", "&client_id=", "&code_verifier=", "&redirect_uri=http", "&code="})
			EXPECT_NE(text.find(key), std::string::npos) << key;
		if (c.shown)
		{
			EXPECT_NE(text.find(c.shown), std::string::npos) << text;
		}
		for (const std::string& v : {code, UTL_http_encode_parameter(code), verifier, secret, token, std::string("c0de-7f3a")})
			EXPECT_EQ(text.find(v), std::string::npos) << v << " reached the log:\n" << text;
	}
	EXPECT_FALSE(env.delegate.has("logged_in"));
}

// Whatever a server or a page sends may be nested past the JSON reader's limit: every site takes it
// as text that does not parse (a throw would end the program from inside a coroutine).
TEST_F(AccountSession, DeeplyNestedJsonIsNotParsedAtEverySite)
{
	const std::string deep = nested_json(1500);
	env.start(false);
	ASSERT_EQ(exchange().status, yq_result_ok);
	const std::string signed_in = idp.last_access_token();
	auto refresh = [&] { return env.run(gAccountMgr.net_refresh_and_store_access_token(UTL_cancel_request::make_handle())); };
	auto key_set = [&](int status) {
		idp.server().on("GET", "/.well-known/jwks.json", [&, status](const httplib::Request&, httplib::Response& res) {
			res.status = status;
			res.set_content(deep, "application/json");
		});
		const err_code_t e =
			env.run(yq_account_mgr::user::net_update_jwks_cache(env.folder(), UTL_cancel_request::make_handle(), {}));
		idp.serve_jwks(jwks_mode::full);
		return e.ok();
	};
	struct
	{
		const char* site;
		std::function<bool()> refused; // the body was taken for what it is: not JSON
	} cases[] = {
		{"token reply", [&] { idp.script_token({200, deep}); return exchange().status == yq_result_failed; }},
		{"token error reply", [&] { idp.script_token({400, deep}); return exchange().status == yq_result_failed; }},
		{"refresh reply", [&] { idp.script_token({200, deep}); return refresh().status == yq_result_rejected; }},
		{"refresh error reply", [&] { idp.script_token({400, deep}); return refresh().status == yq_result_rejected; }},
		{"key set", [&] { return !key_set(200); }},
		{"key set error reply", [&] { return !key_set(500); }},
		{"token claims", [&] { return !UTL_jwt_get_claims("eyJhbGciOiJSUzI1NiJ9." + UTL_jwt_base64url_encode(deep) + ".c2ln"); }},
		{"redaction", [&] { return UTL_http_log_body(deep, {"a"}) == "{redacted}"; }},
		{"page message", [&] { return yq_browser_bridge::parse_rpc_message(deep)["type"] == "error"; }},
		{"CDN address list",
			[&] {
				std::vector<std::string> urls(1);
				return !UTL_parse_cdn_urls_tower(std::vector<uint8_t>(deep.begin(), deep.end()), urls);
			}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.site);
		EXPECT_TRUE(c.refused());
	}
	EXPECT_EQ(current_token(), signed_in);
}

// The service's replies are read into memory whole: past 1 MiB, as received after decompression,
// a reply is refused with a line that says so.
TEST_F(AccountSession, IdentityRepliesAreCappedAfterDecompression)
{
	env.start(false);
	// Valid JSON all the way: only its size is wrong.
	const std::string padding(k_identity_max_reply_bytes, ' ');
	const std::string big_key_set = gzipped(idp.jwks() + padding);
	ASSERT_LT(big_key_set.size(), 64u * 1024);
	idp.server().on("GET", "/.well-known/jwks.json", [big_key_set](const httplib::Request&, httplib::Response& res) {
		res.set_header("Content-Encoding", "gzip");
		res.set_content(big_key_set, "application/octet-stream");
	});
	EXPECT_EQ((uint32_t)env.run(yq_account_mgr::user::net_update_jwks_cache(env.folder(), UTL_cancel_request::make_handle(), {}))
				  .code,
		http_err_too_large);
	EXPECT_FALSE(std::filesystem::exists(env.folder() + "store/" + k_store_jwks_file));
	idp.serve_jwks(jwks_mode::full);

	Json::Value reply;
	reply["access_token"] = idp.mint();
	reply["refresh_token"] = "r";
	idp.script_token({200, Json::FastWriter().write(reply) + padding});
	const yq_account_mgr_result r = exchange();
	EXPECT_EQ(r.status, yq_result_failed);
	EXPECT_EQ((uint32_t)r.error.value_or(err_code_ok).code, http_err_too_large);
	EXPECT_EQ(log.text().find("Accepting user"), std::string::npos);
	EXPECT_NE(log.text().find("The identity service's reply is larger than 1048576 bytes: refused."), std::string::npos)
		<< log.text();
}

// The service may keep a refresh token and leave it out of its reply: the stored one stays.
TEST_F(AccountSession, ARefreshReplyWithoutARefreshTokenKeepsTheStoredOne)
{
	env.start(false);
	ASSERT_EQ(exchange().status, yq_result_ok);
	const std::string kept = idp.last_refresh_token();
	Json::Value reply;
	reply["access_token"] = idp.mint();
	idp.script_token({200, Json::FastWriter().write(reply)});
	ASSERT_EQ(env.run(gAccountMgr.net_refresh_and_store_access_token(UTL_cancel_request::make_handle())).status, yq_result_ok);
	EXPECT_EQ(current_token(), reply["access_token"].asString());
	EXPECT_EQ(env.run(yq_account_mgr::user::make_user_from_disk_ON_RUNLOOP(env.folder(), UTL_cancel_request::make_handle(), {}))
				  ->refresh_token,
		kept);
	ASSERT_EQ(env.run(gAccountMgr.net_refresh_and_store_access_token(UTL_cancel_request::make_handle())).status, yq_result_ok);
	EXPECT_EQ(idp.token_forms().back().at("refresh_token"), kept);
}

// A refresh that fails, however it fails, logs what went wrong and nothing of the user's tokens,
// even where the reply echoes them under a key whose value is shown.
TEST_F(AccountSession, AFailedRefreshLogsNoToken)
{
	env.start(false);
	ASSERT_EQ(exchange().status, yq_result_ok);
	const std::string access = idp.last_access_token();
	const std::string refresh = idp.last_refresh_token();
	const std::string online = ins_services().identity_url;
	struct
	{
		const char* what;
		fake_identity_service::token_reply reply;
		bool offline;
		const char* shown;
	} cases[] = {
		{"refused", {400, R"({"error": "invalid_grant"})"}, false, "invalid_grant"},
		{"the description echoes the token", {400, R"({"error": "invalid_grant", "error_description": "token )" + refresh + R"( was revoked"})"},
			false, "token {redacted} was revoked"},
		{"the error holds the tokens", {400, R"({"error": {"refresh_token": ")" + refresh + R"(", "access_token": ")" + access + R"("}})"},
			false, R"({"error":{"access_token":"{redacted}","refresh_token":"{redacted}"}})"},
		{"a long error", {400, R"({"error": ")" + std::string(300, 'x') + refresh + R"("})"}, false, "\"error\":\"{redacted}\""},
		{"not JSON", {400, R"({"error": "x", )" + refresh}, false, "not JSON"},
		{"nested too deep", {400, nested_json(1500)}, false, "not JSON"},
		{"no network", {}, true, "Refresh Error Code is: 0"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		http_test::log_capture case_log;
		if (c.offline)
			ins_services().identity_url = "http://127.0.0.1:" + std::to_string(skv_test::unused_loopback_port());
		else
			idp.script_token(c.reply);
		EXPECT_EQ(env.run(gAccountMgr.net_refresh_and_store_access_token(UTL_cancel_request::make_handle())).status,
			yq_result_rejected);
		ins_services().identity_url = online;
		const std::string text = case_log.text();
		EXPECT_NE(text.find(c.shown), std::string::npos) << text;
		for (const std::string& t : {access, refresh, UTL_http_encode_parameter(refresh)})
			EXPECT_EQ(text.find(t), std::string::npos) << "a token reached the log:\n" << text;
	}
	EXPECT_EQ(current_token(), access);
}

// The exchange, the refresh and the key set go where they are sent: a redirect hands nothing on
// (the code, the verifier and the refresh token travel in the body, which libcurl would resend
// to any host), and the request fails with its reason in the log.
TEST_F(AccountSession, IdentityRequestsFollowNoRedirect)
{
	skv_test::http_test_server elsewhere;
	env.start(false);
	idp.script_token({307, "", elsewhere.url("/steal")});
	const yq_account_mgr_result r = exchange("c0de");
	EXPECT_EQ(r.status, yq_result_failed);
	EXPECT_EQ((uint32_t)r.error.value_or(err_code_ok).code, http_err_redirect_refused);
	EXPECT_NE(log.text().find("Refused to follow the redirect (http 307) of URL " + idp.issuer() + "/oauth2/token"),
		std::string::npos) << log.text();
	EXPECT_FALSE(env.delegate.has("logged_in"));

	ASSERT_EQ(exchange().status, yq_result_ok);
	const std::string signed_in = idp.last_access_token();
	idp.script_token({308, "", elsewhere.url("/steal")});
	EXPECT_EQ(env.run(gAccountMgr.net_refresh_and_store_access_token(UTL_cancel_request::make_handle())).status,
		yq_result_rejected);
	EXPECT_EQ(current_token(), signed_in);

	idp.server().on("GET", "/.well-known/jwks.json", [&](const httplib::Request&, httplib::Response& res) {
		res.status = 302;
		res.set_header("Location", elsewhere.url("/keys"));
	});
	EXPECT_EQ((uint32_t)env.run(yq_account_mgr::user::net_update_jwks_cache(env.folder(), UTL_cancel_request::make_handle(), {}))
				  .code,
		http_err_redirect_refused);
	EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests()[0].path;
	expect_no_token_in_log({signed_in, idp.last_refresh_token(), "c0de"});
}

// A stored sign-in that cannot be checked now is kept on disk: the session starts signed out (an
// expired one that cannot be refreshed is reported as expired), and the next session start, once
// the check can be made, is signed in from it. Nothing tries again in between.
TEST_F(AccountSession, AStoredUserThatCannotBeCheckedIsKeptForTheNextStart)
{
	const std::string online = ins_services().identity_url;
	const std::string offline = "http://127.0.0.1:" + std::to_string(skv_test::unused_loopback_port());
	const std::string jwks_path = env.folder() + "store/" + k_store_jwks_file;
	struct
	{
		const char* what;
		std::string token;
		std::function<void()> set_up;
		std::function<void()> back;
		bool refreshed; // the token is renewed once the service is back
	} cases[] = {
		{"no key set, the service failing", idp.mint(),
			[&] {
				std::filesystem::remove(jwks_path);
				idp.serve_jwks(jwks_mode::fail_500);
			},
			[&] { idp.serve_jwks(jwks_mode::full); }, false},
		{"a damaged key set, no network", idp.mint(),
			[&] {
				env.write_jwks("not a key set");
				ins_services().identity_url = offline;
			},
			[&] { ins_services().identity_url = online; }, false},
		{"an expired token, no network to refresh it", idp.mint_expiring_in(-60),
			[&] {
				env.write_jwks(idp.jwks());
				ins_services().identity_url = offline;
			},
			[&] { ins_services().identity_url = online; }, true},
		// Opening a socket fails also for root, as a file without read permission fails for a user.
		{"a token file that cannot be opened", idp.mint(),
			[&] {
				env.write_jwks(idp.jwks());
				std::filesystem::rename(token_path(), token_path() + ".aside");
				bind_socket(token_path());
			},
			[&] {
				std::filesystem::remove(token_path());
				std::filesystem::rename(token_path() + ".aside", token_path());
			},
			false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		http_test::log_capture case_log;
		env.write_tokens(c.token, "stored-refresh");
		c.set_up();
		env.start();
		EXPECT_EQ(env.delegate.events(), c.refreshed ? (std::vector<std::string>{"expired", "started(none)"})
													 : (std::vector<std::string>{"started(none)"}));
		EXPECT_TRUE(std::filesystem::exists(token_path())) << "the refresh token was lost";
		EXPECT_EQ(current_token(), std::nullopt);
		EXPECT_NE(case_log.text().find(c.refreshed ? "async OAUTH2 token refresh failed" : "Unexpected user error"),
			std::string::npos)
			<< case_log.text();
		c.back();
		env.advance(60.0);
		EXPECT_EQ(current_token(), std::nullopt) << "signed in behind the user's back";
		env.end();
		env.delegate.clear();

		env.start();
		EXPECT_EQ(env.delegate.events(), (std::vector<std::string>{"started(user)"}));
		EXPECT_EQ(current_token(), c.refreshed ? idp.last_access_token() : c.token);
		env.end();
		env.delegate.clear();
		UTL_jwt_pin_clock_for_tests(0);
	}
	expect_no_token_in_log({idp.last_access_token(), "stored-refresh"});
}

// Only a file that is corrupt, or a token the service's own fresh key set refuses, is deleted.
TEST_F(AccountSession, AStoredUserThatIsRefusedIsDeleted)
{
	Json::Value foreign = idp.claims();
	foreign["iss"] = "https://identity.elsewhere.example";
	struct
	{
		const char* what;
		std::function<void()> store;
	} cases[] = {
		{"signed with another key", [&] { env.write_tokens(idp.mint(idp.claims(), "RS256", skv_test::k_fake_kid, true), "r"); }},
		{"another issuer", [&] { env.write_tokens(idp.mint(foreign), "r"); }},
		{"a corrupt file", [&] { ASSERT_EQ(store_write_lines(env.folder(), k_store_token_file, {"S1.eyJ"}), store_written); }},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		env.write_jwks(idp.jwks());
		c.store();
		env.start();
		EXPECT_EQ(env.delegate.events(), (std::vector<std::string>{"started(none)"}));
		EXPECT_FALSE(std::filesystem::exists(token_path()));
		env.advance(60.0);
		EXPECT_FALSE(env.delegate.has("logged_in"));
		env.end();
		env.delegate.clear();
	}
}

// A token file others could read may have been copied: the session starts signed out as with
// nothing stored, the stored refresh token never reaches the service, no later start signs in
// from it, and a new sign-in is stored as usual.
TEST_F(AccountSession, AStoredUserOthersCouldReadIsSpent)
{
	env.write_jwks(idp.jwks());
	auto stored_refresh_sent = [&] {
		for (const auto& f : idp.token_forms())
			if (f.count("refresh_token") && f.at("refresh_token") == "stored-refresh")
				return true;
		return false;
	};
	std::vector<std::string> tokens = {"stored-refresh"};
	for (mode_t mode : {0640, 0604, 0620})
	{
		SCOPED_TRACE(mode);
		http_test::log_capture case_log;
		tokens.push_back(idp.mint_expiring_in(-60)); // only the refresh token could sign in
		env.write_tokens(tokens.back(), "stored-refresh");
		ASSERT_EQ(::chmod(token_path().c_str(), mode), 0);
		for (int start = 0; start < 2; ++start)
		{
			env.start();
			EXPECT_EQ(env.delegate.events(), (std::vector<std::string>{"started(none)"}));
			EXPECT_EQ(current_token(), std::nullopt);
			EXPECT_FALSE(std::filesystem::exists(token_path()));
			env.advance(60.0);
			EXPECT_FALSE(env.delegate.has("logged_in"));
			env.end();
			env.delegate.clear();
		}
		EXPECT_FALSE(stored_refresh_sent());
		EXPECT_NE(case_log.text().find("the file was removed and the user has to sign in again"), std::string::npos)
			<< case_log.text();
		env.start();
		ASSERT_EQ(exchange().status, yq_result_ok);
		EXPECT_EQ(current_token(), idp.last_access_token());
		EXPECT_TRUE(std::filesystem::exists(token_path()));
		env.end();
		env.delegate.clear();
		tokens.push_back(idp.last_access_token());
		tokens.push_back(idp.last_refresh_token());
	}
	expect_no_token_in_log(tokens);
}

TEST_F(AccountSession, TheScheduledRefreshChain)
{
	env.start();
	ASSERT_EQ(exchange().status, yq_result_ok); // an hour left: refresh every 600 s
	env.advance(599.0);
	EXPECT_EQ(refresh_requests(), 0);
	env.advance(2.0);
	EXPECT_EQ(refresh_requests(), 1);
	// The success starts exactly one new periodic task.
	env.advance(601.0);
	EXPECT_EQ(refresh_requests(), 2);

	// A failure retries after the old token's period.
	idp.script_token({400, "{}"});
	env.advance(601.0);
	EXPECT_EQ(refresh_requests(), 3);
	env.advance(601.0);
	EXPECT_EQ(refresh_requests(), 4);

	// Logout while a task waits: it ends at its turn without a request.
	EXPECT_EQ(env.run(gAccountMgr.logout()).status, yq_result_ok);
	env.advance(601.0);
	EXPECT_EQ(refresh_requests(), 4);
	EXPECT_NE(log.text().find("Scheduled AUTH refresh (long-term) was cancelled while waiting for scheduled interval"),
		std::string::npos);
}

TEST_F(AccountSession, RefreshPeriods)
{
	Json::Value claims = idp.claims();
	struct
	{
		int left; // seconds of the token from now; a minute past a boundary, as the clock runs on
		float period;
	} cases[] = {
		{-60, 30.0f}, {599, 30.0f}, {660, 600.0f}, {3600, 600.0f}, {86460, 1800.0f}, {604860, 5400.0f},
		{12 * 86400 + 60, 86400.0f},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.left);
		yq_account_mgr::user u(env.folder(), idp.mint_expiring_in(c.left), "r", claims);
		EXPECT_EQ(yq_account_mgr::calc_auth_refresh_period(u), c.period);
	}
	claims.removeMember("exp");
	yq_account_mgr::user no_exp(env.folder(), idp.mint(claims), "r", claims);
	EXPECT_EQ(yq_account_mgr::calc_auth_refresh_period(no_exp), 30.0f);
}

TEST(AccountSessionTls, TheExchangeOverHttps)
{
	fake_identity_service idp(true);
	account_env env;
	env.start(false);
	const yq_account_mgr_result r =
		env.run(gAccountMgr.net_retrieve_and_store_access_token("c", "v", UTL_cancel_request::make_handle()));
	EXPECT_EQ(r.status, yq_result_ok) << error_str(r.error.value_or(err_code_ok));
	EXPECT_EQ(env.run(gAccountMgr.get_user_auth_token()), idp.last_access_token());
	EXPECT_EQ(idp.jwks_hits(), 1);
}

// Misuse of the session ends the program with the condition's text.
TEST(AccountSessionDeathTest, MisuseEndsTheProgram)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	skv_test::recording_account_delegate d;
	const struct
	{
		std::function<void()> misuse;
		const char* text;
	} cases[] = {
		{[] { gAccountMgr.end_session(); }, "session_was_running"},
		{[] { gAccountMgr.get_user_auth_token(yq_account_mgr::callback<std::optional<std::string>>{ctx_inline, nullptr}); },
			"m_session_running_EXTERNAL"},
		{[&] {
			 gAccountMgr.start_session("/nonexistent/", &d);
			 gAccountMgr.start_session("/nonexistent/", &d);
		 },
			"!session_was_running"},
	};
	for (const auto& c : cases)
		EXPECT_DEATH(
			{
				skv_test::show_alerts_on_stderr();
				skv_test::runloop_owner loop;
				loop.start();
				c.misuse();
			},
			c.text);
}

} // namespace
