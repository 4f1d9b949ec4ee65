// The sign-in's loopback redirect server: listeners, refusals, CORS and the hand-over to the
// main thread, driven by real HTTP requests while the test thread runs the run loop.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/installer/analytics_recorder.h"
#include "core/types/UTL_stat.h"
#include "core/web/yq_web_server.h"
#include "kit/alerts.h"
#include "kit/command_line.h"
#include "kit/frame_loop.h"
#include "kit/runloop_owner.h"
#include "kit/tunable.h"

namespace {

const std::string k_origin = "https://id.example.test";

struct event_recorder : analytics_recorder
{
	void log_event(const std::string& text) override { events.push_back(text); }
	std::vector<std::string> events;
};

// A sign-in whose state is "s".
struct code_receiver : yq_oauth2_code_receiver
{
	bool is_own_state(const std::string& state) const override { return state == "s"; }
	void receive_oauth2_code(std::string code, std::string state) override
	{
		codes.push_back(code + "/" + state);
		on_main = std::this_thread::get_id() == main_thread;
	}
	void receive_oauth2_code_error() override { ++errors; }

	std::thread::id main_thread = std::this_thread::get_id();
	std::vector<std::string> codes;
	int errors = 0;
	bool on_main = false;
};

// A listening socket on 127.0.0.1; with reuse_port another program shares ports when it can.
struct held_port
{
	explicit held_port(bool reuse_port = false)
	{
		fd = socket(AF_INET, SOCK_STREAM, 0);
		int yes = 1;
		if (reuse_port)
			setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes));
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
		listen(fd, 4);
		socklen_t len = sizeof(a);
		getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
		port = ntohs(a.sin_port);
	}
	~held_port() { close(fd); }
	int fd = -1;
	int port = 0;
};

int free_port()
{
	held_port p;
	return p.port;
}

int connect_to(int port)
{
	const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	a.sin_port = htons((uint16_t)port);
	connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
	return fd;
}

// The sockets of this process bound to port: accepted connections (those with a peer) and the
// number waiting in the listener's accept queue.
struct port_sockets
{
	int accepted = 0;
	int queued = 0;
};
port_sockets sockets_on(int port)
{
	port_sockets out;
	std::error_code ec;
	for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec))
	{
		const int fd = std::atoi(entry.path().filename().c_str());
		sockaddr_in local{}, peer{};
		socklen_t len = sizeof local, peer_len = sizeof peer;
		if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET ||
			ntohs(local.sin_port) != port)
			continue;
		tcp_info info{};
		socklen_t info_len = sizeof info;
		if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0)
			++out.accepted;
		else if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &info_len) == 0 && info.tcpi_state == TCP_LISTEN)
			out.queued += int(info.tcpi_unacked);
	}
	return out;
}

// A connection to port once the server has taken it from its accept queue.
int connect_accepted(int port)
{
	const int fd = connect_to(port);
	while (sockets_on(port).queued > 0)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	return fd;
}

// A client that sends its request a header line at a time, one every `every`, until the server
// answers or closes the connection (or the test ends it). Connected when constructed.
class trickling_client
{
public:
	trickling_client(int port, std::chrono::milliseconds every)
		: m_fd(connect_accepted(port)), m_thread([this, every] { run(m_fd, every); })
	{
	}
	~trickling_client()
	{
		m_quit = true;
		m_thread.join();
	}

private:
	void run(int fd, std::chrono::milliseconds every)
	{
		const std::string first = "GET /login/redirect?code=slow&state=s HTTP/1.1\r\n";
		bool open = send(fd, first.data(), first.size(), MSG_NOSIGNAL) > 0;
		const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (open && !m_quit && std::chrono::steady_clock::now() < give_up)
		{
			pollfd p{fd, POLLIN, 0};
			open = poll(&p, 1, int(every.count())) == 0 && send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) > 0;
		}
		close(fd);
	}

	int m_fd;
	std::atomic<bool> m_quit{false};
	std::thread m_thread;
};

// A tunable set for one test.
struct reply
{
	int status = 0;
	std::string body;
	httplib::Headers headers;
	std::string header(const char* name) const
	{
		auto it = headers.find(name);
		return it == headers.end() ? "" : it->second;
	}
};

