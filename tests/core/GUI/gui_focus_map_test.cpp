// Directional focus maps (linking rules on plain int nodes, then on widgets), tab order and the
// focus subgroup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_focus_map.h"
#include "core/GUI/gui_widget_controller.h"
#include "kit/gui_reset.h"

namespace {

using fm = UTL_focus_map_base;

UTL_focus_map<int>::node_info fm_node(int l, int b, int r, int t, int mask = 15)
{
	UTL_focus_map<int>::node_info n;
	n.rect[0] = l, n.rect[1] = b, n.rect[2] = r, n.rect[3] = t;
	n.enabled = true;
	n.mask = mask;
	return n;
}

int fm_link(const UTL_focus_map<int>& m, int from, fm::dir_t d)
{
	auto it = m.links.find({from, d});
	return it == m.links.end() ? 0 : it->second;
}

TEST(GuiFocusLinks, RowDiagonalMaskAndStartNodes)
{
	// A-B-C in a row.
	UTL_focus_map<int> row;
	row.nodes[1] = fm_node(0, 0, 10, 10);
	row.nodes[2] = fm_node(20, 0, 30, 10);
	row.nodes[3] = fm_node(40, 0, 50, 10);
	row.auto_calculate_links();
	EXPECT_EQ(fm_link(row, 2, fm::dir_left), 1);
	EXPECT_EQ(fm_link(row, 2, fm::dir_right), 3);
	EXPECT_EQ(fm_link(row, 1, fm::dir_left), 0);
	EXPECT_EQ(fm_link(row, 3, fm::dir_right), 0);
	EXPECT_EQ(row.get_start_node_for_direction(fm::dir_left), 1);
	EXPECT_EQ(row.get_start_node_for_direction(fm::dir_right), 3);

	// A node diagonally below-right is reached down only through the second pass.
	UTL_focus_map<int> diag;
	diag.nodes[1] = fm_node(0, 20, 10, 30);
	diag.nodes[2] = fm_node(20, 0, 30, 10);
	diag.auto_calculate_links();
	EXPECT_EQ(fm_link(diag, 1, fm::dir_down), 2);
	diag.nodes[3] = fm_node(0, -40, 10, -30);  // straight below, farther: the first pass wins
	diag.links.clear();
	diag.auto_calculate_links();
	EXPECT_EQ(fm_link(diag, 1, fm::dir_down), 3);
	EXPECT_EQ(diag.get_start_node_for_direction(fm::dir_up), 1);
	EXPECT_EQ(diag.get_start_node_for_direction(fm::dir_down), 3);

	// A target without the opposite direction refuses, and no other candidate is tried.
	UTL_focus_map<int> mask;
	mask.nodes[1] = fm_node(0, 0, 10, 10);
	mask.nodes[2] = fm_node(20, 0, 30, 10, 15 & ~fm::dir_left);
	mask.nodes[3] = fm_node(40, 0, 50, 10);
	mask.auto_calculate_links();
	EXPECT_EQ(fm_link(mask, 1, fm::dir_right), 0);
	EXPECT_EQ(fm_link(mask, 3, fm::dir_left), 2);

	// Disabled nodes are neither linked nor start nodes; an empty map has none.
	mask.nodes[1].enabled = false;
	EXPECT_EQ(mask.get_start_node_for_direction(fm::dir_left), 2);
	EXPECT_EQ(UTL_focus_map<int>().get_start_node_for_direction(fm::dir_up), 0);
}

TEST(GuiFocusLinks, LineOfSightPicksTheNodeCrossedFirst)
{
	UTL_focus_map<int> m;
	m.nodes[1] = fm_node(0, 0, 10, 10);
	m.nodes[2] = fm_node(100, 100, 110, 110);  // the best second-pass score, up and right
	m.auto_calculate_links();
	EXPECT_EQ(fm_link(m, 1, fm::dir_right), 2);
	m.nodes[3] = fm_node(45, 40, 55, 400);  // a worse score, but across the path to 2
	m.links.clear();
	m.auto_calculate_links();
	EXPECT_EQ(fm_link(m, 1, fm::dir_right), 3);

	// A node behind the source's edge (no candidate itself) whose bottom edge the path crosses.
	UTL_focus_map<int> below;
	below.nodes[1] = fm_node(0, 0, 10, 10);
	below.nodes[2] = fm_node(100, 100, 110, 110);
	below.nodes[3] = fm_node(5, 30, 60, 80);
	below.auto_calculate_links();
	EXPECT_EQ(fm_link(below, 1, fm::dir_right), 3);
}

TEST(GuiFocusLinks, TouchingNeighboursAndDisabledNodes)
{
	// Neighbours that share an edge are linked both ways (no gap, the points coincide).
	UTL_focus_map<int> m;
	m.nodes[1] = fm_node(0, 0, 10, 10);
	m.nodes[2] = fm_node(10, 0, 20, 10);
	m.nodes[3] = fm_node(0, 10, 10, 20);
	m.auto_calculate_links();
	EXPECT_EQ(fm_link(m, 1, fm::dir_right), 2);
	EXPECT_EQ(fm_link(m, 2, fm::dir_left), 1);
	EXPECT_EQ(fm_link(m, 1, fm::dir_up), 3);
	EXPECT_EQ(fm_link(m, 3, fm::dir_down), 1);
	// A disabled node links nowhere and nothing links to it; a link it has is kept.
	UTL_focus_map<int> d;
	d.nodes[1] = fm_node(0, 0, 10, 10);
	d.nodes[2] = fm_node(20, 0, 30, 10);
	d.nodes[2].enabled = false;
	d.links[{2, fm::dir_down}] = 1;
	d.auto_calculate_links();
	EXPECT_EQ(fm_link(d, 1, fm::dir_right), 0);
	EXPECT_EQ(fm_link(d, 2, fm::dir_left), 0);
	EXPECT_EQ(fm_link(d, 2, fm::dir_down), 1);
	// Merging keeps what a map has and adds what it lacks.
	UTL_focus_map<int> other;
	other.nodes[1] = fm_node(50, 50, 60, 60);
	other.nodes[4] = fm_node(70, 0, 80, 10);
	other.links[{2, fm::dir_down}] = 4;
	other.links[{4, fm::dir_left}] = 2;
	d.insert(other);
	EXPECT_EQ(d.nodes[1].rect[0], 0);
	EXPECT_EQ(d.nodes.count(4), 1u);
	EXPECT_EQ(fm_link(d, 2, fm::dir_down), 1);
	EXPECT_EQ(fm_link(d, 4, fm::dir_left), 2);
}

struct fm_recorder : fm::visualizer<int>
{
	std::vector<std::string> seen;
	void visualize_node(int n, const int* r, bool enabled, bool dirs) override
	{
		seen.push_back("node " + std::to_string(n) + " " + std::to_string(r[0]) + (enabled ? " on" : " off") +
			(dirs ? " dirs" : ""));
	}
	void visualize_link(int a, const int*, int b, const int*, fm::dir_t d) override
	{
		seen.push_back("link " + std::to_string(a) + ">" + std::to_string(b) + " " + std::to_string(d));
	}
};

TEST(GuiFocusLinks, DebugVisualizeNodesThenLinks)
{
	UTL_focus_map<int> m;
	m.nodes[1] = fm_node(0, 0, 10, 10);
	m.nodes[2] = fm_node(20, 0, 30, 10, 0);
	m.nodes[2].enabled = false;
	m.links[{1, fm::dir_right}] = 2;
	fm_recorder rec;
	m.debug_visualize(rec);
	EXPECT_EQ(rec.seen, (std::vector<std::string>{"node 1 0 on dirs", "node 2 20 off", "link 1>2 4"}));
}

struct nav_widget : gui_widget
{
	nav_widget(gui_widget* parent, int l, int b, int r, int t, bool focusable, gui_widget_flags flags = 0)
		: gui_widget(parent, flags), focusable(focusable)
	{
		set_bounds(l, b, r, t);
	}
	bool can_take_focus() override { return focusable; }
	bool focusable;
};

class GuiFocusNav : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		skv_test::gui_test::SetUp();
		root = new nav_widget(nullptr, 0, 0, 200, 200, false);
		gui_commander::set_root(root);
	}
	void TearDown() override
	{
		gui_commander::set_root(nullptr);
		delete root;
		skv_test::gui_test::TearDown();
	}
	bool press(int button) { return gui_focus_map_std_nav_handler(controller_button(button), 8, nullptr, root, nullptr); }
	gui_commander* focus() { return gui_commander::get_command_focus(); }
	nav_widget* root = nullptr;
};

