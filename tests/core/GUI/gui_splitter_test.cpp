// The splitter on the recording device: split limits, the bar's hit zone, the double click's swap,
// hidden panes and the drag's clamped value.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <map>
#include <vector>

#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_splitter.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_offscreen.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"

namespace {


// Stands in for the controls behind the splitter. One map holds the two pane switches and the
// split position by control id, and subscribed keeps the ids in the order in which the splitter
// asked to be told of changes.
struct split_provider : gui_controls_provider
{
	std::map<int, float> values;
	std::vector<int> subscribed;
	void get_control_limits(int, float& lo, float& hi) override { lo = 0, hi = 1; }
	// An id that was never set reads as 0, which for a pane control means hidden, so a test must
	// fill the map before it builds a splitter.
	float get_control_value(int id) override { return values[id]; }
	void set_control_value(int id, float v) override { values[id] = v; }
	bool is_control_enabled(int) override { return true; }
	void begin_control_edit(int) override {}
	void end_control_edit(int) override {}
	float get_control_detent_spacing(int) override { return 0; }
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	void control_subscribe(int id, UTL_listener*, long, long) override { subscribed.push_back(id); }
};

// A pane with constant minimum sizes. It answers with the text cursor, so a test can tell whether
// the pane or the bar handled the mouse.
struct split_pane : gui_widget
{
	split_pane(gui_widget* parent, int mw, int mh) : gui_widget(parent, 0), mw(mw), mh(mh) {}
	void minimum_width(int& out) override { out = mw; }
	void minimum_height(int, int& out) override { out = mh; }
	gui_event_result cursor_adjust(float, float, mouse_cursor_type* c) override
	{
		*c = mc_text;
		return gui_ate_it;
	}
	int mw, mh;
};

// The standard theme with an 8-unit vertical bar.
const gui_theme k_split_theme = {"scroll_btn_v.png", "scroll_btn_h.png", "scrollbar_v.png", "scrollbar_h.png",
	"scrollbar_thumb_v.png", "scrollbar_thumb_h.png", "scrollbar_corner.png", "disclose.png",
	"direction-dial-needle.png", "splitter_h.png", "focus_res_major.png"};

// Compares in the order left, bottom, right, top, with y growing upwards.
bool split_b(const gui_widget* w, int l, int b, int r, int t)
{
	int x[4];
	w->get_bounds(x);
	return x[0] == l && x[1] == b && x[2] == r && x[3] == t;
}

// Panes 1 (first, control 11) and 2 (second, control 12) in a splitter 300 x 100 at x 10, split
// control 5.
class GuiSplitter : public skv_test::gui_recorded<>
{
protected:
	split_provider p;
	gui_widget root{nullptr, 0};
	gui_splitter_widget* sp = nullptr;
	split_pane* a = nullptr;
	split_pane* b = nullptr;

