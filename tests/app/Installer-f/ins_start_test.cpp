// The installer's start-up: "--os" and "-path", the root flow chosen from prepared homes (known
// installations, their orbit textures, a disc), the restart from a private copy when running from
// the disc, the run's temporary folder and the frame cap.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Installer-f/app_update.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_start.h"
#include "app/Installer-f/ins_util.h"
#include "app/Installer-f/wizard.h"
#include "core/installer/dvd_scan.h"
#include "core/installer/install_registry.h"
#include "core/installer/server_list.h"
#include "core/installer/service_config.h"
#include "kit/command_line.h"
#include "kit/file_size_limit.h"
#include "kit/frame_loop.h"
#include "kit/http_server.h"
#include "kit/install_release.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "kit/temp_folder_maker.h"
#include "ins_step_test_util.h"

namespace {

namespace fs = std::filesystem;

// A home of the test's own (the install registry lives in it) and disc searches pointed at
// folders of the test.
class InsStart : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// An unset HOME leaves saved_home empty, which TearDown takes as the sign to unset it
		// again.
		if (const char* h = std::getenv("HOME"))
			saved_home = h;
		// Rows of a table start over in the same folder.
		for (const auto& e : fs::directory_iterator(dir.path()))
			fs::remove_all(e.path());
		// The registry is found through HOME, so this must be in place before a test registers or
		// looks up an installation, or the user's own list would be used.
		setenv("HOME", (dir / "home").c_str(), 1);
		fs::create_directories(dir / "home/.sky-vane");
		// dvd_places is global. The old value is kept for TearDown, and the new one points the
		// search at an empty mount table and test folders, so a disc in the machine running the
		// tests cannot change the flow chosen.
		saved_places = dvd_places;
		dvd_places.mount_table = dir / "mtab";
		dir.write("mtab", "");
		dvd_places.mount_folders = {dir / "disc/"};
		dvd_places.unpack_folder = dir / "unpack/";
		fs::create_directories(dvd_places.unpack_folder);
		skv_test::set_command_line({});
		reset();
	}
	void TearDown() override
	{
		flow.reset();
		reset();
		dvd_places = saved_places;
		skv_test::set_command_line({});
		if (saved_home.empty())
			unsetenv("HOME");
		else
			setenv("HOME", saved_home.c_str(), 1);
	}
	// Clears what one start-up leaves in memory: globals, known installations, the disc scan, the
	// settings and the destination. Files under the test's HOME stay, so a test can call this
	// midway and start again with the same registered installations.
	static void reset()
	{
		ins_globals_reset();
		sim_info.clear();
		UTIL_scan_dvd_reset();
		stg = stg_class{};
		dest_dir_path.clear();
	}

	// An installation folder with `orbit` entries in its orbit-texture folder, registered.
	std::string installation(const std::string& name, int orbit)
	{
		const std::string folder = dir / (name + "/");
		// These folders make the place look like a simulator. ScriptedPathIsTakenAsGiven builds
		// nearly the same set for an installation that was not registered.
		for (const char* sub : {"Airfoils", "Instructions", "Output", "Resources/bitmaps/Planet Orbit Textures"})
			fs::create_directories(folder + sub);
		for (int i = 0; i < orbit; ++i)
			dir.write(name + "/Resources/bitmaps/Planet Orbit Textures/t" + std::to_string(i) + ".png", "x");
		// Registering comes last, once the folders that identify the installation exist.
		UTL_register_skyvane(folder);
		return folder;
	}
	// A product disc holding a one-file manifest.
	void product_disc()
	{
		// The version text names the product, and the folder holding the zipped manifest below has
		// that same name, "Skyvane 12 DVD".
		dir.write("disc/dvd_version.txt", "I\n1200 Version\nDVD\nVERSION Skyvane 12 DVD\n");
		dir.write("disc/Skyvane 12 DVD/directory.txt.zip",
			skv_test::make_zip({{"directory.txt", "I\n1100 Version\nINSTALLER\nDISK 1\n"
												  "FILE 0 5 0 0 0 0 1 1 0123456789abcdef0123456789abcdef "
												  "Resources/a.txt\n"}}));
	}
	void path_argument(const std::string& path)
	{
		// Shaped like main's arguments: three entries counted, then the closing null pointer.
		const char* argv[] = {"installer", "-path", path.c_str(), nullptr};
		ins_read_path_argument(3, argv);
	}
	// Chooses, makes and opens the root flow as main does; the first step's log name.
	std::string start()
	{
		// The choice reads the home, the disc folder and the command-line path as they stand now,
		// so a test prepares those first. It is kept in chosen so that the kind and folder can be
		// checked after the flow has been built from it.
		const ins_root_choice c = ins_choose_root_flow();
		chosen = c;
		flow.reset(ins_make_root_flow(c));
		return ins_open_first_step(flow.get())->log_name;
	}

	skv_test::temp_dir dir;
	std::string saved_home;
	dvd_search_places saved_places;
	std::unique_ptr<wizard_collection> flow;
	ins_root_choice chosen;
};