TEST_F(GuiFocusNav, DirectionButtonsMoveAlongTheRow)
{
	auto* a = new nav_widget(root, 0, 0, 10, 10, true);
	auto* b = new nav_widget(root, 20, 0, 30, 10, true);
	auto* c = new nav_widget(root, 40, 0, 50, 10, true);
	EXPECT_FALSE(gui_focus_map_std_nav_handler(controller_button(1), 16, nullptr, root, nullptr)) << "no down flag";
	EXPECT_FALSE(press(5));
	EXPECT_TRUE(press(1)) << "no focus yet: the start node for left";
	EXPECT_EQ(focus(), a);
	EXPECT_TRUE(press(1)) << "nothing left of A: consumed";
	EXPECT_EQ(focus(), a);
	EXPECT_TRUE(press(2));
	EXPECT_EQ(focus(), b);
	EXPECT_TRUE(press(2));
	EXPECT_EQ(focus(), c);
	EXPECT_TRUE(press(1));
	EXPECT_EQ(focus(), b);
	EXPECT_TRUE(press(3)) << "up from B: no link, still consumed";
	EXPECT_EQ(focus(), b);
}

TEST_F(GuiFocusNav, ContainersHiddenWidgetsAndBarriers)
{
	auto* box = new nav_widget(root, 0, 100, 100, 200, true);
	auto* inner = new nav_widget(box, 10, 110, 20, 120, true);
	auto* empty_box = new nav_widget(root, 120, 100, 150, 150, true);
	auto* hidden = new nav_widget(root, 0, 0, 10, 10, true);
	hidden->set_opacity(0.0f);
	auto* barrier = new nav_widget(root, 100, 0, 150, 50, true, gui_wf_focus_barrier);
	auto* behind = new nav_widget(barrier, 110, 10, 120, 20, true);
	gui_focus_map map;
	map.populate_widget_hierarchy(root);
	EXPECT_EQ(map.nodes.count(box), 0u) << "a container of focusable children is no node";
	EXPECT_EQ(map.nodes.count(inner), 1u);
	EXPECT_EQ(map.nodes.count(empty_box), 1u);
	EXPECT_EQ(map.nodes.count(hidden), 0u);
	EXPECT_EQ(map.nodes.count(barrier), 1u);
	EXPECT_EQ(map.nodes.count(behind), 0u);
	map.disable_by_id(inner);
	map.disable_by_id(nullptr);
	EXPECT_FALSE(map.nodes[inner].enabled);

	// Tab: content before its container, a barrier one stop, wrapping both ways.
	std::vector<gui_widget*> order;
	get_tab_focus_widgets_recursive(root, order, true);
	EXPECT_EQ(order, (std::vector<gui_widget*>{inner, box, empty_box, barrier}));
	EXPECT_TRUE(gui_tab_std_nav_handler(false, root));
	EXPECT_EQ(focus(), inner) << "focus outside: the first";
	EXPECT_TRUE(gui_tab_std_nav_handler(true, root));
	EXPECT_EQ(focus(), barrier) << "backwards from the first wraps to the last";
	EXPECT_TRUE(gui_tab_std_nav_handler(false, root));
	EXPECT_EQ(focus(), inner) << "forwards from the last wraps to the first";
	EXPECT_FALSE(gui_tab_std_nav_handler(false, hidden));
}

