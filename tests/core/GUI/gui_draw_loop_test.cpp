// The per-frame cycle: the layout pass follows the repack bits, the draw traversal's order,
// clipping and skipping, the clean-up steps while collection is off, the frame counter and the
// GUI unit's tunables.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/gfx/gfx_immediate.h"
#include "core/OGL/OGL_immediate.h"
#include "core/types/UTL_stat.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"

namespace {

std::vector<std::string> s_loop_log;

// Logs its repacks as "id repack" and its draws as "id draw" with the scissor then in force.
class loop_box : public gui_widget
{
public:
	loop_box(int id, gui_widget* parent, int l, int b, int r, int t, int flags = 0) : gui_widget(id, parent, flags)
	{
		set_bounds(l, b, r, t);
	}
	void repack() override { s_loop_log.push_back(std::to_string(get_id()) + " repack"); }
	void draw(OGL_draw_context* ctx, const int*, const int* visible) override
	{
		std::string line = std::to_string(get_id()) + " draw";
		if (ctx && ctx->scissor_mode() == 1)
		{
			const float* s = ctx->scissor_rect();
			line += " scissor " + std::to_string(int(s[0])) + "," + std::to_string(int(s[1])) + " " +
				std::to_string(int(s[2])) + "x" + std::to_string(int(s[3]));
		}
		line += " visible " + std::to_string(visible[0]) + "," + std::to_string(visible[1]) + "-" +
			std::to_string(visible[2]) + "," + std::to_string(visible[3]);
		s_loop_log.push_back(line);
	}
};

class loop_frames_wc : public gui_widget_controller
{
public:
	loop_frames_wc() : gui_widget_controller("loop") {}
	void pre_per_frame() override { ++frames; }
	int frames = 0;
};

class GuiDrawLoop : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		skv_test::gui_test::SetUp();
		s_loop_log.clear();
	}
	void TearDown() override
	{
		s_loop_log.clear();
		skv_test::gui_test::TearDown();
	}
	std::vector<std::string> take_log() { return std::exchange(s_loop_log, {}); }
};

TEST_F(GuiDrawLoop, LayoutRunsOnlyAlongMarkedBranches)
{
	loop_frames_wc wc;
	auto* root = new loop_box(1, nullptr, 0, 0, 100, 100);
	auto* b = new loop_box(2, root, 0, 0, 50, 50);
	auto* d = new loop_box(4, b, 0, 0, 10, 10);
	new loop_box(5, b, 10, 0, 20, 10);
	new loop_box(3, root, 50, 0, 100, 50);
	wc.set_this_as_my_root_widget(root);
	gui_widget_controller::set_root_controller(&wc, 0);
	const int bounds[4] = {0, 0, 100, 100};

	gui_widget_controller::begin_widgets_per_frame(bounds);
	EXPECT_EQ(take_log(), (std::vector<std::string>{"1 repack", "2 repack", "4 repack", "5 repack", "3 repack"}));
	gui_widget_controller::begin_widgets_per_frame(bounds);
	EXPECT_TRUE(take_log().empty()) << "a frame without change";
	EXPECT_EQ(root->get_repack_bits() & (gui_repack_self | gui_repack_child), 0);

	d->set_bounds(0, 0, 12, 10);
	gui_widget_controller::begin_widgets_per_frame(bounds);
	EXPECT_EQ(take_log(), (std::vector<std::string>{"4 repack"})) << "only the changed leaf, reached along its path";
	EXPECT_EQ(b->get_repack_bits() & gui_repack_child, 0);

	const int wider[4] = {0, 0, 120, 100};
	gui_widget_controller::begin_widgets_per_frame(wider);
	EXPECT_EQ(take_log(), (std::vector<std::string>{"1 repack"})) << "the root placed at new bounds";
	EXPECT_EQ(wc.frames, 4);
	gui_widget_controller::set_root_controller(nullptr, 0);
}

TEST_F(GuiDrawLoop, FrameCounterWrapsAndTunablesStart)
{
	const int bounds[4] = {0, 0, 10, 10};
	while (gui_current_frame() != 255)
		gui_widget_controller::begin_widgets_per_frame(bounds);
	gui_widget_controller::begin_widgets_per_frame(bounds);
	EXPECT_EQ(gui_current_frame(), 0);

	const std::pair<const char*, float> tunables[] = {
		{"menus/close_menu_delay_seconds", 0.5f}, {"window_mgr/modal_opacity", 0.3f}, {"ui/button_drop_shadow/alpha", 0.3f}};
	for (auto [name, value] : tunables)
	{
		UTL_stat* s = UTL_stat::find(name);
		ASSERT_NE(s, nullptr) << name;
		EXPECT_EQ(s->type(), UTL_stat_tunable) << name;
		EXPECT_FLOAT_EQ(UTL_stat::GetFloat(s), value) << name;
	}
}

