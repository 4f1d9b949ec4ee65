// The wizard host: the step list, the buttons and keys, and the step change protocol (stay,
// pass-on opens, refusals, quit and launching the simulator) over small test flows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_popups.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/ins_ui_settings.h"
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_images.h"
#include "core/installer/ins_paths.h"
#include "core/ui/app_quit.h"
#include "core/ui/yqlm_vk.h"
#include "kit/frame_loop.h"
#include "kit/gui_recorded.h"

namespace {

// A scripted step. The test sets the fields first; they decide what go, open and check_can_close
// answer, while the counters and the asked list record what the host called. One string serves for
// both name arguments, so the label on screen and the name in the log can be checked against the
// same letter.
struct ium_step : wizard_func
{
	ium_step(wizard_container* c, const std::string& name) : wizard_func(c, name, name) {}

	// Fills the frame's screen from the fields and reports where to go. With go_result null it
	// returns itself, which tells the host to stay. Changes to next, back, message or settings
	// reach the host at the next pre_per_frame, because that is where go is called.
	wizard_func* go(wizard_screen& s) override
	{
		++goes;
		s.title = label;
		s.next = next;
		s.back = back;
		s.message = message;
		s.settings_btn = settings;
		return go_result ? go_result : this;
	}
	// Counts before answering, so a step that passes the opening on to opens_as still counts as
	// opened once.
	wizard_func* open() override
	{
		++opened;
		return opens_as ? opens_as : this;
	}
	void close() override { ++closed; }
	// Notes the reason before giving the answer, so refused attempts appear in asked as well as
	// granted ones.
	bool check_can_close(ins_btn_type why) override
	{
		asked.push_back(why);
		return can_close;
	}

	wizard_func* next = nullptr;
	wizard_func* back = nullptr;
	wizard_func* go_result = nullptr; // null: stay
	wizard_func* opens_as = nullptr;  // null: opens as itself
	std::string message;
	int settings = 0;
	bool can_close = true;
	int goes = 0, opened = 0, closed = 0;
	std::vector<ins_btn_type> asked;
};

struct ium_flow : wizard_collection
{
	ium_flow() : wizard_collection(nullptr) {}
	ium_step* add(const std::string& name)
	{
		// The new step goes straight into the list. Tests keep plain pointers to script it and
		// never delete those themselves.
		steps.push_back(new ium_step(this, name));
		return static_cast<ium_step*>(steps.back());
	}
};

// Puts one host over one flow, with the launcher and the settings opener replaced by recorders.
// The flow is a member, so its steps are still alive when TearDown deletes the host.
class InstallerHost : public skv_test::gui_recorded<>
{
protected:
	void SetUp() override
	{
		gui_recorded<>::SetUp();
		ins_globals_reset();
		WIN_reset_app_done_for_test();
		// Records a launch as "app|arg|shutdown" and starts no process. The answer comes from
		// launch_result, read at the time of the call.
		ins_ui_main::set_launcher([this](const std::string& app, const std::string& arg, int shutdown) {
			launched.push_back(app + "|" + arg + "|" + std::to_string(shutdown));
			return launch_result;
		});
		// Counts the presses, so the settings button opens no window unless a test puts the
		// default opener back.
		ins_ui_main::set_settings_opener([this] { ++settings_opened; });
	}
	void TearDown() override
	{
		delete host;
		host = nullptr;
		ins_ui_main::reset_for_tests();
		// The quit flag is global: left set, it would make the next test's host look as if it had
		// already quit.
		WIN_reset_app_done_for_test();
		ins_globals_reset();
		gui_images_reset_for_tests();
		gui_recorded<>::TearDown();
	}
	// Call it once in a test. TearDown deletes the one host it finds, and null is fine there.
	ins_ui_main* make(wizard_func* first)
	{
		host = new ins_ui_main(first);
		return host;
	}
	std::string text(int id)
	{
		std::string out;
		host->get_text(id, out);
		return out;
	}
	// Entries read 1 when shown and 0 when hidden, while a switcher reads as the id of the child
	// it shows, converted to float.
	float value(int id) { return host->get_control_value(id); }

