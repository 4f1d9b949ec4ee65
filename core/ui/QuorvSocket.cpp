/*
 * Wraps one TCP connection, or a listener of one or two descriptors, behind a status code that
 * callers poll. For a listener, GetStatus finds a waiting client and remembers which descriptor it
 * came in on, then Accept takes the client and sets the listener back to idle. Accepted sockets
 * come from the private constructor and start out connected; ReadData and http_WriteData move
 * their bytes and turn errno into a status. The object owns the descriptors in m_fds and closes
 * them in the destructor.
 */
#include "core/ui/QuorvSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
bool connection_gone(int err)
{
	return err == ECONNRESET || err == ENOTCONN || err == EPIPE || err == ESHUTDOWN || err == ETIMEDOUT ||
		   err == ECONNABORTED;
}

// EINTR counts as well: an interrupted call moved no bytes, so the caller gets 0 and can try again
// later.
bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

void set_no_delay(int fd)
{
	int one = 1;
	setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}
} // namespace

QuorvSocket::QuorvSocket(unsigned short port, bool listen, int options) : m_options(options)
{
	if (!listen)
	{
		int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | ((options & opt_blocking) ? 0 : SOCK_NONBLOCK), 0);
		if (fd < 0)
		{
			fail("socket");
			return;
		}
		if (options & opt_no_delay)
			set_no_delay(fd);
		m_fds.push_back(fd);
		return;
	}

	m_listening = true;
	if (!(options & opt_loopback_only))
	{
		if (!open_listener(AF_INET6, port, false))
			m_status = status_error;
		return;
	}
	// One descriptor per family; a machine without IPv6 still gets the IPv4 listener.
	// With port 0 the second listener takes the port the first one got.
	bool any = false;
	for (int family : {AF_INET, AF_INET6})
	{
		unsigned short p = port;
		// GetPort reads m_fds.front(), which is the IPv4 listener here: if that one got port
		// 40000, ::1 binds 40000 too.
		if (p == 0 && any)
			p = GetPort();
		if (open_listener(family, p, true))
			any = true;
	}
	if (!any)
		m_status = status_error;
}

// Takes ownership of an already connected descriptor; m_listening stays false, so reads and writes
// are allowed.
QuorvSocket::QuorvSocket(int fd, int options) : m_options(options), m_status(status_connected)
{
	m_fds.push_back(fd);
}

QuorvSocket::~QuorvSocket()
{
	for (int fd : m_fds)
	{
		if (!m_listening)
			::shutdown(fd, SHUT_RDWR);
		::close(fd);
	}
}

// Reads errno, so it has to run before close() or another call that can overwrite it.
void QuorvSocket::fail(const char* step)
{
	std::fprintf(stderr, "LINUX: NET: %s failed: %s\n", step, std::strerror(errno));
	m_status = status_error;
}

bool QuorvSocket::open_listener(int family, unsigned short port, bool loopback)
{
	int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | ((m_options & opt_blocking) ? 0 : SOCK_NONBLOCK), 0);
	if (fd < 0)
	{
		if (!loopback || family == AF_INET)
			fail("socket");
		return false;
	}
	int one = 1;
	if (m_options & opt_no_delay)
		set_no_delay(fd);
	// SO_REUSEADDR, like IPV6_V6ONLY below, must be set before bind(), which acts on it.
	if (m_options & opt_reuse_address)
		setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));

	sockaddr_storage addr{};
	socklen_t len = 0;
	if (family == AF_INET6)
	{
		// The all-addresses listener takes IPv4 peers too; the loopback one is ::1 only.
		int v6only = loopback ? 1 : 0;
		setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof(v6only));
		auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
		a->sin6_family = AF_INET6;
		a->sin6_port = htons(port);
		a->sin6_addr = loopback ? in6addr_loopback : in6addr_any;
		len = sizeof(sockaddr_in6);
	}
	else
	{
		auto* a = reinterpret_cast<sockaddr_in*>(&addr);
		a->sin_family = AF_INET;
		a->sin_port = htons(port);
		a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		len = sizeof(sockaddr_in);
	}

	// A loopback listener that only misses ::1 is still usable, so that failure stays quiet.
	const bool quiet = loopback && family == AF_INET6 && !m_fds.empty();
	if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0)
	{
		if (!quiet)
			fail("bind");
		::close(fd);
		return false;
	}
	if (::listen(fd, k_backlog) != 0)
	{
		if (!quiet)
			fail("listen");
		::close(fd);
		return false;
	}
	m_fds.push_back(fd);
	// In the loopback case IPv4 may have failed and set status 5 already; one working listener is
	// enough to go back to idle.
	if (m_status == status_error)
		m_status = status_idle;
	return true;
}

