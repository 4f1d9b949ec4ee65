/*
 * Keeps one user signed in: loads stored tokens, checks them against the identity service's key
 * set, exchanges login codes, refreshes tokens and tells a delegate. Work on the user takes a turn
 * on one serial queue; a `turn` parameter shows that the caller holds it. start_session comes
 * first and end_session last: both flip an external flag at once and an internal flag within their
 * own turn. Accepted tokens end in accept_user, which replaces the user and restarts the periodic
 * refresh and the avatar fetch. Cancel handles stop that background work on logout, session end or
 * replacement.
 */
#include "core/installer/yq_account_mgr.h"

#include <algorithm>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <strings.h>

#include "core/algo/json_utils.h"
#include "core/files/ymap.h"
#include "core/installer/http_download.h"
#include "core/installer/service_config.h"
#include "core/installer/yq_account_store.h"
#include "core/thread/UTL_message.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/assert.h"
#include "core/types/hl_string.h"
#include "core/types/program_info.h"
#include "core/types/log.h"
#include "core/web/yq_web_server.h"

yq_account_mgr gAccountMgr;

namespace {

// Read by run_periodic_refresh before each wait, which asserts that both its timer list and its
// clock are set, so it must be installed before a session accepts a user.
yq_account_timer s_timer;

UTL_http_req identity_request(const std::string& path, const yq_account_mgr::cancel_handle& cancel)
{
	UTL_http_req r;
	r.url = ins_services().identity_url + path;
	r.user_agent = UTL_program_info::http_user_agent_product_string();
	r.cancel = cancel;
	r.completion_context = http_ctx_inline;
	// The service answers where it is asked: a redirect could hand a body or a key set to anyone.
	r.options.flags |= http_opt_no_redirect;
	// Counted as received, after decompression: a small compressed reply may inflate to anything.
	r.max_body_bytes = k_identity_max_reply_bytes;
	return r;
}

// A reply cut at the size limit is a failure of its own, and what arrived of it is no reply.
void refuse_oversized(UTL_http_result& r)
{
	// Callers run this straight after the download, before they look at the result. The error
	// stays in place for their failure paths, while the emptied body keeps a cut-off reply from
	// being parsed or logged.
	if ((uint32_t)r.error.code != http_err_too_large)
		return;
	skyvane_log_write(LOG_ERROR, "IDENT", "The identity service's reply is larger than %llu bytes: refused.",
		(unsigned long long)k_identity_max_reply_bytes);
	r.body.clear();
}

std::string body_text(const UTL_http_result& r) { return std::string(r.body.begin(), r.body.end()); }

// The reply's type as the server named it, shown only as plain characters.
std::string content_type_of(const UTL_http_result& r)
{
	static const char k_name[] = "content-type:";
	for (const std::string& line : r.headers)
	{
		// HTTP header names ignore case, hence strncasecmp. The name is compared without its
		// terminating NUL, so 13 characters must match.
		if (line.size() < sizeof k_name - 1 || strncasecmp(line.c_str(), k_name, sizeof k_name - 1) != 0)
			continue;
		std::string type;
		// Keeps printable ASCII, at most 64 characters, and skips leading spaces: " text/html\r\n"
		// becomes "text/html". Line ends never reach the log this way.
		for (char c : line.substr(sizeof k_name - 1))
			if (c >= ' ' && c < 0x7f && type.size() < 64 && !(c == ' ' && type.empty()))
				type += c;
		while (!type.empty() && type.back() == ' ')
			type.pop_back();
		return type;
	}
	return std::string();
}

// Bodies of failed replies go to the log with their keys, and values only of the members that
// say what went wrong, never holding the request's own secrets. Anything but strict JSON (a page,
// a form, JSON with comments) could hold anything where a key would be: only its length and type
// are logged.
std::string loggable_body(const UTL_http_result& r, std::initializer_list<std::string_view> secrets = {})
{
	const std::string text = body_text(r);
	if (text.empty())
		return text;
	Json::Value root;
	if (UTL_http_parse_strict_json(text, root))
		return UTL_http_log_body(text, {"error", "error_description", "reason_code"}, secrets);
	const std::string type = content_type_of(r);
	return stl_printf("(%zu bytes of %s, not JSON)", text.size(), type.empty() ? "unknown type" : type.c_str());
}

std::string claim_text(const Json::Value& object, const char* name)
{
	// A non-object, a missing member and a member that is no string all read as an empty string,
	// so callers cannot tell them apart. The object test comes first because jsoncpp's lookup by
	// name accepts only objects and null.
	if (!object.isObject())
		return std::string();
	const Json::Value& v = object[name];
	return v.isString() ? v.asString() : std::string();
}

const Json::Value& account_claims(const Json::Value& claims)
{
	// Static because a reference is returned: a local null value would be gone before the caller
	// used it. Otherwise the reference points into `claims`, which must outlive it.
	static const Json::Value k_null;
	return claims.isObject() && claims.isMember("orrinth") ? claims["orrinth"] : k_null;
}

} // namespace

// Named, not file-local: coroutine frames of the class's members hold one.
namespace yq_account_tokens {
// Tokens as the service sent them, not yet checked; a member is empty when the reply did not hold
// it as a string.
struct token_pair
{
	std::string access_token;
	std::string refresh_token;
};
} // namespace yq_account_tokens
using yq_account_tokens::token_pair;

namespace {

token_pair tokens_of(const UTL_http_result& r)
{
	// There is no error result: a body that does not parse, or is no object, leaves both tokens
	// empty. The callers pass the pair on to make_user_from_tokens, which checks the access token.
	token_pair t;
	Json::Value root;
	// As jsoncpp's older reader reads the service's replies: comments allowed, trailing commas not.
	if (parse_json_text(body_text(r), root, json_syntax::classic) && root.isObject())
	{
		t.access_token = claim_text(root, "access_token");
		t.refresh_token = claim_text(root, "refresh_token");
	}
	return t;
}

// Writes store/<name> on the main-thread run loop; a failure is logged with what the file holds,
// and a file that could not be opened for writing is also shown to the user, as every file the
// program cannot save is.
bool write_store(const std::string& session_folder, const char* name, const std::vector<std::string>& lines,
	const char* what)
{
	const store_write_result r = store_write_lines(session_folder, name, lines);
	if (r == store_written)
		return true;
	const std::string path = store_path(session_folder) + name;
	if (r == store_open_failed)
		ouf_alert_not_saved(path);
	skyvane_log_write(LOG_ERROR, "IDENT", r == store_open_failed ? "Unable to write %s to disk at %s."
																 : "Unable to write %s file to disk at %s.",
		what, path.c_str());
	return false;
}

} // namespace

