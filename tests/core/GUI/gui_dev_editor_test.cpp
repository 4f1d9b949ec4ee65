// The GUI editor on the window manager without a real window: its window, the hierarchy and the
// property pane it shows, the split control, the inspector overlay and picking, closing, widgets
// dying under it, and the console commands that open it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/GUI/gui_dev_editor.h"
#include "core/GUI/gui_dev_hierarchy.h"
#include "core/GUI/gui_dev_inspector.h"
#include "core/GUI/gui_dev_property_grid.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_table_dynamic.h"
#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_command.h"
#include "core/ui/mnw.h"
#include "kit/drawn_vertices.h"
#include "kit/gui_recorded.h"

namespace {

// The edited tree: a window's client with a root and two children, the second with a child.
struct edt_client : gui_widget_controller
{
	edt_client() : gui_widget_controller("edited")
	{
		root = new gui_widget(nullptr, 0);
		root->set_bounds(200, 200, 400, 300);
		a = new gui_widget(root, 0);
		a->set_bounds(210, 210, 250, 250);
		b = new gui_widget(root, 0);
		b->set_bounds(260, 210, 390, 290);
		b1 = new gui_widget(b, 0);
		b1->set_bounds(300, 220, 320, 240);
		set_this_as_my_root_widget(root);
	}
	void place()
	{
		root->set_bounds(200, 200, 400, 300);
		a->set_bounds(210, 210, 250, 250);
		b->set_bounds(260, 210, 390, 290);
		b1->set_bounds(300, 220, 320, 240);
	}
	gui_widget *root, *a, *b, *b1;
};

class edt_base : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		gui_test::SetUp();
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(g_window_mgr, 0);
	}
	void TearDown() override
	{
		g_window_mgr->reset_for_tests();
		gui_test::TearDown();
	}
};

class GuiDevEditor : public skv_test::gui_recorded<edt_base>
{
protected:
	edt_client* client = nullptr;
	void SetUp() override
	{
		gui_recorded::SetUp();
		client = new edt_client;
		g_window_mgr->create_window(client, 1, 0, true);
		const int b[4] = {200, 200, 400, 300};
		g_window_mgr->set_window_position(client, b);
		// The window places the client's root: back to the bounds the tests use.
		client->root->set_bounds(200, 200, 400, 300);
	}
	void TearDown() override
	{
		if (client && g_window_mgr->has_window(client))
			g_window_mgr->destroy_window(client, 0);
		delete client;
		gui_recorded::TearDown();
	}
	// One whole GUI frame: controllers, layout, drawing and the end-of-frame deletions.
	void frame()
	{
		const int bounds[4] = {0, 0, 1024, 768};
		gui_widget_controller::begin_widgets_per_frame(bounds);
		gui_widget_controller::monitor_widgets_per_frame(bounds, bounds, nullptr);
		gui_widget_controller::end_widgets_per_frame();
	}
	static int row_of(gui_ui_editor* e, const void* item)
	{
		const auto& rows = e->hierarchy()->contents().rows();
		for (int i = 0; i < (int)rows.size(); ++i)
			if (rows[i].item == item)
				return i;
		return -1;
	}
	// Runs a registered console command with the words typed, as the console does in one frame;
	// true when it finished in that frame.
	static bool run_console(const std::vector<std::string>& typed, size_t template_words)
	{
		CLI_register_base::do_global_registered_commands();
		bool finished = false, found = false;
		for (const command_info_t& c : CLI_command_list())
			if (c.words.size() == template_words &&
				std::equal(c.words.begin(), c.words.begin() + std::min(template_words, typed.size()), typed.begin(),
					[](const std::string& a, const std::string& b) { return a == b || a == "<string>"; }))
			{
				found = true;
				CLI_command_list_t cmds = c.factory->build(nullptr, typed);
				for (auto& cmd : cmds)
				{
					cmd->per_frame();
					finished = cmd->retire();
				}
				break;
			}
		CLI_unregister_builtins();
		EXPECT_TRUE(found);
		return finished;
	}
	static std::vector<gui_widget_controller*> layer(int n) { return g_window_mgr->get_windows_for_layer(n); }
	static bool in_layer(int n, gui_widget_controller* c)
	{
		const auto l = layer(n);
		return std::find(l.begin(), l.end(), c) != l.end();
	}
};

