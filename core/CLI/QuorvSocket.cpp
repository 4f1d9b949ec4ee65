/*
 * Runs TCP listeners and connections on IPv6 sockets that also carry IPv4, with one status value
 * that the calls read and move along. A listener goes from Idle to Pending when GetStatus finds a
 * client; Accept takes the client from the descriptor noted there, wraps it in a connected socket
 * and sets the listener back to Idle. An outgoing connection is Pending after Connect until a
 * later GetStatus settles it. Reads and writes sort errno into three groups: try again (0),
 * connection over (Closed) and real failure (Error).
 */
#include "core/CLI/QuorvSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Errors that mean the connection is over rather than that something is wrong with us.
bool connection_error(int err)
{
	switch (err)
	{
	case ENETDOWN:
	case ENETUNREACH:
	case ENETRESET:
	case ECONNABORTED:
	case ECONNRESET:
	case ETIMEDOUT:
	case ECONNREFUSED:
	case EHOSTUNREACH:
	// The kernel's word for a reset that follows the peer's close, which is how a client that
	// simply left shows up on the next send: without it a vanished peer would be an error of ours.
	case EPIPE:
		return true;
	default:
		return false;
	}
}

// EINTR too: a signal cut the call short before anything moved, so the next frame simply tries
// again instead of the socket ending in the error state.
bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

bool set_blocking(int fd, bool blocking)
{
	const int flags = fcntl(fd, F_GETFL, 0);
	if (flags < 0)
		return false;
	return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

void set_option(int fd, int level, int name, int value) { setsockopt(fd, level, name, &value, sizeof(value)); }

IPEndpoint endpoint_of(const sockaddr_in6& a)
{
	IPEndpoint e;
	e.address.family = AF_INET6;
	std::memcpy(e.address.bytes, &a.sin6_addr, 16);
	e.port = ntohs(a.sin6_port);
	return e;
}

} // namespace

QuorvSocket::QuorvSocket(unsigned short port, bool listen, int flags)
	: mListening(listen), mBlocking((flags & opt_blocking) != 0)
{
	mSocket = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (mSocket < 0)
	{
		set_error("LINUX: NET: I could not even create the socket! Uh-oh!\n");
		return;
	}
	if (flags & opt_no_delay)
		set_option(mSocket, IPPROTO_TCP, TCP_NODELAY, 1);
	// Address reuse is judged at bind, so this comes before open_listener. It lets a restarted
	// listener take its port while old connections linger in TIME_WAIT.
	if (flags & opt_reuse_address)
		set_option(mSocket, SOL_SOCKET, SO_REUSEADDR, 1);
	// Opens the socket to IPv4 peers too; the option can no longer be changed after bind.
	set_option(mSocket, IPPROTO_IPV6, IPV6_V6ONLY, 0);
	if (!set_blocking(mSocket, mBlocking))
	{
		set_error(mBlocking ? "LINUX: NET: I could not set the socket blocking! Uh-oh!\n"
							: "LINUX: NET: I could not set the socket non-blocking! Uh-oh!\n");
		return;
	}
	if (listen)
		open_listener(port, (flags & opt_all_addresses) != 0);
	if (mSocket6 >= 0)
	{
		if (flags & opt_no_delay)
			set_option(mSocket6, IPPROTO_TCP, TCP_NODELAY, 1);
	}
}

QuorvSocket::QuorvSocket(int descriptor, bool blocking)
	: mSocket(descriptor), mStatus(kStatus_Connected), mBlocking(blocking)
{
	// On Linux an accepted descriptor does not inherit the listener's O_NONBLOCK, so the mode is
	// set again here.
	set_blocking(mSocket, mBlocking);
}

QuorvSocket::~QuorvSocket()
{
	for (int fd : {mSocket, mSocket6})
	{
		if (fd < 0)
			continue;
		::shutdown(fd, SHUT_RDWR);
		::close(fd);
	}
}

void QuorvSocket::set_error(const char* line)
{
	// Read before fputs can change it. Callers must therefore come here straight after the failing
	// call, or put errno back first as open_listener does.
	mOSError = errno;
	std::fputs(line, stderr);
	mStatus = kStatus_Error;
}