yq_account_timer yq_account_mgr_set_timer(yq_account_timer timer)
{
	// The previous timer goes back to the caller, who can restore it later. A refresh that is
	// already waiting stays on the timer it was scheduled with and picks up the new one only on
	// its next round.
	yq_account_timer old = s_timer;
	s_timer = timer;
	return old;
}

// ---------------------------------------------------------------------------------------
// Records

std::optional<yq_uuid> yq_uuid::parse(const std::string& text)
{
	std::string s = text;
	// Braces are dropped only as a pair; a single one stays in the text and fails below as a
	// character that is no hex digit.
	if (s.size() >= 2 && s.front() == '{' && s.back() == '}')
		s = s.substr(1, s.size() - 2);
	yq_uuid u;
	int digits = 0;
	for (char c : s)
	{
		// Dashes are skipped wherever they stand, so the grouping is not checked: 32 digits
		// without any dash parse as well.
		if (c == '-')
			continue;
		const int v = hex_digit_value(c);
		if (v < 0)
			return std::nullopt;
		// Tested before the write, since a 33rd digit would land in a 17th byte and the id has 16.
		if (digits >= 32)
			return std::nullopt;
		// Two digits fill one byte, high half first: for "a7" the first digit stores 0xa0 and the
		// second adds 7, giving 0xa7. This relies on the bytes starting at zero.
		u.bytes[(size_t)digits / 2] = (uint8_t)(u.bytes[(size_t)digits / 2] | (digits % 2 ? v : v << 4));
		++digits;
	}
	if (digits != 32)
		return std::nullopt;
	return u;
}

std::string yq_uuid::to_string() const
{
	static const char k_hex[] = "0123456789abcdef";
	std::string s;
	for (size_t i = 0; i < 16; ++i)
	{
		// Dashes before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 grouping. The avatar's
		// folder is named by this text, so another form would no longer find pictures stored
		// earlier.
		if (i == 4 || i == 6 || i == 8 || i == 10)
			s.push_back('-');
		s.push_back(k_hex[bytes[i] >> 4]);
		s.push_back(k_hex[bytes[i] & 15]);
	}
	return s;
}

// Stores what it is given without any check; make_user_from_tokens is the route that verifies the
// access token first.
yq_account_mgr::user::user(const std::string& folder, const std::string& access, const std::string& refresh, Json::Value& c)
	: claims(c), access_token(access), refresh_token(refresh), session_folder(folder)
{
}

float yq_account_mgr::user::expires_in_secs() const
{
	// An unreadable expiry gives -1, which take_stored_user and internal_ensure_valid_user treat
	// as expired and calc_auth_refresh_period as a reason to retry soon. make_user_from_tokens
	// refuses such tokens, so users made there do not get this far.
	err_expected<yq_jwt_time> at = UTL_jwt_get_expires_at(access_token);
	if (at)
		return UTL_jwt_expires_in_secs(*at);
	skyvane_log_write(LOG_ERROR, "IDENT", "Error getting AUTH expiration date! This should not happen!");
	return -1.0f;
}

// A "sub" that is no UUID gives the all-zero id: the record, the log line and the avatar folder
// then agree on it.
yq_uuid yq_account_mgr::user::get_user_id() const
{
	return yq_uuid::parse(claim_text(claims, "sub")).value_or(yq_uuid());
}

yq_account_mgr_user yq_account_mgr::make_record(const user& u) const
{
	// The record is a snapshot that can be handed to callers and delegates and read without a
	// turn. Account claims that are missing come out as empty strings, and the avatar path stays
	// empty until a fetch has set it.
	yq_account_mgr_user r;
	const Json::Value& account = account_claims(u.claims);
	r.name = claim_text(account, "name");
	r.email = claim_text(account, "email");
	r.nickname = claim_text(account, "nickname");
	r.user_id = u.get_user_id();
	r.avatar_path = u.avatar_path;
	return r;
}

// ---------------------------------------------------------------------------------------
// Store of the user

async_func<err_expected<yq_account_mgr::user>> yq_account_mgr::user::make_user_from_tokens(const std::string& session_folder,
	cancel_handle cancel, const std::string& access_token, const std::string& refresh_token, const q_releaser& turn)
{
	// An expired token is let through here because the user built from it still carries the
	// refresh token, which take_stored_user needs to get a new pair. Every other failure of the
	// check ends the attempt.
	err_code_t e = co_await check_auth_jwt_validity(session_folder, cancel, access_token, turn);
	if (!e.ok() && e != jwt_error(k_jwt_err_expired))
		co_return tl::unexpected(e);
	err_expected<Json::Value> claims = UTL_jwt_get_claims(access_token);
	if (!claims)
		co_return tl::unexpected(claims.error());
	user u(session_folder, access_token, refresh_token, *claims);
	// The value itself is not used; a token whose expiry cannot be read is refused now because
	// expires_in_secs counts on reading it later.
	err_expected<yq_jwt_time> exp = UTL_jwt_get_expires_at(access_token);
	if (!exp)
		co_return tl::unexpected(exp.error());
	co_return u;
}

