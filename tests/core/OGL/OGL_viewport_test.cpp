// Viewports, scissors and blend functions of a drawing state on the recording device: what
// reaches the device, and what the cache keeps from it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/OGL/OGL_camera.h"
#include "core/OGL/OGL_context.h"
#include "core/gfx/OGL_project.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/OGL_viewport.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_immediate.h"
#include "core/ui/wins.h"
#include "kit/death.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"

namespace {

// An open 1000 x 800 pass on the recording device, 2D drawing in pixels, y up.
struct viewport_fixture : testing::Test
{
	// Members are built in this order, and the tests rely on it: the command buffer needs the
	// device, and the comma expression makes the device current before the drawing state is
	// constructed. The camera is copied before the constructor body or a test can change it.
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	bool device_current = (gfx_logical_device::set_tls_device(&device), true);
	skv_test::drawing_state gl;
	ycam_class saved_camera = ycam;

	viewport_fixture()
	{
		device.push_command_buffer(&cb);
		begin_pass();
		glProjOrthof(0, 1000, 0, 800, -1, 1);
		OGL_LoadIdentity();
	}
	// Runs before the members are destroyed, so by the time the drawing state and the device go,
	// no command buffer is active and no device is current. The loop also pops buffers that a test
	// may have left on top of the fixture's own.
	~viewport_fixture() override
	{
		ycam = saved_camera;
		while (device.get_active_command_buffer())
			device.pop_command_buffer();
		gfx_logical_device::set_tls_device(nullptr);
	}

	// Opens a pass on the same command buffer and drops what that recorded, so a test sees just
	// its own commands. Called again in mid-test, it stands for a new pass while the drawing state
	// keeps its cache.
	void begin_pass()
	{
		gfx_render_pass_begin_desc d;
		d.width = 1000;
		d.height = 800;
		cb.reset_render_pass(nullptr, nullptr, d);
		cb.records.clear();
	}