TEST_F(GuiDrawLoop, DisabledCollectionDefersWorkAndDeletion)
{
	struct note : gui_defer
	{
		void do_deferred_work() override { s_loop_log.push_back("deferred"); }
	};
	struct dying_wc : gui_widget_controller
	{
		~dying_wc() override { s_loop_log.push_back("deleted"); }
	};
	(new dying_wc)->schedule_delete();
	new note;
	gui_widget_controller::disable_garbage_collection();
	gui_widget_controller::disable_garbage_collection();
	gui_widget_controller::end_widgets_per_frame();
	gui_widget_controller::reenable_garbage_collection();
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_TRUE(take_log().empty()) << "the calls nest";
	gui_widget_controller::reenable_garbage_collection();
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_EQ(take_log(), (std::vector<std::string>{"deferred", "deleted"}));
}

// The recording device, so that scissor changes go somewhere; nothing is drawn through it.
class GuiDrawTraversal : public GuiDrawLoop
{
protected:
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	bool device_current = (gfx_logical_device::set_tls_device(&device), true);
	skv_test::drawing_state gl;
	OGL_draw_context dc;

	void SetUp() override
	{
		GuiDrawLoop::SetUp();
		device.push_command_buffer(&cb);
		cb.set_pass(true, false);
		OGL_immediate_reset_for_tests();
		dc.init(0, 0);
	}
	void TearDown() override
	{
		dc.set_scissors_none();
		while (device.get_active_command_buffer())
			device.pop_command_buffer();
		gfx_logical_device::set_tls_device(nullptr);
		GuiDrawLoop::TearDown();
	}
};

TEST_F(GuiDrawTraversal, OrderClippingAndSkipping)
{
	loop_box root(1, nullptr, 0, 0, 200, 200);
	// Three overlapping children: drawn from the last, so child 0 ends up on top.
	new loop_box(10, &root, 0, 0, 60, 60);
	new loop_box(11, &root, 20, 20, 80, 80);
	auto* clip = new loop_box(12, &root, 100, 100, 150, 150, gui_wf_clips_children);
	new loop_box(20, clip, 140, 140, 190, 190);  // beyond its clipping parent
	auto* open = new loop_box(13, &root, 100, 0, 150, 50);
	new loop_box(21, open, 140, 40, 210, 60);  // beyond its parent, within the incoming scissor
	auto* hidden = new loop_box(14, &root, 0, 100, 50, 150);
	hidden->set_opacity(0.0f);
	new loop_box(22, hidden, 0, 100, 10, 110);
	new loop_box(15, &root, 300, 300, 310, 310);  // outside
	const int all[4] = {0, 0, 200, 200};
	gui_draw_loop_ex(&dc, &root, 1.0f, all, all, true);
	EXPECT_EQ(take_log(), (std::vector<std::string>{
		"1 draw scissor 0,0 200x200 visible 0,0-200,200",
		"13 draw scissor 0,0 200x200 visible 100,0-150,50",
		"21 draw scissor 0,0 200x200 visible 140,40-150,50",
		"12 draw scissor 100,100 50x50 visible 100,100-150,150",
		"20 draw scissor 100,100 50x50 visible 140,140-150,150",
		"11 draw scissor 0,0 200x200 visible 20,20-80,80",
		"10 draw scissor 0,0 200x200 visible 0,0-60,60",
	}));
	EXPECT_EQ(dc.scissor_mode(), 1);
	EXPECT_EQ(std::vector<float>(dc.scissor_rect(), dc.scissor_rect() + 4), (std::vector<float>{0, 0, 200, 200}))
		<< "the incoming scissor is back";

	// A widget outside the visible rectangle draws nothing but still restores the scissor.
	dc.set_scissors_mv(1, 2, 3, 4);
	const int corner[4] = {0, 0, 5, 5};
	gui_draw_loop_ex(&dc, root.get_nth_child(2), 1.0f, corner, all, true);
	EXPECT_TRUE(take_log().empty());
	EXPECT_EQ(std::vector<float>(dc.scissor_rect(), dc.scissor_rect() + 4), (std::vector<float>{0, 0, 200, 200}));
}

