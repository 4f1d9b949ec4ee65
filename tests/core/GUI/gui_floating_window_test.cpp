// The floating-window frame and its controller over fake OS windows on two synthetic monitors:
// frame rectangles and hit zones, raising, dragging and resizing, monitor fitting, size limits,
// closing, the drop shadow, the cursor, and the OS-window and VR position modes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/ui/app_quit.h"
#include "core/ui/wmgr_test_util.h"
#include "core/ui/wmgr_vr.h"
#include "kit/frame_loop.h"
#include "kit/gui_reset.h"

namespace {

using fw_box = std::array<int, 4>;

struct fwf_content : gui_widget
{
	fwf_content() : gui_widget(nullptr, 0) {}
	gui_event_result click_down(float, float, int, int) override
	{
		++presses;
		return eats ? gui_ate_it : gui_pass_it_up;
	}
	// Like wrapping text: a minimum width, and a minimum height of area / width.
	void minimum_width(int& out) override { out = min_width; }
	void minimum_height(int width, int& out) override { out = width > 0 ? area / width : 0; }
	int presses = 0;
	bool eats = true;
	int min_width = 0;
	int area = 0;
};

struct fwf_client : gui_widget_controller
{
	explicit fwf_client(const std::string& name, fw_box b = {100, 100, 500, 400}) : gui_widget_controller(name)
	{
		content = new fwf_content;
		content->set_bounds(b.data());
		set_this_as_my_root_widget(content);
	}
	fwf_content* content;
};

class FloatingWindowFrame : public skv_test::wmgr_test
{
protected:
	void SetUp() override
	{
		wmgr_test::SetUp();
		skv_test::gui_reset();
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(g_window_mgr, 0);
	}
	void TearDown() override
	{
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(nullptr, 0);
		skv_test::gui_reset();
		wmgr_test::TearDown();
	}
	gui_floating_window_controller* window(gui_widget_controller* c) { return g_window_mgr->get_desktop()->get_frame(c); }
	gui_floating_window_frame* frame(gui_widget_controller* c) { return window(c)->m_frame; }
	fw_box pos(gui_widget_controller* c)
	{
		fw_box b;
		g_window_mgr->get_window_position(c, b.data());
		return b;
	}
	fw_box frame_bounds(gui_widget_controller* c)
	{
		fw_box b;
		frame(c)->get_bounds(b.data());
		return b;
	}
	// The desktop laid out over every window, as before a click.
	void layout() { force_repack_before_click_event(); }
	// A main window of 1000 x 800 whose global bounds start at the origin.
	skyvane_window* main_window()
	{
		skyvane_window* w = make(wmgr_mode_window, {0, 0, 1000, 800});
		fw_box g = global(w);
		EXPECT_EQ(g, (fw_box{0, 0, 1000, 800}));
		return w;
	}
	// A framed window of {100, 100, 500, 400} asked to pop out into an OS window of its own.
	void pop_out(gui_widget_controller* c)
	{
		g_window_mgr->create_window(c, 1, 3, true);
		g_window_mgr->set_window_flags(c, 64);
		const int b[4] = {100, 100, 500, 400};
		g_window_mgr->set_window_position(c, b);
		g_window_mgr->set_window_positioning_mode(c, 4, 0);
	}
	static void press(float x, float y)
	{
		click_event_info_t e;
		e.x = x;
		e.y = y;
		gui_event_dispatcher::event_mouse_down(e, 1);
	}
	static void drag(float x, float y)
	{
		click_event_info_t e;
		e.x = x;
		e.y = y;
		gui_event_dispatcher::event_mouse_drag(e);
	}
	static void release(float x, float y)
	{
		click_event_info_t e;
		e.x = x;
		e.y = y;
		gui_event_dispatcher::event_mouse_up(e);
	}
};

TEST_F(FloatingWindowFrame, FrameRectanglePerStyle)
{
	main_window();
	struct
	{
		int style;
		fw_box frame;
	} cases[] = {
		{0, {100, 100, 500, 400}}, {1, {104, 104, 496, 396}}, {2, {104, 104, 496, 396}},
		{3, {90, 90, 510, 440}}, {4, {90, 90, 510, 440}},
	};
	for (auto& c : cases)
	{
		fwf_client client("styled");
		g_window_mgr->create_window(&client, 1, c.style, true);
		layout();
		EXPECT_EQ(frame_bounds(&client), c.frame) << "style " << c.style;
		EXPECT_EQ(client.content->get_bounds(), Bbox2(100, 100, 500, 400));
	}
	// With an OS window a framed window has no title bar.
	int out[4];
	const int w[4] = {100, 100, 500, 400};
	gui_floating_window_frame::frame_rect(3, true, w, out);
	EXPECT_EQ(fw_box(std::to_array(out)), (fw_box{90, 90, 510, 410}));
}

TEST_F(FloatingWindowFrame, HitZonesAreTestedInOrderAndStyleZeroHasNone)
{
	main_window();
	fwf_client client("zones");
	g_window_mgr->create_window(&client, 1, 3, true);
	g_window_mgr->set_window_flags(&client, 1 | 4 | 16 | 64);
	layout();
	gui_floating_window_frame* f = frame(&client);
	const int* w = window(&client)->m_bounds;
	// F = (90, 90, 510, 440).
	struct
	{
		int x, y, hit;
	} cases[] = {
		{102, 428, 0},  // close, over the top-left corner's square
		{500, 420, 1},  // pop-out
		{95, 200, 2},   {95, 435, 3}, {300, 438, 4}, {505, 435, 5}, {505, 200, 6},
		{505, 95, 7},   {300, 95, 8}, {95, 95, 9},
		{300, 420, 10}, // the title bar drags
		{300, 200, 10}, // so does the whole frame: drag is tested before the content
		{89, 200, -3},
	};
	for (auto& c : cases)
		EXPECT_EQ(f->find_hit_point(c.x, c.y, w), c.hit) << c.x << "," << c.y;

	// Without the drag flag the content answers -1; outside everything -3.
	g_window_mgr->set_window_flags(&client, 1);
	EXPECT_EQ(f->find_hit_point(300, 200, w), -1);
	EXPECT_EQ(f->find_hit_point(95, 200, w), -3);
	int r[4];
	EXPECT_FALSE(f->calc_hit_rect_from_content(gui_floating_window_frame::hit_left, w, r));
	EXPECT_TRUE(f->calc_hit_rect_from_content(gui_floating_window_frame::hit_close, w, r));
	EXPECT_EQ(fw_box(std::to_array(r)), (fw_box{100, 419, 112, 431}));

	fwf_client bare("bare");
	g_window_mgr->create_window(&bare, 1, 0, true);
	g_window_mgr->set_window_flags(&bare, 1 | 4 | 16 | 64);
	for (int h = 0; h <= 10; ++h)
		EXPECT_FALSE(frame(&bare)->has_hit_type(gui_floating_window_frame::hit_t(h))) << h;
	EXPECT_EQ(frame(&bare)->find_hit_point(100, 100, window(&bare)->m_bounds), -1);
}

TEST_F(FloatingWindowFrame, AClickOnACoveredWindowOnlyRaisesIt)
{
	main_window();
	fwf_client back("back", {100, 100, 400, 400}), front("front", {300, 100, 600, 400});
	g_window_mgr->create_window(&back, 1, 3, true);
	g_window_mgr->create_window(&front, 1, 3, true);
	layout();
	// Where only the back window lies, the first click raises it and stops there.
	press(150, 200);
	release(150, 200);
	EXPECT_EQ(back.content->presses, 0);
	EXPECT_EQ(g_window_mgr->get_frontmost_window_in_layer(1), &back);
	press(150, 200);
	release(150, 200);
	EXPECT_EQ(back.content->presses, 1);

	EXPECT_TRUE(g_window_mgr->window_is_in_front_of_its_layer(&back));
	EXPECT_FALSE(g_window_mgr->window_is_in_front_of_its_layer(&front));

	// A window with only a higher layer in front of it gets its content clicks at once.
	fwf_client popup("popup", {700, 500, 900, 700});
	g_window_mgr->create_window(&popup, 4, 3, true);
	layout();
	press(150, 200);
	release(150, 200);
	EXPECT_EQ(back.content->presses, 2);
	press(500, 200);
	release(500, 200);
	EXPECT_EQ(front.content->presses, 0) << "covered by back: only raised";
	EXPECT_TRUE(g_window_mgr->window_is_in_front_of_its_layer(&front));
}

TEST_F(FloatingWindowFrame, DragsMoveAndResizeWithinLimits)
{
	main_window();
	fwf_client client("drag");
	g_window_mgr->create_window(&client, 1, 3, true);
	g_window_mgr->set_window_flags(&client, 4 | 16);
	layout();

	// The title bar drags the whole window; the pointer is held 10 px inside the desktop.
	press(300, 420);
	drag(350, 380);
	EXPECT_EQ(pos(&client), (fw_box{150, 60, 550, 360}));
	drag(-500, 380);
	EXPECT_EQ(pos(&client), (fw_box{-190, 60, 210, 360})) << "the pointer stops at x = 10";
	release(-500, 380);
	EXPECT_EQ(frame(&client)->get_hit(), gui_floating_window_frame::hit_none);

	// Back to a known place, then a left-edge resize stops at the minimum width.
	const int b[4] = {100, 100, 500, 400};
	g_window_mgr->set_window_position(&client, b);
	const int limits[4] = {300, 100, 0, 0};
	g_window_mgr->set_window_resizing_limits(&client, limits);
	layout();
	press(95, 200);
	drag(295, 200);
	EXPECT_EQ(pos(&client), (fw_box{200, 100, 500, 400}));
	release(295, 200);
}

TEST_F(FloatingWindowFrame, ADragFromTheContentStillFitsTheWindowToTheMonitor)
{
	main_window();
	struct
	{
		int flags;
		fw_box want;
	} cases[] = {
		{16, {100, 470, 300, 760}},        // its top with the margin of 40 above the monitor: moved down
		{16 | 128, {100, 500, 300, 790}},  // free of the monitor: left where it is
	};
	for (auto& c : cases)
	{
		fwf_client client("content drag", {100, 500, 300, 790});
		client.content->eats = false;
		g_window_mgr->create_window(&client, 1, 3, true);
		g_window_mgr->set_window_flags(&client, c.flags);
		layout();
		press(200, 600);
		ASSERT_EQ(frame(&client)->get_hit(), gui_floating_window_frame::hit_content) << c.flags;
		drag(230, 620);
		EXPECT_EQ(pos(&client), c.want) << "no edge moves; flags " << c.flags;
		release(230, 620);
		g_window_mgr->destroy_window(&client, 0);
	}
}

TEST_F(FloatingWindowFrame, SizeFollowsContentAskedAtTheContentsOwnWidth)
{
	main_window();
	// The content is 200 wide and then 200 high; at another width it would want another height.
	struct
	{
		int limits[4];
		fw_box want;
	} cases[] = {
		{{300, 0, 0, 0}, {100, 200, 400, 400}},
		{{0, 0, 150, 0}, {100, 200, 250, 400}},
	};
	for (auto& c : cases)
	{
		fwf_client client("fits");
		client.content->min_width = 200;
		client.content->area = 40000;
		g_window_mgr->create_window(&client, 1, 3, true);
		g_window_mgr->set_window_resizing_limits(&client, c.limits);
		g_window_mgr->set_window_flags(&client, 32);
		layout();
		EXPECT_EQ(pos(&client), c.want) << "the top stays; limits " << c.limits[0] << ", " << c.limits[2];
		g_window_mgr->destroy_window(&client, 0);
	}
}

TEST_F(FloatingWindowFrame, AspectRatioPerZone)
{
	main_window();
	struct
	{
		int hit;
		int dx, dy;
		fw_box want;
	} cases[] = {
		{6, 100, 0, {200, 150, 600, 350}},   // right edge: width 400, height 200 spread evenly
		{2, -100, 0, {100, 150, 500, 350}},  // left edge
		{4, 0, 100, {150, 200, 450, 350}},   // top edge: height 150, width 300 spread evenly
		{8, 0, -50, {125, 150, 475, 325}},   // bottom edge
		{5, 100, 0, {200, 200, 600, 400}},   // top-right: the top edge follows
		{7, 100, 0, {200, 200, 600, 400}},   // bottom-right: the bottom edge follows
	};
	for (auto& c : cases)
	{
		fwf_client client("aspect", {200, 200, 500, 350});
		g_window_mgr->create_window(&client, 1, 3, true);
		g_window_mgr->set_window_flags(&client, 16);
		g_window_mgr->set_window_aspect_ratio(&client, 2.0f);
		layout();
		int r[4];
		ASSERT_TRUE(frame(&client)->calc_hit_rect_from_content(gui_floating_window_frame::hit_t(c.hit),
			window(&client)->m_bounds, r));
		const float x = float((r[0] + r[2]) / 2), y = float((r[1] + r[3]) / 2);
		press(x, y);
		ASSERT_EQ(frame(&client)->get_hit(), c.hit);
		drag(x + c.dx, y + c.dy);
		release(x + c.dx, y + c.dy);
		const fw_box got = pos(&client);
		EXPECT_EQ(got[2] - got[0], (got[3] - got[1]) * 2) << "zone " << c.hit;
		if (c.hit == 6 || c.hit == 2)
		{
			EXPECT_EQ((got[1] + got[3]) / 2, 275) << "spread evenly, zone " << c.hit;
		}
		if (c.hit == 5)
		{
			EXPECT_EQ(got[1], 200);
		}
		if (c.hit == 7)
		{
			EXPECT_EQ(got[3], 350);
		}
		g_window_mgr->destroy_window(&client, 0);
	}
	// Limits: 0 maxima mean 32767, negative minima 0.
	fwf_client client("limits");
	g_window_mgr->create_window(&client, 1, 3, true);
	const int limits[4] = {-5, -1, 0, -3};
	g_window_mgr->set_window_resizing_limits(&client, limits);
	EXPECT_EQ(window(&client)->m_min_width, 0);
	EXPECT_EQ(window(&client)->m_min_height, 0);
	EXPECT_EQ(window(&client)->m_max_width, 32767);
	EXPECT_EQ(window(&client)->m_max_height, 32767);
}

TEST_F(FloatingWindowFrame, MonitorFittingMarginsAndKeptPart)
{
	main_window();
	struct
	{
		const char* what;
		int style, flags, policy;
		fw_box start, want;
	} cases[] = {
		// Resizable and wider and taller than the 1000 x 800 window: side 20, bottom 50.
		{"framed too big", 3, 16, 0, {0, -100, 1200, 900}, {0, 150, 980, 900}},
		{"bare too big", 1, 16, 0, {0, -100, 1200, 900}, {0, 100, 1000, 900}},
		// Its top with the margin of 40 above the monitor moves it down.
		{"framed too high", 3, 16, 0, {100, 500, 300, 790}, {100, 470, 300, 760}},
		// Policy 1 keeps k = min(50, w, h) on the monitor.
		{"off to the right", 3, 0, 1, {990, 100, 1300, 400}, {950, 100, 1260, 400}},
		{"off to the left, small", 3, 0, 1, {-300, 100, -270, 400}, {0, 100, 30, 400}},
		{"off the bottom, flat", 3, 0, 1, {100, -100, 300, -80}, {100, 0, 300, 20}},
		{"off the top", 3, 0, 1, {100, 790, 300, 1000}, {100, 750, 300, 960}},
	};
	for (auto& c : cases)
	{
		fwf_client client("fit");
		g_window_mgr->create_window(&client, 1, c.style, true);
		g_window_mgr->set_window_flags(&client, c.flags);
		g_window_mgr->set_window_position(&client, c.start.data());
		window(&client)->ensure_bounds_fit_within_monitor(c.policy);
		EXPECT_EQ(pos(&client), c.want) << c.what;
		g_window_mgr->destroy_window(&client, 0);
	}
}

TEST_F(FloatingWindowFrame, CloseOnlyOnAReleaseOverTheButton)
{
	main_window();
	auto* client = new fwf_client("close");
	g_window_mgr->create_window(client, 1, 3, true);
	g_window_mgr->set_window_flags(client, 1 | 2);
	layout();
	// The close button covers (100, 419) - (112, 431).
	press(106, 425);
	EXPECT_TRUE(frame(client)->pointer_inside());
	drag(200, 200);
	EXPECT_FALSE(frame(client)->pointer_inside());
	release(200, 200);
	EXPECT_TRUE(g_window_mgr->window_is_visible(client));
	const auto& dl = gui_widget_controller::deletion_list();
	EXPECT_EQ(std::find(dl.begin(), dl.end(), client), dl.end());

	// A close handler replaces flag 2 and the hiding.
	int handled = 0;
	g_window_mgr->set_window_close_handler(client, [&] { ++handled; });
	press(106, 425);
	release(107, 426);
	EXPECT_EQ(handled, 1);
	EXPECT_TRUE(g_window_mgr->window_is_visible(client));

	// Flag 2 without a handler: the client is deleted and its window goes with it.
	g_window_mgr->set_window_close_handler(client, nullptr);
	press(106, 425);
	release(106, 425);
	EXPECT_FALSE(g_window_mgr->window_is_visible(client));
	EXPECT_NE(std::find(dl.begin(), dl.end(), client), dl.end());
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_TRUE(g_window_mgr->get_window_controllers().empty());
}

TEST_F(FloatingWindowFrame, BiggerShadowOnlyForTheFirstLayerOneWindow)
{
	main_window();
	fwf_client a("a"), b("b"), modal("modal");
	g_window_mgr->create_window(&a, 1, 3, true);
	g_window_mgr->create_window(&b, 1, 3, true);
	g_window_mgr->create_window(&modal, 2, 3, true);
	layout();
	fw_box sb, sa;
	frame(&b)->get_bounds_including_drop_shadow(sb.data());
	frame(&a)->get_bounds_including_drop_shadow(sa.data());
	// F = (90, 90, 510, 440).
	EXPECT_EQ(sb, (fw_box{80, 78, 520, 435}));
	EXPECT_EQ(sa, (fw_box{85, 82, 515, 435}));
	EXPECT_TRUE(frame(&b)->is_topmost_floating_window());
	EXPECT_FALSE(frame(&a)->is_topmost_floating_window());
	EXPECT_FALSE(frame(&modal)->is_topmost_floating_window());
}

TEST_F(FloatingWindowFrame, CursorTable)
{
	main_window();
	fwf_client client("cursor"), bare("bare", {600, 100, 700, 200});
	g_window_mgr->create_window(&client, 1, 3, true);
	g_window_mgr->set_window_flags(&client, 1 | 16 | 64);
	g_window_mgr->create_window(&bare, 1, 0, true);
	layout();
	struct
	{
		int x, y;
		mouse_cursor_type want;
	} cases[] = {{102, 428, mc_button}, {500, 420, mc_button}, {95, 200, mc_handle}, {95, 435, mc_handle},
		{505, 95, mc_handle}, {300, 420, mc_default}, {300, 200, mc_default}};
	for (auto& c : cases)
	{
		mouse_cursor_type got = mc_text;
		EXPECT_EQ(frame(&client)->cursor_adjust(float(c.x), float(c.y), &got), gui_ate_it);
		EXPECT_EQ(got, c.want) << c.x << "," << c.y;
	}
	mouse_cursor_type got = mc_text;
	EXPECT_EQ(frame(&bare)->cursor_adjust(650, 150, &got), gui_pass_it_up);
	EXPECT_EQ(got, mc_text);
	std::string tip = "x";
	EXPECT_EQ(frame(&bare)->get_help_tip(650, 150, &tip), gui_pass_it_up);
	EXPECT_EQ(frame(&client)->get_help_tip(300, 200, &tip), gui_ate_it);
	EXPECT_EQ(tip, "");
	EXPECT_EQ(frame(&bare)->scroll_wheel(650, 150, 1), gui_pass_it_up);
	EXPECT_EQ(frame(&client)->scroll_wheel(300, 200, 1), gui_ate_it);
}

TEST_F(FloatingWindowFrame, VrModeIsRefusedWithoutVrRendering)
{
	main_window();
	fwf_client client("vr");
	g_window_mgr->create_window(&client, 1, 3, true);
	skv_test::log_capture log;
	g_window_mgr->set_window_positioning_mode(&client, 6, 0);
	EXPECT_FALSE(g_window_mgr->window_is_vr_mapped(&client));
	EXPECT_EQ(log.count("Warning: a plugin tried to put a window into VR mode when VR is disabled."), 1);
	EXPECT_EQ(log.count("E/VR"), 1) << log.text();

	// The offscreen target does not make VR rendering run: still refused.
	wmgr_enable_vr_render(640, 480, nullptr, nullptr);
	g_window_mgr->set_window_positioning_mode(&client, 6, 0);
	EXPECT_FALSE(g_window_mgr->window_is_vr_mapped(&client));
	EXPECT_EQ(g_window_mgr->get_vr_surface(&client), nullptr);
	EXPECT_EQ(wmgr_count_vr_surfaces(), 0);
	EXPECT_EQ(log.count("VR mode when VR is disabled"), 2);
	wmgr_disable_vr_render();
}

TEST_F(FloatingWindowFrame, PopOutAndFullScreenOwnOneOsWindowAtATime)
{
	main_window();
	fwf_client client("pop");
	pop_out(&client);
	ASSERT_TRUE(g_window_mgr->window_is_popped_out(&client));
	ASSERT_EQ(wmgr_count_windows(), 2);
	EXPECT_EQ(window(&client)->m_restore[0], 100);

	// Keeping 200 px on the monitor it lies on (1280 x 1024 at x = 1920).
	int r[4] = {3050, 900, 3250, 1100};
	g_window_mgr->set_pop_out_window_os_bounds(&client, r);
	EXPECT_EQ(fw_box(std::to_array(r)), (fw_box{3000, 824, 3200, 1024}));
	int inside[4] = {2000, 100, 2400, 400};
	g_window_mgr->set_pop_out_window_os_bounds(&client, inside);
	EXPECT_EQ(fw_box(std::to_array(inside)), (fw_box{2000, 100, 2400, 400}));
	int os[4];
	g_window_mgr->get_pop_out_window_os_bounds(&client, os);
	EXPECT_NE(os[2], 0);

	// Straight to full screen: the pop-out's OS window goes first.
	g_window_mgr->set_window_positioning_mode(&client, 5, 1);
	EXPECT_EQ(wmgr_count_windows(), 2);
	EXPECT_EQ(window(&client)->m_mode, 5);
	g_window_mgr->set_window_positioning_mode(&client, 0, 1);
	EXPECT_EQ(wmgr_count_windows(), 1);
	EXPECT_EQ(pos(&client)[0], 100);
	EXPECT_EQ(pos(&client)[1], 100);
}

TEST_F(FloatingWindowFrame, ClosingAPopOutsOsWindowClosesItUnlessTheProgramIsQuitting)
{
	main_window();
	fwf_client client("pop");
	pop_out(&client);
	int closed = 0;
	g_window_mgr->set_window_close_handler(&client, [&] { ++closed; });
	ASSERT_TRUE(g_window_mgr->window_is_popped_out(&client));

	// The desktop asks every window to close as the session ends, after the main one quit.
	WIN_quit_app();
	skyvane_window::wants_close(window(&client)->m_os_window);
	WIN_reset_app_done_for_test();
	EXPECT_TRUE(g_window_mgr->window_is_popped_out(&client));
	EXPECT_EQ(closed, 0);

	skyvane_window::wants_close(window(&client)->m_os_window);
	EXPECT_FALSE(g_window_mgr->window_is_popped_out(&client));
	EXPECT_EQ(wmgr_count_windows(), 1);
	EXPECT_EQ(closed, 1);
}

TEST_F(FloatingWindowFrame, PopOutThatMapsNowhereKeepsTheOldMode)
{
	// Without any OS window no bounds map to the screen, even pulled towards the main window.
	fwf_client client("nowhere");
	g_window_mgr->create_window(&client, 1, 3, true);
	skv_test::log_capture log;
	g_window_mgr->set_window_positioning_mode(&client, 4, 0);
	EXPECT_FALSE(g_window_mgr->window_is_popped_out(&client));
	EXPECT_EQ(window(&client)->m_os_window, nullptr);
	EXPECT_EQ(pos(&client), (fw_box{100, 100, 500, 400}));
	EXPECT_EQ(log.count("could not be popped out"), 1);
}

TEST_F(FloatingWindowFrame, ZonesContentShadowAndNamesOfAnInsetWindow)
{
	main_window();
	fwf_client client("inset");
	g_window_mgr->create_window(&client, 2, 1, true);
	g_window_mgr->set_window_title(&client, "Settings");
	layout();
	gui_floating_window_frame* f = frame(&client);
	gui_floating_window_controller* w = window(&client);
	EXPECT_EQ(f->get_style(), 1);
	EXPECT_EQ(w->command_debug_name(), "Floating window controller (Settings)");
	EXPECT_TRUE(w->is_navigation_root());
	// Style 1: the frame and the content both lie 4 px inside the window bounds.
	int r[4];
	ASSERT_TRUE(f->calc_hit_rect_from_content(gui_floating_window_frame::hit_frame, w->m_bounds, r));
	EXPECT_EQ(fw_box(std::to_array(r)), (fw_box{104, 104, 496, 396}));
	ASSERT_TRUE(f->calc_hit_rect_from_content(gui_floating_window_frame::hit_content, w->m_bounds, r));
	EXPECT_EQ(fw_box(std::to_array(r)), (fw_box{104, 104, 496, 396}));
	EXPECT_TRUE(f->is_content_hit(104, 396));
	EXPECT_FALSE(f->is_content_hit(103, 200));
	// No shadow outside styles 3 and 4, and only a layer-1 window can be the topmost floating one.
	fw_box shadow;
	f->get_bounds_including_drop_shadow(shadow.data());
	EXPECT_EQ(shadow, frame_bounds(&client));
	EXPECT_FALSE(f->is_topmost_floating_window());
	// Outside VR nothing is mapped, and sizing a mapping does nothing.
	EXPECT_EQ(w->get_vr_texture(), nullptr);
	g_window_mgr->set_vr_mapped_window_size(&client, 50, 50);
	EXPECT_EQ(pos(&client), (fw_box{100, 100, 500, 400}));
	// Only free windows are fitted to their monitor.
	g_window_mgr->set_window_positioning_mode(&client, 1, -1);
	const fw_box centred = pos(&client);
	window(&client)->m_bounds[0] = -5000;
	window(&client)->ensure_bounds_fit_within_monitor(1);
	EXPECT_EQ(pos(&client)[0], -5000);
	window(&client)->m_bounds[0] = centred[0];
	// Hidden, it is visible nowhere.
	const int all[4] = {0, 0, 1000, 800};
	EXPECT_TRUE(w->is_visible_with_bounds(all));
	g_window_mgr->set_window_visible(&client, 0);
	EXPECT_FALSE(w->is_visible_with_bounds(all));
}

TEST_F(FloatingWindowFrame, CoveredWindowsOfferOnlyTheirFrameAndSomeClicksPass)
{
	main_window();
	fwf_client back("back", {100, 100, 400, 400}), front("front", {300, 100, 600, 400});
	g_window_mgr->create_window(&back, 1, 3, true);
	g_window_mgr->create_window(&front, 1, 3, true);
	layout();
	// Covered: the frame alone is eligible and sets the cursor; outside the frame nothing.
	std::vector<gui_widget*> hits;
	EXPECT_EQ(frame(&back)->get_all_click_eligible_widgets_recursive(150, 200, 0, 1, hits), 1);
	EXPECT_EQ(hits, std::vector<gui_widget*>{frame(&back)});
	hits.clear();
	EXPECT_EQ(frame(&back)->get_all_click_eligible_widgets_recursive(700, 700, 0, 1, hits), 0);
	mouse_cursor_type cursor = mc_text;
	EXPECT_EQ(frame(&back)->try_cursor_recursive(150, 200, &cursor), frame(&back));
	EXPECT_EQ(cursor, mc_default);
	EXPECT_EQ(frame(&back)->try_cursor_recursive(700, 700, &cursor), nullptr);
	// A window in front that has its own OS window covers nothing here: the content is offered first.
	g_window_mgr->set_window_flags(&front, 64);
	g_window_mgr->set_window_positioning_mode(&front, 4, 0);
	ASSERT_TRUE(g_window_mgr->window_is_popped_out(&front));
	layout();
	hits.clear();
	frame(&back)->get_all_click_eligible_widgets_recursive(150, 200, 0, 1, hits);
	ASSERT_EQ(hits.size(), 2u);
	EXPECT_EQ(hits[0], back.content);
	// A framed window with its own OS window passes its presses to the content; so does style 0.
	EXPECT_EQ(frame(&front)->click_down(400, 200, 0, 1), gui_pass_it_up);
	cursor = mc_text;
	EXPECT_EQ(frame(&front)->cursor_adjust(400, 200, &cursor), gui_ate_it);
	EXPECT_EQ(cursor, mc_default) << "the OS window's own edges resize it";
	fwf_client bare("bare", {700, 100, 800, 200});
	g_window_mgr->create_window(&bare, 1, 0, true);
	EXPECT_EQ(frame(&bare)->click_down(750, 150, 0, 1), gui_pass_it_up);
	// A press outside every zone is no press of the frame.
	EXPECT_EQ(frame(&back)->click_down(50, 50, 0, 1), gui_pass_it_up);
	EXPECT_EQ(frame(&back)->get_hit(), gui_floating_window_frame::hit_none);
}

TEST_F(FloatingWindowFrame, SizeLimitsStopTheDraggedEdge)
{
	main_window();
	struct
	{
		int x, y, dx, dy;
		fw_box want;
	} cases[] = {
		{502, 250, -200, 0, {100, 100, 400, 400}},  // right edge: the right edge stops at the minimum width
		{300, 437, 0, -200, {100, 100, 500, 300}},  // top edge: the top edge stops at the minimum height
		{300, 97, 0, 200, {100, 200, 500, 400}},    // bottom edge: the bottom edge stops
	};
	for (auto& c : cases)
	{
		fwf_client client("limits");
		g_window_mgr->create_window(&client, 1, 3, true);
		g_window_mgr->set_window_flags(&client, 16);
		const int limits[4] = {300, 200, 0, 0};
		g_window_mgr->set_window_resizing_limits(&client, limits);
		layout();
		press(float(c.x), float(c.y));
		drag(float(c.x + c.dx), float(c.y + c.dy));
		release(float(c.x + c.dx), float(c.y + c.dy));
		EXPECT_EQ(pos(&client), c.want) << c.x << "," << c.y;
		g_window_mgr->destroy_window(&client, 0);
	}
	// Limits that the window already breaks clamp it at once and lay it out again.
	fwf_client client("clamped");
	g_window_mgr->create_window(&client, 1, 3, true);
	layout();
	const int tight[4] = {0, 0, 300, 200};
	g_window_mgr->set_window_resizing_limits(&client, tight);
	EXPECT_EQ(pos(&client), (fw_box{100, 100, 400, 300}));
	EXPECT_NE(g_window_mgr->get_desktop()->get_repack_bits() & gui_repack_self, 0);
}

TEST_F(FloatingWindowFrame, CentredWindowsFollowTheirContentsSizeAndStayCentred)
{
	main_window();
	fwf_client client("follows");
	client.content->min_width = 200;
	client.content->area = 40000;
	g_window_mgr->create_window(&client, 2, 1, true);
	g_window_mgr->set_window_flags(&client, 32);
	g_window_mgr->set_window_positioning_mode(&client, 1, -1);
	layout();
	layout();
	EXPECT_EQ(pos(&client), (fw_box{400, 300, 600, 500}));
	// Wider and flatter: re-centred, not grown from the old corner.
	client.content->min_width = 400;
	client.content->inval_repack(gui_repack_min_width | gui_repack_min_height);
	layout();
	layout();
	EXPECT_EQ(pos(&client), (fw_box{300, 350, 700, 450}));
}

TEST_F(FloatingWindowFrame, PopOutLimitsAspectAndBoundsReachTheOsWindow)
{
	main_window();
	fwf_client client("pop");
	g_window_mgr->create_window(&client, 1, 3, true);
	g_window_mgr->set_window_flags(&client, 64);
	g_window_mgr->set_window_aspect_ratio(&client, 2.0f);
	// Not popped out: the OS bounds are left alone.
	int r[4] = {10, 20, 30, 40};
	g_window_mgr->set_pop_out_window_os_bounds(&client, r);
	EXPECT_EQ(fw_box(std::to_array(r)), (fw_box{10, 20, 30, 40}));
	g_window_mgr->set_window_positioning_mode(&client, 4, 0);
	ASSERT_TRUE(g_window_mgr->window_is_popped_out(&client));
	skyvane_window* os_window = window(&client)->m_os_window;
	std::vector<std::string>& calls = os(os_window)->calls;
	EXPECT_NE(std::find(calls.begin(), calls.end(), "aspect 2.000000"), calls.end());
	// Limits go to the OS window with the frame's 20 px; no maximum is 0; too small a window grows.
	calls.clear();
	const int limits[4] = {500, 200, 0, 0};
	g_window_mgr->set_window_resizing_limits(&client, limits);
	ASSERT_FALSE(calls.empty());
	EXPECT_EQ(calls[0], "limits 520 220 0 0");
	int osb[4];
	g_window_mgr->get_pop_out_window_os_bounds(&client, osb);
	EXPECT_EQ(osb[2] - osb[0], 520);
	// Clearing the aspect ratio tells the OS window.
	calls.clear();
	g_window_mgr->set_window_aspect_ratio(&client, std::nullopt);
	EXPECT_EQ(calls, std::vector<std::string>{"aspect 0.000000"});
	EXPECT_FALSE(window(&client)->m_aspect.has_value());
	// 200 px kept on the monitor on the left and on the top side as well (monitor 1 at x 1920).
	int left[4] = {1950, 100, 2050, 300};
	g_window_mgr->set_pop_out_window_os_bounds(&client, left);
	EXPECT_EQ(fw_box(std::to_array(left)), (fw_box{2020, 100, 2120, 300}));
	int high[4] = {2000, -300, 2200, 100};
	g_window_mgr->set_pop_out_window_os_bounds(&client, high);
	EXPECT_EQ(fw_box(std::to_array(high)), (fw_box{2000, -200, 2200, 200}));
}

TEST_F(FloatingWindowFrame, APopOutFarLeftOrFarBelowIsPulledIn)
{
	main_window();
	struct
	{
		fw_box start;
		int restore_left, restore_bottom;
	} cases[] = {
		{{-3000, 100, -2600, 400}, -200, 100},  // right pulled to 200 past the main window's left
		{{100, -3000, 500, -2700}, 100, -100},  // top pulled to 200 above its bottom
	};
	for (auto& c : cases)
	{
		fwf_client client("far");
		g_window_mgr->create_window(&client, 1, 3, true);
		g_window_mgr->set_window_position(&client, c.start.data());
		g_window_mgr->set_window_positioning_mode(&client, 4, 0);
		ASSERT_TRUE(g_window_mgr->window_is_popped_out(&client)) << c.start[0];
		EXPECT_EQ(window(&client)->m_restore[0], c.restore_left);
		EXPECT_EQ(window(&client)->m_restore[1], c.restore_bottom);
		g_window_mgr->destroy_window(&client, 0);
	}
}

TEST_F(FloatingWindowFrame, FocusToTheDesktopAClientGivenUpAndVisibleBounds)
{
	main_window();
	auto* client = new fwf_client("given up");
	g_window_mgr->create_window(client, 1, 3, true);
	gui_floating_window_controller* w = window(client);
	w->move_focus_to_front_window();
	EXPECT_TRUE(g_window_mgr->get_desktop()->has_focus());
	w->move_focus_to_front_window();
	EXPECT_TRUE(g_window_mgr->get_desktop()->has_focus());
	// The window lets its client go; the client lives on without a parent controller.
	w->give_up_child_wc();
	EXPECT_EQ(w->m_client, nullptr);
	EXPECT_EQ(client->get_parent_controller(), nullptr);
	EXPECT_TRUE(w->get_child_controllers().empty());
	g_window_mgr->reset_for_tests();
	EXPECT_TRUE(g_window_mgr->get_window_controllers().empty());
	delete client;

	// The visible part of a widget against a root: clipped by every ancestor up to it.
	gui_widget root(nullptr, 0), mid(&root, 0), leaf(&mid, 0);
	root.set_bounds(0, 0, 100, 100);
	mid.set_bounds(50, 0, 200, 80);
	leaf.set_bounds(40, 10, 90, 120);
	int out[4] = {};
	ASSERT_TRUE(get_visible_bounds_for_root(&root, &leaf, out));
	EXPECT_EQ(fw_box(std::to_array(out)), (fw_box{50, 10, 90, 80}));
	ASSERT_TRUE(get_visible_bounds_for_root(&mid, &leaf, out));
	EXPECT_EQ(fw_box(std::to_array(out)), (fw_box{50, 10, 90, 80})) << "the root clips too";
	leaf.set_bounds(150, 10, 190, 50);
	EXPECT_FALSE(get_visible_bounds_for_root(&root, &leaf, out)) << "nothing left";
	leaf.set_bounds(60, 10, 90, 50);
	mid.set_opacity(0.0f);
	EXPECT_FALSE(get_visible_bounds_for_root(&root, &leaf, out)) << "a hidden ancestor";
	EXPECT_FALSE(get_visible_bounds_for_root(&root, nullptr, out));
}

} // namespace