TEST_F(InsStart, OsOptionChoosesThePlatformByExactName)
{
	// Names match exactly and by case. Another value, such as "lin", "APLX" or an empty one, falls
	// back to platform 3, the same as "LIN".
	const struct
	{
		const char* value;
		int platform;
	} cases[] = {{"ALL", 0}, {"APL", 1}, {"IBM", 2}, {"LIN", 3}, {"lin", 3}, {"Apl", 3}, {"APLX", 3}, {"", 3}};
	for (const auto& c : cases)
		EXPECT_EQ(ins_os_choice(c.value), c.platform) << c.value;

	// Values left from an earlier run: applying the start settings must replace the platform and
	// also zero the server choice and the totals.
	stg.platform = 0;
	stg.server_index = 4;
	stg.download_total = stg.disk_total = 9.0;
	skv_test::set_command_line({"--os=APL"});
	ins_apply_start_settings();
	EXPECT_EQ(stg.platform, 1);
	EXPECT_EQ(stg.server_index, 0);
	EXPECT_EQ(stg.download_total + stg.disk_total, 0.0);
	EXPECT_EQ(launch_app_name, "Skyvane-x86_64");
	skv_test::set_command_line({"--os=lin"});
	ins_apply_start_settings();
	EXPECT_EQ(stg.platform, 3);
}

TEST_F(InsStart, PathArgumentPrefixesAndProgramName)
{
	// Three-letter prefixes are peeled off one after another: "SCNUPG/home/u/sim/" sets
	// go_scenery, then foce_update_after_scenery, and leaves "/home/u/sim/". What follows the last
	// slash is the program's name, so "/opt/sim/MySim" splits into "/opt/sim/" and "MySim"; with
	// nothing after the slash the default name stays.
	const struct
	{
		std::vector<const char*> argv;
		std::string path, app;
		int scenery, update_scenery, update_after;
		int beta;
	} cases[] = {
		{{"-path", "SCNUPG/home/u/sim/"}, "/home/u/sim/", "Skyvane-x86_64", 1, 0, 1, 0},
		{{"-path", "BTA/home/u/sim/"}, "/home/u/sim/", "Skyvane-x86_64", 0, 0, 0, 1},
		{{"-path", "SCNSCU/home/u/sim/"}, "/home/u/sim/", "Skyvane-x86_64", 1, 1, 0, 0},
		// Not longer than three characters: kept, and taken for a program's name.
		{{"-path", "SCN"}, "", "SCN", 0, 0, 0, 0},
		{{"-path", "/opt/sim/Skyvane-x86_64"}, "/opt/sim/", "Skyvane-x86_64", 0, 0, 0, 0},
		{{"-path", "/opt/sim/MySim"}, "/opt/sim/", "MySim", 0, 0, 0, 0},
		{{"--lang=en", "-path", "/home/u/sim/"}, "", "Skyvane-x86_64", 0, 0, 0, 1},
		{{"-path"}, "", "Skyvane-x86_64", 0, 0, 0, 1},
	};
	for (const auto& c : cases)
	{
		reset();
		// Shows whether the argument was read at all. A path that is read sets get_beta by the BTA
		// prefix, so a plain path turns the 1 into 0. The last two rows, where "-path" is not the
		// first argument or has no value, leave the 1 alone.
		stg.get_beta = 1; // the saved preference
		std::vector<const char*> argv{"installer"};
		argv.insert(argv.end(), c.argv.begin(), c.argv.end());
		ins_read_path_argument((int)argv.size(), argv.data());
		const std::string what = std::string(c.argv.back());
		EXPECT_EQ(cmd_line_path, c.path) << what;
		EXPECT_EQ(launch_app_name, c.app) << what;
		EXPECT_EQ(go_scenery, c.scenery) << what;
		EXPECT_EQ(update_scenery, c.update_scenery) << what;
		EXPECT_EQ(foce_update_after_scenery, c.update_after) << what;
		EXPECT_EQ(stg.get_beta, c.beta) << what;
	}
}