// The same tree through the traversal without a draw context, and through the dispatcher's
// draw into the GUI draw context.
TEST_F(GuiDrawTraversal, BridgeAndDrawLoopWithoutPlugins)
{
	loop_box root(1, nullptr, 0, 0, 200, 200);
	new loop_box(10, &root, 0, 0, 60, 60);
	auto* clip = new loop_box(12, &root, 100, 100, 150, 150, gui_wf_clips_children);
	new loop_box(20, clip, 140, 140, 190, 190);
	auto* hidden = new loop_box(14, &root, 0, 100, 50, 150);
	hidden->set_opacity(0.0f);
	new loop_box(15, &root, 300, 300, 310, 310);  // outside
	const int all[4] = {0, 0, 200, 200};

	// No context: no scissor, the same order, visible rectangles and skipping; only the widget
	// itself when not recursive.
	gui_draw_loop_bridge(&root, 1.0f, all, all, true);
	EXPECT_EQ(take_log(), (std::vector<std::string>{
		"1 draw visible 0,0-200,200",
		"12 draw visible 100,100-150,150",
		"20 draw visible 140,140-150,150",
		"10 draw visible 0,0-60,60",
	}));
	gui_draw_loop_bridge(&root, 1.0f, all, all, false);
	EXPECT_EQ(take_log(), (std::vector<std::string>{"1 draw visible 0,0-200,200"}));
	// Started on a widget outside the visible rectangle: nothing at all.
	gui_draw_loop_bridge(root.get_nth_child(3), 1.0f, all, all, true);
	EXPECT_TRUE(take_log().empty());

	// The GUI draw context, scissored to the bounds, and no scissor afterwards.
	g_draw_context.init(0, 0);
	gui_event_dispatcher::draw_loop_no_plugins(&root, all);
	EXPECT_EQ(take_log(), (std::vector<std::string>{
		"1 draw scissor 0,0 200x200 visible 0,0-200,200",
		"12 draw scissor 100,100 50x50 visible 100,100-150,150",
		"20 draw scissor 100,100 50x50 visible 140,140-150,150",
		"10 draw scissor 0,0 200x200 visible 0,0-60,60",
	}));
	EXPECT_EQ(g_draw_context.scissor_mode(), 0);
	gui_event_dispatcher::draw_loop_no_plugins(nullptr, all);
	EXPECT_TRUE(take_log().empty());
	g_draw_context.vbo().reset();
}

} // namespace

namespace {

// A root controller without a root widget still has its frame drawn: the draw context is
// bound, started and stopped inside both markers.
using GuiDrawFrame = skv_test::gui_recorded<GuiDrawLoop>;

TEST_F(GuiDrawFrame, FrameWithoutRootWidgetStillRunsTheDraw)
{
	loop_frames_wc wc;
	gui_widget_controller::set_root_controller(&wc, 0);
	g_draw_context.change_context(nullptr);
	cb.markers.clear();
	const int all[4] = {0, 0, 200, 200};
	gui_widget_controller::monitor_widgets_per_frame(all, all, nullptr);
	EXPECT_EQ(cb.markers, (std::vector<std::string>{"push UI per frame", "push UI", "pop", "pop"}));
	EXPECT_EQ(g_draw_context.get_context(), OGL_get_context()) << "bound to this thread's drawing state";
	gui_widget_controller::set_root_controller(nullptr, 0);
	g_draw_context.vbo().reset();
	g_draw_context.change_context(nullptr);
}

// Logs the mapper it is drawn with, as the dispatcher holds it and as widgets read it.
class mapper_box : public gui_widget
{
public:
	using gui_widget::gui_widget;
	void draw(OGL_draw_context*, const int*, const int*) override
	{
		seen.push_back({gui_event_dispatcher::s_hud_mapper_for_this_draw, get_hud_mapper_for_draw()});
	}
	std::vector<std::pair<const OGL_hud_mapper*, const OGL_hud_mapper*>> seen;
};

TEST_F(GuiDrawFrame, TheDrawsMapperIsTheDispatchersWhileItRuns)
{
	loop_frames_wc wc;
	auto* root = new mapper_box(nullptr, 0);
	root->set_bounds(0, 0, 200, 200);
	wc.set_this_as_my_root_widget(root);
	gui_widget_controller::set_root_controller(&wc, 0);
	const int token = 0;
	const auto* mapper = reinterpret_cast<const OGL_hud_mapper*>(&token);
	const int all[4] = {0, 0, 200, 200};
	gui_widget_controller::monitor_widgets_per_frame(all, all, mapper);
	EXPECT_EQ(root->seen, (std::vector<std::pair<const OGL_hud_mapper*, const OGL_hud_mapper*>>{{mapper, mapper}}));
	EXPECT_EQ(gui_event_dispatcher::s_hud_mapper_for_this_draw, nullptr);
	EXPECT_EQ(root->get_hud_mapper_for_draw(), nullptr);
	gui_widget_controller::set_root_controller(nullptr, 0);
	g_draw_context.vbo().reset();
	g_draw_context.change_context(nullptr);
}

} // namespace
