/*
 * Runs QuorvSocket against real loopback connections, with raw system sockets or a second
 * QuorvSocket as the other end. Everything happens in one thread: a connect finishes in the kernel
 * before the listener accepts it, and poll_until then repeats a status check or a read until the
 * result arrives. The tests pin down how the status moves between idle, pending, connected, closed
 * and error, and what a read or write returns in each case.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/CLI/QuorvSocket.h"

namespace {

constexpr int k_console_options = QuorvSocket::opt_no_delay | QuorvSocket::opt_reuse_address;

// A blocking client on the loopback address of the given family; -1 when that fails.
int connect_to(int family, unsigned short port)
{
	int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
	// Large enough for either family, and zeroed so the fields not set below are 0.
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
	// The kernel completes a loopback connect as soon as the listening socket can queue it, so
	// this blocking call returns although nobody has called Accept yet. If socket() failed, fd is
	// -1 and the connect fails as well.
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
	// With a pause of a millisecond after each failed try, this gives up after roughly five
	// seconds or a little more. The condition is tried before the first pause, so one that already
	// holds costs no time.
	for (int i = 0; i < 5000; ++i)
	{
		if (done())
			return true;
		::poll(nullptr, 0, 1);
	}
	return false;
}

std::unique_ptr<QuorvSocket> accept_from(QuorvSocket& listener)
{
	if (!poll_until([&] { return listener.GetStatus() == QuorvSocket::kStatus_Pending; }))
		return nullptr;
	auto s = listener.Accept();
	// Taking the waiting connection puts the listener back to idle, ready to report the next one
	// as pending.
	EXPECT_EQ(listener.GetStatus(), QuorvSocket::kStatus_Idle);
	return s;
}

TEST(QuorvSocket, LoopbackListenerAcceptsBothFamiliesOnLoopbackOnly)
{
	// Port 0 lets the system pick a free port, so tests do not collide; GetPort then gives the
	// real number.
	QuorvSocket listener(0, true, k_console_options);
	ASSERT_EQ(listener.GetStatus(), QuorvSocket::kStatus_Idle);
	ASSERT_NE(listener.GetPort(), 0);
	std::vector<std::string> addresses = listener.GetLocalAddresses();
	ASSERT_FALSE(addresses.empty());
	for (const std::string& a : addresses)
		EXPECT_TRUE(a == "127.0.0.1" || a == "::1") << a;

	for (int family : {AF_INET, AF_INET6})
	{
		int client = connect_to(family, listener.GetPort());
		if (client < 0 && family == AF_INET6)
			continue; // no IPv6 on this machine
		ASSERT_GE(client, 0);
		std::unique_ptr<QuorvSocket> peer = accept_from(listener);
		ASSERT_TRUE(peer);
		EXPECT_EQ(peer->GetStatus(), QuorvSocket::kStatus_Connected);
		::close(client);
	}
}

TEST(QuorvSocket, AllAddressesListenerTakesIpv4PeersToo)
{
	QuorvSocket listener(0, true, QuorvSocket::opt_reuse_address | QuorvSocket::opt_all_addresses);
	ASSERT_EQ(listener.GetStatus(), QuorvSocket::kStatus_Idle);
	// The listener is a single IPv6 wildcard socket, which also takes IPv4 peers under their
	// mapped addresses.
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
	// 0 means that nothing has arrived yet, so the loop goes on until the read returns something
	// else; n keeps that last result.
	ASSERT_TRUE(poll_until([&] { return (n = peer->ReadData(buffer, sizeof(buffer))) != 0; }));
	EXPECT_EQ(std::string(buffer, (size_t)n), "ping");
	EXPECT_EQ(peer->http_WriteData("pong", 4), 4);
	ASSERT_EQ(::recv(client, buffer, sizeof(buffer), 0), 4);
	// A read of no bytes tells nothing about the peer.
	EXPECT_EQ(peer->ReadData(buffer, 0), 0);
	EXPECT_FALSE(peer->ReceivedRelease());

	// A client that does not read: once the buffers are full a write sends nothing and waits
	// for a later frame; the connection stays.
	const std::string block(1 << 20, 'z');
	// Starts at 1 only to enter the loop. Up to 256 writes of 1 MiB are tried, far more than the
	// socket buffers take, and the check below tells a full buffer (0) from a failed connection
	// (-1).
	long sent = 1;
	for (int i = 0; i < 256 && sent > 0; ++i)
		sent = peer->http_WriteData(block.data(), (long)block.size());
	EXPECT_EQ(sent, 0);
	EXPECT_EQ(peer->GetStatus(), QuorvSocket::kStatus_Connected);
	// Empties the client's side of the z bytes, so that the last recv of this test can return 0
	// for the release instead of leftover data.
	while (::recv(client, buffer, sizeof(buffer), MSG_DONTWAIT) > 0)
	{
	}

	// The client closes its sending side: reads give 0 and the release is seen.
	::shutdown(client, SHUT_WR);
	// A read of 0 alone is the same as "nothing waits"; only ReceivedRelease tells the two apart.
	// The peer stays connected after it, because its own sending side is still open until Release.
	ASSERT_TRUE(poll_until([&] { return peer->ReadData(buffer, sizeof(buffer)) == 0 && peer->ReceivedRelease(); }));
	EXPECT_EQ(peer->GetStatus(), QuorvSocket::kStatus_Connected);
	peer->Release();
	EXPECT_EQ(peer->ReadData(buffer, sizeof(buffer)), -1);
	EXPECT_EQ(peer->GetStatus(), QuorvSocket::kStatus_Closed);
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
	EXPECT_EQ(peer->GetStatus(), QuorvSocket::kStatus_Closed);
}

TEST(QuorvSocket, PortInUseIsAnErrorWithANetLine)
{
	// Must stay alive through the test, since it is what holds the port.
	QuorvSocket first(0, true, k_console_options);
	ASSERT_EQ(first.GetStatus(), QuorvSocket::kStatus_Idle);
	testing::internal::CaptureStderr();
	QuorvSocket second(first.GetPort(), true, k_console_options);
	const std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(second.GetStatus(), QuorvSocket::kStatus_Error);
	EXPECT_EQ(err, "LINUX: NET: I could not even bind the socket! Uh-oh!\n");
	EXPECT_EQ(second.GetOSError(), EADDRINUSE);
	EXPECT_EQ(second.Accept(), nullptr);
}

IPAddress ipv4(const char* text)
{
	IPAddress a;
	a.family = AF_INET;
	// The value is already in network byte order, so its bytes are copied without a swap:
	// 0x0100007f lies in little-endian memory as 127, 0, 0, 1.
	const uint32_t n = QuorvSocket::LookupAddress(text);
	std::memcpy(a.bytes, &n, 4);
	return a;
}

TEST(QuorvSocket, ConnectReachesAListenerAndBothEndsKnowEachOther)
{
	QuorvSocket listener(0, true, k_console_options);
	ASSERT_EQ(listener.GetStatus(), QuorvSocket::kStatus_Idle);
	QuorvSocket client(0, false, QuorvSocket::opt_no_delay);
	ASSERT_EQ(client.GetStatus(), QuorvSocket::kStatus_Idle);
	client.Connect(ipv4("127.0.0.1"), listener.GetPort());
	// Loopback usually answers later than the call returns: pending until polled.
	EXPECT_TRUE(client.GetStatus() == QuorvSocket::kStatus_Pending || client.GetStatus() == QuorvSocket::kStatus_Connected);
	ASSERT_TRUE(poll_until([&] { return client.GetStatus() != QuorvSocket::kStatus_Pending; }));
	ASSERT_EQ(client.GetStatus(), QuorvSocket::kStatus_Connected);
	std::unique_ptr<QuorvSocket> peer = accept_from(listener);
	ASSERT_TRUE(peer);

	IPEndpoint local, remote, peer_local, peer_remote;
	client.GetAddresses(&local, &remote);
	peer->GetAddresses(&peer_local, &peer_remote);
	// Even a peer reached over IPv4 is reported in the IPv6 family, as ten zero bytes, ff ff and
	// then the four IPv4 bytes.
	EXPECT_EQ(remote.address.family, AF_INET6);
	EXPECT_EQ(remote.port, listener.GetPort());
	EXPECT_EQ(peer_remote.port, local.port);
	EXPECT_EQ(peer_local.port, listener.GetPort());
	const unsigned char mapped_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
	EXPECT_EQ(std::memcmp(remote.address.bytes, mapped_loopback, 16), 0);
	EXPECT_EQ(std::memcmp(peer_remote.address.bytes, mapped_loopback, 16), 0);

	char buffer[8];
	EXPECT_EQ(client.http_WriteData("hi", 2), 2);
	long n = 0;
	ASSERT_TRUE(poll_until([&] { return (n = peer->ReadData(buffer, sizeof(buffer))) != 0; }));
	EXPECT_EQ(std::string(buffer, (size_t)n), "hi");
}

TEST(QuorvSocket, RefusedConnectIsClosed)
{
	// The inner block destroys the listener before the connect, which leaves a port number that
	// was valid a moment ago and where nothing listens now.
	unsigned short port = 0;
	{
		QuorvSocket gone(0, true, k_console_options);
		port = gone.GetPort();
	}
	QuorvSocket client(0, false, 0);
	client.Connect(ipv4("127.0.0.1"), port);
	ASSERT_TRUE(poll_until([&] { return client.GetStatus() != QuorvSocket::kStatus_Pending; }));
	// A refusal found by polling a pending connect counts as a closed connection and leaves no
	// system error, unlike one returned by the connect call itself in the next test.
	EXPECT_EQ(client.GetStatus(), QuorvSocket::kStatus_Closed);
	EXPECT_EQ(client.GetOSError(), 0);
}

// A connect that fails at once, refused included, is an error of the socket with its line.
TEST(QuorvSocket, ConnectRefusedAtOnceIsAnError)
{
	unsigned short port = 0;
	{
		QuorvSocket gone(0, true, k_console_options);
		port = gone.GetPort();
	}
	// Blocking mode makes Connect wait for the answer, so the refusal is the result of the call
	// and the socket goes to error. The 111 in the message is ECONNREFUSED on Linux.
	QuorvSocket client(0, false, QuorvSocket::opt_blocking);
	testing::internal::CaptureStderr();
	client.Connect(ipv4("127.0.0.1"), port);
	const std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(client.GetStatus(), QuorvSocket::kStatus_Error);
	EXPECT_EQ(client.GetOSError(), ECONNREFUSED);
	EXPECT_EQ(err, "LINUX: NET: Some sort of connect error! 111\n");
}

TEST(QuorvSocket, LookupAddressTakesDottedTextAsIs)
{
	EXPECT_EQ(QuorvSocket::LookupAddress("127.0.0.1"), 0x0100007fu);
	// The first number is the lowest byte: 10, 1, 2, 3 gives 0x0a, 0x01, 0x02, 0x03 from low to
	// high.
	EXPECT_EQ(QuorvSocket::LookupAddress("10.1.2.3"), 0x0302010au);
	// Other text is a host name: the local one is answered from the hosts file.
	EXPECT_EQ(QuorvSocket::LookupAddress("localhost"), 0x0100007fu);
}

TEST(QuorvSocket, ConnectReachesAnIpv6Peer)
{
	QuorvSocket listener(0, true, k_console_options);
	QuorvSocket client(0, false, 0);
	IPAddress loopback6;
	loopback6.family = AF_INET6;
	std::memcpy(loopback6.bytes, &in6addr_loopback, 16);
	client.Connect(loopback6, listener.GetPort());
	ASSERT_TRUE(poll_until([&] { return client.GetStatus() != QuorvSocket::kStatus_Pending; }));
	ASSERT_EQ(client.GetStatus(), QuorvSocket::kStatus_Connected);
	std::unique_ptr<QuorvSocket> peer = accept_from(listener);
	ASSERT_TRUE(peer);
	IPEndpoint remote;
	// Either pointer may be null when that end is not wanted. A real IPv6 peer shows its own
	// address, not a mapped one.
	peer->GetAddresses(nullptr, &remote);
	EXPECT_EQ(std::memcmp(remote.address.bytes, &in6addr_loopback, 16), 0);
}

TEST(QuorvSocket, StartupNetworkingIgnoresBrokenPipes)
{
	struct sigaction old{};
	// With a null new action sigaction only reads the current one. The setting belongs to the
	// whole process, so it is put back at the end for the tests that follow.
	sigaction(SIGPIPE, nullptr, &old);
	EXPECT_TRUE(QuorvSocket::StartupNetworking());
	struct sigaction now{};
	sigaction(SIGPIPE, nullptr, &now);
	EXPECT_EQ(now.sa_handler, SIG_IGN);
	sigaction(SIGPIPE, &old, nullptr);
}

} // namespace
