// The installer's shared texts and helpers: durations and rates, sizes and the disk-space
// paragraph, the cancel and large-download questions, telling a simulator folder, and the disc.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_step_install.h"
#include "app/Installer-f/ins_text.h"
#include "app/Installer-f/ins_util.h"
#include "core/files/FILE_compress.h"
#include "core/files/FILE_ops.h"
#include "core/files/UTL_lang.h"
#include "core/files/translate.h"
#include "core/installer/dvd_scan.h"
#include "core/installer/install_driver.h"
#include "core/ui/ytim.h"
#include "ins_engine_test_util.h"
#include "kit/alerts.h"

using namespace ins_test;

namespace {

TEST(InsText, DurationsAndRatesInOneUnit)
{
	const float inf = std::numeric_limits<float>::infinity();
	// Counts are cut, not rounded: 119.9 gives 119 seconds. The larger unit takes over once it
	// reaches two, at 120 seconds and at 7200, so 7199 / 60 = 119.98 still reads as 119 minutes.
	struct
	{
		float seconds;
		const char* text;
	} cases[] = {
		{119.9f, "119 seconds"},
		{1.0f, "1 second"},
		{0.0f, "0 seconds"},
		{120.0f, "2 minutes"},
		{179.0f, "2 minutes"},
		{7199.0f, "119 minutes"},
		{7200.0f, "2 hours"},
		{7200.0f + 3599.0f, "2 hours"},
		{3600.0f * 1e10f, "2147483647 hours"}, // beyond int: the largest count
		{inf, "2147483647 hours"},			  // an unmeasured rate
		{std::nanf(""), "0 seconds"},
		{-5.0f, "0 seconds"},
	};
	// NaN and negative times read as zero. This matters because converting NaN or an out-of-range
	// float to int is undefined in C++.
	for (const auto& c : cases)
		EXPECT_EQ(get_time_str_one_unit(c.seconds), c.text) << c.seconds;

	// The singular depends on the count after cutting: 1.5 becomes 1 and so reads "kilobyte".
	EXPECT_EQ(rate_str(999.9f), "999 kilobytes/second");
	EXPECT_EQ(rate_str(1.5f), "1 kilobyte/second");
	EXPECT_EQ(rate_str(std::nanf("")), "0 kilobytes/second");
}

TEST(InsText, SizesOfVolumesAndOfWhatIsNeeded)
{
	// The pairs sit on both sides of a unit change: 1000998 bytes still read in KB and 1000999 in
	// MB. Gigabytes get one decimal, smaller units none, and less than a kilobyte reads as 0 KB.
	struct
	{
		unsigned long long bytes;
		const char* text;
	} volumes[] = {
		{1000999ull, "1 MB"},
		{1000998ull, "1000 KB"},
		{999ull, "0 KB"},
		{1000001000ull, "1.0 GB"},
		{1000000999ull, "1000 MB"},
		{256000000000ull, "256.0 GB"},
	};
	for (const auto& v : volumes)
		EXPECT_EQ(UTIL_format_volume_bytes(v.bytes), v.text) << v.bytes;

	// Here the input is in kilobytes and the unit changes just above a thousand: 1000 stays in KB
	// and 1001 becomes 1 MB, and the same holds a thousand times higher for GB.
	struct
	{
		double kb;
		const char* text;
	} needed[] = {
		{1000.0, "1000 KB"},
		{1001.0, "1 MB"},
		{1000000.0, "1000 MB"},
		{1000001.0, "1.0 GB"},
		{0.0, "0 KB"},
	};
	for (const auto& n : needed)
		EXPECT_EQ(UTIL_format_kilobytes(n.kb), n.text) << n.kb;
}

// A private install folder with the frame clock's once-a-second flag off and no measured rate.
class InsUtil : public engine_test
{
protected:
	void SetUp() override
	{
		engine_test::SetUp();
		// Both values are globals shared with other tests, so they are saved here and put back in
		// TearDown.
		saved_flag = ytim.act_flag_1;
		saved_rate = s_cdn_rate_bytes_sec;
		ytim.act_flag_1 = 0;
		// Zero means that no rate was measured; the download line then drops out of the disk-space
		// paragraph.
		s_cdn_rate_bytes_sec = 0.0f;
		// The free-space query fails on a folder that does not exist, so the destination is
		// created first.
		std::filesystem::create_directories(dest_dir_path);
		install_files_get_error(true);
	}
	void TearDown() override
	{
		ytim.act_flag_1 = saved_flag;
		s_cdn_rate_bytes_sec = saved_rate;
		engine_test::TearDown();
	}