async_func<err_expected<yq_account_mgr::user>> yq_account_mgr::user::make_user_from_disk_ON_RUNLOOP(
	const std::string& session_folder, cancel_handle cancel, const q_releaser& turn)
{
	// The store's files are read, written and deleted on the main run loop, which is what the
	// ON_RUNLOOP names promise. Callers with checks to do afterwards move to the background pool
	// themselves.
	co_await goto_threadpool{ctx_main_runloop};
	err_expected<std::string> text = store_read_file(session_folder, k_store_token_file);
	if (!text)
	{
		// A refused store or file may hold a user nobody reads now, and one that could not be read
		// still holds one: both are told apart from none.
		if (store_is_refusal(text.error()) || store_is_read_failure(text.error()))
			co_return tl::unexpected(text.error());
		co_return tl::unexpected(jwt_error(k_jwt_err_not_found));
	}
	ymap_class view = ymap_class::from_memory(*text);
	static const int k_versions[] = {12, 0};
	// A file of another format version, or one with nothing after its header, counts as no user at
	// all. take_stored_user answers that result by deleting the file.
	if (view.check_file(ymap_header_text, k_versions, nullptr, nullptr) != 12 || !view.in_file())
		co_return tl::unexpected(jwt_error(k_jwt_err_not_found));
	std::string access_line, refresh_line, access, refresh;
	// The access token comes first and the refresh token second, one encoded line each, in the
	// order save_user_to_disk_ON_RUNLOOP writes them. Swapping either side alone would make stored
	// sign-ins unreadable.
	view.TXT_str_scan_eoln(&access_line);
	view.TXT_str_scan_eoln(&refresh_line);
	if (access_line.empty() || refresh_line.empty())
		co_return tl::unexpected(jwt_error(k_auth_err_store_corrupted));
	if (!store_decode_string(access_line, access) || !store_decode_string(refresh_line, refresh))
		co_return tl::unexpected(jwt_error(k_auth_err_store_corrupted));
	co_return co_await make_user_from_tokens(session_folder, cancel, access, refresh, turn);
}

async_func<bool> yq_account_mgr::user::save_user_to_disk_ON_RUNLOOP(const q_releaser& turn) const
{
	co_await goto_threadpool{ctx_main_runloop};
	std::string access, refresh;
	// Both tokens are encoded before the file is touched, so a failed encoding leaves the earlier
	// file as it was.
	if (!store_encode_string(access_token, access) || !store_encode_string(refresh_token, refresh))
		co_return false;
	co_return write_store(session_folder, k_store_token_file, {access, refresh}, "user's TOKEN");
}

async_func<err_code_t> yq_account_mgr::kill_auth_jwt_ON_RUNLOOP(const q_releaser& turn)
{
	// Only the file goes; the user in memory stays until the caller resets it, as logout does.
	co_await goto_threadpool{ctx_main_runloop};
	co_return store_delete_file(m_path, k_store_token_file);
}

// ---------------------------------------------------------------------------------------
// Key set and verification

async_func<err_code_t> yq_account_mgr::user::check_auth_jwt_validity(const std::string& session_folder, cancel_handle cancel,
	const std::string& token, const q_releaser& turn)
{
	// The first pass checks with the key set on disk, the second only downloads a new set and
	// saves it, and the third checks again with what was saved. A token that verifies on the first
	// pass therefore costs no request, and a signature that still fails on the third is returned
	// as the answer.
	for (int attempt = 0; attempt < 3; ++attempt)
	{
		std::string jwks;
		if (attempt == 1)
		{
			skyvane_log_write(LOG_INFO, "IDENT", "Updating keystore cache from network...");
			err_code_t e = co_await net_update_jwks_cache(session_folder, cancel, turn);
			if (!e.ok())
			{
				skyvane_log_write(LOG_WARN, "IDENT", "Keystore could not be fetched from network. Unable to verify AUTH JWT!");
				// Whatever the download's error was, callers see a key set that could not be had.
				// stored_user_undecided knows this code and so keeps the stored tokens.
				co_return jwt_error(k_jwks_err_not_found);
			}
			continue;
		}
		skyvane_log_write(LOG_INFO, "IDENT", "Getting keystore from disk...");
		err_expected<std::string> loaded = co_await load_jwks_from_disk_ON_RUNLOOP(session_folder, turn);
		co_await goto_threadpool{ctx_pool_background};
		if (!loaded)
		{
			skyvane_log_write(LOG_INFO, "IDENT", "Keystore not found on disk!");
			// On the first pass this leads to the download; on the third it leaves the loop for
			// the return at the end.
			continue;
		}
		// Only a signature that does not verify asks for a new key set; a set without the token's
		// key is an answer of its own.
		err_code_t e = UTL_jwt_check_validity_with_jwks(token, *loaded);
		if (e == jwt_error(k_jwt_err_signature) && attempt == 0)
		{
			skyvane_log_write(LOG_INFO, "IDENT", "Couldn't verify JWT signature. Trying new keystore.");
			continue;
		}
		if (!e.ok())
			co_return e;

		// From here on the signature and lifetime are good and the claims are tested. "sub",
		// "name" and "email" need only be present: claim_text later reads one that is no string as
		// empty, and get_user_id turns an unusable "sub" into the zero id.
		err_expected<Json::Value> sub = UTL_jwt_get_value_for_claim(token, "sub");
		if (!sub)
			co_return sub.error();
		err_expected<Json::Value> account = UTL_jwt_get_value_for_claim(token, "orrinth");
		if (!account)
			co_return account.error();
		if (!account->isObject())
			co_return jwt_error(k_jwt_err_claim_type);
		if (!account->isMember("name") || !account->isMember("email"))
			co_return jwt_error(k_jwt_err_claim_missing);
		co_return err_code_ok;
	}
	// The fresh set could not be read back (its save failed): the token was neither checked nor
	// refused, so it reads as a key set not to be had, and a stored sign-in is kept, not deleted.
	co_return jwt_error(k_jwks_err_not_found);
}

async_func<err_expected<std::string>> yq_account_mgr::user::load_jwks_from_disk_ON_RUNLOOP(const std::string& session_folder,
	const q_releaser& turn)
{
	co_await goto_threadpool{ctx_main_runloop};
	err_expected<std::string> text = store_read_file(session_folder, k_store_jwks_file);
	if (!text)
		co_return tl::unexpected(jwt_error(k_jwks_err_not_found));
	ymap_class view = ymap_class::from_memory(*text);
	static const int k_versions[] = {12, 0};
	if (view.check_file(ymap_header_text, k_versions, nullptr, nullptr) != 12)
		co_return tl::unexpected(jwt_error(k_jwks_err_not_found));
	while (view.in_file())
	{
		// Empty lines and lines that do not decode are passed over. The first line that decodes
		// settles the matter: if it is no valid key set its error is returned and later lines are
		// not tried.
		std::string line, jwks;
		view.TXT_str_scan_eoln(&line);
		if (line.empty() || !store_decode_string(line, jwks))
			continue;
		err_code_t e = UTL_jwks_check_validity(jwks);
		if (!e.ok())
			co_return tl::unexpected(e);
		co_return jwks;
	}
	co_return tl::unexpected(jwt_error(k_jwks_err_not_found));
}