class WebServer : public testing::Test
{
protected:
	void SetUp() override
	{
		yq_web_server_reset_for_tests();
		yq_web_server_set_allowed_origin(k_origin);
		runloop.start();
		m_saved_analytics = std::exchange(g_analytics, &analytics);
	}
	void TearDown() override
	{
		unregister_ident_oauth2_code_receiver(&receiver);
		yq_web_server_reset_for_tests();
		g_analytics = m_saved_analytics;
		skv_test::set_command_line({});
		runloop.stop();
	}

	// Starts with the fixed listener on port; returns what went to standard output.
	std::string start(int port)
	{
		const std::string option = "--web_server_port=" + std::to_string(port);
		skv_test::set_command_line({option.c_str()});
		testing::internal::CaptureStdout();
		yq_web_server_start();
		return testing::internal::GetCapturedStdout();
	}

	// One request from another thread while this one runs the run loop (unless told not to).
	reply send(const std::string& method, const std::string& path, const httplib::Headers& headers = {},
		int port = 0, bool pump = true)
	{
		if (!port)
			port = yq_web_server_get_dynamic_port();
		auto done = std::async(std::launch::async, [=] {
			httplib::Client client("127.0.0.1", port);
			client.set_read_timeout(20, 0);
			httplib::Request req;
			req.method = method;
			req.path = path;
			req.headers = headers;
			reply r;
			if (auto res = client.send(req))
			{
				r.status = res->status;
				r.body = res->body;
				r.headers = res->headers;
			}
			return r;
		});
		while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
			if (pump)
				UTL_runloop_run(15, 5000);
		return done.get();
	}

	// A redirect from another thread, started on a server of its own and held where the listener
	// hands it to the main thread (queued, not yet run); the future gives its status.
	std::future<int> redirect_held_for_the_main_thread()
	{
		start(free_port());
		register_ident_oauth2_code_receiver(&receiver);
		const int port = yq_web_server_get_dynamic_port();
		auto late = std::async(std::launch::async, [port] {
			httplib::Client client("127.0.0.1", port);
			client.set_read_timeout(60, 0);
			auto res = client.Get("/login/redirect?code=c&state=s");
			return res ? res->status : 0;
		});
		while (UTL_runloop_tasks_empty())
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		return late;
	}

	skv_test::runloop_owner runloop;
	event_recorder analytics;
	code_receiver receiver;

private:
	analytics_recorder* m_saved_analytics = nullptr;
};

