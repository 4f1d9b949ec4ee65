#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "app/Installer-f/network_diag.h"
#include "core/installer/http_download.h"
#include "core/installer/http_get_file.h"
#include "core/installer/http_req.h"
#include "core/installer/ins_paths.h"
#include "core/installer/server_list.h"
#include "core/installer/service_config.h"
#include "core/installer/stg.h"
#include "core/types/UTL_stat.h"
#include "fakes/demo_service.h"
#include "kit/environment.h"
#include "kit/http_server.h"
#include "kit/install_release.h"
#include "kit/temp_dir.h"
#include "kit/loopback_port.h"

namespace {

using skv_test::http_test_server;

// Stub ping and traceroute that print their arguments, first on PATH.
void ndiag_write_stub(const std::string& folder, const std::string& name, const std::string& body)
{
	const std::string path = folder + "/" + name;
	FILE* f = fopen(path.c_str(), "w");
	fprintf(f, "#!/bin/sh\n%s\n", body.c_str());
	fclose(f);
	chmod(path.c_str(), 0755);
}

// Whether PATH holds an executable file of that name.
bool ndiag_on_path(const std::string& name)
{
	const char* path = getenv("PATH");
	std::stringstream folders(path ? path : "");
	for (std::string folder; std::getline(folders, folder, ':');)
		if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
			return true;
	return false;
}

// The report's text from the banner of step to the next banner or the closing line.
std::string ndiag_section(const std::string& report, int step)
{
	const size_t at = report.find("[" + std::to_string(step) + "] ");
	if (at == std::string::npos)
		return {};
	const size_t end = report.find("-\n[", at);
	return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::vector<int> ndiag_banners(const std::string& report)
{
	std::vector<int> out;
	static const std::regex banner("-\n\\[([0-9]+)\\] ");
	for (std::sregex_iterator i(report.begin(), report.end(), banner), e; i != e; ++i)
		out.push_back(std::stoi((*i)[1]));
	return out;
}

class NetworkDiag : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
			unsetenv(v);
		curl_global_init(CURL_GLOBAL_ALL);
		UTL_http_init();
		UTL_http_download_init();
	}
	static void TearDownTestSuite()
	{
		UTL_http_download_cleanup();
		curl_global_cleanup();
	}

	void SetUp() override
	{
		m_saved_path = getenv("PATH") ? getenv("PATH") : "";
		m_saved_services = ins_services();
		m_saved_temp = temp_path;
		temp_path = dir.path() + "/tmp/";
		std::filesystem::create_directories(temp_path);
		std::filesystem::create_directories(dir / "bin");
		ndiag_write_stub(dir / "bin", "ping", "echo stub-ping \"$@\"");
		ndiag_write_stub(dir / "bin", "traceroute", "echo stub-traceroute \"$@\"");
		setenv("PATH", (dir / "bin" + ":" + m_saved_path).c_str(), 1);

		cert = skv_test::make_test_certificate(dir.path());
		diag_server = std::make_unique<http_test_server>(cert);
		diag_server->serve("/", "diagnostics host");
		release.add("Resources/a.txt", "alpha");
		release.serve(lookup);
		ins_services().diag_url = diag_server->base_url();
		ins_services().lookup_url = lookup.base_url();
		ins_services().ca_bundle = cert.cert_path;
		server_list = UTL_server_info_list();
		stg = stg_class();
		UTL_set_proxy_host("");
	}
	void TearDown() override
	{
		setenv("PATH", m_saved_path.c_str(), 1);
		ins_services() = m_saved_services;
		temp_path = m_saved_temp;
		server_list = UTL_server_info_list();
		UTL_set_proxy_host("");
	}

