/*
 * Talks to the running console through its telnet server, with clients in the same process and
 * thread. Nothing moves by itself: serve_until and serve_frames call CLI_per_frame and then read
 * the clients passed to them, so a client left out of that list reads nothing. The tests compare
 * the bytes a client receives, the server's and the console's lists of connections, and what
 * remains after a client, the server or the console goes away. Waits follow ytim.real_time, which
 * the tests set by hand.
 */
#include "cli_test_util.h"
#include "telnet_client.h"

#include <dirent.h>

#include <fstream>
#include <set>
#include <sstream>

#include "core/CLI/CLI_builtins.h"
#include "kit/temp_dir.h"

namespace {

using cli_test::serve_frames;
using cli_test::serve_until;
using cli_test::telnet_client;

// Two telnet commands of three bytes, IAC WILL ECHO and IAC WILL SUPPRESS-GO-AHEAD: the server
// does the echoing, which is why typed text shows up in what the client receives.
const std::string k_offers("\xff\xfb\x01\xff\xfb\x03", 6);

// Local addresses (kernel hex form) of the TCP sockets this process listens on.
std::vector<std::string> own_listeners()
{
	// The kernel's tables list sockets of other processes too, so the inodes behind this process's
	// own descriptors are collected first to filter them.
	std::set<std::string> inodes;
	if (DIR* d = opendir("/proc/self/fd"))
	{
		while (dirent* e = readdir(d))
		{
			char target[128] = {};
			std::string link = std::string("/proc/self/fd/") + e->d_name;
			ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
			std::string t(target, n > 0 ? (size_t)n : 0);
			// For "socket:[12345]", 14 characters long, this takes 5 characters from position 8,
			// which is 12345.
			if (t.rfind("socket:[", 0) == 0)
				inodes.insert(t.substr(8, t.size() - 9));
		}
		closedir(d);
	}
	std::vector<std::string> out;
	for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"})
	{
		std::ifstream in(table);
		std::string line;
		// Skips the heading line of the table.
		std::getline(in, line);
		while (std::getline(in, line))
		{
			std::istringstream fields(line);
			std::string sl, local, remote, state, skip, inode;
			fields >> sl >> local >> remote >> state;
			// Five columns lie between the state and the inode: queues, timer, retransmits, uid
			// and timeout.
			for (int i = 0; i < 5; ++i)
				fields >> skip;
			fields >> inode;
			// State 0A is a listening socket. The local column reads address:port, and only the
			// address is kept.
			if (state == "0A" && inodes.count(inode))
				out.push_back(local.substr(0, local.find(':')));
		}
	}
	return out;
}

class CLITelnet : public cli_test::Console
{
protected:
	void SetUp() override
	{
		cli_test::Console::SetUp();
		CLI_init();
		ASSERT_NE(cli_test::telnet_port(), 0);
	}