int QuorvSocket::GetStatus()
{
	// Status 2 is latched: there is no new poll until Accept resets it. The zero timeout makes
	// poll() return at once. If both listeners have a client, the first in m_fds is picked and the
	// other shows up in a later poll.
	if (m_listening && m_status == status_idle && !m_fds.empty())
	{
		pollfd p[2]{};
		nfds_t n = 0;
		for (int fd : m_fds)
			if (n < 2)
				p[n++] = pollfd{fd, POLLIN, 0};
		if (::poll(p, n, 0) > 0)
			for (nfds_t i = 0; i < n; ++i)
				if (p[i].revents & POLLIN)
				{
					m_ready_fd = p[i].fd;
					m_status = status_readable;
					break;
				}
	}
	return m_status;
}

std::unique_ptr<QuorvSocket> QuorvSocket::Accept()
{
	if (!m_listening || m_fds.empty())
		return nullptr;
	int listener = m_ready_fd >= 0 ? m_ready_fd : m_fds.front();
	// Reset before accept4(), so even when the client has vanished and the call fails, the next
	// GetStatus polls afresh.
	m_ready_fd = -1;
	if (m_status == status_readable)
		m_status = status_idle;
	int flags = SOCK_CLOEXEC | ((m_options & opt_blocking) ? 0 : SOCK_NONBLOCK);
	int fd = ::accept4(listener, nullptr, nullptr, flags);
	if (fd < 0)
		return nullptr;
	if (m_options & opt_no_delay)
		set_no_delay(fd);
	return std::unique_ptr<QuorvSocket>(new QuorvSocket(fd, m_options & ~opt_loopback_only));
}

long QuorvSocket::ReadData(void* buffer, long size)
{
	if (m_fds.empty() || m_listening)
		return -1;
	// recv() with size 0 would return 0 and be mistaken for the peer closing its side.
	if (size <= 0)
		return 0;
	// MSG_DONTWAIT keeps this from blocking even under opt_blocking.
	ssize_t n = ::recv(m_fds.front(), buffer, (size_t)size, MSG_DONTWAIT);
	if (n > 0)
		return (long)n;
	if (n == 0)
	{
		// The peer has ended its stream. That alone is a half-close and this side may still send;
		// once Release has ended this side too, both directions are finished and the status
		// becomes 4.
		m_received_release = true;
		if (m_released)
		{
			m_status = status_disconnected;
			return -1;
		}
		return 0;
	}
	if (would_block(errno))
		return 0;
	m_status = connection_gone(errno) ? status_disconnected : status_error;
	return -1;
}

long QuorvSocket::http_WriteData(const void* data, long size)
{
	if (m_fds.empty() || m_listening)
		return -1;
	if (size <= 0)
		return 0;
	// MSG_NOSIGNAL: a peer that has gone must not raise SIGPIPE in the whole program.
	ssize_t n = ::send(m_fds.front(), data, (size_t)size, MSG_DONTWAIT | MSG_NOSIGNAL);
	// May be less than size: with 1000 bytes given and 400 returned, the caller has to send the
	// remaining 600 itself.
	if (n >= 0)
		return (long)n;
	if (would_block(errno))
		return 0;
	m_status = connection_gone(errno) ? status_disconnected : status_error;
	return -1;
}

void QuorvSocket::Release()
{
	// Reading still works afterwards; m_released makes ReadData treat the peer's end of stream as
	// the full disconnect.
	if (!m_fds.empty() && !m_listening)
		::shutdown(m_fds.front(), SHUT_WR);
	m_released = true;
}

void QuorvSocket::Disconnect()
{
	if (!m_fds.empty() && !m_listening)
		::shutdown(m_fds.front(), SHUT_RDWR);
	m_status = status_disconnected;
}

unsigned short QuorvSocket::GetPort() const
{
	if (m_fds.empty())
		return 0;
	sockaddr_storage addr{};
	socklen_t len = sizeof(addr);
	if (::getsockname(m_fds.front(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
		return 0;
	if (addr.ss_family == AF_INET)
		return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
	if (addr.ss_family == AF_INET6)
		return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
	return 0;
}

std::vector<std::string> QuorvSocket::GetLocalAddresses() const
{
	std::vector<std::string> out;
	for (int fd : m_fds)
	{
		sockaddr_storage addr{};
		socklen_t len = sizeof(addr);
		// A descriptor that cannot be queried is skipped, so the list can be shorter than m_fds.
		if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
			continue;
		char text[INET6_ADDRSTRLEN] = {};
		if (addr.ss_family == AF_INET)
			inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof(text));
		else if (addr.ss_family == AF_INET6)
			inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof(text));
		else
			continue;
		out.emplace_back(text);
	}
	return out;
}
