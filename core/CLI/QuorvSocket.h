#pragma once
// A TCP socket polled once per frame: a listener that hands out accepted connections, or one
// connection. Non-blocking sockets never stall the caller; the status tells what the socket is
// doing, and failures are reported through it rather than thrown.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// family 2 (IPv4, the first 4 bytes used) or 10 (IPv6).
struct IPAddress
{
	int family = 0;
	unsigned char bytes[16] = {};
};

struct IPEndpoint
{
	IPAddress address;
	unsigned short port = 0; // host order
};

class QuorvSocket
{
public:
	enum status_t : int
	{
		kStatus_Idle = 1,	   // created, or a listener with nobody waiting
		kStatus_Pending = 2,   // a listener with a client waiting, or a connection being made
		kStatus_Connected = 3,
		kStatus_Closed = 4,	   // the connection failed or ended; final
		kStatus_Error = 5,	   // an operating-system error, see GetOSError; final
	};
	enum flag_t : int
	{
		opt_no_delay = 1,
		opt_reuse_address = 2,
		opt_blocking = 4,
		// A listener takes peers on every address; without it, on 127.0.0.1 and ::1 only, since
		// whoever reaches the console's port can run its commands.
		opt_all_addresses = 8,
	};
	static constexpr int k_backlog = 4096;

	// With listen: binds to port (0 picks a free one) and listens. Without: an unconnected
	// socket for Connect. A failing step prints a "LINUX: NET: " line on standard error and
	// leaves status 5.
	QuorvSocket(unsigned short port, bool listen, int flags);
	// Wraps a connected descriptor, which the socket then owns.
	QuorvSocket(int descriptor, bool blocking);
	QuorvSocket(const QuorvSocket&) = delete;
	QuorvSocket& operator=(const QuorvSocket&) = delete;
	~QuorvSocket();

	// Never waits: polls a listener for a waiting client and a connection being made for its
	// outcome.
	int GetStatus();
	int GetOSError() const { return mOSError; }
	bool ReceivedRelease() const { return mReceivedRelease; }

	// The waiting client as a connected socket, or null; the listener returns to status 1.
	std::unique_ptr<QuorvSocket> Accept();
	// Starts connecting; GetStatus reports when it is made (3) or failed (4).
	void Connect(const IPAddress& address, unsigned short port);
	// One receive of at most size bytes: the count; 0 when nothing waits or the peer has closed
	// its side; -1 when the connection is gone or broken.
	long ReadData(void* buffer, long size);
	// One send: the count sent, 0 when it would block, -1 when the connection is gone or broken.
	long http_WriteData(const void* data, long size);
	// Shuts down both directions: status 4.
	void Disconnect();
	// Shuts down the sending direction only.
	void Release();
	// Both ends as IPv6 endpoints (IPv4 peers appear mapped, ::ffff:a.b.c.d).
	void GetAddresses(IPEndpoint* local, IPEndpoint* remote) const;

	// The port the socket is bound to (0 when it is not bound).
	unsigned short GetPort() const;
	// The numeric local addresses of the listening descriptors ("127.0.0.1", "::1", "::").
	std::vector<std::string> GetLocalAddresses() const;

	// An IPv4 address in network byte order from dotted-decimal text or a host-name lookup;
	// 0 when neither works.
	static uint32_t LookupAddress(const char* name);
	// Writing to a closed connection then fails with an error instead of ending the process.
	static bool StartupNetworking();
	static void ShutdownNetworking();

private:
	bool open_listener(unsigned short port, bool all_addresses);
	void set_error(const char* line);
	void note_connection_error(int err, const char* line);

	int mSocket = -1;
	int mStatus = kStatus_Idle;
	int mOSError = 0;
	bool mReceivedRelease = false;
	bool mReleased = false;
	bool mListening = false;
	bool mBlocking = false;
	// A loopback listener's ::1 descriptor (mSocket takes 127.0.0.1); -1 without one.
	int mSocket6 = -1;
	// The listening descriptor GetStatus found a client on.
	int mReadySocket = -1;
};
