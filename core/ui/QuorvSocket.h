#pragma once
// A TCP socket: a listener that hands out accepted connections, or one connected
// peer. Reads and writes never block; the status tells what the socket is doing.
#include <memory>
#include <string>
#include <vector>

class QuorvSocket
{
public:
	enum status_t : int
	{
		status_idle = 1,		 // idle, or listening with nobody waiting
		status_readable = 2,	 // listening and a client waits to be accepted
		status_connected = 3,
		status_disconnected = 4,
		status_error = 5,
	};
	enum option_t : int
	{
		opt_no_delay = 1,
		opt_reuse_address = 2,
		opt_blocking = 4,
		// Listen on 127.0.0.1 and ::1 only instead of every address.
		opt_loopback_only = 8,
	};
	static constexpr int k_backlog = 4096;

	// With listen: binds to port (0 picks a free one) and listens. Without: an
	// unconnected socket. A failing step prints a "LINUX: NET: " line on standard
	// error and leaves the status at 5.
	QuorvSocket(unsigned short port, bool listen, int options);
	QuorvSocket(const QuorvSocket&) = delete;
	QuorvSocket& operator=(const QuorvSocket&) = delete;
	~QuorvSocket();

	// Never blocks; a listener in status 1 polls for a waiting client.
	int GetStatus();
	// The waiting client as a connected socket, or null; the listener returns to status 1.
	std::unique_ptr<QuorvSocket> Accept();
	// One receive of at most size bytes: the count, 0 when nothing waits or the peer has
	// closed its side, -1 when the connection is gone or broken.
	long ReadData(void* buffer, long size);
	// One send: the count sent, 0 when it would block, -1 when the connection is gone or broken.
	long http_WriteData(const void* data, long size);
	bool ReceivedRelease() const { return m_received_release; }
	// Shuts down the sending direction.
	void Release();
	// Shuts down both directions.
	void Disconnect();

	// The port the socket is bound to (0 when it is not bound).
	unsigned short GetPort() const;
	// The numeric local addresses of the listening descriptors ("127.0.0.1", "::1", "::").
	std::vector<std::string> GetLocalAddresses() const;

private:
	QuorvSocket(int fd, int options);
	bool open_listener(int family, unsigned short port, bool loopback);
	void fail(const char* step);

	// A listener bound to loopback only has one descriptor per address family.
	std::vector<int> m_fds;
	int m_ready_fd = -1;
	int m_options = 0;
	int m_status = status_idle;
	bool m_listening = false;
	bool m_received_release = false;
	bool m_released = false;
};
