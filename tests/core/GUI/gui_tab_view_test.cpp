// The tab view over the recording device (its bar measures images): selection and its fix-up at
// the draw, disabled tabs, the bar rebuilt for a new tab, the minimum size and the highlight
// bindings outliving the view.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_placard.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_tab_view.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/types/ytim_state.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"
#include "kit/gui_reset.h"

namespace {

constexpr int k_tab_frames = 2;

// Replaces the offscreen subscriber while a test runs with one that does nothing; the previous one
// is kept in old_subscriber and handed over in TearDown.
void tab_no_subscriptions(OGL_offscreen_category, OGL_offscreen_watcher, const char*, UTL_continuation_group*) {}

struct tab_page : gui_widget
{
	// Made without a parent, so that add_tab can attach it between begin_tab and end_tab; both
	// minimums are fixed and ignore the width asked about.
	tab_page(int mw, int mh) : gui_widget(nullptr, 0), mw(mw), mh(mh) {}
	void minimum_width(int& out) override { out = mw; }
	void minimum_height(int, int& out) override { out = mh; }
	int mw, mh;
};

class tab_screen : public gui_widget_controller
{
public:
	tab_screen() : gui_widget_controller("tabs") {}
};

// A screen whose root holds a text tab view with tabs valued 30, 10, 20 (child order) named
// Gamma, Alpha, Beta; tab 10 is enabled by alpha_on.
class GuiTabView : public skv_test::gui_test
{
protected:
	ytim_state clock;
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	// Members are built in this order, and the comma expression makes the device current for this
	// thread before gl and dc below are constructed. Moved after them, it would come too late; the
	// bool itself just carries the initializer.
	bool device_current = (gfx_logical_device::set_tls_device(&device), device.streaming_alignment = 4, true);
	skv_test::drawing_state gl;
	OGL_offscreen_subscribe_fn old_subscriber = OGL_set_offscreen_subscriber(tab_no_subscriptions);
	OGL_draw_context dc;

	void SetUp() override
	{
		gui_test::SetUp();
		ytim_set_clock(&clock);
		skv_test::start_recorded_drawing(device, cb, dc);
		screen = std::make_unique<tab_screen>();
		auto* root = new gui_widget(nullptr, 0);
		screen->set_this_as_my_root_widget(root);
		// The view holds a pointer to selected: the tests steer it by writing the int and read its
		// choice back from the same place.
		view = new gui_tabview(root, "right_tab.png", k_tab_frames, &selected, first_style, second_style, false);
		alpha_on = dynamic_cast<predicate_binding_provider*>(screen->bind_bool(&alpha_enabled));
		// Child order and value order differ: by value the tabs run 10, 20, 30, which are children
		// 1, 2, 0. A mix-up of index and value therefore shows in the results.
		add_tab(30, "Gamma", nullptr);
		add_tab(10, "Alpha", alpha_on);
		add_tab(20, "Beta", nullptr);
		view->set_bounds(0, 0, 320, 240);
	}
	void TearDown() override
	{
		// The widgets go first, while the device, the draw context and the clock they may use
		// still exist; recording stops last, after the draw context has let go of it.
		screen.reset();
		dc.vbo().reset();
		dc.stop_using_ctx();
		dc.vbo().reset();
		ytim_set_clock(nullptr);
		gui_test::TearDown();
		skv_test::stop_recorded_drawing(device, old_subscriber);
	}
	tab_page* add_tab(int value, const char* name, predicate_binding_provider* predicate)
	{
		gui_tabcontents* c = view->get_tab_contents();
		// The page parented to the contents between begin_tab and end_tab becomes that tab's
		// content. A null predicate leaves the tab enabled.
		c->begin_tab(value, name, "", predicate, nullptr);
		auto* page = new tab_page(50, 40);
		page->set_parent(c);
		c->end_tab();
		return page;
	}
	void layout()
	{
		view->reval_repack(gui_repack_all);
		view->repack();
	}
	// The draw's selection steps of the view and its body.
	void draw_step()
	{
		// The view draws before its body, and both get a null draw context, so a selection can be
		// settled without one.
		const int b[4] = {0, 0, 320, 240};
		view->draw(nullptr, b, b);
		view->get_tab_contents()->draw(nullptr, b, b);
	}
	std::vector<float> opacities()
	{
		std::vector<float> out;
		gui_tabcontents* c = view->get_tab_contents();
		for (int i = 0; i < c->count_children(); ++i)
			out.push_back(c->get_nth_child(i)->get_own_opacity());
		return out;
	}

