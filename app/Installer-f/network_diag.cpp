#include "app/Installer-f/network_diag.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/Installer-f/app_info.h"
#include "core/files/err_code.h"
#include "core/files/translate.h"
#include "core/installer/http_get_file.h"
#include "core/installer/http_req.h"
#include "core/installer/ins_paths.h"
#include "core/installer/server_list.h"
#include "core/installer/service_config.h"
#include "core/installer/stg.h"

namespace {

const char* const k_server_list_name = "server_list_12.txt";
const char* const k_list_skipped = "Server list is empty due to earlier errors, skipping\n";

std::string join_command(const std::vector<std::string>& argv)
{
	std::string s;
	for (const std::string& a : argv)
	{
		if (!s.empty())
			s += ' ';
		s += a;
	}
	return s;
}

std::future<network_diag::command_result> ready(network_diag::command_result r)
{
	std::promise<network_diag::command_result> p;
	p.set_value(std::move(r));
	return p.get_future();
}

// The server the settings select; an index beyond the list takes the first.
const UTL_server_info& selected_server()
{
	const size_t n = server_list.servers.size();
	const size_t i = (stg.server_index >= 0 && (size_t)stg.server_index < n) ? (size_t)stg.server_index : 0;
	return server_list.servers[i];
}

} // namespace

const char* const network_diag::sm_dashes =
	"\n--------------------------------------------------------------------------------\n";

std::string diag_host_of_url(const std::string& url)
{
	size_t b = url.find("://");
	b = b == std::string::npos ? 0 : b + 3;
	size_t e = url.find_first_of("/?#", b);
	std::string authority = url.substr(b, e == std::string::npos ? std::string::npos : e - b);
	const size_t at = authority.rfind('@');
	if (at != std::string::npos)
		authority.erase(0, at + 1);
	if (!authority.empty() && authority[0] == '[')
	{
		const size_t close = authority.find(']');
		return close == std::string::npos ? authority : authority.substr(1, close - 1);
	}
	const size_t colon = authority.find(':');
	return colon == std::string::npos ? authority : authority.substr(0, colon);
}

std::string diag_checked_host(const std::string& host)
{
	std::string h = host;
	if (!h.empty() && h[0] == '[')
	{
		const size_t close = h.find(']');
		if (close == std::string::npos)
			return {};
		h = h.substr(1, close - 1);
	}
	else if (std::count(h.begin(), h.end(), ':') == 1)
		h.erase(h.find(':'));

	unsigned char buf[16];
	if (inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1)
		return h;
	if (h.empty() || h.size() > 253 || h[0] == '-' || h[0] == '.')
		return {};
	for (char c : h)
	{
		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
			return {};
	}
	return h;
}

std::string diag_hide_credentials(const std::string& proxy)
{
	size_t b = proxy.find("://");
	b = b == std::string::npos ? 0 : b + 3;
	const size_t end = proxy.find_first_of("/?#", b);
	const size_t at = proxy.rfind('@', end == std::string::npos ? std::string::npos : end);
	if (at == std::string::npos || at < b)
		return proxy;
	return proxy.substr(0, b) + proxy.substr(at + 1);
}

std::string diag_file_url(const std::string& path)
{
	static const char* const hex = "0123456789ABCDEF";
	std::string out = "file://";
	for (unsigned char c : path)
	{
		if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
			c == '_' || c == '~' || c == '/')
			out += (char)c;
		else
		{
			out += '%';
			out += hex[c >> 4];
			out += hex[c & 15];
		}
	}
	return out;
}

network_diag::network_diag(FILE* report) : m_report(report)
{
	// Inside the run's own folder only: a TMPDIR that another user controls is never used.
	std::string base;
	std::string templ = ins_temp_folder(base).ok() ? base + "net_diag_XXXXXX" : std::string();
	if (!templ.empty() && mkdtemp(templ.data()))
		m_private_folder = templ + "/";

	std::string head = "Network diagnostics log for " + app_info::instance().version_string_reported(0) + "\n";
	head += "Compiled on " __DATE__ " " __TIME__ " for Linux\n";
	const time_t now = time(nullptr);
	struct tm local;
	localtime_r(&now, &local);
	char when[64];
	asctime_r(&local, when);
	head += std::string("Started on ") + when + "\n";
	head += sm_dashes;
	head += "Running network checks";
	std::string proxy;
	UTL_get_proxy_host(proxy);
	if (!proxy.empty())
	{
		head += " (proxy server: " + diag_hide_credentials(proxy) + ")";
		m_proxy_in_use = true;
	}
	head += sm_dashes;
	head += "\n";
	to_logfile(head);
}

network_diag::~network_diag()
{
	m_request.reset();
	if (m_command.valid())
		m_command.wait();
	remove_private_folder();
}

