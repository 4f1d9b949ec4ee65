// The real installer's temporary files: they go into a private folder of the run's own inside
// TMPDIR, whatever another user left there under the same names, and nothing of them stays once
// the run ends, by its quit or by a fatal alert.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "installer_script_util.h"
#include "kit/environment.h"
#include "kit/http_server.h"
#include "kit/install_release.h"
#include "kit/quiet_env.h"
#include "kit/temp_dir.h"
#include "kit/ui_script_run.h"

namespace {

namespace fs = std::filesystem;

const std::string k_planted_text = "planted by another user\n";
const std::string k_in_use_marker = "TEMP_FOLDER_IN_USE";

// What another user may have left in the shared folder under one of our names.
enum class planted
{
	unreplaceable, // a folder: no write of ours can replace it
	open_file,	   // a file anyone may write (mode 0666)
};

void plant(const std::string& path, planted kind)
{
	if (kind == planted::unreplaceable)
	{
		ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
		return;
	}
	std::ofstream(path, std::ios::binary) << k_planted_text;
	ASSERT_EQ(chmod(path.c_str(), 0666), 0) << path;
}

// The planted thing is as it was: nothing was written into or over it.
void expect_untouched(const std::string& path, planted kind)
{
	struct stat st{};
	ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
	if (kind == planted::unreplaceable)
	{
		EXPECT_TRUE(S_ISDIR(st.st_mode)) << path;
		EXPECT_TRUE(fs::is_empty(path)) << path;
		return;
	}
	EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
	EXPECT_EQ(st.st_mode & 0777, 0666u) << path;
	EXPECT_EQ(installer_script::read(path), k_planted_text) << path;
}

// The names in a folder.
std::set<std::string> entries(const std::string& folder)
{
	std::set<std::string> out;
	std::error_code ec;
	for (const auto& e : fs::directory_iterator(folder, ec))
		out.insert(e.path().filename().string());
	return out;
}

} // namespace

// With the server list's and the manifest's names taken in TMPDIR, a demo install still gets both
// downloads as far as the destination page, into a folder of its own; when the run ends, by the
// quit or by the fatal alert of a script that cannot be read, TMPDIR holds what was planted alone,
// untouched.
TEST(X11TempFolder, DownloadsGoToAPrivateFolderThatTheEndRemoves)
{
	SKV_NEED_DISPLAY();
	skv_test::http_test_server services;
	const skv_test::install_release rel = installer_script::smallest_release();
	rel.serve(services);

	struct
	{
		const char* name;
		planted server_list;
		planted manifest;
		bool fatal; // ended by a fatal alert rather than the quit
	} cases[] = {
		{"temp-folder-quit", planted::unreplaceable, planted::open_file, false},
		{"temp-folder-fatal", planted::open_file, planted::unreplaceable, true},
	};
	// One case a call: a failed assertion ends its own case only.
	auto check = [&](const auto& c) {
		SCOPED_TRACE(c.name);
		skv_test::ui_script_run run(installer_script::options(c.name, "", services.base_url()));
		// A script that is not there is a fatal alert.
		const std::string ending = c.fatal ? "script " + run.path("no-such-script.txt") + "\n"
										   : "echo " + installer_script::k_end_marker + "\nquit\n";
		run.write("script.txt", installer_script::k_header + "wait text \"Install a Free Demo of Skyvane\" 60\n" +
									installer_script::k_demo_to_destination + "echo " + k_in_use_marker + "\nwait 5\n" +
									ending);

		const std::string tmp = run.path("tmp");
		const std::string server_list = tmp + "/server_list_12.txt";
		const std::string manifest = tmp + "/directory.txt";
		plant(server_list, c.server_list);
		plant(manifest, c.manifest);

		ASSERT_TRUE(run.start());
		EXPECT_TRUE(run.wait_for_output("\n" + k_in_use_marker + "\n")) << run.standard_output() << run.log();
		// While the run lives: one folder of its own beside the planted names, closed to others,
		// holding both downloads.
		std::set<std::string> during = entries(tmp);
		during.erase("server_list_12.txt");
		during.erase("directory.txt");
		EXPECT_EQ(during.size(), 1u);
		if (during.size() == 1)
		{
			const std::string own = tmp + "/" + *during.begin();
			struct stat st{};
			ASSERT_EQ(lstat(own.c_str(), &st), 0);
			EXPECT_TRUE(S_ISDIR(st.st_mode));
			EXPECT_EQ(st.st_mode & 0777, 0700u);
			EXPECT_EQ(st.st_uid, geteuid());
			EXPECT_TRUE(fs::is_regular_file(own + "/server_list_12.txt"));
			EXPECT_TRUE(fs::is_regular_file(own + "/directory.txt"));
		}

		// The fatal run fails its script on purpose: what the kit keeps of it goes with the test.
		skv_test::temp_dir keep;
		if (c.fatal)
			skv_test::set_env_quietly("SKV_UI_SCRIPT_KEEP", keep.path().c_str());
		const skv_test::ui_script_outcome outcome = run.finish();
		if (c.fatal)
		{
			skv_test::unset_env_quietly("SKV_UI_SCRIPT_KEEP");
			EXPECT_EQ(run.exit_status(), 1) << run.standard_output();
			EXPECT_NE(run.standard_output().find("| ERROR: unable to read command line script.\n"), std::string::npos)
				<< run.standard_output();
		}
		else
		{
			EXPECT_TRUE(outcome.ok()) << outcome.report() << run.standard_output();
			EXPECT_EQ(run.exit_status(), 0);
		}
		EXPECT_EQ(entries(tmp), (std::set<std::string>{"directory.txt", "server_list_12.txt"}))
			<< "the run's folder is gone, nothing else came";
		expect_untouched(server_list, c.server_list);
		expect_untouched(manifest, c.manifest);
	};
	for (const auto& c : cases)
		check(c);
}
