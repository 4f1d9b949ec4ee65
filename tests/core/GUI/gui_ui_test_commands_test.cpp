// The console's UI test commands over small trees of real widgets and controllers: the search
// order and its filters, the click state machine frame by frame (refusals, notices, failures,
// transitions, widgets destroyed mid-click), check boxes, the text checks and dumps; then screens in
// floating windows for the waits, the screen checks, the pop-out and window frames.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/CLI/CLI_ui_commands.h"
#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_table.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/gui_transition_container.h"
#include "core/GUI/gui_ui_test_hooks.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/types/hl_string.h"
#include "core/types/ytim_state.h"
#include "core/ui/wmgr_test_util.h"
#include "core/ui/ytim.h"
#include "kit/cli_ui_session.h"
#include "kit/gui_recorded.h"
#include "kit/gui_test_providers.h"

namespace {

int s_uit_frame = 0;

// Logs presses and releases with the frame they came in; eats presses while eats holds.
struct uit_probe : gui_widget
{
	uit_probe(gui_widget* parent, std::string text, std::vector<std::string>* log, int l, int b, int r, int t)
		: gui_widget(parent, 0), text(std::move(text)), log(log)
	{
		set_bounds(l, b, r, t);
	}
	std::string get_text() override { return text; }
	std::map<std::string, Bbox2> get_synthetic_click_items() const override { return items; }
	gui_event_result click_down(float x, float y, int, int clicks) override
	{
		log->push_back(stl_printf("%s down %g %g x%d @%d", text.c_str(), x, y, clicks, s_uit_frame));
		return eats ? gui_ate_it : gui_pass_it_up;
	}
	void click_up(float x, float y, int) override
	{
		log->push_back(stl_printf("%s up %g %g @%d", text.c_str(), x, y, s_uit_frame));
	}

	std::string text;
	std::vector<std::string>* log;
	std::map<std::string, Bbox2> items;
	bool eats = true;
};

// A screen's data: command counts per id, one disabled command, check-box values.
struct uit_screen : gui_widget_controller
{
	explicit uit_screen(const std::string& name) : gui_widget_controller(name)
	{
		root = new gui_widget(nullptr, 0);
		root->set_bounds(0, 0, 640, 480);
		set_this_as_my_root_widget(root);
	}
	void btn_command_received(int id) override { ++commands[id]; }
	bool is_cmnd_btn_enabled(int id) override { return id != disabled_id; }
	float get_control_value(int id) override { return values[id]; }
	void set_control_value(int id, float v) override { values[id] = v; }

	gui_widget* root;
	std::map<int, int> commands;
	std::map<int, float> values;
	int disabled_id = -1;
};

class GuiUiCommands : public skv_test::gui_recorded<>
{
protected:
	void SetUp() override
	{
		gui_recorded::SetUp();
		// The commands read the frame clock; it is the program's own here, whatever ran before.
		ytim_set_clock(&ytim);
		saved_time = ytim.real_time;
		ytim.real_time = 50.0;
		s_uit_frame = 0;
		gui_install_ui_test_hooks();
		gui_widget_controller::set_root_controller(&screen, 0);
	}
	void TearDown() override
	{
		gui_widget_controller::set_root_controller(nullptr, 0);
		ytim.real_time = saved_time;
		gui_recorded::TearDown();
	}

	// One frame as the main loop runs it: the console's step, then the GUI's frame (deferred
	// releases run at its end).
	void frame(double dt = 1.0 / 60.0)
	{
		++s_uit_frame;
		ytim.real_time += dt;
		session.step();
		const int bounds[4] = {0, 0, 640, 480};
		gui_widget_controller::begin_widgets_per_frame(bounds);
		gui_widget_controller::end_widgets_per_frame();
	}
	// Frames until the queue is empty; the frame in which it emptied (0 after max frames).
	int run(int max_frames = 60)
	{
		for (int i = 0; i < max_frames; ++i)
		{
			frame();
			if (!session.busy())
				return s_uit_frame;
		}
		return 0;
	}
	int frames_for(const std::string& line)
	{
		EXPECT_TRUE(session.line(line)) << line;
		s_uit_frame = 0;
		return run();
	}

