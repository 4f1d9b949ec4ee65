#pragma once
// The fake identity service (fakes/identity_service.h) for tests: constructing it points
// SKYVANE_IDENTITY_URL (the issuer its tokens state) and SKYVANE_CLIENT_ID (their audience) at it;
// destroying it restores them.
//
// account_env runs the account session for one test: the main run loop and a worker pool when
// none runs, a private timer list the test ticks, a delegate that records what it hears, and a
// clean manager afterwards.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/installer/yq_account_mgr.h"
#include "fakes/identity_service.h"
#include "kit/http_server.h"
#include "kit/runloop_owner.h"
#include "kit/temp_dir.h"

class UTL_threadpool;

namespace skv_test {

using skv_fake::jwks_mode;
using skv_fake::k_fake_client_id;
using skv_fake::k_fake_kid;
using skv_fake::k_fake_user_sub;

// How the fake authorize page ends.
enum class authorize_mode
{
	redirect,			 // to redirect_uri with a code and the state it was given
	wrong_state,		 // the state with one character changed
	state_case,			 // the state in upper case
	no_code,			 // the state without a code
	never_redirects,	 // stays on the page
	size_without_height, // asks for a resize without the height, then redirects
};

// Colours the fake pages paint (0xRRGGBB).
constexpr unsigned k_authorize_page_colour = 0x2080c0;
constexpr unsigned k_login_complete_colour = 0x30c050;

// The shared identity service, made the process's sign-in service while it lives, with browser
// pages a test can steer.
class fake_identity_service : public skv_fake::identity_service
{
public:
	explicit fake_identity_service(bool tls = false);
	~fake_identity_service() override;

	// The authorize page (GET /oauth2/authorize) logs through the page bridge, asks for a
	// 600 x 700 window, paints k_authorize_page_colour and then ends as the mode says; it sets the
	// session cookie k_session_cookie. While held,
	// it waits for release_authorize() before it redirects.
	void set_authorize_mode(authorize_mode mode);
	void hold_authorize(bool hold);
	void release_authorize();
	// The code the page hands over.
	static constexpr const char* k_authorize_code = "code-a+b/c=d&e";
	// The session cookie the authorize page sets.
	static constexpr const char* k_session_cookie = "skv_idp_session";
	// The last authorize request's query, decoded; empty before one.
	std::map<std::string, std::string> authorize_query() const;
	// Requests of GET /oauth2/login-complete, which paints k_login_complete_colour.
	std::vector<recorded_request> login_complete_requests() const;

private:
	std::string m_saved_url, m_saved_issuer, m_saved_client, m_saved_ca;
	mutable std::mutex m_page_lock;
	authorize_mode m_authorize_mode = authorize_mode::redirect;
	bool m_hold = false;
	bool m_released = false;
	std::condition_variable m_release_cv;
};

// Encoded images for avatars: PNG and JPEG of w x h RGB pixels of one colour.
std::string make_test_png(int w, int h, unsigned char r, unsigned char g, unsigned char b);
std::string make_test_jpeg(int w, int h, unsigned char r, unsigned char g, unsigned char b);

// Records the delegate's calls as words in order: "started", "logged_in", "expired",
// "logged_out", "ended"; with the users they carried.
class recording_account_delegate : public yq_account_mgr_delegate
{
public:
	void on_account_mgr_session_started(std::optional<yq_account_mgr_user> user) override;
	void on_account_mgr_user_logged_in(std::optional<yq_account_mgr_user> user) override;
	void on_account_mgr_user_expired() override;
	void on_account_mgr_user_logged_out() override;
	void on_account_mgr_session_ended() override;

	std::vector<std::string> events() const;
	bool has(const std::string& event) const;
	std::optional<yq_account_mgr_user> started_user() const;
	void clear();

private:
	mutable std::mutex m_lock;
	std::vector<std::string> m_events;
	std::optional<yq_account_mgr_user> m_started_user;
};

class account_env
{
public:
	account_env();
	// Ends a running session, lets every scheduled refresh run out, settles the queues and resets
	// the manager.
	~account_env();
	account_env(const account_env&) = delete;
	account_env& operator=(const account_env&) = delete;

	// Runs the main run loop until pred holds; false after about 20 s.
	bool pump_until(const std::function<bool()>& pred);
	// Runs the run loop and pool until both are idle for a moment.
	void settle();
	// Moves the session's timer clock on and runs what became due.
	void advance(double seconds);

	// "<session folder>/" of this test (an empty folder).
	const std::string& folder() const { return m_folder; }
	// Writes store/ident_token.prf and store/ajuwtkhs.prf the way the session writes them, under
	// folder() or the given session folder.
	void write_tokens(const std::string& access, const std::string& refresh, const std::string& folder = {}) const;
	void write_jwks(const std::string& jwks, const std::string& folder = {}) const;

	// Starts a session with the recording delegate and waits until it reports its start.
	void start(bool debug = true);
	void end();
	recording_account_delegate delegate;

	// Awaits an operation on the main thread's behalf, pumping the run loop.
	template <class T>
	T run(async_func<T> task)
	{
		std::optional<T> out;
		std::mutex lock;
		drive(std::move(task), &out, &lock);
		pump_until([&] {
			std::lock_guard<std::mutex> g(lock);
			return out.has_value();
		});
		std::lock_guard<std::mutex> g(lock);
		return std::move(*out);
	}

private:
	template <class T>
	static UTL_detached_task drive(async_func<T> task, std::optional<T>* out, std::mutex* lock)
	{
		T v = co_await task;
		std::lock_guard<std::mutex> g(*lock);
		out->emplace(std::move(v));
	}

	runloop_owner m_runloop;
	UTL_threadpool* m_pool = nullptr;
	std::unique_ptr<UTL_schedule> m_timers;
	yq_account_timer m_saved_timer;
	temp_dir m_dir;
	std::string m_folder;
	bool m_running = false;
};

// A quiet session started on what the store holds: with_user, a token of the service's (token)
// and its key set; else nothing.
struct signed_in_account
{
	explicit signed_in_account(bool with_user = true);

	fake_identity_service idp;
	account_env env;
	std::string token;
};

} // namespace skv_test
