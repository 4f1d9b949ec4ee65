/*
 * Fetches the server list and then the package manifest, and from them settles which base path and
 * build to install. It is a state machine: the owner keeps calling do_work, and each call starts a
 * step or polls the running one without waiting. The CDN method has an extra signing step between
 * the two downloads, which needs the user's token; other methods go straight to a download server.
 * Results land in the globals server_list and sim_info, and failures in m_error with the failed
 * state.
 */
#include "core/installer/download_directory.h"

#include <algorithm>
#include <cstdio>

#include "core/installer/analytics_recorder.h"
#include "core/installer/ins_paths.h"
#include "core/installer/stg.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/installer/cdn_urls.h"
#include "core/installer/download_services.h"
#include "core/installer/ins_read_errors.h"
#include "core/installer/server_list.h"
#include "core/installer/sim_info.h"
#include "core/installer/yq_account_mgr.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/log.h"

std::string ins_auth_token;
float s_cdn_rate_bytes_sec = 0.0f;
int current_disk = k_disc_not_chosen;

namespace {

// "There is no logged in user".
constexpr int k_own_no_user = 20030;

// Takes the pointer by reference to null it, so that get_progress and the destructor never meet a
// deleted fetch. A null pointer is fine here.
void destroy(UTL_http_get_file*& fetch)
{
	delete fetch;
	fetch = nullptr;
}

std::string manifest_destination() { return temp_path + k_manifest_file; }

} // namespace

namespace {
void (*s_manifest_hook)() = nullptr;
}  // namespace

void download_directory_set_manifest_hook(void (*hook)()) { s_manifest_hook = hook; }

download_directory::download_directory(install_method_type method, bool beta, const std::optional<yq_account_mgr_user>& user)
	: m_method(method), m_beta(beta), m_user(user), m_cancel(UTL_cancel_request::make_handle())
{
}

download_directory::~download_directory()
{
	// Cancelling comes first because a token callback may still be queued with a pointer to this
	// object. The callback holds its own handle to the request, so it can check the flag after
	// this object is gone.
	m_cancel->request_cancel();
	destroy(m_server_list_fetch);
	destroy(m_manifest_fetch);
	destroy(m_signing_fetch);
	m_cancel.reset();
}

void download_directory::do_work()
{
	switch (m_state)
	{
	case state_start:
		start_server_list();
		break;
	case state_server_list:
		poll_server_list();
		break;
	case state_signing:
		poll_signing();
		break;
	case state_manifest:
		poll_manifest();
		break;
	// The finished states need no work, so further calls after the end do nothing.
	default:
		break;
	}
}

// The server list covers 0 to 25 and the manifest 25 to 100: a server list at 40 percent reports
// 10, a manifest at 40 percent 25 + 30 = 55. The bar rests at 25 during signing and while the
// manifest's length is unknown.
float download_directory::get_progress() const
{
	// The fetch's percent, -1 while its length is not known.
	auto percent = [](const UTL_http_get_file* f) { return f ? std::min(f->get_progress(), 100.0f) : -1.0f; };
	switch (m_state)
	{
	case state_server_list:
		return 0.25f * std::max(percent(m_server_list_fetch), 0.0f);
	case state_signing:
		return 25.0f;
	case state_manifest:
	{
		const float p = percent(m_manifest_fetch);
		return p < 0.0f ? 25.0f : 25.0f + 0.75f * p;
	}
	// Done and failed also report 0, so completion has to be read from the state and not from the
	// progress.
	default:
		return 0.0f;
	}
}

void download_directory::fail(const err_code_t& e)
{
	m_error = e;
	m_state = state_failed;
}

void download_directory::start_server_list()
{
	std::string folder;
	const err_code_t made = ins_temp_folder(folder);
	if (!made.ok())
	{
		fail(made);
		return;
	}
	m_server_list_fetch = new UTL_http_get_file(http_lookup(k_server_list_lookup_path), folder + k_server_list_file, false);
	m_state = state_server_list;
}