void network_diag::remove_private_folder()
{
	if (m_private_folder.empty())
		return;
	std::error_code ec;
	std::filesystem::remove_all(m_private_folder, ec);
	m_private_folder.clear();
}

std::string network_diag::server_list_path() const
{
	return m_private_folder.empty() ? std::string() : m_private_folder + k_server_list_name;
}

void network_diag::to_logfile(const std::string& text)
{
	if (!m_report)
		return;
	fflush(m_report);
	fwrite(text.data(), 1, text.size(), m_report);
	fflush(m_report);
}

std::future<network_diag::command_result> network_diag::run_ping(const std::string& host)
{
	const std::string h = diag_checked_host(host);
	if (h.empty())
		return ready({"Cannot run command: the host name \"" + host + "\" is not valid", false});
	// "-w10" bounds the whole run to 10 s. Linux's ping reads "-t10" as a time-to-live of 10 hops,
	// which makes any server further away than that look unreachable.
	return run_command_async({"ping", "-c3", "-w10", "-n", h});
}

std::future<network_diag::command_result> network_diag::run_traceroute(const std::string& host)
{
	const std::string h = diag_checked_host(host);
	if (h.empty())
		return ready({"Cannot run command: the host name \"" + host + "\" is not valid", false});
	return run_command_async({"traceroute", "-m15", h});
}

std::future<network_diag::command_result> network_diag::run_command_async(std::vector<std::string> argv)
{
	std::promise<command_result> promise;
	std::future<command_result> f = promise.get_future();
	std::thread([argv = std::move(argv), p = std::move(promise)]() mutable { p.set_value(run_command(argv)); }).detach();
	return f;
}

network_diag::command_result network_diag::run_command(const std::vector<std::string>& argv)
{
	command_result r;
	const std::string command = join_command(argv);
	if (argv.empty())
	{
		r.output = "Cannot run command: " + command;
		return r;
	}
	std::vector<char*> args;
	for (const std::string& a : argv)
		args.push_back(const_cast<char*>(a.c_str()));
	args.push_back(nullptr);

	int out[2], status_pipe[2];
	if (pipe2(out, O_CLOEXEC) != 0)
	{
		r.output = "Cannot run command: " + command;
		return r;
	}
	if (pipe2(status_pipe, O_CLOEXEC) != 0)
	{
		close(out[0]);
		close(out[1]);
		r.output = "Cannot run command: " + command;
		return r;
	}
	const pid_t pid = fork();
	if (pid < 0)
	{
		for (int fd : {out[0], out[1], status_pipe[0], status_pipe[1]})
			close(fd);
		r.output = "Cannot run command: " + command;
		return r;
	}
	if (pid == 0)
	{
		dup2(out[1], 1);
		dup2(out[1], 2);
		const int devnull = open("/dev/null", O_RDONLY);
		if (devnull >= 0)
			dup2(devnull, 0);
		execvp(args[0], args.data());
		const int err = errno;
		(void)!write(status_pipe[1], &err, sizeof err);
		_exit(127);
	}
	close(out[1]);
	close(status_pipe[1]);

	int exec_errno = 0;
	const bool exec_failed = read(status_pipe[0], &exec_errno, sizeof exec_errno) == (ssize_t)sizeof exec_errno;
	close(status_pipe[0]);

	// Until the command ends: no time limit.
	if (!exec_failed)
	{
		char buf[1024];
		for (;;)
		{
			const ssize_t got = read(out[0], buf, sizeof buf);
			if (got < 0 && errno == EINTR)
				continue;
			if (got <= 0)
				break;
			r.output.append(buf, (size_t)got);
		}
	}
	close(out[0]);

	int status = 0;
	pid_t w;
	do
		w = waitpid(pid, &status, 0);
	while (w < 0 && errno == EINTR);

	if (exec_failed)
	{
		r.output = "Cannot run command: " + command +
				   (exec_errno == ENOENT ? " (not available)" : std::string(" (") + strerror(exec_errno) + ")");
		r.closed = false;
		return r;
	}
	r.closed = w == pid;
	return r;
}

std::string network_diag::get_progress_desc() const
{
	std::string dots;
	if (m_command.valid())
	{
		const long n = (long)std::chrono::duration_cast<std::chrono::seconds>(
			std::chrono::steady_clock::now() - m_command_start)
						   .count() %
					   6;
		dots = std::string((size_t)n, '.') + std::string((size_t)(6 - n), ' ');
	}
	switch (m_step)
	{
	case 1:
	case 7: return UTL_translate_string("Connecting to Skyvane auth server");
	case 2:
	case 8: return UTL_translate_string("Getting server list");
	case 3:
	case 9: return UTL_translate_string("Downloading from a random server");
	case 4:
	case 10: return UTL_translate_string("Running ping command") + dots;
	case 5:
	case 11: return UTL_translate_string("Running traceroute command") + dots;
	default: return {};
	}
}

