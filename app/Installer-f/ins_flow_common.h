#pragma once
// Pieces the install flows' final pages share.
#include <string>

#include "core/files/err_code.h"

// The folder with the operating system's separators.
std::string ins_flow_native_path(std::string path);
// "\n\n(The technical problem was: …)" with the flow's error message.
std::string ins_flow_technical_problem(const std::string& error_msg);
