// The two-way toggle: the three buttons' values from the outer value (rounded as a float, NaN
// selecting neither side), clicks mapped back onto it, and the built tree.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_two_way_toggle.h"
#include "kit/gui_recorded.h"

namespace {

struct twt_outer : gui_widget_controller
{
	float value = 0.0f;
	std::vector<float> sets;
	twt_outer() : gui_widget_controller("outer") {}
	// Any id but 3 reads as -5, which matches neither side, so a toggle asking for the wrong id
	// would fail the value checks.
	float get_control_value(int id) override { return id == 3 ? value : -5.0f; }
	void set_control_value(int id, float v) override
	{
		if (id == 3)
		{
			sets.push_back(v);
			value = v;
		}
	}
};

class GuiTwoWayToggle : public skv_test::gui_recorded<>
{
protected:
	twt_outer outer;
	gui_two_way_toggle_button* toggle = nullptr;
	void SetUp() override
	{
		gui_recorded::SetUp();
		toggle = new gui_two_way_toggle_button(&outer, 3, "Ramp", "Runway", 5, "Start at a gate", "", false, 60);
	}
	void TearDown() override
	{
		// The toggle was given a pointer to outer, a fixture member that outlives this call, and
		// goes before the base class tears down.
		delete toggle;
		gui_recorded::TearDown();
	}
	gui_toggle_button* twt_button(int id)
	{
		return dynamic_cast<gui_toggle_button*>(toggle->get_root_widget()->find_by_id(id));
	}
};

TEST_F(GuiTwoWayToggle, ValuesFromTheOuterValue)
{
	// The switch follows the left side: 0.4 rounds to 0, so left and switch are 1 and right is 0.
	// 1.5 rounds to 2, which is neither side, so all three are 0.
	const struct
	{
		float outer;
		float left, right, sw;
	} cases[] = {
		{1.0f, 0, 1, 0}, {0.0f, 1, 0, 1}, {0.6f, 0, 1, 0}, {0.4f, 1, 0, 1}, {-0.4f, 1, 0, 1}, {1.5f, 0, 0, 0},
		{NAN, 0, 0, 0}, {2.0f, 0, 0, 0},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.outer);
		outer.value = c.outer;
		EXPECT_EQ(toggle->get_control_value(0), c.left);
		EXPECT_EQ(toggle->get_control_value(1), c.right);
		EXPECT_EQ(toggle->get_control_value(2), c.sw);
		EXPECT_EQ(twt_button(0)->is_on(), c.left != 0);
		EXPECT_EQ(twt_button(1)->is_on(), c.right != 0);
		EXPECT_EQ(twt_button(2)->is_on(), c.sw != 0);
	}
}

TEST_F(GuiTwoWayToggle, ClicksSetTheOuterValue)
{
	outer.value = 0.0f;
	// At 0 the switch is on, so the first click turns it off and writes 1; the second turns it
	// back on and writes 0.
	twt_button(2)->got_action_click();
	twt_button(2)->got_action_click();
	EXPECT_EQ(outer.sets, (std::vector<float>{1.0f, 0.0f}));
	outer.sets.clear();
	twt_button(1)->got_action_click();
	twt_button(1)->got_action_click();  // a toggle flips; the right label still means 1
	twt_button(0)->got_action_click();
	EXPECT_EQ(outer.sets, (std::vector<float>{1.0f, 1.0f, 0.0f}));
	// Other ids go to the controller's own defaults and leave the outer value alone.
	outer.sets.clear();
	toggle->set_control_value(9, 1.0f);
	EXPECT_TRUE(outer.sets.empty());
}

TEST_F(GuiTwoWayToggle, BuiltTree)
{
	for (int id : {0, 1})
	{
		SCOPED_TRACE(id);
		gui_toggle_button* b = twt_button(id);
		ASSERT_NE(b, nullptr);
		EXPECT_EQ(b->get_resource(), "button_toggle_transparent.png");
		EXPECT_EQ(b->get_phase_label((button_state_t)0), id == 0 ? "Ramp" : "Runway");
		EXPECT_EQ(b->get_phase_style((button_state_t)0).color1, 24);
		EXPECT_EQ(b->get_phase_style((button_state_t)4).color1, 24);
		EXPECT_FALSE(b->has_focus_res()) << "no ring";
	}
	gui_toggle_button* sw = twt_button(2);
	ASSERT_NE(sw, nullptr);
	EXPECT_EQ(sw->get_resource(), "button_toggle_ios_style.png");
	EXPECT_EQ(sw->get_focus_res(), "focus_res_tertiary.png");

	// Passing true where SetUp passes false selects the light switch picture.
	gui_two_way_toggle_button light(&outer, 3, "A", "B", 5, "", "", true, 0);
	auto* lsw = dynamic_cast<gui_toggle_button*>(light.get_root_widget()->find_by_id(2));
	ASSERT_NE(lsw, nullptr);
	EXPECT_EQ(lsw->get_resource(), "button_toggle_ios_style_light.png");
}

} // namespace