void network_diag::start_get(const std::string& url, const std::string& destination)
{
	http_req_opts opts;
	opts.flags = http_opt_verbose | http_opt_forbid_reuse | (m_bypass_proxy ? http_opt_no_proxy : 0u);
	opts.verbose_stream = m_report;
	if (destination.empty())
	{
		const std::string* no_body = nullptr;
		m_request =
			std::make_unique<UTL_http_get_file>(url, no_body, std::vector<std::string>{}, nullptr, nullptr, &opts);
	}
	else
		m_request = std::make_unique<UTL_http_get_file>(url, destination, false, std::vector<std::string>{}, nullptr,
			nullptr, &opts);
}

void network_diag::make_request()
{
	++m_steps_begun;
	m_request.reset();

	static const char* const titles[] = {"", "Contacting Skyvane server", "Fetching server list", "Fetching from a CDN",
		"Running ping command", "Running traceroute command", "Re-running the checks without proxy",
		"Contacting Skyvane server", "Fetching server list", "Fetching from a CDN", "Running ping command",
		"Running traceroute command"};
	const bool repeat = m_step >= 7 && m_step <= 9;
	if (repeat && !m_proxy_in_use)
		return;
	to_logfile(std::string(sm_dashes) + "[" + std::to_string(m_step) + "] " + titles[m_step] + sm_dashes);

	const std::string diag_host = diag_host_of_url(ins_services().diag_url);
	switch (m_step)
	{
	case 1:
	case 7: start_get(ins_services().diag_url + "/", {}); break;
	case 2:
	case 8:
		if (!m_private_folder.empty())
			std::remove(server_list_path().c_str());
		start_get(http_lookup("/_lookup_12_/server_list_12.txt"), server_list_path());
		break;
	case 3:
	case 9:
		if (server_list.servers.empty())
		{
			to_logfile(k_list_skipped);
			break;
		}
		{
			const UTL_server_info& s = selected_server();
			const std::string url = "http://" + s.host + s.path + server_list.final_path + "/directory.txt.zip";
			to_logfile("Fetching " + url);
			start_get(url, {});
		}
		break;
	case 4:
		m_command = run_ping(diag_host);
		m_command_start = std::chrono::steady_clock::now();
		break;
	case 5:
		m_command = run_traceroute(diag_host);
		m_command_start = std::chrono::steady_clock::now();
		break;
	case 6:
		if (!m_proxy_in_use)
			to_logfile("Proxy not set, skipping no-proxy checks");
		break;
	case 10:
	case 11:
		if (m_server_host.empty())
		{
			to_logfile(k_list_skipped);
			break;
		}
		m_command = m_step == 10 ? run_ping(m_server_host) : run_traceroute(m_server_host);
		m_command_start = std::chrono::steady_clock::now();
		break;
	default: break;
	}
}

void network_diag::read_server_list(const std::string& path)
{
	if (UTL_read_server_list(path, server_list) != server_list_read_ok)
	{
		std::string text = "Cannot parse server list file! Server file contents:\n";
		std::ifstream in(path);
		if (!in)
			text += "Couldn't open " + path + "\n";
		else
		{
			std::string line;
			while (std::getline(in, line))
				text += line + "\n";
		}
		text += "Error response:\n" + error_str(m_request->get_error()) + "\n";
		to_logfile(text);
		return;
	}
	if (m_server_host.empty() && !server_list.servers.empty())
		m_server_host = selected_server().host;
}

void network_diag::write_request_outcome()
{
	std::string text = "URL: " + m_request->get_url() + ", IP: " + m_request->get_ip_addr() + "\n";
	if (m_request->is_ok())
	{
		text += "Request succeeded\n";
		to_logfile(text);
		if (m_step == 2 || m_step == 8)
			read_server_list(server_list_path());
		return;
	}
	text += "Server response:\n" + m_request->response() + "\nError response:\n" +
			error_str(m_request->get_error()) + "\n";
	to_logfile(text);
}

bool network_diag::do_work()
{
	if (m_request && !m_request->is_done())
		return true;
	if (m_command.valid())
	{
		if (m_command.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
			return true;
		command_result r = m_command.get();
		if (!r.closed && r.output.empty())
			to_logfile("The command has failed\n");
		else
			to_logfile(r.output + "\n");
	}
	if (m_request && m_step < 12)
	{
		write_request_outcome();
		m_request.reset();
	}
	if (m_step < 12)
	{
		++m_step;
		if (m_step == 6 && m_proxy_in_use)
			m_bypass_proxy = true;
		if (m_step == 12)
		{
			to_logfile(std::string("\n") + sm_dashes + "Network diagnostics complete\n");
			remove_private_folder();
		}
	}
	if (m_step == 12)
		return false;
	make_request();
	return true;
}
