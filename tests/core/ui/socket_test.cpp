/*
 * Runs QuorvSocket listeners and the peers they accept against plain system sockets on the
 * loopback address. Listening on port 0 lets the system pick a free port, which the clients then
 * get from GetPort. A waiting connection makes the listener readable, and Accept turns it into a
 * peer socket. That side does not block, so the tests poll it for a limited time.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/ui/QuorvSocket.h"

namespace {

constexpr int k_console_options =
	QuorvSocket::opt_no_delay | QuorvSocket::opt_reuse_address | QuorvSocket::opt_loopback_only;

// A blocking client on the loopback address of the given family; -1 when that fails.
int connect_to(int family, unsigned short port)
{
	int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
	// Large enough and suitably aligned for the address of either family.
	sockaddr_storage addr{};
	socklen_t len;
	if (family == AF_INET)
	{
		auto* a = reinterpret_cast<sockaddr_in*>(&addr);
		a->sin_family = AF_INET;
		a->sin_port = htons(port);
		a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		len = sizeof(sockaddr_in);
	}
	else
	{
		auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
		a->sin6_family = AF_INET6;
		a->sin6_port = htons(port);
		a->sin6_addr = in6addr_loopback;
		len = sizeof(sockaddr_in6);
	}
	if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0)
	{
		::close(fd);
		return -1;
	}
	return fd;
}

// Polls without blocking, as the console does once per frame; bounded.
template <typename P> bool poll_until(P done)
{
	// Pauses 1 ms a round, so a condition that never comes true fails after roughly five seconds
	// instead of hanging.
	for (int i = 0; i < 5000; ++i)
	{
		if (done())
			return true;
		::poll(nullptr, 0, 1);
	}
	return false;
}

// Returns null when no connection arrives in time. Afterwards the listener must be idle again, so
// callers connect one client at a time.
std::unique_ptr<QuorvSocket> accept_from(QuorvSocket& listener)
{
	if (!poll_until([&] { return listener.GetStatus() == QuorvSocket::status_readable; }))
		return nullptr;
	auto s = listener.Accept();
	EXPECT_EQ(listener.GetStatus(), QuorvSocket::status_idle);
	return s;
}

TEST(QuorvSocket, LoopbackListenerAcceptsBothFamiliesOnLoopbackOnly)
{
	QuorvSocket listener(0, true, k_console_options);
	ASSERT_EQ(listener.GetStatus(), QuorvSocket::status_idle);
	ASSERT_NE(listener.GetPort(), 0);
	std::vector<std::string> addresses = listener.GetLocalAddresses();
	ASSERT_FALSE(addresses.empty());
	for (const std::string& a : addresses)
		EXPECT_TRUE(a == "127.0.0.1" || a == "::1") << a;

	for (int family : {AF_INET, AF_INET6})
	{
		int client = connect_to(family, listener.GetPort());
		// A failed IPv6 connection is tolerated, while IPv4 has to work.
		if (client < 0 && family == AF_INET6)
			continue; // no IPv6 on this machine
		ASSERT_GE(client, 0);
		std::unique_ptr<QuorvSocket> peer = accept_from(listener);
		ASSERT_TRUE(peer);
		EXPECT_EQ(peer->GetStatus(), QuorvSocket::status_connected);
		::close(client);
	}
}

TEST(QuorvSocket, AllAddressesListenerTakesIpv4PeersToo)
{
	QuorvSocket listener(0, true, QuorvSocket::opt_reuse_address);
	ASSERT_EQ(listener.GetStatus(), QuorvSocket::status_idle);
	// A single IPv6 wildcard address is enough, because the socket behind it takes IPv4 peers as
	// well.
	EXPECT_EQ(listener.GetLocalAddresses(), std::vector<std::string>{"::"});
	int client = connect_to(AF_INET, listener.GetPort());
	ASSERT_GE(client, 0);
	EXPECT_TRUE(accept_from(listener));
	::close(client);
}

TEST(QuorvSocket, ReadWriteAndBothKindsOfClosing)
{
	QuorvSocket listener(0, true, k_console_options);
	int client = connect_to(AF_INET, listener.GetPort());
	ASSERT_GE(client, 0);
	std::unique_ptr<QuorvSocket> peer = accept_from(listener);
	ASSERT_TRUE(peer);

	char buffer[64];
	EXPECT_EQ(peer->ReadData(buffer, sizeof(buffer)), 0); // nothing waits: no blocking
	ASSERT_EQ(::send(client, "ping", 4, 0), 4);
	long n = 0;
	// Zero means that nothing has arrived yet, so the loop ends on data or on the -1 of a failure.
	ASSERT_TRUE(poll_until([&] { return (n = peer->ReadData(buffer, sizeof(buffer))) != 0; }));
	EXPECT_EQ(std::string(buffer, (size_t)n), "ping");
	EXPECT_EQ(peer->http_WriteData("pong", 4), 4);
	ASSERT_EQ(::recv(client, buffer, sizeof(buffer), 0), 4);

	// The client closes its sending side: reads give 0 and the release is seen.
	::shutdown(client, SHUT_WR);
	// A read gives 0 both when nothing waits and when the client has finished sending;
	// ReceivedRelease tells the two apart.
	ASSERT_TRUE(poll_until([&] { return peer->ReadData(buffer, sizeof(buffer)) == 0 && peer->ReceivedRelease(); }));
	// Only one direction is closed, so the peer counts as connected until it releases its own
	// side.
	EXPECT_EQ(peer->GetStatus(), QuorvSocket::status_connected);
	peer->Release();
	EXPECT_EQ(peer->ReadData(buffer, sizeof(buffer)), -1);
	EXPECT_EQ(peer->GetStatus(), QuorvSocket::status_disconnected);
	// Zero from a blocking recv is the end of the stream, not an absence of data.
	EXPECT_EQ(::recv(client, buffer, sizeof(buffer), 0), 0); // the client sees our release
	::close(client);
}

TEST(QuorvSocket, WritingToAVanishedPeerFailsWithoutASignal)
{
	QuorvSocket listener(0, true, k_console_options);
	int client = connect_to(AF_INET, listener.GetPort());
	ASSERT_GE(client, 0);
	std::unique_ptr<QuorvSocket> peer = accept_from(listener);
	ASSERT_TRUE(peer);
	::close(client);
	// The first write may still be taken; a later one meets the reset. SIGPIPE would
	// end this test program.
	ASSERT_TRUE(poll_until([&] { return peer->http_WriteData("x", 1) == -1; }));
	EXPECT_EQ(peer->GetStatus(), QuorvSocket::status_disconnected);
}

TEST(QuorvSocket, PortInUseIsAnErrorWithANetLine)
{
	QuorvSocket first(0, true, k_console_options);
	ASSERT_EQ(first.GetStatus(), QuorvSocket::status_idle);
	testing::internal::CaptureStderr();
	// Asks for the port the first listener really got; opt_reuse_address does not let two
	// listeners share it.
	QuorvSocket second(first.GetPort(), true, k_console_options);
	const std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(second.GetStatus(), QuorvSocket::status_error);
	// Searching backwards from position 0 can match only at the start, so this tests the prefix.
	EXPECT_EQ(err.rfind("LINUX: NET: ", 0), 0u) << err;
	// A listener that failed to open yields null from Accept.
	EXPECT_EQ(second.Accept(), nullptr);
}

} // namespace