TEST_F(WebServer, RedirectRequests)
{
	start(free_port());
	const std::string missing = "Bad Request: Missing 'code' or 'state' parameter";
	const std::string unexpected = "Bad Request: Unexpected 'state' parameter";
	struct
	{
		const char* what;
		bool receiver;
		std::string method, path;
		httplib::Headers headers;
		int status;
		std::string body;
		std::vector<std::string> codes;
		int errors;
	} cases[] = {
		{"no sign-in waits", false, "GET", "/login/redirect?code=c&state=s", {}, 404, "", {}, 0},
		{"code and state", true, "GET", "/login/redirect?code=c1&state=s", {}, 200, "", {"c1/s"}, 0},
		// Anyone can send a browser here: what lacks the sign-in's own state ends nothing.
		{"another state", true, "GET", "/login/redirect?code=c2&state=other", {}, 400, unexpected, {}, 0},
		{"the state in upper case", true, "GET", "/login/redirect?code=c2&state=S", {}, 400, unexpected, {}, 0},
		{"no state", true, "GET", "/login/redirect?code=c3", {}, 400, missing, {}, 0},
		{"empty state", true, "GET", "/login/redirect?code=c3&state=", {}, 400, missing, {}, 0},
		{"no query", true, "GET", "/login/redirect", {}, 400, missing, {}, 0},
		{"an error with another state", true, "GET", "/login/redirect?error=access_denied&state=x", {}, 400, unexpected,
			{}, 0},
		// With its own state a redirect without a code ends the sign-in.
		{"empty code", true, "GET", "/login/redirect?code=&state=s", {}, 400, missing, {}, 1},
		{"an error with its state", true, "GET", "/login/redirect?error=access_denied&state=s", {}, 400, missing, {}, 1},
		{"identity page", true, "GET", "/login/redirect?code=c4&state=s", {{"Origin", k_origin}}, 200, "", {"c4/s"}, 0},
		{"foreign page", true, "GET", "/login/redirect?code=c&state=s", {{"Origin", "https://evil.test"}}, 403, "", {}, 0},
		{"another host name", true, "GET", "/login/redirect?code=c&state=s", {{"Host", "evil.test"}}, 403, "", {}, 0},
		{"post", true, "POST", "/login/redirect?code=c&state=s", {}, 404, "", {}, 0},
		{"other path", true, "GET", "/other", {}, 404, "", {}, 0},
	};
	for (auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		receiver = code_receiver();
		if (c.receiver)
			register_ident_oauth2_code_receiver(&receiver);
		else
			unregister_ident_oauth2_code_receiver(&receiver);
		const reply r = send(c.method, c.path, c.headers);
		EXPECT_EQ(r.status, c.status);
		if (c.status != 404 && c.status != 403)
		{
			EXPECT_EQ(r.body, c.body);
		}
		EXPECT_EQ(receiver.codes, c.codes);
		EXPECT_EQ(receiver.errors, c.errors);
		if (!c.codes.empty())
		{
			EXPECT_TRUE(receiver.on_main);
		}
		// Only the identity service's pages are ever allowed to read an answer.
		const std::string allow = r.header("Access-Control-Allow-Origin");
		EXPECT_TRUE(allow.empty() || allow == k_origin) << allow;
		if (c.status == 200 || c.status == 400)
		{
			EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, PATCH, OPTIONS");
		}
	}
}

TEST_F(WebServer, PreflightNeverReachesTheSignIn)
{
	start(free_port());
	register_ident_oauth2_code_receiver(&receiver);
	const reply r = send("OPTIONS", "/login/redirect?code=c&state=s", {{"Origin", k_origin}}, 0, false);
	EXPECT_EQ(r.status, 200);
	EXPECT_EQ(r.body, "");
	EXPECT_EQ(r.header("Access-Control-Allow-Origin"), k_origin);
	EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, PATCH, OPTIONS");
	EXPECT_EQ(r.header("Access-Control-Allow-Headers"), "x-inertia, x-requested-with, content-type");
	EXPECT_TRUE(receiver.codes.empty());
}