async_func<bool> yq_account_mgr::user::save_jwks_to_disk_ON_RUNLOOP(const std::string& session_folder, const std::string& jwks,
	const q_releaser& turn)
{
	co_await goto_threadpool{ctx_main_runloop};
	std::string line;
	// The whole set becomes a single encoded line, which the loader then finds as the first one
	// that decodes.
	if (!store_encode_string(jwks, line))
		co_return false;
	co_return write_store(session_folder, k_store_jwks_file, {line}, "auth JWKS");
}

async_func<err_code_t> yq_account_mgr::user::net_update_jwks_cache(const std::string& session_folder, cancel_handle cancel,
	const q_releaser& turn)
{
	UTL_http_req req = identity_request("/.well-known/jwks.json", cancel);
	req.headers = {"Content-Type: application/json"};
	UTL_http_result r = co_await co_http_download(std::move(req));
	refuse_oversized(r);
	co_await goto_threadpool{ctx_pool_background};
	// Tested ahead of the general failure path, so a cancelled download is not logged as an error
	// of the service.
	if (r.is_cancel())
		co_return r.error;
	if (r.is_ok())
	{
		const std::string body = body_text(r);
		// Checked before it is saved, so a reply that is no key set cannot replace a good one on
		// disk.
		err_code_t e = UTL_jwks_check_validity(body);
		if (!e.ok())
			co_return e;
		// The set reaches the token check only through this file. The save's result is not passed
		// on, so a failed save shows when check_auth_jwt_validity next reads the disk.
		co_await save_jwks_to_disk_ON_RUNLOOP(session_folder, body, turn);
		co_await goto_threadpool{ctx_pool_background};
		co_return err_code_ok;
	}
	const std::string body = loggable_body(r);
	skyvane_log_write(LOG_ERROR, "IDENT", "JWKS Error Code is: %d\n Response is: %.*s\n", (int)r.status, (int)body.size(),
		body.data());
	// A reply with a failing HTTP status can come without a transport error. The status is then
	// turned into an error code, because returning r.error alone would read as success.
	co_return r.error.ok() ? err_code_t::from_code(http_status_err((uint32_t)r.status)) : r.error;
}

async_func<err_code_t> yq_account_mgr::user::kill_jwks_cache_ON_RUNLOOP(const std::string& session_folder, const q_releaser& turn)
{
	co_await goto_threadpool{ctx_main_runloop};
	co_return store_delete_file(session_folder, k_store_jwks_file);
}

// ---------------------------------------------------------------------------------------
// The queue

yq_account_mgr::yq_account_mgr() : m_queue(UTL_serial_queue::create()) {}

void yq_account_mgr::debug(const char* format, ...) const
{
	// Switched on by start_session when the program runs with --debug_identity. The arguments are
	// evaluated either way, so they should have no side effects.
	if (!m_debug_logging)
		return;
	va_list args;
	va_start(args, format);
	skyvane_log_write_va(LOG_DEBUG, "IDENT", format, args);
	va_end(args);
}

void yq_account_mgr::cancel_and_drop(cancel_handle& h)
{
	// The work holds its own copy of the handle, so dropping ours alone would leave it running. An
	// empty handle is fine, which lets callers use this without a test.
	if (h)
		h->request_cancel();
	h.reset();
}

async_func<yq_account_mgr::q_releaser> yq_account_mgr::WAIT_FOR_SERIAL_QUEUE_SAFELY(execution_context where) const
{
	// The external flag catches a call made outside start_session and end_session. The internal
	// one is tested only with the turn in hand, because start_session's own turn sets it: a call
	// made right after start_session waits behind that turn. The caller holds the queue for as
	// long as it keeps the returned releaser.
	if (!m_session_running_EXTERNAL.load())
		__yq_assert_handler("m_session_running_EXTERNAL", __FILE__, __LINE__);
	q_releaser turn = co_await await_serial_queue{where, m_queue.get()};
	if (!m_session_running_INTERNAL.load())
		__yq_assert_handler("m_session_running_INTERNAL", __FILE__, __LINE__);
	co_return std::move(turn);
}

// Background work (refreshes, the avatar) may reach its wait after end_session was called but
// before its turn cancelled the work: it ends as cancelled, never as a programming error.
async_func<std::optional<yq_account_mgr::q_releaser>> yq_account_mgr::WAIT_FOR_SERIAL_QUEUE_SAFELY(execution_context where,
	cancel_handle cancel) const
{
	// Tested once before queuing and again with the turn, since a cancel or the session's end may
	// come during the wait. An empty handle means that only the session flags count.
	if ((cancel && cancel->is_cancelled()) || !m_session_running_EXTERNAL.load())
		co_return std::nullopt;
	q_releaser turn = co_await await_serial_queue{where, m_queue.get()};
	if ((cancel && cancel->is_cancelled()) || !m_session_running_INTERNAL.load())
		co_return std::nullopt; // the turn is released here
	co_return std::optional<q_releaser>(std::move(turn));
}

async_func<std::optional<yq_account_mgr_user>> yq_account_mgr::internal_get_user(const q_releaser& turn) const
{
	// Works under the caller's turn and must not ask the queue for another: that request would
	// wait for the turn already held.
	if (!m_user)
		co_return std::nullopt;
	co_return make_record(*m_user);
}

void yq_account_mgr::post_to_delegate(std::function<void(yq_account_mgr_delegate*)> call)
{
	// The delegate and the session's cancel handle are captured when the call is posted but tested
	// when it runs. A call still under way when end_session or forget_delegate comes is thus
	// dropped, and a later session's delegate never gets an earlier session's news.
	yq_account_mgr_delegate* d = m_delegate;
	UTL_run_continuation(ctx_main_runloop, [this, cancel = m_session_cancel, d, call = std::move(call)] {
		if (d && !(cancel && cancel->is_cancelled()) && !is_forgotten(d))
			call(d);
	});
}

template <class T>
UTL_detached_task yq_account_mgr::deliver(async_func<T> task, callback<T> cb)
{
	// Bridges the coroutine calls to their callback overloads. The detached frame owns both the
	// task and the callback, so the caller may return at once; the callback runs when the value is
	// there.
	T value = co_await task;
	cb.invoke(std::move(value));
}

// ---------------------------------------------------------------------------------------
// Session

