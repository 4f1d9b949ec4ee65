// The sign-in's redirect receiver: two loopback listeners on cpp-httplib (Debian packages no
// drogon), each on its own thread.
// A redirect is handed to the main thread, which asks the waiting sign-in and answers; the
// listener thread waits for that answer however long the main thread takes, until the server stops.
// Accepted connections go to a few workers of the listener's own with a short line of waiting
// ones, and each has a deadline for its request: any local program can connect, and one that
// sends slowly, or nothing, would otherwise hold the sign-in's redirect and the quit.
#include "core/web/yq_web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/files/translate.h"
#include "core/installer/analytics_recorder.h"
#include "core/installer/service_config.h"
#include "core/thread/UTL_continuation.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/UTL_stat.h"
#include "core/types/alert.h"
#include "core/types/log.h"
#include "core/web/yq_url_origin.h"

namespace {

const char* const k_redirect_path = "/login/redirect";
const char* const k_listen_address = "127.0.0.1";

using steady = std::chrono::steady_clock;

UTL_stat s_request_deadline("websrv/request_deadline_sec", UTL_stat_tunable, 3.0f);
constexpr size_t k_workers = 4;		 // a sign-in sends a handful of requests
constexpr size_t k_waiting_max = 8; // accepted connections waiting for a worker

steady::duration request_deadline()
{
	return std::chrono::duration_cast<steady::duration>(
		std::chrono::duration<double>(std::max(0.0f, s_request_deadline.m_value)));
}

// Waits until the socket is ready for events or the time is up.
bool wait_ready(int fd, short events, steady::time_point until)
{
	for (;;)
	{
		const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady::now()).count();
		pollfd p{fd, events, 0};
		const int n = poll(&p, 1, int(std::clamp<decltype(left)>(left, 0, 60000)));
		if (n > 0)
			return true;
		if (n < 0 && errno != EINTR)
			return false;
		if (n == 0 && left <= 60000)
			return false;
	}
}

void address_text(const sockaddr_storage& a, std::string& ip, int& port)
{
	char buf[INET6_ADDRSTRLEN] = {};
	if (a.ss_family == AF_INET)
	{
		const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
		inet_ntop(AF_INET, &v4.sin_addr, buf, sizeof buf);
		port = ntohs(v4.sin_port);
	}
	else if (a.ss_family == AF_INET6)
	{
		const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
		inet_ntop(AF_INET6, &v6.sin6_addr, buf, sizeof buf);
		port = ntohs(v6.sin6_port);
	}
	ip = buf;
}

// One accepted connection. Reads end at the request's deadline, however the bytes trickle in; a
// write waits for the socket at most as long, and not at all once the server stops.
class deadline_stream final : public httplib::Stream
{
public:
	deadline_stream(int fd, steady::time_point deadline, const std::atomic<bool>& stopping)
		: m_fd(fd), m_deadline(deadline), m_stopping(stopping)
	{
	}

