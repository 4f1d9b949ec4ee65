#pragma once
// The network diagnostics run: a fixed sequence of HTTP checks, ping and traceroute against the
// maker's services, written into a plain-text report for support. The window polls do_work once
// per frame; transfers run on the HTTP download thread and each command on a thread of its own.
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

class UTL_http_get_file;

class network_diag
{
public:
	struct command_result
	{
		std::string output; // standard output and standard error together
		bool closed = false; // the process ended and its status was collected
	};

	// Writes the report header at once. The report is not owned.
	explicit network_diag(FILE* report);
	// Cancels a running transfer, waits for a running command and removes the private folder.
	virtual ~network_diag();
	network_diag(const network_diag&) = delete;
	network_diag& operator=(const network_diag&) = delete;

	// One poll; false once the run is complete.
	bool do_work();
	float get_progress() const { return (float)m_steps_begun / 12.0f; }
	std::string get_progress_desc() const;
	int get_step() const { return m_step; }
	const std::string& get_server_host() const { return m_server_host; }

	std::future<command_result> run_ping(const std::string& host);
	std::future<command_result> run_traceroute(const std::string& host);
	// The program and its arguments, never a shell; on a detached thread, until it ends.
	static std::future<command_result> run_command_async(std::vector<std::string> argv);
	// The same on the calling thread.
	static command_result run_command(const std::vector<std::string>& argv);

	void to_logfile(const std::string& text);

	static const char* const sm_dashes;

private:
	void make_request();
	void start_get(const std::string& url, const std::string& destination);
	void write_request_outcome();
	void read_server_list(const std::string& path);
	std::string server_list_path() const;
	void remove_private_folder();

	FILE* m_report;
	int m_step = 0;
	int m_steps_begun = 0;
	bool m_proxy_in_use = false;
	bool m_bypass_proxy = false;
	std::unique_ptr<UTL_http_get_file> m_request;
	std::future<command_result> m_command;
	std::chrono::steady_clock::time_point m_command_start;
	std::string m_server_host;
	// 0700, holds the fetched server list: in the shared temporary folder a planted file or link
	// under the list's name would be read, or written through.
	std::string m_private_folder;
};

// The host name when it is safe to hand to a command (letters, digits, '.', '-', no leading '-',
// or an IP address), a ":port" dropped; empty when refused.
std::string diag_checked_host(const std::string& host);
// The proxy address without "user:password@".
std::string diag_hide_credentials(const std::string& proxy);
// The host of an address ("https://a.b:8443/x" gives "a.b"), without port.
std::string diag_host_of_url(const std::string& url);
// "file://" and the path with every byte outside the unreserved set and '/' percent-encoded.
std::string diag_file_url(const std::string& path);
