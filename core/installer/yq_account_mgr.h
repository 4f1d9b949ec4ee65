#pragma once
// The signed-in account for the length of an account session: the user loaded from the store or
// signed in through the browser, its tokens verified against the identity service's key set,
// refreshed on a schedule, and its avatar. Every operation that touches the session's state is a
// turn of the session's serial queue; results reach callers as awaitable tasks or through a
// callback in a context they choose, and the delegate hears of changes on the main thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/files/err_code.h"
#include "core/installer/yq_account_timer.h"
#include "core/installer/yq_account_user.h"
#include "core/installer/yq_jwt.h"
#include "core/thread/UTL_async_func.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_coro.h"
#include "core/thread/UTL_runloop.h"

enum : int
{
	yq_result_ok = 0,
	yq_result_cancelled = 1,
	yq_result_failed = 2,
	yq_result_no_user = 3,
	yq_result_rejected = 4,     // code expired (exchange), refresh refused or new tokens bad (refresh)
	yq_result_invalid_code = 5, // exchange only
};

struct yq_account_mgr_result
{
	int status = yq_result_ok;
	std::optional<err_code_t> error;
};

// Observer message sent with 0 after a sign-in, 1 when the avatar file changed, 2 after a logout.
constexpr int k_account_notification = 8;

// The session's owner. Every operation is called on the main thread.
class yq_account_mgr_delegate
{
public:
	virtual void on_account_mgr_session_started(std::optional<yq_account_mgr_user> user) = 0;
	virtual void on_account_mgr_user_logged_in(std::optional<yq_account_mgr_user> user) = 0;
	virtual void on_account_mgr_user_expired() = 0;
	virtual void on_account_mgr_user_logged_out() = 0;
	virtual void on_account_mgr_session_ended() {}

protected:
	~yq_account_mgr_delegate() = default; // the session never owns its delegate
};


// Largest reply of the identity service (tokens, errors, key set), after decompression.
constexpr uint64_t k_identity_max_reply_bytes = 1u << 20;

// Avatar limits: larger downloads and pictures count as failed.
constexpr uint64_t k_avatar_max_body_bytes = 4u << 20;
constexpr int k_avatar_max_side = 1024;

// Cuts the picture (8-bit RGBA) to the circle inscribed in its width: alpha only.
void apply_circular_mask(unsigned char* pixels, int width, int height);

class yq_account_mgr
{
public:
	using q_releaser = await_serial_queue::q_releaser;
	using cancel_handle = UTL_counted_handle<UTL_cancel_request>;

	// A result delivered once, in the given context (5: a later pass of the main run loop).
	template <class T>
	struct callback
	{
		execution_context context = ctx_main_runloop;
		std::function<void(T)> fn;

		void invoke(T value)
		{
			if (!fn)
				return;
			UTL_run_continuation(context, [f = std::move(fn), v = std::move(value)]() mutable { f(std::move(v)); });
			fn = nullptr;
		}
	};

	// The user as the session holds it: its tokens and their decoded claims.
	class user
	{
	public:
		Json::Value claims;
		std::string access_token;
		std::string refresh_token;
		std::string avatar_path;
		std::string session_folder;

		user(const std::string& session_folder, const std::string& access_token, const std::string& refresh_token,
			Json::Value& claims);

		// Seconds until the access token expires; -1 when its expiry cannot be read.
		float expires_in_secs() const;
		yq_uuid get_user_id() const;

		static async_func<err_expected<user>> make_user_from_tokens(const std::string& session_folder, cancel_handle cancel,
			const std::string& access_token, const std::string& refresh_token, const q_releaser& turn);
		static async_func<err_expected<user>> make_user_from_disk_ON_RUNLOOP(const std::string& session_folder,
			cancel_handle cancel, const q_releaser& turn);
		async_func<bool> save_user_to_disk_ON_RUNLOOP(const q_releaser& turn) const;

		// Key set and verification.
		static async_func<err_code_t> check_auth_jwt_validity(const std::string& session_folder, cancel_handle cancel,
			const std::string& token, const q_releaser& turn);
		static async_func<err_expected<std::string>> load_jwks_from_disk_ON_RUNLOOP(const std::string& session_folder,
			const q_releaser& turn);
		static async_func<bool> save_jwks_to_disk_ON_RUNLOOP(const std::string& session_folder, const std::string& jwks,
			const q_releaser& turn);
		static async_func<err_code_t> net_update_jwks_cache(const std::string& session_folder, cancel_handle cancel,
			const q_releaser& turn);
		static async_func<err_code_t> kill_jwks_cache_ON_RUNLOOP(const std::string& session_folder, const q_releaser& turn);
	};

	yq_account_mgr();
	~yq_account_mgr() = default;
	yq_account_mgr(const yq_account_mgr&) = delete;
	yq_account_mgr& operator=(const yq_account_mgr&) = delete;

