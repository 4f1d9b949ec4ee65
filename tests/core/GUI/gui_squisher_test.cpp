/*
 * Checks two containers: one that collapses its content according to a control value, and one that
 * lays its children over each other. Both tests build a small tree of boxes with constant minimum
 * sizes, set bounds, repack and compare rectangles. The squisher takes its value from a provider,
 * hears of a change through ReceiveMessage and places its content in repack, so the test keeps to
 * that order. Focus is shared through gui_commander, which needs a root before a box can be
 * focused.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/GUI/gui_layering_widget.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_squisher.h"
#include "kit/gui_reset.h"

namespace {

using sq_rect = std::array<int, 4>;

// One value answers for every id; the id that subscribed is kept so the test can check it.
struct sq_provider : gui_controls_provider
{
	float value = 1;
	int subscribed_id = -1;
	void get_control_limits(int, float& lo, float& hi) override { lo = 0, hi = 1; }
	float get_control_value(int) override { return value; }
	void set_control_value(int, float v) override { value = v; }
	bool is_control_enabled(int) override { return true; }
	void begin_control_edit(int) override {}
	void end_control_edit(int) override {}
	float get_control_detent_spacing(int) override { return 0; }
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	void control_subscribe(int id, UTL_listener*, long, long) override { subscribed_id = id; }
};

// Counts each loss of focus, which shows that collapsing content gives it up exactly once.
struct sq_box : gui_widget
{
	sq_box(gui_widget* parent, int mw = 0, int mh = 0) : gui_widget(parent, 0), mw(mw), mh(mh) {}
	bool can_take_focus() override { return focusable; }
	void will_lose_focus() override { ++lost; }
	void minimum_width(int& out) override { out = mw; }
	void minimum_height(int, int& out) override { out = mh; }
	int mw, mh, lost = 0;
	bool focusable = false;
};

sq_rect sq_bounds(const gui_widget& w)
{
	sq_rect r;
	w.get_bounds(r.data());
	return r;
}

class GuiSquisher : public skv_test::gui_test
{
};

TEST_F(GuiSquisher, ZeroCollapsesTheContentAndTakesTheFocusUp)
{
	// Size and visibility are decided separately. Among these rows just the exact 0 drops the
	// minimum size, while 0.5, NaN and 3e9, which is beyond the range of a 32-bit int, keep it but
	// hide the content.
	struct row
	{
		float value;
		bool shown, keeps_size;
	};
	const row rows[] = {
		{1, true, true},
		{-2, true, true},
		{0, false, false},
		{0.5f, false, true}, // the size stays, the content collapses
		{std::numeric_limits<float>::quiet_NaN(), false, true},
		{3e9f, false, true},
	};
	sq_box root(nullptr);
	root.focusable = true;
	gui_commander::set_root(&root);
	sq_provider provider;
	auto* sq = new gui_squisher(5, &root, &provider);
	EXPECT_EQ(provider.subscribed_id, 5);
	EXPECT_FALSE(sq->can_take_focus());
	EXPECT_EQ(sq->debug_name(), "squishing widget");
	auto* content = new sq_box(sq, 40, 30);
	content->focusable = true;
	content->set_property_enum(gui_align_h, gui_position_center);
	content->set_property_enum(gui_align_v, gui_position_center);
	sq->set_bounds(10, 20, 110, 120);

	for (const row& r : rows)
	{
		SCOPED_TRACE(r.value);
		// Each row starts from shown, focused content, so no row depends on the one before it.
		provider.value = 1;
		sq->ReceiveMessage(0, 0);
		sq->repack();
		ASSERT_TRUE(content->try_take_focus());
		const int lost = content->lost;

		provider.value = r.value;
		sq->reval_repack(gui_repack_all);
		sq->ReceiveMessage(0, 0);
		EXPECT_EQ(sq->get_repack_bits() & 13, 13);
		int mw = -1, mh = -1;
		sq->get_minimum_width(mw);
		sq->get_minimum_height(100, mh);
		EXPECT_EQ(mw, r.keeps_size ? 40 : 0);
		EXPECT_EQ(mh, r.keeps_size ? 30 : 0);
		sq->repack();
		// Centring 40 x 30 in the 100 x 100 area at (10, 20) gives left 10 + 30 = 40 and bottom 20
		// + 35 = 55. Collapsed content keeps that corner with no size.
		EXPECT_EQ(sq_bounds(*content), (r.shown ? sq_rect{40, 55, 80, 85} : sq_rect{40, 55, 40, 55}));
		// The squisher refuses focus itself, so the focus goes past it to the root.
		EXPECT_EQ(gui_commander::get_command_focus(), r.shown ? static_cast<gui_commander*>(content) : &root);
		EXPECT_EQ(content->lost, lost + (r.shown ? 0 : 1));
	}
}

TEST_F(GuiSquisher, LayeringPlacesEveryChildInTheSamePaddedSpace)
{
	gui_layering_widget layers(nullptr);
	EXPECT_EQ(layers.get_flags(), gui_wf_flush_per_child);
	EXPECT_EQ(layers.debug_name(), "layering widget");
	layers.set_property_float(gui_padding_all, 5);
	// Set after the padding for all sides, so the left is 10 and the other three stay 5.
	layers.set_property_float(gui_padding_left, 10);
	auto* fill = new sq_box(&layers, 30, 15);
	auto* centred = new sq_box(&layers, 20, 10);
	centred->set_property_enum(gui_align_h, gui_position_center);
	centred->set_property_enum(gui_align_v, gui_position_center);

	int mw = -1, mh = -1;
	layers.get_minimum_width(mw);
	layers.get_minimum_height(100, mh);
	// The largest child counts, not the sum, since the children share one space.
	EXPECT_EQ(mw, 30 + 10 + 5);
	EXPECT_EQ(mh, 15 + 5 + 5);

	layers.set_bounds(0, 0, 100, 50);
	layers.repack();
	// Without an alignment a child fills the padded space, x 10..95 and y 5..45.
	EXPECT_EQ(sq_bounds(*fill), (sq_rect{10, 5, 95, 45}));
	// Of the 85 units of width 65 are spare; half of that, cut to 32, gives left 10 + 32 = 42.
	EXPECT_EQ(sq_bounds(*centred), (sq_rect{42, 20, 62, 30}));
}

} // namespace