TEST_F(GuiFocusNav, SubspacesKeepTheLinksOfEachChild)
{
	// Two columns as focus subspaces: each column is linked on its own first, so down from the left
	// column's top goes to its own lower button, though the right column's button overlaps it across
	// and lies nearer (plain linking would take that one).
	auto* space = new nav_widget(root, 0, 0, 200, 200, false, gui_wf_focus_subspace);
	auto* left = new nav_widget(space, 0, 0, 50, 200, false);
	auto* right = new nav_widget(space, 30, 0, 200, 200, false);
	auto* l_top = new nav_widget(left, 0, 150, 40, 160, true);
	auto* l_low = new nav_widget(left, 0, 0, 40, 10, true);
	auto* r_mid = new nav_widget(right, 30, 100, 60, 110, true);
	auto* r_hidden = new nav_widget(right, 100, 100, 110, 110, true);
	r_hidden->set_opacity(0.0f);
	gui_focus_map map;
	map.populate_widget_hierarchy(root);
	EXPECT_EQ(map.nodes.count(l_top), 1u);
	EXPECT_EQ(map.nodes.count(r_mid), 1u);
	EXPECT_EQ(map.nodes.count(r_hidden), 0u);
	map.auto_calculate_links();
	EXPECT_EQ(map.links.at({l_top, fm::dir_down}), l_low) << "the column's own link";
	EXPECT_EQ(map.links.at({r_mid, fm::dir_up}), l_top) << "across the columns: the outer linking";
	// A widget already a node is not collected again.
	std::vector<gui_widget*> out;
	EXPECT_EQ(map.get_focus_widgets_recursive(l_top, out, root), 1);
	EXPECT_TRUE(out.empty());
}

