#include <gtest/gtest.h>

#include "core/ui/mnw.h"
#include "core/ui/wins.h"
#include "core/ui/ytim.h"

namespace {
// Restores the global mouse record after each test.
class PanelMouse : public ::testing::Test
{
protected:
	void SetUp() override
	{
		saved_time = ytim.frame_real_time;
		ytim.frame_real_time = 50.0;
	}
	void TearDown() override
	{
		ytim.frame_real_time = saved_time;
		mnw = mnw_class();
		wins.pixel_multiplier = 1.0f;
	}
	double saved_time = 0.0;
};
} // namespace

TEST_F(PanelMouse, OverrideWinsUntilCleared)
{
	mnw.mx = 100.0f;
	mnw.my = 40.0f;
	wins.pixel_multiplier = 2.0f;
	EXPECT_FLOAT_EQ(mnw.mx_sdk(), 200.0f);
	mnw.override_sdk(10.0f, 20.0f);
	mnw.mx = 300.0f;
	EXPECT_FLOAT_EQ(mnw.mx_sdk(), 10.0f);
	EXPECT_FLOAT_EQ(mnw.my_sdk(), 20.0f);
	mnw.clear_sdk();
	EXPECT_FLOAT_EQ(mnw.mx_sdk(), 600.0f);
	EXPECT_FLOAT_EQ(mnw.my_sdk(), 80.0f);
}

TEST_F(PanelMouse, TwoDimensionalBracketSwapsInTheQueuedPress)
{
	mnw.mx_px = 7.0f;
	mnw.clicked[1] = 1;
	enqueue_pnl_click_down_2d(30.0f, 40.0f);
	begin_panel_imgui_2d(100.0f, 200.0f);
	EXPECT_TRUE(panel_use_mouse());
	EXPECT_EQ(mnw.clicked[0], 1);
	EXPECT_EQ(mnw.clicked[1], 0);
	EXPECT_FLOAT_EQ(mnw.mx_px, 130.0f);
	EXPECT_FLOAT_EQ(mnw.my_px, 240.0f);
	EXPECT_FALSE(mnw.delay_dragging(0));
	ytim.frame_real_time += 0.3;
	EXPECT_TRUE(mnw.delay_dragging(0));
	mnw.cursor = k_cursor_hand_open;
	report_pnl_help_msg("Drag me");
	end_panel_imgui_2d();
	EXPECT_FALSE(panel_use_mouse());
	// The drag turned the open hand into the closed one; the global state is back.
	EXPECT_EQ(extract_pnl_cursor_2d(), k_cursor_hand_closed);
	EXPECT_EQ(extract_pnl_help_tip_2d(), "Drag me");
	EXPECT_FLOAT_EQ(mnw.mx_px, 7.0f);
	EXPECT_EQ(mnw.clicked[1], 1);
	EXPECT_EQ(mnw.clicked[0], 0);

	// The click was taken once; the release shows in the next bracket.
	enqueue_pnl_click_up_2d(31.0f, 41.0f);
	begin_panel_imgui_2d(0.0f, 0.0f);
	EXPECT_EQ(mnw.clicked[0], 0);
	EXPECT_EQ(mnw.released[0], 1);
	EXPECT_FALSE(mnw.delay_dragging(0));
	end_panel_imgui_2d();
	EXPECT_EQ(extract_pnl_cursor_2d(), 0);
}

TEST_F(PanelMouse, ThreeDimensionalBracketOfAnotherRegionSeesNothing)
{
	enqueue_pnl_click_down_3d(5, 12.0f, 13.0f, 0.25f, 0.75f);
	EXPECT_FLOAT_EQ(mnw.hit_x3d, 0.25f);
	report_pnl_help_msg("outside");
	begin_panel_imgui_3d(6, 100.0f, 100.0f);
	EXPECT_TRUE(panel_use_mouse());
	EXPECT_EQ(mnw.clicked[0], 0);
	EXPECT_FLOAT_EQ(mnw.mx_px, -9999.0f);
	EXPECT_FLOAT_EQ(mnw.my_px, -9999.0f);
	mnw.cursor = 3;
	report_pnl_help_msg("ignored");
	end_panel_imgui_3d(6);
	EXPECT_EQ(extract_pnl_cursor_3d(), 0); // another region's cursor is not kept
	// Its tip is the message from before the bracket, not what the panel reported.
	EXPECT_EQ(extract_pnl_help_tip_3d(), "outside");

	begin_panel_imgui_3d(5, 100.0f, 100.0f);
	EXPECT_EQ(mnw.clicked[0], 1);
	EXPECT_FLOAT_EQ(mnw.mx_px, 112.0f);
	mnw.cursor = 3;
	report_pnl_help_msg("Knob");
	end_panel_imgui_3d(5);
	EXPECT_FALSE(panel_use_mouse());
	EXPECT_EQ(extract_pnl_cursor_3d(), 3);
	EXPECT_EQ(extract_pnl_help_tip_3d(), "Knob");
	enqueue_pnl_unhover_3d();
	EXPECT_FLOAT_EQ(mnw.hit_x3d, -1.0f);

	// A no-op bracket hides the mouse and gives everything back.
	mnw.clicked[0] = 1;
	mnw.mx_px = 5.0f;
	begin_panel_imgui_noop();
	EXPECT_EQ(mnw.clicked[0], 0);
	EXPECT_FLOAT_EQ(mnw.mx_px, -9999.0f);
	report_pnl_help_msg("Inside");
	end_panel_imgui_noop();
	EXPECT_EQ(mnw.clicked[0], 1);
	EXPECT_FLOAT_EQ(mnw.mx_px, 5.0f);
	// The help message is not part of the saved state: what was reported inside stays.
	begin_panel_imgui_3d(99, 0.0f, 0.0f);
	end_panel_imgui_3d(99);
	EXPECT_EQ(extract_pnl_help_tip_3d(), "Inside");
}

