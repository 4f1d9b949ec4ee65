#pragma once
// Scripted runs of the real installer: a copy of the binary in a scratch folder, started with a
// UI script, a private home and XDG folders, English and a free web-server port, under a time
// limit. The process ends with status 0 after "quit" whatever failed, so the verdict is read from
// its standard output. A failed run's log, output and pictures are kept in a folder it names.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "kit/png_pixels.h"
#include "kit/temp_dir.h"

namespace skv_test {

// What a run's standard output says.
struct ui_script_outcome
{
	int passed = 0; // "Test succeeded: found" lines
	int failed = 0; // failed checks, plus one for each way the whole run failed
	// Failed-check lines and the reasons the whole run failed, in order.
	std::vector<std::string> failures;
	bool end_marker_seen = false;

	bool ok() const { return failed == 0 && end_marker_seen; }
	// "N passed, N failed".
	std::string summary() const;
	// The summary and every failure, one a line.
	std::string report() const;
};

// Reads standard output: the end marker counts only on a line of its own (the echo command's
// "Executing:" line also holds it); a "Couldn't parse the line:" box and validation messages fail
// the run.
ui_script_outcome ui_script_read_output(const std::string& out, const std::string& end_marker);

struct ui_script_options
{
	std::string name;	   // names the kept folder of a failed run
	std::string installer; // the binary that is copied
	std::string script;	   // the script's text, header included
	std::string end_marker;
	std::vector<std::string> args; // after the standard options
	std::vector<std::string> env;  // "NAME=value", replacing the standard ones of that name
	std::chrono::seconds time_limit{600};
	// Given to the run as DESKTOP_STARTUP_ID, so its window can be found; empty for none.
	std::string startup_id;
	// false: started without "--ui_script" (the script is not used), so alerts show their boxes.
	bool scripted = true;
};

class ui_script_run
{
public:
	explicit ui_script_run(ui_script_options options);
	// Ends a run that is still going.
	~ui_script_run();
	ui_script_run(const ui_script_run&) = delete;
	ui_script_run& operator=(const ui_script_run&) = delete;

	// Runs the copy to its end or the time limit, prints the summary and, for a failed run, keeps
	// its files: start, then finish.
	ui_script_outcome run();
	// Starts the copy; false when it could not be started.
	bool start();
	// Waits for the end or the time limit, then reads and judges the output.
	ui_script_outcome finish();
	// Waits, while the run lives and within the time limit, until its standard output holds text.
	bool wait_for_output(const std::string& text);
	// Waits up to `within` for the run to end; true when it has (its status is kept for finish).
	bool wait_for_end(std::chrono::milliseconds within);
	// The copy's process while it runs (-1 before and after); it leads its own process group.
	pid_t pid() const { return m_pid; }
	// Live processes of the run's process group, the copy's included: what it started stays in
	// its group unless it moved away.
	std::vector<pid_t> group_members() const;

	// The copy's folder: its working folder, where relative screenshots land.
	std::string program_folder() const { return m_dir / "program"; }
	std::string home() const { return m_dir / "home"; }
	std::string path(const std::string& relative) const { return m_dir / relative; }
	std::string read(const std::string& relative) const { return m_dir.read(relative); }
	void write(const std::string& relative, const std::string& bytes) const { m_dir.write(relative, bytes); }
	std::string log() const;
	std::string standard_output() const { return read("stdout.txt"); }

	int web_server_port() const { return m_port; }
	// The exit status; -1 when the time limit ended the run.
	int exit_status() const { return m_status; }
	// Where a failed run's files went; empty for a run that passed.
	const std::string& kept_folder() const { return m_kept; }

private:
	void keep_failed_run();

	ui_script_options m_options;
	temp_dir m_dir;
	int m_port = 0;
	pid_t m_pid = -1;
	pid_t m_group = -1;
	int m_status = -1;
	bool m_spawned = false;
	std::chrono::steady_clock::time_point m_until;
	std::string m_kept;
};

// Failed runs are kept under $SKV_UI_SCRIPT_KEEP, else "ui_script_failures" in the working folder.
std::string ui_script_keep_root();

// A run whose script writes a screenshot of its final page and then starts a wait: the window is
// read back while that wait lasts, so the picture and the window show the same page.
struct ui_script_final_page
{
	ui_script_outcome outcome;
	bool shot_written = false; // the line after the screenshot was reached
	ui_test::png_pixels shot;  // the installer's own picture
	ui_test::png_pixels shown; // the window as the X server holds it
	// Whether both pictures are there and match within the comparison's tolerance; why not.
	std::string mismatch() const;
};

// Runs run (started with a startup id) to its end; shot_file is the picture's name in the
// program folder, line_after the "Executing:" line that follows the screenshot command.
ui_script_final_page ui_script_run_to_final_page(ui_script_run& run, const std::string& startup_id,
	const std::string& shot_file, const std::string& line_after);

// The top-level window of the display whose _NET_STARTUP_ID is startup_id, read back as RGBA rows
// (top row first); not ok when there is none.
ui_test::png_pixels ui_script_grab_window(const std::string& startup_id);

} // namespace skv_test