void yq_account_mgr::start_session(std::string folder, yq_account_mgr_delegate* delegate)
{
	if (cmdline.has_option("--debug_identity"))
		m_debug_logging = true;
	debug("Calling for session START");
	// The exchange sets the flag and tells in one step whether it was set before, so a second
	// start without an end between them is caught even from another thread.
	if (m_session_running_EXTERNAL.exchange(true))
		__yq_assert_handler("!session_was_running", __FILE__, __LINE__);
	YQ_ASSERT(delegate != nullptr);
	cancel_handle session_cancel = UTL_cancel_request::make_handle();
	// Kept apart from m_session_cancel, which is set only once the queued start has its turn.
	// end_session can use this one at once, even if the start is still waiting.
	m_session_cancel_pending = session_cancel;
	// A new object may live where a forgotten one did.
	std::erase(m_forgotten_delegates, delegate);
	run_start_session(std::move(folder), delegate, std::move(session_cancel));
}

UTL_detached_task yq_account_mgr::run_start_session(std::string folder, yq_account_mgr_delegate* delegate,
	cancel_handle session_cancel)
{
	// Waits on the queue directly: WAIT_FOR_SERIAL_QUEUE_SAFELY would assert on the internal flag,
	// which is set only below.
	q_releaser turn = co_await await_serial_queue{ctx_main_runloop, m_queue.get()};
	if (m_session_running_INTERNAL.exchange(true))
		__yq_assert_handler("!m_session_running_INTERNAL", __FILE__, __LINE__);
	m_session_cancel = session_cancel;
	m_delegate = delegate;
	m_path = folder;
	std::optional<yq_account_mgr_user> report;

	debug("Getting auth credentials from disk...");
	// Loading runs within the start's turn, so a get_user call queued meanwhile sees the outcome
	// and not a half-started session.
	if (co_await take_stored_user(session_cancel, turn))
		report = make_record(*m_user);
	// The start is reported whether or not a user was found; without one the report is empty. An
	// expired sign-in that could not be refreshed has posted its own notice before this.
	post_to_delegate([this, report](yq_account_mgr_delegate* d) {
		debug("Session Started");
		d->on_account_mgr_session_started(report);
	});
}

namespace {
// Failures that say nothing about the stored tokens: the key set could not be had, the network
// or the service is away, or the store could not be read just now.
bool stored_user_undecided(const err_code_t& e)
{
	return e == jwt_error(k_jwks_err_not_found) ||
		   UTL_http_is_error_bad_net(e) || UTL_http_is_retryable_error(e) || store_is_read_failure(e);
}
} // namespace

async_func<bool> yq_account_mgr::take_stored_user(cancel_handle cancel, const q_releaser& turn)
{
	// True means that m_user is set. Usable tokens are accepted as they are, expired ones are
	// refreshed first, and the failures further down decide whether the stored file is kept.
	err_expected<user> loaded = co_await user::make_user_from_disk_ON_RUNLOOP(m_path, cancel, turn);
	if (loaded)
	{
		const float left = loaded->expires_in_secs();
		const bool good = !(left <= 0.0f); // a lifetime that is not a number counts as good
		debug("%s credentials for user %s found on disk", good ? "Good" : "Expired", loaded->get_user_id().to_string().c_str());
		if (good)
		{
			// Neither saved nor announced: the tokens have just come from the file, and the
			// session-start report carries the user.
			co_await accept_user(*loaded, turn, false, false);
			cancel_and_drop(m_startup_refresh_cancel);
			// A one-time refresh 5 seconds later renews tokens that may have been stored long ago.
			// If it fails it is not repeated, but the long-term loop started by accept_user goes
			// on; if it succeeds, accept_user replaces that loop.
			m_startup_refresh_cancel = UTL_cancel_request::make_handle();
			start_periodic_auth_refresh("startup", m_startup_refresh_cancel, 5.0f, false);
			co_return true;
		}
		debug("Attempting to refresh credentials");
		tl::expected<user, yq_account_mgr_result> fresh = co_await internal_net_refresh_access_token(cancel, *loaded, turn);
		if (fresh)
		{
			debug("async OAUTH2 token refresh succeeded");
			// Saved this time, because the pair is newer than the file. The login notice is still
			// left out, as the session-start report follows.
			co_await accept_user(*fresh, turn, true, false);
			co_return true;
		}
		// The handle is the session's own, so a cancel means the session is ending and says
		// nothing about the tokens: the delegate gets no expiry notice.
		if (fresh.error().status == yq_result_cancelled)
		{
			debug("async OAUTH2 token refresh cancelled");
			co_return false;
		}
		const err_code_t why = fresh.error().error.value_or(err_code_ok);
		debug("async OAUTH2 token refresh failed: %s", error_str(why).c_str());
		// The stored tokens stay on disk for the next session start.
		post_to_delegate([](yq_account_mgr_delegate* d) { d->on_account_mgr_user_expired(); });
		co_return false;
	}
	const err_code_t e = loaded.error();
	if (e == jwt_error(k_jwt_err_not_found))
	{
		debug("No login credentials found");
		// This result also covers a file in a format that is not read here, so the deletion
		// removes such leftovers; with no file there is nothing to lose.
		co_await kill_auth_jwt_ON_RUNLOOP(turn);
		co_return false;
	}
	debug("Unexpected user error");
	// Tokens that could not be checked now (no network, no key set to be had, a store that could
	// not be read) are kept for the next session start: deleting them would lose a good refresh
	// token. A refused store or file is left as it is. A corrupt file, or tokens the service's key
	// set refuses, go.
	if (!stored_user_undecided(e) && !store_is_refusal(e))
		co_await kill_auth_jwt_ON_RUNLOOP(turn);
	co_return false;
}

void yq_account_mgr::end_session()
{
	debug("Calling for session END");
	if (!m_session_running_EXTERNAL.exchange(false))
		__yq_assert_handler("session_was_running", __FILE__, __LINE__);
	// Cancelled before the end is queued: a start that is still downloading holds the turn, and
	// the end would otherwise wait for it to finish.
	if (m_session_cancel_pending)
		m_session_cancel_pending->request_cancel();
	m_session_cancel_pending.reset();
	run_end_session();
}