TEST_F(InsStart, OrbitTexturesDecideWhetherAnInstallationIsComplete)
{
	// The limit is 50 entries in the orbit-texture folder: 49 is incomplete and 50 complete. A
	// folder that does not exist counts as incomplete.
	EXPECT_TRUE(ins_installation_incomplete(installation("a", 49)));
	EXPECT_FALSE(ins_installation_incomplete(installation("b", 50)));
	EXPECT_TRUE(ins_installation_incomplete(dir / "missing/"));
}

// Every row: the home prepared, then the D/INS line and the D/WIZ line exactly.
TEST_F(InsStart, RootFlowFromTheHomeTheDiscAndTheCommandLine)
{
	// prepare runs on a freshly emptied home, after SetUp and inside the log capture, and the
	// remaining fields are what the start must then produce.
	struct row
	{
		const char* name;
		std::function<void()> prepare;
		ins_root_kind kind;
		std::string ins_line; // as written, newline included
		std::string first_step;
	};
	const std::string brand_new = "Unscripted start as: brand new install (no DVD, no installs\n";
	// Completeness decides when one installation is known; with two, the existing-install menu
	// opens although both are incomplete. A disc changes the flow in the unscripted rows, while a
	// path on the command line overrides both disc and installations. SCNSCU asks for scenery and
	// its update together, and the update wins.
	const row rows[] = {
		{"nothing installed", [] {}, ins_root_kind::brand_new_menu, brand_new, "Main Menu - No Existing Installation"},
		{"one with 49 orbit textures", [&] { installation("a", 49); }, ins_root_kind::upgrade,
			"Unscripted start as: add remove scenery to upgrade existing install - no DVD, its scenery is incomplete.\n",
			"Main Menu - Add or Remove Scenery"},
		{"one with 50", [&] { installation("a", 50); }, ins_root_kind::existing_menu,
			"Unscripted start as: existing install main menu\n", "Main Menu - Existing Full Installation"},
		{"two, both incomplete", [&] { installation("a", 0), installation("b", 0); }, ins_root_kind::existing_menu,
			"Unscripted start as: existing install main menu\n", "Main Menu - Existing Full Installation"},
		{"disc, nothing installed", [&] { product_disc(); }, ins_root_kind::disc_full_install,
			"Unscripted start as: full DVD install - user has DVD and no installs.\n", "Main Menu - DVD"},
		{"disc, one incomplete", [&] { product_disc(), installation("a", 3); }, ins_root_kind::disc_upgrade,
			"Unscripted start as: add remove/scenery - user needs to upgrade has a DVD\n",
			"Main Menu - Add or Remove Scenery"},
		{"disc, one complete", [&] { product_disc(), installation("a", 50); }, ins_root_kind::disc_menu,
			"Unscripted start as: main menu for user with a DVD.\n", "Main Menu - Existing Full Installation"},
		{"scripted update", [&] { product_disc(), path_argument(installation("a", 0)); }, ins_root_kind::sim_update,
			"Scripted start as: sim update\n", "Main Menu - Web Update"},
		{"scripted scenery", [&] { path_argument("SCN" + installation("a", 0)); }, ins_root_kind::scenery_change,
			"Scripted start as: scenery add/remove\n", "Main Menu - Add or Remove Scenery"},
		{"scripted scenery update wins", [&] { path_argument("SCNSCU" + installation("a", 0)); },
			ins_root_kind::scenery_update, "Scripted start as: scenery update\n", "Main Menu - Web Update"},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.name);
		// The fixture's own SetUp has already run. Without this TearDown, a second SetUp would
		// save the test's HOME and disc places as the ones to restore, and the real ones would be
		// lost.
		TearDown();
		SetUp();
		skv_test::log_capture log;
		r.prepare();
		const std::string first = start();
		EXPECT_EQ(chosen.kind, r.kind);
		EXPECT_EQ(first, r.first_step);
		const std::string wiz = "D/WIZ: Starting installer... opening wizard step \"" + r.first_step + "\"\n";
		const std::string text = log.text();
		const size_t ins = text.find("D/INS: " + r.ins_line);
		ASSERT_NE(ins, std::string::npos) << text;
		// Searching from the D/INS line onwards also proves that the wizard line comes after it.
		EXPECT_NE(text.find(wiz, ins), std::string::npos) << text;
		EXPECT_EQ(log.count("D/INS: "), 1) << text;
		// The row's name is used as data here: the disc check applies to names that begin with
		// "scripted", so a new scripted row needs that beginning. The text "/DVD: " leaves out the
		// level letter and so catches a line of whatever level.
		if (std::string(r.name).starts_with("scripted"))
		{
			EXPECT_EQ(log.count("/DVD: "), 0) << "a scripted start never scans for a disc";
		}
	}
}

