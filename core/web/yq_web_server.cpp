// The sign-in's redirect receiver: two loopback listeners served by libmicrohttpd, in place of the
// design's framework (drogon on its event-loop library trantor), which Debian 12 does not package.
// It keeps that framework's properties: one event-loop thread per server (epoll), its listeners,
// limits per connection (how many at once, the memory for a request's head, an idle timeout), a
// listen backlog of our choosing, and connections that wait, suspended, for an answer computed
// elsewhere.
// Any local program can connect and send the redirect's path, so the loop answers every request
// itself but the waiting sign-in's redirect: it keeps that sign-in's state and hands the main
// thread only a redirect that carries it, with its connection suspended so that it never holds the
// loop; the main thread's task leaves the answer and resumes the connection, whose loop sends it.
// Were every redirect handed over, as the framework's controller does, a few local programs
// sending strays would fill the main thread's queue (it runs a few tasks a frame) and hold the
// sign-in and the quit. A connection that has not sent its request by the deadline is cut, however
// it sends, one that sends too much is cut by the library, and a handed-over one that the main
// thread has not answered by its own deadline gets 503.
#include "core/web/yq_web_server.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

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
const char* const k_missing_code_or_state = "Bad Request: Missing 'code' or 'state' parameter";
const char* const k_unexpected_state = "Bad Request: Unexpected 'state' parameter";

using steady = std::chrono::steady_clock;

UTL_stat s_request_deadline("websrv/request_deadline_sec", UTL_stat_tunable, 3.0f);
// How long a redirect handed to the main thread waits for its answer (a modal dialog holds the
// main thread back).
UTL_stat s_handover_deadline("websrv/handover_deadline_sec", UTL_stat_tunable, 30.0f);

// The longest request head answered; a longer one gets 431. A redirect's head is a few hundred
// bytes, a browser's cookies a few KiB.
constexpr size_t k_head_limit = 16 * 1024;
// A connection's memory: the head, a second copy of its Cookie header (the library parses it in a
// copy), the parsed fields and the answer. A head past it gets the library's own 414 or 431.
constexpr size_t k_connection_memory = 40 * 1024;
// Redirects with the waiting sign-in's state handed to the main thread at once; more get 503 (the
// browser sends one).
constexpr size_t k_handovers_max = 4;
// How long a stop waits for a listener's loop to close its connections: a loop that answers does
// it at once; a bound only for one that no longer runs.
constexpr std::chrono::seconds k_drain_limit(5);
// Connections the kernel holds for a listener at its connection limit.
constexpr unsigned k_listen_backlog = 1024;
// Connections a listener serves at once: enough that a flood of local ones leaves room for the
// browser's (they are cut at their deadline), few enough to leave the installer its descriptors.
constexpr unsigned k_connections_max = 2048;
constexpr rlim_t k_descriptors_wanted = 8192;

steady::duration seconds_of(const UTL_stat& tunable)
{
	return std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(std::max(0.0f, tunable.m_value)));
}

// The listeners together may hold half of the process's descriptors. A soft limit lower than they
// need (1024 is common) is raised toward the hard one first: at a quarter of 1024 a few hundred
// local connections would fill a listener and the browser's would wait behind them. The program's
// own code waits with poll() and epoll, never with select(), whose sets end at descriptor 1024.
unsigned connection_limit()
{
	rlimit lim{};
	if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
		return 64;
	if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < k_descriptors_wanted)
	{
		rlimit raised = lim;
		raised.rlim_cur = lim.rlim_max == RLIM_INFINITY ? k_descriptors_wanted : std::min(lim.rlim_max, k_descriptors_wanted);
		if (raised.rlim_cur > lim.rlim_cur && setrlimit(RLIMIT_NOFILE, &raised) == 0)
			lim = raised;
	}
	const rlim_t soft = lim.rlim_cur == RLIM_INFINITY ? k_descriptors_wanted : lim.rlim_cur;
	return unsigned(std::clamp<rlim_t>(soft / 4, 16, k_connections_max));
}