	gui_action_button* button(gui_widget* parent, const std::string& label, int id, int l, int b)
	{
		auto* w = new gui_action_button(parent, "button_minor_disableable.png", "", id, true, true, &screen,
			gui_font_style_info(5, 51), 0, false, 0);
		w->set_all_label(label);
		w->set_bounds(l, b, l + 100, b + 30);
		return w;
	}
	gui_toggle_button* toggle(const std::string& label, int id, int l, int b)
	{
		auto* w = new gui_toggle_button(screen.root, "dg_checkbox.png", "", id, true, false, &screen,
			gui_font_style_info(5, 51), 0);
		w->set_all_label(label);
		w->set_bounds(l, b, l + 120, b + 20);
		return w;
	}
	gui_edit_text* field(gui_widget* parent, int l, int b)
	{
		auto* f = new gui_edit_text(9, &text_source, font_from_enum(9), parent, 0, edit_scroll_single_line, 40, 4,
			"fill_box_text.png", {});
		f->set_bounds(l, b, l + 120, b + 24);
		return f;
	}
	std::vector<std::string> texts_of(const std::string& needle, const std::string& scope = {})
	{
		llvm::SmallVector<gui_widget*, 8> found;
		get_widgets_by_text(needle, scope, found);
		std::vector<std::string> out;
		for (gui_widget* w : found)
		{
			auto* f = dynamic_cast<gui_edit_text*>(w);
			out.push_back(f ? "field:" + f->get_debug_identifier() : w->get_text());
		}
		return out;
	}

	double saved_time = 0;
	uit_screen screen{"Main Screen"};
	skv_test::test_text_provider text_source;
	std::vector<std::string> log;
	skv_test::cli_ui_session session;
};

using strings = std::vector<std::string>;

// One column of selectable text cells; logs the selections the table makes.
struct uit_regions : pnl_table_content
{
	std::vector<std::string> names{"Alps", "Andes", "Rockies"};
	std::vector<std::string> log;