	ium_flow flow;
	ins_ui_main* host = nullptr;
	std::vector<std::string> launched;
	// A negative result means that the launch failed, so by default the host has to stay where it
	// is.
	int launch_result = -1;
	int settings_opened = 0;
};

TEST_F(InstallerHost, StepListShowsTenLabelsChecksAndHighlight)
{
	std::vector<ium_step*> s;
	// Eleven steps are one more than the list has entries for, so the last label must be kept but
	// not drawn.
	for (int i = 0; i < 11; ++i)
		s.push_back(flow.add("S" + std::to_string(i)));
	// Starting at S3 splits the list: S0 to S2 get check marks, S3 uses the highlighted form, and
	// S4 to S9 stay plain and unchecked.
	make(s[3]);
	host->pre_per_frame();
	ASSERT_EQ(host->step_labels().size(), 11u);
	EXPECT_EQ(host->current_index(), 3);
	for (int i = 0; i < 10; ++i)
	{
		EXPECT_EQ(value(ins_ui_main::id_first_step + i), 1.0f) << i;
		EXPECT_EQ(text(ins_ui_main::id_first_step + i), "S" + std::to_string(i));
		EXPECT_EQ(value(ins_ui_main::id_first_check + i), i < 3 ? 1.0f : 0.0f) << i;
		EXPECT_EQ(value(ins_ui_main::id_first_step_switcher + i),
			float(i == 3 ? ins_ui_main::id_first_highlighted + i : ins_ui_main::id_first_plain + i));
	}
	// The eleventh label has no entry; ids past the list read 0.
	EXPECT_EQ(text(ins_ui_main::id_first_step + 10), "");
	EXPECT_EQ(value(12), 0.0f);

	// A short flow hides the unused entries.
	ium_flow small;
	ium_step* only = small.add("only");
	host->set_current_step(only);
	host->pre_per_frame();
	EXPECT_EQ(value(ins_ui_main::id_first_step), 1.0f);
	EXPECT_EQ(value(ins_ui_main::id_first_step + 1), 0.0f);
}

TEST_F(InstallerHost, StepOutsideItsListHighlightsNothing)
{
	flow.add("A");
	flow.add("B");
	ium_step stray(&flow, "stray"); // made for the flow but not in its list
	make(&stray);
	host->pre_per_frame();
	// With -1 no entry counts as passed or current, so the ten check marks stay off and the ten
	// switchers point to the plain form.
	EXPECT_EQ(host->current_index(), -1);
	for (int i = 0; i < 10; ++i)
	{
		EXPECT_EQ(value(ins_ui_main::id_first_check + i), 0.0f);
		EXPECT_EQ(value(ins_ui_main::id_first_step_switcher + i), float(ins_ui_main::id_first_plain + i));
	}
}

TEST_F(InstallerHost, StayingNeverClosesReopensOrLogs)
{
	ium_step* a = flow.add("A");
	make(a);
	skv_test::log_capture log;
	for (int i = 0; i < 5; ++i)
		host->pre_per_frame();
	EXPECT_EQ(a->goes, 5);
	EXPECT_EQ(a->closed, 0);
	// The first step is not opened by the host either: being passed to the constructor is not a
	// step change.
	EXPECT_EQ(a->opened, 0);
	EXPECT_TRUE(a->asked.empty()); // go's own result is never asked
	EXPECT_EQ(log.count("Advancing from wizard step"), 0);
}

TEST_F(InstallerHost, OpenPassingItselfOnLogsOneLine)
{
	ium_step* a = flow.add("A");
	ium_step* b = flow.add("B");
	ium_step* c = flow.add("C");
	// Sets up a chain. A's go asks for B, and B's open hands over to C, all within one frame.
	b->opens_as = c;
	a->go_result = b;
	make(a);
	skv_test::log_capture log;
	host->pre_per_frame();
	EXPECT_EQ(host->current_step(), c);
	EXPECT_EQ(a->closed, 1);
	EXPECT_EQ(b->opened, 1);
	// The step that B hands over to is opened in its turn, so C must not rely on B having done its
	// opening work.
	EXPECT_EQ(c->opened, 1);
	EXPECT_EQ(log.count("Advancing from wizard step \"A\" to \"C\""), 1) << log.text();
	EXPECT_EQ(log.count("Advancing from wizard step"), 1) << log.text();
	// The log line names the step that was left and the one finally reached; B, passed through on
	// the way, is not mentioned.
	EXPECT_EQ(log.count("\"B\""), 0);
	// The new step's list position shows from the next frame.
	host->pre_per_frame();
	EXPECT_EQ(host->current_index(), 2);
}

TEST_F(InstallerHost, KeysActOnlyWhileTheirButtonIsEnabled)
{
	ium_step* a = flow.add("A");
	ium_step* b = flow.add("B");
	make(b);
	host->pre_per_frame(); // no back, no next
	// The last argument tells a press from a release: 8 is sent for a press and 0, further down,
	// for a release.
	for (int key : {int(YQLM_VK_RETURN), int(YQLM_VK_ENTER), int(YQLM_VK_ESCAPE)})
		host->handle_keyboard_input(0, key, 8);
	EXPECT_EQ(host->current_step(), b);
	// A key whose button is off stops before the step is asked, so a step sees no close request
	// that the user could not have made by mouse.
	EXPECT_TRUE(b->asked.empty());
	EXPECT_EQ(value(ins_ui_main::id_back_switcher), float(ins_ui_main::id_back_disabled));
	EXPECT_EQ(value(ins_ui_main::id_continue_switcher), float(ins_ui_main::id_continue_disabled));
	EXPECT_FALSE(host->is_cmnd_btn_enabled(ins_ui_main::id_back));
	EXPECT_FALSE(host->is_cmnd_btn_enabled(ins_ui_main::id_continue));

	// Enabled: Escape goes back, Return and Enter go on; key releases are ignored.
	b->back = a;
	a->next = b;
	// The new targets count from this frame on. Without it the buttons would still be disabled, as
	// the last go left them.
	host->pre_per_frame();
	EXPECT_EQ(value(ins_ui_main::id_back_switcher), float(ins_ui_main::id_back));
	host->handle_keyboard_input(0, YQLM_VK_ESCAPE, 0);
	EXPECT_EQ(host->current_step(), b);
	EXPECT_TRUE(host->handle_keyboard_input(0, YQLM_VK_ESCAPE, 8));
	EXPECT_EQ(host->current_step(), a);
	ASSERT_EQ(b->asked.size(), 1u);
	EXPECT_EQ(b->asked[0], ins_btn_back);
	for (int key : {int(YQLM_VK_RETURN), int(YQLM_VK_ENTER)})
	{
		// Puts the host back on A without a close question, then runs a frame so that Continue is
		// enabled for the second key too.
		host->set_current_step(a);
		host->pre_per_frame();
		EXPECT_TRUE(host->handle_keyboard_input(0, key, 8));
		EXPECT_EQ(host->current_step(), b) << key;
	}
	// Two entries, one for each key: set_current_step added none, and both keys ask with the same
	// reason as the button.
	EXPECT_EQ(a->asked, (std::vector<ins_btn_type>{ins_btn_next, ins_btn_next}));
}

TEST_F(InstallerHost, QuitContinueCancelAndRefusals)
{
	ium_step* a = flow.add("A");
	ium_step* b = flow.add("B");
	// WIZARD_QUIT is a marker, not a step to move to. It turns the Continue label into "Quit" and
	// switches Cancel off.
	a->next = WIZARD_QUIT;
	make(a);
	host->pre_per_frame();
	EXPECT_EQ(text(ins_ui_main::id_continue), "Quit");
	EXPECT_FALSE(host->is_cmnd_btn_enabled(ins_ui_main::id_cancel));
	// Continue on a final screen quits without asking or closing the step.
	host->btn_command_received(ins_ui_main::id_continue);
	EXPECT_TRUE(WIN_is_app_done());
	EXPECT_EQ(a->closed, 0);
	EXPECT_TRUE(a->asked.empty());
	// Cleared so that the checks below prove that the refusals themselves do not quit.
	WIN_reset_app_done_for_test();

	// A refusing step keeps everything: Continue, Back, Cancel and the quit command.
	a->next = b;
	a->back = b;
	a->can_close = false;
	host->pre_per_frame();
	EXPECT_EQ(text(ins_ui_main::id_continue), "Continue");
	for (int id : {int(ins_ui_main::id_continue), int(ins_ui_main::id_back), int(ins_ui_main::id_cancel)})
		host->btn_command_received(id);
	// Command 1 is the quit command. It asks the step with the cancel reason, which is why
	// ins_btn_cancel appears twice in the list below.
	host->handle_press(1);
	EXPECT_EQ(host->current_step(), a);
	EXPECT_EQ(a->closed, 0);
	EXPECT_FALSE(WIN_is_app_done());
	EXPECT_EQ(a->asked,
		(std::vector<ins_btn_type>{ins_btn_next, ins_btn_back, ins_btn_cancel, ins_btn_cancel}));

	// Agreeing, Cancel closes the step and quits; other commands are ignored.
	a->can_close = true;
	host->handle_press(2);
	EXPECT_FALSE(WIN_is_app_done());
	host->handle_press(1);
	EXPECT_TRUE(WIN_is_app_done());
	EXPECT_EQ(a->closed, 1);
	WIN_reset_app_done_for_test();

	// A step that asks to quit from go is closed, and the loop ends.
	b->go_result = WIZARD_QUIT;
	a->go_result = b;
	// The first frame runs A's go and moves to B. B's own go waits for the second frame, so the
	// quit comes one frame after the change.
	host->pre_per_frame();
	ASSERT_EQ(host->current_step(), b);
	EXPECT_FALSE(WIN_is_app_done());
	host->pre_per_frame();
	EXPECT_EQ(b->closed, 1);
	EXPECT_TRUE(WIN_is_app_done());
	WIN_reset_app_done_for_test();

	// A host without a step quits at once.
	ins_ui_main empty(nullptr);
	// There is no step to ask or to close, so nothing can refuse.
	empty.handle_press(1);
	EXPECT_TRUE(WIN_is_app_done());
}

TEST_F(InstallerHost, LaunchingTheSimulatorStaysWhenItFails)
{
	ium_step* a = flow.add("A");
	a->next = WIZARD_LAUNCH_SIM;
	dest_dir_path = "/opt/skyvane/";
	make(a);
	host->pre_per_frame();
	host->btn_command_received(ins_ui_main::id_continue);
	ASSERT_EQ(launched.size(), 1u);
	// The path is the destination folder joined directly to the program's name, so dest_dir_path
	// needs its trailing slash. The argument is empty and the shutdown value is 1.
	EXPECT_EQ(launched[0], "/opt/skyvane/Skyvane-x86_64||1");
	EXPECT_EQ(host->current_step(), a);
	EXPECT_FALSE(WIN_is_app_done());
	// No step change took place, so no body was built.
	EXPECT_EQ(host->body(), nullptr);
}

TEST_F(InstallerHost, ChoicesMessageProgressAndSettings)
{
	ium_step* a = flow.add("A");
	ium_step* b = flow.add("B");
	ium_step* c = flow.add("C");
	struct choosing_step : ium_step
	{
		using ium_step::ium_step;
		wizard_func* go(wizard_screen& s) override
		{
			// The base go runs first for the message and the settings flag; the choices and the
			// progress are then added to the same screen.
			ium_step::go(s);
			// Three labels against two targets: the third choice is visible, but its index 2 lies
			// past the end of choice_targets.
			s.choice_labels = {"One", "Two", "Three"};
			s.choice_targets = {b, c}; // the third has no target
			s.progress = 0.25f;
			return this;
		}
		wizard_func* b = nullptr;
		wizard_func* c = nullptr;
	} chooser(&flow, "chooser");
	chooser.b = b;
	chooser.c = c;
	chooser.message = "Pick one.";
	chooser.settings = 1;
	make(&chooser);
	host->pre_per_frame();
	EXPECT_EQ(value(ins_ui_main::id_message_frame), 1.0f);
	EXPECT_EQ(value(ins_ui_main::id_first_choice + 2), 1.0f);
	EXPECT_EQ(value(ins_ui_main::id_first_choice + 3), 0.0f);
	EXPECT_EQ(text(ins_ui_main::id_first_choice + 1), "Two");
	EXPECT_EQ(value(ins_ui_main::id_progress), 0.25f);
	EXPECT_EQ(value(ins_ui_main::id_progress_area), 1.0f);
	EXPECT_EQ(value(ins_ui_main::id_settings), 1.0f);
	host->btn_command_received(ins_ui_main::id_settings);
	EXPECT_EQ(settings_opened, 1);

	host->btn_command_received(ins_ui_main::id_first_choice + 2); // no target: nothing
	EXPECT_EQ(host->current_step(), &chooser);
	// Choice 1 picks choice_targets[1], which is C.
	host->btn_command_received(ins_ui_main::id_first_choice + 1);
	EXPECT_EQ(host->current_step(), c);
	// C sets no message, progress or settings, so this frame shows that nothing of the chooser's
	// screen is carried over.
	host->pre_per_frame();
	EXPECT_EQ(value(ins_ui_main::id_message_frame), 0.0f);
	EXPECT_EQ(value(ins_ui_main::id_progress_area), 0.0f);
	EXPECT_EQ(value(ins_ui_main::id_settings), 0.0f);
	(void)a;
}

// The bottom row's skins: only Continue has a disableable stand-in; the Back shown while going
// back is off is a plain button whose press does nothing.
TEST_F(InstallerHost, BottomButtonsAndTheirStandIns)
{
	ium_step* a = flow.add("A");
	ium_step* b = flow.add("B");
	b->back = a;
	make(b);
	host->pre_per_frame();
	const struct
	{
		int id;
		const char* skin;
	} cases[] = {
		{ins_ui_main::id_cancel, "button_tertiary.png"},
		{ins_ui_main::id_back, "button_tertiary.png"},
		{ins_ui_main::id_back_disabled, "button_tertiary.png"},
		{ins_ui_main::id_continue, "button_minor_disableable.png"},
		{ins_ui_main::id_continue_disabled, "button_minor_disableable.png"},
	};
	for (const auto& c : cases)
	{
		// Looks through the whole widget tree for the id and the button type together, so a widget
		// of another kind with the same id does not count.
		llvm::SmallVector<gui_widget*, 2> found;
		host->get_root_widget()->find_if(
			[&](gui_widget* w) { return w->get_id() == c.id && dynamic_cast<gui_basic_button*>(w) != nullptr; },
			found);
		// Stops the test unless exactly one matched, since the next line reads found[0].
		ASSERT_EQ(found.size(), 1u) << c.id;
		EXPECT_EQ(static_cast<gui_basic_button*>(found[0])->get_resource(), c.skin) << c.id;
	}
	// B does have a step to go back to, so a host that treated this id like Back would move to A.
	host->btn_command_received(ins_ui_main::id_back_disabled);
	EXPECT_EQ(host->current_step(), b);
	EXPECT_TRUE(b->asked.empty());
}

TEST_F(InstallerHost, DefaultSettingsOpenerShowsTheSmallPopup)
{
	ium_step* a = flow.add("A");
	a->settings = 1;
	// A null opener brings back the default one in place of the counter from SetUp.
	ins_ui_main::set_settings_opener(nullptr);
	make(a);
	host->pre_per_frame();
	host->btn_command_received(ins_ui_main::id_settings);
	gui_widget_controller* popup = g_window_mgr->get_frontmost_window_in_layer(2);
	ASSERT_NE(popup, nullptr);
	int b[4];
	g_window_mgr->get_window_position(popup, b);
	// The four numbers are two corners, so the differences give a width of 600 and a height of
	// 380.
	EXPECT_EQ(b[2] - b[0], 600);
	EXPECT_EQ(b[3] - b[1], 380);
	EXPECT_NE(dynamic_cast<ins_ui_settings*>(popup), nullptr);
	ui_window_helpers::hide_and_destroy_window(popup);
	// Ends the frame by hand, so that widgets waiting for deletion are gone before the fixture is
	// torn down.
	gui_widget_controller::end_widgets_per_frame();
}

TEST_F(InstallerHost, BodyChangesOnlyOnARealStepChange)
{
	// Builds a body named after its label and counts the builds, so a body can be traced to its
	// step and a needless rebuild shows up.
	struct body_step : ium_step
	{
		using ium_step::ium_step;
		gui_widget_controller* build_screen_body() override
		{
			++built;
			return new gui_layout_widget_controller("body of " + label);
		}
		int built = 0;
	};
	body_step a(&flow, "A"), b(&flow, "B");
	flow.steps.push_back(new ium_step(&flow, "listed"));
	a.next = &b;
	b.back = &a;
	make(&a);
	host->pre_per_frame();
	EXPECT_EQ(host->body(), nullptr); // main opened the first step; the host never built it
	host->btn_command_received(ins_ui_main::id_continue);
	ASSERT_NE(host->body(), nullptr);
	EXPECT_EQ(host->body()->command_debug_name(), "WC:body of B");
	EXPECT_TRUE(host->is_sub_widget_attached(ins_ui_main::id_body_slot, host->body()));
	// Kept to compare identities: a rebuilt body would have the same name but another address.
	gui_widget_controller* first_body = host->body();
	// A stay and a refused change keep the body.
	host->pre_per_frame();
	b.can_close = false;
	host->btn_command_received(ins_ui_main::id_back);
	EXPECT_EQ(host->body(), first_body);
	b.can_close = true;
	host->btn_command_received(ins_ui_main::id_back);
	EXPECT_EQ(host->current_step(), &a);
	// The addresses can be compared because the old body is not freed yet, so the new one cannot
	// have taken its place in memory.
	EXPECT_NE(host->body(), first_body);
	// A is built now, on the way back, although it had no body as the first step.
	EXPECT_EQ(a.built, 1);
	EXPECT_EQ(b.built, 1);
	// The old body waits in the deletion list for the end of the frame.
	bool listed = false;
	for (gui_widget_controller* c : gui_widget_controller::deletion_list())
		listed = listed || c == first_body;
	EXPECT_TRUE(listed);
	gui_widget_controller::end_widgets_per_frame();
}

} // namespace