struct handover;
// At its deadline a redirect handed to the main thread is answered 503 (defined below).
void expire_handover(const std::shared_ptr<handover>& h);

// A listener's live connections, each from the library's start notice to its close notice, which
// comes before the library closes the descriptor: a socket shut here is always the connection's
// own, never a reused descriptor.
// A thread of its own cuts a connection at its deadline: the library times out idle connections
// only, so one that sends a byte now and then would keep its place for ever. It shuts the socket;
// the library then reads the end of the stream and closes the connection on its loop. A
// connection handed to the main thread is suspended (the library reads nothing of it), so at its
// deadline its redirect is answered instead.
class connection_watch
{
public:
	struct entry
	{
		int fd = -1;
		bool watched = false;
		std::multimap<steady::time_point, entry*>::iterator where;
		std::shared_ptr<handover> waiting; // handed to the main thread
	};

	void start()
	{
		m_stop = false;
		m_draining = false;
		m_marker = -1;
		m_thread = std::thread([this] { run(); });
	}
	void stop()
	{
		{
			std::lock_guard<std::mutex> g(m_lock);
			m_stop = true;
		}
		m_wake.notify_all();
		if (m_thread.joinable())
			m_thread.join();
	}

	// On the loop, for a new connection: its deadline runs from now. During a stop it is shut at
	// once.
	entry* watch(int fd)
	{
		auto* e = new entry;
		e->fd = fd;
		std::lock_guard<std::mutex> g(m_lock);
		m_live.insert(e);
		if (fd == m_marker)
			m_marker_seen = true;
		if (m_draining)
			shutdown(fd, SHUT_RDWR);
		else
			due(e, seconds_of(s_request_deadline));
		m_changed.notify_all();
		return e;
	}
	// The request was handed to the main thread: it waits for its answer until the hand-over's
	// deadline.
	void hand_over(entry* e, std::shared_ptr<handover> h)
	{
		std::lock_guard<std::mutex> g(m_lock);
		forget(e);
		e->waiting = std::move(h);
		due(e, seconds_of(s_handover_deadline));
	}
	// The answer is in: the request deadline runs again, for a client that would now trickle a
	// body.
	void rewatch(entry* e)
	{
		std::lock_guard<std::mutex> g(m_lock);
		forget(e);
		e->waiting.reset();
		if (!m_draining)
			due(e, seconds_of(s_request_deadline));
	}
	// On the loop: the connection closes (its descriptor still open).
	void closed(entry* e)
	{
		{
			std::lock_guard<std::mutex> g(m_lock);
			forget(e);
			m_live.erase(e);
			m_changed.notify_all();
		}
		delete e;
	}

	// The stop: every connection's socket is shut, now and as each starts from here on.
	void shut_all()
	{
		std::lock_guard<std::mutex> g(m_lock);
		m_draining = true;
		for (entry* e : m_live)
		{
			forget(e);
			shutdown(e->fd, SHUT_RDWR);
		}
	}
	// The connection on this descriptor, about to be added, is the marker waited for below.
	void expect_marker(int fd)
	{
		std::lock_guard<std::mutex> g(m_lock);
		m_marker = fd;
		m_marker_seen = false;
	}
	// Waits until the marker has started (when `marker`) and no connection lives, or until the
	// time; false when the time came first.
	bool wait_closed(bool marker, steady::time_point until)
	{
		std::unique_lock<std::mutex> g(m_lock);
		return m_changed.wait_until(g, until, [&] { return (!marker || m_marker_seen) && m_live.empty(); });
	}
	bool marker_seen()
	{
		std::lock_guard<std::mutex> g(m_lock);
		return m_marker_seen;
	}

private:
	void due(entry* e, steady::duration after)
	{
		e->where = m_due.emplace(steady::now() + after, e);
		e->watched = true;
		if (e->where == m_due.begin())
			m_wake.notify_all();
	}
	void forget(entry* e)
	{
		if (e->watched)
			m_due.erase(e->where);
		e->watched = false;
	}
	void run()
	{
		std::unique_lock<std::mutex> g(m_lock);
		while (!m_stop)
		{
			const steady::time_point now = steady::now();
			std::vector<std::shared_ptr<handover>> expired;
			while (!m_due.empty() && m_due.begin()->first <= now)
			{
				entry* e = m_due.begin()->second;
				forget(e);
				if (e->waiting)
					expired.push_back(std::move(e->waiting));
				else
					shutdown(e->fd, SHUT_RDWR);
			}
			if (!expired.empty())
			{
				// Answered without this lock: the answer takes the hand-overs' lock, and under that
				// one the loop and the main thread take this one.
				g.unlock();
				for (const std::shared_ptr<handover>& h : expired)
					expire_handover(h);
				g.lock();
				continue;
			}
			if (m_due.empty())
				m_wake.wait(g);
			else
			{
				const steady::time_point next = m_due.begin()->first;
				m_wake.wait_until(g, next);
			}
		}
	}