	// Connects and waits for the console's telnet offers.
	void connect(telnet_client& c)
	{
		ASSERT_TRUE(c.connected);
		// The offers are six bytes long, and text() leaves out that many, so tests can compare the
		// conversation alone.
		ASSERT_TRUE(serve_until([&] { return c.received.size() >= 6; }, {&c}));
		ASSERT_EQ(c.received.substr(0, 6), k_offers);
	}
	bool serve_until_text(telnet_client& c, const std::string& text)
	{
		return serve_until([&] { return c.text().find(text) != std::string::npos; }, {&c});
	}
};

TEST(CLITelnetListener, ListensOnLoopbackOnlyAndOnlyWhileTheConsoleRuns)
{
	cli_test::set_options({});
	EXPECT_FALSE(CLI_allowed());
	EXPECT_TRUE(own_listeners().empty());

	cli_test::set_options({"--testing"});
	// Has to come before CLI_init, which opens the listener; 0 asks for any free port.
	CLI_set_telnet_port(0);
	CLI_init();
	std::vector<std::string> listeners = own_listeners();
	ASSERT_FALSE(listeners.empty());
	for (const std::string& a : listeners)
		EXPECT_TRUE(a == "0100007F" || a == "0000000000000000FFFF00000100007F" ||
			a == "00000000000000000000000001000000")
			<< a;
	for (const std::string& a : CLI_get_telnet_server()->socket()->GetLocalAddresses())
		EXPECT_TRUE(a == "127.0.0.1" || a == "::1") << a;

	CLI_kill();
	EXPECT_TRUE(own_listeners().empty());
	cmdline = UTL_cmdline();
}

TEST_F(CLITelnet, EchoConversationWithOffersEchoAndCrLf)
{
	telnet_client c(cli_test::telnet_port());
	connect(c);
	// The client's reply to an offer (IAC DO ECHO) is dropped; CR LF runs the line once.
	c.send("\xff\xfd\x01" "echo hi\r\n");
	ASSERT_TRUE(serve_until_text(c, "hi\r\nExecuting"));
	ASSERT_TRUE(serve_until_text(c, "echo hi\r\nhi\r\n"));
	// The extra frames give a second run of the line, caused by the LF, time to show up before the
	// whole text is compared.
	serve_frames(5, {&c});
	EXPECT_EQ(c.text(), "echo hi\r\nExecuting:     echo hi\r\nhi\r\n");
}

TEST_F(CLITelnet, UnknownAndIncompleteLinesGetTheirAnswers)
{
	telnet_client c(cli_test::telnet_port());
	connect(c);
	c.send("bogus\r\n");
	ASSERT_TRUE(serve_until_text(c, "Command not found: 'bogus'.\r\n"));
	// CR NUL is telnet's other form of the Enter key. The length 6 is given because the text would
	// otherwise end before the NUL.
	c.send(std::string("echo\r\0", 6));
	ASSERT_TRUE(serve_until_text(c, "Command incomplete: 'echo'.\r\n"));
	serve_frames(5, {&c});
	EXPECT_EQ(c.text(), "bogus\r\nCommand not found: 'bogus'.\r\n"
						"echo\r\nCommand incomplete: 'echo'.\r\n");
}

TEST_F(CLITelnet, EscapeSequenceSplitAcrossReadsIsDecoded)
{
	telnet_client c(cli_test::telnet_port());
	connect(c);
	c.send("ab\x1b");
	ASSERT_TRUE(serve_until_text(c, "ab"));
	// Frames pass with only the ESC byte received, so the decoder has to keep it until the rest of
	// the sequence comes.
	serve_frames(5, {&c});
	c.send("[DX\r");
	ASSERT_TRUE(serve_until_text(c, "'aXb'.\r\n"));
	// Left over the b, X inserted: the line is redrawn and the cursor put back before b.
	EXPECT_EQ(c.text(), "ab\x1b[D\b\b  \b\baXb\x1b[D\r\nCommand not found: 'aXb'.\r\n");
}

// Arrow keys arrive as escape sequences; unknown sequences are reported on standard output and
// skipped; a telnet command split across reads waits for its third byte.
TEST_F(CLITelnet, EscapeKeysAndUnknownSequences)
{
	telnet_client c(cli_test::telnet_port());
	connect(c);
	auto count = [&](const std::string& what) {
		size_t n = 0;
		for (size_t at = c.text().find(what); at != std::string::npos; at = c.text().find(what, at + 1))
			++n;
		return n;
	};
	c.send("echo one\r");
	ASSERT_TRUE(serve_until([&] { return count("Executing:     echo one") == 1; }, {&c}));
	c.send("\x1b[A\r");  // up: the line again
	ASSERT_TRUE(serve_until([&] { return count("Executing:     echo one") == 2; }, {&c}));
	c.send("\x1b[A\x1b[Bab\x1b[D\x1b[Cc\r");  // up and down back to an empty line; left and right
	ASSERT_TRUE(serve_until_text(c, "Command not found: 'abc'.\r\n"));

	testing::internal::CaptureStdout();
	// Two unknown sequences, then IAC DO without its option byte. The 01 sent after some frames
	// completes that command and must not reach the line as a key.
	c.send("\x1bx\x1b[Z\xff\xfd");
	serve_frames(5, {&c});
	c.send("\x01" "echo z\r");
	// Kept in a variable and checked later, because an ASSERT here would leave the test with
	// stdout still captured.
	const bool ran = serve_until_text(c, "z\r\nz\r\n");
	fflush(stdout);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_TRUE(ran);
	EXPECT_NE(out.find("UNKNOWN ESCAPE SEQUENCE 27 120\n"), std::string::npos) << out;
	EXPECT_NE(out.find("UNKNOWN ESCAPE SEQUENCE 27 91 90\n"), std::string::npos) << out;
	EXPECT_EQ(count("Command not found"), 1u);
}

TEST_F(CLITelnet, EachClientHasItsOwnSession)
{
	telnet_client a(cli_test::telnet_port()), b(cli_test::telnet_port());
	connect(a);
	connect(b);
	// The console's own pipe for messages is the newest connection.
	ASSERT_NE(CLI_get_telnet_pipe(), nullptr);
	CLI_get_telnet_pipe()->print("to the newest\n");
	ASSERT_TRUE(serve_until_text(b, "to the newest\r\n"));
	EXPECT_EQ(a.text().find("to the newest"), std::string::npos);
	a.send("echo from_a\r");
	b.send("echo from_b\r");
	ASSERT_TRUE(serve_until([&] {
		// The typed echo is followed by "Executing", so this pattern matches only once the
		// command's own output has come.
		return a.text().find("from_a\r\nfrom_a") != std::string::npos && b.text().find("from_b\r\nfrom_b") != std::string::npos;
	}, {&a, &b}));
	EXPECT_EQ(a.text().find("from_b"), std::string::npos);
	EXPECT_EQ(b.text().find("from_a"), std::string::npos);
}

TEST_F(CLITelnet, ClientThatLeavesKeepsItsConnectionUntilItsWaitIsOver)
{
	telnet_client c(cli_test::telnet_port());
	connect(c);
	c.send("wait 5\r");
	ASSERT_TRUE(serve_until_text(c, "Executing:     wait 5"));
	c.close();
	// The clock stands still during these frames, so the wait cannot end and the session is still
	// needed.
	serve_frames(20);
	EXPECT_EQ(s_connections.size(), 1u);
	EXPECT_EQ(CLI_get_telnet_server()->connections().size(), 1u);
	ytim.real_time = 6.0;
	ASSERT_TRUE(serve_until([] { return s_connections.empty(); }));
	EXPECT_TRUE(CLI_get_telnet_server()->connections().empty());
	EXPECT_EQ(CLI_get_telnet_pipe(), nullptr);
}

TEST_F(CLITelnet, ClientsBeyondTheLimitsAreDropped)
{
	std::vector<std::unique_ptr<telnet_client>> clients;
	for (size_t i = 0; i < CLI_telnet_server::k_max_connections; ++i)
	{
		clients.push_back(std::make_unique<telnet_client>(cli_test::telnet_port()));
		connect(*clients.back());
	}
	telnet_client extra(cli_test::telnet_port());
	ASSERT_TRUE(serve_until([&] { return extra.closed_by_peer; }, {&extra}));
	// The extra client is turned away before any telnet offer is sent to it.
	EXPECT_TRUE(extra.received.empty());
	EXPECT_EQ(s_connections.size(), CLI_telnet_server::k_max_connections);

	// A line longer than the incoming limit.
	telnet_client& flooder = *clients.front();
	// There is no line end in it, so the input can only pile up until it passes the limit.
	flooder.send(std::string(CLI_telnet_connection::k_max_incoming + 100, 'x'));
	ASSERT_TRUE(serve_until([&] { return flooder.closed_by_peer; }, {&flooder}));

	// A client that never reads while output piles up.
	CLI_telnet_connection* quiet = CLI_get_telnet_server()->connections().back();
	quiet->print("%s", std::string(CLI_telnet_connection::k_max_outgoing * 4, 'y').c_str());
	serve_frames(1); // the next frame deletes it
	EXPECT_TRUE(quiet->dropped());
	EXPECT_TRUE(quiet->outgoing().empty());
	// The flooder and the quiet client are gone; the extra one never counted.
	ASSERT_TRUE(serve_until([] { return s_connections.size() == CLI_telnet_server::k_max_connections - 2; }));
}

TEST_F(CLITelnet, ConnectionOutlivingItsServerNeverCallsBack)
{
	telnet_client c(cli_test::telnet_port());
	connect(c);
	CLI_suspend();
	EXPECT_EQ(CLI_get_telnet_server(), nullptr);
	c.send("echo still\r");
	// CLI_per_frame goes on serving a connection after its server is gone, and closing it
	// afterwards must work without the server.
	ASSERT_TRUE(serve_until_text(c, "still\r\nstill\r\n"));
	c.close();
	ASSERT_TRUE(serve_until([] { return s_connections.empty(); }));
	CLI_telnet_init();
	EXPECT_NE(CLI_get_telnet_server(), nullptr);
	CLI_telnet_kill();
	EXPECT_EQ(CLI_get_telnet_server(), nullptr);
	CLI_resume();
}

TEST_F(CLITelnet, ScriptOutputFallsBackToStdoutWhenItsClientLeaves)
{
	skv_test::temp_dir dir;
	dir.write("s.txt", "I\n1000 Version\nCLI_SCRIPT\nwait 5\necho after_client_left\n");
	telnet_client c(cli_test::telnet_port());
	connect(c);
	c.send("script " + (dir / "s.txt") + "\r");
	ASSERT_TRUE(serve_until_text(c, "Executing:     wait 5"));
	c.close();
	// Unlike a wait typed by the client, one inside a script does not hold the connection: it goes
	// while the script is still waiting.
	ASSERT_TRUE(serve_until([] { return s_connections.empty(); }));

	testing::internal::CaptureStdout();
	// Moving the clock ends the script's wait, so the echo runs with no client left and inside the
	// capture.
	ytim.real_time = 6.0;
	serve_frames(5);
	EXPECT_NE(testing::internal::GetCapturedStdout().find("after_client_left\n"), std::string::npos);
}

TEST_F(CLITelnet, KillingTheConsoleForgetsConnectionsAndScriptSessionWithoutDestroyingThem)
{
	skv_test::temp_dir dir;
	dir.write("s.txt", "I\n1000 Version\nCLI_SCRIPT\nwait 5\n");
	telnet_client c(cli_test::telnet_port());
	connect(c);
	c.send("script " + (dir / "s.txt") + "\r");
	ASSERT_TRUE(serve_until_text(c, "Executing:     wait 5"));
	ASSERT_EQ(s_connections.size(), 1u);
	// Remembered before the kill, to show that the pointer is left as it was.
	CLI_session* const session = s_script_session;
	ASSERT_NE(session, nullptr);

	CLI_kill();
	EXPECT_EQ(CLI_object_count(), 0u);
	EXPECT_EQ(s_connections.size(), 1u);
	EXPECT_EQ(s_script_session, session);
	// Nothing is served any more, and the client is not sent away.
	ytim.real_time = 6.0;
	// The wait would be over by now, but with the console killed no frame handles the connection,
	// so the client sees neither new output nor a close.
	serve_frames(20, {&c});
	EXPECT_FALSE(c.closed_by_peer);
	EXPECT_EQ(c.text().find("Command not found"), std::string::npos);
}

} // namespace