// The main thread answers a redirect when its run loop next runs, however late (a modal dialog
// holds it back): the sign-in still gets its code and the browser its 200.
TEST_F(WebServer, RedirectWaitsForTheMainThread)
{
	std::future<int> late = redirect_held_for_the_main_thread();
	while (late.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
		UTL_runloop_run(15, 5000);
	EXPECT_EQ(late.get(), 200);
	EXPECT_EQ(receiver.codes, std::vector<std::string>{"c/s"});
}

// A sign-in that ended between the listener's look at the slot and the main thread's turn is not
// called: the browser gets 404.
TEST_F(WebServer, ASignInEndedBeforeTheMainThreadsTurnIsNotCalled)
{
	std::future<int> late = redirect_held_for_the_main_thread();
	unregister_ident_oauth2_code_receiver(&receiver);
	while (late.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
		UTL_runloop_run(15, 5000);
	EXPECT_EQ(late.get(), 404);
	EXPECT_TRUE(receiver.codes.empty());
	EXPECT_EQ(receiver.errors, 0);
}

// A server stopped while a redirect waits for the main thread answers 503, and the late task
// acts on nothing.
TEST_F(WebServer, StopEndsAWaitingRedirect)
{
	std::future<int> late = redirect_held_for_the_main_thread();
	yq_web_server_stop();
	EXPECT_EQ(late.get(), 503);
	UTL_runloop_drain();
	EXPECT_TRUE(receiver.codes.empty());
}

// Local programs that send their requests slowly, or nothing, hold neither the sign-in's redirect
// nor the process's descriptors: a connection has its deadline.
TEST_F(WebServer, SlowClientsHoldNeitherTheRedirectNorTheDescriptors)
{
	skv_test::scoped_tunable deadline("websrv/request_deadline_sec", 0.5f);
	start(free_port());
	register_ident_oauth2_code_receiver(&receiver);
	const int port = yq_web_server_get_dynamic_port();
	std::vector<std::unique_ptr<trickling_client>> slow;
	for (int i = 0; i < 4; ++i)
		slow.push_back(std::make_unique<trickling_client>(port, std::chrono::milliseconds(50)));
	std::vector<int> idle;
	for (int i = 0; i < 60; ++i)
		idle.push_back(connect_accepted(port));

	auto redirect = std::async(std::launch::async, [port] {
		httplib::Client client("127.0.0.1", port);
		client.set_read_timeout(30, 0);
		auto res = client.Get("/login/redirect?code=c&state=s");
		return res ? res->status : 0;
	});
	int most = 0;
	while (redirect.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
	{
		UTL_runloop_run(15, 5000);
		most = std::max(most, sockets_on(port).accepted);
	}
	EXPECT_EQ(redirect.get(), 200);
	EXPECT_EQ(receiver.codes, std::vector<std::string>{"c/s"});
	// No more sockets than the 65 connected: none kept after its client left.
	EXPECT_LE(most, 65);
	for (int fd : idle)
		close(fd);
}

// A stop closes the connections: a client that trickles its request holds no quit.
TEST_F(WebServer, StopWithATricklingClient)
{
	skv_test::scoped_tunable deadline("websrv/request_deadline_sec", 600.0f);
	start(free_port());
	const int port = yq_web_server_get_dynamic_port();
	std::future<void> stopped;
	trickling_client slow(port, std::chrono::milliseconds(50));
	stopped = std::async(std::launch::async, [] { yq_web_server_stop(); });
	EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(WebServer, ReceiverSlot)
{
	start(free_port());
	code_receiver other;
	register_ident_oauth2_code_receiver(&receiver);
	EXPECT_EQ(send("GET", "/login/redirect?code=c&state=s").status, 200);
	// Emptied whichever receiver is named: the owner ends one sign-in before the next.
	unregister_ident_oauth2_code_receiver(&other);
	EXPECT_EQ(send("GET", "/login/redirect?code=c&state=s").status, 404);
	EXPECT_EQ(receiver.codes.size(), 1u);
	EXPECT_TRUE(other.codes.empty());
}

TEST_F(WebServer, FreeFixedPort)
{
	skv_test::log_capture log;
	const int port = free_port();
	const std::string out = start(port);
	const int dynamic = yq_web_server_get_dynamic_port();
	ASSERT_NE(dynamic, 0);
	EXPECT_NE(dynamic, port);
	EXPECT_EQ(yq_web_server_get_fixed_port(), port);
	EXPECT_EQ(log.count("I/WEBSRV: Port " + std::to_string(port) + " bound"), 1);
	EXPECT_EQ(log.count("I/WEBSRV: Port " + std::to_string(dynamic) + " bound"), 1);
	EXPECT_EQ(out, "Worker thread started!\nWebserver Dynamic port is: " + std::to_string(dynamic) + "\n");
	EXPECT_EQ(analytics.events, (std::vector<std::string>{"WEBSERVER PORT " + std::to_string(port) + " SUCCEEDED"}));
	EXPECT_EQ(send("GET", "/login/redirect", {{"Host", "127.0.0.1:" + std::to_string(port)}}, port).status, 404);

	// Started once: a second start changes nothing.
	testing::internal::CaptureStdout();
	yq_web_server_start();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(yq_web_server_get_dynamic_port(), dynamic);
	EXPECT_EQ(log.count("bound"), 2);
}

// Taken even by a program that allows port sharing: one alert, the dynamic port still serves.
TEST_F(WebServer, TakenFixedPort)
{
	skv_test::log_capture log;
	skv_test::recorded_alerts alerts;
	held_port taken(true);
	EXPECT_FALSE(yq_web_server_inited());
	start(taken.port);
	EXPECT_TRUE(yq_web_server_inited());
	const std::string p = std::to_string(taken.port);
	ASSERT_EQ(alerts.seen.size(), 1u);
	EXPECT_EQ(alerts.seen[0].mode, 2);
	EXPECT_EQ(alerts.seen[0].text[0], "Skyvane could not start because port " + p + " was unavailable!");
	EXPECT_EQ(log.count("E/WEBSRV: Could not bind to port " + p), 1);
	EXPECT_EQ(analytics.events, (std::vector<std::string>{"WEBSERVER PORT " + p + " FAILED"}));
	EXPECT_EQ(yq_web_server_get_fixed_port(), 0);
	register_ident_oauth2_code_receiver(&receiver);
	EXPECT_EQ(send("GET", "/login/redirect?code=c&state=s").status, 200);

	yq_web_server_start();
	EXPECT_EQ(alerts.seen.size(), 1u);
}

TEST_F(WebServer, PortOptionThatIsNoPort)
{
	for (const char* value : {"70000", "abc", "0", "-5", ""})
	{
		SCOPED_TRACE(value);
		yq_web_server_reset_for_tests();
		skv_test::log_capture log;
		skv_test::recorded_alerts alerts;
		skv_test::set_command_line({(std::string("--web_server_port=") + value).c_str()});
		testing::internal::CaptureStdout();
		yq_web_server_start();
		testing::internal::GetCapturedStdout();
		EXPECT_EQ(log.count(std::string("W/WEBSRV: Ignoring --web_server_port=") + value), 1) << log.text();
		// 8086 was used: bound, or refused because something here holds it.
		EXPECT_EQ(log.count("Port 8086 bound") + log.count("Could not bind to port 8086"), 1) << log.text();
	}
}

// The machine's first address that is not loopback (IPv4 or IPv6, interface up), or false.
bool first_non_loopback_address(sockaddr_storage& out, std::string& text)
{
	ifaddrs* list = nullptr;
	if (getifaddrs(&list) != 0)
		return false;
	bool found = false;
	for (ifaddrs* i = list; i && !found; i = i->ifa_next)
	{
		if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK))
			continue;
		char buf[INET6_ADDRSTRLEN] = {};
		if (i->ifa_addr->sa_family == AF_INET)
		{
			std::memcpy(&out, i->ifa_addr, sizeof(sockaddr_in));
			inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, buf, sizeof buf);
			found = true;
		}
		else if (i->ifa_addr->sa_family == AF_INET6)
		{
			std::memcpy(&out, i->ifa_addr, sizeof(sockaddr_in6));
			inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, buf, sizeof buf);
			found = true;
		}
		text = buf;
	}
	freeifaddrs(list);
	return found;
}

