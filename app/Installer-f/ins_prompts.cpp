/*
 * Asks the user a question and blocks until it is answered. Each prompt builds its dialog on the
 * stack, hands it to run_synchronous_alert and reads the answer afterwards. The loop draws through
 * the installed host, which must be set before the first prompt.
 */
#include "app/Installer-f/ins_prompts.h"

#include "app/Installer-f/ins_dialogs.h"
#include "core/CLI/CLI_base.h"
#include "core/types/assert.h"
#include "core/types/log.h"

namespace {
modal_loop_host* s_host = nullptr;
}

// Returns the previous host so that a caller can put it back; neither host is deleted here.
modal_loop_host* set_modal_loop_host(modal_loop_host* host)
{
	modal_loop_host* old = s_host;
	s_host = host;
	return old;
}

modal_loop_host* get_modal_loop_host() { return s_host; }

void run_synchronous_alert(gui_synchronous_widget_controller* dialog)
{
	// Without a GUI nobody could ever answer: the loop would never end.
	YQ_ASSERT_MSG(s_host != nullptr, "A modal dialog was raised before the GUI could run it.");
	// One copy serves the whole loop, so the host that was entered is also the one left.
	modal_loop_host* host = s_host;

	// The dialog is drawn in frames of its own: finish the one being recorded.
	const bool resume = host->main_window_frame_open();
	if (resume)
		host->end_main_window_frame();

	host->enter_modal(dialog);
	while (!dialog->is_done())
	{
		host->run_modal_frame();
		if (CLI_allowed())
			CLI_per_frame();
		host->run_deferred_work();
	}
	// The dialog must stop being the GUI root before its caller's stack frame ends.
	host->leave_modal();

	if (resume)
		host->begin_main_window_frame();
}

int prompt_for_modified_file_decision(std::string path, bool for_delete)
{
	file_modified_dialog dialog(path, for_delete);
	run_synchronous_alert(&dialog);
	return dialog.get_answer();
}

bool abort_alert(const std::string& title, const std::string& message, const std::string& abort_label,
	const std::string& abort_text, const std::string& continue_label, const std::string& continue_text)
{
	skyvane_log_write(LOG_INFO, "DLG", "Displaying alert:");
	skyvane_log_write(LOG_INFO, "DLG", "\t%s", title.c_str());
	skyvane_log_write(LOG_INFO, "DLG", "\t%s", message.c_str());
	abort_dialog dialog(title, message, abort_label, abort_text, continue_label, continue_text);
	run_synchronous_alert(&dialog);
	// True means abort, false means continue.
	const bool abort = dialog.get_answer();
	skyvane_log_write(LOG_INFO, "DLG", "\tUser decided to %s.", abort ? "abort" : "continue");
	return abort;
}
