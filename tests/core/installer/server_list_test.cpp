// The download-server list: keywords, server triples, branches, header rejection, the
// command-line overrides and the fetch from the lookup service.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/installer/ins_paths.h"
#include "core/installer/server_list.h"
#include "core/installer/service_config.h"
#include "ins_files_test_util.h"
#include "kit/http_server.h"

namespace {

const std::string header = "I\n1100 Version\nSERVERS\n";

// Separators vary here: a tab after FINAL, spaces before FULL, CR LF around the second server, and
// a blank line between the first SERVER line and its path. The unknown keyword must be passed
// over, and the server after ENDOFLIST must not be counted.
const std::string full_list = header +
	"BETA /beta/12.1b3\n"
	"FINAL\t/final/12.0\n"
	"  FULL /full/12\n"
	"BETA_INSTALLER_LIN inst_b.zip  some rest\n"
	"FINAL_INSTALLER_LIN\n"
	"BETA_VERSION 1210 trailing words\n"
	"BETA_VERSIONX 999\n"
	"FINAL_VERSION +1200\n"
	"SCENERY_BETA_VERSION -3\n"
	"SCENERY_FINAL_VERSION 4\n"
	"SERVER dl1.example:8080\n"
	"\n"
	"/mirror/a/\n"
	"First mirror\n"
	"UNKNOWN_KEYWORD whatever\n"
	"SERVER dl2.example\r\n/b/\r\nSecond\r\n"
	"MANIFEST 12/directory.txt.zip\n"
	"BRANCH nightly\n"
	"BRANCH_BUILD_NUMBER 1234\n"
	"BRANCH_NAME /branches/nightly\n"
	"BRANCH_PATH extra/path\n"
	"BRANCH other\n"
	"ENDOFLIST\n"
	"SERVER late.example\n/late/\nNever read\n";

void expect_server(const UTL_server_info& s, const char* host, const char* path, const char* name)
{
	EXPECT_EQ(s.host, host);
	EXPECT_EQ(s.path, path);
	EXPECT_EQ(s.name, name);
}

} // namespace

TEST(ServerList, ReadsEveryKeyword)
{
	ins_temp_dir dir;
	UTL_server_info_list list;
	ASSERT_EQ(UTL_read_server_list(dir.write("server_list_12.txt", full_list), list), 0);

	EXPECT_EQ(list.version, 1100);
	EXPECT_EQ(list.beta_path, "/beta/12.1b3");
	EXPECT_EQ(list.final_path, "/final/12.0");
	EXPECT_EQ(list.full_path, "/full/12");
	EXPECT_EQ(list.beta_installer_word, "inst_b.zip");
	// Both spaces after the word are dropped, so the rest starts at "some".
	EXPECT_EQ(list.beta_installer_rest, "some rest");
	EXPECT_EQ(list.final_installer_word, "");
	EXPECT_EQ(list.final_installer_rest, "");
	// Stays 1210 only if keywords are compared whole: a prefix match would let the BETA_VERSIONX
	// line overwrite it with 999.
	EXPECT_EQ(list.beta_build, 1210);
	EXPECT_EQ(list.final_build, 1200);
	EXPECT_EQ(list.scenery_beta_build, -3);
	EXPECT_EQ(list.scenery_final_build, 4);
	EXPECT_EQ(list.manifest, "12/directory.txt.zip");

	ASSERT_EQ(list.servers.size(), 2u);
	expect_server(list.servers[0], "dl1.example:8080", "/mirror/a/", "First mirror");
	expect_server(list.servers[1], "dl2.example", "/b/", "Second");

	// The BRANCH_ lines fill the branch opened last. Nothing follows "other" but ENDOFLIST, so its
	// build number stays 0.
	ASSERT_EQ(list.branches.size(), 2u);
	EXPECT_EQ(list.branches[0].head, "nightly");
	EXPECT_EQ(list.branches[0].build_number, 1234);
	EXPECT_EQ(list.branches[0].branch_name, "/branches/nightly");
	EXPECT_EQ(list.branches[0].branch_path, "extra/path");
	EXPECT_EQ(list.branches[1].head, "other");
	EXPECT_EQ(list.branches[1].build_number, 0);
}

