// Start-up windows and monitor modes on synthetic monitors with a scripted display scale and
// mode list; nothing here switches the real screen mode.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "core/gfx/gfx_window_x11.h"
#include "core/ui/wmgr_prefs.h"
#include "kit/command_line.h"
#include "kit/frame_loop.h"
#include "kit/temp_dir.h"
#include "wmgr_test_util.h"

namespace {

struct mode
{
	int width, height, bpp, refresh;
};

// Adds scripted monitor hooks to the shared window fixture. A test sets scale and modes to choose
// what the hooks report, and reads switches to learn which mode changes were asked for.
class WmgrPrefs : public skv_test::wmgr_test
{
protected:
	void SetUp() override
	{
		wmgr_test::SetUp();
		wmgr_monitor_source source;
		// The hooks capture the fixture and read its fields when called, so a test can change
		// scale or modes after SetUp and the next call sees it.
		source.display_scale = [this] { return scale; };
		source.all_modes = [this](int monitor, void (*callback)(int, int, int, int, void*), void* ref) {
			for (const mode& m : modes)
				callback(m.width, m.height, m.bpp, m.refresh, ref);
		};
		// Records the request and reports success; the depth is dropped, so an entry reads
		// monitor, width, height, refresh.
		source.set_mode = [this](int monitor, int width, int height, int bpp, int refresh) {
			switches.push_back({monitor, width, height, refresh});
			return true;
		};
		wmgr_set_monitor_source(source);
	}
	void TearDown() override
	{
		// The installed hooks point into this fixture, which goes away after the test, so they are
		// replaced first. Resetting the command line keeps one test's options out of the next.
		wmgr_set_monitor_source({});
		skv_test::set_command_line({});
		wmgr_test::TearDown();
	}
	// Replaces the two monitors of the base fixture. Each entry is left, top, width, height, and
	// the entries are laid end to end because the call takes one flat array of four ints per
	// monitor.
	void monitors(std::vector<std::array<int, 4>> list)
	{
		std::vector<int> flat;
		for (const auto& m : list)
			flat.insert(flat.end(), m.begin(), m.end());
		UTL_set_synthetic_monitor_environment((int)list.size(), flat.data());
	}
	static std::array<int, 4> rect(const int* r) { return {r[0], r[1], r[2], r[3]}; }