	// Collects, in order, the recorded commands whose first word is the opcode. R must be the
	// command struct that belongs to that opcode, since the record is read as an R without a
	// further check.
	template <class R>
	std::vector<R> sent(gfx_opcode op)
	{
		std::vector<R> out;
		for (size_t i = 0; i < cb.records.size(); ++i)
			if (cb.records[i][0] == op)
				out.push_back(cb.record<R>(i));
		return out;
	}
	// The rectangles sent since the records were last cleared, each as x, y, width, height.
	std::vector<std::vector<int>> scissors()
	{
		std::vector<std::vector<int>> out;
		for (const auto& r : sent<gfx_command_set_scissor>(gfx_op_scissor))
			out.push_back({r.rect.x, r.rect.y, int(r.rect.width), int(r.rect.height)});
		return out;
	}
	// The scissor switch is a command of its own, so tests can tell a new rectangle from turning
	// the test on or off.
	std::vector<bool> switches()
	{
		std::vector<bool> out;
		for (const auto& r : sent<gfx_command_set_scissor_enabled>(gfx_op_scissor_enable))
			out.push_back(r.enabled);
		return out;
	}
	std::vector<std::vector<int>> viewports()
	{
		std::vector<std::vector<int>> out;
		for (const auto& r : sent<gfx_command_set_viewport>(gfx_op_viewport))
			out.push_back({r.viewport.x, r.viewport.y, int(r.viewport.width), int(r.viewport.height)});
		return out;
	}
	std::vector<uint32_t> blend_modes()
	{
		std::vector<uint32_t> out;
		for (const auto& r : sent<gfx_command_set_blend_mode>(gfx_op_blend_mode))
			out.push_back(r.value);
		return out;
	}
};

// The window settings the 2D set-ups read, put back when the test ends.
struct saved_window_settings
{
	// Both arrays are filled when the object is made, so it must be declared before the test
	// changes a setting. The window offsets are not covered; a test that changes those has to put
	// them back itself.
	const int size[2] = {wins.win_width, wins.win_height};
	const float bounds[5] = {wins.win_left, wins.win_bottom, wins.win_right, wins.win_top, wins.pixel_multiplier};
	~saved_window_settings()
	{
		wins.win_width = size[0];
		wins.win_height = size[1];
		wins.win_left = bounds[0];
		wins.win_bottom = bounds[1];
		wins.win_right = bounds[2];
		wins.win_top = bounds[3];
		wins.pixel_multiplier = bounds[4];
	}
};

void expect_identity_modelview(const OGL_context* ctx)
{
	// In a flat 4 x 4 matrix the diagonal sits at 0, 5, 10 and 15, the multiples of 5, whether it
	// is stored by rows or by columns.
	for (int i = 0; i < 16; ++i)
		EXPECT_EQ(ctx->modelview[i], i % 5 == 0 ? 1.0 : 0.0) << "the modelview is the identity";
}

// Window point of a model point through the current matrices and the device viewport.
std::vector<double> window_point(const OGL_context* ctx, double x, double y, double z)
{
	// The viewport comes from the device, not from the numbers a test passed in, so a viewport
	// that was never sent shows up as a wrong point. The projection is that of the first view.
	const gfx_viewport& v = GFX_get_viewport();
	const int viewport[4] = {v.x, v.y, int(v.width), int(v.height)};
	double wx = 0, wy = 0, wz = 0;
	OGL_project(x, y, z, ctx->modelview, ctx->projection[0], viewport, &wx, &wy, &wz);
	return {wx, wy};
}

void expect_window_point(const OGL_context* ctx, double x, double y, double z, double want_x, double want_y)
{
	// A thousandth of a pixel leaves room for rounding in the matrices.
	const std::vector<double> p = window_point(ctx, x, y, z);
	EXPECT_NEAR(p[0], want_x, 1e-3) << "model " << x << ", " << y << ", " << z;
	EXPECT_NEAR(p[1], want_y, 1e-3) << "model " << x << ", " << y << ", " << z;
}

// One fixture under four suite names. GoogleTest runs suites whose name ends in DeathTest before
// the others, which is why the death test has a name of its own.
typedef viewport_fixture OGLScissors;
typedef viewport_fixture OGLViewports;
typedef viewport_fixture OGLBlend;
typedef viewport_fixture OGLBlendDeathTest;

TEST_F(OGLScissors, PixelsRoundOutwardsAndRepeatsStayOffTheDeviceUntilANewPass)
{
	// The near edges round down and the far edges up: 10.5 to 15.5 becomes 10 to 16 and 20.2 to
	// 25.2 becomes 20 to 26, so both sizes are 6 rather than 5.
	OGL_scissors_pix(10.5f, 20.2f, 5, 5);
	EXPECT_EQ(scissors(), (std::vector<std::vector<int>>{{10, 20, 6, 6}}));
	EXPECT_EQ(switches(), std::vector<bool>{true});

	cb.records.clear();
	OGL_scissors_pix(10.5f, 20.2f, 5, 5);
	EXPECT_TRUE(cb.records.empty());

	begin_pass();  // the device forgets the rectangle; the switch stays on
	OGL_scissors_pix(10.5f, 20.2f, 5, 5);
	EXPECT_EQ(scissors(), (std::vector<std::vector<int>>{{10, 20, 6, 6}}));
	EXPECT_TRUE(switches().empty());

	cb.records.clear();
	// Of each pair the second call changes nothing, so one "off" and one "on" reach the device.
	OGL_scissors_end();
	OGL_scissors_end();
	OGL_scissors_restart();
	OGL_scissors_restart();
	EXPECT_EQ(switches(), (std::vector<bool>{false, true}));
	EXPECT_TRUE(scissors().empty()) << "a restart does not send the rectangle again";
}

TEST_F(OGLScissors, NegativeSizesReachTheDeviceAsZeroAndStillSwitchOn)
{
	// The position is kept and just the sizes become 0. The switch must still go on: an empty
	// rectangle hides everything, while a scissor left off would show everything.
	OGL_scissors_pix(30, 40, -5, -1);
	EXPECT_EQ(scissors(), (std::vector<std::vector<int>>{{30, 40, 0, 0}}));
	EXPECT_EQ(switches(), std::vector<bool>{true});
}

TEST_F(OGLScissors, ANestedRectangleStaysInsideTheOuterOneAndTheScopeRestores)
{
	OGL_scissors_pix(0, 0, 100, 100);
	cb.records.clear();
	{
		// The nested rectangle is given by its corners, not by a size: 50..150 cut to the outer
		// 0..100 leaves 50..100, a size of 50.
		OGL_nest_scissors inner(50, 50, 150, 150);
		EXPECT_EQ(scissors(), (std::vector<std::vector<int>>{{50, 50, 50, 50}}));
	}
	// Leaving the scope sends the outer rectangle again. The switch was on throughout, so it is
	// not sent.
	EXPECT_EQ(scissors(), (std::vector<std::vector<int>>{{50, 50, 50, 50}, {0, 0, 100, 100}}));
	EXPECT_TRUE(switches().empty());

	// Without a scissor in force the rectangle is taken as asked, and the scope ends it.
	OGL_scissors_end();
	cb.records.clear();
	{
		OGL_nest_scissors inner(50, 50, 200, 200, OGL_nest_scissors::use_rect_tag{});
		EXPECT_EQ(scissors(), (std::vector<std::vector<int>>{{50, 50, 150, 150}}));
	}
	EXPECT_EQ(switches(), (std::vector<bool>{true, false}));
}

TEST_F(OGLScissors, WindowUnitsAndModelviewRectangles)
{
	const float saved[3] = {wins.pixel_multiplier, wins.win_x_offset, wins.win_y_offset};
	wins.pixel_multiplier = 2.0f;
	wins.win_x_offset = 5.0f;
	wins.win_y_offset = 0.0f;
	// The far edges are (10 + 30 + 5) x 2 = 90 and (20 + 40) x 2 = 120, which gives the size 60 x
	// 80.
	OGL_scissors_win(10, 20, 30, 40);  // (10 + 5) x 2 = 30, 20 x 2 = 40, then the far edges
	wins.pixel_multiplier = saved[0];
	wins.win_x_offset = saved[1];
	wins.win_y_offset = saved[2];
	EXPECT_EQ(scissors(), (std::vector<std::vector<int>>{{30, 40, 60, 80}}));

	// Through a modelview that moves and doubles: (10, 10) + 2 x (5, 5)..(25, 15). A viewport and
	// projection of 512 keep the single-precision projection exact.
	OGL_Viewport(0, 0, 512, 512);
	glProjOrthof(0, 512, 0, 512, -1, 1);
	// Drops the window-unit scissor, which scissors() would otherwise return along with the next
	// one.
	cb.records.clear();
	OGL_Translatef(10, 10, 0);
	OGL_Scalef(2, 2, 1);
	OGL_scissors_mv(5, 5, 20, 10);
	EXPECT_EQ(scissors(), (std::vector<std::vector<int>>{{20, 20, 40, 20}}));

	// Corners beyond the viewport are clamped to it.
	const struct
	{
		// Corners as x0, y0, x1, y1. In the last case they are the wrong way round: each value is
		// clamped by itself and the two are not swapped.
		float in[4];
		float out[4];
	} cases[] = {
		{{-50, -60, 400, 300}, {0, 0, 400, 300}},
		{{100, 200, 2000, 900}, {100, 200, 512, 512}},
		{{1200, 900, -5, -5}, {512, 512, 0, 0}},
	};
	// Removes the move and the doubling from above, so with the 512 projection a model unit is one
	// pixel and the clamping alone changes the values.
	OGL_LoadIdentity();
	for (const auto& c : cases)
	{
		float out[4];
		xform_aabb(gl.get(), c.in, out);
		for (int i = 0; i < 4; ++i)
			EXPECT_FLOAT_EQ(out[i], c.out[i]) << "corner value " << i << " of " << c.in[0] << ", " << c.in[1];
	}
}

TEST_F(OGLViewports, AnUnchangedViewportStaysOffTheDeviceAndTheSaveScopeRestores)
{
	// The pass was opened at 1000 x 800, so this viewport is already in force.
	OGL_Viewport(0, 0, 1000, 800);
	EXPECT_TRUE(cb.records.empty());
	{
		OGL_save_viewport saved;
		OGL_Viewport(10, 20, 300, 200);
	}
	EXPECT_EQ(viewports(), (std::vector<std::vector<int>>{{10, 20, 300, 200}, {0, 0, 1000, 800}}));
}

TEST_F(OGLViewports, SeveralViewsReturnToOneEvenForTheCurrentViewport)
{
	const struct
	{
		const char* what;
		int views;
		size_t device_viewports;
	} cases[] = {
		{"two views", 2, 1},
		{"two device viewports", 1, 2},
	};
	for (const auto& c : cases)
	{
		// Each case sets up one reason why an equal rectangle must still be sent: the drawing
		// state has several views, or the device holds several viewports. The flags are cleared
		// first so that the ones found afterwards come from this call.
		gl->view_count = c.views;
		cb.viewports().assign(c.device_viewports, gfx_viewport{0, 0, 1000, 800, 0, 1});
		gl->flags = 0;
		cb.records.clear();
		OGL_Viewport(0, 0, 1000, 800);
		EXPECT_EQ(viewports(), (std::vector<std::vector<int>>{{0, 0, 1000, 800}})) << c.what;
		EXPECT_EQ(gl->view_count, 1) << c.what;
		EXPECT_EQ(gl->flags, OGL_context::k_transform_changed | OGL_context::k_cull_stale) << c.what;
	}
}

TEST_F(OGLViewports, MultiViewportSendsEveryRectangleWithTheFullDepthRange)
{
	// Four numbers per viewport: x, y, width, height. Two halves lie side by side at y 0, with a
	// full-width strip above them.
	const int rects[12] = {0, 0, 500, 400, 500, 0, 500, 400, 0, 400, 1000, 400};
	gl->flags = 0;
	glMultiViewport(3, 3, rects);
	const auto sent_lists = sent<gfx_command_set_multi_viewport>(gfx_op_multi_viewport);
	// Stops the test here if nothing was sent, as the lines below index the list.
	ASSERT_EQ(sent_lists.size(), 1u);
	ASSERT_EQ(sent_lists[0].count, 3u);
	for (int i = 0; i < 3; ++i)
	{
		const gfx_viewport& v = sent_lists[0].viewports[i];
		EXPECT_EQ((std::vector<int>{v.x, v.y, int(v.width), int(v.height)}),
			(std::vector<int>(rects + 4 * i, rects + 4 * i + 4)));
		EXPECT_EQ(v.min_depth, 0.0f);
		EXPECT_EQ(v.max_depth, 1.0f);
	}
	EXPECT_EQ(gl->view_count, 3);
	EXPECT_EQ(gl->flags, OGL_context::k_transform_changed | OGL_context::k_cull_stale);

	// One viewport goes out as a plain viewport.
	cb.records.clear();
	glMultiViewport(1, 1, rects);
	EXPECT_EQ(viewports(), (std::vector<std::vector<int>>{{0, 0, 500, 400}}));
	EXPECT_EQ(gl->view_count, 1);
}

TEST_F(OGLViewports, NegativeSizesReachTheDeviceAsZero)
{
	OGL_Viewport(10, 20, -5, -7);
	EXPECT_EQ(viewports(), (std::vector<std::vector<int>>{{10, 20, 0, 0}}));

	cb.records.clear();
	const int one[4] = {0, 0, -1, 400};
	glMultiViewport(1, 1, one);
	EXPECT_EQ(viewports(), (std::vector<std::vector<int>>{{0, 0, 0, 400}}));

	// One negative height and one negative width, in different viewports: each is clamped on its
	// own and the other sizes stay.
	const int two[8] = {0, 0, 500, -400, 500, 0, -500, 400};
	glMultiViewport(2, 2, two);
	const auto lists = sent<gfx_command_set_multi_viewport>(gfx_op_multi_viewport);
	ASSERT_EQ(lists.size(), 1u);
	ASSERT_EQ(lists[0].count, 2u);
	EXPECT_EQ(lists[0].viewports[0].height, 0u);
	EXPECT_EQ(lists[0].viewports[1].width, 0u);
}

TEST_F(OGLViewports, PixSpecsMapsTheViewportCornersYUp)
{
	const saved_window_settings saved;
	// The window size, right and top bounds below must come from this viewport, and the multiplier
	// of 3 must be set back to 1, so that one unit is one pixel.
	OGL_Viewport(0, 0, 800, 600);
	OGL_Translatef(33, 44, 0);  // replaced by the identity
	wins.pixel_multiplier = 3.0f;
	wins.OGL_pix_specs(0);
	EXPECT_EQ(wins.win_width, 800);
	EXPECT_EQ(wins.win_height, 600);
	EXPECT_EQ(wins.pixel_multiplier, 1.0f);
	EXPECT_EQ(wins.win_right, 800.0f);
	EXPECT_EQ(wins.win_top, 600.0f);
	expect_window_point(gl.get(), 0, 0, 0, 0, 0);
	expect_window_point(gl.get(), 800, 600, 0, 800, 600);
	expect_window_point(gl.get(), 200, 450, 0, 200, 450);
}

TEST_F(OGLViewports, TheStandard2DViewportCoversTheWindowWithItsBounds)
{
	const saved_window_settings saved;
	// The bounds span 630 + 10 = 640 by 500 - 20 = 480, the window's size, but start at (-10, 20).
	// That shows the projection uses the bounds and does not simply start at 0.
	wins.win_width = 640;
	wins.win_height = 480;
	wins.win_left = -10;
	wins.win_bottom = 20;
	wins.win_right = 630;
	wins.win_top = 500;
	OGL_Translatef(33, 44, 0);	// replaced by the identity
	OGL_viewport_standard_2d();
	EXPECT_EQ(viewports(), (std::vector<std::vector<int>>{{0, 0, 640, 480}}));
	expect_window_point(gl.get(), -10, 20, 0, 0, 0);
	expect_window_point(gl.get(), 630, 500, 0, 640, 480);
	expect_identity_modelview(gl.get());
	EXPECT_EQ(ycam.near_z, 1.0f);
	EXPECT_EQ(ycam.far_z, -1.0f);
}

TEST_F(OGLViewports, SubViewportsDrawIntoTheRectangleOfThe2DDrawing)
{
	// The 2D rectangle (100, 200)..(300, 600) of the pixel drawing: its volume's corners must land
	// on the rectangle's corners.
	OGL_sub_viewport_3d_ortho(-1, 100, -1, 200, 1, 300, 1, 1, 600, 10);
	expect_window_point(gl.get(), -1, -1, -5, 100, 200);
	expect_window_point(gl.get(), 1, 1, -5, 300, 600);
	// The distances 1 and 10 are kept in the camera as z values, negative because the view looks
	// down -z.
	EXPECT_EQ(ycam.near_z, -1.0f);
	EXPECT_EQ(ycam.far_z, -10.0f);
	EXPECT_EQ(ycam.clip_far_z, -10.0f);

	// Perspective: the frustum's height follows the rectangle's aspect (400 / 200 = 2), so the near
	// plane's corners (-1, -2) and (1, 2) at distance 1 reach the corners.
	glProjOrthof(0, 1000, 0, 800, -1, 1);
	// The rectangle is given in units of the 2D drawing, so that drawing is set up again after the
	// call above replaced its projection.
	OGL_LoadIdentity();
	OGL_sub_viewport_3d(-1, 100, -1, 200, 1, 300, 1, 1, 600, 10, 1);
	expect_window_point(gl.get(), -1, -2, -1, 100, 200);
	// At distance 2 the point (2, 4) divides down to (1, 2), the near plane's corner, so it meets
	// the same corner of the rectangle. A point on the axis lands in the centre, (200, 400), at
	// whatever depth.
	expect_window_point(gl.get(), 2, 4, -2, 300, 600);
	expect_window_point(gl.get(), 0, 0, -7, 200, 400);
	expect_identity_modelview(gl.get());
}

TEST_F(OGLBlend, TheStackIssuesOnlyTheModeOfTheSlotInForceAndOnlyOnChange)
{
	// The steps share one drawing state and build on each other, so their order matters. A mode
	// goes out when the function or slot in force changes, even if its number is the same as
	// before: the unknown function 7 sends slot 0's mode 2 again, and so does moving from slot 2
	// back to slot 0. The stack holds eight entries, so the ninth push is dropped, and a pop on an
	// empty stack does nothing.
	const struct
	{
		const char* what;
		std::function<void()> step;
		std::vector<uint32_t> issued;
		// Stack depth expected after the step; steps that leave the stack empty omit it.
		int saved = 0;
	} script[] = {
		{"function 1 in slot 0", [] { OGL_set_blend_func(1); }, {2}},
		{"function 1 again", [] { OGL_set_blend_func(1); }, {}},
		{"an unknown function keeps the modes", [] { OGL_set_blend_func(7); }, {2}},
		{"back to 0", [] { OGL_set_blend_func(0); }, {1}},
		{"push 0, set 1", [] { OGL_push_blend_func(); OGL_set_blend_func(1); }, {2}, 1},
		{"pop back to 0", [] { OGL_pop_blend_func(); }, {1}},
		{"push 0, pop 0", [] { OGL_push_blend_func(); OGL_pop_blend_func(); }, {}},
		{"nine pushes", [] { for (int i = 0; i < 9; ++i) OGL_push_blend_func(); }, {}, 8},
		{"eight pops and an empty one", [] { for (int i = 0; i < 9; ++i) OGL_pop_blend_func(); }, {}},
		{"slot 2", [] { OGL_set_blend_slot(2); }, {2}},
		{"function 1 in slot 2", [] { OGL_set_blend_func(1); }, {2}},
		{"slot 0 again", [] { OGL_set_blend_slot(0); }, {2}},
		{"slot 1 at function 0", [] { OGL_set_blend_func(0); OGL_set_blend_slot(1); }, {1, 3}},
	};
	for (const auto& s : script)
	{
		// Keeps each step's expectation to its own commands, while the blend state carries over.
		cb.records.clear();
		s.step();
		EXPECT_EQ(blend_modes(), s.issued) << s.what;
		EXPECT_EQ(gl->blend_stack_top, s.saved) << s.what;
	}
}

// Slot 1 with function 0 is mode 3, which the device takes, so it is the change to function 1 that
// must stop the program. EXPECT_DEATH matches its pattern against stderr, so the alert has to be
// sent there first.
TEST_F(OGLBlendDeathTest, TheUnusedSlotsModeEightNeverReachesTheDevice)
{
	// Mode 8 is what function 1 leaves in slot 1; the device has no such mode.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			OGL_set_blend_slot(1);
			OGL_set_blend_func(1);
		},
		"mode\\) <= 7u");
}

} // namespace