TEST_F(GuiDevEditor, OpensWithOneClosedRowAndShowsAFreshPanePerSelection)
{
	gui_ui_editor* e = gui_ui_editor_open(client->root);
	EXPECT_EQ(g_window_mgr->get_window_title(e), "GUI editor");
	EXPECT_EQ(g_window_mgr->get_window_flags(e), 95);
	int pos[4];
	g_window_mgr->get_window_position(e, pos);
	EXPECT_EQ(std::vector<int>(pos, pos + 4), (std::vector<int>{100, 100, 900, 600}));
	EXPECT_TRUE(in_layer(6, e));
	EXPECT_TRUE(in_layer(6, e->inspector())) << "the overlay is a window of its own";
	// The overlay covers the whole desktop, not one chosen monitor.
	ASSERT_NE(g_window_mgr->get_desktop()->get_frame(e->inspector()), nullptr);
	EXPECT_EQ(g_window_mgr->get_desktop()->get_frame(e->inspector())->m_mode, 3);
	EXPECT_EQ(g_window_mgr->get_desktop()->get_frame(e->inspector())->m_monitor, -1);
	// The overlay's widget goes by the toolkit's name rule, like any plain widget.
	EXPECT_EQ(gui_hierarchy_widget_name(e->inspector()->widget).rfind("Widget class ", 0), 0u);
	EXPECT_EQ(e->hierarchy()->get_root_widget()->get_parent()->get_id(), 0);

	const auto& rows = e->hierarchy()->contents().rows();
	ASSERT_EQ(rows.size(), 1u);
	EXPECT_EQ(rows[0].item, client->root);
	pnl_cell_content c;
	e->hierarchy()->contents().get_nth_cell(1, 0, c);
	EXPECT_EQ(c.disclosure, 4);
	EXPECT_EQ(e->inspector()->selected, nullptr);

	e->hierarchy()->contents().select_cell(1, 0, 0);
	ASSERT_NE(e->property_panel(), nullptr);
	EXPECT_EQ(e->property_panel()->widget(), client->root);
	EXPECT_EQ(e->shown_widget(), client->root);
	EXPECT_EQ(e->inspector()->selected, client->root);
	EXPECT_EQ(e->property_panel()->get_root_widget()->get_parent()->get_id(), 1);
	gui_widget_editor* first = e->property_panel();
	e->hierarchy()->contents().disclose_cell(1, 0);
	EXPECT_EQ(rows.size(), 3u);
	EXPECT_NE(e->property_panel(), first) << "the repeated message builds a fresh pane";
	EXPECT_EQ(e->property_panel()->widget(), client->root);
	EXPECT_NE(std::find(gui_widget_controller::deletion_list().begin(), gui_widget_controller::deletion_list().end(),
				  first),
		gui_widget_controller::deletion_list().end());

	// The table's change postcards (here from the eye of a row) leave the pane as it is.
	gui_widget_editor* shown = e->property_panel();
	e->hierarchy()->contents().get_nth_cell(0, 0, c);
	e->hierarchy()->contents().set_nth_cell(0, 0, c);
	EXPECT_EQ(e->property_panel(), shown);
	e->hierarchy()->contents().set_nth_cell(0, 0, c);

	// The editor's own type shows the edited root; any other type shows nothing.
	gui_hierarchy_selection sel{e, &__gui_ui_editor_info};
	e->ReceiveMessage(4, (long)&sel);
	EXPECT_EQ(e->shown_widget(), client->root);
	sel = {client->a, &__xint_info};
	e->ReceiveMessage(4, (long)&sel);
	EXPECT_EQ(e->shown_widget(), nullptr);
	EXPECT_EQ(e->property_panel(), nullptr);
	EXPECT_EQ(e->inspector()->selected, nullptr);

	// The split starts at 250 and follows control 3; control 2 shows both panes.
	EXPECT_EQ(e->get_control_value(3), 250.0f);
	e->set_control_value(3, 320.0f);
	EXPECT_EQ(e->get_control_value(3), 320.0f);
	EXPECT_EQ(e->get_control_value(2), 1.0f);
	EXPECT_EQ(e->get_control_value(9), 0.0f);
	frame();

	// Closing the editor's window takes the overlay with it.
	gui_widget_hierarchy_inspector* insp = e->inspector();
	g_window_mgr->destroy_window(e, 1);
	frame();
	EXPECT_FALSE(g_window_mgr->has_window(insp));
	EXPECT_TRUE(layer(6).empty());
}