	float scale = 1.0f;
	std::vector<mode> modes;
	std::vector<std::array<int, 4>> switches;
};

TEST_F(WmgrPrefs, DefaultRecordsFollowMonitorAndDisplayScale)
{
	struct row
	{
		std::array<int, 2> monitor;
		float scale;
		const char* option;
		std::array<int, 4> bounds;
		std::array<int, 2> full;
	};
	// The window is 800 x 700 times the scale, centred: on 1920 x 1080 the left edge is (1920 -
	// 800) / 2 = 560 and the top (1080 - 700) / 2 = 190. At 2.0 it needs 1600 x 1400, which 3840 x
	// 2160 holds but 1920 x 1080 does not, so that row falls back to the unscaled size. The large
	// row also picks a full-screen size; --window suppresses this and leaves the bounds alone.
	const row rows[] = {
		{{1920, 1080}, 1.0f, nullptr, {560, 190, 1360, 890}, {0, 0}},
		{{1920, 1080}, 2.0f, nullptr, {560, 190, 1360, 890}, {0, 0}},  // too small for 2.0
		{{3840, 2160}, 2.0f, nullptr, {1120, 380, 2720, 1780}, {2560, 1440}},
		{{3840, 2160}, 2.0f, "--window", {1120, 380, 2720, 1780}, {0, 0}},
		{{1280, 1024}, 1.0f, nullptr, {240, 162, 1040, 862}, {0, 0}},
	};
	// Larger than 2560 x 1440 both ways, or of another shape: not taken. Widest first.
	modes = {{3840, 2160, 32, 60}, {2560, 1600, 32, 60}, {1920, 1080, 32, 60}, {2560, 1440, 32, 60}};
	for (const row& r : rows)
	{
		monitors({{0, 0, r.monitor[0], r.monitor[1]}});
		scale = r.scale;
		skv_test::set_command_line(r.option ? std::vector<const char*>{r.option} : std::vector<const char*>{});
		const wmgr_window_records records = read_window_prefs("no such file.prf");
		ASSERT_EQ(records.size(), 1u);
		const skyvane_window_prefs& p = records[0].first;
		EXPECT_EQ(rect(p.window_bounds), r.bounds) << r.monitor[0] << " at " << r.scale;
		EXPECT_EQ(rect(p.arbitrary_bounds), r.bounds);
		EXPECT_EQ((std::array<int, 2>{p.x_res_full, p.y_res_full}), r.full) << r.monitor[0] << " at " << r.scale;
		EXPECT_EQ(p.mode, wmgr_mode_window);
		EXPECT_EQ(p.bpp, 32);
		EXPECT_EQ(p.hint, nullptr);
	}
}

TEST_F(WmgrPrefs, StartUpOpensOneCentredWindowThatQuitsWhenClosed)
{
	monitors({{0, 0, 1280, 1024}});
	// Starts away from 1 so that the check further down shows start-up setting the multiplier
	// itself.
	wins.pixel_multiplier = 2.0f;
	skv_test::log_capture log;
	wmgr_initialize_from_prefs();
	ASSERT_EQ(wmgr_count_windows(), 1);
	skyvane_window* w = wmgr_get_main_window();
	int os_bounds[4];
	w->get_os_bounds(os_bounds);
	EXPECT_EQ(rect(os_bounds), (std::array<int, 4>{240, 162, 1040, 862}));
	EXPECT_EQ(w->m_mode, wmgr_mode_window);
	EXPECT_EQ(os(w)->get_resizing_limits()[0], 800);
	EXPECT_EQ(os(w)->get_resizing_limits()[1], 600);
	EXPECT_EQ(os(w)->get_style(), gfx_window_style_fixed);
	EXPECT_EQ(w->m_close_handler, &dispatch_quit);
	EXPECT_EQ(w->m_close_data, nullptr);
	EXPECT_EQ(MACIBM_get_pixel_multiplier(), 1.0f);
	EXPECT_EQ(log.count("Monitor 0: { 0, 0, 1280, 1024 }"), 1);
	EXPECT_TRUE(switches.empty());
}

// The option gives one record per monitor, yet the windows open at 800 x 700 and not at monitor
// size: (1200 - 700) / 2 = 250 gives the first top edge, and the second window adds its monitor's
// left edge of 1920 to the centred 240.
TEST_F(WmgrPrefs, FullAllOpensOneWindowPerMonitor)
{
	skv_test::set_command_line({"--full_all"});
	const wmgr_window_records records = read_window_prefs("no such file.prf");
	ASSERT_EQ(records.size(), 2u);
	EXPECT_EQ(records[1].first.window_idx, 1);
	EXPECT_EQ(records[1].first.monitor, 1);
	wmgr_initialize_from_prefs();
	ASSERT_EQ(wmgr_count_windows(), 2);
	// Centred on 1920 x 1200 at the origin and on 1280 x 1024 to its right.
	int a[4], b[4];
	wmgr_get_nth_window(0)->get_os_bounds(a);
	wmgr_get_nth_window(1)->get_os_bounds(b);
	EXPECT_EQ(rect(a), (std::array<int, 4>{560, 250, 1360, 950}));
	EXPECT_EQ(rect(b), (std::array<int, 4>{1920 + 240, 162, 1920 + 1040, 862}));
	EXPECT_EQ(wmgr_get_nth_window(1)->m_monitor, 1);
	EXPECT_EQ(wmgr_get_nth_window(1)->m_close_handler, &dispatch_quit);
}

TEST_F(WmgrPrefs, SavedRecordsAreWrittenButNeverRestored)
{
	skv_test::temp_dir dir;
	skyvane_window* main = make(wmgr_mode_window, {100, 100, 500, 400});
	make(wmgr_mode_fullscreen, {0, 0, 10, 10}, wmgr_usage_panel_only, 1);
	make(wmgr_mode_window, {0, 0, 300, 300}, wmgr_usage_misc_popout, 0, 1);	// floating: not written
	const std::string path = dir / "positions.prf";
	wmgr_write_prefs_to_path(path);
	const std::string text = dir.read("positions.prf");
	// Index 2 of the bounds is the right edge, and m_is_fullscreen holds the name of the mode. The
	// newline added to each expected line makes the value match in full, so 500 cannot match the
	// start of 5000.
	for (const char* line : {"num_monitors 2", "monitor/0/m_window_bounds/2 500", "monitor/0/m_is_fullscreen wmgr_mode_window",
			 "monitor/1/m_usage wmgr_usage_panel_only", "monitor/1/m_x_res_full 1280", "monitor/1/m_refresh_rate 60"})
		EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << text;

	// The file holds two records, but reading it gives the single centred default, with 250 as its
	// top edge on the 1200-high monitor.
	const wmgr_window_records records = read_window_prefs(path);
	ASSERT_EQ(records.size(), 1u);
	EXPECT_EQ(rect(records[0].first.window_bounds), (std::array<int, 4>{560, 250, 1360, 950}));
	(void)main;
}

TEST_F(WmgrPrefs, ImportRefusesSetsItCannotShow)
{
	skv_test::temp_dir dir;
	make(wmgr_mode_window, {100, 100, 500, 400});
	make(wmgr_mode_window, {600, 100, 900, 400}, wmgr_usage_panel_only);
	const std::string two_windows = dir / "two.prf";
	wmgr_write_prefs_to_path(two_windows);
	EXPECT_FALSE(wmgr_import_monitor_config_file(two_windows));
	EXPECT_FALSE(wmgr_import_monitor_config_file(dir / "missing.prf"));
	EXPECT_EQ(wmgr_count_windows(), 2) << "a refused import changes nothing";

	// Leaves only the main window to be written, so one.prf has one record; the panel window made
	// after the export is the one the import has to close.
	delete wmgr_get_nth_window(1);
	const std::string one = dir / "one.prf";
	wmgr_write_prefs_to_path(one);
	make(wmgr_mode_window, {600, 100, 900, 400}, wmgr_usage_panel_only);
	EXPECT_TRUE(wmgr_import_monitor_config_file(one));
	EXPECT_EQ(wmgr_count_windows(), 1) << "the other window was closed";
	EXPECT_EQ(wmgr_get_main_window()->m_close_handler, &dispatch_quit);
}

// Full-screen records: a window already full screen on the record's monitor takes it over, a
// monitor without one gets a new window; an arbitrary record refuses the whole file.
TEST_F(WmgrPrefs, ImportOfFullScreenRecordsKeepsOrMakesTheirWindows)
{
	skv_test::temp_dir dir;
	skyvane_window* main = make(wmgr_mode_window, {100, 100, 500, 400});
	skyvane_window* second = make(wmgr_mode_fullscreen, {0, 0, 10, 10}, wmgr_usage_panel_only, 1);
	// Builds the text of one record. The number in the key prefix is the record's place in the
	// file; the monitor it applies to is a separate value.
	auto record = [](int i, int monitor, const char* mode, int full_width, int full_height) {
		const std::string p = "monitor/" + std::to_string(i) + "/";
		return p + "m_monitor " + std::to_string(monitor) + "\n" + p + "m_window_bounds/0 0\n" + p +
			"m_window_bounds/1 0\n" + p + "m_window_bounds/2 640\n" + p + "m_window_bounds/3 480\n" + p +
			"m_is_fullscreen " + mode + "\n" + p + "m_x_res_full " + std::to_string(full_width) + "\n" + p +
			"m_y_res_full " + std::to_string(full_height) + "\n";
	};
	// Monitor 0 at the size it has already: nothing to switch.
	dir.write("full.prf", "I\n10 Version\nnum_monitors 2\n" + record(0, 0, "wmgr_mode_fullscreen", 1920, 1200) +
							  record(1, 1, "wmgr_mode_fullscreen", 0, 0));
	dir.write("arbitrary.prf", "I\n10 Version\nnum_monitors 1\n" + record(0, 0, "wmgr_mode_arbitrary", 0, 0));
	EXPECT_FALSE(wmgr_import_monitor_config_file(dir / "arbitrary.prf"));
	EXPECT_EQ(wmgr_count_windows(), 2);

	EXPECT_TRUE(wmgr_import_monitor_config_file(dir / "full.prf"));
	EXPECT_TRUE(switches.empty());
	// The main window is on monitor 0 but not full screen, so record 0 gets a new window at the
	// end of the list and the main window stays open.
	ASSERT_EQ(wmgr_count_windows(), 3);
	EXPECT_EQ(wmgr_get_nth_window(0), main);
	EXPECT_EQ(wmgr_get_nth_window(1), second) << "kept for the record of its monitor";
	EXPECT_EQ(second->m_close_handler, &dispatch_quit);
	skyvane_window* made = wmgr_get_nth_window(2);
	EXPECT_EQ(made->m_mode, wmgr_mode_fullscreen);
	EXPECT_EQ(made->m_monitor, 0);
	EXPECT_EQ(made->m_close_handler, &dispatch_quit);

	// The export writes what the window records hold.
	wmgr_export_monitor_config_file(dir / "export.prf");
	EXPECT_NE(dir.read("export.prf").find("num_monitors 3\n"), std::string::npos);
}

TEST_F(WmgrPrefs, UsableModesKeepLargeThirtyTwoBitModesOnce)
{
	// The repeated 1920 x 1080 at 60 Hz is listed once, while 144 Hz makes a separate entry. The
	// mode 700 high, the one 799 wide and the 16-bit one drop out. The two remaining 1280 x 720
	// modes give a single entry whose name carries no rate.
	modes = {{1920, 1080, 32, 60}, {1920, 1080, 32, 60}, {1920, 1080, 32, 144}, {1280, 700, 32, 60},
		{1280, 720, 16, 60}, {1280, 720, 32, 59}, {1280, 720, 32, 0}, {800, 720, 32, 1}, {799, 900, 32, 60}};
	const std::vector<monitor_res_struct> list = MACIBM_find_usable_monitor_modes(0);
	std::vector<std::string> names;
	for (const monitor_res_struct& m : list)
		names.push_back(m.name);
	EXPECT_EQ(names, (std::vector<std::string>{"Default Monitor Settings", "1920\u00D71080 (60 hz)",
						 "1920\u00D71080 (144 hz)", "1280\u00D7720"}));
	EXPECT_TRUE(list[0].is_placeholder_for_default());
}

TEST_F(WmgrPrefs, TinyMonitorMakesTheWindowFullScreenAtItsOwnResolution)
{
	// 800 x 700 does not fit on 640 x 480, so start-up tries it as a full-screen resolution.
	// Neither offered mode has that exact size, so the attempt is logged with the known modes, no
	// switch is made, and the window fills the monitor as it is.
	monitors({{0, 0, 640, 480}});
	modes = {{1024, 768, 32, 60}, {1280, 800, 32, 75}};
	skv_test::log_capture log;
	wmgr_initialize_from_prefs();
	EXPECT_EQ(log.count("Failed to restore custom screen resolution. Monitor 0 does not appear to support a "
						"resolution of 800x700."),
		1);
	EXPECT_EQ(log.count("Known modes are:"), 1);
	EXPECT_EQ(log.count("\t0x0 @ 0 Hz, 0-bit"), 1);
	EXPECT_EQ(log.count("\t1280x800 @ 75 Hz, 32-bit"), 1);
	EXPECT_TRUE(switches.empty());
	ASSERT_EQ(wmgr_count_windows(), 1);
	skyvane_window* w = wmgr_get_main_window();
	EXPECT_EQ(w->m_mode, wmgr_mode_fullscreen);
	EXPECT_EQ(w->m_pixel_width, 640);
	EXPECT_EQ(w->m_pixel_height, 480);

	// Without modes to offer, one line says so.
	modes.clear();
	skyvane_window_prefs p;
	p.x_res_full = 800;
	p.y_res_full = 700;
	attempt_restore_custom_screen_res(&p, 0);
	EXPECT_EQ(log.count("No known monitor modes!"), 1);
	// An offered size switches the monitor, preferring the record's refresh rate.
	modes = {{1024, 768, 32, 60}, {1024, 768, 32, 75}};
	p.x_res_full = 1024;
	p.y_res_full = 768;
	p.bpp = 32;
	p.refresh_rate = 75;
	attempt_restore_custom_screen_res(&p, 0);
	// Both modes have the right size and the 60 Hz one comes first, so the 75 in the entry shows
	// the rate being matched. The single entry also shows that the earlier attempts switched
	// nothing.
	EXPECT_EQ(switches, (std::vector<std::array<int, 4>>{{0, 1024, 768, 75}}));
}

TEST_F(WmgrPrefs, HiddenWindowsComeBackOntoAMonitor)
{
	struct row
	{
		std::array<int, 4> bounds;
		int monitor;
		std::array<int, 4> expected;
		wmgr_mode mode;
	};
	// Row two keeps its 800 x 700 and moves to monitor 1's corner plus 20: 1920 + 20 = 1940. Row
	// three is 2000 wide against 1280, and row four 2200 against 1920; both become 820 x 750 at
	// the first monitor's origin, whatever monitor the record names.
	const row rows[] = {
		{{100, 100, 900, 800}, 0, {100, 100, 900, 800}, wmgr_mode_window},       // visible: unchanged
		{{5000, 100, 5800, 800}, 1, {1940, 20, 2740, 720}, wmgr_mode_window},    // onto its monitor's corner
		{{-100, 100, 1900, 1150}, 1, {0, 0, 820, 750}, wmgr_mode_window},        // too large for its monitor
		{{-100, 100, 2100, 1300}, 0, {0, 0, 820, 750}, wmgr_mode_window},
	};
	for (const row& r : rows)
	{
		skyvane_window_prefs p;
		p.mode = wmgr_mode_window;
		p.monitor = r.monitor;
		std::copy(r.bounds.begin(), r.bounds.end(), p.window_bounds);
		sanitize_window_size(&p);
		EXPECT_EQ(rect(p.window_bounds), r.expected) << r.bounds[0];
		EXPECT_EQ(p.mode, r.mode);
	}

	// A first monitor that holds 800 x 700 but not the framed 820 x 750: full screen at its own size.
	monitors({{0, 0, 810, 720}});
	skyvane_window_prefs p;
	p.mode = wmgr_mode_window;
	const int far[4] = {-100, 100, 2100, 1300};
	std::copy(far, far + 4, p.window_bounds);
	sanitize_window_size(&p);
	EXPECT_EQ(p.mode, wmgr_mode_fullscreen);
	EXPECT_EQ(p.x_res_full, 0);
	EXPECT_EQ(p.y_res_full, 0);
	EXPECT_TRUE(switches.empty());
}

} // namespace
