// Finding the installation disc through the mount table and the fallback folders, and
// reading its version file and zipped manifest.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/files/FILE_compress.h"
#include "core/files/FILE_paths.h"
#include "core/files/UTL_lang.h"
#include "core/files/translate.h"
#include "core/installer/dvd_scan.h"
#include "core/installer/ins_paths.h"
#include "core/types/sysinfo.h"
#include "core/ui/alert.h"
#include "ins_files_test_util.h"
#include "kit/scoped_env.h"
#include "kit/temp_folder_maker.h"

namespace {

const std::string dvd_header = "I\n1200 Version\nDVD\n";
const std::string manifest = "I\n1100 Version\nINSTALLER\n"
	"DISK 1\nFILE 0 5 0 0 0 0 1 1 0123456789abcdef0123456789abcdef Resources/a.txt\n"
	"DISK 2\nFILE 0 5 0 0 0 0 1 1 0123456789abcdef0123456789abcdef Resources/b.txt\n";

// Points the search at test folders for the scope and puts them back afterwards, with the
// offered, chosen and loaded languages that a disc's "LANG" lines change.
struct DvdScan : testing::Test
{
	dvd_search_places saved = dvd_places;
	ins_temp_dir dir;
	std::vector<MACIBM_alert_record> alerts;
	MACIBM_alert_sink saved_sink;
	int32_t saved_chosen = system_info->language;
	language saved_loaded = UTL_translate_get_currently_loaded_language();

	void SetUp() override
	{
		dvd_places.mount_table = dir.write("mtab", "");
		dvd_places.mount_folders = {dir / "cdrom/", dir / "dvd/"};
		dvd_places.unpack_folder = dir / "unpack/";
		std::filesystem::create_directories(dvd_places.unpack_folder);
		saved_sink = MACIBM_set_alert_sink([this](const MACIBM_alert_record& r) { alerts.push_back(r); });
	}
	void TearDown() override
	{
		dvd_places = saved;
		MACIBM_set_alert_sink(saved_sink);
		UTL_lang_reset_for_tests();
		g_system_info.language = saved_chosen;
		if (UTL_translate_get_currently_loaded_language() != saved_loaded)
			UTL_translate_load(saved_loaded);
	}

	// A disc folder with a version file and, when given, a zipped manifest under `base`.
	std::string make_disc(const std::string& name, const std::string& version_file, const std::string& base = "",
		const std::string& zipped_manifest = "", const std::string& entry = "directory.txt")
	{
		const std::string disc = dir / (name + "/");
		std::filesystem::create_directories(disc);
		dir.write(name + "/dvd_version.txt", version_file);
		if (!base.empty())
		{
			const std::string staged = dir.write("stage/" + name + "/" + entry, zipped_manifest);
			std::filesystem::create_directories(disc + base);
			EXPECT_TRUE(file_to_zip(staged, disc + base + "/directory.txt.zip").ok());
		}
		return disc;
	}
};

} // namespace

TEST_F(DvdScan, MountTableThenFallbackFolders)
{
	const std::string disc = make_disc("disc", dvd_header);
	std::filesystem::create_directories(dir / "empty");
	const std::string table = "/dev/sr0 " + dir.path + "empty iso9660 ro 0 0\n"
		"server:/export " + dir.path + "disc nfs rw 0 0\n"
		"proc /proc proc rw 0 0\n"
		"/dev/sr1 " + dir.path + "disc iso9660 ro 0 0\n";
	dir.write("mtab", table);

	std::vector<std::string> asked;
	auto probe = [&](const std::string& folder) {
		asked.push_back(folder);
		return folder == disc ? 1 : 0;
	};
	EXPECT_EQ(UTL_locate_dvd(probe), disc);
	// Only "/dev/" devices are tried, each with a trailing "/".
	EXPECT_EQ(asked, (std::vector<std::string>{dir / "empty/", disc}));

	// No mounted device holds it: the fallback folders are tried in order.
	dir.write("mtab", "/dev/sr0 " + dir.path + "empty iso9660 ro 0 0\n");
	dvd_places.mount_folders = {dir / "nothing/", disc, dir / "never/"};
	asked.clear();
	EXPECT_EQ(UTL_locate_dvd(probe), disc);
	EXPECT_EQ(asked, (std::vector<std::string>{dir / "empty/", dir / "nothing/", disc}));

	asked.clear();
	dvd_places.mount_folders = {dir / "nothing/"};
	EXPECT_EQ(UTL_locate_dvd(probe), "");
	EXPECT_TRUE(alerts.empty());
}