void download_directory::fetch_failed(UTL_http_get_file*& fetch, const char* what)
{
	// The error is copied before the fetch is destroyed below; the URL, file and line for the log
	// are likewise read while it still exists.
	m_error = fetch->get_error();
	if (!m_error.ok())
	{
		const unsigned domain = m_error.domain();
		if (domain == err_domain_auth || domain == err_domain_errno)
		{
			skyvane_log_write(LOG_ERROR, "NET", "%s: %s", what, error_str(m_error).c_str());
			skyvane_log_write(LOG_ERROR, "NET", "Getting URL: %s", UTL_http_log_url(fetch->get_url()).c_str());
			if (fetch->get_error_line() >= 0)
				skyvane_log_write(LOG_ERROR, "NET", "At: %s:%d", fetch->get_error_file().c_str(), fetch->get_error_line());
			else
				skyvane_log_write(LOG_ERROR, "NET", "At: %s:%d", short_path(__FILE__).c_str(), __LINE__);
		}
		if ((domain == 3 || domain == err_domain_errno) && !fetch->get_dest_file().empty())
			skyvane_log_write(LOG_INFO, "INS", "Delete %s and re-try", fetch->get_dest_file().c_str());
	}
	else
	{
		// A finished fetch that is not ok always carries an error; an answer with none
		// (no status at all) must still not read as success.
		m_error = err_code_t::from_code(http_curl_err(52));
	}
	destroy(fetch);
	m_state = state_failed;
}

void download_directory::poll_server_list()
{
	if (!m_server_list_fetch->is_done())
		return;
	if (!m_server_list_fetch->is_ok())
	{
		fetch_failed(m_server_list_fetch, "Error getting server list");
		return;
	}
	// A copy, since the path is still needed for the error text after the fetch is gone.
	const std::string path = m_server_list_fetch->get_dest_file();
	const int r = UTL_read_server_list(path, server_list);
	destroy(m_server_list_fetch);
	if (r == server_list_too_new)
	{
		m_state = state_new_format;
		return;
	}
	if (r != server_list_read_ok)
	{
		fail(UTL_server_list_error(r, path));
		return;
	}
	server_list_read();
}

void download_directory::server_list_read()
{
	if (cmdline.has_option("--list_branches"))
	{
		printf("Found branches:\n");
		for (const install_branch& b : server_list.branches)
			printf("%s: %d\n", b.head.c_str(), b.build_number);
		fflush(stdout);
	}

	sim_info.clear();
	sim_info.version = -1;
	if (m_beta)
		sim_info.base_path = server_list.beta_path;
	else if (m_method == install_method_cdn)
		sim_info.base_path = server_list.full_path;
	else
		sim_info.base_path = server_list.final_path;

	// A manifest left from an earlier run must never be read in place of this one.
	delete_file(manifest_destination());

	if (m_method != install_method_cdn)
	{
		if (server_list.servers.empty())
		{
			skyvane_log_write(LOG_ERROR, "NET", "The server list names no download server.");
			fail(UTL_server_list_error(server_list_unreadable, "it names no download server"));
			return;
		}
		// An index saved against a longer list may no longer fit: 5 with three servers falls back
		// to 0. Only the local copy is changed, not the setting.
		int index = stg.server_index;
		if (index < 0 || index >= (int)server_list.servers.size())
		{
			skyvane_log_write(LOG_WARN, "NET", "Download server %d is not in the server list; using the first.", index);
			index = 0;
		}
		const UTL_server_info& server = server_list.servers[(size_t)index];
		start_manifest(UTL_download_server_url(server.host, server.path, server_list.manifest));
		return;
	}

	std::vector<std::string> paths = {UTL_cdn_manifest_path(sim_info.base_path)};
	// Set before the token is asked for, because token_arrived ignores a token that finds any
	// other state.
	m_state = state_signing;
	// The lambda captures this copy of the handle and tests it before it touches the object;
	// reading m_cancel there would already use the object.
	UTL_counted_handle<UTL_cancel_request> cancel = m_cancel;
	gAccountMgr.get_user_auth_token({ctx_main_runloop, [this, cancel, paths](std::optional<std::string> token) {
		if (cancel->is_cancelled())
			return;
		token_arrived(std::move(token), paths);
	}});
}

void download_directory::token_arrived(std::optional<std::string> token, const std::vector<std::string>& paths)
{
	if (m_state != state_signing)
		return;
	if (!token || token->empty())
	{
		skyvane_log_write(LOG_ERROR, "NET", "No signed-in user: the manifest cannot be fetched.");
		fail(err_code_t(err_domain_own, k_own_no_user));
		return;
	}
	ins_auth_token = *token;
	m_signing_fetch = UTL_request_cdn_urls_tower(*token, paths, nullptr, nullptr);
}