	int get_num_columns() const override { return 1; }
	int get_num_rows() const override { return (int)names.size(); }
	void get_nth_cell(int, int row, pnl_cell_content& out) const override
	{
		out.type = 1;
		out.text = names[(size_t)row];
		out.selectable = 1;
	}
	void set_nth_cell(int, int, const pnl_cell_content&) override {}
	void select_cell(int col, int row, int) override { log.push_back(stl_printf("select %d %d", col, row)); }
	void disclose_cell(int, int) override {}
	std::string get_nth_header(int) const override { return "Region"; }
	bool can_drag_to(int) const override { return false; }
	void do_drag_to(int) override {}
	int external_drag(int, int, float, float, float*, int) override { return 0; }
};

// A typed line as the checks print it: its words without their quotes.
std::string echoed(std::string line)
{
	std::erase(line, '"');
	return line;
}

TEST_F(GuiUiCommands, SearchOrderAndWhatItLeavesOut)
{
	button(screen.root, "Install now", 2, 10, 400)->set_help_tip("Search the catalogue, then install");
	gui_action_button* install = button(screen.root, "Install", 1, 10, 440);
	install->set_help_tip("Install the selected scenery");
	// A hidden pane: its exact match is never listed.
	auto* hidden = new gui_widget(screen.root, 0);
	hidden->set_bounds(300, 300, 600, 400);
	hidden->set_opacity(0.0f);
	button(hidden, "Install", 3, 310, 310);
	// An empty menu's placeholder face is never matched; its real entries are.
	auto* menu = new uit_probe(screen.root, "", &log, 10, 10, 200, 100);
	menu->items = {{"\xE2\x97\x95 \xE2\x97\xA1 \xE2\x97\x95", {10, 10, 200, 50}}, {"Region", {10, 50, 200, 100}}};
	// A panel owned by its own controller, and an empty search field with only a placeholder.
	auto* panel = new uit_screen("Scenery Panel"); // the screen deletes it
	screen.internal_add_child_widget_controller(panel, false, screen.root);
	panel->root->set_parent(screen.root);
	panel->root->set_bounds(300, 10, 600, 200);
	new uit_probe(panel->root, "Region list", &log, 310, 20, 400, 60);
	field(screen.root, 10, 200)->set_placeholder_text("Search");
	text_source.text = "";

	struct row
	{
		const char* needle;
		const char* scope;
		strings expected;
	};
	const row rows[] = {
		// Exact, then starts-with; then both again for their help tips, in tree order.
		{"Install", "", {"Install", "Install now", "Install now", "Install"}},
		// Any case, then starts-with in any case; the help tips.
		{"install", "", {"Install", "Install now", "Install now", "Install"}},
		{"\xE2\x97\xA1", "", {}},
		{"Region", "", {"", "Region list"}}, // the menu by its entry, then the panel's text
		{"region", "scenery panel", {"Region list"}},
		{"Search", "", {"Install now", "field:Search"}}, // the field after the help tips
		{"sea", "", {"Install now", "field:Search"}},
	};
	for (const row& r : rows)
		EXPECT_EQ(texts_of(r.needle, r.scope), r.expected) << r.needle << " in '" << r.scope << "'";

	// The empty needle: empty texts first, then every other visible widget, then every widget again
	// for its (empty) help tip and every button for its picture name; the field last.
	const strings all = texts_of("");
	ASSERT_FALSE(all.empty());
	EXPECT_EQ(all.front(), "") << "widgets with empty texts first";
	EXPECT_EQ(std::count(all.begin(), all.end(), "Install"), 3);
	EXPECT_EQ(std::count(all.begin(), all.end(), "Region list"), 2);
}

TEST_F(GuiUiCommands, ClickPressesInFrameTwoReleasesInFourAndFinishesInSeven)
{
	new uit_probe(screen.root, "Go", &log, 100, 100, 200, 140);
	EXPECT_EQ(frames_for("click Go"), 7);
	EXPECT_EQ(log, (strings{"Go down 150 120 x1 @2", "Go up 150 120 @4"}));
	EXPECT_EQ(session.take(), "");

	log.clear();
	EXPECT_EQ(frames_for("double_click Go"), 7);
	EXPECT_EQ(log, (strings{"Go down 150 120 x2 @2", "Go up 150 120 @4"}));

	// A refused press: the next candidate gets its try in the next frame.
	log.clear();
	auto* refuses = new uit_probe(screen.root, "Next", &log, 0, 0, 10, 10);
	refuses->eats = false;
	new uit_probe(screen.root, "Next step", &log, 20, 0, 30, 10);
	EXPECT_EQ(frames_for("click Next"), 8);
	EXPECT_EQ(log, (strings{"Next down 5 5 x1 @2", "Next step down 25 5 x1 @3", "Next step up 25 5 @5"}));
	EXPECT_EQ(session.take(), "");

	// An entry of a menu is pressed on the entry itself.
	log.clear();
	auto* menu = new uit_probe(screen.root, "Region: Alps", &log, 300, 0, 500, 200);
	menu->items = {{"Alps", {300, 100, 500, 120}}, {"Andes", {300, 120, 500, 140}}};
	EXPECT_EQ(frames_for("click Andes"), 7);
	EXPECT_EQ(log, (strings{"Region: Alps down 400 130 x1 @2", "Region: Alps up 400 130 @4"}));

	// A table's cell is pressed at the cell: the table selects that row.
	delete menu;
	uit_regions regions;
	auto* table = new pnl_table(&regions, gui_table_drawing_policy(0), screen.root);
	table->set_bounds(300, 200, 500, 400);
	frame();
	EXPECT_EQ(frames_for("click Rockies"), 7);
	const std::map<std::string, Bbox2> cells = table->get_synthetic_click_items();
	ASSERT_EQ(cells.count("Rockies"), 1u);
	EXPECT_EQ(regions.log, (strings{"select 0 2"}));
	delete table;
}

TEST_F(GuiUiCommands, AnEmptyTextPressesTheFirstRealEntry)
{
	// The empty text starts every entry: the first one that is not the placeholder face is
	// pressed, not the middle of the menu. The root comes first and refuses the press.
	auto* menu = new uit_probe(screen.root, "", &log, 300, 0, 500, 200);
	menu->items = {{"Alps", {300, 100, 500, 120}}, {"\xE2\x97\x95 \xE2\x97\xA1 \xE2\x97\x95", {300, 0, 500, 20}}};
	EXPECT_EQ(frames_for("click \"\""), 8);
	EXPECT_EQ(log, (strings{" down 400 110 x1 @3", " up 400 110 @5"}));
}

TEST_F(GuiUiCommands, NoticesFailuresAndSilence)
{
	button(screen.root, "OK", 1, 10, 10);
	auto* dialog = new gui_widget(screen.root, 0);
	dialog->set_bounds(300, 300, 600, 400);
	button(dialog, "OK", 2, 310, 310);

	EXPECT_EQ(frames_for("click OK"), 7);
	EXPECT_EQ(screen.commands, (std::map<int, int>{{1, 1}}));
	EXPECT_EQ(session.take(), "NOTICE: Skipping clicking on widgets with text:\nNOTICE: \tOK\n"
							  "NOTICE: In favor of widget with text:\nNOTICE: \tOK\n");

	EXPECT_EQ(frames_for("click Cancel"), 2);
	EXPECT_EQ(session.take(), "click Cancel\nTest failed: expected Text \"Cancel\" in the widget hierarchy, but found "
							  "it was missing\nERROR: Failed to find anything we could click on\n");
	EXPECT_EQ(session.alerts.seen.size(), 1u);

	EXPECT_EQ(frames_for("click_if_exists Cancel"), 2);
	EXPECT_EQ(session.take(), "");
	EXPECT_EQ(session.alerts.seen.size(), 1u);

	// Every candidate refuses: one try per frame, then the error line.
	log.clear();
	for (int i = 0; i < 2; ++i)
		(new uit_probe(screen.root, "Busy", &log, 0, 0, 10, 10))->eats = false;
	EXPECT_EQ(frames_for("click Busy"), 4);
	EXPECT_EQ(log.size(), 2u);
	EXPECT_EQ(session.take(), "ERROR: Failed to find anything we could click on\n");
}

TEST_F(GuiUiCommands, ClickWaitsForTheTransitionItStarted)
{
	auto* box = new gui_transition_container(0, screen.root);
	box->set_bounds(0, 0, 640, 480);
	auto* first = new gui_widget(nullptr, 0);
	box->init_contents({first, nullptr});
	// The probe's release slides in a second page for half a second.
	struct pusher : uit_probe
	{
		using uit_probe::uit_probe;
		void click_up(float x, float y, int b) override
		{
			uit_probe::click_up(x, y, b);
			box->queue_xon({new gui_widget(nullptr, 0), nullptr}, {1, 0.5f},
				[](gui_xon_content gone) { delete gone.first; });
		}
		gui_transition_container* box = nullptr;
	};
	auto* p = new pusher(first, "Continue", &log, 10, 10, 110, 40);
	p->box = box;
	frame(); // the first layout places the page
	const int finished = frames_for("click Continue");
	EXPECT_EQ(log, (strings{"Continue down 60 25 x1 @2", "Continue up 60 25 @4"}));
	// Half a second at 60 frames a second after the release in frame 4; without a transition 7.
	EXPECT_GE(finished, 4 + 30);
	EXPECT_LE(finished, 4 + 34);
	EXPECT_TRUE(box->finished());
}

TEST_F(GuiUiCommands, WidgetsDestroyedMidClickAreNeverReached)
{
	// Destroyed after the press: no release, and the command still finishes.
	auto* gone = new uit_probe(screen.root, "Vanish", &log, 0, 0, 10, 10);
	ASSERT_TRUE(session.line("click Vanish"));
	frame();
	frame();
	EXPECT_EQ(log, (strings{"Vanish down 5 5 x1 @2"}));
	delete gone;
	EXPECT_EQ(run(), 7);
	EXPECT_EQ(log.size(), 1u);

	// Destroyed between the gathering and the press: the next candidate is pressed instead.
	log.clear();
	auto* first = new uit_probe(screen.root, "Twin", &log, 0, 0, 10, 10);
	new uit_probe(screen.root, "Twin", &log, 20, 0, 30, 10);
	ASSERT_TRUE(session.line("click Twin"));
	s_uit_frame = 0;
	frame();
	delete first;
	EXPECT_EQ(run(), 7);
	EXPECT_EQ(log, (strings{"Twin down 25 5 x1 @2", "Twin up 25 5 @4"}));
}

TEST_F(GuiUiCommands, CheckAndUncheckClickOnlyBoxesInTheOtherState)
{
	toggle("Remember me", 7, 10, 10);
	toggle("Remember region", 8, 10, 40);
	screen.values[8] = 1.0f;
	struct row
	{
		const char* line;
		std::map<int, float> after;
		const char* printed;
	};
	const row rows[] = {
		{"check remember", {{7, 1.0f}, {8, 1.0f}}, ""},
		{"check \"Remember me\"", {{7, 1.0f}, {8, 1.0f}}, ""}, // already checked: nothing, silently
		{"uncheck region", {{7, 1.0f}, {8, 0.0f}}, ""},
		{"check Forget", {{7, 1.0f}, {8, 0.0f}},
			"check Forget\nTest failed: expected checkbox with text \"Forget\", but found it was missing\n"},
	};
	for (const row& r : rows)
	{
		ASSERT_TRUE(session.line(r.line));
		run();
		EXPECT_EQ(screen.values, r.after) << r.line;
		EXPECT_EQ(session.take(), r.printed) << r.line;
	}
}

TEST_F(GuiUiCommands, TextChecksAndDumps)
{
	gui_action_button* next = button(screen.root, "Next", 1, 10, 10);
	next->set_help_tip("Go on to the next step");
	button(screen.root, "Back", 2, 10, 50);
	screen.disabled_id = 2;
	(new gui_text(4, &text_source, 5, 51, screen.root, false))->set_bounds(10, 100, 200, 120);
	text_source.text = "Welcome aboard";
	field(screen.root, 300, 10)->set_debug_identifier("user name");
	field(screen.root, 300, 50)->set_placeholder_text("Search");
	field(screen.root, 300, 90);
	auto* iconic = new gui_action_button(screen.root, "icon_gear.png", "", 3, false, false, &screen,
		gui_font_style_info(5, 51), 0, false, 0);
	iconic->set_bounds(500, 400, 530, 430);

	struct row
	{
		const char* line;
		const char* report;
	};
	const row rows[] = {
		{"expect text Welcome enabled", "Test succeeded: found \"Welcome\" in Main Screen->Welcome aboard"},
		{"expect text Back disabled", "Test succeeded: found \"Back\" in Main Screen->Back"},
		{"expect text Next disabled",
			"Test failed: expected \"Next\" visible and enabled, but found \"Next\" in widget hierarchy"},
		{"expect text Back hidden in Nowhere", "Test succeeded: found \"Back\" not in Nowhere"},
		// Help tips are searched without the scope.
		{"expect text Next hidden in Nowhere", "Test failed: expected \"Next\" hidden, but found \"Next\" in Nowhere"},
		{"expect text Missing", "Test failed: expected \"Missing\" visible, but found \"Missing\" not in widget hierarchy"},
		{"pop_out Nowhere",
			"Test failed: expected \"Nowhere\" visible, but found \"Nowhere\" missing from the widget hierarchy"},
		// A screen without a floating window anywhere up its chain is not in the hierarchy.
		{"expect ui \"Main Screen\"",
			"Test failed: expected \"Main Screen\" visible, but found \"Main Screen\" not in WC hierarchy"},
		{"expect ui \"Main Screen\" hidden", "Test succeeded: found \"Main Screen\" not in WC hierarchy"},
	};
	for (const row& r : rows)
	{
		ASSERT_TRUE(session.line(r.line));
		testing::internal::CaptureStdout();
		frame();
		const std::string printed = testing::internal::GetCapturedStdout();
		const std::string out = session.take();
		EXPECT_EQ(out.rfind(echoed(r.line) + "\n" + r.report + "\n", 0), 0u) << out;
		// A failed text check lists its matches on standard output.
		if (std::string(r.line) == "expect text Next disabled")
		{
			EXPECT_NE(printed.find("Found 2 matching widgets\n"), std::string::npos) << printed;
		}
	}

	ASSERT_TRUE(session.line("dump text_boxes"));
	ASSERT_TRUE(session.line("dump buttons"));
	frame();
	EXPECT_EQ(session.take(), "user name\nSearch\nSkipped 1 text boxes due to missing debug labels\n"
							  "Next: Go on to the next step\nBack\nicon_gear.png\n");

	// No root controller: no tree, so nothing is found.
	gui_widget_controller::set_root_controller(nullptr, 0);
	ASSERT_TRUE(session.line("expect ui \"Main Screen\" hidden"));
	ASSERT_TRUE(session.line("expect text Next hidden"));
	ASSERT_TRUE(session.line("dump buttons"));
	frame();
	EXPECT_EQ(session.take(), "expect ui Main Screen hidden\nTest succeeded: found \"Main Screen\" not in WC hierarchy\n"
							  "expect text Next hidden\nTest succeeded: found \"Next\" not in widget hierarchy\n");
}

// Screens in floating windows on the window manager's desktop.
class GuiUiCommandsWindows : public skv_test::wmgr_test
{
protected:
	void SetUp() override
	{
		wmgr_test::SetUp();
		skv_test::gui_reset();
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(g_window_mgr, 0);
		gui_install_ui_test_hooks();
		ytim_set_clock(&ytim);
		saved_time = ytim.real_time;
	}
	void TearDown() override
	{
		ytim.real_time = saved_time;
		g_window_mgr->reset_for_tests();
		gui_widget_controller::set_root_controller(nullptr, 0);
		skv_test::gui_reset();
		wmgr_test::TearDown();
	}
	std::string run_line(const std::string& line, int frames = 1)
	{
		EXPECT_TRUE(session.line(line)) << line;
		for (int i = 0; i < frames && session.busy(); ++i)
		{
			ytim.real_time += 0.02;
			session.step();
			gui_widget_controller::end_widgets_per_frame();
		}
		EXPECT_FALSE(session.busy()) << line;
		return session.take();
	}

