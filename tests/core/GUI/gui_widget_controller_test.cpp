// The widget controller: pushing values and texts to subscribed controls, activation along the
// controller tree and through the root, sub-controllers at placeholders, and deferred deletion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/Installer-f/ui_screen_loading.h"
#include "core/GUI/gui_focus_map.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/GUI/gui_macibm_dialogs.h"
#include "core/thread/UTL_message.h"
#include "kit/gui_reset.h"

namespace {

// Shared by the logging controllers, the state ear and the focus-hook controllers, so calls made
// on different objects land in one sequence. The tests compare the whole vector, so a test must
// clear it right before the step it wants to check, or entries left by its setup make the
// comparison fail.
std::vector<std::string> s_wc_log;

struct wc_ear : UTL_listener
{
	int heard = 0;
	void ReceiveMessage(long, long) override { ++heard; }
};

// Logs its hooks as "name hook"; its value and text are whatever the test sets.
class logging_wc : public gui_layout_widget_controller
{
public:
	// The base gets the name before m_name is initialised, since bases are constructed first;
	// moving the string earlier would leave the base with an emptied name.
	explicit logging_wc(std::string name) : gui_layout_widget_controller(name), m_name(std::move(name)) {}
	// A derived destructor body runs before the base destructor, so a parent logs its line ahead
	// of the children that the base then deletes: "host dtor" comes before "sub dtor".
	~logging_wc() override { s_wc_log.push_back(m_name + " dtor"); }
	void will_become_active(bool) override { s_wc_log.push_back(m_name + " active"); }
	void did_become_inactive(bool) override { s_wc_log.push_back(m_name + " inactive"); }
	void will_be_deleted() override { s_wc_log.push_back(m_name + " will_be_deleted"); }
	void pre_per_frame() override
	{
		s_wc_log.push_back(m_name + " pre");
		// Called after the "pre" entry is logged, so whatever the callback sets off shows up
		// behind it in the log.
		if (on_pre)
			on_pre();
	}
	void post_per_frame() override { s_wc_log.push_back(m_name + " post"); }
	float get_control_value(int) override
	{
		// Counts reads for whatever id is asked for, as the id is ignored. A test can therefore
		// tell how many ids one poll still visits.
		++value_reads;
		return value;
	}
	void get_text(int, std::string& out) override { out = text; }

	std::string m_name;
	float value = 0.0f;
	int value_reads = 0;
	std::string text;
	std::function<void()> on_pre;
};

struct wc_state_ear : gui_wc_state_change_subscriber
{
	void controller_will_become_active(gui_widget_controller* c) override { log("active", c); }
	void controller_did_become_inactive(gui_widget_controller* c) override { log("inactive", c); }
	void controller_will_be_deleted(gui_widget_controller* c) override { log("deleted", c); }
	void log(const char* what, gui_widget_controller* c) { s_wc_log.push_back(std::string("ear ") + what + " " + c->command_debug_name()); }
};

class GuiWidgetController : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		skv_test::gui_test::SetUp();
		s_wc_log.clear();
	}
	void TearDown() override
	{
		s_wc_log.clear();
		skv_test::gui_test::TearDown();
	}
	// How many pushes one poll gave the ear.
	static int pushes(gui_widget_controller& wc, wc_ear& ear)
	{
		// Works with the difference, so earlier deliveries don't matter. The poll serves the other
		// subscriptions of the controller too, but only what reached this ear is counted.
		int before = ear.heard;
		wc.poll_and_push_providers();
		return ear.heard - before;
	}
	// Makes a heap widget with left, top, right, bottom of 0, 0, w, 50. With a null parent it is
	// meant to be handed to a controller as its root, which then takes care of deleting it.
	static gui_widget* widget(int id, gui_widget* parent, int w = 100)
	{
		auto* x = new gui_widget(id, parent, 0);
		x->set_bounds(0, 0, w, 50);
		return x;
	}
};