	int saved_flag = 0;
	float saved_rate = 0.0f;
};

std::vector<std::string> lines_of(const std::string& text)
{
	// Starts with one empty line, so back() is valid from the first character on. A newline at the
	// end gives an empty last line, and two in a row give an empty line between.
	std::vector<std::string> out(1);
	for (char ch : text)
		if (ch == '\n')
			out.emplace_back();
		else
			out.back().push_back(ch);
	return out;
}

TEST_F(InsUtil, DiskSpaceParagraph)
{
	// The totals are in kilobytes: 5000 reads as 5 MB and 2000 as 2 MB.
	stg.disk_total = 5000.0;
	stg.download_total = 2000.0;
	// Others write to the volume meanwhile: its free space may move between two queries.
	auto paragraph = [&](std::string& free_before, std::string& free_after) {
		unsigned long long total = 0, available = 0;
		EXPECT_TRUE(get_free_space(dest_dir_path, &total, &available).ok());
		free_before = UTIL_format_volume_bytes(available);
		std::vector<std::string> lines = lines_of(UTIL_disk_space(dest_dir_path, "Room enough", "Too little room"));
		EXPECT_TRUE(get_free_space(dest_dir_path, &total, &available).ok());
		free_after = UTIL_format_volume_bytes(available);
		EXPECT_GE(lines.size(), 2u);
		// EXPECT_GE lets the test go on after a failure, so the size is checked again before the
		// first two lines are read.
		if (lines.size() >= 2)
		{
			EXPECT_EQ(lines[0], "Disk size: " + UTIL_format_volume_bytes(total));
			EXPECT_TRUE(lines[1] == "Free disk space: " + free_before || lines[1] == "Free disk space: " + free_after)
				<< lines[1];
			// Removes the two lines that depend on the machine, leaving text that can be compared
			// exactly.
			lines.erase(lines.begin(), lines.begin() + 2);
		}
		return lines;
	};
	std::string before, after;
	// Without a rate there is no download line; the empty string is the blank line before the
	// verdict.
	EXPECT_EQ(paragraph(before, after),
		(std::vector<std::string>{"Disk space needed to install: 5 MB", "", "Room enough"}));

	s_cdn_rate_bytes_sec = 1.0e6f; // 1000 KB/s: 2 MB take 2 seconds
	EXPECT_EQ(paragraph(before, after), (std::vector<std::string>{"Disk space needed to install: 5 MB",
											"Download size: 2 MB (2 seconds)", "", "Room enough"}));
	EXPECT_TRUE(UTIL_has_enough_disk_space());

	unsigned long long total = 0, available = 0;
	ASSERT_TRUE(get_free_space(dest_dir_path, &total, &available).ok());
	// Asks for twice the free kilobytes plus a million. The added part keeps the demand above the
	// free space on an almost full volume, or if some space is freed meanwhile.
	stg.disk_total = (double)(available / 1000) * 2.0 + 1.0e6;
	EXPECT_EQ(paragraph(before, after).back(), "Too little room");
	EXPECT_FALSE(UTIL_has_enough_disk_space());

	// A volume that cannot be queried has room and no paragraph.
	EXPECT_EQ(UTIL_disk_space(dir.path() + "/missing/inst/", "Room enough", "Too little room"), "");
	dest_dir_path = dir.path() + "/missing/inst/";
	EXPECT_TRUE(UTIL_has_enough_disk_space());
}

TEST_F(InsUtil, CancelQuestionShowsAPathOnlyForFiles)
{
	err_details_t e;
	e.message = "Couldn't connect to server";
	struct
	{
		const char* subject;
		bool path_line;
	} cases[] = {
		{"https://cdn.example/Resources/a.txt.zip", false},
		{"http://10.0.0.1/Resources/a.txt.zip", false},
		{"", false},
		{"Resources/default data/a.txt", true},
		{"/home/pilot/Skyvane 12/Resources/a.txt", true},
	};
	// Web addresses and an empty subject give no path line. Other subjects, relative or absolute,
	// are shown after "Path: ", and the problem then gets its own introduction.
	for (const auto& c : cases)
	{
		e.subject = c.subject;
		const std::string text = UTIL_cancel_install_text(e, "The download failed.", "What now?");
		if (c.path_line)
			EXPECT_EQ(text, std::string("The download failed.\n\nPath: ") + c.subject +
					"\n\nThe technical problem was: Couldn't connect to server.\n\nWhat now?");
		else
			EXPECT_EQ(text, "The download failed.\n\nCouldn't connect to server.\n\nWhat now?") << c.subject;
	}

	// The question itself, over the engine's (empty) error.
	log_capture log;
	scripted_host host;
	// The answers are used in order: true cancels the installation, false goes on.
	host.abort_answers = {true, false};
	EXPECT_TRUE(UTIL_cancel_install("Stopped.", "Cancel or go on?", "Cancel", "Stop now.", "Continue", "Go on."));
	EXPECT_FALSE(UTIL_cancel_install("Stopped.", "Cancel or go on?", "Cancel", "Stop now.", "Continue", "Go on."));
	EXPECT_NE(log.text().find("I/DLG: \tCANCEL INSTALLATION IN PROGRESS?\n"), std::string::npos) << log.text();
	EXPECT_NE(log.text().find("I/DLG: \tStopped.\n"), std::string::npos) << log.text();
}

TEST_F(InsUtil, HugeContentDeliveryDownloadsAreQuestioned)
{
	// The limit belongs to the large side: 31457280 kilobytes ask and one less does not. The other
	// two sources do not ask even at 40000000.
	struct
	{
		ins_data_src source;
		double kb;
		bool asks;
	} cases[] = {
		{ins_src_cdn, 31457279.0, false},
		{ins_src_cdn, 31457280.0, true},
		{ins_src_net, 40000000.0, false},
		{ins_src_dvd, 40000000.0, false},
	};
	for (const auto& c : cases)
	{
		// A new host for each case, so that calls holds just what this case asked.
		scripted_host host;
		host.abort_answers = {false}; // "Continue Install"
		sim_info.source = c.source;
		stg.download_total = c.kb;
		// True means go on, whether no question was needed or the user chose to continue.
		EXPECT_TRUE(UTIL_question_huge_dls()) << c.kb;
		EXPECT_EQ(!host.calls.empty(), c.asks) << c.source << " " << c.kb;
	}

	// Without a measured rate the time reads as the largest count, and the question is asked.
	log_capture log;
	scripted_host host;
	host.abort_answers = {true}; // "Change Scenery"
	sim_info.source = ins_src_cdn;
	stg.download_total = 40000000.0;
	stg.disk_total = 60000000.0;
	// The answer "Change Scenery" comes back as false, so the caller must not start the
	// installation.
	EXPECT_FALSE(UTIL_question_huge_dls());
	EXPECT_NE(log.text().find("I/DLG: \tLONG INSTALLATION TIME EXPECTED\n"), std::string::npos) << log.text();
	EXPECT_NE(log.text().find("This will take approximately 2147483647 hours to complete, and it will consume 60.0 GB "
							  "on your hard drive."),
		std::string::npos)
		<< log.text();
}

// Russian and Ukrainian put the time, in the case its count gives it ("21 минута", "2 минуты",
// "5 минут"), after a word that governs no case: both screens that show it read right for every
// count, with the real tables and the time and rate texts those screens use.
TEST_F(InsUtil, RussianAndUkrainianTimesReadRightForEveryCount)
{
	struct
	{
		language lang;
		int n; // minutes, and as many download servers
		const char* install_step;
		const char* large_download; // followed by the size and "."
	} cases[] = {
		{lang_russian, 1, "До конца установки примерно 60 секунд, загрузка со скоростью 100 КБ/с с 1 сервера.",
			"Примерное время установки: 60 секунд; на жёстком диске потребуется "},
		{lang_russian, 2, "До конца установки примерно 2 минуты, загрузка со скоростью 200 КБ/с с 2 серверов.",
			"Примерное время установки: 2 минуты; на жёстком диске потребуется "},
		{lang_russian, 5, "До конца установки примерно 5 минут, загрузка со скоростью 500 КБ/с с 5 серверов.",
			"Примерное время установки: 5 минут; на жёстком диске потребуется "},
		{lang_russian, 21, "До конца установки примерно 21 минута, загрузка со скоростью 2100 КБ/с с 21 сервера.",
			"Примерное время установки: 21 минута; на жёстком диске потребуется "},
		{lang_russian, 22, "До конца установки примерно 22 минуты, загрузка со скоростью 2200 КБ/с с 22 серверов.",
			"Примерное время установки: 22 минуты; на жёстком диске потребуется "},
		{lang_ukrainian, 1,
			"До кінця встановлення приблизно 60 секунд, завантаження зі швидкістю 100 КБ/с з 1 сервера.",
			"Приблизний час встановлення: 60 секунд; на жорсткому диску знадобиться "},
		{lang_ukrainian, 2,
			"До кінця встановлення приблизно 2 хвилини, завантаження зі швидкістю 200 КБ/с з 2 серверів.",
			"Приблизний час встановлення: 2 хвилини; на жорсткому диску знадобиться "},
		{lang_ukrainian, 5,
			"До кінця встановлення приблизно 5 хвилин, завантаження зі швидкістю 500 КБ/с з 5 серверів.",
			"Приблизний час встановлення: 5 хвилин; на жорсткому диску знадобиться "},
		{lang_ukrainian, 21,
			"До кінця встановлення приблизно 21 хвилина, завантаження зі швидкістю 2100 КБ/с з 21 сервера.",
			"Приблизний час встановлення: 21 хвилина; на жорсткому диску знадобиться "},
		{lang_ukrainian, 22,
			"До кінця встановлення приблизно 22 хвилини, завантаження зі швидкістю 2200 КБ/с з 22 серверів.",
			"Приблизний час встановлення: 22 хвилини; на жорсткому диску знадобиться "},
	};
	// Clears the loaded translation when the test ends, so later tests see English texts again.
	struct english_again
	{
		~english_again() { UTL_translate_clear(); }
	} restore;
	sim_info.source = ins_src_cdn;
	stg.download_total = 40000000.0;
	stg.disk_total = 60000000.0;
	for (const auto& c : cases)
	{
		// Names the language and the count in a failure message, since the loop runs the same
		// checks for ten cases.
		SCOPED_TRACE(std::string(kLangInfo[c.lang].iso_639) + " " + std::to_string(c.n));
		UTL_translate_load(c.lang);
		// One minute is 60 seconds, below the change at 120, so the first case of each language
		// reads in seconds and the others in minutes.
		const float seconds = 60.0f * (float)c.n;

		any_run_install_figures f{3, 10, 0.3f, "x", {}, 0.0f, 0.0f, 0};
		// Adds n servers at 100 KB/s each, so the count of servers and the total rate grow
		// together.
		for (int i = 0; i < c.n; ++i)
			f.rates.push_back({"S" + std::to_string(i), 100.0f});
		// Chosen so that dividing by the total rate gives the wanted time back. For 21: 1260 s *
		// 2100 KB/s = 2646000 KB, and 2646000 / 2100 = 1260 s, which is 21 minutes.
		f.to_download = seconds * 100.0f * (float)c.n;
		const std::string message = any_run_install_describe(f).message;
		// Compares the first paragraph alone. Without a blank line find returns npos, and substr
		// then takes the whole message.
		EXPECT_EQ(message.substr(0, message.find("\n\n")), c.install_step);

		// Half a second over the count, so that the rate's rounding cannot take a unit off.
		s_cdn_rate_bytes_sec = (float)(stg.download_total * 1000.0 / (seconds + 0.5));
		log_capture log;
		scripted_host host;
		host.abort_answers = {false};
		EXPECT_TRUE(UTIL_question_huge_dls());
		// The size goes through the formatter while the translation is loaded, so its unit is in
		// the language under test.
		const std::string sentence = c.large_download + UTIL_format_kilobytes(stg.disk_total) + ".";
		// The line breaks in the search text make sure that the sentence begins its own paragraph
		// and that nothing follows it on the line.
		EXPECT_NE(log.text().find("\n\n" + sentence + "\n"), std::string::npos) << log.text();
	}
}

TEST_F(InsUtil, SimulatorFolderNeedsAllFourFolders)
{
	// A folder counts when its name contains the word, so "Old Airfoils Backup" will do. Case
	// matters, and a plain file called "Airfoils" is not enough.
	struct
	{
		std::vector<std::string> entries; // a trailing "/" makes a folder
		bool sim;
	} cases[] = {
		{{"Resources/", "Output/", "Instructions/", "Old Airfoils Backup/"}, true},
		{{"My Resources 2/", "Output logs/", "Instructions/", "Airfoils/", "notes.txt"}, true},
		{{"Resources/", "Output/", "Instructions/"}, false},
		{{"Resources/", "Output/", "Instructions/", "Airfoils"}, false}, // a file
		{{"resources/", "Output/", "Instructions/", "Airfoils/"}, false},
		{{}, false},
	};
	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
	{
		// Each case gets its own folder, so entries of an earlier case cannot complete a later
		// one.
		dest_dir_path = dir.path() + "/case" + std::to_string(i) + "/";
		std::filesystem::create_directories(dest_dir_path);
		// Both arms of the conditional must have the same type; the cast to void drops the bool
		// that create_directories returns.
		for (const std::string& e : cases[i].entries)
			e.back() == '/' ? (void)std::filesystem::create_directories(dest_dir_path + e)
							: dir.write("case" + std::to_string(i) + "/" + e, "x");
		EXPECT_EQ(path_is_to_a_sim(), cases[i].sim) << "case " << i;
	}
}

// Disc searches pointed at folders of the test.
class InsDisc : public InsUtil
{
protected:
	void SetUp() override
	{
		InsUtil::SetUp();
		saved_places = dvd_places;
		saved_disk = current_disk;
		// An empty mount table keeps discs really mounted on the machine out of the search; just
		// the two folders below are looked at.
		dvd_places.mount_table = dir / "mtab";
		dir.write("mtab", "");
		dvd_places.mount_folders = {dir / "disc1/", dir / "disc2/"};
		dvd_places.unpack_folder = dir / "unpack/";
		std::filesystem::create_directories(dvd_places.unpack_folder);
		// Forgets what an earlier scan reported. Findings are logged when they change, so an old
		// result could swallow the first line a test waits for.
		UTIL_scan_dvd_reset();
	}
	void TearDown() override
	{
		// Applies to the disc tests as a group: a scan or check that shows an alert fails here.
		EXPECT_TRUE(alerts.seen.empty());
		dvd_places = saved_places;
		current_disk = saved_disk;
		// A scan fills the global sim_info, so it is reset before the next test.
		ins_globals_reset();
		UTIL_scan_dvd_reset();
		UTL_lang_reset_for_tests();
		InsUtil::TearDown();
	}