	double saved_time = 0;
	skv_test::cli_ui_session session;
};

TEST_F(GuiUiCommandsWindows, WaitsChecksAndPopOutOfWindowedScreens)
{
	make(wmgr_mode_window, {0, 0, 1000, 800}); // the main OS window
	uit_screen settings("Settings");
	uit_screen hidden("Hidden Screen");
	uit_screen loose("Loose Screen");
	g_window_mgr->create_window(&settings, 1, 3, true);
	g_window_mgr->set_window_title(&settings, "Options");
	const int placed[4] = {100, 100, 500, 400};
	g_window_mgr->set_window_position(&settings, placed);
	g_window_mgr->create_window(&hidden, 1, 3, false);
	// A child screen of a windowed one answers for the window it sits in.
	uit_screen inner("Inner");
	settings.internal_add_child_widget_controller(&inner, false, settings.root);

	struct row
	{
		const char* line;
		const char* report;
	};
	const row rows[] = {
		{"expect ui settings", "Test succeeded: found \"settings\" visible"},
		{"expect ui Inner visible", "Test succeeded: found \"Inner\" visible"},
		{"expect ui \"Hidden Screen\" hidden", "Test succeeded: found \"Hidden Screen\" hidden"},
		{"expect ui \"Loose Screen\"", "Test failed: expected \"Loose Screen\" visible, but found \"Loose Screen\" not in WC "
								   "hierarchy"},
		{"expect ui Settings popped_out",
			"Test failed: expected \"Settings\" popped out, but found \"Settings\" visible, but not popped out"},
		{"expect ui \"Hidden Screen\" popped_out",
			"Test failed: expected \"Hidden Screen\" popped out, but found \"Hidden Screen\" not visible"},
		{"pop_out \"Hidden Screen\"", "Test failed: expected \"Hidden Screen\" visible, but found \"Hidden Screen\" "
								  "missing from the widget hierarchy"},
	};
	for (const row& r : rows)
	{
		const std::string out = run_line(stl_printf("%s", r.line));
		EXPECT_EQ(out.rfind(echoed(r.line) + "\n" + r.report + "\n", 0), 0u) << out;
	}

	// A screen whose window is hidden exists: waiting for it ends at once.
	EXPECT_EQ(run_line("wait ui \"Hidden Screen\""), "");
	EXPECT_EQ(run_line("wait ui \"Hidden Screen\" 1"), "");
	EXPECT_EQ(run_line("wait ui Nowhere 0.05", 5),
		"wait ui Nowhere 0.05\nTest failed: expected Screen \"Nowhere\" visible, but found it was missing after 0.1 "
		"seconds\n");

	// The window's title names its frame, which is never pressed.
	EXPECT_EQ(run_line("click Options", 3), "click Options\nTest failed: expected Text \"Options\" in the widget "
											"hierarchy, but found it was missing\nERROR: Failed to find anything we "
											"could click on\n");

	EXPECT_EQ(run_line("pop_out Settings"), "");
	EXPECT_EQ(run_line("expect ui Settings popped_out"),
		"expect ui Settings popped_out\nTest succeeded: found \"Settings\" popped out\n");
	settings.internal_remove_child_widget_controller(&inner, false, settings.root);
	g_window_mgr->reset_for_tests();
}

} // namespace