bool QuorvSocket::open_listener(unsigned short port, bool all_addresses)
{
	// A dual-stack socket bound to the mapped 127.0.0.1 takes IPv4 peers on loopback; ::1
	// needs a descriptor of its own.
	sockaddr_in6 addr{};
	addr.sin6_family = AF_INET6;
	addr.sin6_port = htons(port);
	if (all_addresses)
		addr.sin6_addr = in6addr_any;
	else
		inet_pton(AF_INET6, "::ffff:127.0.0.1", &addr.sin6_addr);
	if (::bind(mSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
	{
		set_error("LINUX: NET: I could not even bind the socket! Uh-oh!\n");
		return false;
	}
	if (::listen(mSocket, k_backlog) != 0)
	{
		set_error("LINUX: NET: I could not start listening! Uh-oh!\n");
		return false;
	}
	if (all_addresses)
		return true;

	int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return true; // no IPv6 here: 127.0.0.1 alone serves
	set_option(fd, SOL_SOCKET, SO_REUSEADDR, 1);
	set_option(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1);
	set_blocking(fd, mBlocking);
	addr.sin6_addr = in6addr_loopback;
	addr.sin6_port = htons(GetPort());
	if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
	{
		const int err = errno;
		::close(fd);
		if (err == EADDRNOTAVAIL || err == EAFNOSUPPORT)
			return true; // the machine has no ::1
		// Someone else holds the port on ::1: the port is not ours.
		errno = err;
		set_error("LINUX: NET: I could not even bind the socket! Uh-oh!\n");
		return false;
	}
	if (::listen(fd, k_backlog) != 0)
	{
		const int err = errno;
		::close(fd);
		errno = err;
		set_error("LINUX: NET: I could not start listening! Uh-oh!\n");
		return false;
	}
	mSocket6 = fd;
	return true;
}

// Polls in two cases only, a connection being made and an idle listener; other states are returned
// as they stand. A Pending listener is not polled again until Accept sets it back to Idle.
int QuorvSocket::GetStatus()
{
	if (mStatus == kStatus_Pending && !mListening)
	{
		pollfd p{mSocket, POLLOUT | POLLPRI, 0};
		const int r = ::poll(&p, 1, 0);
		if (r < 0)
		{
			if (errno != EINTR)
			{
				mOSError = errno;
				std::fprintf(stderr, "LINUX: NET: Some sort of socket error while connecting! %d (errno=%d sock=%d)\n", r,
					errno, mSocket);
				mStatus = kStatus_Error;
			}
		}
		else if (r > 0)
		{
			// A refused connection also polls writable: the pending error tells them apart.
			int err = 0;
			socklen_t len = sizeof(err);
			const bool failed = (p.revents & (POLLERR | POLLHUP | POLLPRI)) ||
				::getsockopt(mSocket, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0;
			mStatus = (!failed && (p.revents & POLLOUT)) ? kStatus_Connected : kStatus_Closed;
		}
	}
	else if (mStatus == kStatus_Idle && mListening)
	{
		pollfd p[2] = {{mSocket, POLLIN, 0}, {mSocket6, POLLIN, 0}};
		const int r = ::poll(p, mSocket6 >= 0 ? 2 : 1, 0);
		if (r < 0)
		{
			if (errno != EINTR)
			{
				mOSError = errno;
				std::fprintf(stderr, "LINUX: NET: Some sort of socket error! %d\n", r);
				mStatus = kStatus_Error;
			}
		}
		else if (r > 0)
		{
			// With clients on both descriptors mSocket goes first. The one on ::1 stays in its
			// queue until a later poll finds mSocket with nobody waiting.
			mReadySocket = (p[0].revents & POLLIN) ? mSocket : mSocket6;
			mStatus = kStatus_Pending;
		}
	}
	return mStatus;
}

std::unique_ptr<QuorvSocket> QuorvSocket::Accept()
{
	if (!mListening || mSocket < 0)
		return nullptr;
	const int listener = mReadySocket >= 0 ? mReadySocket : mSocket;
	mReadySocket = -1;
	// Done even if accept4 then fails, since the client may have left after the poll: back in
	// Idle, GetStatus looks for the next one.
	if (mStatus == kStatus_Pending)
		mStatus = kStatus_Idle;
	const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
	if (fd < 0)
		return nullptr;
	return std::make_unique<QuorvSocket>(fd, mBlocking);
}

void QuorvSocket::Connect(const IPAddress& address, unsigned short port)
{
	mStatus = kStatus_Pending;
	// The socket is IPv6 with IPv4 allowed: an IPv4 peer is reached through its mapped address.
	sockaddr_in6 addr{};
	addr.sin6_family = AF_INET6;
	addr.sin6_port = htons(port);
	if (address.family == AF_INET)
	{
		addr.sin6_addr.s6_addr[10] = 0xff;
		addr.sin6_addr.s6_addr[11] = 0xff;
		std::memcpy(&addr.sin6_addr.s6_addr[12], address.bytes, 4);
	}
	else
		std::memcpy(&addr.sin6_addr, address.bytes, 16);
	if (::connect(mSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
	{
		mStatus = kStatus_Connected;
		return;
	}
	const int err = errno;
	// The connection is still being made, the usual answer on a non-blocking socket. After EINTR
	// too the kernel carries on with it, so the status stays Pending for GetStatus to settle.
	if (err == EINPROGRESS || would_block(err))
		return;
	mOSError = err;
	std::fprintf(stderr, "LINUX: NET: Some sort of connect error! %d\n", err);
	mStatus = kStatus_Error;
}

// The line is a printf format with one %d, filled with err. ECONNRESET closes quietly, while a
// code such as EBADF is printed and kept for GetOSError.
void QuorvSocket::note_connection_error(int err, const char* line)
{
	if (mStatus == kStatus_Closed || mStatus == kStatus_Error)
		return; // final: a later failure adds nothing
	if (connection_error(err))
	{
		mStatus = kStatus_Closed;
		return;
	}
	mOSError = err;
	std::fprintf(stderr, line, err);
	mStatus = kStatus_Error;
}

long QuorvSocket::ReadData(void* buffer, long size)
{
	const ssize_t n = ::recv(mSocket, buffer, size > 0 ? (size_t)size : 0, 0);
	if (n > 0)
		return (long)n;
	if (n == 0)
	{
		// A receive of no bytes also returns 0, which must not be taken for the peer's close.
		if (size <= 0)
			return 0;
		// The peer has finished sending. If this side has called Release as well, both directions
		// are over and the socket closes; otherwise it returns 0 because sending still works, and
		// ReceivedRelease tells this from having no data yet.
		mReceivedRelease = true;
		if (mReleased)
		{
			if (mStatus != kStatus_Error)
				mStatus = kStatus_Closed;
			return -1;
		}
		return 0;
	}
	const int err = errno;
	if (would_block(err))
		return 0;
	note_connection_error(err, "LINUX: NET: Some sort of error while recving! %d\n");
	return -1;
}

long QuorvSocket::http_WriteData(const void* data, long size)
{
	// MSG_NOSIGNAL: even before StartupNetworking a vanished peer must not end the program.
	const ssize_t n = ::send(mSocket, data, size > 0 ? (size_t)size : 0, MSG_NOSIGNAL);
	// May be less than size when the send buffer fills up; the caller must send the rest itself.
	if (n >= 0)
		return (long)n;
	const int err = errno;
	if (would_block(err))
		return 0;
	note_connection_error(err, "LINUX: NET: Some sort of error while sending! %d\n");
	return -1;
}

void QuorvSocket::Disconnect()
{
	::shutdown(mSocket, SHUT_RDWR);
	mStatus = kStatus_Closed;
}

void QuorvSocket::Release()
{
	// Remembered so that ReadData can close the socket once the peer finishes too. Until then the
	// peer's data can still be read.
	mReleased = true;
	if (::shutdown(mSocket, SHUT_WR) != 0 && mStatus != kStatus_Closed && mStatus != kStatus_Error)
	{
		mOSError = errno;
		mStatus = kStatus_Error;
	}
}

void QuorvSocket::GetAddresses(IPEndpoint* local, IPEndpoint* remote) const
{
	sockaddr_in6 a{};
	socklen_t len = sizeof(a);
	if (remote)
		*remote = ::getpeername(mSocket, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? endpoint_of(a) : IPEndpoint{};
	// getpeername writes to both the address and the length, so they are reset before the second
	// call.
	a = sockaddr_in6{};
	len = sizeof(a);
	if (local)
		*local = ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? endpoint_of(a) : IPEndpoint{};
}

unsigned short QuorvSocket::GetPort() const
{
	sockaddr_in6 a{};
	socklen_t len = sizeof(a);
	if (mSocket < 0 || ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0)
		return 0;
	return ntohs(a.sin6_port);
}

std::vector<std::string> QuorvSocket::GetLocalAddresses() const
{
	std::vector<std::string> out;
	for (int fd : {mSocket, mSocket6})
	{
		sockaddr_in6 a{};
		socklen_t len = sizeof(a);
		if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
			continue;
		char text[INET6_ADDRSTRLEN] = {};
		if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr))
			inet_ntop(AF_INET, &a.sin6_addr.s6_addr[12], text, sizeof(text));
		else
			inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof(text));
		out.emplace_back(text);
	}
	return out;
}

uint32_t QuorvSocket::LookupAddress(const char* name)
{
	in_addr a{};
	if (inet_pton(AF_INET, name, &a) == 1)
		return a.s_addr;
	// Asking for AF_INET results only is what makes the sockaddr_in cast below valid; the first
	// result is the one used.
	addrinfo hints{};
	hints.ai_family = AF_INET;
	hints.ai_socktype = SOCK_STREAM;
	addrinfo* found = nullptr;
	if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
		return 0;
	const uint32_t out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
	freeaddrinfo(found);
	return out;
}

bool QuorvSocket::StartupNetworking()
{
	// Applies to the whole process, so writes to other sockets and pipes also report EPIPE instead
	// of raising the signal.
	std::signal(SIGPIPE, SIG_IGN);
	return true;
}

void QuorvSocket::ShutdownNetworking() {}
