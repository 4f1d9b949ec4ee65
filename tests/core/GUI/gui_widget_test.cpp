#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "core/GUI/gui_gesture_recognizer.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "kit/gui_reset.h"

namespace {

using box = std::array<int, 4>;

// A widget with a name, fixed minimum sizes, a count of minimum-height computations and a switch
// for taking the focus.
struct probe : gui_widget
{
	explicit probe(std::string n, gui_widget* parent = nullptr, gui_widget_flags flags = 0, int min_w = 0,
		int min_h = 0)
		: gui_widget(parent, flags), name(std::move(n)), min_w(min_w), min_h(min_h)
	{
	}
	std::string get_text() override { return name; }
	bool can_take_focus() override { return focusable; }
	void will_lose_focus() override { ++lost; }
	void minimum_width(int& out) override { out = min_w; }
	void minimum_height(int, int& out) override
	{
		++height_calls;
		out = min_h;
	}
	std::string name;
	int min_w, min_h, height_calls = 0, lost = 0;
	bool focusable = false;
};

box bounds_of(const gui_widget& w)
{
	box b;
	w.get_bounds(b.data());
	return b;
}

void settle(gui_widget& w)
{
	w.reval_repack(gui_repack_all);
	for (int i = 0; i < w.count_children(); ++i)
		settle(*w.get_nth_child(i));
}

std::string names(const llvm::SmallVectorImpl<gui_widget*>& list)
{
	std::string out;
	for (gui_widget* w : list)
		out += w->get_text();
	return out;
}

class GuiWidget : public skv_test::gui_test
{
};

TEST_F(GuiWidget, FindIfDepthFirstParentBeforeChildrenInStoredOrder)
{
	probe r("r");
	auto* a = new probe("a", &r);
	auto* b = new probe("b", &r);
	new probe("1", a);
	new probe("2", a);
	new probe("3", b);

	llvm::SmallVector<gui_widget*, 8> out;
	r.find_if([](gui_widget*) { return true; }, out);
	EXPECT_EQ(names(out), "ra12b3");

	out.clear();
	r.find_if([](gui_widget* w) { return isdigit(w->get_text()[0]); }, out);
	EXPECT_EQ(names(out), "123");

	// Every child search starts from the parent's copy of the predicate: a predicate that holds
	// on its second call picks exactly the root's children.
	out.clear();
	r.find_if([n = 0](gui_widget*) mutable { return ++n == 2; }, out);
	EXPECT_EQ(names(out), "ab");

	// The front form puts a widget first; ids search depth first.
	auto* front = new probe("f");
	front->set_parent_front(&r);
	EXPECT_EQ(r.get_nth_child(0), front);
	EXPECT_EQ(r.get_nth_child(3), nullptr);
	EXPECT_EQ(r.find_by_id(-1), &r);
	b->get_nth_child(0)->set_id(5);
	EXPECT_EQ(r.find_by_id(5), b->get_nth_child(0));
	EXPECT_EQ(r.find_by_id(6), nullptr);
	EXPECT_TRUE(b->get_nth_child(0)->is_in_tree(&r));
	EXPECT_FALSE(r.is_in_tree(b));
}

TEST_F(GuiWidget, MovesShiftTheSubtreeResizesMarkRepacks)
{
	struct row
	{
		gui_widget_flags flags;
		int cached_for; // the width the minimum height was computed for
		box to;
		int bits, root_bits;
		box child;
	} rows[] = {
		{0, 100, {10, 20, 110, 70}, 0, 0, {15, 25, 25, 35}}, // pure move: the subtree follows
		{gui_wf_repack_on_move, 100, {10, 20, 110, 70}, 1, 2, {5, 5, 15, 15}},
		{0, 100, {0, 0, 100, 80}, 1, 2, {5, 5, 15, 15}}, // height only: no 8
		{0, 100, {0, 0, 90, 50}, 1 | 8, 1 | 2 | 8, {5, 5, 15, 15}},
		{0, 90, {0, 0, 90, 50}, 1, 2, {5, 5, 15, 15}}, // the width the cache holds
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(testing::Message() << r.to[2] << "x" << r.to[3] << " cached for " << r.cached_for);
		probe root("root");
		auto* w = new probe("w", &root, r.flags);
		auto* child = new probe("c", w);
		w->set_bounds(0, 0, 100, 50);
		child->set_bounds(5, 5, 15, 15);
		int h = 0;
		w->get_minimum_height(r.cached_for, h);
		settle(root);
		w->set_bounds(r.to.data());
		EXPECT_EQ(bounds_of(*w), r.to);
		EXPECT_EQ(w->get_repack_bits(), r.bits);
		EXPECT_EQ(root.get_repack_bits(), r.root_bits);
		EXPECT_EQ(bounds_of(*child), r.child);
		EXPECT_EQ(child->get_repack_bits(), 0);
	}
}

TEST_F(GuiWidget, RepackBitsClimbAsFarAsTheyAreNew)
{
	probe root("root");
	auto* grand = new probe("g", &root);
	auto* parent = new probe("p", grand);
	auto* leaf = new probe("l", parent);
	auto* other = new probe("o", &root);
	settle(root);

	leaf->inval_repack(gui_repack_min_width);
	EXPECT_EQ(leaf->get_repack_bits(), 4);
	EXPECT_EQ(parent->get_repack_bits(), 1 | 4);
	EXPECT_EQ(grand->get_repack_bits(), 1 | 2 | 4);
	EXPECT_EQ(root.get_repack_bits(), 1 | 2 | 4);
	// Nothing new on the leaf: the walk stops there.
	root.reval_repack(gui_repack_all);
	leaf->inval_repack(gui_repack_min_width);
	EXPECT_EQ(root.get_repack_bits(), 0);

	// Removing a child marks the old parent with 1|4|8; a new widget (bits 15) gives its parent 15.
	settle(root);
	delete leaf;
	EXPECT_EQ(parent->get_repack_bits(), 1 | 4 | 8);
	EXPECT_EQ(parent->count_children(), 0);
	settle(root);
	new probe("n", parent);
	EXPECT_EQ(parent->get_repack_bits(), 15);
	// A settled widget moved elsewhere: 1|4|8 for both parents.
	settle(root);
	parent->set_parent(other);
	EXPECT_EQ(grand->get_repack_bits(), 1 | 4 | 8);
	EXPECT_EQ(other->get_repack_bits(), 1 | 4 | 8);
	EXPECT_TRUE(other->contains_child(parent));
	EXPECT_FALSE(grand->contains_child(parent));
	// A property edit marks everything.
	settle(root);
	parent->set_property_float(gui_width, 10.0f);
	EXPECT_EQ(parent->get_repack_bits(), 15);
	EXPECT_EQ(root.get_repack_bits(), 15);
}

TEST_F(GuiWidget, MinimumHeightIsCachedPerWidth)
{
	probe w("w", nullptr, 0, 0, 30);
	int h = 0;
	w.get_minimum_height(100, h);
	w.get_minimum_height(100, h);
	EXPECT_EQ(w.height_calls, 1);
	EXPECT_EQ(h, 30);
	w.get_minimum_height(120, h);
	EXPECT_EQ(w.height_calls, 2);
	w.inval_repack(gui_repack_min_height);
	w.get_minimum_height(120, h);
	EXPECT_EQ(w.height_calls, 3);
}

TEST_F(GuiWidget, ClickEligibilityEndsAtAnOpaqueChild)
{
	probe root("r");
	root.set_bounds(0, 0, 100, 100);
	auto* front = new probe("f", &root);
	auto* hidden = new probe("h", &root);
	auto* opaque = new probe("o", &root, gui_wf_click_opaque);
	auto* inner = new probe("i", opaque);
	auto* back = new probe("b", &root);
	auto* elsewhere = new probe("e", &root, gui_wf_click_opaque);
	for (gui_widget* w : {(gui_widget*)front, (gui_widget*)hidden, (gui_widget*)opaque, (gui_widget*)inner,
			 (gui_widget*)back})
		w->set_bounds(10, 10, 50, 50);
	elsewhere->set_bounds(60, 60, 90, 90);
	hidden->set_opacity(0.0f);

	std::vector<gui_widget*> out;
	EXPECT_EQ(root.get_all_click_eligible_widgets_recursive(20, 20, 0, 1, out), -1);
	EXPECT_EQ(out, (std::vector<gui_widget*>{front, inner, opaque}));
	// The right and top edges lie outside.
	out.clear();
	EXPECT_EQ(root.get_all_click_eligible_widgets_recursive(50, 20, 0, 1, out), 1);
	EXPECT_EQ(out, (std::vector<gui_widget*>{&root}));
}

TEST_F(GuiWidget, FramesPlaceTheirChild)
{
	// A child of minimum 40 x 10 (or 140 x 10, wider than the frame) in a frame of 100 x 50.
	struct
	{
		gui_row_col_align_h_t h;
		gui_row_col_align_v_t v;
		int child_w;
		box want;
	} cases[] = {
		{gui_rc_h_center, gui_rc_v_center, 40, {30, 20, 70, 30}},
		{gui_rc_right, gui_rc_top, 40, {60, 40, 100, 50}},
		{gui_rc_left, gui_rc_bottom, 40, {0, 0, 40, 10}},
		{gui_rc_h_fill, gui_rc_v_fill, 40, {0, 0, 100, 50}},
		{gui_rc_h_center, gui_rc_bottom, 140, {0, 0, 100, 10}},
	};
	probe root("root");
	for (const auto& c : cases)
	{
		auto* pos = new gui_positioning_frame(&root, c.h, c.v);
		pos->set_bounds(0, 0, 100, 50);
		pos->repack();  // no child yet: nothing to place
		auto* a = new probe("a", pos, 0, c.child_w, 10);
		pos->repack();
		EXPECT_EQ(bounds_of(*a), c.want) << c.h << " " << c.v << " " << c.child_w;
	}

	// Kept at 2:1: a square frame gives the full width, a wide one the full height.
	auto* aspect = new gui_aspect_ratio_frame(&root, 2.0f);
	aspect->set_bounds(0, 0, 100, 100);
	aspect->repack();  // no child yet
	auto* b = new probe("b", aspect);
	aspect->repack();
	EXPECT_EQ(bounds_of(*b), (box{0, 25, 100, 75}));
	aspect->set_bounds(0, 0, 300, 100);
	aspect->repack();
	EXPECT_EQ(bounds_of(*b), (box{50, 0, 250, 100}));
	int h = 0;
	aspect->get_minimum_height(101, h);
	EXPECT_EQ(h, 51);
}

// Records the scrolls that reach it.
struct scroll_sink : probe
{
	using probe::probe;
	void scroll_by(float dx, float dy) override { seen += "by " + std::to_string((int)dx) + "," + std::to_string((int)dy) + " "; }
	void scroll_to(float x, float y) override { seen += "to " + std::to_string((int)x) + "," + std::to_string((int)y) + " "; }
	bool is_vr_keyboard() override { return vr; }
	std::string seen;
	bool vr = false;
};

TEST_F(GuiWidget, PlainWidgetsPassScrollsUpAndAnswerTheBaseDefaults)
{
	scroll_sink top("top");
	auto* mid = new probe("mid", &top);
	auto* leaf = new probe("leaf", mid);
	leaf->scroll_by(3, 4);
	leaf->scroll_to(5, 6);
	EXPECT_EQ(top.seen, "by 3,4 to 5,6 ");
	probe lone("lone");
	lone.scroll_by(1, 1);  // no parent: nowhere to go
	lone.scroll_to(1, 1);

	EXPECT_FALSE(leaf->part_of_vr_keyboard());
	top.vr = true;
	EXPECT_TRUE(leaf->part_of_vr_keyboard()) << "an ancestor is the keyboard";

	// A child that is a controller's root is listed as that controller; setting it again changes nothing.
	gui_widget_controller wc("owner");
	leaf->set_owning_controller(&wc);
	leaf->set_owning_controller(&wc);
	std::vector<gui_commander*> children;
	mid->debug_get_all_children(children);
	EXPECT_EQ(children, std::vector<gui_commander*>{&wc});
	leaf->set_owning_controller(nullptr);
	EXPECT_EQ(leaf->get_command_parent(), mid);

	// The base's answers: drags after a taken press are eaten, drops and controller keys refused,
	// children composited, gestures allowed; the rest do nothing.
	gui_widget w(nullptr, 0);
	EXPECT_EQ(w.click_drag(1, 1, 0), gui_ate_it);
	EXPECT_EQ(w.drag_enter(1, 1, nullptr), 0);
	EXPECT_EQ(w.drag_within(1, 1, nullptr), 0);
	EXPECT_EQ(w.drag_drop(1, 1, nullptr), 0);
	EXPECT_FALSE(w.handle_controller_input(controller_button(0), 0));
	EXPECT_TRUE(w.want_composite_child(0, nullptr, nullptr));
	EXPECT_TRUE(w.gesture_can_begin(nullptr));
	w.drag_leave(nullptr);
	w.click_cancel(0);
	w.draw_popup(nullptr);
	w.pre_composite_child(nullptr, 0, nullptr, nullptr);
	w.post_composite_child(nullptr, 0, nullptr, nullptr);
	w.lose_popup_focus();
	w.on_gesture_event(0, gesture_event_t(0), gesture_metadata_t{});
	w.on_gesture_cancelled(0);
}

TEST_F(GuiWidget, DetachingOrDeletingTheFocusedBranchHandsFocusUp)
{
	gui_widget_controller wc("screen");
	auto* root = new probe("root");
	wc.set_this_as_my_root_widget(root);
	gui_commander::set_root(&wc);
	auto* branch = new probe("branch", root);
	auto* field = new probe("field", branch);
	field->focusable = true;

	std::vector<gui_commander*> children;
	wc.debug_get_all_children(children);
	EXPECT_EQ(children, (std::vector<gui_commander*>{root}));
	EXPECT_EQ(field->get_owning_controller(), &wc);

	ASSERT_TRUE(field->try_take_focus());
	branch->set_parent(nullptr);
	EXPECT_EQ(field->lost, 1);
	EXPECT_EQ(gui_commander::get_command_focus(), &wc); // neither root nor branch can take it

	branch->set_parent(root);
	root->focusable = true;
	ASSERT_TRUE(field->try_take_focus());
	delete branch;
	EXPECT_EQ(gui_commander::get_command_focus(), root);
}

TEST_F(GuiWidget, DebugDumpListsVisibleAndHiddenChildren)
{
	probe root("r");
	root.set_bounds(0, 0, 100, 50);
	auto* shown = new probe("s", &root);
	shown->set_bounds(0, 0, 10, 10);
	auto* hidden = new probe("h", &root);
	EXPECT_EQ(root.debug_name().rfind("Widget class ", 0), 0u);
	EXPECT_NE(root.debug_name().find(":-1-"), std::string::npos);
	EXPECT_EQ(root.debug_name().substr(root.debug_name().size() - 2), " r");

	char expected[2048];
	snprintf(expected, sizeof(expected),
		"Widget %s (%p; 0,0 to 100,50) vis=1.0, 2 children.\n"
		"      child 0:\n"
		"    Widget %s (%p; 0,0 to 10,10) vis=1.0, 0 children.\n"
		"      child 1 (hidden; %s %p)\n",
		root.debug_name().c_str(), (void*)&root, shown->debug_name().c_str(), (void*)shown,
		hidden->debug_name().c_str(), (void*)hidden);
	testing::internal::CaptureStdout();
	root.debug_dump(0);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

} // namespace
