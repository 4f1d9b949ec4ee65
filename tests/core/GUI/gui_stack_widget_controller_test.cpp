// Stack and navigation controllers over a transition container, run frame by frame on a
// hand-driven UI clock: push and pop with their transitions, deletion after the animation, the
// navigation stack's page-only operations and the page keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_stack_widget_controller.h"
#include "core/ui/ytim.h"
#include "core/ui/yqlm_vk.h"
#include "kit/death.h"
#include "kit/frame_loop.h"
#include "kit/gui_reset.h"

namespace {

// A controller with one plain widget as its root; counts its deletion.
struct stack_page : gui_widget_controller
{
	// deaths may be null for a page whose deletion is of no interest. Otherwise it must outlive
	// the page, which writes through it in its destructor.
	stack_page(std::string n, int* deaths) : gui_widget_controller(std::move(n)), deaths(deaths)
	{
		set_this_as_my_root_widget(new gui_widget(nullptr, 0));
	}
	~stack_page() override
	{
		if (deaths)
			++*deaths;
	}
	int* deaths;
};

// Each handler appends its word to clicks, so one comparison shows which handler ran and that it
// ran once. done and dismiss choose which buttons the page has.
struct nav_test_page : gui_abstract_nav_page
{
	nav_test_page(const std::string& n, bool done, bool dismiss)
		: gui_abstract_nav_page(n, n, "", done, dismiss, false)
	{
		set_this_as_my_root_widget(new gui_widget(nullptr, 0));
	}
	std::vector<gui_widget_controller*> get_subscreens() override { return {}; }
	bool done_btn_is_enabled() const override { return done_enabled; }
	void got_done_btn_click() override { clicks += "done "; }
	void got_back_btn_click() override { clicks += "back "; }
	void got_dismiss_btn_click() override { clicks += "dismiss "; }
	bool done_enabled = true;
	std::string clicks;
};

class GuiStack : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		skv_test::gui_test::SetUp();
		// The clock is global: its value is saved here and put back in TearDown, so later tests do
		// not start at this test's time.
		saved_time = ytim.real_time;
		ytim.real_time = 5.0;
	}
	void TearDown() override
	{
		gui_widget_controller::set_root_controller(nullptr, 0);
		ytim.real_time = saved_time;
		skv_test::gui_test::TearDown();
	}
	// Runs one whole frame at time t. Transitions move on in the first call, and controllers
	// waiting for deletion go in the second. The width of 320 is what the slide positions below
	// are measured against.
	void frame_at(double t)
	{
		ytim.real_time = t;
		const int bounds[4] = {0, 0, 320, 240};
		gui_widget_controller::begin_widgets_per_frame(bounds);
		gui_widget_controller::end_widgets_per_frame();
	}
	double saved_time = 0;
};

TEST_F(GuiStack, PopDeleteAnimatesBackAndDeletesAtTheEndOfTheFrameThatFinished)
{
	int deaths = 0;
	stack_page* a = nullptr;
	// The stack calls this function while it is being constructed, and the captured pointer gives
	// the test access to the bottom controller.
	gui_simple_stack_wc stack([&](gui_simple_stack_wc*) { return a = new stack_page("A", &deaths); });
	ASSERT_NE(a, nullptr);
	gui_transition_container* box = stack.find_container();
	ASSERT_NE(box, nullptr);
	EXPECT_NE(stack.get_root_widget()->debug_name().find("Generic stack container"), std::string::npos);
	EXPECT_EQ(box->get_child().second, a);
	EXPECT_EQ(a->get_parent_controller(), &stack);
	gui_widget_controller::set_root_controller(&stack, 0);
	frame_at(5.0);

	auto* b = new stack_page("B", &deaths);
	// The second number is the duration in seconds, so a push begun at 5.0 is finished at 6.0.
	stack.push_sub_widget_controller(b, {1, 1.0f});
	// Just the top controller has the stack as its parent. A loses it at once, although its widget
	// stays in the tree until the slide ends.
	EXPECT_EQ(a->get_parent_controller(), nullptr);
	EXPECT_EQ(stack.top(), b);
	EXPECT_EQ(box->get_nth_child(0), b->get_root_widget()) << "slides in over A";
	frame_at(6.0);
	EXPECT_EQ(a->get_root_widget()->get_parent(), nullptr) << "covered A left the tree";

	stack.pop_delete_sub_widget_controller(b);
	EXPECT_EQ(stack.top(), a);
	EXPECT_EQ(a->get_parent_controller(), &stack);
	// The hold keeps B alive while its widget is still moving. Without it, the end of the next
	// frame could delete a widget that is on screen.
	EXPECT_EQ(b->deletion_hold_count(), 1);
	EXPECT_EQ(box->get_nth_child(0), b->get_root_widget()) << "kind 6: the old content slides off";
	EXPECT_EQ(box->get_outgoing_idx(), 0);
	// The pop takes as long as the push did, so 6.5 is its middle and B's left edge stands at 320
	// / 2 = 160.
	frame_at(6.5);
	int bb[4];
	b->get_root_widget()->get_bounds(bb);
	EXPECT_EQ(bb[0], 160) << "half way off to the right";
	EXPECT_EQ(deaths, 0);
	// Just before the end nothing may be deleted yet.
	frame_at(6.99);
	EXPECT_EQ(deaths, 0);
	frame_at(7.0);
	EXPECT_EQ(deaths, 1) << "deleted at the end of the frame whose transition finished";
	EXPECT_EQ(box->count_children(), 1);
}