TEST_F(DvdScan, MissingMountTableWarnsAndUsesFallbacks)
{
	const std::string disc = make_disc("disc", dvd_header);
	dvd_places.mount_table = dir / "no-mtab";
	dvd_places.mount_folders = {disc};
	EXPECT_EQ(UTL_locate_dvd([&](const std::string& f) { return f == disc ? 1 : 0; }), disc);
	ASSERT_EQ(alerts.size(), 1u);
	EXPECT_EQ(alerts[0].mode, 1);
	EXPECT_EQ(alerts[0].text[0], "I could not open " + dir / "no-mtab" + "!");
}

// Both alerts of the scan show in the chosen language, the paths and the address filled in after.
TEST_F(DvdScan, AlertsInTheTableLanguage)
{
	const std::string table = dir.write("table.txt",
		"A\n900 Version\nTRANSLATION\n"
		"STRING I could not open %1:mount table%!====%1:mount table% nicht lesbar!\n"
		"STRING I cannot scan for CDs without knowing about %1:mount table%! I will try some predefined places, but "
		"I will not guarantee that I can find your DVD!====Ohne %1:mount table% nur feste Orte.\n"
		"STRING Make sure I can read %1:mount table% next time!====%1:mount table% freigeben.\n"
		"STRING If you have further questions, please contact Skyvane technical support at %1:url%.====Fragen: %1:url%\n"
		"STRING Error during DVD scan: The installer cannot extract a file. Please report this to Skyvane technical "
		"support at %1:url% with the information below.====Entpacken fehlgeschlagen, bitte an %1:url% melden.\n");
	UTL_translate_load_path(lang_german, table);
	const std::string disc = make_disc("disc", dvd_header + "VERSION b\n");
	dvd_places.mount_table = dir / "no-mtab";
	dvd_places.mount_folders = {disc};
	EXPECT_EQ(UTL_locate_dvd([&](const std::string& f) { return f == disc ? 1 : 0; }), disc);
	ASSERT_EQ(alerts.size(), 1u);
	const std::string mtab = dir / "no-mtab";
	EXPECT_EQ(alerts[0].text[0], mtab + " nicht lesbar!");
	EXPECT_EQ(alerts[0].text[1], "Ohne " + mtab + " nur feste Orte.");
	EXPECT_EQ(alerts[0].text[2], mtab + " freigeben.");
	EXPECT_EQ(alerts[0].text[3], "Fragen: https://www.skyvane.example/support");

	// An archive that cannot be unpacked ends the program after its alert.
	dir.write("disc/b/directory.txt.zip", "not a zip archive");
	EXPECT_EXIT(
		{
			MACIBM_set_alert_sink([](const MACIBM_alert_record& r) { std::fprintf(stderr, "[%s]\n", r.text[0].c_str()); });
			sim_info_struct info;
			UTL_read_dvd_directory(info);
		},
		testing::ExitedWithCode(1),
		"\\[Entpacken fehlgeschlagen, bitte an https://www.skyvane.example/support melden.\\]");
}

// Without a folder of its own the scan unpacks the disc's manifest into the run's temporary
// folder, never where TMPDIR points, where another user's file could stand in for it; where no
// folder can be made, its alert names the folder and the cause.
TEST_F(DvdScan, UnpacksOnlyIntoTheRunsOwnFolder)
{
	make_disc("cdrom", dvd_header + "VERSION base\n", "base", manifest);
	dvd_places.mount_folders = {dir / "cdrom/"};
	dvd_places.unpack_folder.clear();
	const std::string saved_temp = temp_path;
	temp_path.clear();
	{
		// No folder can be made in /proc, not even by root, nor, here, in the shared folder.
		skv_test::scoped_env env("TMPDIR", "/proc");
		skv_test::temp_folder_maker no_shared;
		EXPECT_EXIT(
			{
				MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
					std::fprintf(stderr, "[%s][%s]\n", r.text[1].c_str(), r.text[3].c_str());
				});
				sim_info_struct info;
				UTL_read_dvd_directory(info);
			},
			testing::ExitedWithCode(1),
			"\\[Error: .* : the temporary folder /tmp/\\.\\]\\[Destination Path: the temporary folder /tmp/\\.\\]");
	}
	ins_temp_dir shared;
	shared.write("directory.txt", "planted");
	skv_test::scoped_env env("TMPDIR", shared.path);
	sim_info_struct info;
	EXPECT_EQ(UTL_read_dvd_directory(info), 0);
	EXPECT_EQ(info.file_list.size(), 2u);
	EXPECT_EQ(shared.read("directory.txt"), "planted");
	EXPECT_TRUE(temp_path.starts_with(std::filesystem::canonical(shared.path).string() + "/skyvane-run-")) << temp_path;
	EXPECT_TRUE(alerts.empty());
	FILE_remove_run_temp_folder();
	temp_path = saved_temp;
}

