#pragma once
// A small telnet client for console tests: connects over loopback and collects what
// the console sends while the test serves the console frame by frame.
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_telnet.h"
#include "core/CLI/QuorvSocket.h"

namespace cli_test {

class telnet_client
{
public:
	explicit telnet_client(unsigned short port)
	{
		m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in addr{};
		addr.sin_family = AF_INET;
		addr.sin_port = htons(port);
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
		::fcntl(m_fd, F_SETFL, O_NONBLOCK);
	}
	telnet_client(const telnet_client&) = delete;
	telnet_client& operator=(const telnet_client&) = delete;
	~telnet_client() { close(); }

	void send(const std::string& bytes) { ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
	void close()
	{
		if (m_fd >= 0)
			::close(m_fd);
		m_fd = -1;
	}
	// Takes what has arrived; notes when the console closed the connection.
	void pump()
	{
		char buffer[65536];
		for (;;)
		{
			ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
			if (n > 0)
			{
				received.append(buffer, (size_t)n);
				continue;
			}
			if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
				closed_by_peer = true;
			return;
		}
	}
	// Everything after the six bytes of telnet offers.
	std::string text() const { return received.size() >= 6 ? received.substr(6) : std::string(); }

	bool connected = false;
	bool closed_by_peer = false;
	std::string received;

private:
	int m_fd = -1;
};

inline unsigned short telnet_port() { return CLI_get_telnet_server()->socket()->GetPort(); }

// Serves the console and reads the clients until done() holds; bounded, so a fault
// fails the test instead of hanging it.
inline bool serve_until(const std::function<bool()>& done, std::initializer_list<telnet_client*> clients = {})
{
	for (int i = 0; i < 5000; ++i)
	{
		CLI_per_frame();
		for (telnet_client* c : clients)
			c->pump();
		if (done())
			return true;
		::poll(nullptr, 0, 1);
	}
	return false;
}

inline void serve_frames(int n, std::initializer_list<telnet_client*> clients = {})
{
	for (int i = 0; i < n; ++i)
	{
		CLI_per_frame();
		for (telnet_client* c : clients)
			c->pump();
	}
}

} // namespace cli_test
