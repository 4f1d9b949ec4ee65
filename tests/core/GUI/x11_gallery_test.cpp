// The gallery of house-style controls on the real main window (X display, lavapipe, validation
// on): each page after a few settled frames, shot through the screenshot capture and compared
// with its reference picture (text only by the amount of ink in its box); besides, solid colours
// where the house style fixes them: the centred window's backdrop and panel, the validation box,
// the light edit fields, the progress fill ending at 40 %.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_sliders.h"
#include "core/GUI/gui_tab_view.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/gfx/gfx_storage.h"
#include "core/ui/wmgr.h"
#include "kit/environment.h"
#include "kit/gallery.h"
#include "kit/gallery_window.h"
#include "kit/gui_window.h"
#include "kit/image_compare.h"
#include "kit/png_pixels.h"
#include "kit/temp_dir.h"
#include "kit/window_grab.h"
#include "kit/window_pixels.h"
#include "kit/window_shot.h"

namespace {

class X11GalleryLavapipe : public skv_test::gui_window_test
{
protected:
	void SetUp() override
	{
		gui_window_test::SetUp();
		if (!device || HasFatalFailure())
			return;
		// The installer's window size.
		ASSERT_TRUE(skv_test::gallery_resize_main_window(device, w, 1024, 768));
		width = 1024;
		height = 768;
		wmgr_window_get_global_bounds(w, global);
		gallery.build();
		gallery.get_root_widget()->set_bounds(global);
		gui_widget_controller::set_root_controller(&gallery, 0);
	}

	// Page i after a few frames, shot through the capture path.
	void shoot(int page)
	{
		gallery.select(page);
		for (int i = 0; i < 4; ++i)
			draw_frame();
		shot = skv_test::shoot_window(w, dir / ("page" + std::to_string(page) + ".png"), [&] { draw_frame(); });
		ASSERT_TRUE(shot.ok);
		ASSERT_EQ(shot.width, width);
		ASSERT_EQ(shot.height, height);
	}

	// The shot's pixel at a global point (the file's rows run from the top).
	uint32_t shot_at(int gx, int gy) const
	{
		const int x = gx - global[0], y = shot.height - 1 - (gy - global[1]);
		if (x < 0 || y < 0 || x >= shot.width || y >= shot.height)
		{
			ADD_FAILURE() << "outside the shot: " << gx << "," << gy;
			return 0;
		}
		const uint8_t* p = &shot.rgba[(size_t(y) * shot.width + x) * 4];
		return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
	}

	// Every text-bearing widget shown: the tab bar's buttons and the active page's texts, buttons
	// and fields.
	std::vector<skv_test::image_compare_options::box> ink_boxes()
	{
		std::vector<skv_test::image_compare_options::box> out;
		for (gui_basic_button* tab : gallery.tab_view()->get_tab_buttons())
			skv_test::append_text_boxes(tab, global, out);
		if (gui_widget* page = gallery.tab_view()->get_tab_contents()->get_active_tab_content())
			skv_test::append_text_boxes(page, global, out);
		return out;
	}

	void compare_with_reference(int page)
	{
		skv_test::image_compare_options options;
		options.ink_boxes = ink_boxes();
		const std::string name = "gallery_" + gallery.page(page).title;
		const skv_test::image_compare_result r = skv_test::image_compare_with_reference(shot,
			std::string(SKV_TEST_SOURCE_DIR) + "/resources/gallery/" + gallery.page(page).title + ".png", name,
			options);
		EXPECT_TRUE(r.ok) << r.message;
	}

	void check_page(const std::string& title)
	{
		if (!device)
			return;
		const int page = page_index(title);
		ASSERT_GE(page, 0);
		shoot(page);
		if (HasFatalFailure())
			return;
		compare_with_reference(page);
	}

	int page_index(const std::string& title) const
	{
		for (int i = 0; i < gallery.page_count(); ++i)
			if (gallery.page(i).title == title)
				return i;
		return -1;
	}

	skv_test::gallery_controller gallery;
	skv_test::temp_dir dir;
	ui_test::png_pixels shot;
};

} // namespace