TEST_F(GuiWidgetController, ControlPushesOnlyOnChangeActivationOrNaN)
{
	logging_wc wc("s");
	wc_ear ear;
	// The subscription takes the current value, 0, as the one already known, so the first poll
	// finds no change and stays silent.
	wc.control_subscribe(3, &ear, 1, 0);
	EXPECT_EQ(pushes(wc, ear), 0) << "subscribed at 0, still 0";
	wc.value = 0.5f;
	EXPECT_EQ(pushes(wc, ear), 1);
	EXPECT_EQ(pushes(wc, ear), 0) << "unchanged";
	// The value is still 0.5 here, so only the activation can cause the next push. The force is
	// used up by a single poll, as the silent poll after it shows.
	gui_widget_controller::internal_send_will_become_active_recursive(&wc, true);
	EXPECT_EQ(pushes(wc, ear), 1) << "activation forces one push";
	EXPECT_EQ(pushes(wc, ear), 0);
	wc.value = 0.7f;
	// The qualified name calls the base version directly, without virtual dispatch. It records 0.7
	// as already known for id 3; the getter has to return the same number, which is why value is
	// set first, or the poll would see a difference and push.
	wc.gui_widget_controller::set_control_value(3, 0.7f);
	EXPECT_EQ(pushes(wc, ear), 0) << "a value the control wrote is not echoed";
	// NaN compares unequal even to itself, so a comparison with the last pushed value never
	// settles.
	wc.value = std::numeric_limits<float>::quiet_NaN();
	EXPECT_EQ(pushes(wc, ear), 1);
	EXPECT_EQ(pushes(wc, ear), 1) << "NaN pushes every poll";

	wc_ear text_ear;
	// The control value is still NaN, so the first ear goes on being pushed during these polls;
	// pushes() leaves that out because it looks at text_ear alone.
	wc.text_subscribe(4, &text_ear, 1, 0);
	EXPECT_EQ(pushes(wc, text_ear), 0) << "subscribed while empty";
	wc.text = "abc";
	EXPECT_EQ(pushes(wc, text_ear), 1);
	EXPECT_EQ(pushes(wc, text_ear), 0);
}

TEST_F(GuiWidgetController, DeadListenerDropsOutThenItsPushInfo)
{
	logging_wc wc("s");
	wc_ear live;
	{
		// Subscribed to id 1 alone and to id 2 together with the live ear, then destroyed before
		// the first poll. That separates losing one postcard from losing the whole entry of an id.
		wc_ear dying;
		wc.control_subscribe(1, &dying, 1, 0);
		wc.control_subscribe(2, &dying, 1, 0);
		wc.control_subscribe(2, &live, 1, 0);
	}
	// The value has to change for a send to be tried, since it is on sending that a postcard to a
	// dead listener is found and dropped.
	wc.value = 1.0f;
	wc.poll_and_push_providers();
	EXPECT_EQ(live.heard, 1);
	// One read per id, not per postcard: ids 1 and 2 give 2, although id 2 has two postcards. The
	// next poll reads id 2 alone, which makes 3.
	EXPECT_EQ(wc.value_reads, 2);
	wc.value = 2.0f;
	wc.poll_and_push_providers();
	EXPECT_EQ(live.heard, 2) << "the live postcard of id 2 stays";
	EXPECT_EQ(wc.value_reads, 3) << "id 1 lost its only postcard and is no longer read";
}

TEST_F(GuiWidgetController, ModalRootKeepsTheNormalRootActive)
{
	logging_wc normal("normal"), modal("modal"), other("other");
	auto* child = new logging_wc("child");
	// The parent is not on screen yet, so adding the child logs nothing; the first comparison
	// below relies on that, as the log is not cleared in between.
	normal.internal_add_child_widget_controller(child, true, nullptr);
	wc_state_ear ear;
	child->subscribe_to_state_changes(&ear);

	// Activation goes down the tree from the root, and a controller's own hook comes before its
	// state subscribers are told.
	gui_widget_controller::set_root_controller(&normal, 0);
	EXPECT_EQ(s_wc_log, (std::vector<std::string>{"normal active", "child active", "ear active WC:child"}));
	EXPECT_TRUE(child->is_on_screen());
	s_wc_log.clear();
	// With 1 as second argument the controller becomes the modal root, on top of the normal one.
	gui_widget_controller::set_root_controller(&modal, 1);
	EXPECT_EQ(s_wc_log, (std::vector<std::string>{"modal active"})) << "the normal root is not deactivated";
	s_wc_log.clear();
	// Setting the same normal root again ends the modal one. The normal tree was never
	// deactivated, so it must not get a second activation that has no matching deactivation.
	gui_widget_controller::set_root_controller(&normal, 0);
	EXPECT_EQ(s_wc_log, (std::vector<std::string>{"modal inactive"})) << "no second activation";
	EXPECT_EQ(gui_commander::get_root(), &normal);
	s_wc_log.clear();
	// A different normal root replaces the old one: the old tree is told first, parent before
	// child, and only then does the new root become active.
	gui_widget_controller::set_root_controller(&other, 0);
	EXPECT_EQ(s_wc_log,
		(std::vector<std::string>{"normal inactive", "child inactive", "ear inactive WC:child", "other active"}));
	s_wc_log.clear();
	child->unsubscribe_from_state_changes(&ear);
	// Removal hands the child back to the caller, which is why the test deletes it itself further
	// down.
	normal.internal_remove_child_widget_controller(child, true, nullptr);
	EXPECT_TRUE(s_wc_log.empty()) << "a tree off screen is told nothing";
	EXPECT_EQ(child->get_parent_controller(), nullptr);
	EXPECT_TRUE(normal.get_child_controllers().empty());
	delete child;
	// The roots are locals of this test, so the global root has to be cleared before they are
	// destroyed.
	gui_widget_controller::set_root_controller(nullptr, 0);
}

