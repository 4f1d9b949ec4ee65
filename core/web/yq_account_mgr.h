#pragma once
// The signed-in user and their access token, as the rest of the program asks for them.
// Until the sign-in flow exists, whoever signs the user in calls set_signed_in_user.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/thread/UTL_continuation.h"

struct yq_account_mgr_user
{
	std::string user_id;
	std::string display_name;
	std::string email;
};

class yq_account_mgr
{
public:
	// Receives the access token, or nothing when nobody is signed in.
	using token_fn = std::function<void(std::optional<std::string> token)>;
	struct token_callback
	{
		execution_context context = ctx_main_runloop; // where fn runs
		token_fn fn;
	};

	static yq_account_mgr& instance();

	// Delivers the token to the callback in the callback's context; never calls it on the
	// caller's stack unless that context is ctx_inline.
	void get_user_auth_token(token_callback cb);

	std::optional<yq_account_mgr_user> get_user() const;
	void set_signed_in_user(const yq_account_mgr_user& user, const std::string& access_token);
	void sign_out();

private:
	mutable std::mutex m_lock;
	std::optional<yq_account_mgr_user> m_user;
	std::string m_token;
};