// One test a page: each shot in a fresh window.
TEST_F(X11GalleryLavapipe, ButtonsPageMatchesItsReference) { check_page("Buttons"); }
TEST_F(X11GalleryLavapipe, FieldsPageMatchesItsReference) { check_page("Fields"); }
TEST_F(X11GalleryLavapipe, RowsPageMatchesItsReference) { check_page("Rows"); }
TEST_F(X11GalleryLavapipe, SlidersPageMatchesItsReference) { check_page("Sliders"); }
TEST_F(X11GalleryLavapipe, WindowPageMatchesItsReference) { check_page("Window"); }

TEST_F(X11GalleryLavapipe, CentredWindowColours)
{
	if (!device)
		return;
	shoot(page_index("Window"));
	if (HasFatalFailure())
		return;
	ASSERT_NE(gallery.centered_panel, nullptr);
	int p[4];
	gallery.centered_panel->get_bounds(p);
	ASSERT_GT(p[2] - p[0], 200);
	ASSERT_GT(p[3] - p[1], 100);
	const uint32_t backdrop = skv_test::colr_rgb(30), panel = skv_test::colr_rgb(33);
	const int cy = (p[1] + p[3]) / 2, cx = (p[0] + p[2]) / 2;
	// Backdrop left and right of the panel and below it; panel inside its padding strips.
	EXPECT_TRUE(skv_test::near_colour(shot_at(p[0] - 20, cy), backdrop, 12));
	EXPECT_TRUE(skv_test::near_colour(shot_at(p[2] + 20, cy), backdrop, 12));
	EXPECT_TRUE(skv_test::near_colour(shot_at(cx, p[1] - 20), backdrop, 12));
	EXPECT_TRUE(skv_test::near_colour(shot_at(p[0] + 8, cy), panel, 12));
	EXPECT_TRUE(skv_test::near_colour(shot_at(p[2] - 8, cy), panel, 12));
	EXPECT_TRUE(skv_test::near_colour(shot_at(cx, p[1] + 6), panel, 12)) << std::hex << shot_at(cx, p[1] + 6);
}

TEST_F(X11GalleryLavapipe, RowsPageColours)
{
	if (!device)
		return;
	shoot(page_index("Rows"));
	if (HasFatalFailure())
		return;

	// The validation box: colour 35 in its padding.
	ASSERT_NE(gallery.validation_box, nullptr);
	int v[4];
	gallery.validation_box->get_bounds(v);
	ASSERT_GT(v[2] - v[0], 20);
	EXPECT_TRUE(skv_test::near_colour(shot_at(v[0] + 3, (v[1] + v[3]) / 2), skv_test::colr_rgb(35), 12))
		<< std::hex << shot_at(v[0] + 3, (v[1] + v[3]) / 2);

	// The edit field is light inside its margin.
	ASSERT_NE(gallery.edit_field, nullptr);
	int e[4];
	gallery.edit_field->get_bounds(e);
	ASSERT_GT(e[2] - e[0], 40);
	const uint32_t inside = shot_at(e[0] + 3, (e[1] + e[3]) / 2);
	EXPECT_GT(((inside >> 16) & 0xff) + ((inside >> 8) & 0xff) + (inside & 0xff), 3u * 180) << std::hex << inside;

	// The progress fill ends near 40 % of the bar: scanning along its middle, the colour changes
	// from the fill's to the track's within a few pixels of that point.
	auto* bar = dynamic_cast<gui_graph_slider*>(gallery.progress_bar);
	ASSERT_NE(bar, nullptr);
	int b[4];
	bar->get_bounds(b);
	ASSERT_GT(b[2] - b[0], 100);
	const int y = (b[1] + b[3]) / 2;
	const int expected = b[0] + int(0.4 * (b[2] - b[0]));
	const uint32_t fill = shot_at(b[0] + (expected - b[0]) / 2, y), track = shot_at(expected + (b[2] - expected) / 2, y);
	ASSERT_FALSE(skv_test::near_colour(fill, track, 12)) << std::hex << fill << " " << track;
	int edge = -1;
	for (int x = b[0] + 2; x < b[2] - 2; ++x)
		if (!skv_test::near_colour(shot_at(x, y), fill, 24))
		{
			edge = x;
			break;
		}
	EXPECT_NEAR(edge, expected, 6);
}