TEST_F(GuiWidgetController, SubControllersSitInPlaceholders)
{
	logging_wc host("host");
	gui_widget* root = widget(0, nullptr);
	gui_widget* placeholder = widget(7, root);
	// Gives the placeholder a child of its own, so that the checks below can tell a sub-root
	// placed in front of it from one placed last.
	widget(8, placeholder);
	host.set_this_as_my_root_widget(root);
	gui_widget_controller::set_root_controller(&host, 0);

	auto* sub = new logging_wc("sub");
	EXPECT_FALSE(host.is_sub_widget_attached(9, sub)) << "no such placeholder";
	sub->set_this_as_my_root_widget(widget(20, nullptr));
	s_wc_log.clear();
	// Ties sub into two trees: its root widget goes under the placeholder and sub becomes a child
	// controller of host. As host is on screen, sub is activated at once.
	host.add_sub_widget_controller(7, sub);
	EXPECT_EQ(s_wc_log, (std::vector<std::string>{"sub active"}));
	EXPECT_EQ(placeholder->get_nth_child(0), sub->get_root_widget()) << "placed in front";
	// The command chain runs from the sub-root to sub and from there to the placeholder, so an
	// unhandled command can travel on into the host's widgets.
	EXPECT_EQ(sub->get_command_parent(), placeholder);
	EXPECT_EQ(sub->get_parent_controller(), &host);
	EXPECT_TRUE(host.contains_widget(sub->get_root_widget()));
	EXPECT_FALSE(sub->contains_widget(root));

	gui_widget* replacement = widget(21, nullptr);
	// Changing the root while attached keeps the attachment: the new root takes over in the same
	// placeholder, but behind widget 8 instead of in front of it.
	sub->set_this_as_my_root_widget(replacement);
	EXPECT_EQ(placeholder->get_last_child(), replacement) << "a new root lands last in the placeholder";
	EXPECT_EQ(replacement->get_command_parent(), sub);
	EXPECT_TRUE(host.is_sub_widget_attached(7, sub));

	s_wc_log.clear();
	// Undoes both links and deactivates sub, but does not delete it; sub still has its root and is
	// deleted by the test below.
	host.remove_sub_widget_controller(7, sub);
	EXPECT_EQ(s_wc_log, (std::vector<std::string>{"sub inactive"}));
	EXPECT_EQ(replacement->get_parent(), nullptr);
	EXPECT_FALSE(host.is_sub_widget_attached(7, sub));
	EXPECT_EQ(sub->get_parent_controller(), nullptr);
	delete sub;

	logging_wc rootless("rootless");
	gui_widget* empty = widget(9, root);
	(void)empty;
	// Without a controller the question is whether the placeholder holds anything, and widget 9
	// has no child. With a rootless controller, the missing child matches the missing root
	// instead.
	EXPECT_FALSE(host.is_sub_widget_attached(9));
	EXPECT_TRUE(host.is_sub_widget_attached(9, &rootless)) << "an empty placeholder matches a rootless controller";
	gui_widget_controller::set_root_controller(nullptr, 0);
}

TEST_F(GuiWidgetController, ReplacingATreeForgetsAttachedSubRoots)
{
	auto* host = new logging_wc("host");
	gui_widget* root = widget(0, nullptr);
	widget(7, root);
	host->set_this_as_my_root_widget(root);
	auto* sub = new logging_wc("sub");
	sub->set_this_as_my_root_widget(widget(20, nullptr));
	host->add_sub_widget_controller(7, sub);
	// Deletes the old tree, which by now includes widget 20, the root of sub. Sub has to forget
	// that pointer, or its own destructor would delete the widget a second time.
	host->set_this_as_my_root_widget(widget(1, nullptr));
	EXPECT_EQ(sub->get_root_widget(), nullptr) << "deleted with the old tree";
	delete host;  // deletes sub without touching its old root again
	// The log was not cleared since the start, so this also shows that attaching to a host off
	// screen activates nothing and that a direct delete does not call will_be_deleted.
	EXPECT_EQ(s_wc_log, (std::vector<std::string>{"host dtor", "sub dtor"}));
}