	std::mutex m_lock;
	std::condition_variable m_wake;	   // for the thread: an earlier deadline, or the stop
	std::condition_variable m_changed; // for a stop: a connection started or closed
	bool m_stop = false;
	bool m_draining = false;
	int m_marker = -1;
	bool m_marker_seen = false;
	std::set<entry*> m_live;
	std::multimap<steady::time_point, entry*> m_due;
	std::thread m_thread;
};

struct listener
{
	MHD_Daemon* daemon = nullptr;
	std::atomic<uint16_t> port{0}; // set once the loop runs: a request before it names no port
	connection_watch connections;
	int answering = 0; // handed-over requests resumed with their answer, not yet sent (s_handover_lock)
	MHD_socket quiesced = MHD_INVALID_SOCKET; // the listening socket, ours to close after a stop
};

bool s_was_ever_inited = false;
std::atomic<uint16_t> s_dynamic_port{0};
std::atomic<uint16_t> s_fixed_port{0};
std::atomic<yq_oauth2_code_receiver*> s_receiver{nullptr};
listener s_listeners[2]; // fixed, dynamic

// The waiting sign-in's state, read by the loops.
std::mutex s_state_lock;
std::string s_waiting_state;

std::mutex s_origin_lock;
std::string s_allowed_origin;
bool s_origin_set = false;

struct reply
{
	unsigned status = 0;
	std::string body;
	const char* content_type = nullptr;
};

// A redirect handed to the main thread. Its connection stays suspended until the answer is in,
// from the main thread or from the stop; once resumed, the loop asks for the request again and
// sends the answer from its own thread.
struct handover
{
	MHD_Connection* connection = nullptr; // null once resumed: the library may then free it
	listener* owner = nullptr;
	connection_watch::entry* watched = nullptr; // null once resumed
	std::string code, state, origin;
	bool taken = false;		// the main thread is asking the sign-in: it answers, also during a stop
	bool answered = false;	// resumed with `answer`
	reply answer;
};

std::mutex s_handover_lock;
std::condition_variable s_handover_changed;
std::vector<std::shared_ptr<handover>> s_handovers; // suspended, not yet answered
bool s_stopping = false;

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

// Every answer names the allowed origin only to that origin's pages, and one request a connection.
MHD_Result queue_reply(MHD_Connection* c, const reply& r, const std::string& origin, bool preflight = false)
{
	MHD_Response* res = MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()),
		MHD_RESPMEM_MUST_COPY);
	if (!res)
		return MHD_NO;
	if (r.content_type)
		MHD_add_response_header(res, "Content-Type", r.content_type);
	const std::string allowed = yq_web_server_allowed_origin();
	if (!allowed.empty() && origin == allowed)
	{
		MHD_add_response_header(res, "Access-Control-Allow-Origin", allowed.c_str());
		MHD_add_response_header(res, "Vary", "Origin");
	}
	MHD_add_response_header(res, "Access-Control-Allow-Methods", "GET, PATCH, OPTIONS");
	if (preflight)
		MHD_add_response_header(res, "Access-Control-Allow-Headers", "x-inertia, x-requested-with, content-type");
	MHD_add_response_header(res, "Connection", "close");
	const MHD_Result queued = MHD_queue_response(c, r.status, res);
	MHD_destroy_response(res);
	return queued;
}