void download_directory::poll_signing()
{
	// The state is entered before the token arrives, so polls until then find no fetch to check.
	if (!m_signing_fetch)
		return;
	// One element for the one path that was signed; the parser rejects a reply of any other size.
	std::vector<std::string> urls(1);
	std::string error_text;
	const int outcome = UTL_check_cdn_urls_tower(m_signing_fetch, urls, error_text);
	if (outcome == cdn_urls_pending)
		return;
	m_signing_fetch = nullptr; // the check destroyed it
	if (outcome == cdn_urls_ok)
	{
		start_manifest(urls[0]);
		current_disk = -1;
		return;
	}
	// Only these two outcomes come with an error text worth recording; g_analytics is null in
	// programs without analytics.
	if ((outcome == cdn_urls_unreachable || outcome == cdn_urls_failed) && g_analytics)
		g_analytics->__log_exception("AUTH_SERVER_FAIL", error_text, "do_work", __FILE__, __LINE__, false);
	fail(err_code_t(err_domain_auth, outcome));
}

void download_directory::start_manifest(const std::string& url)
{
	m_manifest_fetch = new UTL_http_get_file(url, manifest_destination(), true);
	m_state = state_manifest;
}

void download_directory::poll_manifest()
{
	if (!m_manifest_fetch->is_done())
		return;
	if (!m_manifest_fetch->is_ok())
	{
		fetch_failed(m_manifest_fetch, "Error getting directory");
		return;
	}
	// The rate has to be taken before the fetch is destroyed, and is kept only when the download
	// came from the CDN.
	if (m_method == install_method_cdn)
		s_cdn_rate_bytes_sec = m_manifest_fetch->get_dl_rate();
	destroy(m_manifest_fetch);

	err_code_t why;
	const int r = UTL_read_directory(manifest_destination(), sim_info,
		m_method == install_method_cdn ? ins_src_cdn : ins_src_net, &why);
	if (r == directory_too_new)
	{
		m_state = state_new_format;
		return;
	}
	if (r != directory_read_ok)
	{
		// The reader's own error is preferred as the more specific one; when it gave none, one is
		// made from the result code.
		fail(why.ok() ? UTL_directory_error(r, manifest_destination()) : why);
		return;
	}
	manifest_read();
}

void download_directory::manifest_read()
{
	if (cmdline.has_option("--branch"))
	{
		const std::string head = cmdline.get_option("--branch");
		int matches = 0;
		for (const install_branch& b : server_list.branches)
		{
			if (b.head != head)
				continue;
			// Each match overwrites the one before, so the last wins: with builds 100 and 120
			// listed in that order under one name, 120 is installed and the warning names it.
			sim_info.base_path = b.branch_name;
			sim_info.selected_build = b.build_number;
			++matches;
		}
		if (matches > 1)
			printf("WARNING: found %d branches named %s. Using build number %d\n", matches, head.c_str(),
				sim_info.selected_build);
		if (matches == 0)
		{
			printf("ERROR: did not find branch head %s\n", head.c_str());
			fflush(stdout);
			fail(UTL_branch_not_found_error(head));
			return;
		}
		fflush(stdout);
	}
	else if (!cmdline.has_option("--install_name"))
	{
		// Reached only when neither a branch nor an install name was given. A build beyond the
		// manifest, say 120 when it ends at 118, is not selected: sim_info then keeps the base
		// path set in server_list_read and the build it had after the manifest was read.
		const int build = m_beta ? server_list.beta_build : server_list.final_build;
		if (build > sim_info.newest_build)
		{
			if (m_beta)
				skyvane_log_write(LOG_WARN, "SIM", "Beta build %d not selected because manifest goes up to %d\n", build,
					sim_info.newest_build);
			else
				skyvane_log_write(LOG_WARN, "SIM", "Final build %d not selected because manifest goes up to %d\n", build,
					sim_info.newest_build);
		}
		else
		{
			sim_info.base_path = m_beta ? server_list.beta_path : server_list.final_path;
			sim_info.selected_build = build;
		}
	}
	current_disk = -1;
	// The hook runs once the path and build are settled but before the state turns to done, so
	// whoever waits for done sees its effects.
	if (m_method == install_method_cdn && s_manifest_hook)
		s_manifest_hook();
	m_state = state_done;
}
