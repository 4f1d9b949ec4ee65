// The scroller and its controller on the recording device: range, wheel and scrollbar values,
// content placement, the controller's bars and sizes, and the focus reveal.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_scroller.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_offscreen.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"

namespace {


struct scr_content : gui_widget
{
	scr_content(gui_widget* parent, int mw, int mh) : gui_widget(parent, 0), mw(mw), mh(mh) {}
	void minimum_width(int& out) override { out = mw; }
	void minimum_height(int, int& out) override { out = mh; }
	int mw, mh;
};

struct scr_subscriber : scroll_subscriber
{
	std::vector<float> wheel_y, bar_y;
	void scrolled_by_wheel(float, float y) override { wheel_y.push_back(y); }
	void scrolled_by_bar(float, float y) override { bar_y.push_back(y); }
};

bool scr_b(const gui_widget* w, int l, int b, int r, int t)
{
	int x[4];
	w->get_bounds(x);
	return x[0] == l && x[1] == b && x[2] == r && x[3] == t;
}

class GuiScroller : public skv_test::gui_recorded<>
{
protected:
	gui_widget root{nullptr, 0};

	void SetUp() override
	{
		gui_recorded::SetUp();
	}
	void TearDown() override
	{
		gui_recorded::TearDown();
	}
	static void layout(gui_widget* w)
	{
		w->reval_repack(gui_repack_self | gui_repack_child);
		w->repack();
	}
	// A 100 x 100 view over 300 of content, with a 20-high field 100 below the view's bottom.
	struct scrolled_field
	{
		gui_scroller* s;
		scr_content* field;
	};
	scrolled_field field_below_the_view()
	{
		auto* c = new gui_scroll_controller(false, true, "", &root, &g_pln_theme);
		gui_scroller* s = c->get_content_area();
		auto* content = new scr_content(s, 100, 300);
		auto* field = new scr_content(content, 80, 20);
		s->set_bounds(0, 0, 100, 100);
		layout(s);
		field->set_bounds(10, -100, 90, -80);
		return {s, field};
	}
};

TEST_F(GuiScroller, TheWheelAndTheBarMoveWithinTheRange)
{
	gui_scroll_controller c(false, true, "", &root, &g_pln_theme);
	gui_scroller* s = c.get_content_area();
	auto* content = new scr_content(s, 50, 300);
	s->set_bounds(0, 0, 100, 100);
	scr_subscriber sub;
	s->subscribe(&sub);
	EXPECT_EQ(s->get_range(1), 200);
	EXPECT_EQ(s->get_range(0), 0);
	EXPECT_EQ(s->get_page(1), 100);

	for (float y : {50.f, 100.f, 150.f, 200.f})
	{
		EXPECT_EQ(s->scroll_wheel(10, 10, -1), gui_ate_it);
		EXPECT_EQ(s->get_y(), y);
	}
	EXPECT_EQ(s->scroll_wheel(10, 10, -1), gui_pass_it_up);
	EXPECT_EQ(s->get_y(), 200);
	EXPECT_EQ(sub.wheel_y, (std::vector<float>{50, 100, 150, 200}));
	layout(s);
	EXPECT_TRUE(scr_b(content, 0, 300 - 300, 100, 300));

	// The bar counts from the bottom.
	s->scroll_to(0, 0);
	EXPECT_EQ(s->get_value(1), 200);
	s->set_value(1, 0);
	EXPECT_EQ(s->get_y(), 200);
	EXPECT_EQ(sub.bar_y, std::vector<float>{200});
	s->unsubscribe(&sub);
	s->set_value(1, 100);
	EXPECT_EQ(sub.bar_y.size(), 1u);

	// scroll_by moves up for a positive dy; offsets are clamped.
	s->scroll_by(0, 30);
	EXPECT_EQ(s->get_y(), 70);
	// Clamped into [0, range] like any other value, infinities included; a NaN counts as 0.
	const struct
	{
		float x, y, want_y;
	} offsets[] = {{-5, 1e9f, 200}, {-INFINITY, INFINITY, 200}, {0, -INFINITY, 0}, {NAN, NAN, 0}};
	for (const auto& o : offsets)
	{
		s->scroll_to(50, 50);
		s->scroll_to(o.x, o.y);
		EXPECT_EQ(s->get_x(), 0) << o.x;
		EXPECT_EQ(s->get_y(), o.want_y) << o.y;
	}

	// The scrollbar opacity is clamped into [0, 1], infinities included.
	const std::pair<float, float> opacities[] = {{0.5f, 0.5f}, {2.0f, 1.0f}, {-1.0f, 0.0f}, {INFINITY, 1.0f},
		{-INFINITY, 0.0f}};
	for (auto [set, want] : opacities)
	{
		s->set_scrollbar_opacity(set);
		EXPECT_EQ(s->get_scrollbar_opacity(), want) << set;
	}

	// An id given to the scroller lands on the controller.
	s->set_id(42);
	EXPECT_EQ(c.get_id(), 42);
}

TEST_F(GuiScroller, TheControllerShowsABarOnlyWhenNeeded)
{
	struct
	{
		bool h, v;
		int content_w, content_h;
		bool h_bar, v_bar;
		bool scroll_x, scroll_y;
	} cases[] = {
		{false, true, 100, 80, false, false, false, false},
		{false, true, 100, 500, false, true, false, true},
		{true, true, 500, 500, true, true, true, true},
		// Neither allowed scrolls both ways, without bars.
		{false, false, 500, 500, false, false, true, true},
	};
	for (const auto& k : cases)
	{
		gui_scroll_controller c(k.h, k.v, "", &root, &g_pln_theme);
		new scr_content(c.get_content_area(), k.content_w, k.content_h);
		c.set_bounds(0, 0, 200, 150);
		layout(&c);
		int sb = 0, sv = 0, bw = 0;
		c.get_v_scrollbar()->get_minimum_width(sv);
		c.get_h_scrollbar()->get_minimum_width(bw);
		c.get_h_scrollbar()->get_minimum_height(bw, sb);
		ASSERT_GT(sv, 0);
		ASSERT_GT(sb, 0);
		const int r = k.v_bar ? 200 - sv : 200, b = k.h_bar ? sb : 0;
		EXPECT_TRUE(scr_b(c.get_content_area(), 0, b, r, 150)) << k.content_h;
		EXPECT_TRUE(scr_b(c.get_v_scrollbar(), r, b, 200, 150));
		EXPECT_TRUE(scr_b(c.get_h_scrollbar(), 0, 0, r, b));
		EXPECT_EQ(c.get_content_area()->get_range(0) > 0, k.scroll_x);
		EXPECT_EQ(c.get_content_area()->get_range(1) > 0, k.scroll_y);

		// The corner image only with both axes.
		const size_t before = pending_vertices();
		c.draw(&dc, nullptr, nullptr);
		EXPECT_EQ(pending_vertices() > before, k.h && k.v);
	}

	gui_scroll_controller c(false, true, "", &root, &g_pln_theme);
	new scr_content(c.get_content_area(), 100, 500);
	c.set_max_height(200);
	int h = 0;
	c.get_minimum_height(100, h);
	EXPECT_EQ(h, 200);
	int w = 0;
	c.get_minimum_width(w);
	int sv = 0;
	c.get_v_scrollbar()->get_minimum_width(sv);
	EXPECT_EQ(w, 100 + sv);
}

TEST_F(GuiScroller, EmptyShrunkAndSidewaysScrollers)
{
	// A scroller of its own, without content: nothing to scroll, no size, its own id.
	gui_scroller bare(true, true, "", gui_bkgnd_stretch_xy, nullptr);
	bare.set_bounds(0, 0, 100, 100);
	EXPECT_EQ(bare.get_range(0), 0);
	EXPECT_EQ(bare.get_range(1), 0);
	int w = -1, h = -1;
	bare.get_minimum_width(w);
	bare.get_minimum_height(100, h);
	EXPECT_EQ(w, 0);
	EXPECT_EQ(h, 0);
	bare.set_id(9);
	EXPECT_EQ(bare.get_id(), 9);

	// Content that shrinks under a scrolled view: the next value read clamps the offset and asks
	// for a layout.
	gui_scroll_controller c(true, true, "", &root, &g_pln_theme);
	gui_scroller* s = c.get_content_area();
	auto* content = new scr_content(s, 300, 300);
	s->set_bounds(0, 0, 100, 100);
	s->scroll_to(150, 200);
	content->mw = content->mh = 150;
	content->inval_repack(gui_repack_min_width | gui_repack_min_height);
	s->reval_repack(gui_repack_self);
	EXPECT_EQ(s->get_value(1), 0) << "range 50, scrolled to its bottom";
	EXPECT_EQ(s->get_y(), 50);
	EXPECT_EQ(s->get_x(), 50);
	EXPECT_NE(s->get_repack_bits() & gui_repack_self, 0);

	// Sideways the bar's value is the offset itself.
	s->set_value(0, 20);
	EXPECT_EQ(s->get_x(), 20);
	EXPECT_EQ(s->get_value(0), 20);

	// Whether bars are needed, for the controller's bounds; any extra child gets the whole bounds.
	const int small[4] = {0, 0, 100, 100}, large[4] = {0, 0, 400, 400};
	EXPECT_TRUE(c.needs_horizontal_scroll(small));
	EXPECT_TRUE(c.needs_vertical_scroll(small));
	EXPECT_FALSE(c.needs_horizontal_scroll(large));
	EXPECT_FALSE(c.needs_vertical_scroll(large));
	int area[4];
	c.compute_child_area(small, 3, area);
	EXPECT_EQ(std::vector<int>(area, area + 4), std::vector<int>(small, small + 4));
}

TEST_F(GuiScroller, AFocusedFieldIsRevealedOnce)
{
	auto [s, field] = field_below_the_view();
	root.set_latent_focus_to(field);
	gui_commander::set_root(&root);

	s->draw(&dc, nullptr, nullptr);
	// Half the field's height stays below it: the bottom moves to 10 above the view's bottom.
	EXPECT_EQ(s->get_y(), 110);
	s->scroll_to(0, 0);
	s->draw(&dc, nullptr, nullptr);
	EXPECT_EQ(s->get_y(), 0);
	gui_commander::set_root(nullptr);
}

TEST_F(GuiScroller, AFocusedControllerRevealsTheWidgetItHangsUnder)
{
	auto [s, field] = field_below_the_view();
	gui_commander::set_root(&root);

	// A controller holding the focus is no widget: the first widget above it, the one it hangs
	// under, is scrolled into view as a focused widget would be.
	gui_widget_controller below("below");
	below.set_command_parent(field);
	ASSERT_TRUE(below.try_take_focus());
	s->draw(&dc, nullptr, nullptr);
	EXPECT_EQ(s->get_y(), 110);

	// Hung on the scroller itself, no widget lies between: nothing scrolls.
	s->scroll_to(0, 0);
	gui_widget_controller direct("direct");
	direct.set_command_parent(s);
	ASSERT_TRUE(direct.try_take_focus());
	s->draw(&dc, nullptr, nullptr);
	EXPECT_EQ(s->get_y(), 0);
	gui_commander::set_root(nullptr);
}

} // namespace