reply text_reply(unsigned status, const char* body)
{
	return reply{status, body, "text/plain"};
}

// The main thread's half of a redirect: ask the waiting sign-in and fill in the answer.
reply answer_redirect_on_main(const std::string& code, const std::string& state)
{
	yq_oauth2_code_receiver* receiver = s_receiver.load(std::memory_order_acquire);
	if (!receiver)
		return text_reply(404, "Not Found");
	// The loop handed over this sign-in's redirect; another may have started since.
	if (!receiver->is_own_state(state))
		return text_reply(400, k_unexpected_state);
	if (code.empty())
	{
		receiver->receive_oauth2_code_error();
		return text_reply(400, k_missing_code_or_state);
	}
	receiver->receive_oauth2_code(code, state);
	return reply{200, "", nullptr};
}

// Under s_handover_lock: the answer is in; the loop sends it.
void answer_handover(handover& h, reply r)
{
	h.answer = std::move(r);
	h.answered = true;
	if (h.watched)
		h.owner->connections.rewatch(h.watched);
	h.watched = nullptr;
	MHD_resume_connection(h.connection);
	h.connection = nullptr;
	++h.owner->answering;
	std::erase_if(s_handovers, [&h](const std::shared_ptr<handover>& p) { return p.get() == &h; });
	s_handover_changed.notify_all();
}

void expire_handover(const std::shared_ptr<handover>& h)
{
	std::lock_guard<std::mutex> g(s_handover_lock);
	// One the main thread is asking the sign-in about gets that answer at once.
	if (!h->answered && !h->taken)
		answer_handover(*h, text_reply(503, "Service Unavailable"));
}

void answer_on_main(const std::shared_ptr<handover>& h)
{
	{
		std::lock_guard<std::mutex> g(s_handover_lock);
		if (h->answered)
			return; // the server stopped first
		h->taken = true;
	}
	reply r = answer_redirect_on_main(h->code, h->state);
	std::lock_guard<std::mutex> g(s_handover_lock);
	answer_handover(*h, std::move(r));
}

// A header's or query parameter's value; empty when it is missing or holds a NUL (its text would
// end there: a state or code read cut short).
std::string connection_value(MHD_Connection* c, MHD_ValueKind kind, const char* name)
{
	const char* v = nullptr;
	size_t n = 0;
	if (MHD_lookup_connection_value_n(c, kind, name, std::strlen(name), &v, &n) != MHD_YES || !v ||
		std::memchr(v, '\0', n))
		return {};
	return std::string(v, n);
}

// Whether the state is the waiting sign-in's, in a time that tells nothing of how much of it
// matched.
bool is_waiting_state(const std::string& state)
{
	std::lock_guard<std::mutex> g(s_state_lock);
	const std::string& own = s_waiting_state;
	if (own.empty())
		return false;
	unsigned char differ = state.size() != own.size();
	for (size_t i = 0; i < own.size(); ++i)
		differ |= static_cast<unsigned char>(own[i] ^ (i < state.size() ? state[i] : '\0'));
	return differ == 0;
}

// Called again on the loop once a handed-over request is resumed: sends its answer.
MHD_Result send_handover(MHD_Connection* c, handover& h, size_t* upload_size)
{
	if (*upload_size)
	{
		*upload_size = 0; // a body nobody asked for
		return MHD_YES;
	}
	reply r;
	{
		std::lock_guard<std::mutex> g(s_handover_lock);
		if (!h.answered)
			return MHD_NO;
		r = h.answer;
	}
	return queue_reply(c, r, h.origin);
}

