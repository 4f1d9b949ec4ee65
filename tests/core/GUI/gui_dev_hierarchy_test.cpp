// The typed hierarchy: rows from the type callbacks, selection messages, the editing operations,
// the widget-tree registration and the controller's buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <typeinfo>
#include <string>
#include <vector>

#include "core/GUI/gui_dev_hierarchy.h"
#include "core/GUI/gui_table_dynamic.h"
#include "core/GUI/gui_widget.h"
#include "kit/gui_recorded.h"

namespace {

// A plain object tree: every node has a name and children of the node type, except "stranger"
// children whose type is never registered.
struct hdt_node
{
	std::string name;
	std::vector<hdt_node*> kids;
	bool stranger = false;
	~hdt_node()
	{
		for (hdt_node* k : kids)
			delete k;
	}
	hdt_node* add(const std::string& n, bool s = false)
	{
		kids.push_back(new hdt_node{n, {}, s});
		return kids.back();
	}
};

const fieldinfo_t hdt_no_fields[1] = {};
const typeinfo_t hdt_node_info = {"hdt_node", sizeof(hdt_node), 0, hdt_no_fields, 0, nullptr};
const typeinfo_t hdt_stranger_info = {"hdt_stranger", sizeof(hdt_node), 0, hdt_no_fields, 0, nullptr};

struct hdt_log
{
	std::vector<std::string> calls;
	std::vector<int> type_asked_at;
};

hdt_node* hdt_of(void* p) { return static_cast<hdt_node*>(p); }
hdt_log* hdt_log_of(void* ref) { return static_cast<hdt_log*>(ref); }

gui_hierarchy_cbs hdt_callbacks()
{
	gui_hierarchy_cbs c;
	c.child_count = [](void* item, void*) { return (int)hdt_of(item)->kids.size(); };
	c.child_name = [](void* item, int i, void*) { return hdt_of(item)->kids[i]->name; };
	c.child = [](void* item, int i, void*) -> void* { return hdt_of(item)->kids[i]; };
	c.child_type = [](void* item, int i, void* ref) -> const typeinfo_t* {
		hdt_log_of(ref)->type_asked_at.push_back(i);
		return hdt_of(item)->kids[i]->stranger ? &hdt_stranger_info : &hdt_node_info;
	};
	c.insert = [](void* item, int index, void* ref, int* flag) -> void* {
		hdt_node* n = hdt_of(item);
		if (flag)
		{
			*flag = 1;
			return nullptr;
		}
		hdt_log_of(ref)->calls.push_back("insert " + std::to_string(index));
		const std::string name = index < (int)n->kids.size() ? n->kids[index]->name + " copy" : "fresh";
		return n->add(name);
	};
	c.remove = [](void* item, int index, void* ref, int* flag) {
		if (flag)
		{
			*flag = 1;
			return;
		}
		hdt_log_of(ref)->calls.push_back("remove " + std::to_string(index));
		hdt_node* n = hdt_of(item);
		delete n->kids[index];
		n->kids.erase(n->kids.begin() + index);
	};
	c.rename = [](void* item, const std::string& name, void*) { hdt_of(item)->name = name; };
	c.swap = [](void* item, int a, int b, void* ref) {
		hdt_log_of(ref)->calls.push_back("swap " + std::to_string(a) + " " + std::to_string(b));
		std::swap(hdt_of(item)->kids[a], hdt_of(item)->kids[b]);
	};
	return c;
}

struct hdt_listener : UTL_listener
{
	std::vector<std::pair<void*, const typeinfo_t*>> got;
	std::vector<long> msgs;
	void ReceiveMessage(long msg, long param) override
	{
		msgs.push_back(msg);
		if (msg == 4)
		{
			const auto* p = reinterpret_cast<const gui_hierarchy_selection*>(param);
			got.push_back({p->item, p->type});
		}
	}
};

class GuiDevHierarchy : public skv_test::gui_recorded<>
{
protected:
	hdt_node root{"root"};
	hdt_log log;
	hdt_listener heard;
	gui_hierarchy_contents table{&root, &hdt_node_info, 4, heard.make_postcard(5, 0), heard.make_postcard(6, 1),
		heard.make_postcard(7, 0)};

