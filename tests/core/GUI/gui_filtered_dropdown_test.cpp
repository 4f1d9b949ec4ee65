// The filtered dropdown on the recording device with the window manager: opening and picking with
// the mouse, the closing keys, the popup's widget tree, filtering on the next frame, its sizes and
// images; the builder's dropdown and search-box operations and the house-style dropdown rows.
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <string>
#include <vector>

#include "core/GUI/gui_click_barrier_container.h"
#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/GUI/gui_dropdown_providers.h"
#include "core/GUI/gui_filtered_dropdown.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_search_box.h"
#include "core/GUI/gui_text.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/colr.h"
#include "core/types/ytim_state.h"
#include "core/ui/yqlm_vk.h"
#include "kit/gui_recorded.h"
#include "kit/gui_tree_dump.h"

namespace {

// Presses, releases, keys and draws are fed to a filtered dropdown by hand, then the popup state,
// the picked value and the recorded commands are checked. The fixture holds a clock that moves
// only when a test adds to it, and a provider whose lambdas read and write value, so a pick shows
// up as a changed string. Tests call make, open the popup, and call laid_out_list before asking
// where an item lies, because item positions need a layout. The derived builder fixture leaves dd
// null and inspects the widget rows that the builders produce.
class GuiFilteredDropdown : public skv_test::gui_recorded<>
{
protected:
	ytim_state clock;
	std::string value = "Beta";
	std::vector<std::string> options = {"Alpha", "Beta", "-", "Gamma", "Delta"};
	// Belongs to the dropdown once make has run, because make passes true for ownership; until
	// then the fixture must free it.
	gui_fixed_options_dropdown* provider = nullptr;
	gui_widget* host = nullptr;
	gui_filtered_dropdown* dd = nullptr;

