// The real installer's window as its own "screenshot" command saves it: the wizard host over the
// whole window with its background, the logo at the top left and Cancel at the bottom left. The
// places come from the same host laid out on the test's window (the logo hangs from the top-left
// corner, Cancel from the bottom-left one, whatever the window's size); colours are compared
// with a tolerance.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/Installer-f/ins_ui_main.h"
#include "core/GUI/gui_image.h"
#include "core/GUI/gui_images.h"
#include "core/files/UTL_resource.h"
#include "kit/gui_window.h"
#include "kit/png_pixels.h"
#include "kit/ui_script_run.h"
#include "kit/window_pixels.h"

namespace {

// 0xRRGGBB of a picture's pixel, y counted from the top.
uint32_t x11_iw_rgb(const ui_test::png_pixels& p, int x, int y_down)
{
	const uint8_t* c = &p.rgba[(size_t(y_down) * size_t(p.width) + size_t(x)) * 4];
	return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}

// The middle pixel of an embedded interface image.
uint32_t x11_iw_art_middle(const std::string& name)
{
	int length = 0;
	const char* bytes = UTL_resource_get_memory(name, length);
	ui_test::png_pixels p;
	if (!bytes)
		return 0;
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_memory(&image, bytes, size_t(length)))
		return 0;
	image.format = PNG_FORMAT_RGBA;
	p.rgba.resize(PNG_IMAGE_SIZE(image));
	p.width = int(image.width);
	p.height = int(image.height);
	if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr))
		return 0;
	return x11_iw_rgb(p, p.width / 2, p.height / 2);
}

// A box in picture pixels, y counted from the top.
struct x11_iw_box
{
	int left, top, right, bottom;
};

// Pixels of the box beyond tolerance of colour.
int x11_iw_marks(const ui_test::png_pixels& p, const x11_iw_box& b, uint32_t colour, int tolerance = 40)
{
	int n = 0;
	for (int y = b.top; y < b.bottom; ++y)
		for (int x = b.left; x < b.right; ++x)
			n += !skv_test::near_colour(x11_iw_rgb(p, x, y), colour, tolerance);
	return n;
}

class X11InstallerWindow : public skv_test::gui_window_test
{
protected:
	void TearDown() override
	{
		gui_images_reset_for_tests();
		gui_window_test::TearDown();
	}
};

TEST_F(X11InstallerWindow, HostShowsBackgroundLogoAndCancel)
{
	if (!device)
		return;
	// Where the host puts the logo and Cancel, relative to the corners they hang from.
	int logo[4] = {}, cancel[4] = {};
	{
		ins_ui_main host(nullptr);
		host.get_root_widget()->set_bounds(global);
		gui_widget_controller::set_root_controller(&host, 0);
		draw_frame();
		llvm::SmallVector<gui_widget*, 16> images;
		host.get_root_widget()->find_if([](gui_widget* w) { return dynamic_cast<gui_image*>(w) != nullptr; }, images);
		ASSERT_FALSE(images.empty());
		images[0]->get_bounds(logo); // the first image of the tree is the logo's
		gui_widget* c = host.find_by_id(ins_ui_main::id_cancel);
		ASSERT_NE(c, nullptr);
		c->get_bounds(cancel);
		gui_widget_controller::set_root_controller(nullptr, 0);
	}
	ASSERT_EQ(logo[2] - logo[0], 168);
	ASSERT_EQ(logo[3] - logo[1], 36);
	ASSERT_GE(cancel[2] - cancel[0], 100);

	skv_test::ui_script_options o;
	o.name = "installer-window";
	o.installer = SKV_INSTALLER_EXE;
	o.script = "I\n1000 Version\nCLI_SCRIPT\nwait 1\nscreenshot host\necho UI_SCRIPT_END\nquit\n";
	o.end_marker = "UI_SCRIPT_END";
	o.time_limit = std::chrono::seconds(180);
	skv_test::ui_script_run run(o);
	const skv_test::ui_script_outcome outcome = run.run();
	ASSERT_TRUE(outcome.ok()) << outcome.report() << run.standard_output();
	const ui_test::png_pixels shot = ui_test::read_png(run.program_folder() + "/host.png");
	ASSERT_TRUE(shot.ok);
	ASSERT_GE(shot.width, 400);
	ASSERT_GE(shot.height, 300);

	// The same boxes in the shot: the logo from its top-left corner, Cancel from its bottom-left.
	const x11_iw_box logo_box{logo[0] - global[0], global[3] - logo[3], logo[2] - global[0], global[3] - logo[1]};
	const x11_iw_box cancel_box{cancel[0] - global[0], shot.height - (cancel[3] - global[1]), cancel[2] - global[0],
		shot.height - (cancel[1] - global[1])};
	const int w = shot.width, h = shot.height;

	// The background (its image stretched, darker towards the edges) in the lower part of the
	// body, where a step's heading, message and choices never reach.
	const uint32_t background = x11_iw_art_middle("ins_main_background.png");
	const x11_iw_box lower_body{w * 11 / 20, h * 7 / 10, w * 17 / 20, h * 17 / 20};
	const uint32_t middle = x11_iw_rgb(shot, (lower_body.left + lower_body.right) / 2, (lower_body.top + lower_body.bottom) / 2);
	EXPECT_TRUE(skv_test::near_colour(middle, background, 16)) << std::hex << middle << " " << background;
	EXPECT_LT(x11_iw_marks(shot, lower_body, background), 10);
	// The logo's edge stands out; the same box further right along the top row is bare.
	const int logo_marks = x11_iw_marks(shot, logo_box, background, 12);
	EXPECT_GT(logo_marks, 100);
	const x11_iw_box beside_logo{logo_box.left + 200, logo_box.top, logo_box.right + 200, logo_box.bottom};
	EXPECT_LT(x11_iw_marks(shot, beside_logo, background, 12), logo_marks / 10);
	// Cancel: its label and edge stand out of a face close to the background.
	const int cancel_marks = x11_iw_marks(shot, cancel_box, background);
	const int cancel_area = (cancel_box.right - cancel_box.left) * (cancel_box.bottom - cancel_box.top);
	EXPECT_GT(cancel_marks, cancel_area / 10) << cancel_marks << " of " << cancel_area;
	const x11_iw_box beside_cancel{cancel_box.right + 40, cancel_box.top, cancel_box.right + 140, cancel_box.bottom};
	EXPECT_LT(x11_iw_marks(shot, beside_cancel, background), cancel_area / 20);
}

} // namespace