// A controller whose focus goes to its root widget.
struct focus_page : stack_page
{
	using stack_page::stack_page;
	gui_commander* get_default_focus_target() override { return get_root_widget(); }
};

TEST_F(GuiStack, APlainPopHandsTheControllerBackAndFocusFollowsTheTop)
{
	int deaths = 0;
	focus_page* a = nullptr;
	gui_simple_stack_wc stack([&](gui_simple_stack_wc*) { return a = new focus_page("A", &deaths); });
	gui_widget_controller::set_root_controller(&stack, 0);
	gui_transition_container* box = stack.find_container();
	EXPECT_EQ(stack.get_default_focus_target(), a->get_root_widget()) << "the top's own target";
	frame_at(5.0);

	auto* b = new focus_page("B", &deaths);
	stack.lock_transition();
	EXPECT_TRUE(box->is_locked());
	stack.unlock_transition();
	EXPECT_FALSE(box->is_locked());
	stack.push_sub_widget_controller(b, {1, 1.0f});
	stack.push_sub_widget_controller(b, {1, 1.0f});  // already on the stack: ignored
	// A null controller is ignored like the repeated push; B is still the top below.
	stack.push_sub_widget_controller(nullptr, {1, 1.0f});
	frame_at(6.0);
	EXPECT_EQ(stack.get_default_focus_target(), b->get_root_widget());

	stack.pop_sub_widget_controller(b);
	EXPECT_EQ(stack.top(), a);
	EXPECT_EQ(b->get_parent_controller(), nullptr);
	EXPECT_EQ(b->deletion_hold_count(), 1) << "held while it animates out";
	// The pop began at 6.0 and ends here. The further frame shows that nothing deletes B later
	// either.
	frame_at(7.0);
	frame_at(7.1);
	EXPECT_EQ(deaths, 0) << "a plain pop leaves the controller to its caller";
	EXPECT_EQ(b->deletion_hold_count(), 0);
	EXPECT_EQ(stack.get_default_focus_target(), a->get_root_widget());
	// Deleting B by hand is allowed only now that the hold count is back at 0.
	delete b;

	// Without its container the stack itself is the focus target.
	gui_stack_widget_controller bare("bare", 5);
	EXPECT_EQ(bare.get_default_focus_target(), &bare);
}

TEST_F(GuiStack, PoppingTheOnlyControllerTakesNoHold)
{
	int deaths = 0;
	stack_page* a = nullptr;
	gui_simple_stack_wc stack([&](gui_simple_stack_wc*) { return a = new stack_page("A", &deaths); });
	gui_widget_controller::set_root_controller(&stack, 0);
	// Nothing lies below A to slide in, so there is no transition to wait for, and the next end of
	// frame deletes A.
	stack.pop_delete_sub_widget_controller(a);
	EXPECT_EQ(a->deletion_hold_count(), 0);
	EXPECT_EQ(stack.top(), nullptr);
	frame_at(5.1);
	EXPECT_EQ(deaths, 1);
}