// The caller's folder is taken as given, whether or not a simulator is known there.
TEST_F(InsStart, ScriptedPathIsTakenAsGiven)
{
	// A complete, registered installation is there to tempt the choice, yet the empty folder given
	// by the caller has to be used.
	installation("a", 50);
	fs::create_directories(dir / "empty");
	path_argument("SCN" + (dir / "empty/"));
	skv_test::log_capture log;
	start();
	EXPECT_EQ(chosen.kind, ins_root_kind::scenery_change);
	EXPECT_EQ(chosen.folder, dir / "empty/");
	EXPECT_EQ(log.count("D/INS: Scripted start as: scenery add/remove"), 1) << log.text();
	EXPECT_EQ(cmd_line_path, dir / "empty/");
	EXPECT_EQ(go_scenery, 1);

	// A folder that holds a simulator nothing registered.
	reset();
	// After the reset the registry still knows "a" but not this folder, and the plain path without
	// a prefix leads to an update of it.
	const std::string unregistered = dir / "other/";
	for (const char* sub : {"Airfoils", "Instructions", "Output", "Resources"})
		fs::create_directories(unregistered + sub);
	path_argument(unregistered);
	start();
	EXPECT_EQ(chosen.kind, ins_root_kind::sim_update);
	EXPECT_EQ(chosen.folder, unregistered);
}

// ---- the restart from a copy ----

class InsDiscCopy : public ::testing::Test
{
protected:
	void SetUp() override
	{
		dir.write("disc/skyvane-installer", program);
		// The program is read-only, as on a disc, so the copy's mode 0700 cannot simply have been
		// carried over from the source.
		chmod((dir / "disc/skyvane-installer").c_str(), 0555);
		fs::create_directories(dir / "tmp");
	}
	bool run(int result)
	{
		// The callback takes the place of starting the program. It examines the copy while it is
		// being launched, because a failed start removes the copy before the call returns. Its
		// result stands for the launch: 0 is started and -1 is not.
		return ins_run_copy_from_disc(dir / "disc/skyvane-installer", dir / "tmp/", [&](const std::string& path) {
			launched.push_back(path);
			if (!fs::exists(path))
				return -1;
			// dir.read takes a name relative to the test's folder, while the callback is given a
			// full path.
			copied = dir.read(fs::relative(path, dir.path()));
			struct stat st{};
			// lstat does not follow links, so a link in the copy's place would show up as one
			// instead of passing for a regular file.
			lstat(path.c_str(), &st);
			file_mode = st.st_mode;
			stat(fs::path(path).parent_path().c_str(), &st);
			folder_mode = st.st_mode & 07777;
			return result;
		});
	}
	std::vector<std::string> tmp_entries() const
	{
		std::vector<std::string> out;
		for (const auto& e : fs::directory_iterator(dir / "tmp"))
			out.push_back(e.path().filename());
		// A directory iterator has no fixed order; sorting lets two listings be compared.
		std::sort(out.begin(), out.end());
		return out;
	}

