// Wide 3D lines on the real window under validation: a strip with a corner and two separate
// segments, widened by the line3d programs and read back from the X server.
#include <gtest/gtest.h>

#include "core/OGL/OGL_lines3d.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "kit/main_window.h"
#include "kit/window_grab.h"
#include "kit/window_pixels.h"

namespace {

// Draws an L-shaped strip and two separate segments into a real window, then compares single
// pixels with the colours expected inside and outside each line. The fixture's hooks create the
// line programs and release them. The test records one frame, presents it, waits for the device,
// polls one pixel until the server shows the frame, and only then grabs the picture that the
// probes read.
class OglWideLinesLavapipe : public skv_test::drawing_window_test
{
protected:
	void build_programs(UTL_continuation_group* group) override { OGL_lines3d::init(group); }
	// The module pointer is read before the reset because it is still needed afterwards. It is
	// null if the programs were never made.
	void release_programs() override
	{
		gfx_shader_module* module = OGL_lines3d::shader_module();
		OGL_lines3d::reset_for_tests();
		settle();
		if (module)
		{
			// The Vulkan objects go first, since release() may end the module's life.
			static_cast<gfx_vk_shader_module*>(module)->release_vulkan_objects();
			module->release();
		}
	}

	skv_test::window_grab picture;
};

TEST_F(OglWideLinesLavapipe, StripAndSegmentsAreWidenedOnTheScreen)
{
	ASSERT_GE(width, 640);
	ASSERT_GE(height, 240);
	// Centres on pixel centres: rows and columns 2 px off are inside an 8 px line, 6 px off outside.
	OGL_lines3d strip(OGL_lines3d::k_strip, gfx_depth_none);
	// Half the width is 4, so the leg at y = 60.5 covers 56.5 to 64.5. Centres 58.5 and 62.5 fall
	// inside, 54.5 and 66.5 outside.
	strip.set_line_width(8);
	strip.set_tint(0, 1, 0, 1);
	strip.add_point(60.5f, 60.5f, 0);
	strip.add_point(260.5f, 60.5f, 0);
	strip.add_point(260.5f, 200.5f, 0);
	OGL_lines3d segments(OGL_lines3d::k_segments, gfx_depth_none);
	segments.set_line_width(8);
	segments.set_tint(1, 0, 0, 1);
	segments.add_point(360.5f, 100.5f, 0);
	segments.add_point(440.5f, 100.5f, 0);
	segments.add_point(520.5f, 100.5f, 0);
	segments.add_point(600.5f, 100.5f, 0);

	wmgr_window_acquire_and_begin_render(w);
	glAllPushMatrix();
	// One unit is one pixel with y upwards, so the poll below flips its row with height - 1 - 60.
	glProjOrthof(0, float(width), 0, float(height), -1, 1);
	OGL_LoadIdentity();
	strip.plot();
	segments.plot();
	glAllPopMatrix();
	wmgr_window_end_render_and_present(w);
	device->mark_end_of_frame();
	device->wait_idle();

	const uint32_t green = 0x00ff00, red = 0xff0000;
	// Waits until the server shows the frame.
	EXPECT_TRUE(skv_test::near_colour(skv_test::screen_pixel(w, 160, height - 1 - 60, green, 3), green, 3));
	picture.take(w, width, height);
	// The rows count from the bottom. Column 480 lies midway in the gap from 440.5 to 520.5, so a
	// wrongly joined pair would paint it red.
	const struct
	{
		const char* what;
		int x, y;
		uint32_t colour;
	} probes[] = {
		{"strip, first leg", 160, 60, green},
		{"strip, first leg +2", 160, 62, green},
		{"strip, first leg -2", 160, 58, green},
		{"strip, first leg +6", 160, 66, 0},
		{"strip, first leg -6", 160, 54, 0},
		{"strip, second leg", 260, 140, green},
		{"strip, second leg +2", 262, 140, green},
		{"strip, second leg -2", 258, 140, green},
		{"strip, second leg +6", 266, 140, 0},
		{"strip, second leg -6", 254, 140, 0},
		{"first segment", 400, 100, red},
		{"first segment +2", 400, 102, red},
		{"first segment -2", 400, 98, red},
		{"first segment +6", 400, 106, 0},
		{"first segment -6", 400, 94, 0},
		{"second segment", 560, 100, red},
		{"second segment +2", 560, 102, red},
		{"second segment -2", 560, 98, red},
		{"between the segments", 480, 100, 0},
		{"between the segments +2", 480, 102, 0},
		{"between the segments -2", 480, 98, 0},
	};
	for (const auto& p : probes)
		EXPECT_TRUE(skv_test::near_colour(picture.at(p.x, p.y), p.colour, 3))
			<< p.what << ": " << std::hex << picture.at(p.x, p.y);
	settle();
}

} // namespace
