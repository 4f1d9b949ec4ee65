/*
 * Keeps the signed-in user and the token under one mutex, changed together, and passes a copy of
 * the token to a callback in its chosen context.
 */
#include "core/web/yq_account_mgr.h"

yq_account_mgr& yq_account_mgr::instance()
{
	static yq_account_mgr s_mgr;
	return s_mgr;
}

void yq_account_mgr::get_user_auth_token(token_callback cb)
{
	std::optional<std::string> token;
	{
		std::lock_guard<std::mutex> g(m_lock);
		if (m_user && !m_token.empty())
			token = m_token;
	}
	// The lock is released by now, so a callback run inline can call this class again without
	// deadlocking.
	UTL_run_continuation(cb.context, [fn = std::move(cb.fn), token = std::move(token)]() mutable { fn(std::move(token)); });
}

std::optional<yq_account_mgr_user> yq_account_mgr::get_user() const
{
	std::lock_guard<std::mutex> g(m_lock);
	return m_user;
}

void yq_account_mgr::set_signed_in_user(const yq_account_mgr_user& user, const std::string& access_token)
{
	std::lock_guard<std::mutex> g(m_lock);
	m_user = user;
	m_token = access_token;
}

void yq_account_mgr::sign_out()
{
	std::lock_guard<std::mutex> g(m_lock);
	m_user.reset();
	m_token.clear();
}
