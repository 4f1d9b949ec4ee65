#pragma once
// The manifest-fetch task behind the wizard step that gathers installation information:
// fetches the server list, then the manifest (directly from a download server, or through
// a content-delivery URL signed for the signed-in user), reads both and settles the build
// to install. Polled with do_work() once a frame on the main thread.
#include <optional>
#include <string>

#include "core/installer/yq_account_user.h"
#include "core/files/err_code.h"
#include "core/installer/http_get_file.h"
#include "core/thread/UTL_continuation.h"

// How the files of an install are fetched.
enum install_method_type : int
{
	install_method_none = 0,
	install_method_net = 1, // directly from the download servers
	install_method_dvd = 2,
	install_method_cdn = 3, // through the content-delivery network with the user's access token
};

// The access token the manifest fetch used; the signer stage copies it when it is built.
extern std::string ins_auth_token;
// Bytes per second of the last manifest download through the content-delivery network.
extern float s_cdn_rate_bytes_sec;
// The disc the next package comes from: k_disc_not_chosen until a disc was scanned or verified
// or the manifest came from the network, 0 for a product disc, -1 for none.
constexpr int k_disc_not_chosen = -2;
extern int current_disk;

// Run once a manifest read through the content-delivery network is settled: the application
// rebuilds what it derives from the manifest (the scenery grids). Installed by the application.
void download_directory_set_manifest_hook(void (*hook)());

class download_directory
{
public:
	enum state_t : int
	{
		state_start = 0,
		state_server_list = 1,
		state_signing = 3,
		state_manifest = 4,
		state_done = 5,
		state_failed = 6,
		state_new_format = 7, // the server list or manifest needs a newer installer
	};

	download_directory(install_method_type method, bool beta, const std::optional<yq_account_mgr_user>& user);
	// Cancels a pending token request and waits for every running fetch.
	~download_directory();
	download_directory(const download_directory&) = delete;
	download_directory& operator=(const download_directory&) = delete;

	// One step; nothing happens in the end states.
	void do_work();
	int get_state() const { return m_state; }
	err_code_t get_error() const { return m_error; }
	// Percent: 0-25 for the server list, 25 while signing, 25-100 for the manifest.
	float get_progress() const;

private:
	void start_server_list();
	void poll_server_list();
	void server_list_read();
	void token_arrived(std::optional<std::string> token, const std::vector<std::string>& paths);
	void poll_signing();
	void start_manifest(const std::string& url);
	void poll_manifest();
	void manifest_read();
	// Logs a failed fetch the way both fetches report, takes its error and ends the task.
	void fetch_failed(UTL_http_get_file*& fetch, const char* what);
	void fail(const err_code_t& e);

	UTL_http_get_file* m_server_list_fetch = nullptr;
	UTL_http_get_file* m_manifest_fetch = nullptr;
	UTL_http_get_file* m_signing_fetch = nullptr;
	int m_state = state_start;
	err_code_t m_error;
	install_method_type m_method;
	bool m_beta;
	std::optional<yq_account_mgr_user> m_user;
	UTL_counted_handle<UTL_cancel_request> m_cancel;
};