TEST_F(GuiStack, PopOfANonTopControllerIsAProgrammingError)
{
	// Death tests in this style run the test again from its start in a child process, so the setup
	// above the checks must be repeatable.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	int deaths = 0;
	stack_page* a = nullptr;
	gui_simple_stack_wc stack([&](gui_simple_stack_wc*) { return a = new stack_page("A", &deaths); });
	stack_page other("other", nullptr);
	// In a debug build the child process dies on the assertion. In a release build the call runs
	// here without dying, and the last check then proves that the stack was left alone.
	EXPECT_DEBUG_DEATH(stack.pop_sub_widget_controller(&other), "not the top");
	// A function that returns null leaves the stack empty, which has no top to match either.
	gui_simple_stack_wc empty([](gui_simple_stack_wc*) { return nullptr; });
	EXPECT_DEBUG_DEATH(empty.pop_sub_widget_controller(&other), "not the top");
	EXPECT_EQ(stack.top(), a);
}

TEST_F(GuiStack, NavigationStackTakesOnlyPagesAndLogsThem)
{
	gui_nav_stack_widget_controller nav("nav", 3);
	auto* root = new gui_widget(nullptr, 0);
	// This stack does not build a container, so the test hangs one under the root widget, with the
	// same number 3 as the stack.
	new gui_transition_container(3, root);
	nav.set_this_as_my_root_widget(root);
	auto* plain = new stack_page("plain", nullptr);
	// The cast reaches the push that accepts any controller; the navigation stack's own push takes
	// pages.
	static_cast<gui_stack_widget_controller&>(nav).push_sub_widget_controller(plain, {0, 0.0f});
	EXPECT_EQ(nav.top(), nullptr) << "a generic push does nothing";
	// The refused controller was never taken over, so the test still has to delete it.
	delete plain;

	// Capture starts after the refused push, so the single log line belongs to the first page.
	skv_test::log_capture log;
	auto* p1 = new nav_test_page("First page", false, false);
	nav.push_sub_widget_controller(p1, {0, 0.0f});
	EXPECT_EQ(nav.top(), p1);
	EXPECT_EQ(nav.get_stack_pages(), std::vector<gui_abstract_nav_page*>{p1});
	EXPECT_EQ(log.count("I/WIN"), 1) << log.text();
	EXPECT_EQ(log.count("Showing subscreen First page"), 1) << log.text();

	// Pages come off the same way; generic pops do nothing either.
	auto* p2 = new nav_test_page("Second page", true, true);
	nav.push_sub_widget_controller(p2, {0, 0.0f});
	static_cast<gui_stack_widget_controller&>(nav).pop_sub_widget_controller(p2);
	static_cast<gui_stack_widget_controller&>(nav).pop_delete_sub_widget_controller(p2);
	EXPECT_EQ(nav.top(), p2);
	nav.pop_sub_widget_controller(p2);
	EXPECT_EQ(nav.top(), p1);
	EXPECT_EQ(nav.get_stack_pages(), std::vector<gui_abstract_nav_page*>{p1});
	// Even a cut with no duration ends only with the frame, and until then the page is held.
	gui_widget_controller::end_widgets_per_frame();  // the cut back finishes: p2 is the caller's
	EXPECT_EQ(p2->deletion_hold_count(), 0);
	delete p2;
	nav.pop_delete_sub_widget_controller(p1);
	EXPECT_EQ(nav.top(), nullptr);
	EXPECT_TRUE(nav.get_stack_pages().empty());
	gui_widget_controller::end_widgets_per_frame();  // the deletion list takes the popped page
}

