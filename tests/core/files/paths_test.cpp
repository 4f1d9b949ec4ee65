#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/FILE_paths.h"
#include "core/files/app_path.h"
#include "core/types/sysinfo.h"
#include "core/installer/sim_info.h"
#include "child_process.h"
#include "files_test_util.h"
#include "kit/frame_loop.h"
#include "kit/temp_folder_maker.h"

namespace {

// Puts a fake xdg-user-dir first on PATH that prints `answer` (or nothing on PATH at all).
struct fake_xdg
{
	temp_dir bin;
	std::optional<scoped_env> path;

	explicit fake_xdg(const std::optional<std::string>& answer)
	{
		if (answer)
		{
			write_text(bin / "xdg-user-dir", "#!/bin/sh\necho '" + *answer + "'\n");
			chmod((bin / "xdg-user-dir").c_str(), 0755);
		}
		path.emplace("PATH", bin.path);
	}
};

} // namespace

TEST(OsFolders, HomeBasedFoldersFollowHome)
{
	temp_dir home;
	scoped_env h("HOME", home.path + "me");
	std::filesystem::create_directory(home / "me");

	std::string out;
	get_OS_abs_path(os_dir_definstall, out);
	EXPECT_EQ(out, home.path + "me/");

	get_OS_abs_path(os_dir_prefs, out);
	EXPECT_EQ(out, home.path + "me/.sky-vane/");
	struct stat st;
	ASSERT_EQ(stat(out.c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	EXPECT_EQ(st.st_mode & 0777, 0700u) << "the preferences folder holds sign-in data";

	// Asking again with the folder present is fine and gives the same answer.
	std::string again;
	get_OS_abs_path(os_dir_prefs, again);
	EXPECT_EQ(again, out);

	{
		scoped_env t("TMPDIR", std::nullopt);
		get_OS_abs_path(os_dir_temp, out);
		EXPECT_EQ(out, "/tmp/");
	}
	const std::string mine = std::filesystem::canonical(home.path).string() + "/me";
	ASSERT_EQ(chmod(mine.c_str(), 0700), 0);
	for (const std::string& tmpdir : {mine, mine + "/"})
	{
		scoped_env t("TMPDIR", tmpdir);
		get_OS_abs_path(os_dir_temp, out);
		EXPECT_EQ(out, mine + "/");
	}
	scoped_env relative("TMPDIR", "tmp");
	get_OS_abs_path(os_dir_temp, out);
	EXPECT_EQ(out, "/tmp/");
}

// TMPDIR holds our run's folder only where nobody else can rename what is in it: another user
// could otherwise swap the run's folder for one of their own.
TEST(OsFolders, TmpdirOnlyWhereNobodyElseCanRearrangeIt)
{
	const unsigned me = 1000;
	const struct
	{
		const char* what;
		unsigned owner;
		mode_t mode;
		bool safe;
	} judged[] = {
		{"mine, private", me, S_IFDIR | 0700, true},
		{"root's, read by all", 0, S_IFDIR | 0755, true},
		{"root's, written by all with the sticky bit", 0, S_IFDIR | 01777, true},
		{"mine, written by the group with the sticky bit", me, S_IFDIR | 01770, true},
		{"another user's", 1001, S_IFDIR | 0700, false},
		{"another user's with the sticky bit", 1001, S_IFDIR | 01777, false},
		{"mine, written by all", me, S_IFDIR | 0777, false},
		{"mine, written by the group", me, S_IFDIR | 0770, false},
		{"root's, written by all", 0, S_IFDIR | 0777, false},
		{"a file", me, S_IFREG | 0600, false},
	};
	for (const auto& c : judged)
	{
		struct stat st = {};
		st.st_uid = c.owner;
		st.st_mode = c.mode;
		EXPECT_EQ(FILE_temp_folder_is_safe(st, me), c.safe) << c.what;
	}

	// Real folders, taken by their real path.
	temp_dir dir;
	const std::string real = std::filesystem::canonical(dir.path).string() + "/";
	const struct
	{
		const char* name;
		mode_t mode;
	} folders[] = {{"private", 0700}, {"open", 0777}, {"sticky", 01777}, {"foreign", 0700}};
	// Each with a private folder of ours inside: a folder above TMPDIR counts as much as TMPDIR.
	for (const auto& f : folders)
	{
		const std::string inner = dir / (std::string(f.name) + "/inner");
		ASSERT_TRUE(std::filesystem::create_directories(inner));
		ASSERT_EQ(chmod(inner.c_str(), 0700), 0);
		ASSERT_EQ(chmod((dir / f.name).c_str(), f.mode), 0);
	}
	std::filesystem::create_directory_symlink(dir / "private", dir / "link");
	std::vector<std::pair<std::string, std::string>> cases = {{dir / "private", real + "private/"},
		{dir / "link", real + "private/"}, {dir / "open", "/tmp/"}, {dir / "sticky", real + "sticky/"},
		{dir / "missing", "/tmp/"}, {dir / "private/inner", real + "private/inner/"},
		{dir / "link/inner", real + "private/inner/"}, {dir / "open/inner", "/tmp/"},
		{dir / "sticky/inner", real + "sticky/inner/"}};
	// Only root can give a folder away; the judgement above covers it for everyone.
	if (chown((dir / "foreign").c_str(), geteuid() + 1, (gid_t)-1) == 0)
	{
		cases.emplace_back(dir / "foreign", "/tmp/");
		cases.emplace_back(dir / "foreign/inner", "/tmp/");
	}
	for (const auto& [tmpdir, expect] : cases)
	{
		scoped_env t("TMPDIR", tmpdir);
		std::string out;
		get_OS_abs_path(os_dir_temp, out);
		EXPECT_EQ(out, expect) << tmpdir;
	}
}

// An existing preferences folder of the user's own is made private; a link, or a folder of
// another user, is left as it is.
TEST(OsFolders, AnExistingPreferencesFolderOfTheUserIsMadePrivate)
{
	struct
	{
		const char* what;
		mode_t mode;
		bool foreign;
		bool link;
		mode_t after;
	} cases[] = {
		{"readable by all", 0755, false, false, 0700},
		{"open to the group", 0770, false, false, 0700},
		{"private already", 0700, false, false, 0700},
		{"another user's", 0755, true, false, 0755},
		{"a link to a folder", 0755, false, true, 0755},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		temp_dir home;
		scoped_env h("HOME", home.path.substr(0, home.path.size() - 1));
		const std::string real = c.link ? home / "elsewhere" : home / ".sky-vane";
		ASSERT_TRUE(std::filesystem::create_directory(real));
		ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
		if (c.foreign && chown(real.c_str(), geteuid() + 1, (gid_t)-1) != 0)
		{
			// Only root may give a folder away.
			std::printf("[ SKIPPED  ] the case \"%s\": no folder of another user can be made here (chown: %s)\n", c.what,
				std::strerror(errno));
			continue;
		}
		if (c.link)
			std::filesystem::create_directory_symlink(real, home / ".sky-vane");
		std::string out;
		get_OS_abs_path(os_dir_prefs, out);
		EXPECT_EQ(out, home / ".sky-vane/");
		struct stat st;
		ASSERT_EQ(stat(real.c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 0777, c.after);
	}
}

TEST(OsFolders, WithoutHomeOutputIsLeftAlone)
{
	scoped_env h("HOME", std::nullopt);
	fake_xdg xdg(std::nullopt);
	for (os_dir_type d : {os_dir_desktop, os_dir_prefs, os_dir_definstall, (os_dir_type)6, (os_dir_type)-1})
	{
		std::string out = "untouched";
		get_OS_abs_path(d, out);
		EXPECT_EQ(out, "untouched") << d;
	}
}

TEST(OsFolders, DesktopFromXdgOrElseHome)
{
	temp_dir home;
	scoped_env h("HOME", home.path.substr(0, home.path.size() - 1));
	std::filesystem::create_directory(home / "Schreibtisch");
	std::filesystem::create_directory(home / "locked");
	chmod((home / "locked").c_str(), 0500);

	struct
	{
		std::optional<std::string> answer;
		std::string expect;
	} cases[] = {
		{home.path + "Schreibtisch", home.path + "Schreibtisch/"},
		{home.path + "missing", home.path},
		{std::nullopt, home.path},	// no xdg-user-dir at all
		{"", home.path},			// too short an answer
	};
	for (const auto& c : cases)
	{
		fake_xdg xdg(c.answer);
		std::string out;
		get_OS_abs_path(os_dir_desktop, out);
		EXPECT_EQ(out, c.expect) << (c.answer ? *c.answer : "<none>");
	}
	if (geteuid() != 0) // root may write anywhere
	{
		fake_xdg xdg(home.path + "locked");
		std::string out;
		get_OS_abs_path(os_dir_desktop, out);
		EXPECT_EQ(out, home.path);
	}
}

TEST(OsFolders, ApplicationFolderHoldsTheExecutable)
{
	const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
	std::string out;
	get_OS_abs_path(os_dir_this_exe, out);
	EXPECT_EQ(out, exe);
	get_OS_abs_path(os_dir_this_app, out);
	EXPECT_EQ(out, std::filesystem::path(exe).parent_path().string() + "/");

	// A link that cannot be read gives the current folder in both modes, and every answer
	// marks the file system as telling letter cases apart.
	temp_dir t;
	for (app_path_type mode : {app_path_exe, app_path_folder})
	{
		g_system_info.case_sensitive = false;
		MACIBM_set_app_path_from_link(t / "no-such-link", &out, mode);
		EXPECT_EQ(out, "./") << mode;
		EXPECT_TRUE(system_info->case_sensitive);
	}
}

TEST(OsFolders, AskingForTheApplicationPathMarksItKnown)
{
	g_system_info.app_path_known = false;
	std::string out;
	MACIBM_set_app_path(&out, app_path_folder);
	EXPECT_TRUE(system_info->app_path_known);
	EXPECT_EQ(out.back(), '/');
}

// Each run gets a folder of its own inside TMPDIR, closed to others, under a new name even while
// another run's is there; the end removes it with all it holds, links inside removed, not followed.
TEST(RunTempFolder, PrivatePerRunAndRemovedWhole)
{
	temp_dir parent;
	std::string bare = parent.path;
	bare.pop_back();
	// Two runs before this one, each leaving its folder behind.
	std::vector<std::string> made;
	for (int run = 0; run < 2; ++run)
	{
		const skv_test::child_result r = skv_test::run_in_child({{"TMPDIR", bare}}, {}, [] {
			std::string out;
			return FILE_make_run_temp_folder(out).ok() ? out : std::string("failed");
		});
		ASSERT_TRUE(r.exited_normally);
		made.push_back(r.out);
	}
	EXPECT_NE(made[0], made[1]);

	scoped_env t("TMPDIR", bare);
	std::string mine = "unchanged";
	ASSERT_TRUE(FILE_make_run_temp_folder(mine).ok());
	made.push_back(mine);
	for (const std::string& folder : made)
	{
		SCOPED_TRACE(folder);
		ASSERT_TRUE(folder.starts_with(parent.path) && folder.size() > parent.path.size() + 1 && folder.back() == '/');
		EXPECT_EQ(folder.find('/', parent.path.size()), folder.size() - 1) << "directly inside TMPDIR";
		struct stat st;
		ASSERT_EQ(lstat(folder.c_str(), &st), 0);
		EXPECT_TRUE(S_ISDIR(st.st_mode));
		EXPECT_EQ(st.st_mode & 0777, 0700u);
		EXPECT_EQ(st.st_uid, geteuid());
	}
	EXPECT_NE(mine, made[0]);
	EXPECT_NE(mine, made[1]);
	std::string again;
	ASSERT_TRUE(FILE_make_run_temp_folder(again).ok());
	EXPECT_EQ(again, mine) << "one folder for the whole run";

	write_text(parent / "keep.txt", "not ours");
	write_text(mine + "server_list_12.txt", "list");
	write_text(mine + "net_diag/trace.txt", "trace");
	ASSERT_EQ(symlink((parent / "keep.txt").c_str(), (mine + "link").c_str()), 0);
	FILE_remove_run_temp_folder();
	EXPECT_FALSE(std::filesystem::exists(mine));
	EXPECT_EQ(read_text(parent / "keep.txt"), "not ours");
	EXPECT_TRUE(std::filesystem::is_directory(made[0]) && std::filesystem::is_directory(made[1]))
		<< "other runs' folders are theirs";
	FILE_remove_run_temp_folder(); // nothing left to remove

	// A TMPDIR where no folder can be made, not even by root, and a shared folder where none can be
	// made either: the error names the folder of the last try, and there is nothing to remove later.
	scoped_env proc("TMPDIR", "/proc");
	skv_test::temp_folder_maker no_shared;
	std::string out = "unchanged";
	const err_code_t e = FILE_make_run_temp_folder(out);
	EXPECT_EQ(e.domain(), (unsigned)err_domain_errno);
	EXPECT_EQ(e.detail, "/tmp/");
	EXPECT_EQ(out, "unchanged");
	EXPECT_EQ(no_shared.asked, (std::vector<std::string>{"/proc/skyvane-run-XXXXXX", "/tmp/skyvane-run-XXXXXX"}));
	FILE_remove_run_temp_folder();
}

// A TMPDIR set aside, or one where the run's folder cannot be made, leaves the folder to the shared
// "/tmp/" (a stand-in here), with one line in the log that says why.
TEST(RunTempFolder, SharedFolderInPlaceOfATmpdirThatCannotServe)
{
	temp_dir dir;
	const std::string real = std::filesystem::canonical(dir.path).string() + "/";
	ASSERT_TRUE(std::filesystem::create_directories(dir / "mine"));
	ASSERT_TRUE(std::filesystem::create_directories(dir / "open/inner"));
	ASSERT_EQ(chmod((dir / "open").c_str(), 0777), 0);
	ASSERT_TRUE(std::filesystem::create_directories(dir / "shared"));
	const std::string name = "skyvane-run-XXXXXX";
	const std::string shared = "/tmp/" + name;
	const struct
	{
		std::string tmpdir;
		std::vector<std::string> tries;
		std::string made_in;
		std::string log; // the line that says why; empty: none
	} cases[] = {
		{dir / "mine", {real + "mine/" + name}, real + "mine/", ""},
		{"/proc", {"/proc/" + name, shared}, dir / "shared/",
			"W/SYS: Could not make a temporary folder in /proc/ (No such file or directory): making it in /tmp/ instead"},
		{dir / "open/inner", {shared}, dir / "shared/",
			"W/SYS: TMPDIR " + dir / "open/inner" + " is set aside (" + real +
				"open may be written by others and has no sticky bit): the temporary folder is /tmp/"},
		{"relative", {shared}, dir / "shared/",
			"W/SYS: TMPDIR relative is set aside (not a full path): the temporary folder is /tmp/"},
		{dir / "missing", {shared}, dir / "shared/",
			"W/SYS: TMPDIR " + dir / "missing" + " is set aside (No such file or directory): the temporary folder is /tmp/"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.tmpdir);
		skv_test::log_capture log; // its own folder goes into the test's TMPDIR
		scoped_env t("TMPDIR", c.tmpdir);
		skv_test::temp_folder_maker maker(dir / "shared/");
		std::string run;
		ASSERT_TRUE(FILE_make_run_temp_folder(run).ok());
		EXPECT_EQ(maker.asked, c.tries);
		EXPECT_TRUE(run.starts_with(c.made_in + "skyvane-run-")) << run;
		const std::string text = log.text();
		EXPECT_EQ(log.count(" W/SYS: "), c.log.empty() ? 0 : 1) << text;
		if (!c.log.empty())
		{
			EXPECT_NE(text.find(c.log), std::string::npos) << text;
		}
		FILE_remove_run_temp_folder();
	}
}

// A new folder that is not private, whether its file system keeps no modes or another folder took
// its place, is refused, and the run's folder is made in the shared one (a stand-in here).
TEST(RunTempFolder, ANewFolderThatIsNotPrivateIsRefused)
{
	temp_dir dir;
	std::filesystem::create_directories(dir / "mine");
	std::filesystem::create_directories(dir / "shared");
	scoped_env t("TMPDIR", dir / "mine");
	std::vector<std::pair<const char*, std::function<int(const std::string&)>>> cases = {
		{"open to its group", [](const std::string& f) { return chmod(f.c_str(), 0750); }},
		{"open to all", [](const std::string& f) { return chmod(f.c_str(), 0777); }},
	};
	// Only root can give a folder away.
	if (geteuid() == 0)
		cases.emplace_back("another user's", [](const std::string& f) { return chown(f.c_str(), geteuid() + 1, (gid_t)-1); });
	for (const auto& [what, spoil] : cases)
	{
		SCOPED_TRACE(what);
		skv_test::temp_folder_maker maker(dir / "shared/");
		std::string spoiled;
		maker.after_made = [&, spoil = spoil](const std::string& made) {
			if (spoiled.empty())
			{
				spoiled = made;
				EXPECT_EQ(spoil(made), 0) << std::strerror(errno);
			}
		};
		skv_test::log_capture log;
		std::string run;
		ASSERT_TRUE(FILE_make_run_temp_folder(run).ok());
		EXPECT_TRUE(run.starts_with(dir / "shared/skyvane-run-")) << run;
		EXPECT_NE(log.text().find("W/SYS: The new temporary folder " + spoiled + " is not private"), std::string::npos)
			<< log.text();
		FILE_remove_run_temp_folder();
		EXPECT_TRUE(std::filesystem::is_directory(spoiled)) << "what stands there may not be ours";
	}
}

// The run's folder swapped for a link to another folder or for another (empty) folder, or a
// folder in it swapped for a link, before the end: the removal empties what is the run's own and
// touches nothing else; a name that no longer names the run's folder stays.
TEST(RunTempFolder, RemovalNeverLeavesItsOwnFolder)
{
	const struct
	{
		const char* what;
		bool whole;		// the run's folder itself, else a folder in it
		bool by_folder; // swapped for a folder, else for a link
	} cases[] = {
		{"the run's folder swapped for a link", true, false},
		{"the run's folder swapped for another folder", true, true},
		{"a folder in it swapped for a link", false, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		temp_dir parent;
		write_text(parent / "victim/a.txt", "a");
		write_text(parent / "victim/deeper/b.txt", "b");
		scoped_env t("TMPDIR", parent.path);
		std::string run;
		ASSERT_TRUE(FILE_make_run_temp_folder(run).ok());
		write_text(run + "net_diag/trace.txt", "trace");
		const std::string name = run.substr(0, run.size() - 1);
		const std::string swapped = c.whole ? name : run + "net_diag";
		ASSERT_EQ(rename(swapped.c_str(), (parent / "moved").c_str()), 0);
		if (c.by_folder)
			ASSERT_EQ(mkdir(swapped.c_str(), 0700), 0);
		else
			ASSERT_EQ(symlink((parent / "victim").c_str(), swapped.c_str()), 0);

		FILE_remove_run_temp_folder();
		EXPECT_EQ(read_text(parent / "victim/a.txt"), "a");
		EXPECT_EQ(read_text(parent / "victim/deeper/b.txt"), "b");
		if (c.whole)
		{
			struct stat st;
			ASSERT_EQ(lstat(name.c_str(), &st), 0) << "a name that no longer names the run's folder stays";
			EXPECT_EQ(S_ISDIR(st.st_mode), c.by_folder);
			EXPECT_TRUE(std::filesystem::is_empty(parent / "moved")) << "the run's own folder is emptied";
		}
		else
		{
			EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name)));
			EXPECT_EQ(read_text(parent / "moved/trace.txt"), "trace") << "moved out of the run's folder before the end";
		}
	}
}

TEST(Paths, SeparatorsAndFullness)
{
	std::string p = "C:\\a\\b";
	set_path_to_right_dirchars(p);
	EXPECT_EQ(p, "C//a/b");
	p = "x\\y:z";
	set_path_to_os_native_dirchars(p);
	EXPECT_EQ(p, "x/y/z");
	EXPECT_TRUE(is_path_full("/a"));
	EXPECT_FALSE(is_path_full("a/b"));
	EXPECT_FALSE(is_path_full(""));
}

TEST(Paths, FindPathCorrectsLetterCase)
{
	temp_dir t;
	std::filesystem::create_directories(t / "Share/Deep");
	write_text(t / "Share/Deep/File.txt", "x");

	std::string p = t / "SHARE/deep/file.TXT";
	set_path_to_full(p);
	EXPECT_EQ(p, t / "Share/Deep/File.txt");
	p = t / "SHARE/DEEP/"; // a folder path keeps its final '/'
	set_path_to_full(p);
	EXPECT_EQ(p, t / "Share/Deep/");

	// Correction stops at the first component with no match; the rest stays.
	p = t / "share/nothere/DEEP";
	set_path_to_full(p);
	EXPECT_EQ(p, t / "Share/nothere/DEEP");

	// Relative paths are searched from the current folder.
	const auto cwd = std::filesystem::current_path();
	std::filesystem::current_path(t.path);
	p = "share/deep/FILE.TXT";
	set_path_to_full(p);
	std::filesystem::current_path(cwd);
	EXPECT_EQ(p, "Share/Deep/File.txt");

	// Where letter case does not matter the path is taken as it is.
	g_system_info.case_sensitive = false;
	p = t / "SHARE/deep/file.TXT";
	set_path_to_full(p);
	g_system_info.case_sensitive = true;
	EXPECT_EQ(p, t / "SHARE/deep/file.TXT");
}

TEST(Paths, FindPathKeepsAnExactlySpelledComponent)
{
	// With "Data" and "data" both present, a path naming "data" must not be
	// redirected to another spelling just because readdir lists it first.
	temp_dir t;
	for (const char* d : {"DATA", "Data", "DaTa", "dATA", "data"})
		std::filesystem::create_directories(t / d);
	write_text(t / "Data/keep.txt", "x");
	std::string p = t / "data/keep.txt"; // missing, so the case search runs
	set_path_to_full(p);
	EXPECT_EQ(p, t / "data/keep.txt");
}

TEST(Paths, LongPathsDoNotOverflow)
{
	temp_dir t;
	std::string p = t.path + std::string(600, 'Q') + "/x";
	const std::string before = p;
	set_path_to_full(p);
	EXPECT_EQ(p, before);
}

TEST(Paths, DiscPathsUseTheShortenedNames)
{
	temp_dir disc;
	write_text(disc / "resources/somelongfilename.txt", "x");
	sim_info.dvd_path = disc.path;
	std::string p = disc / "Resources/Some.Long.File.Name.txt";
	set_path_to_full(p);
	std::string outside = "/nonexistent/Resources/A.B";
	set_path_to_full(outside);
	sim_info.dvd_path.clear();
	EXPECT_EQ(p, disc / "resources/somelongfilename.txt");
	EXPECT_EQ(outside, "/nonexistent/Resources/A.B");
}

TEST(Paths, IsoNameShortening)
{
	const std::string forty(40, 'A');
	const std::string ext29 = "." + std::string(28, 'E');
	struct
	{
		std::string in, out;
	} cases[] = {
		{"Resources/Some.Long.File.Name.txt", "resources/somelongfilename.txt"},
		{forty + "/x", std::string(30, 'a') + "/x"},
		{forty, std::string(40, 'a')}, // a last component without a dot is not shortened
		{"DIR/" + std::string(35, 'N') + ".TXT", "dir/" + std::string(26, 'n') + ".txt"},
		{"A/BC" + ext29 + "/Z", "a/bc" + ext29 + "/Z"}, // extension too long: left as it is from the dot on
	};
	for (const auto& c : cases)
	{
		std::string p = c.in;
		fix_partial_path_for_iso(p);
		EXPECT_EQ(p, c.out) << c.in;
	}
}

TEST(Paths, PureComputations)
{
	EXPECT_EQ(compute_relative_path("/a/b/c", "/a/d"), "../../d");
	EXPECT_EQ(compute_relative_path("", "/x/y"), "/x/y");
	EXPECT_EQ(compute_relative_path("/a/b/", "/a/b/c/d"), "c/d");
	EXPECT_EQ(compute_full_path("/a/", "b"), "/a/b");
	EXPECT_EQ(join_component_list({"a", "b", "c"}), "a/b/c");

	std::list<std::string> parts;
	make_component_list("//a//b/", parts);
	EXPECT_EQ(parts, (std::list<std::string>{"a", "b"}));
	parts.clear();
	make_component_list("", parts);
	EXPECT_EQ(parts, (std::list<std::string>{""}));

	for (const char* p : {"../x", "a/../../x", "..", "a/b/../../.."})
		EXPECT_TRUE(does_relative_path_go_out(p)) << p;
	for (const char* p : {"a/../x", "a/..", "./x", ".", "", "..a/x", "a/b/../.."})
		EXPECT_FALSE(does_relative_path_go_out(p)) << p;

	EXPECT_EQ(sanitize_file_name("a:b/c?"), "abc");
	EXPECT_EQ(sanitize_file_name(std::string("x\0y<>|*~\"\\z", 11)), "xyz");
	EXPECT_EQ(short_path("/opt/tree/core/files/file_ops.x"), "files/file_ops.x");
	EXPECT_EQ(short_path("file_ops.x"), "file_ops.x");
	EXPECT_EQ(attempt_make_path_relative("/a\\b"), "/a/b");
}

TEST(Paths, FileAndFolderParts)
{
	struct
	{
		const char* path;
		const char* file;
		const char* folder;
	} cases[] = {
		{"a/b/c.txt", "c.txt", "a/b/"},
		{"dir/sub/", "sub/", "dir/"},
		{"c.txt", "c.txt", ""},
		{"", "", ""},
		{"/", "", "/"},
		{"/usr/bin/prog", "prog", "/usr/bin/"},
	};
	for (const auto& c : cases)
	{
		std::string f, d;
		get_file_with_path(f, c.path);
		get_path_with_path(d, c.path);
		EXPECT_EQ(f, c.file) << c.path;
		EXPECT_EQ(d, c.folder) << c.path;
	}
}
