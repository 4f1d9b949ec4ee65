// What floating-window frames, their buttons and the modal barrier record on the recording device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_floating_window_buttons.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/OGL/colr.h"
#include "kit/gui_recorded.h"

namespace {

// Floating-window frames, their buttons and the modal barrier are drawn onto a recording context,
// and the recorded colours, vertices and text are checked. The base fixture resets the global
// window manager around each test, and the recording fixture is layered on top of it. A test makes
// a window, draws it through a helper that returns the index of the first new command, and reads
// the colours from there on. Expected colours are resolved from the colour table at a given alpha.
class fwd_base : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		gui_test::SetUp();
		g_window_mgr->reset_for_tests();
	}
	void TearDown() override
	{
		g_window_mgr->reset_for_tests();
		gui_test::TearDown();
	}
};

// A minimal client with an empty root widget, so that everything recorded comes from the frame and
// not from content.
struct fwd_client : gui_widget_controller
{
	fwd_client() : gui_widget_controller("drawn") { set_this_as_my_root_widget(new gui_widget(nullptr, 0)); }
};

class FloatingWindowDrawing : public skv_test::gui_recorded<fwd_base>
{
protected:
	using colour = colr_class::rgba;
	// The colours set since command `from`.
	std::vector<colour> colours(size_t from) const
	{
		std::vector<colour> out;
		const auto& cmds = dc.commands();
		for (size_t i = from; i < cmds.size(); ++i)
			if (cmds[i].type == OGL_draw_context::cmd_color)
				out.push_back({cmds[i].rgba[0], cmds[i].rgba[1], cmds[i].rgba[2], cmds[i].rgba[3]});
		return out;
	}
	static bool has(const std::vector<colour>& list, colr_enum c, float alpha)
	{
		const colour want = colr.resolve(c, alpha);
		// Exact comparison works because the expected value comes from the same table lookup as
		// the drawn one. One match anywhere in the list is enough.
		for (const colour& v : list)
			if (v.r == want.r && v.g == want.g && v.b == want.b && v.a == want.a)
				return true;
		return false;
	}
	gui_floating_window_frame* make(fwd_client& client, int style, int flags)
	{
		g_window_mgr->create_window(&client, 1, style, true);
		g_window_mgr->set_window_flags(&client, flags);
		const int b[4] = {100, 100, 400, 300};
		g_window_mgr->set_window_position(&client, b);
		gui_floating_window_frame* f = g_window_mgr->get_desktop()->get_frame(&client)->m_frame;
		// Lays the frame out around the position just set, so its bounds are valid before anything
		// is drawn or clicked.
		gui_repack_recursive(f, nullptr);
		return f;
	}
	// Style 3 draws its shadow between flushes of the context: start from a flush too.
	size_t draw(gui_floating_window_frame* f)
	{
		dc.stop_using_ctx();
		dc.start_using_ctx();
		// Read after the restart, so commands written by the flush itself are not counted as the
		// frame's.
		const size_t from = dc.commands().size();
		int b[4];
		f->get_bounds(b);
		f->draw(&dc, b, b);
		return from;
	}
	size_t draw_buttons(gui_floating_window_frame* f)
	{
		const size_t from = dc.commands().size();
		int b[4];
		f->get_bounds(b);
		f->draw_border_controls(&dc, b, b);
		return from;
	}
};

TEST_F(FloatingWindowDrawing, OnlyStyleThreeDrawsTitleBarAndBody)
{
	for (int style : {0, 1, 2, 4})
	{
		fwd_client client;
		gui_floating_window_frame* f = make(client, style, 0);
		const size_t from = draw(f);
		EXPECT_EQ(dc.commands().size(), from) << "style " << style;
		// The client lives on the stack, so its window goes before the scope ends, and 0 keeps the
		// manager from queueing the client for deletion.
		g_window_mgr->destroy_window(&client, 0);
	}
	fwd_client client;
	gui_floating_window_frame* f = make(client, 3, 0);
	std::vector<colour> c = colours(draw(f));
	EXPECT_TRUE(has(c, 31, 1.0f));
	EXPECT_TRUE(has(c, 36, 1.0f));
	// Fading with the frame.
	f->set_opacity(0.5f);
	c = colours(draw(f));
	EXPECT_TRUE(has(c, 31, 0.5f));
	EXPECT_TRUE(has(c, 36, 0.5f));
}