TEST_F(GuiFocusNav, HooksFallbackAndMapsWithoutNodes)
{
	auto* a = new nav_widget(root, 0, 0, 10, 10, true);
	auto* b = new nav_widget(root, 20, 0, 30, 10, true);
	std::vector<std::string> calls;
	auto hook = [&](const char* name) {
		return [&calls, name](gui_widget_controller*, gui_focus_map& m) {
			calls.push_back(name + std::to_string(m.nodes.size()));
		};
	};
	// The hooks run around the populate and the linking; the fallback wins when there is no focus.
	EXPECT_TRUE(gui_focus_map_std_nav_handler(controller_button(1), 8, nullptr, root, b, hook("add "),
		hook("before "), hook("after ")));
	EXPECT_EQ(calls, (std::vector<std::string>{"add 0", "before 2", "after 2"}));
	EXPECT_EQ(focus(), b) << "the fallback, not the start node for left";
	// Every node disabled: no start node, nothing consumed.
	b->give_up_focus();
	const gui_focus_map_hook off = [](gui_widget_controller*, gui_focus_map& m) {
		for (auto& n : m.nodes)
			n.second.enabled = false;
	};
	EXPECT_FALSE(gui_focus_map_std_nav_handler(controller_button(1), 8, nullptr, root, nullptr, nullptr, off));
	EXPECT_EQ(focus(), root);
	// No focusable widget at all: false.
	a->focusable = b->focusable = false;
	EXPECT_FALSE(press(1));
	// Tab skips widgets of no size, and a missing scope is no scope.
	a->focusable = b->focusable = true;
	a->set_bounds(5, 5, 5, 5);
	std::vector<gui_widget*> order;
	get_tab_focus_widgets_recursive(root, order, true);
	EXPECT_EQ(order, std::vector<gui_widget*>{b});
	EXPECT_FALSE(gui_tab_std_nav_handler(false, nullptr));
}

TEST_F(GuiFocusNav, AMapsRootIsNotClippedByWhatLiesAboveIt)
{
	// A focusable root lying outside its parent's bounds is still its own map's node, whole.
	auto* lone = new nav_widget(root, 300, 300, 340, 320, true);
	gui_focus_map map;
	map.populate_widget_hierarchy(lone);
	ASSERT_EQ(map.nodes.count(lone), 1u);
	EXPECT_EQ(std::vector<int>(map.nodes[lone].rect, map.nodes[lone].rect + 4), (std::vector<int>{300, 300, 340, 320}));
	// Below the root the walk stops at it.
	auto* inside = new nav_widget(lone, 330, 310, 360, 330, true);
	gui_focus_map inner;
	inner.populate_widget_hierarchy(lone);
	ASSERT_EQ(inner.nodes.count(inside), 1u);
	EXPECT_EQ(std::vector<int>(inner.nodes[inside].rect, inner.nodes[inside].rect + 4),
		(std::vector<int>{330, 310, 340, 320}));
}

