#include "core/CLI/CLI_telnet.h"

#include <algorithm>
#include <cstdio>

#include "core/CLI/QuorvSocket.h"

std::set<CLI_telnet_connection*> s_connections;

// Output of a telnet connection that may outlive it: once the connection has ended,
// the text goes to standard output.
class CLI_forward_pipe : public CLI_output_pipe
{
public:
	explicit CLI_forward_pipe(CLI_telnet_connection* target) : target(target) {}
	~CLI_forward_pipe() = default;

	int vprint(const char* format, va_list args) override
	{
		return target ? target->vprint(format, args) : m_fallback.vprint(format, args);
	}
	void replace_line(const char* old_line, const char* new_line) override
	{
		if (target)
			target->replace_line(old_line, new_line);
	}
	void ding() override
	{
		if (target)
			target->ding();
	}
	void flush() override
	{
		if (target)
			target->flush();
		else
			m_fallback.flush();
	}

	CLI_telnet_connection* target;

private:
	CLI_stdout_pipe m_fallback;
};

namespace {
unsigned short s_telnet_port = k_telnet_default_port;

// Kept until the console shuts down: commands of the script session may hold them.
std::vector<std::unique_ptr<CLI_forward_pipe>>& forwarders()
{
	static std::vector<std::unique_ptr<CLI_forward_pipe>> list;
	return list;
}

const char k_telnet_offers[] = {'\xff', '\xfb', '\x01', '\xff', '\xfb', '\x03'};
} // namespace

void CLI_set_telnet_port(unsigned short port) { s_telnet_port = port; }
unsigned short CLI_get_telnet_port() { return s_telnet_port; }

CLI_telnet_connection::CLI_telnet_connection(std::unique_ptr<QuorvSocket> socket,
	std::function<void(CLI_telnet_connection*)> on_close)
	: m_socket(std::move(socket)), m_session(this), m_on_close(std::move(on_close))
{
	s_connections.insert(this);
	// IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD: the client stops echoing and sends
	// every keystroke at once.
	m_outgoing.append(k_telnet_offers, sizeof(k_telnet_offers));
}

CLI_telnet_connection::~CLI_telnet_connection()
{
	s_connections.erase(this);
	if (m_on_close)
		m_on_close(this);
	if (m_forward)
		m_forward->target = nullptr;
	m_incoming.clear();
	m_outgoing.clear();
}

CLI_output_pipe* CLI_telnet_connection::lasting_pipe()
{
	if (!m_forward)
	{
		forwarders().push_back(std::make_unique<CLI_forward_pipe>(this));
		m_forward = forwarders().back().get();
	}
	return m_forward;
}

void CLI_telnet_connection::drop()
{
	m_dropped = true;
	m_incoming.clear();
	m_outgoing.clear();
	if (m_socket)
		m_socket->Disconnect();
}

void CLI_telnet_connection::per_frame()
{
	const bool busy = m_session.busy();
	const int status = m_socket ? m_socket->GetStatus() : QuorvSocket::kStatus_Error;
	const bool socket_ok = m_socket && status != QuorvSocket::kStatus_Closed && status != QuorvSocket::kStatus_Error;
	if (!socket_ok && !busy)
	{
		delete this;
		return;
	}
	// A client that has gone keeps its connection until its commands have finished.
	if (m_socket && m_socket->ReceivedRelease() && !busy)
	{
		m_socket->Release();
		m_socket->Disconnect();
		delete this;
		return;
	}
	if (m_dropped || !m_socket)
	{
		m_outgoing.clear();
		return;
	}

	if (!m_outgoing.empty())
	{
		long n = m_socket->http_WriteData(m_outgoing.data(), (long)m_outgoing.size());
		if (n > 0)
			m_outgoing.erase(0, (size_t)n);
	}
	if (m_outgoing.size() > k_max_outgoing)
	{
		drop();
		return;
	}

	char buffer[k_read_size];
	long n = m_socket->ReadData(buffer, k_read_size);
	if (n > 0)
		m_incoming.append(buffer, (size_t)n);
	decode();
	if (m_incoming.size() + m_session.current_line().size() > k_max_incoming)
		drop();
}

void CLI_telnet_connection::decode()
{
	size_t i = 0;
	const size_t size = m_incoming.size();
	while (i < size)
	{
		const unsigned char b = (unsigned char)m_incoming[i];
		const size_t left = size - i;
		if (b == 255)
		{
			// Every telnet command, replies to our offers included, is taken as three bytes.
			if (left < 3)
				break;
			i += 3;
		}
		else if (b == 27)
		{
			if (left < 2)
				break;
			const unsigned char second = (unsigned char)m_incoming[i + 1];
			if (second != '[')
			{
				std::printf("UNKNOWN ESCAPE SEQUENCE %d %d\n", 27, second);
				i += 2;
				continue;
			}
			if (left < 3)
				break;
			const unsigned char third = (unsigned char)m_incoming[i + 2];
			switch (third)
			{
			case 'A': m_session.input_char(30); break;
			case 'B': m_session.input_char(31); break;
			case 'C': m_session.input_char(29); break;
			case 'D': m_session.input_char(28); break;
			default: std::printf("UNKNOWN ESCAPE SEQUENCE %d %d %d\n", 27, 91, third); break;
			}
			i += 3;
		}
		else
		{
			if (b != 0)
				m_session.input_char((char)b);
			++i;
		}
	}
	m_incoming.erase(0, i);
}

// Loopback only: anyone who reaches the port can run every console command unauthenticated.
CLI_telnet_server::CLI_telnet_server()
	: m_socket(std::make_unique<QuorvSocket>(CLI_get_telnet_port(), true,
		  QuorvSocket::opt_no_delay | QuorvSocket::opt_reuse_address))
{
	if (m_socket->GetStatus() == QuorvSocket::kStatus_Error)
	{
		std::printf("Failed to bind telnet socket\n");
		std::fflush(stdout);
	}
}

CLI_telnet_server::~CLI_telnet_server()
{
	// Connections outlive the server (a suspended console); none may call back into it.
	for (CLI_telnet_connection* c : m_connections)
		c->forget_close_callback();
}

void CLI_telnet_server::per_frame()
{
	if (m_socket->GetStatus() != QuorvSocket::kStatus_Pending)
		return;
	std::unique_ptr<QuorvSocket> client = m_socket->Accept();
	if (!client)
		return;
	if (m_connections.size() >= k_max_connections)
		return; // dropped: the socket closes here
	// A closed connection leaves the list at once, so a new connection that happens to
	// get the same address is never mistaken for it.
	auto* c = new CLI_telnet_connection(std::move(client), [this](CLI_telnet_connection* gone) {
		m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), gone), m_connections.end());
	});
	m_connections.push_back(c);
}

CLI_output_pipe* CLI_get_telnet_pipe()
{
	CLI_telnet_server* server = CLI_get_telnet_server();
	if (!server || server->connections().empty())
		return nullptr;
	return server->connections().back();
}

CLI_output_pipe* CLI_lasting_pipe(CLI_output_pipe* pipe)
{
	if (auto* connection = dynamic_cast<CLI_telnet_connection*>(pipe))
		return connection->lasting_pipe();
	return pipe;
}

void CLI_telnet_destroy_connections()
{
	while (!s_connections.empty())
		delete *s_connections.begin();
	forwarders().clear();
}