TEST(ServerList, ResultsAndResets)
{
	// Result 3 stands for nothing to read, 5 for a rejected header and 0 for an accepted list. In
	// the stray cases a BRANCH_ line comes before any BRANCH: reading stops there with success, so
	// server a is kept, server b is not reached, and the count is 1.
	struct
	{
		const char* label;
		std::string text;
		bool missing;	// no file at all
		int result;
		size_t servers;
	} cases[] = {
		{"missing file", "", true, 3, 0},
		{"empty file", "", false, 3, 0},
		{"old version", "I\n1000 Version\nSERVERS\nSERVER a\n/p/\nn\n", false, 5, 0},
		{"manifest type word", "I\n1100 Version\nINSTALLER\nSERVER a\n/p/\nn\n", false, 5, 0},
		{"no marker line", "1100 Version\nSERVERS\n", false, 5, 0},
		{"only ENDOFLIST", header + "ENDOFLIST", false, 0, 0},
		{"stray branch line ends the list", header + "SERVER a\n/p/\nn\nBRANCH_NAME x\nSERVER b\n/q/\nm\n", false, 0, 1},
		{"stray build number", header + "SERVER a\n/p/\nn\nBRANCH_BUILD_NUMBER 5\nSERVER b\n/q/\nm\n", false, 0, 1},
		{"stray branch path", header + "SERVER a\n/p/\nn\nBRANCH_PATH x\nSERVER b\n/q/\nm\n", false, 0, 1},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.label);
		ins_temp_dir dir;
		const std::string path = c.missing ? dir / "absent.txt" : dir.write("list.txt", c.text);
		UTL_server_info_list list;
		// Old values are planted to see which survive. The version and the servers are cleared
		// even when the read fails, so 77 becomes 0 or 1100, while a path with no line in the text
		// keeps the caller's value.
		list.version = 77;
		list.servers.push_back({"old", "/old/", "old"});
		list.final_path = "/kept/";
		EXPECT_EQ(UTL_read_server_list(path, list), c.result);
		EXPECT_EQ(list.servers.size(), c.servers);
		EXPECT_EQ(list.version, c.result == 0 ? 1100 : 0);
		EXPECT_EQ(list.final_path, "/kept/");
	}
}

// A number is read as far as it goes; a missing one reads as 0.
TEST(ServerList, NumbersAreReadAsFarAsTheyGo)
{
	ins_temp_dir dir;
	UTL_server_info_list list;
	// Nonzero starting values tell a written 0 from an untouched field: the bare FINAL_VERSION has
	// to turn 8 into 0.
	list.beta_build = 7;
	list.final_build = 8;
	const std::string text = header +
		"BETA_VERSION 12x\n"
		"FINAL_VERSION\n"
		"BRANCH b\n"
		"BRANCH_BUILD_NUMBER 34 56\n"
		"SERVER still.read\n/p/\nname\n";
	ASSERT_EQ(UTL_read_server_list(dir.write("l.txt", text), list), 0);
	EXPECT_EQ(list.beta_build, 12);
	EXPECT_EQ(list.final_build, 0);
	ASSERT_EQ(list.branches.size(), 1u);
	EXPECT_EQ(list.branches[0].build_number, 34);
	ASSERT_EQ(list.servers.size(), 1u);
	EXPECT_EQ(list.servers[0].host, "still.read");
}

