// The sign-in's redirect receiver: two loopback listeners on cpp-httplib (Debian packages no
// drogon), each on its own thread.
// A redirect is handed to the main thread, which asks the waiting sign-in and answers; the
// listener thread waits for that answer however long the main thread takes, until the server stops.
#include "core/web/yq_web_server.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "core/files/translate.h"
#include "core/installer/analytics_recorder.h"
#include "core/installer/service_config.h"
#include "core/thread/UTL_continuation.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/alert.h"
#include "core/types/log.h"
#include "core/web/yq_url_origin.h"

namespace {

const char* const k_redirect_path = "/login/redirect";
const char* const k_listen_address = "127.0.0.1";

struct listener
{
	std::unique_ptr<httplib::Server> server;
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

// SO_REUSEADDR only: with SO_REUSEPORT another program could share the port and take redirects.
void socket_options(int sock)
{
	int yes = 1;
	setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

std::unique_ptr<httplib::Server> make_server()
{
	auto server = std::make_unique<httplib::Server>();
	server->set_socket_options(socket_options);
	// A sign-in sends a handful of requests: a few workers, not one per processor.
	server->new_task_queue = [] { return new httplib::ThreadPool(4); };
	server->set_keep_alive_max_count(4);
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
	{
		if (l.server)
			l.server->stop();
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