	// A product disc in disc<n> whose manifest lists one file.
	void product_disc(int n)
	{
		const std::string d = "disc" + std::to_string(n) + "/";
		// The two versions differ on purpose: the root file says 1200 and the manifest 1100. The
		// scan test expects 1100 in the log, so the version has to come from the manifest.
		dir.write(d + "dvd_version.txt", "I\n1200 Version\nDVD\nVERSION Skyvane 12 DVD\n");
		dir.write("stage/directory.txt", "I\n1100 Version\nINSTALLER\nDISK 1\n"
										 "FILE 0 5 0 0 0 0 1 1 0123456789abcdef0123456789abcdef Resources/a.txt\n");
		// The folder has the same name as in the root file's VERSION line.
		std::filesystem::create_directories(dir / (d + "Skyvane 12 DVD"));
		// The manifest is written outside the disc and placed on it zipped. A failed ASSERT leaves
		// this helper but not the calling test.
		ASSERT_TRUE(file_to_zip(dir / "stage/directory.txt", dir / (d + "Skyvane 12 DVD/directory.txt.zip")).ok());
	}

	static int count(const std::string& text, const std::string& what)
	{
		int n = 0;
		// Moves on by one character after a match, so overlapping matches count too.
		for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
			++n;
		return n;
	}

