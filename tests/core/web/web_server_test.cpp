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
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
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
#include "kit/loopback_port.h"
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

// The receiver in the slot, waiting for the state "s".
void sign_in_waits(code_receiver& receiver)
{
	register_ident_oauth2_code_receiver(&receiver);
	set_ident_oauth2_waiting_state("s");
}

// A listening socket on 127.0.0.1 of a program that shares its port when it can.
struct held_port
{
	held_port()
	{
		fd = socket(AF_INET, SOCK_STREAM, 0);
		int yes = 1;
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

// The sockets of this process bound to port: accepted connections (those with a peer), the
// number waiting in the listener's accept queue and the length the kernel allows that queue.
struct port_sockets
{
	int accepted = 0;
	int queued = 0;
	int backlog = 0;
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
		{
			out.queued += int(info.tcpi_unacked);
			out.backlog = int(info.tcpi_sacked);
		}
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

// What a local program does to the listener, from a process of its own so that its sockets count
// against neither this process's memory nor its descriptors.
enum class attack_kind
{
	idle,		   // connects and sends nothing
	byte_a_second, // an endless request line, a byte a second
	one_byte,	   // `per_second` new connections, each sends one byte
	stray,		   // a complete request with another state, again as soon as it is answered
	stray_closed,  // `per_second` new connections, each a stray closed unread as soon as it is sent
	stray_kept,	   // the same, kept open unread until the server closes it, and again
	endless_line,  // an endless request line, as fast as it goes
	endless_header // a request line, then an endless header, as fast as it goes (or a byte every
				   // `every_ms`)
};

struct attack
{
	attack_kind kind;
	int connections; // at once (one_byte: at most)
	int per_second = 0;
	int every_ms = 0;
	bool reconnect = true; // a connection the server cuts is made again
};

// What an attacking process saw of the connections the server cut.
struct attack_result
{
	int cut = 0;
	int longest_ms = 0; // the longest a cut connection lived
	long most_sent = 0; // the most bytes a cut connection had sent
};

using steady_ms = std::chrono::time_point<std::chrono::steady_clock, std::chrono::milliseconds>;

struct attack_slot
{
	int fd = -1;
	long sent = 0;
	steady_ms opened{};
	steady_ms next_send{};
};

steady_ms now_ms() { return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()); }

// Runs in the forked child of a threaded process: system calls only, into memory allocated before
// the fork. Ends when the parent shuts `control` (or after a minute), writing what it saw there.
[[noreturn]] void attack_loop(const attack& a, int port, int control, const std::string& request, attack_slot* slots,
	pollfd* polls)
{
	sockaddr_in to{};
	to.sin_family = AF_INET;
	to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	to.sin_port = htons((uint16_t)port);
	attack_result result;
	const steady_ms start = now_ms(), give_up = start + std::chrono::seconds(60);
	steady_ms next_open = start;
	static char filler[1024];
	memset(filler, 'a', sizeof filler);
	auto open_slot = [&](attack_slot& s, steady_ms now) {
		s.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
		// A small send buffer: a fast client cut by the server has not copied megabytes first.
		const int buffer = 16 * 1024;
		setsockopt(s.fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
		connect(s.fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
		s.sent = 0;
		s.opened = now;
		s.next_send = now;
	};
	auto cut = [&](attack_slot& s, steady_ms now) {
		close(s.fd);
		s.fd = -1;
		++result.cut;
		result.longest_ms = std::max(result.longest_ms, int((now - s.opened).count()));
		result.most_sent = std::max(result.most_sent, s.sent);
	};
	const bool paced = a.kind == attack_kind::one_byte || a.kind == attack_kind::stray_closed;
	const bool steady_count = !paced;
	if (steady_count)
		for (int i = 0; i < a.connections; ++i)
			open_slot(slots[i], start);
	for (;;)
	{
		steady_ms now = now_ms();
		if (now >= give_up)
			break;
		for (int i = 0; paced && now >= next_open && i < a.connections; ++i)
			if (slots[i].fd < 0)
			{
				open_slot(slots[i], now);
				next_open += std::chrono::milliseconds(1000 / a.per_second);
			}
		if (paced && now >= next_open)
			next_open = now; // every slot in use: no debt
		int n = 0;
		for (int i = 0; i < a.connections; ++i)
		{
			attack_slot& s = slots[i];
			if (s.fd < 0)
				continue;
			short events = POLLIN;
			const bool fast = a.kind == attack_kind::endless_line || a.kind == attack_kind::endless_header;
			const bool stray = a.kind == attack_kind::stray || a.kind == attack_kind::stray_closed ||
				a.kind == attack_kind::stray_kept;
			if ((fast && !a.every_ms) || (stray && s.sent == 0) || (a.kind == attack_kind::one_byte && s.sent == 0))
				events |= POLLOUT;
			polls[n++] = pollfd{s.fd, events, 0};
		}
		if (n == 0 && !a.reconnect && steady_count)
			break; // every connection was cut
		polls[n] = pollfd{control, POLLIN, 0};
		if (poll(polls, nfds_t(n + 1), 10) < 0 && errno != EINTR)
			break;
		if (polls[n].revents)
			break;
		now = now_ms();
		int p = 0;
		for (int i = 0; i < a.connections; ++i)
		{
			attack_slot& s = slots[i];
			if (s.fd < 0)
				continue;
			const short revents = polls[p++].revents;
			if (revents & (POLLIN | POLLHUP | POLLERR))
			{
				char sink[512];
				while (a.kind != attack_kind::stray_kept && recv(s.fd, sink, sizeof sink, MSG_DONTWAIT) > 0)
				{
				}
				cut(s, now);
				if (steady_count && a.reconnect)
					open_slot(s, now);
				continue;
			}
			const char* out = nullptr;
			size_t len = 0;
			switch (a.kind)
			{
			case attack_kind::idle:
				break;
			case attack_kind::byte_a_second:
				if (now >= s.next_send)
				{
					out = size_t(s.sent) < request.size() ? request.data() + s.sent : filler;
					len = 1;
					s.next_send = now + std::chrono::seconds(1);
				}
				break;
			case attack_kind::one_byte:
			case attack_kind::stray:
			case attack_kind::stray_closed:
			case attack_kind::stray_kept:
				if (s.sent == 0 && (revents & POLLOUT))
				{
					out = request.data();
					len = a.kind == attack_kind::one_byte ? 1 : request.size();
				}
				break;
			case attack_kind::endless_line:
			case attack_kind::endless_header:
				if (size_t(s.sent) < request.size())
				{
					out = request.data() + s.sent;
					len = a.every_ms ? 1 : request.size() - size_t(s.sent);
				}
				else
				{
					out = filler;
					len = a.every_ms ? 1 : sizeof filler;
				}
				if (a.every_ms)
				{
					if (now < s.next_send)
						out = nullptr;
					else
						s.next_send = now + std::chrono::milliseconds(a.every_ms);
				}
				else if (!(revents & POLLOUT))
					out = nullptr;
				break;
			}
			if (out)
			{
				const ssize_t sent = send(s.fd, out, len, MSG_NOSIGNAL | MSG_DONTWAIT);
				if (sent > 0)
					s.sent += sent;
				if (a.kind == attack_kind::stray_closed && sent > 0)
				{
					close(s.fd);
					s.fd = -1;
				}
			}
		}
	}
	ssize_t written = write(control, &result, sizeof result);
	_exit(written == sizeof result ? 0 : 3);
}

// Processes that each run an attack on port until the flood ends.
class flood
{
public:
	flood(const attack& a, int processes, int port, const std::string& request) : m_attack(a), m_request(request)
	{
		m_slots.resize(size_t(a.connections));
		m_polls.resize(size_t(a.connections) + 1);
		for (int i = 0; i < processes; ++i)
		{
			int pair[2];
			if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
				continue;
			const pid_t pid = fork();
			if (pid == 0)
			{
				// Only its own sockets: a copy of this process's would keep them open.
				dup2(pair[1], 3);
				close_range(4, ~0U, 0);
				attack_loop(m_attack, port, 3, m_request, m_slots.data(), m_polls.data());
			}
			close(pair[1]);
			if (pid > 0)
				m_children.push_back({pid, pair[0]});
			else
				close(pair[0]);
		}
	}
	~flood() { end(); }

	// Whether every process has ended by itself (an attack without reconnect, once all its
	// connections were cut).
	bool finished() const
	{
		for (const child& c : m_children)
		{
			pollfd p{c.control, POLLIN, 0};
			if (poll(&p, 1, 0) != 1)
				return false;
		}
		return true;
	}

	// Stops the processes; what each saw.
	std::vector<attack_result> end()
	{
		std::vector<attack_result> out;
		for (child& c : m_children)
			shutdown(c.control, SHUT_WR);
		for (child& c : m_children)
		{
			attack_result r;
			pollfd p{c.control, POLLIN, 0};
			if (poll(&p, 1, 10000) == 1 && read(c.control, &r, sizeof r) == ssize_t(sizeof r))
				out.push_back(r);
			else
				kill(c.pid, SIGKILL);
			close(c.control);
			waitpid(c.pid, nullptr, 0);
		}
		m_children.clear();
		return out;
	}
	size_t processes() const { return m_children.size(); }

private:
	struct child
	{
		pid_t pid;
		int control;
	};
	attack m_attack;
	std::string m_request;
	std::vector<attack_slot> m_slots;
	std::vector<pollfd> m_polls;
	std::vector<child> m_children;
};

// The process's soft descriptor limit set for a scope (at most the hard one), then put back.
class scoped_descriptor_limit
{
public:
	explicit scoped_descriptor_limit(rlim_t soft)
	{
		getrlimit(RLIMIT_NOFILE, &m_saved);
		rlimit set = m_saved;
		set.rlim_cur = std::min(soft, m_saved.rlim_max);
		setrlimit(RLIMIT_NOFILE, &set);
	}
	~scoped_descriptor_limit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
	scoped_descriptor_limit(const scoped_descriptor_limit&) = delete;
	scoped_descriptor_limit& operator=(const scoped_descriptor_limit&) = delete;

	static rlim_t soft()
	{
		rlimit now{};
		getrlimit(RLIMIT_NOFILE, &now);
		return now.rlim_cur;
	}

private:
	rlimit m_saved{};
};

// The resident memory of this process, in bytes.
long resident_bytes()
{
	long pages = 0, resident = 0;
	if (FILE* f = std::fopen("/proc/self/statm", "r"))
	{
		if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
			resident = 0;
		std::fclose(f);
	}
	return resident * sysconf(_SC_PAGESIZE);
}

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

	// How the test thread runs the run loop while it waits for an answer.
	enum class pace
	{
		none,	   // not at all: the answer must come from the listener's loop
		busy,	   // without pause
		installer, // as the installer's frames do: 15 tasks or 5 ms a frame, 30 frames a second
	};

	// One request from another thread while this one runs the run loop.
	reply send(const std::string& method, const std::string& path, const httplib::Headers& headers = {},
		int port = 0, pace how = pace::busy)
	{
		if (!port)
			port = yq_web_server_get_dynamic_port();
		auto done = std::async(std::launch::async, [=] {
			httplib::Client client("127.0.0.1", port);
			// Without the run loop an answer that the main thread would give never comes.
			client.set_read_timeout(how == pace::none ? 5 : 20, 0);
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
		wait_pumping(done, how);
		return done.get();
	}

	template <typename T>
	static void wait_pumping(std::future<T>& done, pace how)
	{
		const auto frame = std::chrono::microseconds(1000000 / 30);
		auto next = std::chrono::steady_clock::now();
		for (;;)
		{
			if (how == pace::installer)
			{
				next += frame;
				if (done.wait_until(next) == std::future_status::ready)
					return;
			}
			else if (done.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
				return;
			if (how != pace::none)
				UTL_runloop_run(15, 5000);
		}
	}

	// A redirect from another thread, started on a server of its own and held where the listener
	// hands it to the main thread (queued, not yet run); the future gives its status.
	std::future<int> redirect_held_for_the_main_thread()
	{
		start(skv_test::unused_loopback_port());
		sign_in_waits(receiver);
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

// count headers of about `size` bytes each.
httplib::Headers filler_headers(int count, int size)
{
	httplib::Headers out;
	for (int i = 0; i < count; ++i)
		out.emplace("X-Filler-" + std::to_string(i), std::string(size_t(size - 16), 'f'));
	return out;
}

TEST_F(WebServer, RedirectRequests)
{
	start(skv_test::unused_loopback_port());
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
		// A value with a NUL would be read cut short: none at all, and the sign-in is told of no
		// other.
		{"a state with a NUL", true, "GET", "/login/redirect?code=c5&state=s%00x", {}, 400, missing, {}, 0},
		{"a code with a NUL", true, "GET", "/login/redirect?code=c5%00x&state=s", {}, 400, missing, {}, 1},
		// 16 KiB of head: a browser's cookies fit.
		{"15 KiB of cookies", true, "GET", "/login/redirect?code=c6&state=s", {{"Cookie", std::string(15 * 1024, 'k')}},
			200, "", {"c6/s"}, 0},
		{"15 KiB in 60 headers", true, "GET", "/login/redirect?code=c7&state=s", filler_headers(60, 256), 200, "",
			{"c7/s"}, 0},
		{"17 KiB of cookies", true, "GET", "/login/redirect?code=c8&state=s", {{"Cookie", std::string(17 * 1024, 'k')}},
			431, "Request Header Fields Too Large", {}, 0},
		{"other path", true, "GET", "/other", {}, 404, "", {}, 0},
	};
	for (auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		receiver = code_receiver();
		if (c.receiver)
			sign_in_waits(receiver);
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
	start(skv_test::unused_loopback_port());
	sign_in_waits(receiver);
	const reply r = send("OPTIONS", "/login/redirect?code=c&state=s", {{"Origin", k_origin}}, 0, pace::none);
	EXPECT_EQ(r.status, 200);
	EXPECT_EQ(r.body, "");
	EXPECT_EQ(r.header("Access-Control-Allow-Origin"), k_origin);
	EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, PATCH, OPTIONS");
	EXPECT_EQ(r.header("Access-Control-Allow-Headers"), "x-inertia, x-requested-with, content-type");
	EXPECT_TRUE(receiver.codes.empty());
}

// What is not the waiting sign-in's redirect is answered on the listener's loop at once: the main
// thread, which runs a few tasks a frame, never hears of it.
TEST_F(WebServer, OnlyTheWaitingSignInsRedirectReachesTheMainThread)
{
	start(skv_test::unused_loopback_port());
	sign_in_waits(receiver);
	const std::string unexpected = "Bad Request: Unexpected 'state' parameter";
	const std::string missing = "Bad Request: Missing 'code' or 'state' parameter";
	struct
	{
		const char* what;
		std::string path;
		std::string body;
	} cases[] = {
		{"another state", "/login/redirect?code=c&state=other", unexpected},
		{"the state and more", "/login/redirect?code=c&state=ss", unexpected},
		{"the state in upper case", "/login/redirect?code=c&state=S", unexpected},
		{"no state", "/login/redirect?code=c", missing},
		{"a state with a NUL", "/login/redirect?code=c&state=s%00", missing},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		const reply r = send("GET", c.path, {}, 0, pace::none);
		EXPECT_EQ(r.status, 400);
		EXPECT_EQ(r.body, c.body);
		EXPECT_TRUE(UTL_runloop_tasks_empty());
	}
	// A sign-in that has not named its state yet waits for none.
	register_ident_oauth2_code_receiver(&receiver);
	EXPECT_EQ(send("GET", "/login/redirect?code=c&state=s", {}, 0, pace::none).status, 400);
	EXPECT_TRUE(UTL_runloop_tasks_empty());
	EXPECT_TRUE(receiver.codes.empty());
	EXPECT_EQ(receiver.errors, 0);
}

// A redirect waiting for the main thread holds neither its listener's loop nor any other request:
// a stray and a preflight on the same listener are answered at once.
TEST_F(WebServer, ARedirectWaitingForTheMainThreadHoldsNoOtherRequest)
{
	std::future<int> late = redirect_held_for_the_main_thread();
	EXPECT_EQ(send("GET", "/login/redirect?code=x&state=other", {}, 0, pace::none).status, 400);
	EXPECT_EQ(send("OPTIONS", "/login/redirect", {{"Origin", k_origin}}, 0, pace::none).status, 200);
	EXPECT_EQ(late.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
	wait_pumping(late, pace::busy);
	EXPECT_EQ(late.get(), 200);
	EXPECT_EQ(receiver.codes, std::vector<std::string>{"c/s"});
}

// A handed-over redirect that the main thread has not answered by its deadline gets 503, and the
// sign-in hears nothing of it later; a few wait at once, and more are refused at once.
TEST_F(WebServer, HandedOverRedirectsAreFewAndHaveADeadline)
{
	skv_test::scoped_tunable deadline("websrv/handover_deadline_sec", 1.0f);
	start(skv_test::unused_loopback_port());
	sign_in_waits(receiver);
	const int port = yq_web_server_get_dynamic_port();
	const int32_t queued = s_runloop_depth.load();
	std::vector<std::future<int>> waiting;
	for (int i = 0; i < 4; ++i)
		waiting.push_back(std::async(std::launch::async, [port] {
			httplib::Client client("127.0.0.1", port);
			client.set_read_timeout(20, 0);
			auto res = client.Get("/login/redirect?code=c&state=s");
			return res ? res->status : 0;
		}));
	const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (s_runloop_depth.load() - queued < 4 && std::chrono::steady_clock::now() < give_up)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_EQ(send("GET", "/login/redirect?code=c&state=s", {}, 0, pace::none).status, 503);
	for (std::future<int>& w : waiting)
		EXPECT_EQ(w.get(), 503);
	UTL_runloop_drain();
	EXPECT_TRUE(receiver.codes.empty());
	EXPECT_EQ(receiver.errors, 0);
}

// The main thread answers a redirect when its run loop next runs, however late within the
// hand-over's deadline (a modal dialog holds it back): the sign-in still gets its code and the
// browser its 200.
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
	start(skv_test::unused_loopback_port());
	sign_in_waits(receiver);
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
	while (redirect.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
		UTL_runloop_run(15, 5000);
	EXPECT_EQ(redirect.get(), 200);
	EXPECT_EQ(receiver.codes, std::vector<std::string>{"c/s"});
	// Past their deadline the server gives back every descriptor, while the idle clients still hold
	// their ends.
	const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (sockets_on(port).accepted > 0 && std::chrono::steady_clock::now() < give_up)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_EQ(sockets_on(port).accepted, 0);
	for (int fd : idle)
		close(fd);
}

// A stop closes the connections: a client that trickles its request holds no quit.
TEST_F(WebServer, StopWithATricklingClient)
{
	skv_test::scoped_tunable deadline("websrv/request_deadline_sec", 600.0f);
	start(skv_test::unused_loopback_port());
	const int port = yq_web_server_get_dynamic_port();
	std::future<void> stopped;
	trickling_client slow(port, std::chrono::milliseconds(50));
	stopped = std::async(std::launch::async, [] { yq_web_server_stop(); });
	EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// What a flood runs: its attack, from four processes, on the dynamic port or on the fixed one.
struct flood_case
{
	const char* what;
	attack a;
	bool fixed_port = false;
};

// Every flood the listeners must bear, its strays aimed at whichever port they name.
std::vector<flood_case> floods()
{
	return {
		{"one-byte connections, 80 a second from each", {attack_kind::one_byte, 1000, 80}},
		{"400 connections that send a byte a second", {attack_kind::byte_a_second, 100}},
		{"stray requests, each again once answered", {attack_kind::stray, 16}},
		{"stray requests closed unread, 500 a second from each", {attack_kind::stray_closed, 64, 500}},
		{"stray requests closed unread, 1,000 a second from each, on the fixed port",
			{attack_kind::stray_closed, 128, 1000}, true},
		{"2,048 stray requests kept open", {attack_kind::stray_kept, 512}},
		{"2,048 stray requests kept open, on the fixed port", {attack_kind::stray_kept, 512}, true},
		{"3,000 idle connections, more than a listener takes", {attack_kind::idle, 750}},
	};
}

// What a flood's processes send to port.
std::string flood_request(attack_kind kind, int port)
{
	if (kind == attack_kind::stray || kind == attack_kind::stray_closed || kind == attack_kind::stray_kept)
		return "GET /login/redirect?code=x&state=not-this-one HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
			"\r\n\r\n";
	return "GET /login/redirect?code=";
}

// Floods of local connections, each from four processes, hold neither the sign-in's redirect
// (answered within five seconds, ten times of ten, while the test thread runs the run loop at the
// installer's pace), nor the quit, nor more of the process's descriptors than a listener's share;
// the kernel keeps newcomers in a long backlog. The process starts with a desktop session's usual
// soft limit of 1024 descriptors, too few for the idle flood unless the server raises it.
TEST_F(WebServer, RedirectAnsweredThroughFloods)
{
	rlimit limit{};
	getrlimit(RLIMIT_NOFILE, &limit);
	ASSERT_GE(limit.rlim_max, 8192u) << "a listener's share of 2048 connections needs 8192 descriptors";
	scoped_descriptor_limit descriptors(1024);
	for (const flood_case& f : floods())
	{
		SCOPED_TRACE(f.what);
		skv_test::scoped_tunable deadline("websrv/request_deadline_sec", 1.0f);
		receiver = code_receiver();
		start(skv_test::unused_loopback_port());
		sign_in_waits(receiver);
		const int port = f.fixed_port ? yq_web_server_get_fixed_port() : yq_web_server_get_dynamic_port();
		ASSERT_NE(port, 0);
		flood attackers(f.a, 4, port, flood_request(f.a.kind, port));
		ASSERT_EQ(attackers.processes(), 4u);
		// A second of the flood first, the run loop at the installer's pace meanwhile.
		int most = 0;
		for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
			 std::chrono::steady_clock::now() < until;)
		{
			UTL_runloop_run(15, 5000);
			std::this_thread::sleep_for(std::chrono::microseconds(1000000 / 30));
			most = std::max(most, sockets_on(port).accepted);
		}
		double slowest = 0;
		for (int i = 0; i < 10; ++i)
		{
			const auto sent = std::chrono::steady_clock::now();
			const std::string code = "c" + std::to_string(i);
			EXPECT_EQ(send("GET", "/login/redirect?code=" + code + "&state=s", {}, 0, pace::installer).status, 200) << i;
			const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
			EXPECT_LE(took, 5.0) << i;
			slowest = std::max(slowest, took);
			most = std::max(most, sockets_on(port).accepted);
		}
		EXPECT_EQ(receiver.codes.size(), 10u);
		EXPECT_LE(rlim_t(most), std::min<rlim_t>(2048, scoped_descriptor_limit::soft() / 4));
		EXPECT_GE(sockets_on(port).backlog, 128);

		// Within a second, twice that for a sanitizer build on busy cores; a stop that waited for
		// the clients would wait for ever.
		const auto stopping = std::chrono::steady_clock::now();
		yq_web_server_stop();
		const double stop = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count();
		EXPECT_LE(stop, 2.0);
		attackers.end();
		UTL_runloop_drain();
		yq_web_server_reset_for_tests();
		yq_web_server_set_allowed_origin(k_origin);
		RecordProperty(f.what, "slowest redirect " + std::to_string(slowest) + " s, stop " + std::to_string(stop) +
				" s, most connections " + std::to_string(most));
	}
}

// The stop under every flood, above all while clients stream endless heads (the library's own stop
// crashes when its loop still parses one): twenty stops in a row under four streaming clients, two
// under each other flood, each with every connection closed by the loop before the library's stop
// and nothing left of the server. A stop that waited for the clients would wait for ever; five
// seconds leave room for a sanitizer build on busy cores.
TEST_F(WebServer, StopsUnderFloods)
{
	scoped_descriptor_limit descriptors(RLIM_INFINITY);
	skv_test::log_capture log;
	std::vector<std::pair<flood_case, int>> cases = {
		{{"four processes streaming endless heads, four each", {attack_kind::endless_header, 4}}, 20},
		{{"four processes streaming endless request lines, four each", {attack_kind::endless_line, 4}}, 2},
		{{"2,048 endless heads", {attack_kind::endless_header, 512}}, 2},
	};
	for (const flood_case& f : floods())
		cases.push_back({f, 2});
	for (const auto& [f, stops] : cases)
	{
		SCOPED_TRACE(f.what);
		skv_test::scoped_tunable deadline("websrv/request_deadline_sec", 1.0f);
		double slowest = 0;
		for (int i = 0; i < stops; ++i)
		{
			start(skv_test::unused_loopback_port());
			sign_in_waits(receiver);
			const int port = f.fixed_port ? yq_web_server_get_fixed_port() : yq_web_server_get_dynamic_port();
			std::string request = flood_request(f.a.kind, port);
			if (f.a.kind == attack_kind::endless_header)
				request = "GET /login/redirect HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Filler: ";
			flood attackers(f.a, 4, port, request);
			ASSERT_EQ(attackers.processes(), 4u);
			// A right redirect waits for the main thread too.
			auto waiting = std::async(std::launch::async, [] {
				httplib::Client client("127.0.0.1", yq_web_server_get_dynamic_port());
				client.set_read_timeout(10, 0);
				auto res = client.Get("/login/redirect?code=c&state=s");
				return res ? res->status : 0;
			});
			std::this_thread::sleep_for(std::chrono::milliseconds(300));
			const auto stopping = std::chrono::steady_clock::now();
			yq_web_server_stop();
			const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count();
			EXPECT_LE(took, 5.0) << i;
			slowest = std::max(slowest, took);
			EXPECT_EQ(sockets_on(port).accepted, 0) << i;
			EXPECT_EQ(log.count("kept connections"), 0) << i;
			EXPECT_NE(waiting.get(), 200) << i; // the main thread never ran: 503, or cut unanswered
			attackers.end();
			UTL_runloop_drain();
			yq_web_server_reset_for_tests();
			yq_web_server_set_allowed_origin(k_origin);
		}
		RecordProperty(f.what, std::to_string(stops) + " stops, slowest " + std::to_string(slowest) + " s");
	}
}

// A client that sends an endless head is cut once it fills the connection's memory (40 KiB) or at
// its deadline, whichever comes first, and what the server keeps of each is no more than about
// that, with as many such clients as a listener takes (2048).
TEST_F(WebServer, EndlessHeadsAreCut)
{
	scoped_descriptor_limit descriptors(RLIM_INFINITY);
	const std::string line = "GET /login/redirect?code=";
	struct
	{
		const char* what;
		attack a;
		std::string request;
		float deadline;
	} cases[] = {
		{"an endless request line", {attack_kind::endless_line, 512, 0, 0, false}, line, 60.0f},
		{"an endless header", {attack_kind::endless_header, 512, 0, 0, false}, "", 60.0f},
		{"a header a byte every 50 ms", {attack_kind::endless_header, 512, 0, 50, false}, "", 1.0f},
	};
	for (auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		skv_test::scoped_tunable deadline("websrv/request_deadline_sec", c.deadline);
		start(skv_test::unused_loopback_port());
		const int port = yq_web_server_get_dynamic_port();
		if (c.request.empty())
			c.request = "GET /login/redirect HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Filler: ";
		const long before = resident_bytes();
		long most = before;
		flood attackers(c.a, 4, port, c.request);
		ASSERT_EQ(attackers.processes(), 4u);
		const int connections = 4 * c.a.connections;
		for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
			 !attackers.finished() && std::chrono::steady_clock::now() < until;)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
			most = std::max(most, resident_bytes());
		}
		int cut = 0, longest_ms = 0;
		long most_sent = 0;
		for (const attack_result& r : attackers.end())
		{
			cut += r.cut;
			longest_ms = std::max(longest_ms, r.longest_ms);
			most_sent = std::max(most_sent, r.most_sent);
		}
		most = std::max(most, resident_bytes());
		EXPECT_EQ(cut, connections);
		// The slow client is cut by the deadline, long before its head is full (it sends 20
		// bytes a second).
		if (c.a.every_ms)
		{
			EXPECT_LE(longest_ms, 10000);
			EXPECT_LE(most_sent, 200);
		}
		// The head limit, plus the sanitizer's red zones and the connection's own record, per
		// connection; 16 MiB for the allocator's own growth.
		const long grown = most - before;
		EXPECT_LE(grown, connections * 56L * 1024 + 16L * 1024 * 1024);
		yq_web_server_reset_for_tests();
		yq_web_server_set_allowed_origin(k_origin);
		RecordProperty(c.what, "grew " + std::to_string(grown / 1024) + " KiB for " + std::to_string(connections) +
				" connections, longest " + std::to_string(longest_ms) + " ms, most sent " + std::to_string(most_sent));
	}
}

TEST_F(WebServer, ReceiverSlot)
{
	start(skv_test::unused_loopback_port());
	code_receiver other;
	sign_in_waits(receiver);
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
	const int port = skv_test::unused_loopback_port();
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
	held_port taken;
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
	sign_in_waits(receiver);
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
	start(skv_test::unused_loopback_port());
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
