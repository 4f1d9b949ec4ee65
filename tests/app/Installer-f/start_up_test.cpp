#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glib.h>
#include <locale.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/OGL/OGL_graph.h"
#include "core/OGL/OGL_graph_builder.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/types/random_ratio.h"
#include "app/Installer-f/hl_init.h"
#include "app/Installer-f/ins_util.h"
#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_command.h"
#include "core/CLI/CLI_parser.h"
#include "core/ui/rp_watch.h"
#include "kit/environment.h"
#include "kit/gfx_fake.h"

namespace {

std::string option_block(const std::map<std::string, std::string>& options)
{
	std::ostringstream out;
	MACIBM_write_option_block(out, options);
	return out.str();
}

TEST(StartUp, OptionBlockListsEveryOptionInOrder)
{
	EXPECT_EQ(option_block({}), "");
	const std::string dashes(67, '-');
	EXPECT_EQ(option_block({{"--tex_res", "3"}, {"--testing", ""}}),
		dashes + "\nApplication was launched with the following command line options...\n\t'--testing'\n"
				 "\t'--tex_res'='3'\n" +
			dashes + "\n\n");
}

TEST(StartUp, TextureResolutionIsLimitedToZeroToFive)
{
	const struct
	{
		const char* value;
		int level;
	} cases[] = {{"9", 5}, {"-3", 0}, {"3", 3}, {"0", 0}, {"5", 5}, {"", 0}};
	for (const auto& c : cases)
		EXPECT_EQ(MACIBM_tex_res_from_option(c.value), c.level) << c.value;
}

TEST(StartUp, MonitorBoundsArePresetsOrFourNumbersPerMonitor)
{
	const struct
	{
		const char* value;
		bool ok;
		size_t monitors;
	} cases[] = {
		{"4", true, 6},
		{"12", true, 0},
		{"-1", true, 0},
		{"1", true, 1},
		{"0,0,800,600,800,0,800,600", true, 2},
		{"0,0,800", false, 0},
		{"0,0,800,600,1", false, 0},
	};
	for (const auto& c : cases)
	{
		std::vector<int> bounds{7};
		EXPECT_EQ(MACIBM_parse_monitor_bounds(c.value, bounds), c.ok) << c.value;
		if (c.ok)
		{
			EXPECT_EQ(bounds.size(), c.monitors * 4) << c.value;
		}
	}
	std::vector<int> bounds;
	ASSERT_TRUE(MACIBM_parse_monitor_bounds("4", bounds));
	for (int m = 0; m < 6; ++m)
		EXPECT_EQ(std::vector<int>(bounds.begin() + 4 * m, bounds.begin() + 4 * m + 4),
			(std::vector<int>{1920 * m, 0, 1920, 1080}));
	ASSERT_TRUE(MACIBM_parse_monitor_bounds("0,0,800,600,800,0,800,600", bounds));
	EXPECT_EQ(bounds, (std::vector<int>{0, 0, 800, 600, 800, 0, 800, 600}));
}

TEST(StartUp, RandomAndTrigonometricTables)
{
	const float first = randrat()[0];
	MACIBM_init_rand();
	// The ratio table is the same in every run, whatever the thread's engine does.
	EXPECT_EQ(randrat()[0], first);
	EXPECT_FLOAT_EQ(lookup_sin[0], 0.0f);
	EXPECT_NEAR(lookup_sin[90], 1.0f, 1e-6f);
	EXPECT_NEAR(lookup_cos[180], -1.0f, 1e-6f);
	EXPECT_NEAR(lookup_sin[360], 0.0f, 1e-5f);
	EXPECT_EQ(perlin_frq_mult[0], 1.0f);
	EXPECT_EQ(perlin_frq_mult[7], 128.0f);
	EXPECT_EQ(perlin_amp_mult[7], 1.0f / 128.0f);
}

// A render graph built after start-up registers its offscreen passes with the window layer.
TEST(StartUp, RenderGraphPassesReachTheOffscreenRegistry)
{
	skv_test::fake_storage_device device;
	gfx_logical_device* previous = gfx_logical_device::get_tls_device();
	gfx_logical_device::set_tls_device(&device);
	device.come_to_life_once();
	{
		OGL_graph_builder b;
		OGL_image_desc d;
		d.format = gfx_render_surface_format::rgba8;
		d.width = 8;
		d.height = 8;
		const uint32_t colour = b.add_image(d, "colour");
		b.encode_subgraph("frame", false, nullptr, [&] {
			OGL_graph_render_pass_descriptor rp;
			rp.color_attachments[0] = colour;
			rp.offscreen_category = offscreen_category_clouds;
			b.create_render_node(rp, "clouds", [](gfx_command_buffer*, const OGL_graph_resource_table*) {});
		});
		std::unique_ptr<OGL_graph> graph(b.build(0, nullptr, gfx_memory_pool_main));
		const offscreen_pass_list passes = get_offscreen_passes(offscreen_category_clouds);
		ASSERT_EQ(passes.size(), 1u);
		EXPECT_EQ(passes[0]->get_desc().color[0].format, gfx_render_surface_format::rgba8);
		EXPECT_TRUE(get_offscreen_passes(offscreen_category_ui).empty());
	}
	OGL_set_offscreen_registrar(nullptr);
	rp_watch_reset_for_tests();
	gfx_logical_device::set_tls_device(previous);
}

// In a process of its own under a German environment: the program's locale, then the
// installer's GTK start while another thread prints numbers all along, as the worker pool may;
// then the locale GTK left, its own text for "_Cancel", a size as the English screens show it
// and a script's "wait 0.5" as the script reader builds it, on one line of standard error.
[[noreturn]] void start_gtk_in_german_and_report()
{
	setenv("LC_ALL", "de_DE.UTF-8", 1);
	setenv("NO_AT_BRIDGE", "1", 1);
	setenv("GSETTINGS_BACKEND", "memory", 1);
	MACIBM_set_locale();
	const std::string numbers_before = std::setlocale(LC_NUMERIC, nullptr);

	std::atomic<bool> done{false};
	std::atomic<int> commas{0};
	std::thread printer([&] {
		char text[32];
		while (!done.load())
		{
			std::snprintf(text, sizeof text, "%.1f", 12.5);
			if (std::strchr(text, ','))
				++commas;
		}
	});
	const bool started = MACIBM_start_gtk();
	done = true;
	printer.join();
	const char* numbers = std::setlocale(LC_NUMERIC, nullptr);
	const char* messages = std::setlocale(LC_MESSAGES, nullptr);

	CLI_parser_init();
	CLI_register_builtins();
	std::string wait = "unparsed";
	std::vector<std::string> completions, words;
	if (CLI_command_factory* factory = CLI_find_completions("wait 0.5", completions, true))
	{
		CLI_tokenize_line("wait 0.5", words);
		CLI_output_mem out;
		const CLI_command_list_t built = factory->build(&out, words);
		if (const auto* w = built.empty() ? nullptr : dynamic_cast<const cli_wait*>(built[0].get()))
			wait = std::to_string(w->duration);
	}
	std::fprintf(stderr, "\nstarted=%d numbers=%s,%s commas=%d messages=%s gtk=%s size=%s wait=%s\n", started,
		numbers_before.c_str(), numbers ? numbers : "", commas.load(), messages ? messages : "",
		g_dgettext("gtk30", "_Cancel"), UTIL_format_volume_bytes(12'500'000'000ull).c_str(), wait.c_str());
	std::_Exit(0);
}

// The program takes the locale from the environment before any thread starts, with numbers in
// "C", and GTK's start leaves it so: its labels keep the language, and no thread ever sees a
// number with a comma. A child of its own starts GTK for the first time whatever ran before in
// this one.
TEST(X11StartUpDeathTest, GtkStartKeepsThePointInNumbersUnderAGermanLocale)
{
	SKV_NEED_DISPLAY();
	locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0);
	if (!german)
		SKV_SKIP_WITHOUT("the de_DE.UTF-8 locale (tools/setup.sh generates it)");
	freelocale(german);
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(start_gtk_in_german_and_report(), testing::ExitedWithCode(0),
		testing::HasSubstr("\nstarted=1 numbers=C,C commas=0 messages=de_DE.UTF-8 gtk=_Abbrechen size=12.5 GB wait=0.500000\n"));
}

}  // namespace