	// Two looks that differ in font and colour: a swap of the phases' styles shows.
	const gui_font_style_info first_style{5, 51}, second_style{6, 22};
	int selected = 20;
	bool alpha_enabled = false;
	std::unique_ptr<tab_screen> screen;
	gui_tabview* view = nullptr;
	predicate_binding_provider* alpha_on = nullptr;
};

TEST_F(GuiTabView, SelectionNamingNoEnabledTabMovesToTheFirstEnabledInValueOrder)
{
	struct row
	{
		int selection;
		bool alpha;
		int value, index;
		std::vector<float> shown;
	};
	// Row two: 10 is Alpha, which is disabled, so the lowest enabled value wins; that is 20, not
	// 30, although Gamma comes first as a child. Row four has Alpha enabled, and 99 then lands on
	// 10 at child 1.
	const row rows[] = {
		{20, false, 20, 2, {0, 0, 1}},
		{10, false, 20, 2, {0, 0, 1}}, // disabled: Beta (20) is first enabled by value; its child position is 2
		{99, false, 20, 2, {0, 0, 1}}, // unknown
		{99, true, 10, 1, {0, 1, 0}},
		{30, true, 30, 0, {1, 0, 0}},
	};
	for (const row& r : rows)
	{
		selected = r.selection;
		alpha_enabled = r.alpha;
		draw_step();
		EXPECT_EQ(selected, r.value) << r.selection;
		EXPECT_EQ(view->get_tab_contents()->get_active_index(), r.index) << r.selection;
		EXPECT_EQ(opacities(), r.shown) << r.selection;
		draw_step();
		EXPECT_EQ(view->get_tab_contents()->get_active_index(), r.index) << "stable at the next draw";
	}
	EXPECT_EQ(view->get_tab_contents()->get_text(), "Gamma Alpha Beta ") << "child order";
}

TEST_F(GuiTabView, ADisabledTabsButtonDoesNothing)
{
	layout();
	draw_step();
	// A tab button's id is k_first_tab_id plus the child index, so Alpha, child 1, has + 1.
	const int alpha_id = gui_tabview::k_first_tab_id + 1;
	EXPECT_FALSE(view->is_cmnd_btn_enabled(alpha_id));
	view->btn_command_received(alpha_id);
	view->set_control_value(alpha_id, 1.0f);
	EXPECT_EQ(selected, 20);
	// A tab's control value is 1 for the selected tab and 0 for another, so setting Alpha's to 1
	// is a second way to ask for it, refused just like the command.
	EXPECT_EQ(view->get_control_value(alpha_id), 0.0f);
	EXPECT_EQ(view->get_control_value(gui_tabview::k_first_tab_id + 2), 1.0f);
	alpha_enabled = true;
	// The flag is read when the command arrives: the same command that did nothing above selects
	// now, with no layout or draw in between.
	view->btn_command_received(alpha_id);
	EXPECT_EQ(selected, 10);
	EXPECT_EQ(view->get_tab_contents()->get_active_index(), 1);
	EXPECT_TRUE(view->is_cmnd_btn_enabled(gui_tabview::k_first_tab_id + 7)) << "out of range";
}

TEST_F(GuiTabView, RemovedAndReplacedTabsLeaveTheirValues)
{
	gui_tabcontents* c = view->get_tab_contents();
	alpha_enabled = true;
	selected = 10;
	draw_step();
	EXPECT_TRUE(c->tab_is_active(1));
	EXPECT_FALSE(c->tab_is_active(0));
	EXPECT_FALSE(c->tab_is_active(7));
	EXPECT_FALSE(c->tab_is_enabled(7)) << "no such tab";

	// A disabled tab cannot be made active.
	alpha_enabled = false;
	// Refused, but selected stays 10 even though that tab is disabled by now: moving such a
	// selection on is left to the next draw.
	c->set_active_tab_index(1);
	EXPECT_EQ(selected, 10);
	c->set_active_tab_index(2);
	EXPECT_EQ(selected, 20);
	EXPECT_EQ(c->get_active_index(), 2);

	// Alpha removed: its value goes with it, and a selection of it moves on at the next draw.
	gui_widget* alpha = c->get_nth_child(1);
	// Unparenting takes the tab off the contents' list before it is freed; Beta then moves from
	// child 2 to child 1.
	alpha->set_parent(nullptr);
	delete alpha;
	EXPECT_EQ(c->get_text(), "Gamma Beta ");
	selected = 10;
	draw_step();
	EXPECT_EQ(selected, 20);

	// A later tab with Beta's value takes the value over; the old Beta is no tab any more.
	add_tab(20, "Beta again", nullptr);
	// A value belongs to one tab at a time: the new child 2 owns 20, and child 1 keeps its widget
	// but no longer counts as a tab.
	EXPECT_FALSE(c->tab_is_enabled(1));
	EXPECT_TRUE(c->tab_is_enabled(2));
	EXPECT_EQ(c->get_active_tab_content(), c->get_nth_child(2));

	// Without a selection int nothing is active and a draw changes nothing.
	gui_tabcontents loose(nullptr, nullptr);
	EXPECT_EQ(loose.get_active_tab_content(), nullptr);
	loose.draw(nullptr, nullptr, nullptr);
	EXPECT_FALSE(loose.handle_controller_input(controller_button(0), 0));
}

TEST_F(GuiTabView, TheButtonBarsOpacityAndInsetAndItsControls)
{
	const int b[4] = {0, 0, 320, 240};
	gui_repack_recursive(view, b);
	int bb[4];
	view->get_tab_buttons()[0]->get_bounds(bb);
	const int left = bb[0];
	// Compared with the left edge measured before, so the check does not depend on where the bar
	// puts its first button.
	view->set_button_left_inset(12);
	gui_repack_recursive(view, b);
	view->get_tab_buttons()[0]->get_bounds(bb);
	EXPECT_EQ(bb[0], left + 12);
	view->set_button_opacity(0.5f);
	EXPECT_FLOAT_EQ(view->get_tab_buttons()[0]->get_opacity(), 0.5f);
	EXPECT_FLOAT_EQ(view->get_tab_contents()->get_opacity(), 1.0f) << "the body keeps its own";

	float lo = -1, hi = -1;
	view->get_control_limits(gui_tabview::k_first_tab_id, lo, hi);
	EXPECT_EQ(lo, 0.0f);
	EXPECT_EQ(hi, 1.0f);
	EXPECT_EQ(view->get_control_detent_spacing(gui_tabview::k_first_tab_id), 0.0f);
	std::vector<float> marks{1, 2};
	view->get_custom_markings(gui_tabview::k_first_tab_id, marks);
	EXPECT_TRUE(marks.empty());
	view->begin_control_edit(gui_tabview::k_first_tab_id);
	view->end_control_edit(gui_tabview::k_first_tab_id);
	view->control_subscribe(gui_tabview::k_first_tab_id, nullptr, 0, 0);
}

TEST_F(GuiTabView, ALaterTabRebuildsTheBarAndTheMinimumIgnoresIt)
{
	layout();
	ASSERT_EQ(view->get_tab_buttons().size(), 3u);
	EXPECT_EQ(view->get_tab_buttons()[0]->get_text(), "Gamma");
	add_tab(40, "Delta", nullptr);
	layout();
	ASSERT_EQ(view->get_tab_buttons().size(), 4u);
	EXPECT_EQ(view->get_tab_buttons()[3]->get_text(), "Delta");
	// Ids follow the child index, so the tabs laid out before keep theirs and the fourth gets + 3.
	EXPECT_EQ(view->get_tab_buttons()[3]->get_id(), gui_tabview::k_first_tab_id + 3);
	int w = 0, h = 0;
	view->minimum_width(w);
	view->minimum_height(w, h);
	EXPECT_EQ(w, 50);
	EXPECT_EQ(h, 40);
}

// Normal and pressed show the label in the first style, every other phase in the second.
void expect_tab_label_styles(const gui_basic_button* b, const std::string& label, const gui_font_style_info& first,
	const gui_font_style_info& second)
{
	// The seven phases are walked by number; p <= button_pressed takes the first style, which
	// relies on normal and pressed being the lowest enum values.
	for (int p = 0; p < 7; ++p)
	{
		const gui_font_style_info& want = p <= button_pressed ? first : second;
		EXPECT_EQ(b->get_phase_label(button_state_t(p)), label) << p;
		EXPECT_EQ(b->get_phase_style(button_state_t(p)).main_font, want.main_font) << label << " phase " << p;
		EXPECT_EQ(b->get_phase_style(button_state_t(p)).color1, want.color1) << label << " phase " << p;
	}
}

TEST_F(GuiTabView, TextTabsLabelNormalAndPressedInTheFirstStyle)
{
	layout();
	ASSERT_EQ(view->get_tab_buttons().size(), 3u);
	const char* names[] = {"Gamma", "Alpha", "Beta"};
	for (int i = 0; i < 3; ++i)
		expect_tab_label_styles(view->get_tab_buttons()[i], names[i], first_style, second_style);
}

void collect_placards(gui_widget* w, std::vector<gui_placard*>& out)
{
	if (auto* p = dynamic_cast<gui_placard*>(w))
		out.push_back(p);
	for (int i = 0; i < w->count_children(); ++i)
		collect_placards(w->get_nth_child(i), out);
}

TEST_F(GuiTabView, BothSeparatorsTakeTheGuisDejaVuSans)
{
	std::vector<gui_placard*> separators;
	// The view has two placards in all, its separators, so collecting every placard finds just
	// these.
	collect_placards(view, separators);
	ASSERT_EQ(separators.size(), 2u);
	for (gui_placard* p : separators)
		EXPECT_EQ(p->get_font(), font_from_enum(0));
}

TEST_F(GuiTabView, HighlightBindingsAnswerFalseOnceTheViewIsGone)
{
	// The frame and polling calls below work with this root controller; it is cleared again at the
	// end, before TearDown destroys the screen, so no pointer to a dead screen stays behind.
	gui_widget_controller::set_root_controller(screen.get(), 0);
	screen->get_root_widget()->set_bounds(0, 0, 320, 240); // a shown root: its bindings are polled
	layout();
	draw_step();
	screen->poll_and_push_providers();
	// Each tab button's highlight reads the binding the screen made for it; Beta (20) is selected.
	std::vector<predicate_binding_provider*> highlights;
	for (gui_basic_button* b : view->get_tab_buttons())
	{
		ASSERT_EQ(b->get_decorators().size(), 1u);
		highlights.push_back(b->get_decorators()[0]->get_predicate());
		ASSERT_NE(highlights.back(), nullptr);
		// A focus ring of the tab image's last frame.
		auto* ring = dynamic_cast<gui_decorator_focus_ring*>(b->get_decorators()[0]);
		ASSERT_NE(ring, nullptr);
		// With two frames the last one is frame 1, which gives the bounds 0, 1, 1, 2 counted in
		// frames.
		EXPECT_EQ(std::vector<int>(ring->get_tex_bounds(), ring->get_tex_bounds() + 4),
			(std::vector<int>{0, k_tab_frames - 1, 1, k_tab_frames}));
	}
	const auto values = [&] {
		std::vector<float> out;
		for (predicate_binding_provider* p : highlights)
			out.push_back(p->get_control_value(-1));
		return out;
	};
	EXPECT_EQ(values(), (std::vector<float>{0, 0, 1}));
	// The bindings must stop reading the view once it dies: 20 is still the selected value, yet
	// Beta's highlight turns from 1 to 0.
	delete view;
	view = nullptr;
	// The screen keeps the bindings, and polls them, after the view and its buttons are gone.
	EXPECT_EQ(values(), (std::vector<float>{0, 0, 0}));
	screen->invalidate_polling();
	screen->poll_and_push_providers();
	const int b[4] = {0, 0, 320, 240};
	gui_widget_controller::begin_widgets_per_frame(b);
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_EQ(values(), (std::vector<float>{0, 0, 0}));
	gui_widget_controller::set_root_controller(nullptr, 0);
}

TEST_F(GuiTabView, WithoutAnOwningControllerNoHighlightIsBound)
{
	int sel = 1;
	gui_tabview loose(nullptr, "right_tab.png", 2, &sel, gui_font_style_info(5, 51), gui_font_style_info(5, 51), false);
	// Even without end_tab the next child added becomes the tab's content; it belongs to the
	// contents and goes with the local view.
	loose.get_tab_contents()->begin_tab(1, "One", "", nullptr, nullptr);
	new gui_widget(loose.get_tab_contents(), 0);
	loose.set_bounds(0, 0, 100, 100);
	loose.repack();
	ASSERT_EQ(loose.get_tab_buttons().size(), 1u);
	EXPECT_TRUE(loose.get_tab_buttons()[0]->get_decorators().empty());
	view->get_tab_contents(); // the screen's view has an owner
	layout();
	EXPECT_EQ(view->get_tab_buttons()[0]->get_decorators().size(), 1u);
}

struct tab_bar_source : gui_tab_bar_provider
{
	std::vector<tab_bar_button> get_tab_bar_buttons() override
	{
		tab_bar_button push;
		push.id = 71;
		push.label = "Refresh";
		tab_bar_button toggle;
		toggle.id = 72;
		toggle.label = "Pin";
		toggle.is_toggle = true;
		return {push, toggle};
	}
};

TEST_F(GuiTabView, TextTabsBarButtonsLabelLikeTheTabs)
{
	tab_bar_source extras;
	gui_tabcontents* c = view->get_tab_contents();
	c->begin_tab(50, "Extras", "", nullptr, &extras);
	(new tab_page(50, 40))->set_parent(c);
	c->end_tab();
	layout();
	// Row 3 belongs to the fourth tab, the one just added with a provider.
	gui_row_col* row = view->get_tab_bar_row(3);
	ASSERT_NE(row, nullptr);
	ASSERT_EQ(row->count_children(), 2);
	const char* labels[] = {"Refresh", "Pin"};
	for (int i = 0; i < 2; ++i)
	{
		auto* b = dynamic_cast<gui_basic_button*>(row->get_nth_child(i));
		ASSERT_NE(b, nullptr);
		expect_tab_label_styles(b, labels[i], first_style, second_style);
	}
}

TEST_F(GuiTabView, IconTabsShowTheSelectedTabsBarButtonsOnly)
{
	int sel = 2;
	tab_bar_source extras;
	auto* icons = new gui_tabview(screen->get_root_widget(), "", 1, &sel, gui_font_style_info(5, 51),
		gui_font_style_info(5, 51), true);
	gui_tabcontents* c = icons->get_tab_contents();
	c->begin_tab(1, "Map", "dg_checkbox.png", nullptr, &extras);
	new gui_widget(c, 0);
	// A new begin_tab may follow without end_tab: each widget goes to the tab begun just above it.
	c->begin_tab(2, "List", "dg_checkbox.png", nullptr, nullptr);
	new gui_widget(c, 0);
	c->end_tab();
	icons->set_bounds(0, 0, 320, 240);
	icons->reval_repack(gui_repack_all);
	icons->repack();
	ASSERT_EQ(icons->get_tab_buttons().size(), 2u);
	ASSERT_NE(icons->get_tab_bar_row(0), nullptr);
	EXPECT_EQ(icons->get_tab_bar_row(1), nullptr);
	EXPECT_EQ(icons->get_tab_bar_row(0)->count_children(), 2);
	const int b[4] = {0, 0, 320, 240};
	// The view is drawn again after its body, so the bar row's opacity reflects the tab the body
	// has settled on.
	auto draw = [&] {
		icons->draw(nullptr, b, b);
		c->draw(nullptr, b, b);
		icons->draw(nullptr, b, b);
	};
	draw();
	// List is selected, so Map's row stays in the bar but has opacity 0; the tab without a
	// provider has no row at all.
	EXPECT_EQ(icons->get_tab_bar_row(0)->get_own_opacity(), 0.0f);
	sel = 1;
	draw();
	EXPECT_EQ(icons->get_tab_bar_row(0)->get_own_opacity(), 1.0f);
	EXPECT_EQ(c->get_tab_icon(0), "dg_checkbox.png");
	EXPECT_TRUE(icons->get_tab_buttons()[0]->get_decorators().empty()) << "icon tabs have no highlight";
}

} // namespace