TEST_F(FloatingWindowDrawing, CloseButtonAtHalfAlphaWhilePressedOverIt)
{
	fwd_client client;
	gui_floating_window_frame* f = make(client, 3, 1 | 64);
	EXPECT_TRUE(has(colours(draw_buttons(f)), 51, 1.0f));
	// The frame reaches 10 beyond the window at the left, bottom and right and 40 above it; the
	// press lands 16 from its left edge and 15 below its top.
	ASSERT_EQ(f->click_down(106, 325, 0, 1), gui_ate_it);  // zone 0 of F = (90, 90, 410, 340)
	ASSERT_EQ(f->get_hit(), gui_floating_window_frame::hit_close);
	std::vector<colour> c = colours(draw_buttons(f));
	EXPECT_TRUE(has(c, 51, 0.5f));
	EXPECT_TRUE(has(c, 51, 1.0f)) << "the pop-out button stays at full alpha";
	// The button is still held, but the pointer has left it, so the close button returns to full
	// alpha.
	f->click_drag(300, 200, 0);
	c = colours(draw_buttons(f));
	EXPECT_FALSE(has(c, 51, 0.5f));
	f->click_cancel(0);
}

TEST_F(FloatingWindowDrawing, WindowButtonsOnANonFrameDrawNothing)
{
	gui_widget plain(nullptr, 0);
	plain.set_bounds(0, 0, 100, 100);
	gui_decorator_window_buttons buttons(&plain);
	const size_t from = dc.commands().size();
	const int b[4] = {0, 0, 100, 100};
	buttons.draw_before(&dc, 1.0f, b, b);
	buttons.draw_after(&dc, 1.0f, b, b);
	EXPECT_EQ(dc.commands().size(), from);
	EXPECT_EQ(pending_vertices(), 0u);
}

TEST_F(FloatingWindowDrawing, BarrierIsBlackAtItsOpacity)
{
	fwd_client modal;
	// A visible window in layer 2 is what makes the manager put up a barrier.
	g_window_mgr->create_window(&modal, 2, 1, true);
	auto* barrier = static_cast<gui_barrier_widget*>(g_window_mgr->get_modal_widget());
	ASSERT_NE(barrier, nullptr);
	barrier->set_barrier_opacity(0.3f);
	const size_t from = dc.commands().size();
	const int b[4] = {0, 0, 800, 600};
	barrier->draw(&dc, b, b);
	const std::vector<colour> c = colours(from);
	ASSERT_EQ(c.size(), 1u);
	EXPECT_EQ(c[0].r + c[0].g + c[0].b, 0.0f);
	EXPECT_FLOAT_EQ(c[0].a, 0.3f);
	// Four vertices are one rectangle, still waiting to be flushed.
	EXPECT_EQ(pending_vertices(), 4u);
}

TEST_F(FloatingWindowDrawing, TitleCentredAtHalfTheOpacityOnlyWithoutAnOsWindow)
{
	struct run
	{
		int layer;
		float x;
		just_t just;
		float alpha;
		std::string text;
	};
	std::vector<run> runs;
	// The hook is static and captures the local runs by reference, so it has to be cleared before
	// this test returns.
	OGL_draw_context::set_flush_text_hook(
		[&](int layer, const OGL_draw_context::font_choice_t& f, const OGL_draw_context::font_call_t& c) {
			runs.push_back({layer, c.x, c.just, f.alpha, c.text});
		});
	fwd_client framed, bare;
	gui_floating_window_frame* f = make(framed, 3, 0);
	g_window_mgr->set_window_title(&framed, "Settings");
	draw_buttons(f);
	gui_floating_window_frame* plain = make(bare, 1, 0);
	g_window_mgr->set_window_title(&bare, "Plain");
	draw_buttons(plain);
	// Text is queued until the context is flushed; stopping and restarting it sends the queued
	// titles through the hook.
	dc.stop_using_ctx();
	dc.start_using_ctx();
	OGL_draw_context::set_flush_text_hook(nullptr);
	// Both windows have a title, but only the one of style 3 reaches the hook; the style 1 frame
	// draws none.
	ASSERT_EQ(runs.size(), 1u);
	EXPECT_EQ(runs[0].text, "Settings");
	EXPECT_EQ(runs[0].layer, 0);
	EXPECT_EQ(runs[0].x, 250.0f);  // the middle of F = (90, 90, 410, 340)
	EXPECT_EQ(runs[0].just, 1);
	EXPECT_FLOAT_EQ(runs[0].alpha, 0.5f);
	EXPECT_EQ(f->get_text(), "Settings");
}

} // namespace
