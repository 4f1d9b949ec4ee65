// The start-up loading screen (version, status, bar, tip and advertisement lines, content width)
// and the banner window's one-line caption.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/Installer-f/sim_banner_window.h"
#include "app/Installer-f/ui_screen_loading.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_sliders.h"
#include "core/GUI/gui_text.h"
#include "core/types/sysinfo.h"
#include "kit/gui_recorded.h"
#include "kit/temp_dir.h"

namespace {

// Drives the loading screen and the banner through their controllers and reads the outcome back
// from control values, texts and the widget tree. Tests that build widgets run on this fixture,
// whose TearDown resets the image state before the base fixture comes down; the width and
// image-pick tests call static helpers and need no fixture. The image pick draws from the
// generator shared through rand_gen(), so the test that predicts it seeds that generator first.
class LoadingScreen : public skv_test::gui_recorded<>
{
protected:
	void TearDown() override
	{
		gui_images_reset_for_tests();
		gui_recorded<>::TearDown();
	}
};

// The texts of a widget tree, depth first.
void lss_collect_texts(gui_widget* w, std::vector<gui_text*>& out)
{
	// A null root or child ends the recursion, so callers need no check of their own.
	if (!w)
		return;
	// A match is appended before its children are visited, and out is not cleared first.
	if (auto* t = dynamic_cast<gui_text*>(w))
		out.push_back(t);
	for (int i = 0; i < w->count_children(); ++i)
		lss_collect_texts(w->get_nth_child(i), out);
}

TEST_F(LoadingScreen, PlainLayoutShowsVersionStatusAndBar)
{
	ui_screen_loading screen(false);
	std::string version;
	screen.get_text(ui_screen_loading::id_version, version);
	EXPECT_EQ(version, "Skyvane Installer 5.3.0-b1");
	screen.update("Loading fonts", 0.5f);
	EXPECT_EQ(screen.text(), "Loading fonts");
	// The bar follows the progress: half of its width is filled.
	llvm::SmallVector<gui_widget*, 2> bars;
	screen.get_root_widget()->find_if([](gui_widget* w) { return dynamic_cast<gui_graph_slider*>(w) != nullptr; },
		bars);
	// An assertion rather than an expectation, because bars[0] is dereferenced below.
	ASSERT_EQ(bars.size(), 1u);
	const int bar_bounds[4] = {0, 0, 400, 12};
	bars[0]->set_bounds(bar_bounds);
	int fill_left = 0, fill_right = 0;
	// The predicate has already established the type by dynamic_cast, so a static_cast is enough
	// here.
	static_cast<gui_graph_slider*>(bars[0])->get_fill_span(&fill_left, &fill_right);
	EXPECT_EQ(fill_left, 0);
	EXPECT_NEAR(fill_right, 200, 1);
	// The black "Please wait" panel is never chosen.
	EXPECT_EQ(screen.get_control_value(ui_screen_loading::id_top_switcher), float(ui_screen_loading::id_normal));
	std::vector<gui_text*> texts;
	// Looks for the status in the widgets too, since text() alone would not prove that a widget
	// carries it.
	lss_collect_texts(screen.get_root_widget(), texts);
	bool has_status = false;
	for (gui_text* t : texts)
		has_status = has_status || t->get_text() == "Loading fonts";
	EXPECT_TRUE(has_status);
}

TEST_F(LoadingScreen, EmptyTipsAndMissingAdvertLinesHide)
{
	ui_screen_loading screen(true);
	screen.set_tip_message("One", "Two", "Three", "");
	screen.set_advertising_lines({"Title", "Line"});
	const float expected_tips[] = {1, 1, 1, 0};
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(screen.get_control_value(ui_screen_loading::id_first_tip + i), expected_tips[i]) << i;
	// Two lines were given for four slots, so slots 2 and 3 read 0 just as an empty tip does.
	const float expected_ads[] = {1, 1, 0, 0};
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(screen.get_control_value(ui_screen_loading::id_first_advert + i), expected_ads[i]) << i;
	std::string line;
	screen.get_text(ui_screen_loading::id_first_advert + 1, line);
	EXPECT_EQ(line, "Line");
	// The string still holds "Line" here, so the empty result also shows that get_text overwrites
	// it.
	screen.get_text(ui_screen_loading::id_first_advert + 3, line);
	EXPECT_EQ(line, "");
	EXPECT_EQ(screen.get_control_value(ui_screen_loading::id_right_switcher), float(ui_screen_loading::id_about));
	EXPECT_NE(screen.get_control_value(ui_screen_loading::id_advert_area), 0.0f);
	// The tips area is off although tips were set: each tip's own value is independent of whether
	// its area shows.
	EXPECT_EQ(screen.get_control_value(ui_screen_loading::id_tips_area), 0.0f);
}

TEST(LoadingScreenWidth, ByLogicalWindowWidth)
{
	// The threshold applies to pixels divided by the multiplier: 3198 / 2 = 1599 stays at 1124,
	// while 3200 / 2 = 1600 reaches 1524.
	struct Case
	{
		int pixels;
		float multiplier;
		int width;
	} cases[] = {{1280, 1.0f, 1124}, {1599, 1.0f, 1124}, {1600, 1.0f, 1524}, {3198, 2.0f, 1124}, {3200, 2.0f, 1524}};
	for (const Case& c : cases)
		EXPECT_EQ(ui_screen_loading::fixed_content_width_for(c.pixels, c.multiplier), c.width) << c.pixels;
}

TEST(LoadingScreenImages, RandomPngOrNothing)
{
	skv_test::temp_dir dir;
	EXPECT_EQ(ui_background_img_helpers::get_random_image_from_path(dir.path() + "/missing/"), "");
	dir.write("a.txt", "x");
	dir.write("b.PNG", "x");
	// The extension match is case-sensitive, so "b.PNG" is no candidate and the result stays
	// empty.
	EXPECT_EQ(ui_background_img_helpers::get_random_image_from_path(dir.path() + "/"), "");
	dir.write("c.png", "x");
	EXPECT_EQ(ui_background_img_helpers::get_random_image_from_path(dir.path() + "/"), dir.path() + "/c.png");
	EXPECT_EQ(ui_background_img_helpers::get_background_image_path(), "ins_loading_background.png");
}

// The pick is the shared generator's draw over the listing in its name order.
TEST(LoadingScreenImages, ThePickIsTheSharedGeneratorsDrawOverTheSortedListing)
{
	skv_test::temp_dir dir;
	std::vector<std::string> sorted;
	// Written in shuffled order and mixed case; the expected order ignores case, whereas a plain
	// byte order would put B, M and Q first.
	for (const char* n : {"k.png", "B.png", "z.png", "a.png", "M.png", "c.png", "y.png", "d.png", "Q.png", "e.png"})
		dir.write(n, "x");
	for (const char* n : {"a.png", "B.png", "c.png", "d.png", "e.png", "k.png", "M.png", "Q.png", "y.png", "z.png"})
		sorted.push_back(dir.path() + "/" + n);
	// Equal seeds keep both generators in step, so an extra draw inside a call would shift the
	// later picks.
	rand_gen().seed(20240611u);
	std::mt19937 twin(20240611u);
	for (int i = 0; i < 8; ++i)
	{
		std::uniform_int_distribution<size_t> pick(0, sorted.size() - 1);
		EXPECT_EQ(ui_background_img_helpers::get_random_image_from_path(dir.path() + "/"), sorted[pick(twin)]) << i;
	}
}

TEST_F(LoadingScreen, BannerKeepsAWideTextOnOneCentredLine)
{
	sim_banner_window_controller banner;
	EXPECT_EQ(banner.command_debug_name(), "WC:Banner Overlay Window");
	const std::string wide(400, 'W');
	banner.rebuild(wide);
	std::vector<gui_text*> texts;
	lss_collect_texts(banner.get_root_widget(), texts);
	ASSERT_EQ(texts.size(), 1u);
	EXPECT_EQ(texts[0]->get_text(), wide);
	EXPECT_FALSE(texts[0]->m_wrapping);
	EXPECT_EQ(texts[0]->m_just, 1);
	int narrow = 0, roomy = 0;
	// At width 100 a wrapping text would need many lines and so more height than at 100000; equal
	// heights mean a single line.
	texts[0]->minimum_height(100, narrow);
	texts[0]->minimum_height(100000, roomy);
	EXPECT_EQ(narrow, roomy);
}

} // namespace