	bool is_readable() const override { return m_pos < m_len || wait_ready(m_fd, POLLIN, m_deadline); }
	bool is_writable() const override
	{
		return wait_ready(m_fd, POLLOUT, m_stopping.load() ? steady::now() : steady::now() + request_deadline());
	}
	ssize_t read(char* ptr, size_t size) override
	{
		if (m_pos == m_len)
		{
			if (!wait_ready(m_fd, POLLIN, m_deadline))
				return -1;
			const ssize_t n = recv(m_fd, m_buf, sizeof m_buf, MSG_DONTWAIT);
			if (n <= 0)
				return n == 0 ? 0 : -1;
			m_pos = 0;
			m_len = size_t(n);
		}
		const size_t n = std::min(size, m_len - m_pos);
		std::memcpy(ptr, m_buf + m_pos, n);
		m_pos += n;
		return ssize_t(n);
	}
	ssize_t write(const char* ptr, size_t size) override
	{
		if (!is_writable())
			return -1;
		return send(m_fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
	}
	void get_remote_ip_and_port(std::string& ip, int& port) const override
	{
		sockaddr_storage a{};
		socklen_t len = sizeof a;
		if (getpeername(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
			address_text(a, ip, port);
	}
	void get_local_ip_and_port(std::string& ip, int& port) const override
	{
		sockaddr_storage a{};
		socklen_t len = sizeof a;
		if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
			address_text(a, ip, port);
	}
	int socket() const override { return m_fd; }

private:
	int m_fd;
	steady::time_point m_deadline;
	const std::atomic<bool>& m_stopping;
	char m_buf[4096];
	size_t m_pos = 0;
	size_t m_len = 0;
};

void close_connection(int fd)
{
	shutdown(fd, SHUT_RDWR);
	close(fd);
}

// The accepted connections of one listener and the workers that serve them.
class connection_pool
{
public:
	using serve_fn = std::function<void(int fd, steady::time_point deadline)>;

	explicit connection_pool(serve_fn serve) : m_serve(std::move(serve))
	{
		for (size_t i = 0; i < k_workers; ++i)
			m_threads.emplace_back([this] { work(); });
	}
	~connection_pool() { stop(); }
	connection_pool(const connection_pool&) = delete;
	connection_pool& operator=(const connection_pool&) = delete;

	// On the accept thread. A full line makes room by closing the oldest connection that has sent
	// nothing yet, or else its oldest: a browser sends its request as soon as it connects.
	void admit(int fd)
	{
		std::lock_guard<std::mutex> g(m_lock);
		if (m_stopping)
			return close_connection(fd);
		if (m_waiting.size() >= k_waiting_max)
		{
			auto out = m_waiting.begin();
			for (auto i = m_waiting.begin(); i != m_waiting.end(); ++i)
			{
				pollfd p{i->fd, POLLIN, 0};
				if (poll(&p, 1, 0) == 0)
				{
					out = i;
					break;
				}
			}
			close_connection(out->fd);
			m_waiting.erase(out);
		}
		m_waiting.push_back({fd, steady::now() + request_deadline()});
		m_wake.notify_one();
	}

	// Closes the waiting connections and ends the reading of the served ones (what a worker still
	// writes goes out only when the socket takes it at once), then joins the workers.
	void stop()
	{
		{
			std::lock_guard<std::mutex> g(m_lock);
			m_stopping = true;
			for (const waiting& w : m_waiting)
				close_connection(w.fd);
			m_waiting.clear();
			for (int fd : m_served)
				shutdown(fd, SHUT_RD);
		}
		m_wake.notify_all();
		for (std::thread& t : m_threads)
			t.join();
		m_threads.clear();
	}

	const std::atomic<bool>& stopping() const { return m_stopping; }

private:
	struct waiting
	{
		int fd;
		steady::time_point deadline;
	};

	void work()
	{
		for (;;)
		{
			waiting w;
			{
				std::unique_lock<std::mutex> g(m_lock);
				m_wake.wait(g, [this] { return m_stopping || !m_waiting.empty(); });
				if (m_stopping)
					return;
				w = m_waiting.front();
				m_waiting.pop_front();
				m_served.insert(w.fd);
			}
			m_serve(w.fd, w.deadline);
			{
				std::lock_guard<std::mutex> g(m_lock);
				m_served.erase(w.fd);
			}
			close_connection(w.fd);
		}
	}

	serve_fn m_serve;
	std::mutex m_lock;
	std::condition_variable m_wake;
	std::atomic<bool> m_stopping{false};
	std::deque<waiting> m_waiting;
	std::set<int> m_served;
	std::vector<std::thread> m_threads;
};

// Runs what the accept loop hands it at once, on the accept thread: the pool does the waiting.
struct inline_task_queue : httplib::TaskQueue
{
	void enqueue(std::function<void()> fn) override { fn(); }
	void shutdown() override {}
};

// The library's server with its connections served by a connection_pool, one request each.
class redirect_server final : public httplib::Server
{
public:
	redirect_server() : m_pool([this](int fd, steady::time_point deadline) { serve(fd, deadline); })
	{
		new_task_queue = [] { return new inline_task_queue; };
	}
	~redirect_server() override { m_pool.stop(); }

	void stop_connections() { m_pool.stop(); }

private:
	bool process_and_close_socket(int sock) override
	{
		m_pool.admit(sock);
		return true;
	}
	void serve(int fd, steady::time_point deadline)
	{
		deadline_stream stream(fd, deadline, m_pool.stopping());
		bool closed = false;
		process_request(stream, true, closed, nullptr);
	}

	connection_pool m_pool;
};

struct listener
{
	std::unique_ptr<redirect_server> server;
	std::thread thread;
	uint16_t port = 0;
};

bool s_was_ever_inited = false;
std::atomic<uint16_t> s_dynamic_port{0};
std::atomic<uint16_t> s_fixed_port{0};
std::atomic<yq_oauth2_code_receiver*> s_receiver{nullptr};
listener s_listeners[2]; // fixed, dynamic

std::mutex s_origin_lock;
std::string s_allowed_origin;
bool s_origin_set = false;

// Answers of redirects handed to the main thread.
struct pending_answer
{
	std::mutex lock;
	std::condition_variable done_cv;
	bool started = false;	// the main thread took it: it will answer
	bool abandoned = false; // the listener gave up first: the main thread must not act on it
	bool done = false;
	int status = 0;
	std::string body;
	std::string content_type;
};

// Ends the listeners' waits for the main thread when the server stops.
std::atomic<bool> s_stopping{false};

bool parse_port(const std::string& text, uint16_t& out)
{
	if (text.empty() || text.size() > 5)
		return false;
	unsigned value = 0;
	for (char c : text)
	{
		if (c < '0' || c > '9')
			return false;
		value = value * 10 + unsigned(c - '0');
	}
	if (value == 0 || value > 65535)
		return false;
	out = uint16_t(value);
	return true;
}

uint16_t fixed_port_from_options()
{
	if (!cmdline.has_option("--web_server_port"))
		return k_web_server_default_port;
	const std::string value = cmdline.get_option("--web_server_port");
	uint16_t port = 0;
	if (parse_port(value, port))
		return port;
	skyvane_log_write(LOG_WARN, "WEBSRV", "Ignoring --web_server_port=%s: not a port number; using %d", value.c_str(),
		int(k_web_server_default_port));
	return k_web_server_default_port;
}

void add_cors_headers(const httplib::Request& req, httplib::Response& res)
{
	const std::string allowed = yq_web_server_allowed_origin();
	const std::string origin = req.get_header_value("Origin");
	if (!allowed.empty() && origin == allowed)
	{
		res.set_header("Access-Control-Allow-Origin", allowed);
		res.set_header("Vary", "Origin");
	}
	res.set_header("Access-Control-Allow-Methods", "GET, PATCH, OPTIONS");
}

// The main thread's half of a redirect: ask the waiting sign-in and fill in the answer.
void answer_redirect_on_main(const std::string& code, const std::string& state, pending_answer& a)
{
	yq_oauth2_code_receiver* receiver = s_receiver.load(std::memory_order_acquire);
	if (!receiver)
	{
		a.status = 404;
		a.body = "Not Found";
		a.content_type = "text/plain";
		return;
	}
	auto bad_request = [&a](const char* body) {
		a.status = 400;
		a.body = body;
		a.content_type = "text/plain";
	};
	const char* const missing = "Bad Request: Missing 'code' or 'state' parameter";
	// Any web page or local process can send the browser here: a request without the waiting
	// sign-in's own state is refused and leaves it waiting, or anyone could end every sign-in.
	if (state.empty())
		return bad_request(missing);
	if (!receiver->is_own_state(state))
		return bad_request("Bad Request: Unexpected 'state' parameter");
	if (code.empty())
	{
		receiver->receive_oauth2_code_error();
		return bad_request(missing);
	}
	receiver->receive_oauth2_code(code, state);
	a.status = 200;
}

void handle_redirect(const httplib::Request& req, httplib::Response& res)
{
	if (!s_receiver.load(std::memory_order_acquire))
	{
		res.status = 404;
		res.set_content("Not Found", "text/plain");
		return;
	}
	auto answer = std::make_shared<pending_answer>();
	const std::string code = req.get_param_value("code");
	const std::string state = req.get_param_value("state");
	UTL_run_continuation(ctx_main_runloop, [answer, code, state] {
		{
			std::lock_guard<std::mutex> g(answer->lock);
			if (answer->abandoned)
				return;
			answer->started = true;
		}
		pending_answer result;
		answer_redirect_on_main(code, state, result);
		std::lock_guard<std::mutex> g(answer->lock);
		answer->status = result.status;
		answer->body = std::move(result.body);
		answer->content_type = std::move(result.content_type);
		answer->done = true;
		answer->done_cv.notify_all();
	});

	std::unique_lock<std::mutex> g(answer->lock);
	// Once the main thread took the redirect it answers: only an untaken one ends with the server.
	while (!answer->done)
	{
		if (!answer->started && s_stopping.load())
			break;
		answer->done_cv.wait_for(g, std::chrono::milliseconds(20));
	}
	if (!answer->done)
	{
		answer->abandoned = true;
		res.status = 503;
		res.set_content("Service Unavailable", "text/plain");
		return;
	}
	res.status = answer->status;
	if (answer->content_type.empty())
		res.body.clear();
	else
		res.set_content(answer->body, answer->content_type.c_str());
}

// In place of the library's default options, which set SO_REUSEPORT: with it another program of
// the same user could bind the same port and take the sign-in's redirects.
void socket_options(int sock)
{
	int yes = 1;
	setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

std::unique_ptr<redirect_server> make_server()
{
	auto server = std::make_unique<redirect_server>();
	server->set_socket_options(socket_options);
	server->set_payload_max_length(64 * 1024);
	return server;
}

// Refuses what the sign-in never sends: another Host (DNS rebinding) or a foreign page's request.
void install_routes(httplib::Server& server, uint16_t port)
{
	const std::string host = std::string(k_listen_address) + ":" + std::to_string(port);
	server.set_pre_routing_handler([host](const httplib::Request& req, httplib::Response& res) {
		if (req.get_header_value("Host") != host)
		{
			res.status = 403;
			res.set_content("Forbidden", "text/plain");
			return httplib::Server::HandlerResponse::Handled;
		}
		const std::string origin = req.get_header_value("Origin");
		if (!origin.empty() && origin != yq_web_server_allowed_origin())
		{
			res.status = 403;
			res.set_content("Forbidden", "text/plain");
			return httplib::Server::HandlerResponse::Handled;
		}
		return httplib::Server::HandlerResponse::Unhandled;
	});
	server.set_post_routing_handler(add_cors_headers);
	server.Options(k_redirect_path, [](const httplib::Request& req, httplib::Response& res) {
		res.status = 200;
		res.set_header("Access-Control-Allow-Headers", "x-inertia, x-requested-with, content-type");
	});
	server.Get(k_redirect_path, handle_redirect);
}

// The first listener's thread announces the server on standard output, as its one worker would.
void run_listener(listener& l, bool announce)
{
	httplib::Server* server = l.server.get();
	l.thread = std::thread([server, announce] {
		if (announce)
		{
			std::printf("Worker thread started!\n");
			std::fflush(stdout);
		}
		server->listen_after_bind();
	});
	// stop() only reaches a loop that runs: wait for it (a matter of microseconds).
	while (!server->is_running())
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void alert_port_failed(uint16_t port)
{
	if (g_analytics)
		g_analytics->log_event("WEBSERVER PORT " + std::to_string(port) + " FAILED");
	skyvane_log_write(LOG_ERROR, "WEBSRV", "Could not bind to port %d", int(port));
	__MACIBM_alert(UTL_string_sub(UTL_translate_string("Skyvane could not start because port %1:port number% was "
													   "unavailable!"),
					   std::to_string(port)),
		UTL_translate_string("Something else may be using this port or your firewall may be blocking it."),
		UTL_translate_string("Skyvane will still function normally but web applications will not function properly."),
		"", 2, __FILE__, __LINE__);
}

} // namespace

void yq_web_server_start()
{
	if (s_was_ever_inited)
		return;
	s_was_ever_inited = true;
	s_stopping = false;
	const uint16_t fixed = fixed_port_from_options();

	listener& f = s_listeners[0];
	f.server = make_server();
	if (f.server->bind_to_port(k_listen_address, fixed))
	{
		if (g_analytics)
			g_analytics->log_event("WEBSERVER PORT " + std::to_string(fixed) + " SUCCEEDED");
		f.port = fixed;
		install_routes(*f.server, fixed);
	}
	else
	{
		f.server.reset();
		alert_port_failed(fixed);
	}

	listener& d = s_listeners[1];
	d.server = make_server();
	const int dynamic = d.server->bind_to_any_port(k_listen_address);
	if (dynamic <= 0)
	{
		d.server.reset();
		skyvane_log_write(LOG_ERROR, "WEBSRV", "Could not bind a dynamic port");
	}
	else
	{
		d.port = uint16_t(dynamic);
		install_routes(*d.server, d.port);
	}

	bool announced = false;
	for (listener& l : s_listeners)
		if (l.server)
		{
			run_listener(l, !announced);
			announced = true;
		}

	for (listener& l : s_listeners)
	{
		if (!l.server)
			continue;
		skyvane_log_write(LOG_INFO, "WEBSRV", "Port %d bound", int(l.port));
		if (&l == &d)
		{
			s_dynamic_port = l.port;
			std::printf("Webserver Dynamic port is: %d\n", int(l.port));
			std::fflush(stdout);
		}
		else
			s_fixed_port = l.port;
	}
}

uint16_t yq_web_server_get_dynamic_port() { return s_dynamic_port.load(); }

uint16_t yq_web_server_get_fixed_port() { return s_fixed_port.load(); }

bool yq_web_server_inited() { return s_was_ever_inited; }

void yq_web_server_stop()
{
	s_stopping = true;
	for (listener& l : s_listeners)
		if (l.server)
			l.server->stop();
	// No client holds the quit: the accepted connections are shut before the workers are joined.
	for (listener& l : s_listeners)
		if (l.server)
			l.server->stop_connections();
	for (listener& l : s_listeners)
	{
		if (l.thread.joinable())
			l.thread.join();
		l.server.reset();
		l.port = 0;
	}
	s_dynamic_port = 0;
	s_fixed_port = 0;
}

void register_ident_oauth2_code_receiver(yq_oauth2_code_receiver* receiver)
{
	s_receiver.store(receiver, std::memory_order_release);
}

void unregister_ident_oauth2_code_receiver(yq_oauth2_code_receiver*)
{
	s_receiver.store(nullptr, std::memory_order_release);
}

void yq_web_server_set_allowed_origin(const std::string& origin)
{
	std::lock_guard<std::mutex> g(s_origin_lock);
	s_allowed_origin = yq_url_origin(origin);
	s_origin_set = true;
}

std::string yq_web_server_allowed_origin()
{
	std::lock_guard<std::mutex> g(s_origin_lock);
	if (!s_origin_set)
	{
		s_allowed_origin = yq_url_origin(ins_services().identity_url);
		s_origin_set = true;
	}
	return s_allowed_origin;
}

void yq_web_server_reset_for_tests()
{
	yq_web_server_stop();
	s_was_ever_inited = false;
	s_receiver = nullptr;
	std::lock_guard<std::mutex> g(s_origin_lock);
	s_allowed_origin.clear();
	s_origin_set = false;
}