TEST_F(GuiFocusNav, SubgroupEntersItsContentOnRelease)
{
	auto* other = new nav_widget(root, 150, 150, 160, 160, true);
	auto* group = new gui_focus_subgroup(0, root, "focus_ring", true);
	group->set_bounds(0, 0, 100, 100);
	auto* content = new nav_widget(group, 0, 0, 100, 100, false);
	new nav_widget(content, 10, 60, 20, 70, true);
	auto* bottom = new nav_widget(content, 10, 10, 20, 20, true);
	ASSERT_TRUE(group->try_take_focus());
	EXPECT_FALSE(group->handle_controller_input(controller_button(1), 8)) << "the enclosing map moves between groups";
	EXPECT_TRUE(group->handle_controller_input(controller_button(11), 8));
	EXPECT_EQ(focus(), group) << "pressing alone does nothing";
	EXPECT_TRUE(group->handle_controller_input(controller_button(11), 16));
	EXPECT_EQ(focus(), bottom) << "released: the content's start node for down (the lowest)";
	// Not focused: a direction moves inside the content; 11 released takes the group back.
	EXPECT_TRUE(group->handle_controller_input(controller_button(3), 8));
	EXPECT_NE(focus(), group);
	EXPECT_NE(focus(), bottom) << "up from the bottom button";
	EXPECT_TRUE(group->handle_controller_input(controller_button(11), 16));
	EXPECT_EQ(focus(), group);
	EXPECT_FALSE(group->handle_controller_input(controller_button(12), 16)) << "focused: the enclosing map's";
	other->try_take_focus();
	EXPECT_TRUE(group->handle_controller_input(controller_button(12), 16));
	EXPECT_EQ(focus(), group);
	gui_focus_subgroup lone(0, nullptr, "focus_ring", true);
	EXPECT_FALSE(lone.can_take_focus());
	EXPECT_FALSE(lone.handle_controller_input(controller_button(11), 16));
}

TEST_F(GuiFocusNav, ControllerTabKey)
{
	gui_widget_controller wc("tabs");
	auto* scope = new nav_widget(nullptr, 0, 0, 100, 100, false);
	wc.set_this_as_my_root_widget(scope);
	auto* a = new nav_widget(scope, 0, 0, 10, 10, true);
	auto* b = new nav_widget(scope, 20, 0, 30, 10, true);
	auto* group = new nav_widget(scope, 40, 0, 90, 50, false, gui_wf_focus_barrier);
	auto* g1 = new nav_widget(group, 40, 0, 50, 10, true);
	auto* g2 = new nav_widget(group, 60, 0, 70, 10, true);
	gui_commander::set_root(&wc);
	EXPECT_EQ(wc.command_debug_name(), "WC:tabs");
	EXPECT_TRUE(wc.handle_keyboard_input(9, 9, 8));
	EXPECT_EQ(focus(), a);
	EXPECT_TRUE(wc.handle_keyboard_input(9, 9, 16)) << "release: consumed";
	EXPECT_EQ(focus(), a);
	EXPECT_TRUE(wc.handle_keyboard_input(9, 9, 8 | 1)) << "Shift+Tab wraps backwards";
	EXPECT_EQ(focus(), b) << "the barrier has no focusable self: b is the last stop";
	EXPECT_FALSE(wc.handle_keyboard_input('a', 65, 8));
	g1->try_take_focus();
	EXPECT_TRUE(wc.handle_keyboard_input(9, 9, 8));
	EXPECT_EQ(focus(), g2) << "inside a barrier, Tab stays within it";
	EXPECT_TRUE(wc.handle_keyboard_input(9, 9, 8));
	EXPECT_EQ(focus(), g1);
	gui_widget_controller parent("outer");
	parent.internal_add_child_widget_controller(&wc, true, nullptr);
	EXPECT_FALSE(wc.handle_keyboard_input(9, 9, 8)) << "a child controller passes Tab up";
	parent.internal_remove_child_widget_controller(&wc, true, nullptr);
	gui_commander::set_root(root);
}

} // namespace