// On the loop. Refuses what the sign-in never sends (a head past the limit, another Host, as DNS
// rebinding would send, or a foreign page's request) and answers everything but the waiting
// sign-in's redirect at once, as the main thread would; that one goes to the main thread with its
// connection suspended.
MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method, const char*, const char*,
	size_t* upload_size, void** request_data)
{
	listener& l = *static_cast<listener*>(cls);
	if (*request_data)
		return send_handover(c, **static_cast<std::shared_ptr<handover>*>(*request_data), upload_size);
	const std::string origin = connection_value(c, MHD_HEADER_KIND, "Origin");
	const union MHD_ConnectionInfo* head = MHD_get_connection_info(c, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
	if (head && head->header_size > k_head_limit)
		return queue_reply(c, text_reply(431, "Request Header Fields Too Large"), origin);
	const std::string host = std::string(k_listen_address) + ":" + std::to_string(l.port.load());
	if (connection_value(c, MHD_HEADER_KIND, "Host") != host ||
		(!origin.empty() && origin != yq_web_server_allowed_origin()))
		return queue_reply(c, text_reply(403, "Forbidden"), origin);
	if (std::strcmp(url, k_redirect_path) != 0)
		return queue_reply(c, text_reply(404, "Not Found"), origin);
	if (std::strcmp(method, MHD_HTTP_METHOD_OPTIONS) == 0)
		return queue_reply(c, reply{200, "", nullptr}, origin, true);
	if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 || !s_receiver.load(std::memory_order_acquire))
		return queue_reply(c, text_reply(404, "Not Found"), origin);
	// Any web page or local process can send the browser or a request here: what lacks the waiting
	// sign-in's own state is refused and leaves it waiting, or anyone could end every sign-in.
	const std::string state = connection_value(c, MHD_GET_ARGUMENT_KIND, "state");
	if (state.empty())
		return queue_reply(c, text_reply(400, k_missing_code_or_state), origin);
	if (!is_waiting_state(state))
		return queue_reply(c, text_reply(400, k_unexpected_state), origin);

	auto h = std::make_shared<handover>();
	h->owner = &l;
	h->code = connection_value(c, MHD_GET_ARGUMENT_KIND, "code");
	h->state = state;
	h->origin = origin;
	const union MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
	h->watched = info ? static_cast<connection_watch::entry*>(info->socket_context) : nullptr;
	{
		std::lock_guard<std::mutex> g(s_handover_lock);
		if (s_stopping || s_handovers.size() >= k_handovers_max)
			return queue_reply(c, text_reply(503, "Service Unavailable"), origin);
		if (h->watched)
			l.connections.hand_over(h->watched, h);
		h->connection = c;
		s_handovers.push_back(h);
		*request_data = new std::shared_ptr<handover>(h);
		MHD_suspend_connection(c);
	}
	UTL_run_continuation(ctx_main_runloop, [h] { answer_on_main(h); });
	return MHD_YES;
}

void on_connection(void* cls, MHD_Connection* c, void** socket_context, MHD_ConnectionNotificationCode code)
{
	listener& l = *static_cast<listener*>(cls);
	if (code == MHD_CONNECTION_NOTIFY_STARTED)
	{
		const union MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
		if (info)
			*socket_context = l.connections.watch(info->connect_fd);
	}
	else if (*socket_context)
	{
		l.connections.closed(static_cast<connection_watch::entry*>(*socket_context));
		*socket_context = nullptr;
	}
}

void on_request_done(void*, MHD_Connection*, void** request_data, MHD_RequestTerminationCode)
{
	auto* held = static_cast<std::shared_ptr<handover>*>(*request_data);
	if (!held)
		return;
	*request_data = nullptr;
	{
		std::lock_guard<std::mutex> g(s_handover_lock);
		handover& h = **held;
		if (h.answered)
			--h.owner->answering;
		s_handover_changed.notify_all();
	}
	delete held;
}

// The library's messages, each kind once: under a flood it would say the same for every
// connection.
void library_message(void*, const char* format, va_list args)
{
	static std::mutex lock;
	static std::set<const char*> seen;
	{
		std::lock_guard<std::mutex> g(lock);
		if (!seen.insert(format).second)
			return;
	}
	char text[512];
	std::vsnprintf(text, sizeof text, format, args);
	size_t n = std::strlen(text);
	while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
		text[--n] = '\0';
	skyvane_log_write(LOG_WARN, "WEBSRV", "%s", text);
}