	skv_test::temp_dir dir;
	// The explicit length keeps the bytes after the embedded zero, so a copy that treats the
	// program as text is caught. The literal is split because the E of "ELF" would otherwise be
	// read as part of the hex escape.
	const std::string program = std::string("\x7f" "ELF pretend program\0with a zero byte", 36);
	std::vector<std::string> launched;
	std::string copied;
	mode_t file_mode = 0, folder_mode = 0;
};

TEST_F(InsDiscCopy, CopyIsPrivateCheckedAndLeavesPlantedNamesAlone)
{
	// What someone else put at the name a copy used to get in the shared folder.
	dir.write("tmp/target.txt", "not to be touched");
	// A copy written to this fixed name would go through the link and overwrite target.txt.
	fs::create_symlink(dir / "tmp/target.txt", dir / "tmp/skyvane-installer");
	dir.write("tmp/skyvane-installer-planted", "planted");

	EXPECT_TRUE(run(0));
	ASSERT_EQ(launched.size(), 1u);
	const fs::path copy = launched[0];
	EXPECT_EQ(copy.filename(), "skyvane-installer");
	// The copy lies one level below the shared folder, in a folder of its own whose name starts
	// with "skyvane-installer-" and has its X's replaced by a unique ending.
	EXPECT_EQ(copy.parent_path().parent_path(), fs::path(dir / "tmp"));
	EXPECT_EQ(copy.parent_path().filename().string().rfind("skyvane-installer-", 0), 0u);
	EXPECT_NE(copy.parent_path().filename(), "skyvane-installer-XXXXXX");
	EXPECT_EQ(copied, program);
	EXPECT_TRUE(S_ISREG(file_mode));
	EXPECT_EQ(file_mode & 07777, 0700u);
	// Mode 0700 on the folder keeps other users from reaching or swapping the copy.
	EXPECT_EQ(folder_mode, 0700u);

	EXPECT_TRUE(fs::is_symlink(dir / "tmp/skyvane-installer"));
	EXPECT_EQ(dir.read("tmp/target.txt"), "not to be touched");
	EXPECT_EQ(dir.read("tmp/skyvane-installer-planted"), "planted");
}

TEST_F(InsDiscCopy, FailuresLeaveNothingAndStartUpGoesOn)
{
	const std::vector<std::string> before = tmp_entries();
	// The copy is made and handed to the launcher, which reports failure. The call then returns
	// false so that start-up goes on from the disc, and the private folder is removed.
	EXPECT_FALSE(run(-1)) << "the copy could not be started";
	EXPECT_EQ(launched.size(), 1u);
	EXPECT_EQ(tmp_entries(), before);

	launched.clear();
	fs::remove(dir / "disc/skyvane-installer");
	EXPECT_FALSE(run(0)) << "nothing to copy";
	EXPECT_TRUE(launched.empty());

	dir.write("disc/skyvane-installer", program);
	// The launcher would report success with 0, so a false result here comes from the missing
	// folder and not from the launch.
	EXPECT_FALSE(ins_run_copy_from_disc(dir / "disc/skyvane-installer", dir / "no such folder/",
		[&](const std::string& p) { return launched.push_back(p), 0; }))
		<< "no private folder can be made";
	EXPECT_TRUE(launched.empty());
	EXPECT_EQ(tmp_entries(), before);

	// No program file to read: a folder's path, a folder in the program's place.
	auto launch = [&](const std::string& p) { return launched.push_back(p), 0; };
	// A path ending in a slash has no file name to copy, and the next case names a folder; both
	// must be refused before a launch.
	EXPECT_FALSE(ins_run_copy_from_disc(dir / "disc/", dir / "tmp/", launch));
	fs::create_directories(dir / "disc/a folder");
	EXPECT_FALSE(ins_run_copy_from_disc(dir / "disc/a folder", dir / "tmp/", launch));
	EXPECT_TRUE(launched.empty());
	EXPECT_EQ(tmp_entries(), before);
}

