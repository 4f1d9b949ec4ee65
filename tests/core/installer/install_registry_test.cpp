// The install registry: registering once, locating existing folders without duplicates
// in path order, the letter-case rule and "--no_known_installs".
#include <gtest/gtest.h>

#include <filesystem>

#include "core/installer/install_registry.h"
#include "http_test_util.h"
#include "ins_files_test_util.h"
#include "kit/scoped_env.h"

namespace {

std::string folder(const ins_temp_dir& dir, const std::string& name)
{
	std::filesystem::create_directories(dir / name);
	return dir / name;
}


} // namespace

TEST(InstallRegistry, RegistersEachFolderOnce)
{
	ins_temp_dir dir;
	const std::string reg = dir / "reg.txt";
	UTL_register_skyvane_in(reg, "/games/Skyvane 12", true);
	UTL_register_skyvane_in(reg, "/games/Skyvane 12", true);
	UTL_register_skyvane_in(reg, "/other/SV12", true);
	UTL_register_skyvane_in(reg, "/games/Skyvane 12", true);
	EXPECT_EQ(dir.read("reg.txt"), "/games/Skyvane 12\n/other/SV12\n");

	// An entry left without its line end, or with CR LF, still counts.
	dir.write("reg2.txt", "/a\r\n/b");
	UTL_register_skyvane_in(dir / "reg2.txt", "/a", true);
	UTL_register_skyvane_in(dir / "reg2.txt", "/b", true);
	UTL_register_skyvane_in(dir / "reg2.txt", "/c", true);
	EXPECT_EQ(dir.read("reg2.txt"), "/a\r\n/b\n/c\n");
}

TEST(InstallRegistry, UnwritableRegistryIsLeftAlone)
{
	ins_temp_dir dir;
	std::filesystem::create_directories(dir / "reg.txt");	// a folder where the file should be
	UTL_register_skyvane_in(dir / "reg.txt", "/games/sv", true);
	EXPECT_TRUE(std::filesystem::is_directory(dir / "reg.txt"));
	std::vector<std::string> found{"stale"};
	UTL_locate_all_sky_vanes_in(dir / "reg.txt", found, true);
	EXPECT_TRUE(found.empty());

	// A full disk: the file opens, but the line cannot be written, which is said.
	const std::string reg = "/dev/full";
	http_test::log_capture log;
	UTL_register_skyvane_in(reg, "/games/b", true);
	EXPECT_NE(log.text().find("WARNING: The installer could not write to the file " + reg +
				  " to register this copy of Skyvane for the Skyvane updater.\n"),
		std::string::npos)
		<< log.text();
}

// The registry is appended to in place, never replaced: a link to it stays a link.
TEST(InstallRegistry, AppendsInPlace)
{
	ins_temp_dir dir;
	dir.write("real.txt", "/games/a\n");
	std::filesystem::create_symlink(dir / "real.txt", dir / "reg.txt");
	UTL_register_skyvane_in(dir / "reg.txt", "/games/b", true);
	EXPECT_TRUE(std::filesystem::is_symlink(dir / "reg.txt"));
	EXPECT_EQ(dir.read("real.txt"), "/games/a\n/games/b\n");
}

TEST(InstallRegistry, LocatesExistingFoldersInPathOrder)
{
	ins_temp_dir dir;
	const std::string b = folder(dir, "b install");
	const std::string a = folder(dir, "a install");
	const std::string c = folder(dir, "c install");
	const std::string text = c + "\n" + b + "\n\n" + dir / "deleted" + "\n" + a + "\r\n" + b + "\n" + c + "/\n";
	const std::string reg = dir.write("reg.txt", text);
	std::vector<std::string> found{"stale"};
	UTL_locate_all_sky_vanes_in(reg, found, true);
	// "c/" is a different spelling of c; both exist.
	EXPECT_EQ(found, (std::vector<std::string>{a, b, c, c + "/"}));

	std::filesystem::remove_all(a);
	std::filesystem::remove_all(b);
	std::filesystem::remove_all(c);
	UTL_locate_all_sky_vanes_in(reg, found, true);
	EXPECT_TRUE(found.empty());
	EXPECT_EQ(dir.read("reg.txt"), text);	// locating never rewrites

	UTL_locate_all_sky_vanes_in(dir / "absent.txt", found, true);
	EXPECT_TRUE(found.empty());
}

TEST(InstallRegistry, LetterCaseWhereNamesIgnoreIt)
{
	ins_temp_dir dir;
	const std::string lower = folder(dir, "sky");
	const std::string upper = folder(dir, "SKY");
	const std::string reg = dir / "reg.txt";
	UTL_register_skyvane_in(reg, lower, false);
	UTL_register_skyvane_in(reg, upper, false);	// a new spelling is still recorded
	UTL_register_skyvane_in(reg, upper, false);
	EXPECT_EQ(dir.read("reg.txt"), lower + "\n" + upper + "\n");

	std::vector<std::string> found;
	UTL_locate_all_sky_vanes_in(reg, found, false);
	EXPECT_EQ(found, std::vector<std::string>{upper});	// capitals sort first
	UTL_locate_all_sky_vanes_in(reg, found, true);
	EXPECT_EQ(found.size(), 2u);

	// Letters beyond ASCII count too.
	const std::string accented = folder(dir, "école");
	const std::string accented_upper = folder(dir, "École");
	const std::string reg2 = dir.write("reg2.txt", accented + "\n" + accented_upper + "\n");
	UTL_locate_all_sky_vanes_in(reg2, found, false);
	EXPECT_EQ(found, std::vector<std::string>{accented_upper});
}

TEST(InstallRegistry, LivesInThePreferencesFolder)
{
	ins_temp_dir dir;
	skv_test::scoped_env home("HOME", dir.path);
	const std::string install = folder(dir, "Skyvane 12");
	UTL_register_skyvane(install);
	EXPECT_EQ(dir.read(".sky-vane/sky-vane_install_12.txt"), install + "\n");
	std::vector<std::string> found;
	UTL_locate_all_sky_vanes(found);
	EXPECT_EQ(found, std::vector<std::string>{install});

	// Without a home folder there is no preferences folder: nothing is registered or found.
	skv_test::scoped_env no_home("HOME", std::nullopt);
	http_test::log_capture log;
	UTL_register_skyvane(dir.path + "another");
	EXPECT_NE(log.text().find("WARNING: The installer was unable to register this copy of Skyvane; the Skyvane updater "
							  "may not be able to find and update Skyvane! (The installer could not locate the user's "
							  "preferences folder.)\n"),
		std::string::npos)
		<< log.text();
	found = {"stale"};
	UTL_locate_all_sky_vanes(found);
	EXPECT_TRUE(found.empty());
	EXPECT_EQ(dir.read(".sky-vane/sky-vane_install_12.txt"), install + "\n");
}

TEST(InstallRegistryDeathTest, SwitchedOffByOption)
{
	with_options({"--no_known_installs"}, [] {
		ins_temp_dir dir;
		skv_test::scoped_env home("HOME", dir.path);
		const std::string install = folder(dir, "Skyvane 12");
		dir.write(".sky-vane/sky-vane_install_12.txt", install + "\n");
		std::vector<std::string> found{"stale"};
		UTL_locate_all_sky_vanes(found);
		EXPECT_TRUE(found.empty());
		UTL_register_skyvane(dir.path + "another");
		EXPECT_EQ(dir.read(".sky-vane/sky-vane_install_12.txt"), install + "\n");
	});
}
