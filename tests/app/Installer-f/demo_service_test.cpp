// The local demo service that "tools/run.sh" starts: the program serves every web service the
// installer uses on 127.0.0.1 and stops cleanly on SIGTERM; its port, which its identity
// service's issuer (and so a stored sign-in) carries, holds across a restart.
#include <gtest/gtest.h>

#include <httplib.h>
#include <json/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakes/demo_service.h"
#include "kit/loopback_port.h"
#include "kit/temp_dir.h"

extern char** environ;

namespace {

Json::Value dsv_json(const std::string& text)
{
	Json::Value v;
	std::istringstream in(text);
	in >> v;
	return v;
}

class DemoService : public ::testing::Test
{
protected:
	// Off the fixed port, which a demo run on this machine may want.
	void SetUp() override { start({"--port=0"}); }
	void start(std::vector<std::string> args)
	{
		const std::string port_file = dir / "port";
		const std::string out = dir / "out.txt";
		std::string exe = SKV_DEMO_SERVICE_EXE;
		args.insert(args.begin(), {exe, "--port_file=" + port_file, "--sign_in_delay=1"});
		std::vector<char*> argv;
		for (std::string& a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		// Nothing of the test's own: a service left behind holds no pipe of whoever runs the test.
		posix_spawn_file_actions_adddup2(&actions, 1, 2);
		ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
		posix_spawn_file_actions_destroy(&actions);
		const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (dir.read("port").empty() && std::chrono::steady_clock::now() < until)
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		port = std::atoi(dir.read("port").c_str());
		ASSERT_GT(port, 0) << "the service did not start";
		base = "http://127.0.0.1:" + std::to_string(port);
	}
	void TearDown() override
	{
		if (pid > 0)
		{
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
	}
	// The exit status after SIGTERM.
	int stop()
	{
		kill(pid, SIGTERM);
		int status = 0;
		waitpid(pid, &status, 0);
		pid = -1;
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}

	skv_test::temp_dir dir;
	pid_t pid = -1;
	int port = 0;
	std::string base;
};

TEST_F(DemoService, ServesEveryServiceAndStopsCleanly)
{
	httplib::Client c("127.0.0.1", port);

	auto list = c.Get("/_lookup_12_/server_list_12.txt");
	ASSERT_TRUE(list);
	EXPECT_EQ(list->status, 200);
	EXPECT_NE(list->body.find("SERVER 127.0.0.1:" + std::to_string(port) + "\n"), std::string::npos) << list->body;
	auto manifest = c.Get("/sv12_final/directory.txt.zip");
	ASSERT_TRUE(manifest);
	EXPECT_EQ(manifest->status, 200);
	EXPECT_EQ(manifest->body.substr(0, 2), "PK");

	auto analytics = c.Post("/_lookup_12_/analytics.html", "{\"session\":1}", "application/json");
	ASSERT_TRUE(analytics);
	EXPECT_EQ(analytics->status, 200);

	auto signed_urls = c.Post("/v1/sim-download", "{\"urls\":[\"sv12_final/Resources/settings.txt.zip\"]}",
		"application/json");
	ASSERT_TRUE(signed_urls);
	const Json::Value urls = dsv_json(signed_urls->body)["urls"];
	ASSERT_EQ(urls.size(), 1u);
	const std::string url = urls[0].asString();
	EXPECT_EQ(url.rfind(base + "/sv12_final/Resources/settings.txt.zip?", 0), 0u) << url;
	auto package = c.Get(url.substr(base.size()));
	ASSERT_TRUE(package);
	EXPECT_EQ(package->status, 200);

	const std::string redirect = "http://127.0.0.1:4567/login/redirect";
	auto page = c.Get("/oauth2/authorize?client_id=skyvane-test-client&scope=sim&response_type=code&"
					  "code_challenge=abc&code_challenge_method=S256&redirect_uri=" +
		redirect + "&state=7e57&iap=0");
	ASSERT_TRUE(page);
	EXPECT_EQ(page->status, 200);
	EXPECT_NE(page->body.find("Signing in as Demo Pilot\xE2\x80\xA6"), std::string::npos) << page->body;
	EXPECT_NE(page->body.find("content=\"1;url=" + redirect + "?code="), std::string::npos) << page->body;
	EXPECT_NE(page->body.find("&amp;state=7e57\""), std::string::npos) << page->body;
	// The page sends a code only back to this machine.
	auto away = c.Get("/oauth2/authorize?redirect_uri=http://example.invalid/login/redirect&state=7e57");
	ASSERT_TRUE(away);
	EXPECT_EQ(away->status, 400);

	auto token = c.Post("/oauth2/token", "grant_type=authorization_code&code=code-1", "application/x-www-form-urlencoded");
	ASSERT_TRUE(token);
	const Json::Value pair = dsv_json(token->body);
	const std::string access = pair["access_token"].asString();
	EXPECT_EQ(std::count(access.begin(), access.end(), '.'), 2) << access;
	EXPECT_FALSE(pair["refresh_token"].asString().empty());
	auto keys = c.Get("/.well-known/jwks.json");
	ASSERT_TRUE(keys);
	EXPECT_EQ(dsv_json(keys->body)["keys"][0]["kid"].asString(), "test-key-1");
	auto complete = c.Get("/oauth2/login-complete?title=Skyvane%2012%20Installer%2FUpdater");
	ASSERT_TRUE(complete);
	EXPECT_NE(complete->body.find("<h1>Skyvane 12 Installer/Updater</h1>"), std::string::npos) << complete->body;

	EXPECT_EQ(stop(), 0);
	const std::string out = dir.read("out.txt");
	EXPECT_NE(out.find("demo service on " + base + "\n"), std::string::npos) << out;
	EXPECT_NE(out.find("1 analytics posts dropped"), std::string::npos) << out;
}

// Without a port argument the service wants the fixed port; while that is taken (here by a
// listener of the test's own, or by another service on this machine) it takes a free one and
// says so, rather than failing or sharing the port.
class DemoServiceOnTheFixedPort : public DemoService
{
protected:
	void SetUp() override
	{
		m_holder = socket(AF_INET, SOCK_STREAM, 0);
		ASSERT_GE(m_holder, 0);
		sockaddr_in addr{};
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		addr.sin_port = htons(skv_fake::k_demo_default_port);
		// Taken either way: by this listener, or already by someone else.
		if (bind(m_holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
		{
			ASSERT_EQ(listen(m_holder, 1), 0);
		}
		start({});
	}
	void TearDown() override
	{
		DemoService::TearDown();
		if (m_holder >= 0)
			close(m_holder);
	}

private:
	int m_holder = -1;
};

TEST_F(DemoServiceOnTheFixedPort, GivesWayToAFreePortWhileItIsTaken)
{
	EXPECT_NE(port, skv_fake::k_demo_default_port);
	httplib::Client c("127.0.0.1", port);
	auto keys = c.Get("/.well-known/jwks.json");
	ASSERT_TRUE(keys);
	EXPECT_EQ(keys->status, 200);
	EXPECT_EQ(stop(), 0);
	const std::string out = dir.read("out.txt");
	EXPECT_NE(out.find("demo service: port " + std::to_string(skv_fake::k_demo_default_port) + " is taken; on port " +
				  std::to_string(port) + " a sign-in stored by an earlier run is not accepted\n"),
		std::string::npos)
		<< out;
	EXPECT_NE(out.find("demo service on " + base + "\n"), std::string::npos) << out;
}

// The same port, and so the same issuer, after a restart, though the first run's connections
// linger on it; a second service while the first runs gets a port of its own instead of sharing
// the first one's requests.
TEST(DemoServicePort, KeptAcrossARestartAndNeverShared)
{
	const int port = skv_test::unused_loopback_port();
	ASSERT_GT(port, 0);
	std::string issuer;
	{
		skv_fake::demo_service first(port, 0, true);
		ASSERT_EQ(first.port(), port);
		issuer = first.identity().issuer();
		EXPECT_EQ(issuer, "http://127.0.0.1:" + std::to_string(port));
		// The server closes this connection: it lingers on the port after the service ends.
		httplib::Client client("127.0.0.1", port);
		auto got = client.Get("/.well-known/jwks.json");
		ASSERT_TRUE(got);
		EXPECT_EQ(got->status, 200);

		EXPECT_THROW(skv_fake::demo_service(port, 0), std::runtime_error);
		skv_fake::demo_service second(port, 0, true);
		EXPECT_NE(second.port(), port);
		EXPECT_EQ(second.identity().issuer(), second.base_url());
	}
	skv_fake::demo_service restarted(port, 0, true);
	EXPECT_EQ(restarted.port(), port);
	EXPECT_EQ(restarted.identity().issuer(), issuer);
}

} // namespace