TEST_F(GuiWidgetController, DeletionListNeverDeletesTwice)
{
	// Declared before the controllers are made and so outlives them; the child still has it as a
	// subscriber when it is deleted.
	wc_state_ear ear;
	auto* a = new logging_wc("a");
	auto* b = new logging_wc("b");
	auto* parent = new logging_wc("p");
	auto* child = new logging_wc("c");
	parent->internal_add_child_widget_controller(child, true, nullptr);
	child->subscribe_to_state_changes(&ear);
	a->schedule_delete();
	a->schedule_delete();
	b->schedule_delete();
	child->schedule_delete();
	// Four calls but three entries: a, b and child, as the second call for a adds nothing.
	EXPECT_EQ(gui_widget_controller::deletion_list().size(), 3u) << "queued once";
	// A controller deleted directly must leave the queue, or the frame end would delete it again.
	// Deleting a takes the queue from 3 to 2, and deleting parent takes child along, which leaves
	// only b.
	delete a;
	delete parent;
	EXPECT_EQ(gui_widget_controller::deletion_list().size(), 1u);
	s_wc_log.clear();
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_EQ(s_wc_log, (std::vector<std::string>{"b dtor"}));
	EXPECT_TRUE(gui_widget_controller::deletion_list().empty());
}

TEST_F(GuiWidgetController, HeldControllerDelaysTheOnesQueuedAfterIt)
{
	auto* a = new logging_wc("a");
	auto* held = new logging_wc("held");
	auto* b = new logging_wc("b");
	// Held before it is queued, and placed between the two others so that both sides of the queue
	// can be seen.
	held->hold_deletion();
	for (gui_widget_controller* c : {static_cast<gui_widget_controller*>(a), static_cast<gui_widget_controller*>(held),
			 static_cast<gui_widget_controller*>(b)})
		c->schedule_delete();
	s_wc_log.clear();
	gui_widget_controller::disable_garbage_collection();
	// While collection is disabled the queue is kept as it is, so the same entries are still there
	// once it is enabled again.
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_TRUE(s_wc_log.empty()) << "collection disabled: everything stays alive";
	gui_widget_controller::reenable_garbage_collection();
	// The queue is worked off from the front and stops at the first held entry: a goes, held and b
	// remain, hence a size of 2.
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_EQ(s_wc_log, (std::vector<std::string>{"a dtor"})) << "b waits behind the held controller";
	ASSERT_EQ(gui_widget_controller::deletion_list().size(), 2u);
	s_wc_log.clear();
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_TRUE(s_wc_log.empty()) << "still held";
	// Releasing deletes nothing by itself; the next frame end takes both remaining entries, in the
	// order in which they were queued.
	held->release_deletion();
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_EQ(s_wc_log, (std::vector<std::string>{"held dtor", "b dtor"}));
	EXPECT_TRUE(gui_widget_controller::deletion_list().empty());
}

TEST_F(GuiWidgetController, FrameStepsRunParentsFirstOverTheRootTree)
{
	logging_wc root("r");
	auto* c1 = new logging_wc("c1");
	auto* c2 = new logging_wc("c2");
	root.internal_add_child_widget_controller(c1, true, nullptr);
	root.internal_add_child_widget_controller(c2, true, nullptr);
	wc_ear ear;
	// The value goes from 0 to 1 after subscribing, so a poll of c2 would reach the ear. The count
	// of 0 after the first frame proves that the removed controller was not polled either.
	c2->control_subscribe(0, &ear, 1, 0);
	c2->value = 1.0f;
	// c1 takes c2 out during the walk: c2 is skipped this frame.
	c1->on_pre = [&] { root.internal_remove_child_widget_controller(c2, true, nullptr); };
	gui_widget_controller::set_root_controller(&root, 0);
	s_wc_log.clear();
	const int bounds[4] = {0, 0, 100, 100};
	// Each controller runs its own step before its children run theirs. The walk has to cope with
	// a child list that changes under it: c2 was still listed when the walk started.
	gui_widget_controller::begin_widgets_per_frame(bounds);
	EXPECT_EQ(s_wc_log, (std::vector<std::string>{"r pre", "c1 pre", "c2 inactive"}));
	EXPECT_EQ(ear.heard, 0);
	// Without this, c1 would take c2 out again in the second frame.
	c1->on_pre = nullptr;
	// After its removal c2 belonged to nobody; adding it again also gives root the duty to delete
	// it.
	root.internal_add_child_widget_controller(c2, true, nullptr);
	s_wc_log.clear();
	gui_widget_controller::begin_widgets_per_frame(bounds);
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_EQ(s_wc_log, (std::vector<std::string>{"r pre", "c1 pre", "c2 pre", "r post", "c1 post", "c2 post"}));
	EXPECT_EQ(ear.heard, 1) << "polled right after its own step";
	gui_widget_controller::set_root_controller(nullptr, 0);
}