UTL_detached_task yq_account_mgr::run_end_session()
{
	// Also waits on the queue directly. Turns taken earlier run to their end first, so m_user is
	// never reset under a coroutine that is using it within its turn.
	q_releaser turn = co_await await_serial_queue{ctx_pool_background, m_queue.get()};
	if (!m_session_running_INTERNAL.exchange(false))
		__yq_assert_handler("m_session_running_INTERNAL", __FILE__, __LINE__);
	m_user.reset();
	cancel_and_drop(m_startup_refresh_cancel);
	cancel_and_drop(m_periodic_refresh_cancel);
	cancel_and_drop(m_avatar_cancel);
	// The delegate is called on the main run loop, as in post_to_delegate, and is detached there
	// before it hears of the end.
	co_await goto_threadpool{ctx_main_runloop};
	yq_account_mgr_delegate* d = m_delegate;
	m_delegate = nullptr;
	m_session_cancel.reset();
	// Given up before the delegate is told, so that anything the delegate starts in reply does not
	// wait behind this turn.
	turn.release();
	// Called directly because post_to_delegate would drop it: the session's handle has been
	// cancelled by now. A forgotten delegate is still left out.
	if (d && !is_forgotten(d))
		d->on_account_mgr_session_ended();
	debug("Session Ended");
}

async_func<std::optional<yq_account_mgr_user>> yq_account_mgr::get_user() const
{
	// Needs a running session. Right after start_session it waits until the stored user has been
	// loaded or given up.
	q_releaser turn = co_await WAIT_FOR_SERIAL_QUEUE_SAFELY(ctx_inline);
	co_return co_await internal_get_user(turn);
}

void yq_account_mgr::get_user(callback<std::optional<yq_account_mgr_user>>&& cb) const
{
	deliver(get_user(), std::move(cb));
}

async_func<std::optional<std::string>> yq_account_mgr::get_user_auth_token() const
{
	q_releaser turn = co_await WAIT_FOR_SERIAL_QUEUE_SAFELY(ctx_inline);
	if (!m_user)
		co_return std::nullopt;
	// Handed out as held, without a look at its expiry; internal_ensure_valid_user is the method
	// that refreshes an expired one.
	co_return m_user->access_token;
}

void yq_account_mgr::get_user_auth_token(callback<std::optional<std::string>>&& cb) const
{
	deliver(get_user_auth_token(), std::move(cb));
}

async_func<yq_account_mgr_result> yq_account_mgr::logout()
{
	q_releaser turn = co_await WAIT_FOR_SERIAL_QUEUE_SAFELY(ctx_main_runloop);
	skyvane_log_write(LOG_INFO, "IDENT", "Logging user out");
	// The user in memory and the background work go whether or not the file could be deleted. A
	// failed deletion is returned to the caller, and the delegate is then not notified.
	err_code_t e = co_await kill_auth_jwt_ON_RUNLOOP(turn);
	m_user.reset();
	cancel_and_drop(m_startup_refresh_cancel);
	cancel_and_drop(m_periodic_refresh_cancel);
	cancel_and_drop(m_avatar_cancel);
	if (!e.ok())
		co_return yq_account_mgr_result{yq_result_failed, e};
	post_to_delegate([](yq_account_mgr_delegate* d) {
		d->on_account_mgr_user_logged_out();
		UTL_notifiable::SendNotification(k_account_notification, 2, nullptr);
	});
	co_return yq_account_mgr_result{yq_result_ok, err_code_ok};
}

void yq_account_mgr::logout(callback<yq_account_mgr_result>&& cb) { deliver(logout(), std::move(cb)); }

async_func<yq_account_mgr_result> yq_account_mgr::internal_ensure_valid_user(cancel_handle cancel, const q_releaser& turn)
{
	if (!m_user)
		co_return yq_account_mgr_result{yq_result_no_user, jwt_error(k_auth_err_no_user)};
	// Written as a negation so that a lifetime that is not a number counts as valid, the same
	// choice take_stored_user makes.
	if (!(m_user->expires_in_secs() <= 0.0f))
		co_return yq_account_mgr_result{yq_result_ok, err_code_ok};
	// A failed refresh leaves both m_user and the stored file as they were; the delegate hears
	// that the user expired and the caller gets the reason.
	tl::expected<user, yq_account_mgr_result> fresh = co_await internal_net_refresh_access_token(cancel, *m_user, turn);
	if (fresh)
	{
		co_await accept_user(*fresh, turn, true, true);
		co_return yq_account_mgr_result{yq_result_ok, std::nullopt};
	}
	post_to_delegate([](yq_account_mgr_delegate* d) { d->on_account_mgr_user_expired(); });
	co_return fresh.error();
}

void yq_account_mgr::forget_delegate(yq_account_mgr_delegate* delegate)
{
	// Only the address is kept and compared, never followed, so the object may already be gone
	// when a late call looks it up.
	if (std::find(m_forgotten_delegates.begin(), m_forgotten_delegates.end(), delegate) == m_forgotten_delegates.end())
		m_forgotten_delegates.push_back(delegate);
}

bool yq_account_mgr::is_forgotten(yq_account_mgr_delegate* d) const
{
	return std::find(m_forgotten_delegates.begin(), m_forgotten_delegates.end(), d) != m_forgotten_delegates.end();
}

void yq_account_mgr::reset_for_tests()
{
	m_forgotten_delegates.clear();
	// Needs the end's turn to have run, not just end_session to have been called. That turn has
	// already cancelled the background work, so the handles below are simply dropped. The timer is
	// not reset.
	YQ_ASSERT(!m_session_running_EXTERNAL.load() && !m_session_running_INTERNAL.load());
	m_debug_logging = false;
	m_user.reset();
	m_delegate = nullptr;
	m_session_cancel.reset();
	m_session_cancel_pending.reset();
	m_startup_refresh_cancel.reset();
	m_periodic_refresh_cancel.reset();
	m_avatar_cancel.reset();
	m_path.clear();
}

// ---------------------------------------------------------------------------------------
// Token exchange and refresh

float yq_account_mgr::calc_auth_refresh_period(const user& u)
{
	// The wait grows with the time left: 30 seconds below ten minutes, then 10 minutes up to a
	// day, 30 minutes up to a week, 90 minutes up to twelve days, and a day beyond that. A token
	// with 3600 seconds left gives 600. The negated first test also sends a lifetime that is not a
	// number to the 30 seconds.
	const float left = u.expires_in_secs();
	if (!(left >= 600.0f))
		return 30.0f;
	if (left < 86400.0f)
		return 600.0f;
	if (left < 604800.0f)
		return 1800.0f;
	if (left < 1036800.0f)
		return 5400.0f;
	return 86400.0f;
}