	void SetUp() override
	{
		gui_recorded::SetUp();
		ytim_set_clock(&clock);
		// The start value is arbitrary; the tests only add to it, so a hold is the difference
		// between press and release.
		clock.real_time = 100.0;
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(g_window_mgr, 0);
		// The desktop, host and the box in laid_out_list share the same 1000 x 800 area, so one
		// pair of coordinates means the same point on the button and in the popup.
		g_window_mgr->get_desktop()->set_bounds(0, 0, 1000, 800);
		provider = new gui_fixed_options_dropdown(options, [this] { return value; },
			[this](const std::string& s) { value = s; });
		host = new gui_widget(nullptr, 0);
		host->set_bounds(0, 0, 1000, 800);
	}
	void TearDown() override
	{
		// The host takes its child dropdown with it, and this has to happen while the window
		// manager and the clock are still installed.
		delete host;  // closes an open popup
		// A null dd means make was never called, as in the builder tests, so no dropdown has freed
		// the provider.
		if (!dd)
			delete provider;
		drop_closed_popups();
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(nullptr, 0);
		// The clock is a member of the fixture, so the global pointer to it must be dropped before
		// the fixture dies.
		ytim_set_clock(nullptr);
		gui_recorded::TearDown();
	}
	static void drop_closed_popups()
	{
		// The loop walks a copy, so a destructor that takes its controller off the static list
		// cannot invalidate the iteration. Controllers of other types are left waiting.
		const std::list<gui_widget_controller*> waiting = gui_widget_controller::deletion_list();
		for (gui_widget_controller* c : waiting)
			if (dynamic_cast<filtered_dropdown_widget_controller*>(c))
				delete c;
	}
	// Builds the dropdown under test with id 7, the id under which the provider later keeps its
	// search text. Its box runs from 100 to 300 across and 500 to 524 up, so (200, 512) is the
	// middle of the button.
	gui_filtered_dropdown* make(gui_dropdown_positioning pos, gui_dropdown_filterable filt = dropdown_not_filterable,
		const std::string& image = "dropdown.png")
	{
		dd = new gui_filtered_dropdown(7, image, "dropdown_expanded.png", "dropdown_expanded_bottom.png", provider, host,
			gui_font_style_info(5, 24, 22), true, "unused", gui_font_style_info(47), pos, filt);
		dd->set_bounds(100, 500, 300, 524);
		return dd;
	}
	// Lays the open popup out over the desktop.
	gui_dropdown_menu* laid_out_list()
	{
		const int desk[4] = {0, 0, 1000, 800};
		gui_repack_recursive(dd->get_popup()->get_root_widget(), desk);
		// The list belongs to the current popup, so a test that closes and reopens has to call
		// this again instead of keeping the old pointer.
		return dd->get_popup()->get_list();
	}
	static void centre(const Bbox2& r, float& x, float& y)
	{
		// The sum becomes a float before it is halved, so edges 100 and 125 give 112.5 and not
		// 112.
		x = (float)(r.left + r.right) / 2;
		y = (float)(r.bottom + r.top) / 2;
	}
};

TEST_F(GuiFilteredDropdown, QuickClickOpensDragReleasePicks)
{
	make(dropdown_below_shifted);
	EXPECT_EQ(dd->click_down(200, 400, 0, 1), gui_pass_it_up) << "below the image band";
	ASSERT_EQ(dd->click_down(200, 512, 0, 1), gui_ate_it);
	ASSERT_TRUE(dd->is_popup_active());
	// The clock has not moved since the press, so this release counts as the end of a quick click.
	dd->click_up(200, 512, 0);
	EXPECT_TRUE(dd->is_popup_active()) << "a quick click only opens";
	EXPECT_EQ(value, "Beta");

	// Press on the button, drag onto an item, release: the item is chosen and the popup closes.
	dd->click_down(200, 512, 0, 1);
	EXPECT_FALSE(dd->is_popup_active()) << "a press on the band closes";
	// The previous press closed the popup, so a second one is needed to have a fresh popup with
	// the button held.
	dd->click_down(200, 512, 0, 1);
	gui_dropdown_menu* list = laid_out_list();
	// Items are numbered as in options, separator included: Alpha 0, Beta 1, the dash 2, Gamma 3.
	const Bbox2 gamma = list->layout().item_bounds(list->provider(), 3);
	// y grows upwards, so hanging below the button means a top edge under 500, the button's lower
	// edge.
	ASSERT_LT(gamma.top, 500) << "the list hangs below the button";
	float x, y;
	centre(gamma, x, y);
	// No time has passed here either, yet the item is taken: the hold time matters for a release
	// on the button, not for one over an item away from it.
	dd->click_up(x, y, 0);
	EXPECT_EQ(value, "Gamma");
	EXPECT_FALSE(dd->is_popup_active());
	EXPECT_EQ(dd->get_text(), "Gamma");

	// A release over a separator hands it to the provider like any item, and the popup closes.
	dd->click_down(200, 512, 0, 1);
	list = laid_out_list();
	centre(list->layout().item_bounds(list->provider(), 2), x, y);
	dd->click_up(x, y, 0);
	EXPECT_EQ(value, "-");
	EXPECT_FALSE(dd->is_popup_active());
}

TEST_F(GuiFilteredDropdown, AHeldReleaseOnTheButtonPicksWhatLiesUnderIt)
{
	make(dropdown_over);
	dd->click_down(200, 512, 0, 1);
	gui_dropdown_menu* list = laid_out_list();
	// With dropdown_over the point (200, 512) lies both on the button and on item 0, Alpha, so
	// only the length of the hold can decide what a release there means.
	const auto hit = list->layout().find_item_under_mouse({200, 512});
	ASSERT_EQ(hit.second, 0) << "the list covers the button";
	// Half a second still counts as a quick click and 1.5 seconds below as a hold, so the limit
	// lies somewhere between the two.
	clock.real_time += 0.5;
	dd->click_up(200, 512, 0);
	EXPECT_TRUE(dd->is_popup_active());
	EXPECT_EQ(value, "Beta");

	// Cancelling closes the popup without a pick, which leaves value at Beta for the second half
	// of the test.
	dd->click_cancel(0);
	EXPECT_FALSE(dd->is_popup_active());
	dd->click_down(200, 512, 0, 1);
	laid_out_list();
	clock.real_time += 1.5;
	dd->click_up(200, 512, 0);
	EXPECT_EQ(value, "Alpha");
	EXPECT_FALSE(dd->is_popup_active());

	dd->click_up(200, 512, 0);  // closed: nothing
	EXPECT_EQ(value, "Alpha");
}

TEST_F(GuiFilteredDropdown, ClosingKeysLeaveTheSelection)
{
	make(dropdown_below_shifted);
	// The keypad's own Enter is consumed and closes nothing.
	dd->toggle_dropdown();
	EXPECT_TRUE(dd->get_popup()->handle_keyboard_input(0, YQLM_VK_NUMPAD_ENT, 8));
	EXPECT_TRUE(dd->is_popup_active());
	// Closes the popup again, because each pass of the loop below opens it with a toggle and must
	// start from closed.
	dd->toggle_dropdown();
	for (int key : {YQLM_VK_RETURN, YQLM_VK_ESCAPE, YQLM_VK_ENTER})
	{
		dd->toggle_dropdown();
		ASSERT_TRUE(dd->is_popup_active());
		// Every opening makes a new popup, so the pointer is fetched in each pass.
		filtered_dropdown_widget_controller* popup = dd->get_popup();
		EXPECT_TRUE(popup->handle_keyboard_input(0, key, 16)) << "a key-up is consumed and changes nothing";
		EXPECT_TRUE(dd->is_popup_active()) << key;
		// A letter is swallowed too, although this dropdown has no filter field, and it must not
		// close the popup.
		EXPECT_TRUE(popup->handle_keyboard_input('q', YQLM_VK_A + 16, 8));
		EXPECT_TRUE(dd->is_popup_active()) << key;
		// The same key that was ignored with 16 closes the popup when sent with 8, the flag for a
		// key going down; even Return picks nothing.
		EXPECT_TRUE(popup->handle_keyboard_input(0, key, 8));
		EXPECT_FALSE(dd->is_popup_active()) << key;
		EXPECT_EQ(value, "Beta");
	}
}

TEST_F(GuiFilteredDropdown, PopupTreeAndFilteringOnTheNextFrame)
{
	make(dropdown_below_shifted, dropdown_filterable);
	dd->create_dropdown();
	filtered_dropdown_widget_controller* popup = dd->get_popup();
	ASSERT_TRUE(popup);
	EXPECT_EQ(popup->command_debug_name(), "WC:Filtered Dropdown WC");
	EXPECT_EQ(popup->get_key_filter_mask(), 10);
	EXPECT_TRUE(g_window_mgr->get_desktop()->has_window(popup));
	EXPECT_TRUE(g_window_mgr->window_is_visible(popup));

	gui_widget* root = popup->get_root_widget();
	ASSERT_TRUE(dynamic_cast<gui_dropdown_menu_popup_widget*>(root));
	auto* barrier = dynamic_cast<gui_click_barrier_container*>(root->get_nth_child(0));
	ASSERT_TRUE(barrier);
	EXPECT_EQ(barrier->get_flags(), gui_wf_click_opaque);
	const std::string tree = skv_test::gui_tree_dump(root);
	EXPECT_NE(tree.find("Popup inner container"), std::string::npos) << tree;
	// In the popup, id 0 is the filter field and id 1 the focus group around the list.
	auto* field = dynamic_cast<gui_search_box*>(popup->find_by_id(0));
	ASSERT_TRUE(field) << tree;
	EXPECT_EQ(field->get_debug_identifier(), "Dropdown Text Filter");
	EXPECT_TRUE(popup->find_by_id(1)) << "the list's focus group";
	gui_dropdown_menu* list = popup->get_list();
	// The list takes the second style handed to make, 47, and not the button's own style built
	// from 5, 24 and 22.
	EXPECT_EQ(list->layout().get_font_style().main_font, gui_font_style_info(47).main_font);
	EXPECT_EQ(list->layout().get_font_style().color1, gui_font_style_info(47).color1);
	gui_decorator_solid_bkgnd* solid = nullptr;
	// Climbs from the list towards the root, which is itself left out, and stops at the first
	// widget with a solid background, so the test does not depend on which container carries it.
	for (gui_widget* w = list; w && w != root && !solid; w = w->get_parent())
		for (gui_decorator* d : w->get_decorators())
			if (auto* s = dynamic_cast<gui_decorator_solid_bkgnd*>(d))
				solid = s;
	ASSERT_TRUE(solid) << tree;
	const int box[4] = {0, 0, 50, 50};
	solid->draw_before(&dc, 1.0f, box, box);
	const OGL_draw_context::ctx_cmd* colour = nullptr;
	// There is no break, so the last colour set wins. The pointer goes into the recorded commands
	// and must be used before anything else is drawn.
	for (const OGL_draw_context::ctx_cmd& c : dc.commands())
		if (c.type == OGL_draw_context::cmd_color)
			colour = &c;
	ASSERT_TRUE(colour);
	const colr_class::rgba want = colr.resolve(32, 1.0f);
	EXPECT_FLOAT_EQ(colour->rgba[0], want.r);
	EXPECT_FLOAT_EQ(colour->rgba[1], want.g);
	EXPECT_FLOAT_EQ(colour->rgba[2], want.b);
	EXPECT_EQ(popup->get_default_focus_target(), field);

	// Typing in the filter field narrows the list at the list's next draw.
	EXPECT_EQ(list->provider()->size(), 5);
	// The field needs to hold the focus here so that giving it up at the end of the test has
	// something to hand on.
	ASSERT_TRUE(field->try_take_focus());
	// Each key code is the letter's offset from A: M is 12 places on, so it is sent as YQLM_VK_A +
	// 12.
	for (char c : std::string("MMA"))
		field->handle_keyboard_input(c, YQLM_VK_A + (c - 'A'), 8 | 1);
	EXPECT_EQ(provider->get_filtered_dropdown_search_text(7), "MMA");
	EXPECT_EQ(list->provider()->size(), 5) << "not before the list's next frame";
	int b[4];
	list->get_bounds(b);
	// Drawing is what applies the search text. MMA matches inside Gamma whatever the case, and
	// none of the other four entries contains it, so one item remains.
	list->draw(&dc, b, b);
	ASSERT_EQ(list->provider()->size(), 1);
	EXPECT_EQ(list->provider()->get_title(0), "Gamma");
	provider->set_filtered_dropdown_search_text(7, "");
	list->draw(&dc, b, b);
	EXPECT_EQ(list->provider()->size(), 5) << "cleared, every choice is back";

	// The filter field letting go hands the focus to the list's group.
	field->give_up_focus();
	EXPECT_EQ(gui_commander::get_command_focus(), popup->find_by_id(1));
}

TEST_F(GuiFilteredDropdown, SizesImagesAndDisabledState)
{
	make(dropdown_below_shifted);
	OGL_font* f = dd->get_font_style().get_main_font();
	int w = 0;
	dd->minimum_width(w);
	int widest = 99;
	// The minimum is the widest text rounded up plus 41, but at least 99: a text of 70.2 asks for
	// 71 + 41 = 112, while one of 50 asks for 91 and leaves 99 standing.
	for (const std::string& o : options)
		widest = std::max(widest, (int)std::ceil(f->measure_string(o)) + 41);
	EXPECT_EQ(w, widest);

	// The suffix goes in front of the extension; a name without one gets the suffix and a closing
	// dot.
	EXPECT_EQ(gui_filtered_dropdown::disabled_image_name("v11_dropdown.png"), "v11_dropdown-disabled.png");
	EXPECT_EQ(gui_filtered_dropdown::disabled_image_name("dropdown"), "dropdown-disabled.");

	int band[4];
	dd->drawn_bounds(band);
	EXPECT_EQ(band[3] - band[1], 24);
	EXPECT_EQ(band[1], 500);
	// Without a closed image the image counts as nothing: a band of no height.
	gui_filtered_dropdown bare(4, "", "dropdown_expanded.png", "", nullptr, nullptr, gui_font_style_info(5, 24, 22),
		false, "", gui_font_style_info(47), dropdown_below, dropdown_not_filterable);
	// The box is 30 high, yet the band stays flat, so its height comes from the image and not from
	// the bounds.
	bare.set_bounds(0, 0, 200, 30);
	bare.drawn_bounds(band);
	EXPECT_EQ(band[3], band[1]);

	struct closed_provider : gui_fixed_options_dropdown
	{
		using gui_fixed_options_dropdown::gui_fixed_options_dropdown;
		bool is_dropdown_enabled(int) override { return false; }
	};
	// Made with new under host and owning its provider, so deleting host in TearDown frees both.
	auto* off = new gui_filtered_dropdown(3, "dropdown.png", "dropdown_expanded.png", "", new closed_provider(
		options, [] { return std::string("x"); }, [](const std::string&) {}), host, gui_font_style_info(5, 24, 22),
		true, "", gui_font_style_info(47), dropdown_below, dropdown_not_filterable);
	off->set_bounds(100, 100, 300, 124);
	// The press is eaten even though nothing opens, so it does not travel on to the parent.
	EXPECT_EQ(off->click_down(200, 112, 0, 1), gui_ate_it);
	EXPECT_FALSE(off->is_popup_active()) << "a disabled dropdown does not open";
	EXPECT_TRUE(off->get_menu_bounds().empty());
	// It draws the disabled image; an enabled one with the focus adds its focus ring.
	const int box[4] = {100, 100, 300, 124};
	off->draw(&dc, box, box);
	// If the draw had not loaded the image, the fetch below would add it and raise the count; an
	// unchanged count proves that it was already cached.
	int cached = gui_cached_resource_count();
	ASSERT_NE(fetch_resource("dropdown-disabled.png", 1, 1, 2, 0), nullptr);
	EXPECT_EQ(gui_cached_resource_count(), cached);
	// The dropdown never asks for the focus; a remembered focus link is how it can hold it.
	host->set_latent_focus_to(dd);
	gui_commander::set_root(host);
	dd->set_focus_res("focus_res_tertiary.png");
	ASSERT_TRUE(dd->has_focus());
	const int dd_box[4] = {100, 500, 300, 524};
	dd->draw(&dc, dd_box, dd_box);
	// The count is taken again because drawing dd has loaded images of its own since the first
	// reading.
	cached = gui_cached_resource_count();
	ASSERT_NE(fetch_resource("focus_res_tertiary.png", 1, 1, 2, 0), nullptr);
	EXPECT_EQ(gui_cached_resource_count(), cached);
	// Puts the window manager back as command root before host, the temporary root, is deleted.
	gui_commander::set_root(g_window_mgr);
}

// ---- builder ----

class GuiDropdownBuilder : public GuiFilteredDropdown
{
protected:
	gui_widget_controller wc{"dropdown screen"};
};

TEST_F(GuiDropdownBuilder, V11AddBuildsTheSameAsTheAdd)
{
	gui_builder a(nullptr, &g_pln_theme, 1.0f), b(nullptr, &g_pln_theme, 1.0f);
	a.START_packer("p");
	a.ADD_dropdown(4);
	// Fetched at once, while the dropdown is still the last widget added.
	auto* d = dynamic_cast<gui_filtered_dropdown*>(a.get_last_added());
	a.END_packer();
	b.START_packer("p");
	b.ADD_dropdown_v11(4);
	b.PROP_dropdown_set_just(2);
	EXPECT_EQ(dynamic_cast<gui_filtered_dropdown*>(b.get_last_added())->get_just(), 2);
	// Back to 0, so that the justification cannot make the two trees differ in the comparison
	// below.
	b.PROP_dropdown_set_just(0);
	b.END_packer();
	EXPECT_EQ(skv_test::gui_tree_dump(a.get_root()), skv_test::gui_tree_dump(b.get_root()));
	ASSERT_TRUE(d);
	EXPECT_EQ(d->get_positioning(), dropdown_below_shifted);
	EXPECT_EQ(d->get_filterable(), dropdown_not_filterable);
	EXPECT_EQ(d->get_closed_image(), "dropdown.png");
	EXPECT_EQ(d->get_font_style().main_font, 5);
	a.finish();
	b.finish();
	// These builders were given no controller to hand their trees to, so the test deletes the
	// roots itself.
	delete a.get_root();
	delete b.get_root();
}

TEST_F(GuiDropdownBuilder, HouseStyleRows)
{
	v11_ui_builder b(&wc, false);
	b.START_packer("rows");
	b.BUILD_dropdown("Texture quality", 11, 40, "How sharp");
	auto* row = dynamic_cast<gui_row_col*>(b.get_current_container()->get_last_child());
	ASSERT_TRUE(row);
	// This local hides the fixture's dd, which stays null, so TearDown still frees the fixture's
	// unused provider.
	auto* dd = dynamic_cast<gui_filtered_dropdown*>(row->get_nth_child(1));
	ASSERT_TRUE(dd);
	EXPECT_EQ(dd->get_focus_res(), "focus_res_tertiary.png");
	EXPECT_EQ(dd->get_id(), 11);
	EXPECT_EQ(dd->get_provider(), &wc);
	const int row_box[4] = {0, 0, 500, 30};
	// The row has to be laid out before the gap between label and dropdown can be measured.
	gui_repack_recursive(row, row_box);
	int label_box[4], dd_box[4];
	row->get_nth_child(0)->get_bounds(label_box);
	dd->get_bounds(dd_box);
	EXPECT_EQ(dd_box[0] - label_box[2], 8) << "the inner padding";
	EXPECT_NE(row->debug_name().find(" Dropdown container "), std::string::npos);
	const std::string tree = skv_test::gui_tree_dump(row);
	EXPECT_NE(tree.find("Usage label"), std::string::npos) << tree;
	auto* label = dynamic_cast<gui_text*>(row->get_nth_child(0)->get_nth_child(0));
	ASSERT_TRUE(label) << tree;
	EXPECT_EQ(label->get_text(), "Texture quality");
	EXPECT_FALSE(label->m_wrapping);
	EXPECT_EQ(label->m_style.main_font, gui_font_style_info(49).main_font);

	gui_fixed_options_dropdown* own = new gui_fixed_options_dropdown({"a"}, [] { return std::string("a"); },
		[](const std::string&) {});
	b.BUILD_filtered_dropdown("Filter", own, 30, true, dropdown_over);
	auto* frow = b.get_current_container()->get_last_child();
	auto* fd = dynamic_cast<gui_filtered_dropdown*>(frow->get_nth_child(1));
	ASSERT_TRUE(fd);
	EXPECT_EQ(fd->get_filterable(), dropdown_filterable);
	EXPECT_EQ(fd->get_positioning(), dropdown_over);
	EXPECT_TRUE(fd->owns_provider());
	EXPECT_FALSE(fd->has_focus_res());
	EXPECT_NE(fd->get_parent()->debug_name().find(" Filtered Dropdown container "), std::string::npos);

	// The provider row: no inner padding, the house styles and the list's own rows.
	auto* owned = new gui_fixed_options_dropdown({"b"}, [] { return std::string("b"); }, [](const std::string&) {});
	b.BUILD_dropdown("Owned", owned, 40, true);
	auto* prow = b.get_current_container()->get_last_child();
	auto* pd = dynamic_cast<gui_filtered_dropdown*>(prow->get_nth_child(1));
	ASSERT_TRUE(pd);
	EXPECT_EQ(pd->get_provider(), owned);
	EXPECT_TRUE(pd->owns_provider());
	// A row that brings its own provider has no controller id to look up and carries -1.
	EXPECT_EQ(pd->get_id(), -1);
	EXPECT_EQ(pd->get_font_style().main_font, gui_font_style_info(45).main_font);
	EXPECT_EQ(pd->get_filterable(), dropdown_not_filterable);
	EXPECT_EQ(pd->get_positioning(), dropdown_below_shifted);
	EXPECT_EQ(pd->get_focus_res(), "focus_res_tertiary.png");
	// Uses the same 500 x 30 box as the first row, where the gap was 8; here the dropdown starts
	// right at the label's edge.
	gui_repack_recursive(prow, row_box);
	prow->get_nth_child(0)->get_bounds(label_box);
	pd->get_bounds(dd_box);
	EXPECT_EQ(dd_box[0], label_box[2]) << "no inner padding";
	// The filtered row by id: the controller's dropdown, filterable, without a focus image.
	b.BUILD_filtered_dropdown("By id", 12, 30, dropdown_below);
	auto* irow = b.get_current_container()->get_last_child();
	auto* idd = dynamic_cast<gui_filtered_dropdown*>(irow->get_nth_child(1));
	ASSERT_TRUE(idd);
	EXPECT_EQ(idd->get_id(), 12);
	EXPECT_EQ(idd->get_provider(), &wc);
	EXPECT_EQ(idd->get_filterable(), dropdown_filterable);
	EXPECT_EQ(idd->get_positioning(), dropdown_below);
	EXPECT_EQ(idd->get_closed_image(), "dropdown.png");
	// The provider is wc, a member of the fixture, which a dropdown must not delete.
	EXPECT_FALSE(idd->owns_provider());
	EXPECT_FALSE(idd->has_focus_res());

	b.ADD_search_text(3, "find", UTL_postcard(), UTL_postcard());
	auto* sb = dynamic_cast<gui_search_box*>(b.get_last_added());
	ASSERT_TRUE(sb);
	EXPECT_EQ(sb->get_id(), 3);
	EXPECT_EQ(sb->get_debug_identifier(), "find");
	// Closes the packer opened before the first row; all rows above were added inside it.
	b.END_packer();
	b.finish();
}

} // namespace
