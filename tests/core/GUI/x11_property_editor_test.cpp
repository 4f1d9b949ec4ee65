// The property editor and the numeric editor on the real main window (X display, lavapipe,
// validation on), each in a floating window: the property table over a small record shows on the
// wrapper's background, and the numeric editor's knob moves when its value goes from the minimum
// to the maximum.
#include <gtest/gtest.h>

#include <string>

#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_numeric_editor.h"
#include "core/GUI/gui_property_editor.h"
#include "core/GUI/gui_sliders.h"
#include "core/GUI/gui_table.h"
#include "core/types/UTL_typeinfo.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"

namespace {

enum x11pe_mode : int32_t
{
	x11pe_off = 0,
	x11pe_on = 1
};
TYPEINFO_DECLARE(x11pe_mode)

struct x11pe_rec
{
	int32_t flag = 1;
	float level = 0.5f;
	x11pe_mode mode = x11pe_on;
};

const enuminfo_t x11pe_mode_enums[] = {{"Off", x11pe_off}, {"On", x11pe_on}, {nullptr, 0}};
const typeinfo_t __x11pe_mode_info = {"x11pe_mode", sizeof(x11pe_mode), 0, nullptr, 2, x11pe_mode_enums};
const fieldinfo_t x11pe_rec_fields[] = {
	TYPEINFO_FIELD(x11pe_rec, flag), TYPEINFO_FIELD(x11pe_rec, level), TYPEINFO_FIELD(x11pe_rec, mode), {}};
const typeinfo_t x11pe_rec_info = {"x11pe_rec", sizeof(x11pe_rec), 3, x11pe_rec_fields, 0, nullptr};

void x11pe_spec(gui_property_table_interface* spec, void*, void*)
{
	spec->begin_spec(&x11pe_rec_info);
	spec->add_bool_prop("Flag", "flag");
	spec->begin_group("Group", 1);
	spec->add_float_prop("Level", "level", 0.0f, 1.0f, 2);
	spec->add_enum_prop("Mode", "mode");
	spec->end_group();
	spec->end_spec();
}

class X11PropertyEditorLavapipe : public skv_test::gui_desktop_test
{
protected:
	void TearDown() override
	{
		if (device)
		{
			device->wait_idle();
			g_window_mgr->reset_for_tests();
			gui_widget_controller::set_root_controller(nullptr, 0);
		}
		delete props;
		delete numbers;
		gui_desktop_test::TearDown();
	}

	gui_property_table_wrapper* props = nullptr;
	gui_numeric_editor* numbers = nullptr;
};

TEST_F(X11PropertyEditorLavapipe, TableOnItsBackgroundAndAKnobThatMoves)
{
	if (!device)
		return;
	const int gx = global[0], gy = global[1];
	x11pe_rec rec;
	float value = 0.0f;
	props = gui_make_property_editor("Sample", x11pe_spec, nullptr, &rec, "", {}, {}, {}, {}, nullptr, 0);
	numbers = new gui_numeric_editor(&value, 1, 0.0f, 10.0f, {}, {}, {});
	g_window_mgr->create_window(props, 1, 0, true);
	g_window_mgr->create_window(numbers, 1, 0, true);
	const int props_box[4] = {gx + 20, gy + 40, gx + 320, gy + 340};
	const int numbers_box[4] = {gx + 360, gy + 240, gx + 600, gy + 300};
	g_window_mgr->set_window_position(props, props_box);
	g_window_mgr->set_window_position(numbers, numbers_box);
	draw_frame();
	draw_frame();
	grab();

	// The table's rows lie on the stack's background.
	pnl_table* table = props->get_controllers()[0]->get_table();
	int tb[4];
	table->get_bounds(tb);
	ASSERT_GT(tb[2] - tb[0], 100);
	ASSERT_GT(tb[3] - tb[1], 40);
	const int area = (tb[2] - tb[0]) * (tb[3] - tb[1]);
	// Colour 30 is a near-black: a tight tolerance keeps it apart from the bare window around it.
	const uint32_t bkgnd = skv_test::colr_rgb(30);
	ASSERT_FALSE(skv_test::near_colour(at(gx + 340, gy + 500), bkgnd, 2)) << std::hex << at(gx + 340, gy + 500);
	const int on_bkgnd = count_near(tb[0], tb[1], tb[2], tb[3], bkgnd, 2);
	EXPECT_GT(on_bkgnd, area / 2) << on_bkgnd << " of " << area;
	EXPECT_LT(on_bkgnd, area) << "the rows draw nothing";

	// From the minimum to the maximum the knob travels right, and the picture follows.
	auto* slider = dynamic_cast<gui_slider*>(numbers->get_root_widget()->find_by_id(1));
	ASSERT_NE(slider, nullptr);
	int before[4], after[4];
	slider->get_thumb_bounds(before);
	const skv_test::window_grab at_min = picture;
	value = 10.0f;
	draw_frame();
	draw_frame();
	grab();
	slider->get_thumb_bounds(after);
	EXPECT_GT(after[0] - before[0], 20);
	int changed = 0;
	for (int y = before[1]; y < before[3]; ++y)
		for (int x = before[0]; x < before[2]; ++x)
			changed += !skv_test::near_colour(at_min.at(x - gx, y - gy), at(x, y), 12);
	EXPECT_GT(changed, (before[2] - before[0]) * (before[3] - before[1]) / 4);
}

} // namespace