// Whether a TCP connection to the address on port is accepted within two seconds.
bool connects(sockaddr_storage address, int port)
{
	socklen_t len = sizeof(sockaddr_in);
	if (address.ss_family == AF_INET)
		reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons((uint16_t)port);
	else
	{
		reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons((uint16_t)port);
		len = sizeof(sockaddr_in6);
	}
	const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return false;
	bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), len) == 0;
	if (!connected && errno == EINPROGRESS)
	{
		pollfd p{fd, POLLOUT, 0};
		int err = 0;
		socklen_t err_len = sizeof err;
		connected = poll(&p, 1, 2000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len) == 0 && err == 0;
	}
	close(fd);
	return connected;
}

// The redirect receiver listens on loopback only: from the machine's network address neither
// port answers, while both do on 127.0.0.1.
TEST_F(WebServer, NoConnectionOnANetworkAddress)
{
	sockaddr_storage address{};
	std::string text;
	if (!first_non_loopback_address(address, text))
		GTEST_SKIP() << "this machine has no address but loopback: nothing to connect from";
	start(free_port());
	sockaddr_storage loopback{};
	reinterpret_cast<sockaddr_in*>(&loopback)->sin_family = AF_INET;
	reinterpret_cast<sockaddr_in*>(&loopback)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	for (const int port : {(int)yq_web_server_get_fixed_port(), (int)yq_web_server_get_dynamic_port()})
	{
		SCOPED_TRACE(text + " port " + std::to_string(port));
		ASSERT_NE(port, 0);
		EXPECT_TRUE(connects(loopback, port));
		EXPECT_FALSE(connects(address, port));
	}
}

} // namespace
