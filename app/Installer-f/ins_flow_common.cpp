#include "app/Installer-f/ins_flow_common.h"

#include "core/files/FILE_paths.h"
#include "core/files/translate.h"

std::string ins_flow_native_path(std::string path)
{
	set_path_to_os_native_dirchars(path);
	return path;
}

std::string ins_flow_technical_problem(const std::string& error_msg)
{
	return "\n\n" + UTL_string_sub(UTL_translate_string("(The technical problem was: %1:cryptic error message%.)"), error_msg);
}
