/*
 * Exercises graphics start-up with a fake backend that reports a chosen level of device support. A
 * run that may proceed must bring the device to life and make it current on the thread; a refused
 * one must explain itself and exit with status 1. As refusals and failed assertions end the
 * process, those cases run in death test children and are judged by their error output. The final
 * test covers registered statistics, the device option and device listing.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_init.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/types/UTL_stat.h"
#include "core/ui/alert.h"
#include "kit/death.h"
#include "kit/command_line.h"
#include "kit/gfx_fake.h"

using skv_test::fake_backend;

namespace {

// Empty texts are not added, so a report can lack an alert message altogether, which is the case
// where start-up shows the ordinary message in its place.
gfx_capability_report report_of(gfx_device_support level, const std::string& message = "",
	const std::string& alert = "", const std::string& url = "")
{
	gfx_capability_report report;
	report.set_device_support(level);
	if (!message.empty())
		report.add_message(message);
	if (!alert.empty())
		report.add_alert_message(alert);
	report.set_help_url(url);
	return report;
}

// Plugs the fake backend in for one start-up and puts everything back afterwards.
struct fake_start
{
	// The thread's device is remembered before GFX_init() can replace it. The fake device is only
	// borrowed, so declare it before this object; it then outlives the clean-up below.
	fake_start(gfx_logical_device* device, const gfx_capability_report& report)
		: previous(gfx_logical_device::get_tls_device())
	{
		fake_backend::device = device;
		fake_backend::report = report;
		GFX_set_backend_init(&fake_backend::init);
	}
	// Also clears the command line, so an option set for one case, such as "--force_run", does not
	// leak into the next.
	~fake_start()
	{
		GFX_set_backend_init(nullptr);
		fake_backend::device = nullptr;
		gfx_logical_device::set_tls_device(previous);
		skv_test::set_command_line({});
	}
	gfx_logical_device* previous;
};

// The error state is read while the alert is being shown, so a 1 in the output proves the state
// was entered before the alert and not after it.
void init_alerts_to_stderr()
{
	MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
		std::fprintf(stderr, "ALERT %d: %s|%s|%s|%s (error state %d)\n", r.mode, r.text[0].c_str(), r.text[1].c_str(),
			r.text[2].c_str(), r.text[3].c_str(), GFX_is_in_error_state());
	});
}

// Walks the whole list of one type instead of stopping at the first match, so a name registered
// twice gives 2 and fails the test.
int count_stats(UTL_stat_type type, const char* name)
{
	int n = 0;
	for (UTL_stat* s = UTL_stat::first(type); s; s = s->next())
		if (std::strcmp(s->name(), name) == 0)
			++n;
	return n;
}

// The devices are static so that each call returns the same addresses; the comparison in the last
// test depends on that.
std::vector<gfx_physical_device*> two_devices()
{
	static skv_test::fake_physical_device a, b;
	return {&a, &b};
}

} // namespace

// Full support and support with problems both start without help, while a device below the
// requirements starts only with "--force_run".
TEST(GfxStartUp, RunnableDevicesComeToLife)
{
	const struct
	{
		gfx_device_support level;
		bool force_run;
	} cases[] = {{gfx_device_supported, false}, {gfx_device_with_problems, false},
		{gfx_device_below_requirements, true}};
	for (const auto& c : cases)
	{
		// Each case needs a new device, because coming to life a second time is an assertion
		// failure.
		skv_test::fake_device device;
		fake_start start(&device, report_of(c.level, "reason"));
		skv_test::set_command_line(c.force_run ? std::vector<const char*>{"--force_run"}
											   : std::vector<const char*>{});
		// The counter carries over between cases and tests, so only its increase by one is
		// checked.
		const int calls = fake_backend::init_calls;
		GFX_init("Skyvane");
		EXPECT_EQ(fake_backend::init_calls, calls + 1);
		EXPECT_TRUE(device.has_come_to_life()) << c.level;
		EXPECT_TRUE(GFX_is_inited());
		EXPECT_EQ(gfx_logical_device::get_tls_device(), &device);
		EXPECT_NE(device.get_transfer_coordinator(), nullptr);
	}
}

// No device is supplied because a refused start must exit before needing one. The patterns follow
// the log lines first and then the text of the box, and the closing $ pins the end of the output,
// so an extra line after the last expected one fails the match.
TEST(GfxStartUpDeathTest, RefusalShowsThePlainBoxAndFailsTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// Level 3 is refused even with "--force_run"; the message stands in for an empty alert message.
	EXPECT_EXIT(
		{
			skv_test::show_alerts_on_stderr();
			skv_test::set_command_line({"--force_run"});
			fake_start start(nullptr, report_of(gfx_device_cannot_run, "No Vulkan device", "", "https://help.example/gpu"));
			GFX_init("Skyvane");
		},
		testing::ExitedWithCode(1),
		"GFX: Failed to initialize Vulkan\n.*GFX: Vulkan layer reported: No Vulkan device\n"
		".*GFX: For more information, please visit: https://help\\.example/gpu\n"
		".*SYS: MACIBM_alert: Skyvane failed to initialize Vulkan and can't run\\.\n"
		".*Skyvane System\nSkyvane failed to initialize Vulkan and can't run\\.\nNo Vulkan device\n"
		"See the Log\\.txt file for detailed error information\\.\nhttps://help\\.example/gpu\n$");
	// Level 2 without "--force_run"; no link, so no trailing empty line.
	EXPECT_EXIT(
		{
			skv_test::show_alerts_on_stderr();
			skv_test::set_command_line({});
			fake_start start(nullptr, report_of(gfx_device_below_requirements, "internal detail", "Update the driver"));
			GFX_init("Skyvane");
		},
		testing::ExitedWithCode(1),
		"Vulkan layer reported: internal detail\n.*Skyvane System\nSkyvane failed to initialize Vulkan and can't "
		"run\\.\nUpdate the driver\nSee the Log\\.txt file for detailed error information\\.\n$");
	// The empty second and fourth texts must vanish entirely, leaving no blank lines between or
	// after the others.
	EXPECT_EXIT(GFX_die_with_message("Title", "", "Hint", ""), testing::ExitedWithCode(1),
		"Skyvane System\nTitle\nHint\n$");
}

// A scripted run has nobody to close the box: the joined text goes to standard output framed, and
// the run still fails.
TEST(GfxStartUpDeathTest, ScriptedRefusalPrintsTheTextAndFails)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// A plus sign and 79 dashes; the plus is escaped because it is an operator in the pattern.
	const std::string frame = "E/SYS: \\+-{79}\n";
	// Death tests match against standard error only, so the child first points standard output at
	// it; otherwise the framed text would not be seen.
	EXPECT_EXIT(
		{
			dup2(2, 1);
			skv_test::set_command_line({"--script"});
			fake_start start(nullptr, report_of(gfx_device_below_requirements, "internal detail", "Update the driver"));
			GFX_init("Skyvane");
		},
		testing::ExitedWithCode(1),
		frame + "E/SYS: \\| Skyvane failed to initialize Vulkan and can't run\\.\nE/SYS: \\| Update the driver\n"
			"E/SYS: \\| See the Log\\.txt file for detailed error information\\.\n" + frame + "$");
}

TEST(GfxStartUpDeathTest, ComingToLifeTwiceFails)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The first call passes silently and the second trips the assertion. The empty third text
	// appears as two bars in a row.
	EXPECT_DEATH(
		{
			init_alerts_to_stderr();
			skv_test::fake_device device;
			device.come_to_life_once();
			device.come_to_life_once();
		},
		"ALERT 5: come_to_life_once\\(\\) called multiple times!\\|m_has_come_to_life == false\\|\\|Please report "
		"this to Orrinth\\. \\(error state 1\\)\n");
}

TEST(GfxStartUpDeathTest, FailuresEnterTheErrorState)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// A fresh process: no window has made the layer sane yet.
	EXPECT_DEATH(
		{
			std::fprintf(stderr, "at start %d\n", GFX_is_in_error_state());
			GFX_enter_sane_state();
			std::fprintf(stderr, "with a window %d\n", GFX_is_in_error_state());
			init_alerts_to_stderr();
			GFX_ABORT("Unknown pass type");
		},
		"at start 1\nwith a window 0\nALERT 5: gfx_abort called\\|Unknown pass type\\|\\|Please report this to "
		"Orrinth\\. \\(error state 1\\)\n");
	// Here all four texts of the alert are filled, and the error state is cleared first so that
	// the reported 1 comes from this call.
	EXPECT_DEATH(
		{
			GFX_enter_sane_state();
			init_alerts_to_stderr();
			gfx_error_out_of_memory(true);
		},
		"ALERT 5: Failed to allocate a GPU buffer\\|This is most likely due to running out of GPU host memory\\|Try "
		"running Skyvane with lower rendering settings\\.\\|See the Log\\.txt file for detailed error "
		"information\\. \\(error state 1\\)\n");
}

TEST(GfxStartUp, RegistrationsOptionsAndDevices)
{
	// One registration each, with a starting value of 0, so none of these tunables is in effect
	// unless somebody sets it.
	for (const char* name : {"gfx/disable_async_compute", "gfx/dump_queries", "perf/kill_counters"})
	{
		EXPECT_EQ(count_stats(UTL_stat_tunable, name), 1) << name;
		EXPECT_EQ(UTL_stat::find(name)->m_value, 0.0f) << name;
	}
	EXPECT_EQ(count_stats(UTL_stat_per_frame, "gfx/stat/num_render_passes"), 1);
	EXPECT_EQ(count_stats(UTL_stat_per_frame, "gfx/stat/num_compute_passes"), 1);

	// The value runs to the end of the argument, spaces included. Without the option the result is
	// an empty string.
	skv_test::set_command_line({"--device=Fake GPU 7"});
	EXPECT_EQ(GFX_get_preferred_device_id(), "Fake GPU 7");
	skv_test::set_command_line({});
	EXPECT_EQ(GFX_get_preferred_device_id(), "");

	// With no device function installed the list is empty, not an error; the function is removed
	// again below so that later tests find the same starting point.
	EXPECT_TRUE(GFX_get_all_devices().empty());
	GFX_set_backend_devices(&two_devices);
	EXPECT_EQ(GFX_get_all_devices(), two_devices());
	GFX_set_backend_devices(nullptr);
	GFX_mark_stabilized();
}