namespace {
UTL_http_req token_request(const std::string& body, const yq_account_mgr::cancel_handle& cancel)
{
	UTL_http_req r = identity_request("/oauth2/token", cancel);
	r.headers = {"Content-Type: application/x-www-form-urlencoded"};
	r.post_body = body; // a code and its verifier, or a refresh token
	// Added with |= because identity_request has already set the no-redirect flag, which an
	// assignment would lose.
	r.options.flags |= http_opt_secret_body;
	return r;
}
} // namespace

async_func<yq_account_mgr_result> yq_account_mgr::net_retrieve_and_store_access_token(std::string code,
	std::string code_verifier, cancel_handle cancel)
{
	// The turn is held over the whole exchange, downloads included, so a logout or a second
	// exchange waits and cannot mix its user with this one.
	std::optional<q_releaser> turn = co_await WAIT_FOR_SERIAL_QUEUE_SAFELY(ctx_pool_background, cancel);
	if (!turn)
		co_return yq_account_mgr_result{yq_result_cancelled, std::nullopt};
	// OAuth2 requires the redirect address of the login request to be repeated here, so the port
	// has to be the one the local web server had at that time.
	const std::string redirect = "http://127.0.0.1:" + std::to_string(yq_web_server_get_dynamic_port()) + "/login/redirect";
	// Every value is percent-encoded: a code or verifier with "&" or "+" must arrive as sent.
	const std::string body = "grant_type=authorization_code&client_id=" + UTL_http_encode_parameter(ins_services().client_id) +
							 "&code_verifier=" + UTL_http_encode_parameter(code_verifier) +
							 "&redirect_uri=" + UTL_http_encode_parameter(redirect) + "&code=" + UTL_http_encode_parameter(code);
	UTL_http_result r = co_await co_http_download(token_request(body, cancel));
	refuse_oversized(r);
	if (r.is_cancel())
		co_return yq_account_mgr_result{yq_result_cancelled, r.error};
	if (r.is_ok())
	{
		token_pair t = tokens_of(r);
		// Fetched before the check because check_auth_jwt_validity downloads a set only when none
		// is on disk or the signature fails. A token signed with a key the old set lacks would
		// otherwise be refused. If this download fails, the check goes on with what is on disk.
		co_await user::net_update_jwks_cache(m_path, cancel, *turn);
		err_expected<user> u = co_await user::make_user_from_tokens(m_path, cancel, t.access_token, t.refresh_token, *turn);
		if (u)
		{
			co_await accept_user(*u, *turn, true, true);
			co_return yq_account_mgr_result{yq_result_ok, err_code_ok};
		}
		skyvane_log_write(LOG_ERROR, "IDENT", "Access or Refresh Token failed validity check!");
		co_return yq_account_mgr_result{yq_result_failed, u.error()};
	}
	Json::Value root;
	// The type is tested before asInt, which would raise an error for a value that is no integer.
	// Reasons 11 and 3 get results of their own, so the caller can tell an expired code from an
	// invalid one; others fall through to the general failure.
	if (parse_json_text(body_text(r), root, json_syntax::classic) && root.isObject() && root.isMember("reason_code") && root["reason_code"].isInt())
	{
		const int reason = root["reason_code"].asInt();
		if (reason == 11)
		{
			skyvane_log_write(LOG_ERROR, "IDENT", "Failed to get Access Token. Access Code is expired!");
			co_return yq_account_mgr_result{yq_result_rejected, r.error};
		}
		if (reason == 3)
		{
			skyvane_log_write(LOG_ERROR, "IDENT", "Failed to get Access Token. Access Code is invalid!");
			co_return yq_account_mgr_result{yq_result_invalid_code, r.error};
		}
	}
	const std::string logged = loggable_body(r, {code, code_verifier});
	skyvane_log_write(LOG_ERROR, "IDENT", "Failed to get Access Token. Http Code is: %d\n Response is: %.*s\n", (int)r.status,
		(int)logged.size(), logged.data());
	co_return yq_account_mgr_result{yq_result_failed, r.error};
}

void yq_account_mgr::net_retrieve_and_store_access_token(std::string code, std::string code_verifier, cancel_handle cancel,
	callback<yq_account_mgr_result>&& done)
{
	deliver(net_retrieve_and_store_access_token(std::move(code), std::move(code_verifier), std::move(cancel)), std::move(done));
}

async_func<tl::expected<yq_account_mgr::user, yq_account_mgr_result>> yq_account_mgr::internal_net_refresh_access_token(
	cancel_handle cancel, const user& u, const q_releaser& turn)
{
	// Changes neither m_user nor the file; callers do that through accept_user. They often pass
	// *m_user itself, and the turn they hold is what keeps that reference good across the waits.
	const std::string body = "grant_type=refresh_token&client_id=" + UTL_http_encode_parameter(ins_services().client_id) +
							 "&refresh_token=" + UTL_http_encode_parameter(u.refresh_token);
	UTL_http_result r = co_await co_http_download(token_request(body, cancel));
	refuse_oversized(r);
	if (r.is_cancel())
		co_return tl::unexpected(yq_account_mgr_result{yq_result_cancelled, r.error});
	if (r.is_ok())
	{
		token_pair t = tokens_of(r);
		// The service may keep the refresh token and leave it out of the reply: it stays good.
		if (t.refresh_token.empty())
			t.refresh_token = u.refresh_token;
		// Renewed before the check for the same reason as after a code exchange: the new token may
		// be signed with a key the stored set lacks.
		co_await user::net_update_jwks_cache(m_path, cancel, turn);
		err_expected<user> fresh = co_await user::make_user_from_tokens(m_path, cancel, t.access_token, t.refresh_token, turn);
		if (fresh)
			co_return std::move(*fresh);
		skyvane_log_write(LOG_ERROR, "IDENT", "Access or Refresh Token failed validity check!");
		co_return tl::unexpected(yq_account_mgr_result{yq_result_rejected, fresh.error()});
	}
	const std::string logged = loggable_body(r, {u.refresh_token, u.access_token});
	printf("Refresh Error Code is: %d\n Response is: %.*s\n", (int)r.status, (int)logged.size(), logged.data());
	skyvane_log_write(LOG_ERROR, "IDENT", "Refresh Error Code is: %d\n Response is: %.*s\n", (int)r.status, (int)logged.size(),
		logged.data());
	// The status is "rejected" for a network failure as well, so callers that need the difference
	// must look at the error, as stored_user_undecided does for loading.
	co_return tl::unexpected(yq_account_mgr_result{yq_result_rejected, r.error});
}