	void SetUp() override
	{
		gui_recorded::SetUp();
		hdt_node* a = root.add("a");
		a->add("a1");
		a->add("a2")->add("deep");
		root.add("b");
		root.add("s", true)->add("under stranger");
		table.register_type(&hdt_node_info, hdt_callbacks(), &log);
		table.rebuild_cache();
		table.AddListener(&heard);
	}
	// The names from the top of the list down (row 0 is drawn lowest).
	std::vector<std::string> names_top_down() const
	{
		std::vector<std::string> out;
		for (auto it = table.rows().rbegin(); it != table.rows().rend(); ++it)
			out.push_back(std::string(it->level * 2, ' ') + it->name);
		return out;
	}
	int row_of(const std::string& name) const
	{
		for (int i = 0; i < (int)table.rows().size(); ++i)
			if (table.rows()[i].name == name)
				return i;
		return -1;
	}
	void open(const std::string& name) { table.disclose_cell(1, row_of(name)); }
};

TEST_F(GuiDevHierarchy, RowsAreReversedRootOpenOthersClosedStrangersLeftOut)
{
	using strings = std::vector<std::string>;
	EXPECT_EQ(names_top_down(), (strings{"a", "b"})) << "the stranger goes with its subtree";
	EXPECT_EQ(table.rows().front().name, "b") << "row 0 is the last in depth-first order";
	pnl_cell_content c;
	table.get_nth_cell(1, row_of("a"), c);
	EXPECT_EQ(c.disclosure, 4);
	EXPECT_EQ(c.type, 1);
	EXPECT_EQ(c.editable, 1);
	table.get_nth_cell(0, row_of("a"), c);
	EXPECT_EQ(c.type, 0) << "no visibility callback: a reset cell";
	open("a");
	open("a2");
	EXPECT_EQ(names_top_down(), (strings{"a", "  a1", "  a2", "    deep", "b"}));
	table.get_nth_cell(1, row_of("a"), c);
	EXPECT_EQ(c.disclosure, 2);
	table.get_nth_cell(1, row_of("deep"), c);
	EXPECT_EQ(c.indent_level, 2);
	EXPECT_EQ(table.get_num_columns(), 2);
	EXPECT_EQ(table.get_nth_header(1), "Name");

	// A type without child count: its row has no triangle and nothing is listed below it.
	table.register_type(&hdt_stranger_info, gui_hierarchy_cbs{}, &log);
	table.rebuild_cache();
	ASSERT_GE(row_of("s"), 0);
	EXPECT_EQ(row_of("under stranger"), -1);
	table.get_nth_cell(1, row_of("s"), c);
	EXPECT_EQ(c.disclosure, 5);
	EXPECT_EQ(c.editable, 0);
	EXPECT_FALSE(table.rows_stale());
	// Siblings reordered elsewhere: the same objects in another order are stale rows.
	std::swap(root.kids[0], root.kids[1]);
	EXPECT_TRUE(table.rows_stale());
	std::swap(root.kids[0], root.kids[1]);

	// A root type without handler lists nothing.
	gui_hierarchy_contents bare(&root, &hdt_stranger_info, 4, {}, {}, {});
	bare.register_type(&hdt_node_info, hdt_callbacks(), &log);
	bare.rebuild_cache();
	EXPECT_EQ(bare.get_num_rows(), 0);
}

TEST_F(GuiDevHierarchy, SelectionMessagesRepeatAfterARebuildAndClearWhenTheObjectGoes)
{
	hdt_node* b = root.kids[1];
	table.select_cell(1, row_of("b"), 0);
	ASSERT_EQ(heard.got.size(), 1u);
	EXPECT_EQ(heard.got[0].first, b);
	EXPECT_EQ(heard.got[0].second, &hdt_node_info);
	table.select_cell(1, row_of("b"), 0);
	EXPECT_EQ(heard.got.size(), 1u) << "the same object again sends nothing";
	table.rebuild_cache();
	ASSERT_EQ(heard.got.size(), 2u) << "a rebuild that keeps the row repeats the message";
	EXPECT_EQ(heard.got[1].first, b);
	int row = 0, col = 0;
	table.get_row_col_of_selection(row, col);
	EXPECT_EQ(row, row_of("b"));
	EXPECT_EQ(col, 1);
	pnl_cell_content c;
	table.get_nth_cell(1, row_of("b"), c);
	EXPECT_EQ(c.selected, 1);

	// Gone from the rows: deselected with {null, null}.
	delete root.kids[1];
	root.kids.erase(root.kids.begin() + 1);
	EXPECT_TRUE(table.rows_stale());
	// Until the rebuild its row is still listed, but no operation finds it among the children.
	EXPECT_FALSE(table.can_up_now());
	EXPECT_FALSE(table.can_delete_now());
	EXPECT_FALSE(table.can_dupe_now());
	table.rebuild_cache();
	EXPECT_FALSE(table.rows_stale());
	ASSERT_EQ(heard.got.size(), 3u);
	EXPECT_EQ(heard.got[2].first, nullptr);
	EXPECT_EQ(heard.got[2].second, nullptr);
	table.get_row_col_of_selection(row, col);
	EXPECT_EQ(row, -1);
}

TEST_F(GuiDevHierarchy, EditingOperations)
{
	// Nothing selected: add works on the root and selects the new child.
	EXPECT_TRUE(table.can_add_now());
	EXPECT_FALSE(table.can_delete_now());
	EXPECT_FALSE(table.can_up_now());
	table.do_add_now();
	ASSERT_EQ(root.kids.size(), 4u);
	EXPECT_EQ(root.kids[3]->name, "fresh");
	EXPECT_EQ(table.get_selection().item, root.kids[3]);
	EXPECT_EQ(heard.msgs, (std::vector<long>{5, 6, 4, 4})) << "before, after, the selection, its repeat";

	// First child up and last child down are refused.
	table.set_selection(&hdt_node_info, root.kids[0]);
	EXPECT_FALSE(table.can_up_now());
	EXPECT_TRUE(table.can_down_now());
	table.set_selection(&hdt_node_info, root.kids[3]);
	EXPECT_TRUE(table.can_up_now());
	EXPECT_FALSE(table.can_down_now());
	const size_t calls = log.calls.size();
	table.do_down_now();
	EXPECT_EQ(log.calls.size(), calls) << "the last child does not move down";

	// Up: the moved object stays selected at its new index.
	hdt_node* fresh = root.kids[3];
	table.do_up_now();
	EXPECT_EQ(log.calls.back(), "swap 2 3");
	EXPECT_EQ(root.kids[2], fresh);
	EXPECT_EQ(table.get_selection().item, fresh);

	// Duplicate: the copy is selected and its type is asked at the count before the copy.
	log.type_asked_at.clear();
	table.set_selection(&hdt_node_info, root.kids[0]);
	table.do_dupe_now();
	ASSERT_EQ(root.kids.size(), 5u);
	EXPECT_EQ(root.kids[4]->name, "a copy");
	EXPECT_EQ(table.get_selection().item, root.kids[4]);
	ASSERT_FALSE(log.type_asked_at.empty());
	EXPECT_EQ(log.type_asked_at.front(), 4);

	// Delete: gone and nothing selected.
	table.do_delete_now();
	EXPECT_EQ(root.kids.size(), 4u);
	EXPECT_EQ(table.get_selection().item, nullptr);

	// Renaming through the name cell: before, after, then the rows show the new name.
	heard.msgs.clear();
	pnl_cell_content named;
	named.text = "renamed";
	table.set_nth_cell(1, row_of("b"), named);
	EXPECT_GE(row_of("renamed"), 0);
	ASSERT_GE(heard.msgs.size(), 2u);
	EXPECT_EQ(heard.msgs[0], 5);
	EXPECT_EQ(heard.msgs[1], 6);

	// Inside an opened child the parent is found from the rows.
	open("a");
	table.set_selection(&hdt_node_info, root.kids[0]->kids[1]);
	EXPECT_EQ(table.get_parent_for_item(root.kids[0]->kids[1]), row_of("a"));
	EXPECT_TRUE(table.can_up_now());
	table.do_up_now();
	EXPECT_EQ(root.kids[0]->kids[0]->name, "a2");
}

// A widget whose debug name is empty.
struct hdt_nameless : gui_widget
{
	using gui_widget::gui_widget;
	std::string debug_name() override { return {}; }
	std::string get_text() override { return "label"; }
};

TEST_F(GuiDevHierarchy, WidgetTreesNameRowsAndToggleVisibility)
{
	// An empty debug name: the class, id, address and text instead.
	hdt_nameless nameless(3, nullptr, 0);
	char fallback[256];
	snprintf(fallback, sizeof fallback, "Widget class %s:%d-%p %s", typeid(nameless).name(), 3, (void*)&nameless,
		"label");
	EXPECT_EQ(gui_hierarchy_widget_name(&nameless), fallback);

	gui_widget top(nullptr, 0);
	auto* named = new gui_widget(7, &top, 0);
	auto* half = new gui_widget(&top, 0);
	half->set_opacity(0.5f);

	gui_hierarchy_contents wt(&top, &__gui_widget_info, 4, {}, {}, {});
	setup_gui_hierarchy(&wt, nullptr);
	wt.rebuild_cache();
	ASSERT_EQ(wt.get_num_rows(), 2);
	char want[256];
	snprintf(want, sizeof want, "Widget class %s:%d-%p %s", typeid(*named).name(), 7, (void*)named, "");
	EXPECT_EQ(wt.rows()[1].name, want);
	EXPECT_EQ(gui_hierarchy_widget_name(named), want);

	pnl_cell_content c;
	wt.get_nth_cell(0, 0, c);
	EXPECT_EQ(c.type, 8);
	EXPECT_EQ(c.int_value, 0) << "0.5 is not below 0.5";
	// At exactly 0.5 the toggle shows it.
	wt.set_nth_cell(0, 0, c);
	EXPECT_EQ(half->get_own_opacity(), 1.0f);
	wt.set_nth_cell(0, 0, c);
	EXPECT_EQ(half->get_own_opacity(), 0.0f);
	wt.get_nth_cell(0, 0, c);
	EXPECT_EQ(c.int_value, 1);

	// No insert, remove or swap for widgets: nothing is possible.
	wt.set_selection(&__gui_widget_info, named);
	EXPECT_FALSE(wt.can_add_now());
	EXPECT_FALSE(wt.can_delete_now());
	EXPECT_FALSE(wt.can_dupe_now());
	EXPECT_FALSE(wt.can_up_now());
	EXPECT_FALSE(wt.can_down_now());
}

struct hdt_broadcaster : UTL_broadcaster
{
};

TEST_F(GuiDevHierarchy, ControllerButtonsFollowTheTableAndAnyMessageRebuilds)
{
	hdt_broadcaster changes;
	hdt_node tree{"tree"};
	tree.add("x");
	tree.add("y");
	hdt_log clog;
	auto made = gui_make_hierarchy_editor(
		[](gui_hierarchy_table_interface* t, void* ref) { t->register_type(&hdt_node_info, hdt_callbacks(), ref); },
		&clog, &tree, &hdt_node_info, nullptr, 4, &changes, {}, {}, {});
	auto* c = static_cast<gui_hierarchy_controller_internal*>(made.controller);
	EXPECT_EQ(made.hierarchy, &c->contents());
	EXPECT_EQ(c->contents().get_num_rows(), 2);
	EXPECT_EQ(c->table()->get_root_widget()->get_parent()->get_id(), 6) << "the table sits in placeholder 6";

	// Nothing selected: only add (2) is possible; ids outside 1..5 are enabled.
	const bool none[6] = {true, false, true, false, false, false};
	for (int id = 1; id <= 5; ++id)
		EXPECT_EQ(c->is_cmnd_btn_enabled(id), none[id]) << id;
	EXPECT_TRUE(c->is_cmnd_btn_enabled(42));
	made.hierarchy->set_selection(&hdt_node_info, tree.kids[1]);
	const bool last[6] = {true, true, true, true, true, false};
	for (int id = 1; id <= 5; ++id)
		EXPECT_EQ(c->is_cmnd_btn_enabled(id), last[id]) << id;
	c->btn_command_received(4);
	EXPECT_EQ(tree.kids[0]->name, "y");

	// A change made elsewhere shows after any message of the broadcaster.
	tree.add("z");
	EXPECT_EQ(c->contents().get_num_rows(), 2);
	changes.BroadcastMessage(12345, 0);
	EXPECT_EQ(c->contents().get_num_rows(), 3);

	// Each button does its own operation: down, duplicate, delete, add; other ids nothing.
	auto names = [&] {
		std::vector<std::string> out;
		for (hdt_node* k : tree.kids)
			out.push_back(k->name);
		return out;
	};
	using strings = std::vector<std::string>;
	ASSERT_EQ(names(), (strings{"y", "x", "z"}));
	c->btn_command_received(5);
	EXPECT_EQ(names(), (strings{"x", "y", "z"}));
	EXPECT_EQ(c->contents().get_selection().item, tree.kids[1]) << "the moved object stays selected";
	c->btn_command_received(3);
	EXPECT_EQ(names(), (strings{"x", "y", "z", "y copy"}));
	c->btn_command_received(1);
	EXPECT_EQ(names(), (strings{"x", "y", "z"}));
	EXPECT_EQ(c->contents().get_selection().item, nullptr);
	c->btn_command_received(2);
	EXPECT_EQ(names(), (strings{"x", "y", "z", "fresh"}));
	c->btn_command_received(42);
	EXPECT_EQ(names(), (strings{"x", "y", "z", "fresh"}));
	delete c;

	// On a widget tree all five stay disabled, whatever is selected.
	gui_widget top(nullptr, 0);
	new gui_widget(&top, 0);
	new gui_widget(&top, 0);
	gui_hierarchy_controller_internal wc(setup_gui_hierarchy, nullptr, &top, &__gui_widget_info, nullptr, 4, nullptr,
		{}, {}, {});
	for (int pick = 0; pick < 2; ++pick)
	{
		wc.contents().set_selection(&__gui_widget_info, top.get_nth_child(pick));
		for (int id = 1; id <= 5; ++id)
			EXPECT_FALSE(wc.is_cmnd_btn_enabled(id)) << id;
		// A press anyway changes nothing.
		gui_widget* first = top.get_nth_child(0);
		for (int id = 1; id <= 5; ++id)
			wc.btn_command_received(id);
		EXPECT_EQ(top.count_children(), 2);
		EXPECT_EQ(top.get_nth_child(0), first);
		EXPECT_EQ(wc.contents().get_selection().item, top.get_nth_child(pick));
	}
}

} // namespace
