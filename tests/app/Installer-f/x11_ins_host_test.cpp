// The installer's main window content and the loading screen on the real main window (X display,
// lavapipe device, validation on): the highlighted step entry of a three-step flow, the new
// install's scenery step with the world map in the body column, and the loading bar half full at
// 0.5, read back from the X server with a tolerance.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "app/Installer-f/ins_flow_new_install.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/scenery_picker_widget.h"
#include "app/Installer-f/ui_screen_loading.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_sliders.h"
#include "core/installer/ins_paths.h"
#include "kit/gui_window.h"
#include "kit/temp_dir.h"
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

// The new install's scenery step on a window of the installer's first size, 800 by 700: the step
// list takes a quarter of the two columns and the body the rest, so the 540-point map fits the
// body column and the window and leaves the step list alone.
TEST_F(X11InstallerHostLavapipe, SceneryStepMapFitsTheBodyColumn)
{
	if (!device)
		return;
	ASSERT_GE(width, 800);
	ASSERT_GE(height, 700);
	const int window[4] = {global[0], global[3] - 700, global[0] + 800, global[3]};
	ins_globals_reset();
	skv_test::temp_dir dest;
	dest_dir_path = dest.path() + "/";
	dvd_scenery_install::set_scan([](int&, int, float& progress) {
		progress = 1.0f;
		return 1;
	});
	{
		full_install_wizard flow(nullptr, 0);
		wizard_func* scenery = nullptr;
		for (wizard_func* step : flow.steps)
			if (dynamic_cast<dvd_scenery_install*>(step))
				scenery = step;
		ASSERT_NE(scenery, nullptr);
		ins_ui_main host(flow.steps.front());
		host.get_root_widget()->set_bounds(window);
		gui_widget_controller::set_root_controller(&host, 0);
		host.request_wizard_change(scenery, ins_btn_none);
		ASSERT_EQ(host.current_step(), scenery);
		draw_frame();
		draw_frame();
		grab();

		auto bounds_of = [](gui_widget* w, int* b) {
			ASSERT_NE(w, nullptr);
			w->get_bounds(b);
		};
		llvm::SmallVector<gui_widget*, 2> found;
		host.get_root_widget()->find_if(
			[](gui_widget* w) {
				auto* rc = dynamic_cast<gui_row_col*>(w);
				return rc && rc->debug_name().find("Installer left/right columns") != std::string::npos;
			},
			found);
		ASSERT_EQ(found.size(), 1u);
		gui_widget* division = found[0];
		ASSERT_EQ(division->count_children(), 2);
		int steps[4], body[4], slot[4], map[4];
		bounds_of(division->get_nth_child(0), steps);
		bounds_of(division->get_nth_child(1), body);
		bounds_of(host.find_by_id(ins_ui_main::id_body_slot), slot);
		found.clear();
		host.get_root_widget()->find_if(
			[](gui_widget* w) { return dynamic_cast<scenery_picker_widget*>(w) != nullptr; }, found);
		ASSERT_EQ(found.size(), 1u);
		bounds_of(found[0], map);

		const int steps_w = steps[2] - steps[0], body_w = body[2] - body[0];
		EXPECT_NEAR(steps_w, (steps_w + body_w) / 4.0, 2.0) << steps_w << " and " << body_w;
		EXPECT_LE(steps[2], body[0]) << "the columns do not overlap";
		// The picture is centred in the widget's bounds; both lie in the body slot and the window.
		const int x0 = int(float(map[2] - map[0] - 540) * 0.5f + float(map[0]));
		const int y0 = int(float(map[3] - map[1] - 210) * 0.5f + float(map[1]));
		const int picture[4] = {x0, y0, x0 + 540, y0 + 210};
		for (const int* inner : std::initializer_list<const int*>{map, picture})
			for (const int* outer : std::initializer_list<const int*>{slot, body, window})
			{
				EXPECT_GE(inner[0], outer[0]);
				EXPECT_GE(inner[1], outer[1]);
				EXPECT_LE(inner[2], outer[2]);
				EXPECT_LE(inner[3], outer[3]);
			}
		gui_widget_controller::set_root_controller(nullptr, 0);
	}
	dvd_scenery_install::set_scan(nullptr);
	dest_dir_path.clear();
	ins_globals_reset();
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