async_func<yq_account_mgr_result> yq_account_mgr::net_refresh_and_store_access_token(cancel_handle cancel)
{
	std::optional<q_releaser> turn = co_await WAIT_FOR_SERIAL_QUEUE_SAFELY(ctx_pool_background, cancel);
	if (!turn)
		co_return yq_account_mgr_result{yq_result_cancelled, std::nullopt};
	if (!m_user)
		co_return yq_account_mgr_result{yq_result_no_user, jwt_error(k_auth_err_no_user)};
	tl::expected<user, yq_account_mgr_result> fresh = co_await internal_net_refresh_access_token(cancel, *m_user, *turn);
	if (!fresh)
		co_return fresh.error();
	// Asking for the notice is harmless: accept_user sends it only when there was no user before,
	// and here there was one.
	co_await accept_user(*fresh, *turn, true, true);
	co_return yq_account_mgr_result{yq_result_ok, std::nullopt};
}

void yq_account_mgr::net_refresh_and_store_access_token(cancel_handle cancel, callback<yq_account_mgr_result>&& done)
{
	deliver(net_refresh_and_store_access_token(std::move(cancel)), std::move(done));
}

void yq_account_mgr::start_periodic_auth_refresh(std::string reason, cancel_handle cancel, float interval, bool periodic)
{
	run_periodic_refresh(std::move(reason), std::move(cancel), interval, periodic);
}

UTL_detached_task yq_account_mgr::run_periodic_refresh(std::string reason, cancel_handle cancel, float interval, bool periodic)
{
	debug("Scheduling %s AUTH refresh (%s) in %f seconds", periodic ? "periodic" : "one-time", reason.c_str(), (double)interval);
	// Without a handle nothing could stop the loop, so it does not start.
	if (!cancel)
		co_return;
	for (;;)
	{
		if (cancel->is_cancelled())
		{
			debug("Scheduled AUTH refresh (%s) was cancelled", reason.c_str());
			co_return;
		}
		const yq_account_timer timer = s_timer;
		YQ_ASSERT_MSG(timer.timers && timer.now, "No timer list for the account session");
		// The time is absolute, the clock's now plus the interval. The timer is not given the
		// cancel handle, so a cancelled loop is found out only once the wait is over.
		co_await timer.timers->schedule((float)(timer.now() + interval), ctx_pool_background);
		debug("Periodic AUTH refresh (%s) beginning", reason.c_str());
		// Taken anew in each round and released at the end of the loop body. Held over the next
		// interval, it would block every other user of the queue for that time.
		std::optional<q_releaser> turn = co_await WAIT_FOR_SERIAL_QUEUE_SAFELY(ctx_inline, cancel);
		if (!turn || !m_user)
		{
			debug("Scheduled AUTH refresh (%s) was cancelled while waiting for scheduled interval", reason.c_str());
			co_return;
		}
		tl::expected<user, yq_account_mgr_result> fresh = co_await internal_net_refresh_access_token(cancel, *m_user, *turn);
		if (fresh)
		{
			debug("Periodic AUTH refresh (%s) succeeded", reason.c_str());
			// accept_user cancels the long-term handle, which may be this loop's own, and starts a
			// new loop with a period worked out from the new token. This one therefore returns;
			// going on would leave two running.
			co_await accept_user(*fresh, *turn, true, true);
			co_return;
		}
		if (fresh.error().status == yq_result_cancelled)
		{
			debug("Periodic AUTH refresh (%s) cancelled", reason.c_str());
			co_return;
		}
		const std::string why = error_str(fresh.error().error.value_or(err_code_ok));
		if (!periodic)
		{
			debug("Scheduled AUTH refresh (%s) failed with: %s. Not asked to retry.", reason.c_str(), why.c_str());
			co_return;
		}
		// Worked out from the old token, which is still the current one, so retries draw closer as
		// it runs out: every 10 minutes with two hours left, every 30 seconds in the last ten
		// minutes and after expiry.
		interval = calc_auth_refresh_period(*m_user);
		debug("Periodic AUTH refresh failed with: %s. Trying again in %f seconds", why.c_str(), (double)interval);
	}
}

async_func<err_code_t> yq_account_mgr::accept_user(user& u, const q_releaser& turn, bool save, bool notify)
{
	// Read before m_user is replaced, since it decides below whether this is a login or just new
	// tokens for a known user.
	const bool had_user = m_user.has_value();
	// The old user's work stops before the new user is set. Emptying m_avatar_cancel matters as
	// well: run_avatar_fetch gives up at once when it finds a handle there.
	cancel_and_drop(m_periodic_refresh_cancel);
	cancel_and_drop(m_avatar_cancel);
	m_user = u;
	// Left empty until the fetch started below sets it, either to a new picture or to one stored
	// earlier.
	m_user->avatar_path.clear();
	skyvane_log_write(LOG_INFO, "IDENT", "Accepting user");
	if (save)
	{
		// The result is not looked at: a user whose tokens could not be saved is still signed in
		// for this session.
		co_await m_user->save_user_to_disk_ON_RUNLOOP(turn);
		co_await goto_threadpool{ctx_pool_background};
	}
	if (notify && !had_user)
	{
		std::optional<yq_account_mgr_user> record = co_await internal_get_user(turn);
		post_to_delegate([record](yq_account_mgr_delegate* d) {
			d->on_account_mgr_user_logged_in(record);
			UTL_notifiable::SendNotification(k_account_notification, 0, nullptr);
		});
	}
	// Comes after m_user is set, because the fetch reads the address from its claims. It waits for
	// a turn of its own and so begins only once this one is released.
	start_avatar_fetch();
	// A new handle each time, as a cancelled one stays cancelled and would stop the new loop in
	// its first round.
	m_periodic_refresh_cancel = UTL_cancel_request::make_handle();
	start_periodic_auth_refresh("long-term", m_periodic_refresh_cancel, calc_auth_refresh_period(*m_user), true);
	co_return err_code_ok;
}
