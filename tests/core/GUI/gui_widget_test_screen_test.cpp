// The widget test screen: the completion words, the two toggles enabling their buttons, the
// sample table, and the two sample windows with their places, flags, layer and style.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_keyframe_editor.h"
#include "core/GUI/gui_widget_test_screen.h"
#include "core/ui/wmgr_test_util.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"

namespace {

using WidgetTestScreen = skv_test::gui_recorded<>;

TEST_F(WidgetTestScreen, CompletionTogglesAndSampleTable)
{
	gui_test_layout screen;
	// Matching looks for the typed text anywhere in a word and ignores case: "a" also finds delta,
	// which does not start with it, and "UNI" finds united. Empty text matches the full list.
	const struct
	{
		const char* typed;
		std::vector<std::string> offered;
	} words[] = {
		{"a", {"alaska", "american", "delta"}},
		{"UNI", {"united"}},
		{"", {"alaska", "american", "delta", "jet blue", "southwest", "united"}},
	};
	for (const auto& w : words)
	{
		// The matches must be appended behind what the caller already has in the list, and so
		// "kept" has to stay in front.
		std::vector<std::string> got{"kept"};
		screen.get_filter_matches(12, w.typed, got);
		std::vector<std::string> want{"kept"};
		want.insert(want.end(), w.offered.begin(), w.offered.end());
		EXPECT_EQ(got, want) << w.typed;
	}

	// Reads button 0, button 1, radio items 5 and 6 of group 4, and button 7, in that order.
	auto enabled = [&] {
		return std::vector<bool>{screen.is_button_enabled(0), screen.is_button_enabled(1),
			screen.is_rad_btn_enabled(4, 5), screen.is_rad_btn_enabled(4, 6), screen.is_button_enabled(7)};
	};
	EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false, true}));
	// Toggle 2 governs button 0 and radio item 5, toggle 3 governs button 1 and item 6, and button
	// 7 depends on neither.
	screen.set_control_value(2, 1.0f);
	EXPECT_EQ(enabled(), (std::vector<bool>{true, false, true, false, true}));
	screen.set_control_value(3, 1.0f);
	screen.set_control_value(2, 0.0f);
	EXPECT_EQ(enabled(), (std::vector<bool>{false, true, false, true, true}));
	EXPECT_EQ(screen.get_control_value(3), 1.0f);
	// Item 5 is disabled at this point, since toggle 2 is off again, yet it stays selected:
	// enabling and selection are independent.
	EXPECT_EQ(screen.get_selected_rad_btn(4), 5);
	screen.set_selected_rad_btn(4, 6);
	EXPECT_EQ(screen.get_selected_rad_btn(4), 6);

	// The live text and its preview read the same text.
	EXPECT_TRUE(screen.set_text(10, "typed"));
	std::string out;
	screen.get_text(10, out);
	EXPECT_EQ(out, "typed");

	gui_test_content& t = screen.get_content();
	EXPECT_EQ(t.get_num_columns(), 2);
	EXPECT_EQ(t.get_num_rows(), 10);
	EXPECT_EQ(t.get_nth_header(1), "H1");
	for (int row = 0; row < 10; ++row)
	{
		pnl_cell_content c;
		t.get_nth_cell(1, row, c);
		EXPECT_EQ(c.type, 1);
		// A cell's text is its column and row, such as "1,3" for the cell that is also selected
		// and frameless.
		EXPECT_EQ(c.text, "1," + std::to_string(row));
		EXPECT_EQ(c.selected, row == 3 ? 1 : 0) << row;
		EXPECT_EQ(c.frameless, row == 3 ? 1 : 0) << row;
	}
}

class wts_windows_base : public skv_test::wmgr_test
{
protected:
	void SetUp() override
	{
		wmgr_test::SetUp();
		skv_test::gui_reset();
		g_window_mgr->reset_for_tests();
		// The window manager is itself a controller and serves as the normal root here. TearDown
		// clears that root again before the base fixture is torn down.
		gui_widget_controller::set_root_controller(g_window_mgr, 0);
	}
	void TearDown() override
	{
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(nullptr, 0);
		skv_test::gui_reset();
		wmgr_test::TearDown();
	}
};

// The recording device current over the window manager's, so that buttons load their skins.
class WidgetTestScreenWindows : public skv_test::gui_recorded<wts_windows_base>
{
protected:
	void SetUp() override
	{
		// Names wts_windows_base directly, passing over any SetUp of the recording layer between
		// them. The device is made current only afterwards, so that it replaces the one the window
		// manager's setup left current.
		wts_windows_base::SetUp();
		gfx_logical_device::set_tls_device(&device);
		skv_test::start_recorded_drawing(device, cb, dc);
	}
};

TEST_F(WidgetTestScreenWindows, PlacesFlagsLayerAndStyle)
{
	gui_test_layout* ui = gui_test_ui();
	test_kf_wc* kf = test_edit_widgets();
	const struct
	{
		gui_widget_controller* client;
		int ltrb[4];
		int flags;
	} cases[] = {{ui, {100, 100, 600, 400}, 31}, {kf, {500, 50, 1000, 700}, 29}};
	for (const auto& c : cases)
	{
		// The client is the content; the layer and style are kept by the frame the desktop put
		// around it.
		gui_floating_window_controller* w = g_window_mgr->get_desktop()->get_frame(c.client);
		ASSERT_NE(w, nullptr);
		EXPECT_EQ(w->m_layer, 1);
		EXPECT_EQ(w->m_style, 3);
		EXPECT_EQ(g_window_mgr->get_window_flags(c.client), c.flags);
		int b[4];
		g_window_mgr->get_window_position(c.client, b);
		// Copied into vectors because arrays would be compared by address, not by content.
		EXPECT_EQ(std::vector<int>(b, b + 4), std::vector<int>(c.ltrb, c.ltrb + 4));
		EXPECT_TRUE(g_window_mgr->window_is_visible(c.client));
	}
	EXPECT_EQ(g_window_mgr->get_window_title(ui), "Test UI");

	// The keyframe window edits a flat curve at 0.5 from time 0 to 1 in mode 0.
	EXPECT_EQ(kf->get_table().serialize(),
		"INTERP_MODE CUBIC_AVG | 0.000000 0.500000 0.500000  | 1.000000 0.500000 0.500000 ");
	ASSERT_NE(kf->get_editor(), nullptr);
	EXPECT_TRUE(kf->is_sub_widget_attached(0, kf->get_editor()));

	// Takes the windows down first and leaves their clients alive, so the test can then delete
	// both itself.
	g_window_mgr->reset_for_tests();
	delete ui;
	delete kf;
}

} // namespace