TEST_F(GuiDevEditor, InspectorFramesTheSelectionAndPicksOnlyInPickMode)
{
	gui_ui_editor* e = gui_ui_editor_open(client->root);
	gui_widget_hierarchy_inspector* insp = e->inspector();
	// Laid out once, so the windows have their places; then the tree back at known bounds.
	frame();
	client->place();
	EXPECT_TRUE(insp->show_selection);
	EXPECT_FALSE(insp->show_frames);
	EXPECT_FALSE(insp->select_in_view);

	// Defaults: only the selection is framed (5 quads); other widgets get zero-width bars.
	e->hierarchy()->contents().select_cell(1, 0, 0);
	auto drawn = [&] {
		const size_t from = cb.records.size();
		int b[4] = {0, 0, 1024, 768};
		insp->widget->draw(&dc, b, b);
		dc.stop_using_ctx();
		dc.start_using_ctx();
		return skv_test::drawn_vertices(cb, from);
	};
	auto quads = [&] {
		std::vector<skv_test::drawn_vertex> v = drawn();
		int wide = 0, tinted = 0;
		for (size_t i = 0; i + 5 < v.size(); i += 6)
		{
			if (v[i + 2].x != v[i].x && v[i + 2].y != v[i].y)
				++wide;
			if (v[i].a == 0.1f)
				++tinted;
		}
		return std::pair<int, int>(wide, tinted);
	};
	EXPECT_EQ(quads(), (std::pair<int, int>(5, 1)));
	insp->show_frames = true;
	EXPECT_EQ(quads(), (std::pair<int, int>(5 + 3 * 4, 1))) << "every other visible widget gets 1-pixel bars";
	insp->show_frames = false;
	// A hidden root: nothing at all.
	client->root->set_opacity(0.0f);
	EXPECT_TRUE(drawn().empty());
	client->root->set_opacity(1.0f);

	// Pick mode off: clicks go through. The global mouse position decides where, not the
	// click's coordinates nor the overlay's own hover events.
	const mnw_class saved_mouse = mnw;
	mnw.mx = 310;
	mnw.my = 230;
	insp->widget->hover(10, 10);
	EXPECT_EQ(insp->widget->click_down(310, 230, 0, 1), gui_pass_it_up);
	// Pick mode: the hovered widget is framed yellow, and a click opens the rows down to it.
	insp->select_in_view = true;
	EXPECT_EQ(insp->hovered_widget(), client->b1);
	{
		// Yellow 4-pixel bars around the hovered widget.
		std::vector<skv_test::drawn_vertex> v = drawn();
		int yellow = 0;
		for (size_t i = 0; i + 5 < v.size(); i += 6)
			if (v[i].r == 1 && v[i].g == 1 && v[i].b == 0 && v[i].a == 1)
			{
				++yellow;
				EXPECT_GE(v[i].x, 300.0f);
				EXPECT_LE(v[i + 2].x, 320.0f);
			}
		EXPECT_EQ(yellow, 4);
	}
	EXPECT_EQ(insp->widget->click_down(10, 10, 0, 1), gui_ate_it);
	EXPECT_EQ(e->hierarchy()->contents().get_selection().item, client->b1);
	EXPECT_GE(row_of(e, client->b1), 0) << "every row down to it is open";
	EXPECT_EQ(e->shown_widget(), client->b1);
	// Outside the tree: passed on.
	mnw.mx = mnw.my = 10;
	EXPECT_EQ(insp->widget->click_down(310, 230, 0, 1), gui_pass_it_up);
	mnw = saved_mouse;
	g_window_mgr->destroy_window(e, 1);
	frame();
}