TEST(ServerListDeathTest, CommandLineOverrides)
{
	const std::string text = header + "FINAL /final/\nMANIFEST m.zip\nSERVER a.example\n/pa/\nA\nSERVER b.example\n/pb/\nB\n";
	// An option value is split at its first slash: the host stands before it, the path runs from
	// it, and the name is the whole value. So local:81/base/ gives local:81 and /base/, and a
	// value without a slash gets the path /. The --server option replaces the list first, even
	// when --add_server stands ahead of it. With --server_clone=3 three copies of the first server
	// are appended, making 2 + 3 = 5.
	struct
	{
		const char* label;
		std::vector<const char*> options;
		std::vector<UTL_server_info> servers;
	} cases[] = {
		{"server replaces", {"--server=local:81/base/"}, {{"local:81", "/base/", "local:81/base/"}}},
		{"server without a path", {"--server=local"}, {{"local", "/", "local"}}},
		{"add_server appends", {"--add_server=c.example/pc/"},
			{{"a.example", "/pa/", "A"}, {"b.example", "/pb/", "B"}, {"c.example", "/pc/", "c.example/pc/"}}},
		{"both", {"--add_server=y/q", "--server=x/p"}, {{"x", "/p", "x/p"}, {"y", "/q", "y/q"}}},
		{"clone", {"--server_clone=3"},
			{{"a.example", "/pa/", "A"}, {"b.example", "/pb/", "B"}, {"a.example", "/pa/", "A"},
				{"a.example", "/pa/", "A"}, {"a.example", "/pa/", "A"}}},
		{"clone after server", {"--server=x/p", "--server_clone=1"}, {{"x", "/p", "x/p"}, {"x", "/p", "x/p"}}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.label);
		with_options(c.options, [&] {
			ins_temp_dir dir;
			const std::string path = dir.write("l.txt", text);
			UTL_server_info_list list;
			ASSERT_EQ(UTL_read_server_list(path, list), 0);
			ASSERT_EQ(list.servers.size(), c.servers.size());
			for (size_t i = 0; i < c.servers.size(); ++i)
				expect_server(list.servers[i], c.servers[i].host.c_str(), c.servers[i].path.c_str(),
					c.servers[i].name.c_str());
			EXPECT_EQ(list.final_path, "/final/");
			EXPECT_EQ(list.manifest, "m.zip");
		});
	}

	// One name overrides all three paths and the manifest, though the list gives a FINAL path and
	// m.zip; the servers still come from the list.
	with_options({"--install_name=Skyvane 12 test"}, [&] {
		ins_temp_dir dir;
		const std::string path = dir.write("l.txt", text);
		UTL_server_info_list list;
		ASSERT_EQ(UTL_read_server_list(path, list), 0);
		EXPECT_EQ(list.final_path, "Skyvane 12 test");
		EXPECT_EQ(list.beta_path, "Skyvane 12 test");
		EXPECT_EQ(list.full_path, "Skyvane 12 test");
		EXPECT_EQ(list.manifest, "Skyvane 12 test/directory.txt.zip");
		EXPECT_EQ(list.servers.size(), 2u);
	});
}

TEST(ServerList, DownloadedFromTheLookupService)
{
	skv_test::http_test_server server;
	ins_temp_dir dir;
	// temp_path and the environment variable are shared by the whole process, so the path is
	// restored and the variable unset at the end. Each change of the variable is followed by a
	// reload, before the next fetch.
	const std::string old_temp = temp_path;
	temp_path = dir.path;
	setenv("SKYVANE_LOOKUP_URL", server.base_url().c_str(), 1);
	ins_services_reload();

	// Asks again until the fetch has ended. With 4000 tries 5 ms apart, a stuck fetch is given up
	// after about 20 seconds and server_list_fetching is returned, which fails the comparison
	// instead of hanging the test.
	auto poll = [](UTL_server_info_list& list) {
		int r = server_list_fetching;
		for (int i = 0; i < 4000 && r == server_list_fetching; ++i)
		{
			r = UTL_download_server_list(list);
			if (r == server_list_fetching)
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		return r;
	};

	server.serve("/_lookup_12_/server_list_12.txt", header + "SERVER dl.example\n/p/\nName\n");
	UTL_server_info_list list;
	EXPECT_EQ(poll(list), 0);
	ASSERT_EQ(list.servers.size(), 1u);
	EXPECT_EQ(list.servers[0].host, "dl.example");
	EXPECT_EQ(dir.read("server_list_12.txt"), header + "SERVER dl.example\n/p/\nName\n");

	skv_test::http_test_server failing;
	failing.fail("/_lookup_12_/server_list_12.txt", 404);
	setenv("SKYVANE_LOOKUP_URL", failing.base_url().c_str(), 1);
	ins_services_reload();
	// The first, finished fetch must not be handed out again: polling now has to start a new one,
	// which meets the 404.
	EXPECT_EQ(poll(list), server_list_fetch_failed);

	unsetenv("SKYVANE_LOOKUP_URL");
	ins_services_reload();
	temp_path = old_temp;
}