	// The whole run into a report file; the steps seen as the last one ran.
	std::string run_all()
	{
		const std::string path = dir / "report.txt";
		FILE* f = fopen(path.c_str(), "w");
		{
			network_diag run(f);
			while (run.do_work())
			{
				if (run.get_step() == 11)
					last_step_progress = run.get_progress();
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
			EXPECT_EQ(run.get_step(), 12);
		}
		fclose(f);
		return dir.read("report.txt");
	}

	skv_test::temp_dir dir;
	skv_test::test_certificate cert;
	std::unique_ptr<http_test_server> diag_server;
	http_test_server lookup;
	skv_test::install_release release;
	float last_step_progress = -1.0f;

	std::string m_saved_path;

private:
	ins_service_config m_saved_services;
	std::string m_saved_temp;
};

TEST_F(NetworkDiag, WithoutAProxyTheNoProxyStepsAreSkipped)
{
	const std::string report = run_all();
	EXPECT_EQ(ndiag_banners(report), (std::vector<int>{1, 2, 3, 4, 5, 6, 10, 11})) << report;
	EXPECT_NE(report.find("Proxy not set, skipping no-proxy checks"), std::string::npos);
	EXPECT_EQ(report.find("proxy server:"), std::string::npos);
	EXPECT_EQ(report.rfind("Network diagnostics complete\n"), report.size() - 29);
	// Three transfers, each answered; ping and traceroute ran with an argument vector.
	EXPECT_EQ(diag_server->hits("/"), 1);
	EXPECT_EQ(lookup.hits(skv_test::k_release_server_list_path), 1);
	EXPECT_NE(report.find("stub-ping -c3 -w10 -n 127.0.0.1"), std::string::npos) << report;
	EXPECT_NE(report.find("stub-traceroute -m15 127.0.0.1"), std::string::npos);
	EXPECT_NE(report.find("Fetching http://127.0.0.1:" + std::to_string(lookup.port())), std::string::npos);
	EXPECT_EQ(report.find("Server response:"), std::string::npos) << report;
	EXPECT_EQ(last_step_progress, 11.0f / 12.0f);
	// The fetched list stayed in a private folder, gone at the end.
	EXPECT_TRUE(std::filesystem::is_empty(temp_path));
}

// The demo service answers everything the diagnostics fetch: every check passes on 127.0.0.1.
TEST_F(NetworkDiag, EveryCheckPassesAgainstTheDemoService)
{
	skv_fake::demo_service demo(0, 0);
	ins_services().diag_url = demo.base_url();
	ins_services().lookup_url = demo.base_url();
	const std::string report = run_all();
	EXPECT_EQ(ndiag_banners(report), (std::vector<int>{1, 2, 3, 4, 5, 6, 10, 11})) << report;
	for (int step : {1, 2, 3})
		EXPECT_NE(ndiag_section(report, step).find("\nRequest succeeded\n"), std::string::npos) << report;
	for (const char* failure : {"Server response:", "Error response:", "Cannot ", "due to earlier errors"})
		EXPECT_EQ(report.find(failure), std::string::npos) << failure << "\n" << report;
	for (int step : {4, 5, 10, 11})
		EXPECT_NE(ndiag_section(report, step).find(" 127.0.0.1\n"), std::string::npos) << step << "\n" << report;
}

// The system's ping and traceroute, as the diagnostics find them on PATH, against the loopback
// hosts of the diagnostics host and the download server.
TEST_F(NetworkDiag, TheSystemsPingAndTracerouteRunAgainstLoopback)
{
	setenv("PATH", m_saved_path.c_str(), 1);
	for (const auto& [program, package] : {std::pair{"ping", "iputils-ping"}, std::pair{"traceroute", "traceroute"}})
		if (!ndiag_on_path(program))
			SKV_SKIP_WITHOUT(std::string("the program ") + program + " (package " + package +
							 ", tools/setup.sh installs it)");
	const std::string report = run_all();
	EXPECT_EQ(ndiag_banners(report), (std::vector<int>{1, 2, 3, 4, 5, 6, 10, 11})) << report;
	EXPECT_EQ(report.find("Cannot run command"), std::string::npos) << report;
	static const std::regex first_hop("\n +1 +[^\n]*127\\.0\\.0\\.1");
	for (int step : {4, 10})
	{
		const std::string ping = ndiag_section(report, step);
		EXPECT_NE(ping.find("PING 127.0.0.1"), std::string::npos) << ping;
		EXPECT_NE(ping.find("3 packets transmitted, 3 received"), std::string::npos) << ping;
	}
	for (int step : {5, 11})
	{
		const std::string trace = ndiag_section(report, step);
		EXPECT_NE(trace.find("traceroute to 127.0.0.1"), std::string::npos) << trace;
		EXPECT_TRUE(std::regex_search(trace, first_hop)) << trace;
	}
}

TEST_F(NetworkDiag, AProxyThatRefusesFailsTheFirstRoundAndTheHeaderHidesItsCredentials)
{
	const int port = skv_test::unused_loopback_port();
	UTL_set_proxy_host("http://diaguser:s3cr3t@127.0.0.1:" + std::to_string(port));
	const std::string report = run_all();
	EXPECT_EQ(ndiag_banners(report), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
	EXPECT_NE(report.find("(proxy server: http://127.0.0.1:" + std::to_string(port) + ")"), std::string::npos);
	EXPECT_EQ(report.find("s3cr3t"), std::string::npos);
	EXPECT_EQ(report.find("diaguser"), std::string::npos);
	// [1] failed through the proxy, [7] reached the host directly.
	const size_t one = report.find("[1] "), seven = report.find("[7] "), eight = report.find("[8] ");
	EXPECT_NE(report.substr(one, report.find("[2] ") - one).find("Error response:"), std::string::npos);
	EXPECT_NE(report.substr(seven, eight - seven).find("Request succeeded"), std::string::npos) << report;
	EXPECT_EQ(diag_server->hits("/"), 1);
}

// A lookup service that cannot be reached, or whose server list cannot be read (the report then
// holds the list as it came), leaves no server to try: the server steps are skipped.
TEST_F(NetworkDiag, WithoutAServerListTheServerStepsAreSkipped)
{
	for (bool reachable : {false, true})
	{
		SCOPED_TRACE(reachable);
		if (reachable)
		{
			ins_services().lookup_url = lookup.base_url();
			lookup.serve(skv_test::k_release_server_list_path, "not a server list\nsecond line\n", "text/plain");
		}
		else
			ins_services().lookup_url = "http://127.0.0.1:" + std::to_string(skv_test::unused_loopback_port());
		const std::string report = run_all();
		const std::string skip = "Server list is empty due to earlier errors, skipping\n";
		for (const char* step : {"[3] ", "[10] ", "[11] "})
		{
			const size_t at = report.find(step);
			ASSERT_NE(at, std::string::npos) << step;
			EXPECT_EQ(report.compare(report.find('\n', at) + 82, skip.size(), skip), 0) << step << "\n" << report;
		}
		EXPECT_EQ(report.find("Server response:") != std::string::npos, !reachable);
		EXPECT_EQ(report.find("Cannot parse server list file! Server file contents:\nnot a server list\nsecond line\n"
							  "Error response:\n") != std::string::npos,
			reachable)
			<< report;
		// Only the diagnostics host was pinged.
		EXPECT_EQ(report.find("stub-ping"), report.rfind("stub-ping"));
		EXPECT_NE(report.find("Network diagnostics complete"), std::string::npos);
	}
}

TEST_F(NetworkDiag, AServerIndexBeyondTheListTakesTheFirstServer)
{
	stg.server_index = 7;
	const std::string report = run_all();
	EXPECT_NE(report.find("Fetching http://127.0.0.1:" + std::to_string(lookup.port())), std::string::npos);
	EXPECT_NE(report.find("stub-ping -c3 -w10 -n 127.0.0.1"), std::string::npos);
}

TEST_F(NetworkDiag, HostNamesThatAreNotHostNamesRunNothing)
{
	const std::string marker = dir / "marker";
	network_diag run(nullptr);
	const std::vector<std::string> hosts = {"x;touch " + marker, "$(touch " + marker + ")", "-oProxy", "a b", ""};
	for (const std::string& host : hosts)
	{
		network_diag::command_result r = run.run_ping(host).get();
		EXPECT_FALSE(r.closed) << host;
		EXPECT_EQ(r.output.rfind("Cannot run command:", 0), 0u) << r.output;
		r = run.run_traceroute(host).get();
		EXPECT_EQ(r.output.rfind("Cannot run command:", 0), 0u) << r.output;
	}
	EXPECT_FALSE(std::filesystem::exists(marker));

	struct row
	{
		const char* in;
		const char* out;
	};
	for (const row& w : {row{"example.com", "example.com"}, row{"dl-1.example.com:8080", "dl-1.example.com"},
			 row{"127.0.0.1:9", "127.0.0.1"}, row{"::1", "::1"}, row{"[::1]:80", "::1"}, row{"-n", ""},
			 row{"a_b", ""}, row{"host\n", ""}})
		EXPECT_EQ(diag_checked_host(w.in), w.out) << w.in;
}

TEST_F(NetworkDiag, AMissingProgramIsReportedAndASlowOneRunsToItsEnd)
{
	setenv("PATH", (dir / "bin").c_str(), 1);
	std::filesystem::remove(dir / "bin/ping");
	network_diag run(nullptr);
	network_diag::command_result r = run.run_ping("127.0.0.1").get();
	EXPECT_EQ(r.output, "Cannot run command: ping -c3 -w10 -n 127.0.0.1 (not available)");
	EXPECT_FALSE(r.closed);

	// No limit cuts a command short: a limit tunable, if one came back, is made shorter than the
	// command takes.
	ndiag_write_stub(dir / "bin", "traceroute", "echo started; /bin/sleep 1.5; echo done");
	UTL_stat* limit = UTL_stat::find("net_diag/command_limit_sec");
	const float saved = limit ? UTL_stat::GetFloat(limit) : 0.0f;
	if (limit)
		limit->set_float(0.5f);
	r = run.run_traceroute("127.0.0.1").get();
	if (limit)
		limit->set_float(saved);
	EXPECT_EQ(r.output, "started\ndone\n");
	EXPECT_TRUE(r.closed);
}

TEST(NetworkDiagText, CredentialsAndFileAddresses)
{
	EXPECT_EQ(diag_hide_credentials("http://u:p@proxy.example:3128"), "http://proxy.example:3128");
	EXPECT_EQ(diag_hide_credentials("u:p@proxy.example:3128"), "proxy.example:3128");
	EXPECT_EQ(diag_hide_credentials("proxy.example:3128"), "proxy.example:3128");
	EXPECT_EQ(diag_host_of_url("https://a.example:8443/x"), "a.example");
	EXPECT_EQ(diag_host_of_url("http://u:p@dl.example:80/x"), "dl.example");
	EXPECT_EQ(diag_host_of_url("http://[::1]:8080/x"), "::1");
	// An address whose bracket never closes is kept whole, and no command takes it.
	EXPECT_EQ(diag_host_of_url("http://[::1/x"), "[::1");
	EXPECT_EQ(diag_checked_host("[::1"), "");
	EXPECT_EQ(diag_file_url("/home/u/My Desktop/Skyvane Network Diagnostics.txt"),
		"file:///home/u/My%20Desktop/Skyvane%20Network%20Diagnostics.txt");
	EXPECT_EQ(diag_file_url("/d/a#b?c%d\xc3\xa9.txt"), "file:///d/a%23b%3Fc%25d%C3%A9.txt");
}

TEST_F(NetworkDiag, TheVerboseTraceMasksAuthorizationHeaders)
{
	const std::string path = dir / "trace.txt";
	FILE* f = fopen(path.c_str(), "w");
	http_req_opts opts;
	opts.flags = http_opt_verbose;
	opts.verbose_stream = f;
	{
		const std::string* no_body = nullptr;
		UTL_http_get_file get(lookup.url(skv_test::k_release_server_list_path), no_body,
			std::vector<std::string>{"Authorization: Bearer tok-very-secret"}, nullptr, nullptr, &opts);
		ASSERT_TRUE(get.block_until_done(-1));
		EXPECT_TRUE(get.is_ok());
	}
	fclose(f);
	const std::string trace = dir.read("trace.txt");
	EXPECT_EQ(trace.find("tok-very-secret"), std::string::npos) << trace;
	EXPECT_NE(trace.find("> Authorization: *****"), std::string::npos) << trace;
	EXPECT_NE(trace.find("> GET /_lookup_12_/server_list_12.txt"), std::string::npos);
}

} // namespace