// Binds 127.0.0.1 on port (0: the system chooses) and starts serving. No SO_REUSEPORT (the
// library's default): with it another program of the same user could bind the same port and
// take the sign-in's redirects.
bool start_listener(listener& l, uint16_t port, unsigned connections)
{
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	address.sin_port = htons(port);
	const unsigned idle_timeout = unsigned(std::max(1.0, std::ceil(double(s_request_deadline.m_value))));
	l.connections.start();
	l.daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME |
									MHD_USE_ERROR_LOG,
		0, nullptr, nullptr, on_request, &l, MHD_OPTION_EXTERNAL_LOGGER, library_message, nullptr,
		MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_LISTEN_BACKLOG_SIZE, k_listen_backlog,
		MHD_OPTION_CONNECTION_LIMIT, connections, MHD_OPTION_CONNECTION_MEMORY_LIMIT, k_connection_memory,
		MHD_OPTION_CONNECTION_TIMEOUT, idle_timeout, MHD_OPTION_NOTIFY_CONNECTION, on_connection, &l,
		MHD_OPTION_NOTIFY_COMPLETED, on_request_done, &l, MHD_OPTION_END);
	if (!l.daemon)
	{
		l.connections.stop();
		return false;
	}
	const union MHD_DaemonInfo* info = MHD_get_daemon_info(l.daemon, MHD_DAEMON_INFO_BIND_PORT);
	l.port = info ? info->port : port;
	return true;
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

// Whether the peer of this socket has closed it.
bool peer_closed(int fd)
{
	pollfd p{fd, POLLIN, 0};
	char byte;
	return poll(&p, 1, 0) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// The first half of a listener's stop: it accepts nothing more and every connection is shut.
void begin_drain(listener& l)
{
	l.quiesced = MHD_quiesce_daemon(l.daemon);
	// Refuses what waits in the backlog, and any accept the loop had already begun.
	if (l.quiesced != MHD_INVALID_SOCKET)
		shutdown(l.quiesced, SHUT_RDWR);
	l.connections.shut_all();
}

// The second half: waits until the library has closed every connection. One the loop accepted
// just before the quiesce may not have announced itself yet, so a marker connection is added:
// the loop takes it after any such one, and once the marker has started and the library has
// closed everything (the marker too, shut as it starts), nothing is left for the loop to read.
// False when the loop did not do it in time.
bool finish_drain(listener& l, steady::time_point until)
{
	while (l.connections.wait_closed(false, until))
	{
		// A pair of its own, which needs no port: a flood may have used up the loopback's.
		int pair[2];
		if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
			return false;
		sockaddr_in peer{};
		peer.sin_family = AF_INET;
		peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		l.connections.expect_marker(pair[1]);
		// The library closes the socket it was given, also when it refuses it.
		const bool added =
			MHD_add_connection(l.daemon, pair[1], reinterpret_cast<sockaddr*>(&peer), sizeof peer) == MHD_YES;
		if (!added)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		bool done = false;
		while (added && !done && steady::now() < until)
		{
			done = l.connections.wait_closed(true, std::min(until, steady::now() + std::chrono::milliseconds(10)));
			// Closed without starting: refused (the loop was at its limit); another one.
			if (!done && !l.connections.marker_seen() && peer_closed(pair[0]))
				break;
		}
		close(pair[0]);
		if (done)
			return true;
	}
	return false;
}

} // namespace

