#pragma once
// The telnet console: a listener on the loopback addresses that gives every client a
// connection with its own line-editing session. Main thread only.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_pipes.h"
#include "core/CLI/CLI_session.h"

class QuorvSocket;
class CLI_forward_pipe;

// The port the next telnet server listens on; 0 picks a free one.
constexpr unsigned short k_telnet_default_port = 49000;
void CLI_set_telnet_port(unsigned short port);
unsigned short CLI_get_telnet_port();

class CLI_telnet_connection : public CLI_telnet_output, public CLI_object
{
public:
	// A client beyond these limits is dropped: bytes from the socket would otherwise make the
	// program hold memory without end (a line that never ends, output that is never read).
	static constexpr size_t k_max_incoming = 64 * 1024;	 // undecoded bytes plus the line being typed
	static constexpr size_t k_max_outgoing = 4 * 1024 * 1024;
	static constexpr long k_read_size = 10240;

	CLI_telnet_connection(std::unique_ptr<QuorvSocket> socket, std::function<void(CLI_telnet_connection*)> on_close);
	~CLI_telnet_connection() override;
	void per_frame() override;

	CLI_session& session() { return m_session; }
	QuorvSocket* socket() { return m_socket.get(); }
	// Stops the close callback from being called; for an owner that goes away first.
	void forget_close_callback() { m_on_close = nullptr; }
	// True once the client broke a limit; it gets nothing more.
	bool dropped() const { return m_dropped; }

	// A pipe that prints to this connection while it lives and to standard output after.
	CLI_output_pipe* lasting_pipe();

private:
	void decode();
	void drop();

	std::unique_ptr<QuorvSocket> m_socket;
	CLI_session m_session;
	std::string m_incoming;
	std::function<void(CLI_telnet_connection*)> m_on_close;
	CLI_forward_pipe* m_forward = nullptr;
	bool m_dropped = false;
};

class CLI_telnet_server : public CLI_object
{
public:
	// Each connection holds a descriptor; without a cap any local process could use up the
	// ones the downloads and file writes need.
	static constexpr size_t k_max_connections = 8;

	CLI_telnet_server();
	~CLI_telnet_server() override;
	void per_frame() override;

	QuorvSocket* socket() { return m_socket.get(); }
	const std::vector<CLI_telnet_connection*>& connections() const { return m_connections; }

private:
	std::unique_ptr<QuorvSocket> m_socket;
	// In order of acceptance; each connection owns itself.
	std::vector<CLI_telnet_connection*> m_connections;
};

// The newest connection of the server, or null.
CLI_output_pipe* CLI_get_telnet_pipe();

// For output that may outlive the pipe it was meant for: a telnet connection is
// replaced by a pipe that falls back to standard output once the connection has ended;
// any other pipe is returned as it is.
CLI_output_pipe* CLI_lasting_pipe(CLI_output_pipe* pipe);

// Destroys every connection and the fallback pipes, for a console started afresh in the same
// process (tests). The program keeps them until it ends: CLI_kill only forgets them.
void CLI_telnet_destroy_connections();

// Every live telnet connection.
extern std::set<CLI_telnet_connection*> s_connections;
