/*
 * Text helpers that the install flows share: they convert path separators, wrap an error message
 * in a sentence and fill in the texts of the installation error dialog.
 */
#include "app/Installer-f/ins_flow_common.h"

#include "app/Installer-f/ins_step_install.h"
#include "core/files/FILE_paths.h"
#include "core/files/translate.h"

std::string ins_flow_native_path(std::string path)
{
	set_path_to_os_native_dirchars(path);
	return path;
}

// The template is translated before the message goes in, so the lookup text stays constant. The
// leading line breaks let a caller append the result directly to its own message.
std::string ins_flow_technical_problem(const std::string& error_msg)
{
	return "\n\n" + UTL_string_sub(UTL_translate_string("(The technical problem was: %1:cryptic error message%.)"), error_msg);
}

// Sets only the halt_ fields; the caller fills in the others.
void ins_flow_install_halt_msgs(any_run_install_msgs& m)
{
	m.halt_general = UTL_translate_string("An error occurred during installation:");
	m.halt_options = UTL_translate_string("You can continue with the installation and attempt to repair the damaged files "
										  "later, or you can cancel the installation.");
	m.halt_cancel_word = UTL_translate_string("Cancel");
	m.halt_cancel_rest = UTL_translate_string("the install.", 0, "after the Cancel button");
	m.halt_continue_word = UTL_translate_string("Continue");
	m.halt_continue_rest = UTL_translate_string("the install.", 0, "after the Continue button");
}