TEST_F(DvdScan, ReadsTheDiscManifest)
{
	const std::string version_file = dvd_header + "LANG en\n  LANG de\nVERSION Skyvane 12 DVD\r\nVERSIONS are not this\nNOTE x\n";
	const std::string disc = make_disc("cdrom", version_file, "Skyvane 12 DVD", manifest);
	dvd_places.mount_folders = {dir / "cdrom/"};
	sim_info_struct info;
	ASSERT_EQ(UTL_read_dvd_directory(info), 0);
	EXPECT_EQ(info.dvd_path, disc);
	EXPECT_EQ(info.base_path, "Skyvane 12 DVD");
	EXPECT_EQ(info.dvd_lines, (std::vector<std::string>{"LANG en", "LANG de", "VERSIONS are not this", "NOTE x"}));
	EXPECT_EQ(info.source, ins_src_dvd);
	ASSERT_EQ(info.file_list.size(), 2u);
	EXPECT_EQ(info.nth_file_selected(0).disc, 1);
	EXPECT_EQ(info.nth_file_selected(1).disc, 2);

	// Read once: a second call changes nothing until the record is cleared.
	EXPECT_EQ(UTL_read_dvd_directory(info), 1);
	EXPECT_EQ(info.file_list.size(), 2u);
	info.clear();
	EXPECT_TRUE(info.dvd_path.empty() && info.base_path.empty() && info.dvd_lines.empty() && info.file_list.empty());
}

TEST_F(DvdScan, Results)
{
	const std::string inst_header = "I\n1100 Version\nINSTALLER\n";
	const struct
	{
		const char* label;
		std::string version_file;	// empty: no disc at all
		std::string base;
		std::string zipped;
		std::string entry;
		int result;
	} cases[] = {
		{"no disc", "", "", "", "", 6},
		{"empty marker file", "-", "", "", "", 6},
		{"old disc 1100", "I\n1100 Version\nDVD\nVERSION base\n", "", "", "", 7},
		{"old disc 1000", "I\n1000 Version\nDVD\n", "", "", "", 7},
		{"no VERSION line", dvd_header + "LANG fr\n", "", "", "", 1},
		{"VERSION without a folder", dvd_header + "VERSION\n", "", "", "", 1},
		{"manifest missing in the archive", dvd_header + "VERSION b\n", "b", "x", "other.txt", 3},
		{"manifest needs a newer installer", dvd_header + "VERSION b\n", "b", "I\n1100 Version\nSERVERS\n",
			"directory.txt", 5},
		{"manifest with a bad path", dvd_header + "VERSION b\n", "b", inst_header + "FILE 0 1 0 0 0 0 1 1 s ../x\n",
			"directory.txt", 9},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.label);
		ins_temp_dir place;
		dvd_places.mount_folders = {place / "cdrom/"};
		dvd_places.unpack_folder = place / "unpack/";
		std::filesystem::create_directories(dvd_places.unpack_folder);
		if (!c.version_file.empty())
		{
			const std::string disc = place / "cdrom/";
			place.write("cdrom/dvd_version.txt", c.version_file == "-" ? "" : c.version_file);
			if (!c.base.empty())
			{
				const std::string staged = place.write("stage/" + c.entry, c.zipped);
				std::filesystem::create_directories(disc + c.base);
				ASSERT_TRUE(file_to_zip(staged, disc + c.base + "/directory.txt.zip").ok());
			}
		}
		sim_info_struct info;
		EXPECT_EQ(UTL_read_dvd_directory(info), c.result);
	}

	// A disc already known: its version file decides.
	const struct
	{
		const char* label;
		std::string version_file;
		int result;
	} known[] = {{"version file missing", "", 8}, {"not a disc header", "I\n1200 Version\nSERVERS\n", 8},
		{"bad version", "I\n1300 Version\nDVD\n", 8}};
	for (const auto& c : known)
	{
		SCOPED_TRACE(c.label);
		ins_temp_dir place;
		if (!c.version_file.empty())
			place.write("dvd_version.txt", c.version_file);
		sim_info_struct info;
		info.dvd_path = place.path;
		EXPECT_EQ(UTL_read_dvd_directory(info), c.result);
	}

	sim_info_struct info;
	info.dvd_path = dir.path;
	info.base_path = "read before";
	EXPECT_EQ(UTL_read_dvd_directory(info), 1);
}