TEST_F(GuiStack, PageDefaults)
{
	// Overrides just two methods, so the checks below see the base class's answers. The back
	// button's text is the page's own navigation name.
	struct plain_page : gui_abstract_nav_page
	{
		plain_page() : gui_abstract_nav_page("Regions", "regions page", "help/regions", true, false, true) {}
		std::vector<gui_widget_controller*> get_subscreens() override { return {}; }
		void got_back_btn_click() override {}
	} page;
	EXPECT_TRUE(page.wants_decoration());
	EXPECT_EQ(page.get_nav_name(), "Regions");
	EXPECT_EQ(page.get_help_url(), "help/regions");
	EXPECT_TRUE(page.done_btn_is_enabled());
	EXPECT_EQ(page.get_done_button_text(), "Done");
	EXPECT_EQ(page.get_dismiss_button_text(), "Dismiss");
	EXPECT_EQ(page.get_back_button_text(), "Regions");
	// Called to show that both handlers can run without being overridden.
	page.got_done_btn_click();
	page.got_dismiss_btn_click();
	EXPECT_TRUE(page.handle_keyboard_input(0, YQLM_VK_RETURN, 8)) << "the default done action";
}

TEST_F(GuiStack, PageKeys)
{
	struct row
	{
		bool done, dismiss, done_enabled;
		int key, flags;
		bool consumed;
		const char* clicks;
	};
	// Return and Enter choose the done button if the page has one, else dismiss, else back. A
	// disabled done button leaves the key unconsumed and does not fall through to back. Escape
	// goes to dismiss or, without that button, to back, even while done is disabled. With flags of
	// 0 the Escape is not taken, and neither is a key that has no action.
	const row rows[] = {
		{true, false, true, YQLM_VK_RETURN, 8, true, "done "},
		{true, false, false, YQLM_VK_RETURN, 8, false, ""},
		{true, false, false, YQLM_VK_ENTER, 8, false, ""},
		{true, false, false, YQLM_VK_ESCAPE, 8, true, "back "},
		{false, true, true, YQLM_VK_RETURN, 8, true, "dismiss "},
		{false, false, true, YQLM_VK_ENTER, 8, true, "back "},
		{false, true, true, YQLM_VK_ESCAPE, 8, true, "dismiss "},
		{false, false, true, YQLM_VK_ESCAPE, 0, false, ""},
		{true, true, true, 188, 8, false, ""},
	};
	for (const row& r : rows)
	{
		nav_test_page page("p", r.done, r.dismiss);
		page.done_enabled = r.done_enabled;
		EXPECT_EQ(page.handle_keyboard_input(0, r.key, r.flags), r.consumed) << r.key << " " << r.done;
		EXPECT_EQ(page.clicks, r.clicks) << r.key << " " << r.done;
	}
}

} // namespace

namespace {

TEST_F(GuiStack, StackDeletedInTheFrameItsPopFinishedLeavesThePoppedControllerToTheList)
{
	int deaths = 0;
	stack_page* a = nullptr;
	auto* stack = new gui_simple_stack_wc([&](gui_simple_stack_wc*) { return a = new stack_page("A", &deaths); });
	auto* b = new stack_page("B", &deaths);
	// Half a second from 5.0, so the push is over when the clock is set to 6.0.
	stack->push_sub_widget_controller(b, {1, 0.5f});
	ytim.real_time = 6.0;
	gui_transition_container* box = stack->find_container();
	// The stack is not the root controller here, so the test drives the container itself. That
	// lets it stop between the end of the transition and the end of the frame.
	box->reval_repack(gui_repack_all);
	box->repack();
	gui_widget_controller::end_widgets_per_frame();
	stack->pop_delete_sub_widget_controller(b);
	ytim.real_time = 7.0;
	box->reval_repack(gui_repack_all);
	box->repack(); // the pop finished: B's removal waits for the end of the frame
	delete stack;  // B's widget goes with the container; A with the stack
	// This one death is A's. B is still held, so deleting the stack must not delete it, or the
	// list would delete it a second time.
	EXPECT_EQ(deaths, 1);
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_EQ(deaths, 2) << "B's hold was released and the list deleted it";
}

TEST_F(GuiStack, PushWithoutItsContainerIsAProgrammingError)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	gui_stack_widget_controller bare("bare", 5);
	stack_page page("p", nullptr);
	// The controller has no root widget, so there is nowhere to find a container. A release build
	// runs the push without expecting a death.
	EXPECT_DEBUG_DEATH(bare.push_sub_widget_controller(&page, {0, 0.0f}), "transition container");
}

} // namespace
