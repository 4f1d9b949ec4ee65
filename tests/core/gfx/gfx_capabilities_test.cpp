/*
 * Follows a device's capability report from its making to its effect: levels and texts are
 * collected and merged, and initialize_capabilities then carries on, warns or ends the program.
 * Level 0 passes silently, 1 warns, 2 ends the program unless --force_run is given, and 3 ends it
 * regardless. The command line is state shared by the whole process, which is why the fixture
 * clears it around each test. Other tests compare the exact text logged for capabilities and
 * diagnostics.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gfx/gfx_capabilities.h"
#include "core/ui/alert.h"
#include "kit/alerts.h"
#include "kit/frame_loop.h"
#include "kit/command_line.h"
#include "kit/gfx_fake.h"

namespace {

// Each test starts and ends with a plain command line.
class GfxCapabilities : public testing::Test
{
protected:
	GfxCapabilities() { skv_test::set_command_line({}); }
	~GfxCapabilities() override { skv_test::set_command_line({}); }
};

using skv_test::recorded_alerts;

gfx_capability_report report_at(gfx_device_support level, const std::string& message = "",
	const std::string& alert = "")
{
	gfx_capability_report r;
	r.set_device_support(level);
	// Empty texts are not added, so the report stays like one that was never given a message.
	if (!message.empty())
		r.add_message(message);
	if (!alert.empty())
		r.add_alert_message(alert);
	return r;
}

bool ends_with(const std::string& text, const std::string& end)
{
	// The size test has to come first: with a shorter text the subtraction would wrap and
	// compare() would throw.
	return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

TEST_F(GfxCapabilities, ReportLevelOnlyRisesAndMessagesJoin)
{
	gfx_capability_report r;
	EXPECT_EQ(r.get_device_support(), 0);
	r.set_device_support(3);
	// A lower level after a higher one is ignored, so the order of the checks that set levels
	// doesn't matter.
	r.set_device_support(1);
	EXPECT_EQ(r.get_device_support(), 3);

	r.add_message("no timer");
	EXPECT_EQ(r.get_message(), "no timer");
	r.add_message("old driver");
	EXPECT_EQ(r.get_message(), "no timer\nold driver");
	r.add_alert_message("update");
	EXPECT_EQ(r.get_alert_message(), "update");
	r.set_help_url("https://a.example");
	// Setting the URL again replaces it, whereas merge() keeps one that is already there.
	r.set_help_url("https://b.example");
	EXPECT_EQ(r.get_help_url(), "https://b.example");
}

TEST_F(GfxCapabilities, Merge)
{
	gfx_capability_report base = report_at(1, "instance ok");
	gfx_capability_report gpu = report_at(2, "too little memory", "Get a bigger card");
	gpu.set_help_url("https://help.example/gpu");
	// The level becomes the higher of 1 and 2, and the prefix goes in front of the merged texts
	// only; what base already held stays as it was.
	base.merge(gpu, "GPU 0");
	EXPECT_EQ(base.get_device_support(), 2);
	EXPECT_EQ(base.get_message(), "instance ok\nGPU 0: too little memory");
	EXPECT_EQ(base.get_alert_message(), "GPU 0: Get a bigger card");
	EXPECT_EQ(base.get_help_url(), "https://help.example/gpu");

	// Empty prefix: no ": "; a report without texts only raises the level; the first URL stays.
	gfx_capability_report other = report_at(3, "no queue");
	other.set_help_url("https://help.example/other");
	base.merge(other, "");
	EXPECT_EQ(base.get_message(), "instance ok\nGPU 0: too little memory\nno queue");
	EXPECT_EQ(base.get_help_url(), "https://help.example/gpu");
	gfx_capability_report quiet = report_at(0);
	gfx_capability_report bare;
	bare.merge(report_at(2), "x");
	EXPECT_EQ(bare.get_device_support(), 2);
	EXPECT_EQ(bare.get_message(), "");
	EXPECT_EQ(bare.get_alert_message(), "");
}

TEST_F(GfxCapabilities, CanRunDependsOnForceRun)
{
	// Indexed by support level: 0 and 1 can run, 2 only when forced, 3 not even then.
	const bool plain[4] = {true, true, false, false};
	const bool forced[4] = {true, true, true, false};
	for (int level = 0; level < 4; ++level)
		EXPECT_EQ(report_at(level).can_run(), plain[level]) << level;
	skv_test::set_command_line({"--force_run"});
	for (int level = 0; level < 4; ++level)
		EXPECT_EQ(report_at(level).can_run(), forced[level]) << level;
}

TEST_F(GfxCapabilities, LogsCapabilitiesAndBucket)
{
	skv_test::log_capture log;
	skv_test::fake_device_capabilities caps;
	caps.m_anisotropic_filtering = true;
	caps.m_coarse_timer = true;
	caps.m_geometry_shaders = true;
	caps.m_layer_arrays = true;
	caps.m_reverse_z = false;
	caps.m_shader_int16 = true;
	caps.m_alpha_to_one = true;
	caps.m_sparse_bindings = true;
	caps.m_sparse_page_size = 65536;
	// Logged as 16: the fraction is cut off, not rounded up to 17.
	caps.m_max_anisotropy = 16.7f;
	caps.m_max_samples = 3;
	caps.m_max_texture_size = 16384;
	caps.m_max_texture_units = 128;
	caps.m_async_compute = true;
	caps.initialize_capabilities(nullptr);
	EXPECT_EQ(caps.m_device_bucket, 2);

	const std::string want = "\n"
							 "anisotropic_avail   : 1\tcoarse_timer_avail  : 1\tprecise_timer_avail : 0\t"
							 "tess_avail          : 0\tgeom_avail          : 1\t\n"
							 "viewport_arr        : 0\tlayer_arr           : 1\tnative_reverse_z    : 1\t"
							 "has_reverse_z       : 0\t\n"
							 "persistent map      : 1\tmsaa shader write   : 0\tshader float16      : 0\t"
							 "shader int16        : 1\t\n"
							 "rebar_avail         : 0\talpha_to_one_avail  : 1\tmsaa_storage_image_avail: 0\t\n"
							 "sparse bindings     : 1\tsparse page size    : 65536\t\n"
							 "max iso filtering   : 16\n"
							 "max samples         : 3\n"
							 "max texture size    : 16384 (hardware limit)\n"
							 "max tex units       : 128\n"
							 "\n"
							 "This video card is bucketed as: Vulkan with async compute\n";
	// Only the end is compared, as the log can hold other text before it, such as the I/GFX tag
	// looked for next.
	EXPECT_TRUE(ends_with(log.text(), want)) << log.text();
	EXPECT_NE(log.text().find("I/GFX"), std::string::npos);

	// Changing the field leaves m_device_bucket at 2 until the bucket is calculated again.
	caps.m_async_compute = false;
	caps.calculate_device_bucket(nullptr);
	EXPECT_EQ(caps.m_device_bucket, 1);
	EXPECT_STREQ(gfx_device_bucket_name(0), "Apple Silicon");
	EXPECT_STREQ(gfx_device_bucket_name(1), "Vulkan");
}

TEST_F(GfxCapabilities, LogsDiagnostics)
{
	// With no flags the line says none. The report flag alone gives an empty list, because it adds
	// no name, and the memory flag adds its name and the two memory lines.
	struct
	{
		gfx_diagnostic mode;
		const char* text;
	} cases[] = {
		{gfx_diagnostic_none, "Diagnostics         : none\n\n"},
		{gfx_diagnostic_memory_report, "Diagnostics         : \n\n"},
		{gfx_diagnostic_memory | gfx_diagnostic_memory_report,
			"Diagnostics         : memory\t\nDevice memory       : 8589934592\nHost memory         : 1024\n\n\n"},
	};
	for (const auto& c : cases)
	{
		// Made anew for each case, so the text searched belongs to this case alone.
		skv_test::log_capture log;
		skv_test::fake_device_capabilities caps(c.mode);
		// The first and third values are the ones printed; 77 and 5 would show up if the wrong
		// fields were logged.
		caps.memory = {8589934592ull, 77, 1024, 5};
		caps.log_diagnostics();
		const std::string text = log.text();
		const size_t at = text.find("Diagnostics");
		// Has to stop the test here, as substr() throws when given npos.
		ASSERT_NE(at, std::string::npos) << text;
		EXPECT_EQ(text.substr(at), c.text);
	}
	EXPECT_FALSE(skv_test::fake_device_capabilities().create_memory_perf_report());
	gfx_memory_diagnostics zero = gfx_device_diagnostics().calculate_memory_diagnostics();
	EXPECT_EQ(zero.device_budget + zero.device_allocated + zero.host_budget + zero.host_in_use, 0u);
}

TEST_F(GfxCapabilities, InitializeWarnsOnceForUsableDevicesAndClearsTheShaderCacheFlag)
{
	skv_test::log_capture log;
	{
		// Lives in its own block, so this recorder is gone before the second one is made below.
		recorded_alerts alerts;
		skv_test::fake_device_capabilities caps;
		caps.report = report_at(0, "all good");
		caps.initialize_capabilities(nullptr);
		EXPECT_EQ(caps.parse_calls, 1);
		EXPECT_FALSE(caps.m_keep_shader_cache);
		EXPECT_TRUE(alerts.seen.empty());
	}
	recorded_alerts alerts;
	skv_test::fake_device_capabilities caps;
	caps.report = report_at(1, "driver is old", "Please update your driver");
	caps.initialize_capabilities(nullptr);
	ASSERT_EQ(alerts.seen.size(), 1u);
	const MACIBM_alert_record& a = alerts.seen[0];
	EXPECT_EQ(a.mode, 1);
	EXPECT_EQ(a.text[0], "Failed to properly initialize the graphics system!");
	// The alert text is shown in place of the message "driver is old". The report in the next test
	// has no alert text, and there the message is shown.
	EXPECT_EQ(a.text[1], "Please update your driver");
	EXPECT_EQ(a.text[2], "You can still run the simulator, but it might be unstable or have graphical issues.");
	EXPECT_EQ(a.text[3], "See www.skyvane.example for the minimum system requirements for running Skyvane.");
}

TEST_F(GfxCapabilities, ForceRunContinuesBelowTheRequirements)
{
	// Has to be set before initialize_capabilities, where it decides between going on and ending
	// the program at level 2.
	skv_test::set_command_line({"--force_run"});
	recorded_alerts alerts;
	skv_test::fake_device_capabilities caps;
	caps.report = report_at(2, "not enough video memory");
	caps.initialize_capabilities(nullptr);
	ASSERT_EQ(alerts.seen.size(), 1u);
	const MACIBM_alert_record& a = alerts.seen[0];
	// After this alert control returns to the caller, while a refusal uses mode 4 and exits.
	EXPECT_EQ(a.mode, 1);
	EXPECT_EQ(a.text[0], "not enough video memory");
	EXPECT_EQ(a.text[1], "Your system does not meet Skyvane's hardware requirements.");
	EXPECT_EQ(a.text[2], "You have used the force-run command inline option to run Skyvane anyway, but it may crash.");
	EXPECT_EQ(a.text[3], "Go to www.skyvane.example for system requirements and tech support information.");
}

TEST_F(GfxCapabilities, RefusedDevicesEndTheProgramWithStatusOne)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// Level 2 with --force_run is left out because it carries on, as the test above shows.
	struct
	{
		gfx_device_support level;
		bool force_run;
	} cases[] = {{2, false}, {3, false}, {3, true}};
	// The command line and the sink are set inside the child, so the parent keeps its plain
	// command line for the next case.
	for (const auto& c : cases)
	{
		// If initialize_capabilities returned, the child would leave with 3 instead of the
		// expected 1, so a refusal that doesn't end the program is caught.
		EXPECT_EXIT(
			{
				if (c.force_run)
					skv_test::set_command_line({"--force_run"});
				MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
					std::fprintf(stderr, "ALERT %d: %s|%s|%s|%s\n", r.mode, r.text[0].c_str(), r.text[1].c_str(),
						r.text[2].c_str(), r.text[3].c_str());
				});
				skv_test::fake_device_capabilities caps;
				caps.report = report_at(c.level, "no Vulkan 1.3");
				caps.initialize_capabilities(nullptr);
				std::_Exit(3);
			},
			testing::ExitedWithCode(1),
			"ALERT 4: no Vulkan 1.3\\|First, try updating or re-installing your graphics drivers.\\|"
			"If this does not help, check your graphics card specifications.\\|"
			"For tech support go to https://www.skyvane.example/support\n")
			<< c.level << c.force_run;
	}
}