TEST_F(GuiWidgetController, BaseAnswers)
{
	// Overrides just the plain dropdown calls. The filtered dropdown answers checked below are
	// built from them by the base.
	struct dd_wc : gui_widget_controller
	{
		dd_wc() : gui_widget_controller("menu") {}
		int dd_get_num_items(int) override { return 2; }
		std::string dd_get_label_for_id(int, int item) override { return "L" + std::to_string(item); }
		int dd_get_nth_id(int, int n) override { return 10 + n; }
		int dd_get_id_selected(int) override { return 11; }
		void dd_set_id_selected(int, int item) override { selected = item; }
		int selected = -1;
	} wc;
	EXPECT_EQ(wc.command_debug_name(), "WC:menu");
	bool done = false;
	EXPECT_EQ(macibm_alert_wc_base(&done).command_debug_name(), "WC:MACIBM alert WC");
	EXPECT_EQ(ui_screen_loading(false).command_debug_name(), "WC:Loading screen");
	// Two items, n = 0 and 1, give the ids 10 and 11, and each id is then turned into its label.
	auto matches = wc.get_filtered_dropdown_matches(5);
	EXPECT_EQ(matches, (std::vector<gui_filtered_dropdown_provider::item_t>{{10, "L10"}, {11, "L11"}}));
	EXPECT_EQ(wc.get_filtered_dropdown_selection(5), (gui_filtered_dropdown_provider::item_t{11, "L11"}));
	// Only the id is passed on, to dd_set_id_selected; the search text, in contrast, is kept by
	// the base itself.
	wc.set_filtered_dropdown_selection(5, {10, "L10"});
	EXPECT_EQ(wc.selected, 10);
	EXPECT_EQ(wc.get_filtered_dropdown_search_text(5), "");
	wc.set_filtered_dropdown_search_text(5, "ab");
	EXPECT_EQ(wc.get_filtered_dropdown_search_text(5), "ab");
	EXPECT_EQ(wc.find_by_id(1), nullptr) << "no root widget";
	wc.hide_by_id(1);  // nothing to hide
	gui_widget* root = widget(0, nullptr);
	gui_widget* w = widget(4, root);
	wc.set_this_as_my_root_widget(root);
	// Hiding works through the opacity, 0 for hidden and 1 for shown, so the widget stays in the
	// tree and can still be found by its id.
	wc.hide_by_id(4);
	EXPECT_EQ(w->get_own_opacity(), 0.0f);
	wc.show_by_id(4);
	EXPECT_EQ(w->get_own_opacity(), 1.0f);
	EXPECT_TRUE(wc.is_navigation_root());
	wc.set_this_as_my_root_widget(root);  // the same tree again: kept, not deleted
	EXPECT_EQ(wc.get_root_widget(), root);
	EXPECT_EQ(wc.find_by_id(4), w);

	// The plain controller's answers for what a screen leaves alone.
	gui_widget_controller plain("plain");
	EXPECT_FALSE(plain.handle_controller_input(controller_button(0), 0));
	EXPECT_EQ(plain.dd_get_num_items(1), 0);
	plain.dd_set_id_selected(1, 2);
	EXPECT_FALSE(plain.can_edit(1));
	// The entry put in beforehand shows that the base neither adds matches nor clears the caller's
	// list.
	std::vector<std::string> found{"kept"};
	plain.get_filter_matches(1, "a", found);
	EXPECT_EQ(found, std::vector<std::string>{"kept"});
	EXPECT_FALSE(plain.is_rad_btn_enabled(1, 2));
	// The base drops the selection, so the query after it still answers -1, for none selected.
	plain.set_selected_rad_btn(1, 2);
	EXPECT_EQ(plain.get_selected_rad_btn(1), -1);
	plain.btn_command_received(1);
	plain.ReceiveMessage(1, 2);
}