namespace {
// What the first button and the pixel place read inside one bracket of a region.
struct BracketSeen
{
	int clicked = 0, released = 0, dragging = 0;
	float mx_px = 0.0f, my_px = 0.0f;
	bool operator==(const BracketSeen&) const = default;
	friend void PrintTo(const BracketSeen& s, std::ostream* os)
	{
		*os << "{clicked " << s.clicked << ", released " << s.released << ", dragging " << s.dragging
			<< ", at " << s.mx_px << "," << s.my_px << "}";
	}
};

BracketSeen seen_now()
{
	return {mnw.clicked[0], mnw.released[0], mnw.dragging[0], mnw.mx_px, mnw.my_px};
}

BracketSeen bracket_3d(int region, float ox, float oy)
{
	begin_panel_imgui_3d(region, ox, oy);
	const BracketSeen seen = seen_now();
	end_panel_imgui_3d(region);
	return seen;
}

BracketSeen bracket_2d(float ox, float oy)
{
	begin_panel_imgui_2d(ox, oy);
	const BracketSeen seen = seen_now();
	end_panel_imgui_2d();
	return seen;
}
} // namespace

// Each queue operation leaves its press, drag, release or place for the next bracket of the
// region; the forms without a place change the button only.
TEST_F(PanelMouse, QueueOperationsPressMoveAndReleaseThePanelMouse)
{
	enqueue_pnl_click_down_3d(7, 1.0f, 2.0f, 0.1f, 0.2f);
	enqueue_pnl_click_drag_3d(7, 20.0f, 30.0f, 0.5f, 0.6f);
	EXPECT_FLOAT_EQ(mnw.hit_x3d, 0.5f);
	EXPECT_EQ(bracket_3d(7, 100.0f, 200.0f), (BracketSeen{1, 0, 1, 120.0f, 230.0f}));
	enqueue_pnl_click_up_3d(7, 21.0f, 31.0f, 0.5f, 0.6f);
	EXPECT_EQ(bracket_3d(7, 0.0f, 0.0f), (BracketSeen{0, 1, 0, 21.0f, 31.0f}));
	enqueue_pnl_hover_3d(7, 40.0f, 50.0f, 0.7f, 0.8f);
	EXPECT_FLOAT_EQ(mnw.hit_y3d, 0.8f);
	enqueue_pnl_click_down_3d();
	EXPECT_EQ(bracket_3d(7, 0.0f, 0.0f), (BracketSeen{1, 0, 1, 40.0f, 50.0f}));
	enqueue_pnl_click_up_3d();
	EXPECT_EQ(bracket_3d(7, 0.0f, 0.0f), (BracketSeen{0, 1, 0, 40.0f, 50.0f}));

	enqueue_pnl_click_down_2d();
	enqueue_pnl_click_drag_2d(5.0f, 6.0f);
	EXPECT_EQ(bracket_2d(10.0f, 10.0f), (BracketSeen{1, 0, 1, 15.0f, 16.0f}));
	enqueue_pnl_click_up_2d();
	enqueue_pnl_hover_2d(7.0f, 8.0f);
	EXPECT_EQ(bracket_2d(0.0f, 0.0f), (BracketSeen{0, 1, 0, 7.0f, 8.0f}));

	// The record keeps two buttons.
	EXPECT_FALSE(mnw.delay_dragging(2));
	EXPECT_FALSE(mnw.delay_dragging(-1));
}
