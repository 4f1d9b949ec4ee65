// The installer's main window content and the loading screen on the real main window (X display,
// lavapipe device, validation on): the highlighted step entry of a three-step flow, and the
// loading bar half full at 0.5, read back from the X server with a tolerance.
#include <gtest/gtest.h>

#include <string>

#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/ui_screen_loading.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_sliders.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"

namespace {

struct x11_host_step : wizard_func
{
	x11_host_step(wizard_container* c, const std::string& name) : wizard_func(c, name, name) {}
	wizard_func* go(wizard_screen& s) override
	{
		s.title = label;
		s.next = container->next_for_step(this);
		return this;
	}
};

struct x11_host_flow : wizard_collection
{
	x11_host_flow() : wizard_collection(nullptr)
	{
		for (const char* name : {"First", "Second", "Third"})
			steps.push_back(new x11_host_step(this, name));
	}
};

class X11InstallerHostLavapipe : public skv_test::gui_window_test
{
protected:
	// The colour in the middle of the left padding strip of a widget.
	uint32_t x11_host_strip(gui_widget* w)
	{
		int b[4];
		w->get_bounds(b);
		return at(b[0] + 4, (b[1] + b[3]) / 2);
	}
};

TEST_F(X11InstallerHostLavapipe, ThreeStepFlowHighlightsTheCurrentEntry)
{
	if (!device)
		return;
	x11_host_flow flow;
	{
		ins_ui_main host(flow.steps[1]);
		host.get_root_widget()->set_bounds(global);
		gui_widget_controller::set_root_controller(&host, 0);
		draw_frame();
		draw_frame();
		grab();
		EXPECT_EQ(host.current_index(), 1);
		gui_widget* highlighted = host.find_by_id(ins_ui_main::id_first_highlighted + 1);
		gui_widget* plain_before = host.find_by_id(ins_ui_main::id_first_plain + 0);
		gui_widget* plain_after = host.find_by_id(ins_ui_main::id_first_plain + 2);
		ASSERT_TRUE(highlighted && plain_before && plain_after);
		int hb[4];
		highlighted->get_bounds(hb);
		ASSERT_GT(hb[2] - hb[0], 20);
		// The two plain entries share a colour; the highlighted one is more opaque.
		EXPECT_TRUE(skv_test::near_colour(x11_host_strip(plain_before), x11_host_strip(plain_after), 8));
		EXPECT_FALSE(skv_test::near_colour(x11_host_strip(highlighted), x11_host_strip(plain_after), 4));
		// Entry four does not exist: it takes no room, unlike entry three. Only the first entry,
		// the one passed, shows its check.
		EXPECT_EQ(host.get_control_value(ins_ui_main::id_first_step + 3), 0.0f);
		// The height of what the collapsible of an id shows.
		auto x11_host_height = [&](int id) {
			int eb[4] = {};
			gui_widget* e = host.find_by_id(id);
			if (e && e->count_children() > 0)
				e->get_nth_child(0)->get_bounds(eb);
			return eb[3] - eb[1];
		};
		EXPECT_GT(x11_host_height(ins_ui_main::id_first_step + 2), 20);
		EXPECT_EQ(x11_host_height(ins_ui_main::id_first_step + 3), 0);
		EXPECT_GT(x11_host_height(ins_ui_main::id_first_check + 0), 8);
		EXPECT_EQ(x11_host_height(ins_ui_main::id_first_check + 1), 0);
		EXPECT_EQ(x11_host_height(ins_ui_main::id_first_choice), 0) << "no choices";
		gui_widget_controller::set_root_controller(nullptr, 0);
	}
	gui_images_reset_for_tests();
}

TEST_F(X11InstallerHostLavapipe, LoadingBarHalfFull)
{
	if (!device)
		return;
	{
		ui_screen_loading screen(false);
		screen.update("Loading", 0.5f);
		screen.get_root_widget()->set_bounds(global);
		gui_widget_controller::set_root_controller(&screen, 0);
		draw_frame();
		draw_frame();
		grab();
		llvm::SmallVector<gui_widget*, 2> bars;
		screen.get_root_widget()->find_if(
			[](gui_widget* w) { return dynamic_cast<gui_graph_slider*>(w) != nullptr; }, bars);
		ASSERT_EQ(bars.size(), 1u);
		gui_widget* bar = bars[0];
		int b[4];
		bar->get_bounds(b);
		const int w = b[2] - b[0];
		ASSERT_GT(w, 40);
		const int y = (b[1] + b[3]) / 2;
		// The filled part up to the middle, the empty track after it.
		const uint32_t filled = at(b[0] + w / 10, y), empty = at(b[0] + w * 9 / 10, y);
		EXPECT_FALSE(skv_test::near_colour(filled, empty, 12));
		EXPECT_TRUE(skv_test::near_colour(at(b[0] + w * 3 / 10, y), filled, 12));
		EXPECT_TRUE(skv_test::near_colour(at(b[0] + w * 7 / 10, y), empty, 12));
		gui_widget_controller::set_root_controller(nullptr, 0);
	}
	gui_images_reset_for_tests();
}

} // namespace
