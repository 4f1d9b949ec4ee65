// One small frame on the real window under validation: a display list from static buffers, a
// turned rectangle, a ring and a string of the immediate 2D class, read back from the X server.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_string.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/kz_draw.h"
#include "core/OGL/ydl.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "kit/main_window.h"
#include "kit/window_grab.h"
#include "kit/window_pixels.h"

namespace {

OGL_font* s_kz_font = nullptr;

class KzLavapipe : public skv_test::drawing_window_test
{
protected:
	void build_programs(UTL_continuation_group* group) override { build_legacy_and_font(group); }
	void release_programs() override
	{
		OGL_set_gui_font_source(nullptr);
		OGL_font::reset_text_for_tests();
		delete s_kz_font;
		s_kz_font = nullptr;
		release_legacy_and_font();
	}

	skv_test::window_grab picture;
};

TEST_F(KzLavapipe, DisplayListTurnedRectangleRingAndTextOnTheWindow)
{
	ASSERT_GE(width, 640);
	ASSERT_GE(height, 240);
	s_kz_font = new OGL_font(2);
	s_kz_font->clear("RESOURCE:Roboto-Regular.ttf", 20, 1.0f);
	OGL_set_gui_font_source([](gui_font_type) { return s_kz_font; });

	// A triangle list in static buffers, wound clockwise with y up.
	ydl_group* g = ydl_allocate_group(ydl_storage_buffers);
	ydl_group_set_debug_label(g, "kz triangle");
	ydl* tri = ydl_allocate(g, 4, 0, 0, 0, 0, 0);
	const float pos[9] = {40, 40, 0, 40, 120, 0, 120, 40, 0};
	ydl_add_command(tri, 4, 3, pos, nullptr, nullptr, nullptr, nullptr);
	ydl_finish(tri, nullptr);
	ASSERT_EQ(ydl_finalize_group(g), g);

	kz_vulk2D_class k;
	wmgr_window_acquire_and_begin_render(w);
	glAllPushMatrix();
	glProjOrthof(0, float(width), 0, float(height), -1, 1);
	OGL_LoadIdentity();
	OGL_setstate_3d_notex();
	OGL_context* ctx = OGL_get_context();
	const float red[4] = {1, 0, 0, 1};
	std::copy(red, red + 4, ctx->imm_color);
	OGL_VertexAttrib4f(2, 1, 0, 0, 1);
	ydl_draw(tri, 0.0f);

	k.kz_pop();
	k.kz_translate2D(200, 200);
	k.kz_rotate2D(90);
	k.kz_fillrect2D(23, 1.0f, 0, 0, 60, 20);  // turned: x 200..220, y 140..200
	k.kz_pop();
	k.kz_framecircle(20, 1.0f, 400, 150, 40);
	k.kz_string(0, 1.0f, 500, 100, "HHHH", 5, 0, 0);
	glAllPopMatrix();
	wmgr_window_end_render_and_present(w);
	device->mark_end_of_frame();
	device->wait_idle();

	const uint32_t teal = skv_test::colr_rgb(23);
	// Waits until the server shows the frame.
	EXPECT_TRUE(skv_test::near_colour(skv_test::screen_pixel(w, 210, height - 1 - 170, teal, 3), teal, 3));
	picture.take(w, width, height);
	EXPECT_TRUE(picture.near_probe(60, 60, 0xff0000)) << std::hex << picture.at(60, 60);
	EXPECT_TRUE(picture.near_probe(210, 170, teal)) << std::hex << picture.at(210, 170);
	EXPECT_TRUE(picture.near_probe(400, 190, skv_test::colr_rgb(20))) << "top of the ring";
	EXPECT_TRUE(picture.near_probe(440, 150, skv_test::colr_rgb(20))) << "right of the ring";
	int ink = 0;
	for (int y = 95; y < 130; ++y)
		for (int x = 495; x < 600; ++x)
			ink += picture.at(x, y) != 0;
	EXPECT_GT(ink, 20) << "the string's box";
	// Outside the shapes: past the hypotenuse, where the unturned rectangle would be, the ring's
	// middle, and beside the string.
	for (auto [x, y] : {std::pair{110, 110}, {240, 210}, {400, 150}, {300, 60}, {620, 110}})
		EXPECT_EQ(picture.at(x, y), 0u) << x << ", " << y;

	ydl_destroy(tri);
	settle();
}

} // namespace
