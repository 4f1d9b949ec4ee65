/*
 * Checks the prompts that stop the installer to wait for an answer: the question about a modified
 * file, the dialog behind it and the abort alert. A scripted_host stands in for the GUI, handing
 * out prepared answers and noting the calls made on it, so the order can be compared exactly. The
 * alert is judged by the text it logs, and the last test runs without a host.
 */
#include <gtest/gtest.h>

#include "app/Installer-f/ins_prompts.h"
#include "ins_engine_test_util.h"

using namespace ins_test;

namespace {

TEST(ModalPrompts, AnOpenFrameIsPresentedFirstAndANewOneBegunAfter)
{
	for (bool open : {true, false})
	{
		scripted_host host;
		host.frame_open = open;
		// The answer arrives after three frames, which is why the frame/deferred pair appears
		// three times between "enter" and "leave".
		host.frames_per_answer = 3;
		host.file_answers = {3};
		EXPECT_EQ(prompt_for_modified_file_decision("/inst/a.txt", true), 3);
		std::vector<std::string> expect = {"enter", "frame", "deferred", "frame", "deferred", "frame", "deferred", "leave"};
		// An open frame has to be ended before the prompt runs its own loop, and a new one begun
		// afterwards so that the caller still finds a frame open.
		if (open)
		{
			expect.insert(expect.begin(), "end");
			expect.push_back("begin");
		}
		EXPECT_EQ(host.calls, expect) << "frame open: " << open;
		ASSERT_EQ(host.asked.size(), 1u);
		EXPECT_EQ(host.asked[0], std::make_pair(std::string("/inst/a.txt"), true));
	}
}

TEST(ModalPrompts, DialogWordingFollowsWhatHappensToTheFile)
{
	skv_test::recorded_gui_scope gui; // the dialogs build their widgets when made
	file_modified_dialog del("/x", true), over("/x", false);
	EXPECT_EQ(del.title(), "FILE CHANGES DETECTED");
	EXPECT_EQ(del.first_button_label(), "Delete the Old File");
	EXPECT_EQ(over.first_button_label(), "Overwrite the Old File");
	EXPECT_FALSE(over.is_done());
	answer_file_dialog(&over, 3);
	EXPECT_TRUE(over.is_done());
	EXPECT_EQ(over.get_answer(), 3);
}

TEST(ModalPrompts, AbortAlertLogsTheQuestionAndTheDecision)
{
	log_capture log;
	scripted_host host;
	host.abort_answers = {true, false};
	EXPECT_TRUE(abort_alert("Download failed", "A package could not be fetched.", "Abort", "Stop now.", "Continue",
		"Go on without it."));
	EXPECT_FALSE(abort_alert("Big download", "This is large.", "Abort", "", "Continue", ""));
	const std::string text = log.text();
	// A missing line gives npos, the largest size_t, and so fails the comparison where it stands
	// on the left. The last line is on no left side and needs its own check.
	const size_t shown = text.find("I/DLG: Displaying alert:\n");
	const size_t title = text.find("I/DLG: \tDownload failed\n");
	const size_t message = text.find("I/DLG: \tA package could not be fetched.\n");
	const size_t abort = text.find("I/DLG: \tUser decided to abort.\n");
	const size_t cont = text.find("I/DLG: \tUser decided to continue.\n");
	ASSERT_NE(shown, std::string::npos) << text;
	EXPECT_LT(shown, title);
	EXPECT_LT(title, message);
	EXPECT_LT(message, abort);
	ASSERT_NE(abort, std::string::npos);
	EXPECT_LT(abort, cont);
	EXPECT_NE(cont, std::string::npos);
}

TEST(ModalPromptsDeathTest, ADialogWithoutAGuiIsAnAssertion)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	ASSERT_EQ(get_modal_loop_host(), nullptr);
	// A death test matches stderr alone, so the child first sends its stdout there.
	EXPECT_DEATH(
		{
			dup2(2, 1);
			skv_test::recorded_gui_scope gui; // a device to build the dialog on, but no host
			prompt_for_modified_file_decision("/x", false);
		},
		"raised before the GUI");
}

} // namespace
