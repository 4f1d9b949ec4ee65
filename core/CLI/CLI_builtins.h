#pragma once
// The console's own commands, console script files and the scripted test run.
//
// A script file starts with the program's text header (version 1000, type word
// "CLI_SCRIPT"), then holds one command per line. "#" starts a comment line, empty
// lines are skipped, "_line_ <n>" renumbers the next line and "_file_ <name>" names the
// file that later lines are reported from.
#include <memory>
#include <string>
#include <vector>

#include "core/CLI/CLI_command.h"

class CLI_session;

constexpr int k_cli_script_version = 1000;

void cli_start_video_recording(CLI_output_pipe* pipe, const std::vector<std::string>& words);
void cli_start_test(CLI_output_pipe* pipe, const std::vector<std::string>& words);
void cli_end_test(CLI_output_pipe* pipe, const std::vector<std::string>& words);
void cli_quit(CLI_output_pipe* pipe, const std::vector<std::string>& words);
void cli_run_script(CLI_output_pipe* pipe, const std::vector<std::string>& words);
void cli_set_output_file(CLI_output_pipe* pipe, const std::vector<std::string>& words);
void cli_print_help(CLI_output_pipe* pipe, const std::vector<std::string>& words);
void cli_ignore(CLI_output_pipe* pipe, const std::vector<std::string>& words);

// "timing on"
class cli_timing_on : public CLI_command
{
public:
	using CLI_command::CLI_command;
	void per_frame() override;
	bool retire() override { return true; }
};

// "video_recording stop": asks the recorder to stop and runs pending work until it has, so the
// movie file is complete when the command finishes.
class cli_stop_video_recording : public CLI_command
{
public:
	using CLI_command::CLI_command;
	void per_frame() override;
	bool retire() override { return true; }
};

// Starts the scripts of "--ui_script": paths joined by "&&", queued in order into the
// one script session, printing to standard output.
void CLI_run_automated_tests(const std::string& paths);

// The session that runs every script, created by the first script; null before.
extern CLI_session* s_script_session;

// Destroys the script session and the pipes the scripted run made, for a console started
// afresh in the same process (tests). The program keeps them until it ends: CLI_kill only
// forgets the console's objects.
void CLI_scripts_kill();