	dvd_search_places saved_places;
	int saved_disk = -1;
	skv_test::recorded_alerts alerts;
};

TEST_F(InsDisc, ScanLogsWhatItFoundWhenItChanges)
{
	log_capture log;
	std::filesystem::create_directories(dir / "disc2");
	dir.write("disc2/dvd_version.txt", "not a disc of ours\n");
	// Two scans with the same finding must give one line.
	UTIL_scan_dvd();
	UTIL_scan_dvd();
	EXPECT_EQ(count(log.text(), "I/DVD: Found a non-Skyvane DVD at path " + dir / "disc2/" + "\n"), 1) << log.text();

	// The folder is removed along with the scan's results, so the next scan starts without a disc
	// and has a change to report.
	sim_info.clear();
	std::filesystem::remove_all(dir / "disc2");
	UTIL_scan_dvd();
	UTIL_scan_dvd();
	EXPECT_EQ(count(log.text(), "I/DVD: No Skyvane DVD found\n"), 1) << log.text();

	product_disc(1);
	// Set to a value the scan has to overwrite, so the check for 0 below proves that it did.
	current_disk = -2;
	UTIL_scan_dvd();
	EXPECT_EQ(current_disk, 0);
	EXPECT_EQ(sim_info.file_list.size(), 1u);
	UTIL_scan_dvd(); // nothing changed
	const std::string found = "I/DVD: Found Skyvane DVD at path " + dir / "disc1/" + ": Skyvane 12 DVD, version 1100\n";
	EXPECT_EQ(count(log.text(), found), 1) << log.text();
	// Three lines for six scans: a foreign disc, no disc and the product disc.
	EXPECT_EQ(count(log.text(), "I/DVD: "), 3) << log.text();
}

TEST_F(InsDisc, VerifyFindsTheDiscHoldingTheWantedPackage)
{
	std::filesystem::create_directories(dir / "disc1");
	dir.write("disc1/dvd_version.txt", "x");
	dir.write("disc2/dvd_version.txt", "x");
	dir.write("disc2/Skyvane 12 DVD/Resources/b.txt", "package");
	// Both folders hold the file, and the first one in mount_folders wins.
	EXPECT_EQ(UTIL_locate_dvd_by_root_file("dvd_version.txt"), dir / "disc1/");
	EXPECT_EQ(dvd_has_key_file(dir / "disc2/"), 1);

	// A package is looked for at disc folder, base_path and file path joined, which for b.txt is
	// the file written to disc2 above.
	sim_info.base_path = "Skyvane 12 DVD";
	// Disc -1 marks a file that needs no disc: the check succeeds and current_disk becomes -1,
	// although a.txt lies in neither folder.
	add_file("Resources/a.txt", "0123456789abcdef0123456789abcdef").disc = -1;
	add_file("Resources/b.txt", "0123456789abcdef0123456789abcdef").disc = 2;
	add_file("Resources/c.txt", "0123456789abcdef0123456789abcdef").disc = 3;

	current_disk = -2;
	// want_file_disk is an index into the file list, not a disc number: 0, 1 and 2 are a.txt,
	// b.txt and c.txt.
	want_file_disk = 0;
	EXPECT_TRUE(UTIL_verify_disk());
	EXPECT_EQ(current_disk, -1);

	want_file_disk = 1;
	// disc1 comes first but lacks the package, so the search goes on to disc2 and takes over the
	// disc number listed for the file.
	EXPECT_TRUE(UTIL_verify_disk());
	EXPECT_EQ(current_disk, 2);
	EXPECT_EQ(sim_info.dvd_path, dir / "disc2/");

	want_file_disk = 2; // on no mounted disc
	EXPECT_FALSE(UTIL_verify_disk());
	// A failed search leaves the disc number and path of the last success in place, so the return
	// value is the one sign of failure.
	EXPECT_EQ(current_disk, 2);
	EXPECT_EQ(sim_info.dvd_path, dir / "disc2/");
}

} // namespace