TEST_F(GuiDevEditor, DyingWidgetsLeaveTheRowsThePaneAndThenCloseTheEditor)
{
	gui_ui_editor* e = gui_ui_editor_open(client->root);
	gui_widget_hierarchy_inspector* insp = e->inspector();
	e->hierarchy()->contents().disclose(client->root);
	e->hierarchy()->contents().disclose(client->b);
	e->hierarchy()->contents().set_selection(&__gui_widget_info, client->b1);
	insp->show_frames = true;
	ASSERT_EQ(e->shown_widget(), client->b1);
	frame();

	// A listed, selected child dies: its rows and pane go before the next draw.
	delete client->b;
	client->b = client->b1 = nullptr;
	frame();
	EXPECT_EQ(e->hierarchy()->contents().get_num_rows(), 2);
	EXPECT_EQ(e->shown_widget(), nullptr);
	EXPECT_EQ(e->property_panel(), nullptr);
	EXPECT_EQ(insp->selected, nullptr);

	// The root dies: the editor closes with its overlay.
	g_window_mgr->destroy_window(client, 0);
	delete client;
	client = nullptr;
	frame();
	frame();
	EXPECT_TRUE(layer(6).empty());
	EXPECT_FALSE(g_window_mgr->has_window(insp));
}

TEST_F(GuiDevEditor, ConsoleCommands)
{
	// The tree dump: one line per widget, hidden children on one line.
	client->a->set_opacity(0.0f);
	gui_widget_controller* saved = gui_widget_controller::get_root_controller();
	gui_widget_controller::set_root_controller(client, 0);
	testing::internal::CaptureStdout();
	EXPECT_TRUE(run_console({"gui", "show", "hierarchy"}, 3));
	const std::string dump = testing::internal::GetCapturedStdout();
	gui_widget_controller::set_root_controller(saved, 0);
	char line[256];
	snprintf(line, sizeof line, "    child 0 (hidden; %s %p)\n", client->a->debug_name().c_str(), (void*)client->a);
	EXPECT_NE(dump.find(line), std::string::npos) << dump;
	EXPECT_NE(dump.find("    child 1:\n"), std::string::npos) << dump;
	EXPECT_EQ(dump.find("Widget " + client->a->debug_name()), std::string::npos) << "no descent into hidden ones";

	// Unparsable, unknown or dead addresses open nothing and print nothing.
	auto* dead = new gui_widget(nullptr, 0);
	char dead_text[64];
	snprintf(dead_text, sizeof dead_text, "%p", (void*)dead);
	delete dead;
	gui_widget stray(nullptr, 0);
	char stray_text[64];
	snprintf(stray_text, sizeof stray_text, "%p", (void*)&stray);
	for (std::string word : {std::string("banana"), std::string(""), std::string(dead_text), std::string(stray_text)})
	{
		testing::internal::CaptureStdout();
		EXPECT_TRUE(run_console({"gui", "widget", "edit", word}, 4));
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << word;
		EXPECT_TRUE(layer(6).empty()) << word;
	}
	gui_dev_widget_edit_command({"gui", "widget", "edit"});
	EXPECT_TRUE(layer(6).empty());

	// Picking a window: the picker waits for the click; a click on no window opens nothing.
	EXPECT_TRUE(run_console({"gui", "pick", "window"}, 3)) << "finishes in its frame";
	const auto pickers = layer(6);
	ASSERT_EQ(pickers.size(), 1u) << "the full-desktop picker";
	frame();
	EXPECT_EQ(layer(6).size(), 1u) << "nothing opens before the click";
	pickers[0]->get_root_widget()->click_down(10, 10, 0, 1);
	pickers[0]->get_root_widget()->click_up(10, 10, 0);
	frame();
	frame();
	EXPECT_TRUE(layer(6).empty()) << "a click on no window: the picker goes and no editor opens";

	// A click on a window opens the editor on that window's tree.
	EXPECT_TRUE(run_console({"gui", "pick", "window"}, 3));
	const auto picker = layer(6);
	ASSERT_EQ(picker.size(), 1u);
	const Bbox2 b = client->root->get_bounds();
	const float x = (b.left + b.right) * 0.5f, y = (b.bottom + b.top) * 0.5f;
	picker[0]->get_root_widget()->click_down(x, y, 0, 1);
	picker[0]->get_root_widget()->click_up(x, y, 0);
	frame();
	gui_ui_editor* opened = nullptr;
	for (gui_widget_controller* c : layer(6))
		if (auto* e = dynamic_cast<gui_ui_editor*>(c))
			opened = e;
	ASSERT_NE(opened, nullptr);
	EXPECT_EQ(opened->edited_root(), client->root);
	g_window_mgr->destroy_window(opened, 1);
	frame();
}

} // namespace
