/*
 * Exercises the preference scanner, and the preference sets stored through it, with real files in
 * temporary folders. The scanner tests write or hand-craft a file, open a scan_class on it for
 * reading or writing, and check which values arrive. The second fixture adds a private home and
 * working folder and drives pref_class, so that process-wide settings travel to disk and back.
 * Both fixtures replace the global command line and capture alerts, because options can override
 * stored values and a key read twice raises an alert.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/installer/stg.h"
#include "core/files/UTL_lang.h"
#include "core/files/translate.h"
#include "core/installer/http_req.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/sysinfo.h"
#include "core/ui/alert.h"
#include "core/ui/pref_class.h"
#include "core/ui/scan_class.h"
#include "kit/temp_dir.h"

namespace {

// The header a written file starts with, which hand-made bodies also need before their keys are
// read.
const std::string k_header = "I\n10 Version\n";

// Replaces the global command line by a program name followed by the given options. The object is
// rebuilt first, so options from an earlier call do not pile up.
void set_options(std::initializer_list<const char*> options)
{
	// The first argument is the program's name by convention, so the options start at index 1.
	std::vector<const char*> argv{"skyvane-installer"};
	argv.insert(argv.end(), options.begin(), options.end());
	cmdline = UTL_cmdline();
	cmdline.init_unix((int)argv.size(), argv.data());
}

// Every test gets its own folder, a plain command line and captured alerts.
class Scanner : public ::testing::Test
{
protected:
	void SetUp() override
	{
		cmdline = UTL_cmdline();
		// Installing a sink returns the previous one, which TearDown puts back.
		m_saved_sink = MACIBM_set_alert_sink([this](const MACIBM_alert_record& r) { alerts.push_back(r); });
	}
	void TearDown() override
	{
		// The installed lambda holds this fixture's address, so it has to go before the fixture is
		// destroyed.
		MACIBM_set_alert_sink(m_saved_sink);
		cmdline = UTL_cmdline();
	}
	// Each call reuses the name p.prf, so a loop can put one body after another at the same path.
	std::string file(const std::string& body)
	{
		dir.write("p.prf", body);
		return dir / "p.prf";
	}

	skv_test::temp_dir dir;
	std::vector<MACIBM_alert_record> alerts;

private:
	MACIBM_alert_sink m_saved_sink;
};

// The last entry has an empty name: value 2 is in the table, yet writing it produces no line.
const enum_pair_t k_modes[] = {{"windowed", 0}, {"full", 1}, {"", 2}};

// All typed operations over one set of values, in either direction.
struct values
{
	bool b = false;
	int i = 0;
	double d = 0.0;
	float f = 0.0f;
	std::string s;
	// Holds seven characters and the terminator, which "seven!!" fills exactly.
	char buf[8] = {};
	char empty_buf[4] = {};
	uint64_t x = 0;
	int e = 0;
	int arr[3] = {};
	std::vector<float> vec = std::vector<float>(2, 0.0f);

	// Serves both directions: the mode given to the scan_class decides whether a call stores the
	// value or fills it. Sharing the function keeps the keys of writer and reader the same.
	void io(scan_class& p)
	{
		p.bol_io(&b, "b");
		p.int_io(&i, "i");
		p.dob_io(&d, "d");
		p.flt_io(&f, "f");
		p.stl_io(&s, "s");
		p.str_io(buf, sizeof(buf), "buf");
		p.str_io(empty_buf, sizeof(empty_buf), "empty_buf");
		p.x64_io(&x, "x");
		p.enum_io(&e, k_modes, 3, "e");
		// Under this prefix the last array element gets the key 3/arr/2. Without the matching pop,
		// the vector's keys would start with 3/ as well.
		p.push_prefix(3);
		p.array_io(arr, 3, "arr");
		p.pop_prefix();
		p.vector_io(&vec, "vec");
	}
};

} // namespace

// Checks the text between writing and reading, since a reader and a writer that shared the same
// mistake would still agree with each other.
TEST_F(Scanner, RoundTripRestoresEveryTypedValue)
{
	values out;
	out.b = true;
	out.i = -42;
	out.d = 1234.5;
	out.f = -0.25f;
	// The trailing blanks show that a string value runs to the end of its line and is not trimmed.
	out.s = "a host with spaces  ";
	std::strcpy(out.buf, "seven!!");
	// The largest 64-bit value does not fit a signed integer, so a signed conversion on the way
	// would show.
	out.x = std::numeric_limits<uint64_t>::max();
	out.e = 1;
	out.arr[0] = 7, out.arr[2] = 9;
	out.vec = {1.5f, 2.5f};
	{
		// The inner scope destroys the writer before the file is opened again, so its output is
		// complete by then.
		scan_class w(dir / "p.prf", IO_write);
		out.io(w);
	}
	const std::string text = dir.read("p.prf");
	EXPECT_EQ(text.substr(0, k_header.size()), k_header);
	// An empty character buffer still writes its key and a blank, which is what lets the reader
	// clear the old content below.
	EXPECT_NE(text.find("\nempty_buf \n"), std::string::npos);
	EXPECT_NE(text.find("\n3/arr/2 9\n"), std::string::npos);
	EXPECT_NE(text.find("\nvec/1 2.500000\n"), std::string::npos);
	EXPECT_NE(text.find("\nd 1234.500000\n"), std::string::npos);

	values in;
	std::strcpy(in.empty_buf, "old");
	scan_class r(dir / "p.prf", IO_read);
	in.io(r);
	EXPECT_EQ(in.b, true);
	EXPECT_EQ(in.i, -42);
	EXPECT_DOUBLE_EQ(in.d, 1234.5);
	EXPECT_FLOAT_EQ(in.f, -0.25f);
	EXPECT_EQ(in.s, "a host with spaces  ");
	EXPECT_STREQ(in.buf, "seven!!");
	EXPECT_STREQ(in.empty_buf, "");
	EXPECT_EQ(in.x, out.x);
	EXPECT_EQ(in.e, 1);
	EXPECT_EQ(in.arr[0], 7);
	EXPECT_EQ(in.arr[2], 9);
	EXPECT_EQ(in.vec, out.vec);
	EXPECT_TRUE(alerts.empty());
}

TEST_F(Scanner, EmptyValuesAndTablesWriteNothingOrAKeyAlone)
{
	{
		// The third argument puts the UNSAFE line after the header, as the expected text shows.
		scan_class w(dir / "p.prf", IO_write, true);
		std::string empty;
		std::vector<int> none;
		// Value 2 has an empty name and 5 is not in the table; neither leaves a line in the file.
		int unnamed = 2, unknown = 5;
		// Unlike str_io, stl_io writes no key for an empty string and reports false.
		EXPECT_FALSE(w.stl_io(&empty, "s"));
		w.vector_io(&none, "v");
		w.enum_io(&unnamed, k_modes, 3, "e1");
		w.enum_io(&unknown, k_modes, 3, "e2");
		w.enum_io(&unknown, nullptr, 0, "e3");
		int bpp = 32;
		w.push_prefix(3);
		w.int_io(&bpp, "m_bpp");
		// Prefixes nest and are joined by slashes, so "deep" becomes 3/inner/deep.
		w.push_prefix("inner");
		w.int_io(&bpp, "deep");
		w.pop_prefix();
		w.pop_prefix();
		w.pop_prefix(); // one too many changes nothing
		w.int_io(&bpp, "top");
	}
	EXPECT_EQ(dir.read("p.prf"), k_header + "UNSAFE\n3/m_bpp 32\n3/inner/deep 32\ntop 32\n");
	std::string kept = "kept";
	scan_class r(dir / "p.prf", IO_read);
	// A key that is absent leaves the target as it was, so callers can preset their defaults.
	EXPECT_FALSE(r.stl_io(&kept, "s"));
	EXPECT_EQ(kept, "kept");
	EXPECT_FALSE(r.has_key("UNSAFE"));
}

TEST_F(Scanner, SmallBuffersAndUnknownNamesReadWhatFits)
{
	scan_class r(file(k_header + "buf abcdefghij\ne full\ne2 other\n"), IO_read);
	// Filled without a terminator, so the comparison holds only if the read adds one: of ten
	// letters, three and the NUL fit.
	char buf[4] = {'x', 'x', 'x', 'x'};
	EXPECT_TRUE(r.str_io(buf, sizeof(buf), "buf"));
	EXPECT_STREQ(buf, "abc");
	// A buffer of size 0 has no room even for the terminator, so the read is refused although the
	// key exists.
	EXPECT_FALSE(r.str_io(buf, 0, "buf"));
	int e = -1;
	EXPECT_FALSE(r.enum_io(&e, nullptr, 0, "e"));
	EXPECT_TRUE(r.enum_io(&e, k_modes, 3, "e"));
	EXPECT_EQ(e, 1);
	EXPECT_FALSE(r.enum_io(&e, k_modes, 3, "e2")); // a name the table lacks
	EXPECT_EQ(e, 1);
}

TEST_F(Scanner, HeadersAndLayoutsThatReadOrNot)
{
	// The variable starts at -1, so -1 means the file was not accepted, 0 that the key exists
	// without a usable number, and 5 that the line was read. The explicit lengths 9 and 8 keep the
	// bytes after a leading NUL, where a plain literal would end.
	struct { const char* name; std::string body; int expect; } cases[] = {
		{"plain", k_header + "i 5\n", 5},
		{"version text after the number", "I\n10 Version of something\ni 5\n", 5},
		{"big-endian marker", "A\n10 Version\ni 5\n", 5},
		{"byte-order mark and CRLF", "\xEF\xBB\xBFI\r\n10 Version\r\n\r\n  i 5\r\n", 5},
		{"blank lines and tabs", k_header + "\n\n\t  i\t5\n\n", 5},
		{"skipped lines", k_header + "UNSAFE i 9\nAUTO_UPDATE i 8\ni 5\nUNSAFE\n", 5},
		{"version 9", "I\n9 Version\ni 5\n", -1},
		{"version 11", "I\n11 Version\ni 5\n", -1},
		{"no header", "i 5\n", -1},
		{"empty", "", -1},
		{"binary", std::string("\0\x01\xff\xfe i 5\n", 9), -1},
		{"long line", k_header + "big " + std::string(100000, 'x') + "\ni 5", 5},
		{"no value", k_header + "i\n", 0},
		{"not a number", k_header + "i many\n", 0},
		{"a line that starts with a NUL", k_header + std::string("\0 x\ni 5\n", 8), 5},
	};
	for (auto& c : cases)
	{
		int i = -1;
		scan_class r(file(c.body), IO_read);
		r.int_io(&i, "i");
		EXPECT_EQ(i, c.expect) << c.name;
	}
	int i = -1;
	// A missing file and a folder path behave like an empty set: reads return false, keep the
	// target and raise no alert.
	scan_class missing(dir / "nothing.prf", IO_read);
	EXPECT_FALSE(missing.int_io(&i, "i"));
	scan_class folder(dir.path() + "/", IO_read);
	EXPECT_FALSE(folder.int_io(&i, "i"));
	EXPECT_EQ(i, -1);
	EXPECT_TRUE(alerts.empty());
}

TEST_F(Scanner, CommandLineOverridesAndDuplicateKeys)
{
	const std::string path = file(k_header + "other 1\n_lang 7\n_lang 8\n");
	ASSERT_EQ(alerts.size(), 0u);
	{
		scan_class r(path, IO_read);
		// The alert comes from opening the file, before a key is asked for. Both value slots hold
		// "8", the later of the two lines.
		ASSERT_EQ(alerts.size(), 1u);
		EXPECT_EQ(alerts[0].mode, 1);
		EXPECT_EQ(alerts[0].text[0], "ERROR: A prefs tag is being read twice!");
		EXPECT_EQ(alerts[0].text[1], "_lang");
		EXPECT_EQ(alerts[0].text[2], "8");
		EXPECT_EQ(alerts[0].text[3], "8");
		int lang = 0;
		EXPECT_TRUE(r.int_io(&lang, "_lang"));
		EXPECT_EQ(lang, 8); // the later line wins
	}
	// The first option overrides a stored key, the second supplies one that the file lacks.
	set_options({"--pref:_lang=3", "--pref:missing=12"});
	scan_class r(path, IO_read);
	int lang = 0, missing = 0;
	EXPECT_TRUE(r.int_io(&lang, "_lang"));
	EXPECT_TRUE(r.int_io(&missing, "missing"));
	EXPECT_EQ(lang, 3);
	EXPECT_EQ(missing, 12);
	// An option without a value still counts as present and reads as 0, replacing both the stored
	// 8 and the 3 left in the variable.
	set_options({"--pref:_lang"});
	scan_class r2(path, IO_read);
	EXPECT_TRUE(r2.int_io(&lang, "_lang"));
	EXPECT_EQ(lang, 0);
}

TEST_F(Scanner, SixtyFourBitValuesReadPlaceByPlace)
{
	// A character that is no digit adds nothing but keeps its place: "1a3" gives 100 + 0 + 3 =
	// 103, and the minus of "-5" vanishes. An empty value reads as 0 and still counts as found.
	struct { const char* text; uint64_t value; } cases[] = {
		{"0", 0}, {"1a3", 103}, {"18446744073709551615", 18446744073709551615ull}, {"-5", 5}, {"", 0},
		{"18446744073709551616", 0}, // wraps
	};
	for (auto& c : cases)
	{
		uint64_t v = 77;
		scan_class r(file(k_header + "x " + c.text + "\n"), IO_read);
		EXPECT_TRUE(r.x64_io(&v, "x")) << c.text;
		EXPECT_EQ(v, c.value) << c.text;
	}
}

namespace {
// A private home and working folder, English, no beta, no proxy.
class PrefSets : public Scanner
{
protected:
	void SetUp() override
	{
		Scanner::SetUp();
		const char* h = std::getenv("HOME");
		// An unset HOME and an empty one are different states, so the flag is kept beside the
		// text.
		m_had_home = h != nullptr;
		if (h)
			m_home = h;
		setenv("HOME", home.path().c_str(), 1);
		char cwd[4096];
		// An empty string records that the folder could not be determined, and TearDown then skips
		// the return.
		m_cwd = getcwd(cwd, sizeof(cwd)) ? cwd : "";
		// The screen-resolution file is found relative to the working folder, so this keeps it out
		// of the real one.
		ASSERT_EQ(chdir(work.path().c_str()), 0);
		m_lang = g_system_info.language;
		g_system_info.language = 0;
		stg.get_beta = 0;
		UTL_set_proxy_host("");
	}
	void TearDown() override
	{
		if (m_had_home)
			setenv("HOME", m_home.c_str(), 1);
		else
			unsetenv("HOME");
		if (!m_cwd.empty())
		{
			EXPECT_EQ(chdir(m_cwd.c_str()), 0);
		}
		g_system_info.language = m_lang;
		UTL_translate_clear();
		stg.get_beta = 0;
		UTL_set_proxy_host("");
		// Runs last, the reverse of SetUp, so alerts stay captured while the settings are put
		// back.
		Scanner::TearDown();
	}
	std::string prefs_file() const { return home.read(".sky-vane/Skyvane Installer.prf"); }

	// Members are destroyed after TearDown, so the process has left the working folder before it
	// is removed.
	skv_test::temp_dir home, work;

private:
	bool m_had_home = false;
	std::string m_home, m_cwd;
	int m_lang = -1;
};
} // namespace

TEST_F(PrefSets, FirstRunKeepsDefaultsAndShutdownWritesTheFile)
{
	pref_class::IO_set(pref_installer, IO_read, 0);
	pref_class::IO_set(pref_folder, IO_read, 0);
	EXPECT_EQ(g_system_info.language, 0);
	EXPECT_EQ(stg.get_beta, 0);
	pref_class::save_prefs();
	// Defaults are written out as well, while an empty proxy gets no _proxy_host line.
	EXPECT_EQ(prefs_file(), "I\n10 Version\n_lang 0\n_get_beta 0\n");
	EXPECT_EQ(pref_class::get_path_for_current_app_settings(), home.path() + "/.sky-vane/Skyvane Installer.prf");
	EXPECT_TRUE(alerts.empty());
}

TEST_F(PrefSets, ProxyAndBetaSurviveARoundTrip)
{
	stg.get_beta = 1;
	UTL_set_proxy_host("proxy host  with spaces:8080");
	pref_class::save_prefs();
	EXPECT_EQ(prefs_file(), "I\n10 Version\n_lang 0\n_get_beta 1\n_proxy_host proxy host  with spaces:8080\n");
	// Cleared so that the values checked below can only come from the file.
	stg.get_beta = 0;
	UTL_set_proxy_host("");
	pref_class::IO_set(pref_installer, IO_read, 0);
	std::string proxy;
	UTL_get_proxy_host(proxy);
	EXPECT_EQ(proxy, "proxy host  with spaces:8080");
	EXPECT_EQ(stg.get_beta, 1);
}

// The file may hold a proxy's user and password: written 0600 whatever the umask, also over a
// leftover temporary file that others could read, and in the screen-resolution folder the save makes.
TEST_F(PrefSets, PreferenceFilesAreWrittenPrivate)
{
	// With a mask of 0 the system takes no permission bits away, so a result of 0600 must come
	// from the writer itself.
	const mode_t old_mask = umask(0);
	home.write(".sky-vane/Skyvane Installer.prf.tmp", "stale");
	ASSERT_EQ(chmod((home / ".sky-vane/Skyvane Installer.prf.tmp").c_str(), 0666), 0);
	// Creates Output but not its preferences subfolder, which the save has to make.
	work.write("Output/.keep", "");
	UTL_set_proxy_host("user:secret@proxy:8080");
	pref_class::save_prefs();
	const int found = g_system_info.prefs_found;
	pref_class::IO_set(pref_screen_res, IO_write, 0);
	g_system_info.prefs_found = found;
	// The mask belongs to the whole process, so it is restored before the checks that may leave
	// the test early.
	umask(old_mask);
	EXPECT_TRUE(alerts.empty());
	for (const std::string& path : {home / ".sky-vane/Skyvane Installer.prf", work / "Output/preferences/Skyvane Screen Res.prf"})
	{
		struct stat st;
		ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
		EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
	}
	EXPECT_NE(prefs_file().find("_proxy_host user:secret@proxy:8080"), std::string::npos);
}

TEST_F(PrefSets, StoredLanguageIsClampedAndTheCommandLineWins)
{
	// Stored values are limited to 0 through 10: 42 becomes 10 and -1 becomes 0. The second case
	// starts at 5 so that the change to 0 is visible.
	struct { const char* stored; int before; int after; } cases[] = {{"42", 0, 10}, {"-1", 5, 0}, {"3", 0, 3}};
	for (auto& c : cases)
	{
		home.write(".sky-vane/Skyvane Installer.prf", "I\n10 Version\n_lang " + std::string(c.stored) + "\n");
		g_system_info.language = c.before;
		pref_class::IO_set(pref_installer, IO_read, 0);
		EXPECT_EQ(g_system_info.language, c.after) << c.stored;
	}
	// The file still holds language 3 from the last case; with --lang given, the read leaves the
	// current 0 alone.
	set_options({"--lang=fr"});
	g_system_info.language = 0;
	pref_class::IO_set(pref_installer, IO_read, 0);
	EXPECT_EQ(g_system_info.language, 0);
}

TEST_F(PrefSets, NoSaveAndFailedWritesLeaveTheOldFile)
{
	const std::string old = "I\n10 Version\n_lang 2\n_get_beta 1\n";
	home.write(".sky-vane/Skyvane Installer.prf", old);
	set_options({"--no_save_prefs"});
	pref_class::save_prefs();
	EXPECT_EQ(prefs_file(), old);

	// The temporary file cannot be made: the old file stays whole and the user is told.
	cmdline = UTL_cmdline();
	// A folder under the temporary name blocks creating the file there, even for a user whom
	// permissions would not stop.
	ASSERT_EQ(mkdir((home / ".sky-vane/Skyvane Installer.prf.tmp").c_str(), 0700), 0);
	pref_class::save_prefs();
	EXPECT_EQ(prefs_file(), old);
	EXPECT_EQ(alerts.size(), 1u);
	rmdir((home / ".sky-vane/Skyvane Installer.prf.tmp").c_str());
}

TEST_F(PrefSets, ScreenResolutionFileKeepsItsFlags)
{
	const bool dump = UTL_translate_get_dump_untran_strings();
	g_system_info.prefs_found = 0;
	UTL_translate_set_dump_untran_strings(true);
	work.write("Output/preferences/.keep", "");
	// The last argument is the value stored as _use_vsync1.
	pref_class::IO_set(pref_screen_res, IO_write, 1);
	EXPECT_EQ(work.read("Output/preferences/Skyvane Screen Res.prf"),
		"I\n10 Version\nUNSAFE\n_use_vsync1 1\n_prefs_found 1\n_dump_untran_strings 1\n");
	g_system_info.prefs_found = 0;
	UTL_translate_set_dump_untran_strings(false);
	pref_class::IO_set(pref_screen_res, IO_read, 0);
	EXPECT_EQ(g_system_info.prefs_found, 1);
	EXPECT_TRUE(UTL_translate_get_dump_untran_strings());
	UTL_translate_set_dump_untran_strings(dump);
	g_system_info.prefs_found = 0;

	// The window configuration record carries the same vertical-sync setting.
	v10_window_config_prefs record;
	// An unlikely value, so the 0 expected below must have been taken from the global.
	record.vsync = -7;
	const int vsync = g_wmgr_vsync;
	g_wmgr_vsync = 0;
	EXPECT_EQ(MACIBM_get_prefs_for_current_config(record).vsync, 0);
	g_wmgr_vsync = vsync;
}

// The start-up language read goes through the scanner like any read: a twice-read key is
// alerted there, and again by the full read of the installer preferences.
TEST_F(PrefSets, LanguageReadAlertsATwiceReadKeyLikeAnyRead)
{
	home.write(".sky-vane/Skyvane Installer.prf", "I\n10 Version\n_lang 3\n_get_beta 0\n_get_beta 1\n");
	EXPECT_EQ(UTL_get_language_from_prefs(), 3);
	ASSERT_EQ(alerts.size(), 1u);
	EXPECT_EQ(alerts[0].text[0], "ERROR: A prefs tag is being read twice!");
	EXPECT_EQ(alerts[0].text[1], "_get_beta");
	// Opens the file a second time, which adds a second alert; the later _get_beta line wins
	// again.
	pref_class::IO_set(pref_installer, IO_read, 0);
	ASSERT_EQ(alerts.size(), 2u);
	EXPECT_EQ(alerts[1].text[0], "ERROR: A prefs tag is being read twice!");
	EXPECT_EQ(alerts[1].text[1], "_get_beta");
	EXPECT_EQ(stg.get_beta, 1);
}