	void SetUp() override
	{
		gui_recorded::SetUp();
		// A pane control of 1 shows its pane and 0 hides it. The split counts from the splitter's
		// left edge, so 100 puts the bar's left side at x 110.
		p.values = {{11, 1}, {12, 1}, {5, 100}};
	}
	void TearDown() override
	{
		delete sp;
		sp = nullptr;
		gui_recorded::TearDown();
	}
	// Creation order decides the role: the pane made first becomes the first pane. The caller must
	// delete an existing splitter before calling this again, because sp is overwritten.
	void make(int orientation = 0, const gui_theme* theme = &k_split_theme)
	{
		sp = new gui_splitter_widget(orientation, 11, 12, 5, nullptr, theme, &p);
		a = new split_pane(sp, 30, 40);
		b = new split_pane(sp, 20, 60);
		sp->set_bounds(10, 0, 310, 100);
		layout();
	}
	// Everything is marked stale first, so that repack also picks up a value that was written
	// straight into the provider without a message.
	void layout()
	{
		sp->reval_repack(gui_repack_all);
		sp->repack();
	}
	// Collects the widgets that would be offered a press at height 50. The order counts: a pane
	// comes before the splitter.
	std::vector<gui_widget*> eligible(float x)
	{
		std::vector<gui_widget*> out;
		sp->get_all_click_eligible_widgets_recursive(x, 50, 0, 1, out);
		return out;
	}
};

TEST_F(GuiSplitter, ClampsTheSplitIntoItsLimits)
{
	make();
	EXPECT_EQ(sp->get_thickness(), 8);
	EXPECT_EQ(p.subscribed, (std::vector<int>{11, 12, 5}));
	EXPECT_EQ(sp->get_id(), 5);
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// The highest split is width minus bar minus the second pane's minimum: 300 - 8 - 0 = 292, or
	// 300 - 8 - 50 = 242. In the conflict row that gives 92, below the first pane's minimum of
	// 200, and 200 is stored.
	struct
	{
		int first_min, second_min;
		float value;
		float stored;
	} cases[] = {
		{0, 0, -50, 0}, {0, 0, 400, 292}, {0, 0, 150, 150}, {100, 50, 20, 100}, {100, 50, 280, 242},
		// The lower limit wins a conflict; a non-finite split is the lower limit.
		{200, 200, 250, 200}, {100, 0, nan, 100}, {0, 0, 1e30f, 292},
	};
	for (const auto& c : cases)
	{
		sp->set_limits(c.first_min, 999999, c.second_min, 999999);
		p.values[5] = c.value;
		layout();
		// Layout writes the clamped split back to the provider, so the stored value is checked as
		// well as the rectangles.
		EXPECT_EQ(p.values[5], c.stored) << c.first_min << " " << c.second_min << " " << c.value;
		const int s = (int)c.stored;
		// For a stored 242 the first pane spans x 10 to 252 and the second 260 to 310, which
		// leaves it exactly its minimum of 50.
		EXPECT_TRUE(split_b(a, 10, 0, 10 + s, 100));
		EXPECT_TRUE(split_b(b, 10 + s + 8, 0, 310, 100));
	}
	// Until a layout clamps it, the split reads as stored, truncated.
	p.values[5] = 400.7f;
	EXPECT_EQ(sp->get_split(), 400);
	p.values[5] = -20.5f;
	// Truncation goes towards zero; rounding down would give -21.
	EXPECT_EQ(sp->get_split(), -20);
}

TEST_F(GuiSplitter, TheBarTakesPressesNearItAndTheDoubleClickSwaps)
{
	make();
	// The bar spans x 110..118; 3 units either side still hit it.
	EXPECT_EQ(eligible(108), std::vector<gui_widget*>{sp});
	// x 108 lies inside the first pane, yet the pane is not offered the press, so it cannot steal
	// a grab of the bar.
	EXPECT_EQ(sp->click_down(108, 50, 0, 1), gui_ate_it);
	sp->click_cancel(0);
	// 4 units from the bar is outside the margin: the pane comes first again and the splitter
	// passes the press up.
	EXPECT_EQ(eligible(106), (std::vector<gui_widget*>{a, sp}));
	EXPECT_EQ(sp->click_down(106, 50, 0, 1), gui_pass_it_up);
	// No grab is active, so the drag is swallowed but must leave the split at 100.
	EXPECT_EQ(sp->click_drag(150, 50, 0), gui_ate_it);
	EXPECT_EQ(p.values[5], 100);

	mouse_cursor_type c = mc_default;
	// 121 is exactly 3 units past the bar's right side, so the margin includes its end.
	EXPECT_EQ(sp->try_cursor_recursive(121, 50, &c), sp);
	EXPECT_EQ(c, mc_splitter_v);

	// Two double clicks give the split back.
	EXPECT_EQ(sp->click_down(112, 50, 0, 2), gui_ate_it);
	layout();
	EXPECT_EQ(p.values[5], 0);
	// The first swap moved the bar to x 10..18, hence the press at 12. The splitter has to
	// remember the 100 it replaced, as the provider now holds 0.
	EXPECT_EQ(sp->click_down(12, 50, 0, 2), gui_ate_it);
	layout();
	EXPECT_EQ(p.values[5], 100);

	// A drag past the limit stores the clamped value; the grab offset is kept.
	sp->set_limits(50, 999999, 0, 200);
	EXPECT_EQ(sp->click_down(112, 50, 0, 1), gui_ate_it);
	// The grab was 2 units into the bar, so x 400 asks for a split of 400 - 112 + 100 = 388, which
	// is cut to 292.
	sp->click_drag(400, 50, 0);
	EXPECT_EQ(p.values[5], 292);
	// The release moves the split too. It asks for 12 - 112 + 100 = 0, but the second pane may be
	// at most 200 wide, so the split cannot go below 300 - 8 - 200 = 92, which is stricter than
	// the first pane's minimum of 50.
	sp->click_up(12, 50, 0);
	EXPECT_EQ(p.values[5], 92);
	// The release ended the grab, so this drag changes nothing.
	EXPECT_EQ(sp->click_drag(200, 50, 0), gui_ate_it);
	EXPECT_EQ(p.values[5], 92);
}

TEST_F(GuiSplitter, AHiddenFirstPaneLeavesTheWholeToTheSecond)
{
	make();
	p.values[11] = 0;
	layout();
	EXPECT_TRUE(split_b(a, 10, 0, 10, 100));
	EXPECT_TRUE(split_b(b, 10, 0, 310, 100));
	// The stored split is still 100, but its old bar position now belongs to the second pane.
	EXPECT_EQ(eligible(112), (std::vector<gui_widget*>{b, sp}));
	EXPECT_EQ(sp->click_down(112, 50, 0, 1), gui_pass_it_up);
	mouse_cursor_type c = mc_default;
	EXPECT_EQ(sp->try_cursor_recursive(112, 50, &c), b);
	EXPECT_EQ(c, mc_text);
	// The vertex count before and after a draw shows whether a bar was drawn; with one pane hidden
	// there is none.
	const size_t before = pending_vertices();
	sp->draw(&dc, nullptr, nullptr);
	EXPECT_EQ(pending_vertices(), before);
	// The provider's message makes the minimum sizes stale.
	p.values[11] = 1;
	sp->ReceiveMessage(0, 0);
	// The mask hides unrelated bits. Within it just these three may be set, since the earlier
	// layout cleared the rest.
	EXPECT_EQ(sp->get_repack_bits() & gui_repack_all, gui_repack_self | gui_repack_min_width | gui_repack_min_height);
	// The bar is back before any new layout has run.
	sp->draw(&dc, nullptr, nullptr);
	EXPECT_GT(pending_vertices(), before);
	int w = 0;
	sp->get_minimum_width(w);
	EXPECT_EQ(w, 30 + 20 + 8);
}

TEST_F(GuiSplitter, BottomAndTopPanesUseTheHorizontalBar)
{
	make(1, &g_pln_theme);
	// The thickness comes from the theme's image, so it is read here and not assumed to be 8.
	const int t = sp->get_thickness();
	EXPECT_GT(t, 0);
	p.values[5] = 30;
	layout();
	EXPECT_TRUE(split_b(a, 10, 0, 310, 30));
	EXPECT_TRUE(split_b(b, 10, 30 + t, 310, 100));
	mouse_cursor_type c = mc_default;
	EXPECT_EQ(sp->try_cursor_recursive(50, 31, &c), sp);
	EXPECT_EQ(c, mc_splitter_h);
	int h = 0;
	// Along the split the minimums and the bar add up.
	sp->get_minimum_height(300, h);
	EXPECT_EQ(h, 40 + 60 + t);
	int w = 0;
	sp->minimum_width(w);
	EXPECT_EQ(w, 30) << "across the split the wider pane counts";
	const size_t before = pending_vertices();
	sp->draw(&dc, nullptr, nullptr);
	EXPECT_GT(pending_vertices(), before) << "the bar";
	// An unreadable split reads as the lower limit.
	sp->set_limits(20, 999999, 0, 999999);
	p.values[5] = std::numeric_limits<float>::quiet_NaN();
	EXPECT_EQ(sp->get_split(), 20);
}

TEST_F(GuiSplitter, OneShownPaneTakesTheWholeTheOtherAZeroRectangle)
{
	// A hidden pane shrinks to nothing at its own outer edge: the second at x 310 or y 100, the
	// first at x 10 or y 0. The shown pane also gets the bar's space.
	struct
	{
		int orientation;
		int hidden;  // control of the hidden pane
		std::array<int, 4> first, second;
	} cases[] = {
		{0, 12, {10, 0, 310, 100}, {310, 0, 310, 100}},
		{1, 12, {10, 0, 310, 100}, {10, 100, 310, 100}},
		{0, 11, {10, 0, 10, 100}, {10, 0, 310, 100}},
		{1, 11, {10, 0, 310, 0}, {10, 0, 310, 100}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.orientation << " " << c.hidden);
		delete sp;
		p.values = {{11, 1}, {12, 1}, {5, 100}};
		make(c.orientation);
		// make has already laid out both panes, so each row tests hiding a pane that was visible.
		p.values[c.hidden] = 0;
		layout();
		const auto& f = c.first;
		const auto& g = c.second;
		EXPECT_TRUE(split_b(a, f[0], f[1], f[2], f[3]));
		EXPECT_TRUE(split_b(b, g[0], g[1], g[2], g[3]));
	}

	// With one child only the first pane exists: it takes everything and no bar takes presses.
	delete sp;
	p.values = {{11, 1}, {12, 1}, {5, 100}};
	// Built by hand because make adds two panes.
	sp = new gui_splitter_widget(0, 11, 12, 5, nullptr, &k_split_theme, &p);
	a = new split_pane(sp, 30, 40);
	sp->set_bounds(10, 0, 310, 100);
	layout();
	EXPECT_FALSE(sp->has_c2());
	EXPECT_TRUE(split_b(a, 10, 0, 310, 100));
	EXPECT_EQ(sp->click_down(112, 50, 0, 1), gui_pass_it_up);
}

} // namespace