// A copy that cannot be written whole (the disk fills up) is never started and leaves nothing.
// The file-size limit is the process's: the copy runs in a process of its own.
TEST_F(InsDiscCopy, ACopyCutShortIsNotStarted)
{
	// The statement below runs in a child process, whose variables the parent cannot see. The
	// outcome is therefore printed to stderr and matched there. The limit of 8 bytes is shorter
	// than the program, and its scope ends before the report is written.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			bool started = false;
			{
				skv_test::file_size_limit limit(8);
				started = ins_run_copy_from_disc(dir / "disc/skyvane-installer", dir / "tmp", [&](const std::string& p) {
					return launched.push_back(p), 0;
				});
			}
			std::fprintf(stderr, "%s, %zu launched, %zu left\n", started ? "started" : "refused", launched.size(),
				tmp_entries().size());
			std::_Exit(0);
		},
		::testing::ExitedWithCode(0), "refused, 0 launched, 0 left");
}

// The start-up's attempt at the run's own folder failing, in TMPDIR and in the shared folder alike:
// nothing stands in for the folder, so the first download makes it on a try of its own and puts
// nothing straight into TMPDIR.
TEST(InsRunTempFolder, AFailedStartUpAttemptLeavesNoFolderInItsPlace)
{
	skv_test::temp_dir tmpdir;
	skv_test::scoped_env env("TMPDIR", tmpdir.path());
	skv_test::temp_folder_maker maker; // the shared "/tmp/" stays out of reach
	// The first attempt, in TMPDIR, fails; the later one made by the download is left to succeed
	// in that same folder.
	maker.fail_first = 1;
	const std::string saved_temp = temp_path;
	temp_path.clear();
	ins_make_run_temp_folder();
	EXPECT_EQ(maker.asked.size(), 2u) << "TMPDIR, then the shared folder";
	EXPECT_TRUE(temp_path.empty()) << temp_path;

	ins_step_test::http_thread http;
	skv_test::http_test_server lookup;
	const std::string list = "I\n1100 Version\nSERVERS\nSERVER dl.example\n/p/\nName\n";
	lookup.serve("/_lookup_12_/server_list_12.txt", list);
	// Kept as a copy, because the next line changes the shared settings in place.
	const ins_service_config saved_services = ins_services();
	ins_services().lookup_url = lookup.base_url();
	UTL_server_info_list servers;
	// The download is polled: a call returns server_list_fetching until the list is in. 4000
	// rounds of 5 ms give up after about 20 seconds instead of hanging.
	int r = server_list_fetching;
	for (int i = 0; i < 4000 && r == server_list_fetching; ++i)
		if ((r = UTL_download_server_list(servers)) == server_list_fetching)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
	// Put back before the checks, since a failing ASSERT leaves the test at once.
	ins_services() = saved_services;

	EXPECT_EQ(r, server_list_read_ok);
	EXPECT_EQ(servers.servers.size(), 1u);
	std::vector<std::string> entries;
	for (const auto& e : fs::directory_iterator(tmpdir.path()))
		entries.push_back(e.path().filename().string());
	// A single entry, the run's folder, proves that the list was not written straight into TMPDIR.
	ASSERT_EQ(entries.size(), 1u);
	EXPECT_TRUE(entries[0].starts_with("skyvane-run-")) << entries[0];
	EXPECT_EQ(tmpdir.read(entries[0] + "/server_list_12.txt"), list);
	FILE_remove_run_temp_folder();
	temp_path = saved_temp;
}

TEST(InsFrameCap, SleepsTheRestOfAThirtiethOfASecond)
{
	// A thirtieth of a second is 33.3 ms. A frame of 20 ms leaves 13.3, cut to 13. One of 30 ms
	// leaves about 3, yet the answer is 0, so so short a rest is not slept. At 50 ms the rest
	// would be negative and is held at 0.
	EXPECT_EQ(APP_frame_cap_ms(0.02f), 13);
	EXPECT_EQ(APP_frame_cap_ms(0.03f), 0);
	EXPECT_EQ(APP_frame_cap_ms(0.0f), 33);
	EXPECT_EQ(APP_frame_cap_ms(0.05f), 0);
}

} // namespace