// Names itself in the log for each focus-map hook.
struct focus_hooks_wc : gui_widget_controller
{
	explicit focus_hooks_wc(std::string n) : gui_widget_controller(n), name(std::move(n)) {}
	void add_explicit_focus_targets(gui_focus_map&) override { s_wc_log.push_back(name + " add"); }
	void edit_focus_targets_before_linking(gui_focus_map&) override { s_wc_log.push_back(name + " before"); }
	void edit_focus_targets_after_linking(gui_focus_map&) override { s_wc_log.push_back(name + " after"); }
	std::string name;
};

TEST_F(GuiWidgetController, FocusMapHooksRunParentFirstThroughTheTree)
{
	focus_hooks_wc top("top");
	auto* a = new focus_hooks_wc("a");
	auto* b = new focus_hooks_wc("b");
	auto* a1 = new focus_hooks_wc("a1");
	top.internal_add_child_widget_controller(a, false, nullptr);
	top.internal_add_child_widget_controller(b, false, nullptr);
	// Gives a a child of its own, so the expected order can tell depth first (a, a1, b) from level
	// by level (a, b, a1).
	a->internal_add_child_widget_controller(a1, false, nullptr);
	gui_focus_map map;
	// Three separate walks, so the whole tree has finished adding targets before the first
	// controller edits them.
	gui_widget_controller::send_add_explicit_focus_targets_recursive(&top, map);
	gui_widget_controller::send_edit_focus_targets_before_linking_recursive(&top, map);
	gui_widget_controller::send_edit_focus_targets_after_linking_recursive(&top, map);
	EXPECT_EQ(s_wc_log, (std::vector<std::string>{"top add", "a add", "a1 add", "b add", "top before", "a before",
							"a1 before", "b before", "top after", "a after", "a1 after", "b after"}));
	// The base hooks do nothing.
	gui_widget_controller plain("plain");
	gui_widget_controller::send_add_explicit_focus_targets_recursive(&plain, map);
	gui_widget_controller::send_edit_focus_targets_before_linking_recursive(&plain, map);
	gui_widget_controller::send_edit_focus_targets_after_linking_recursive(&plain, map);
}

TEST_F(GuiWidgetController, AChildHasOneParentAndOnlyItsParentRemovesIt)
{
	logging_wc one("one"), two("two");
	auto* child = new logging_wc("child");
	one.internal_add_child_widget_controller(child, false, nullptr);
	// A controller in its own child list would send the recursive walks round without end and be
	// deleted again by its own destructor.
	one.internal_add_child_widget_controller(&one, false, nullptr);  // not its own child
	one.internal_add_child_widget_controller(nullptr, false, nullptr);
	// Adding the child to a second parent takes it out of the first one's list. Both parents
	// delete the children they list, so staying in both would delete it twice.
	two.internal_add_child_widget_controller(child, false, nullptr);
	EXPECT_EQ(child->get_parent_controller(), &two);
	// Must leave the link to two untouched: only the current parent can take a child out.
	one.internal_remove_child_widget_controller(child, false, nullptr);  // no longer one's
	EXPECT_EQ(child->get_parent_controller(), &two);
	// Leaving the scope deletes two, and with it the child, once; one no longer lists it.
}

TEST_F(GuiWidgetController, ATextWhoseOnlyListenerDiedStopsBeingRead)
{
	struct counting_wc : logging_wc
	{
		using logging_wc::logging_wc;
		// Counts the read and passes it on, so a poll still gets the real text.
		void get_text(int id, std::string& out) override
		{
			++text_reads;
			logging_wc::get_text(id, out);
		}
		int text_reads = 0;
	} wc("s");
	{
		wc_ear dying;
		wc.text_subscribe(4, &dying, 1, 0);
	}
	// Differs from the empty text known since subscribing, so the first poll tries to send and
	// finds the listener dead.
	wc.text = "changed";
	wc.poll_and_push_providers();  // the postcard to the dead listener is dropped as it is sent
	EXPECT_EQ(wc.text_reads, 1);
	wc.poll_and_push_providers();  // then the info without subscribers goes
	// Changed once more, so that an entry still in place would have been read and raised the count
	// to 2.
	wc.text = "again";
	wc.poll_and_push_providers();
	EXPECT_EQ(wc.text_reads, 1) << "no longer read";
}

} // namespace