void yq_web_server_start()
{
	if (s_was_ever_inited)
		return;
	s_was_ever_inited = true;
	{
		std::lock_guard<std::mutex> g(s_handover_lock);
		s_stopping = false;
	}
	const uint16_t fixed = fixed_port_from_options();
	const unsigned connections = connection_limit();

	listener& f = s_listeners[0];
	if (start_listener(f, fixed, connections))
	{
		if (g_analytics)
			g_analytics->log_event("WEBSERVER PORT " + std::to_string(fixed) + " SUCCEEDED");
	}
	else
		alert_port_failed(fixed);

	listener& d = s_listeners[1];
	if (!start_listener(d, 0, connections))
		skyvane_log_write(LOG_ERROR, "WEBSRV", "Could not bind a dynamic port");

	if (f.daemon || d.daemon)
	{
		std::printf("Worker thread started!\n");
		std::fflush(stdout);
		skyvane_log_write(LOG_INFO, "WEBSRV", "Up to %u connections a listener", connections);
	}
	for (listener& l : s_listeners)
	{
		if (!l.daemon)
			continue;
		skyvane_log_write(LOG_INFO, "WEBSRV", "Port %d bound", int(l.port.load()));
		if (&l == &d)
		{
			s_dynamic_port = l.port.load();
			std::printf("Webserver Dynamic port is: %d\n", int(l.port.load()));
			std::fflush(stdout);
		}
		else
			s_fixed_port = l.port.load();
	}
}

uint16_t yq_web_server_get_dynamic_port() { return s_dynamic_port.load(); }

uint16_t yq_web_server_get_fixed_port() { return s_fixed_port.load(); }

bool yq_web_server_inited() { return s_was_ever_inited; }

void yq_web_server_stop()
{
	{
		std::unique_lock<std::mutex> g(s_handover_lock);
		s_stopping = true;
		// Redirects the main thread has not taken get 503; those it is asking the sign-in about get
		// their answer (it comes at once). The library must see every connection resumed before
		// it stops, and gets a moment to send the answers.
		for (const std::shared_ptr<handover>& h : std::vector<std::shared_ptr<handover>>(s_handovers))
			if (!h->taken)
				answer_handover(*h, text_reply(503, "Service Unavailable"));
		s_handover_changed.wait(g, [] { return s_handovers.empty(); });
		s_handover_changed.wait_for(g, std::chrono::milliseconds(500), [] {
			return std::all_of(std::begin(s_listeners), std::end(s_listeners),
				[](const listener& l) { return l.answering == 0; });
		});
	}
	// The library's stop must find no connection (libmicrohttpd 0.9.75): once it has set its stop flag,
	// queuing a response succeeds without queuing one, and the error answer its loop then makes for a
	// head that overflows the connection's memory (431), or for any other malformed request, reads
	// that absent response. A client streaming a head would crash the stop. So each loop first stops
	// accepting and closes every connection, and only then is stopped.
	for (listener& l : s_listeners)
		if (l.daemon)
			begin_drain(l);
	const steady::time_point until = steady::now() + k_drain_limit;
	for (listener& l : s_listeners)
		if (l.daemon && !finish_drain(l, until))
			skyvane_log_write(LOG_WARN, "WEBSRV", "The listener on port %d kept connections past %d s; stopping it",
				int(l.port.load()), int(k_drain_limit.count()));
	for (listener& l : s_listeners)
	{
		if (l.daemon)
		{
			MHD_stop_daemon(l.daemon);
			l.connections.stop();
		}
		if (l.quiesced != MHD_INVALID_SOCKET)
			close(l.quiesced);
		l.quiesced = MHD_INVALID_SOCKET;
		l.daemon = nullptr;
		l.port = 0;
		l.answering = 0;
	}
	s_dynamic_port = 0;
	s_fixed_port = 0;
}

void register_ident_oauth2_code_receiver(yq_oauth2_code_receiver* receiver)
{
	set_ident_oauth2_waiting_state("");
	s_receiver.store(receiver, std::memory_order_release);
}

void unregister_ident_oauth2_code_receiver(yq_oauth2_code_receiver*)
{
	s_receiver.store(nullptr, std::memory_order_release);
	set_ident_oauth2_waiting_state("");
}

void set_ident_oauth2_waiting_state(const std::string& state)
{
	std::lock_guard<std::mutex> g(s_state_lock);
	s_waiting_state = state;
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
	unregister_ident_oauth2_code_receiver(nullptr);
	std::lock_guard<std::mutex> g(s_origin_lock);
	s_allowed_origin.clear();
	s_origin_set = false;
}
