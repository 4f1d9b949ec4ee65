#pragma once
// Pieces the install flows' final pages share.
#include <string>

#include "core/files/err_code.h"

struct any_run_install_msgs;

// The folder with the operating system's separators.
std::string ins_flow_native_path(std::string path);
// "\n\n(The technical problem was: …)" with the flow's error message.
std::string ins_flow_technical_problem(const std::string& error_msg);
// The error dialog's texts of the demo and the full install, which say the same.
void ins_flow_install_halt_msgs(any_run_install_msgs& m);