	void start_session(std::string folder, yq_account_mgr_delegate* delegate);
	void end_session();
	// Between start_session and end_session, as the caller sees it.
	bool session_running() const { return m_session_running_EXTERNAL.load(); }
	// The delegate is going away: nothing is called on it any more, the end of its session
	// included. Main thread.
	void forget_delegate(yq_account_mgr_delegate* delegate);

	async_func<std::optional<yq_account_mgr_user>> get_user() const;
	void get_user(callback<std::optional<yq_account_mgr_user>>&& cb) const;
	// The current access token as it is (not checked or refreshed), or nothing.
	async_func<std::optional<std::string>> get_user_auth_token() const;
	void get_user_auth_token(callback<std::optional<std::string>>&& cb) const;
	async_func<yq_account_mgr_result> logout();
	void logout(callback<yq_account_mgr_result>&& cb);

	// The authorization-code exchange that ends a browser sign-in.
	async_func<yq_account_mgr_result> net_retrieve_and_store_access_token(std::string code, std::string code_verifier,
		cancel_handle cancel);
	void net_retrieve_and_store_access_token(std::string code, std::string code_verifier, cancel_handle cancel,
		callback<yq_account_mgr_result>&& done);
	async_func<yq_account_mgr_result> net_refresh_and_store_access_token(cancel_handle cancel);
	void net_refresh_and_store_access_token(cancel_handle cancel, callback<yq_account_mgr_result>&& done);

	// Seconds until the next refresh, from the access token's remaining lifetime.
	static float calc_auth_refresh_period(const user& u);

	// Debug lines of the session ("--debug_identity" on the command line); once on, stays on.
	void set_debug_logging(bool on)
	{
		if (on)
			m_debug_logging = true;
	}
	bool debug_logging() const { return m_debug_logging; }

	// For the parts of the class; all but the waits need a held turn.
	async_func<q_releaser> WAIT_FOR_SERIAL_QUEUE_SAFELY(execution_context where) const;
	async_func<std::optional<q_releaser>> WAIT_FOR_SERIAL_QUEUE_SAFELY(execution_context where, cancel_handle cancel) const;
	async_func<std::optional<yq_account_mgr_user>> internal_get_user(const q_releaser& turn) const;
	async_func<yq_account_mgr_result> internal_ensure_valid_user(cancel_handle cancel, const q_releaser& turn);
	async_func<tl::expected<user, yq_account_mgr_result>> internal_net_refresh_access_token(cancel_handle cancel,
		const user& u, const q_releaser& turn);
	async_func<err_code_t> accept_user(user& u, const q_releaser& turn, bool save, bool notify);
	async_func<err_code_t> kill_auth_jwt_ON_RUNLOOP(const q_releaser& turn);
	void start_periodic_auth_refresh(std::string reason, cancel_handle cancel, float interval, bool periodic);
	void start_avatar_fetch();

	// True while an operation holds a turn (tests wait for it to settle).
	bool is_busy() const { return m_queue->is_busy(); }
	// Tests: back to the state of a new manager. The session must have ended and its work run.
	void reset_for_tests();

private:
	// The stored user made current (true), or nobody; an unusable store is deleted.
	async_func<bool> take_stored_user(cancel_handle cancel, const q_releaser& turn);
	UTL_detached_task run_start_session(std::string folder, yq_account_mgr_delegate* delegate, cancel_handle session_cancel);
	UTL_detached_task run_end_session();
	UTL_detached_task run_periodic_refresh(std::string reason, cancel_handle cancel, float interval, bool periodic);
	UTL_detached_task run_avatar_fetch();
	template <class T>
	static UTL_detached_task deliver(async_func<T> task, callback<T> cb);

	// Posts a delegate call that runs on the main thread unless the session is cancelled by then.
	void post_to_delegate(std::function<void(yq_account_mgr_delegate*)> call);
	void cancel_and_drop(cancel_handle& h);
	yq_account_mgr_user make_record(const user& u) const;
	void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));

	std::atomic<bool> m_session_running_INTERNAL{false};
	std::atomic<bool> m_session_running_EXTERNAL{false};
	std::atomic<bool> m_debug_logging{false};
	std::optional<user> m_user;
	UTL_counted_handle<UTL_serial_queue> m_queue;
	yq_account_mgr_delegate* m_delegate = nullptr;
	std::vector<yq_account_mgr_delegate*> m_forgotten_delegates; // main thread
	bool is_forgotten(yq_account_mgr_delegate* d) const;
	cancel_handle m_session_cancel; // touched on turns
	cancel_handle m_session_cancel_pending; // the same request, as start_session and end_session see it
	cancel_handle m_startup_refresh_cancel;
	cancel_handle m_periodic_refresh_cancel;
	cancel_handle m_avatar_cancel;
	std::string m_path;
};

extern yq_account_mgr gAccountMgr;
