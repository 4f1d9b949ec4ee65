/*
 * Builds queued console lines into commands and runs them one after another on the frame loop.
 * queue_command stores a line with its factory and source position, and the queue turns it into
 * commands only when no built command is left. per_frame starts the front command, steps it and
 * erases it once retire() answers true. A skip request is only recorded when made and is carried
 * out at the start of a later pass. Reports take file and line from the command itself, so they
 * name the script line that built it.
 */
#include "core/CLI/CLI_command.h"

#include <cstdio>
#include <cstdlib>

#include "core/CLI/CLI_framework.h"
#include "core/CLI/CLI_testing.h"
#include "core/types/assert.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/hl_string.h"
#include "core/types/ytim_state.h"

CLI_command::CLI_command(CLI_output_pipe* pipe, std::string text, eFailIfPaused mode)
	: text(std::move(text)), pipe(pipe), fail_if_paused(mode)
{
}

CLI_command::CLI_command(CLI_output_pipe* pipe, const std::vector<std::string>& words, eFailIfPaused mode)
	: text(join_strings(words.begin(), words.end(), " ")), pipe(pipe), fail_if_paused(mode)
{
}

// Sets the times from which elapsed values are measured, so it must run before the first
// per_frame. Until then they hold k_not_started, and a sim-time wait would look billions of
// seconds old.
void CLI_command::started()
{
	start_sim_time = ytim_clock().sim_time;
	start_wall_time = ytim_clock().real_time;
	if (s_time_cli_commands)
		pipe->print("\n(Start @%.2lf sim, %.2lf wall)\n", start_sim_time, start_wall_time);
	pipe->print("Executing:     %s\n", text.c_str());
	pipe->flush();
	std::fprintf(stderr, "Executing:     %s\n", text.c_str());
	pipe->flush();
	std::fflush(stderr);
}

void CLI_command::stopped()
{
	if (s_time_cli_commands)
		pipe->print("(End @%.2lf, duration %.2lf sim, %.2lf wall)\n", ytim_clock().sim_time, get_sim_time_elapsed(),
			ytim_clock().real_time - start_wall_time);
}

double CLI_command::get_real_time_elapsed() const { return ytim_clock().real_time - start_wall_time; }

// Besides measuring, this is where a scripted run notices a paused sim: with eCheckPaused and a
// sim rate of 0 the wait could not end by itself, so a failed test is reported. An attached
// debugger or a closing application lifts the check.
double CLI_command::get_sim_time_elapsed()
{
	double elapsed = ytim_clock().sim_time - start_sim_time;
	if (fail_if_paused != eCheckPaused || IsDebuggerPresent() || CLI_is_app_done())
		return elapsed;
	if (ytim_clock().sim_rate != 0.0 || !(cmdline.has_option("--ui_script") || cmdline.has_option("--script")))
		return elapsed;
	pipe->print("%s\n", text.c_str());
	CLI_report_test_result_internal(pipe, "sim to not be paused during a sim-time 'expect'", "sim paused", false, elapsed,
		src_file, src_line);
	// retire() may ask again every frame; switching the mode limits the failure to one report per
	// command.
	fail_if_paused = eIgnorePaused;
	return elapsed;
}

void CLI_command::report_test_failure(const std::string& expected, const std::string& found, double seconds)
{
	pipe->print("%s\n", text.c_str());
	CLI_report_test_result_internal(pipe, expected, found, false, seconds, src_file, src_line);
}

// Prints straight to the pipe and does not go through CLI_report_test_result_internal, unlike
// report_test_result with ok set.
void CLI_command::report_test_success(const std::string&, const std::string& found, double)
{
	pipe->print("%s\n", text.c_str());
	pipe->print("Test succeeded: found %s\n", found.c_str());
}

void CLI_command::report_test_result(const std::string& expected, const std::string& found, bool ok, double seconds)
{
	pipe->print("%s\n", text.c_str());
	CLI_report_test_result_internal(pipe, expected, found, ok, seconds, src_file, src_line);
}

void CLI_report_test_result(CLI_output_pipe* pipe, const CLI_command& command, const std::string& expected,
	const std::string& found, bool ok, double seconds)
{
	pipe->print("%s\n", command.text.c_str());
	CLI_report_test_result_internal(pipe, expected, found, ok, seconds, command.src_file, command.src_line);
}

cli_wait::cli_wait(CLI_output_pipe* pipe, const std::vector<std::string>& words)
	: CLI_command(pipe, words, eIgnorePaused)
{
	// A missing or non-numeric duration becomes 0, which lets the wait retire in its first frame.
	duration = words.size() > 1 ? (double)(float)std::strtod(words[1].c_str(), nullptr) : 0.0;
	if (words.size() > 2 && words[2] == "sim_time")
	{
		real_time = false;
		fail_if_paused = eCheckPaused;
	}
}

void cli_wait::per_frame()
{
	// Negative means not yet set. The clock starts with the first frame, and per_frame runs before
	// retire(), which relies on this value.
	if (wall_start < 0.0)
		wall_start = ytim_clock().real_time;
}

bool cli_wait::retire()
{
	if (real_time)
		return duration <= ytim_clock().real_time - wall_start;
	return get_sim_time_elapsed() >= duration;
}

void cli_blocking_command::per_frame()
{
	if (m_started)
		return;
	begin_work();
	m_started = true;
}

// finally() runs in the same call that answers true, so the caller must not ask again afterwards.
// A command dropped by a skip is destroyed without it.
bool cli_blocking_command::retire()
{
	if (!is_work_done())
		return false;
	finally();
	return true;
}

void cli_echo(CLI_output_pipe* pipe, const std::vector<std::string>& words)
{
	pipe->print("%s\n", words.size() > 1 ? words[1].c_str() : "");
}

// Words and file name are copied, but factory and pipe are kept as plain pointers and must live
// until the line is built and run.
void CLI_execution_queue::enqueue(CLI_command_factory* factory, CLI_output_pipe* pipe,
	const std::vector<std::string>& words, const char* file, int line)
{
	YQ_ASSERT(file != nullptr);
	m_pending.push_back(command_to_reify{factory, words, pipe, file, line});
}

void CLI_execution_queue::enqueue_front(std::unique_ptr<CLI_command> command)
{
	if (command)
		m_ready.push_front(std::move(command));
}

CLI_command* CLI_execution_queue::front()
{
	reify_next_command_as_needed();
	return m_ready.empty() ? nullptr : m_ready.front().get();
}

void CLI_execution_queue::reify_next_command_as_needed()
{
	// A factory may return an empty list or only nulls, so lines are taken until one yields a
	// command or none remain.
	while (m_ready.empty() && !m_pending.empty())
	{
		command_to_reify item = std::move(m_pending.front());
		m_pending.pop_front();
		CLI_command_list_t built = item.factory->build(item.pipe, item.words);
		for (std::unique_ptr<CLI_command>& c : built)
		{
			if (!c)
				continue;
			c->src_line = item.line;
			c->src_file = item.file;
			m_ready.push_back(std::move(c));
		}
	}
}

void CLI_execution_queue::pop_delete_front()
{
	reify_next_command_as_needed();
	if (!m_ready.empty())
		m_ready.pop_front();
}

// Searches by address because enqueue_front may have put another command ahead of the running one;
// popping the front would then delete the wrong one.
bool CLI_execution_queue::erase(CLI_command* command)
{
	for (auto it = m_ready.begin(); it != m_ready.end(); ++it)
		if (it->get() == command)
		{
			m_ready.erase(it);
			return true;
		}
	return false;
}

// Skipped lines are still built, since the test needs the command's text. With prefix "test", the
// queue "echo a", "wait 5", "test b" is left holding "test b".
void CLI_execution_queue::skip_ahead_until(const std::vector<std::string>& prefixes)
{
	while (!empty())
	{
		reify_next_command_as_needed();
		if (m_ready.empty() || str_has_prefix(m_ready.front()->text, prefixes))
			return;
		m_ready.pop_front();
	}
}

CLI_execution_context::~CLI_execution_context()
{
	commands_to_inject.clear();
	skip_prefixes.clear();
	m_current = nullptr;
}

void CLI_execution_context::queue_command(CLI_command_factory* factory, CLI_output_pipe* pipe,
	const std::vector<std::string>& words, const char* file, int line)
{
	m_queue.enqueue(factory, pipe, words, file, line);
}

// Only stores the request, as the caller may be a command that is still running. A second call
// before it is carried out replaces the first and destroys its commands.
void CLI_execution_context::skip_ahead_until(const std::vector<std::string>& prefixes, CLI_command_list_t commands)
{
	skip_prefixes = prefixes;
	commands_to_inject = std::move(commands);
}

void CLI_execution_context::skip_ahead_until(const std::vector<std::string>& prefixes,
	std::unique_ptr<CLI_command> command)
{
	CLI_command_list_t list;
	if (command)
		list.push_back(std::move(command));
	skip_ahead_until(prefixes, std::move(list));
}

void CLI_execution_context::per_frame()
{
	// A command may run a nested frame loop (a modal alert serves the console); the
	// nested pass must not run or delete the command that is still on the stack.
	if (m_in_per_frame)
		return;
	struct guard
	{
		bool& flag;
		explicit guard(bool& f) : flag(f) { flag = true; }
		~guard() { flag = false; }
	} in_frame(m_in_per_frame);

	if (!skip_prefixes.empty())
	{
		// The running command is dropped unless it is where the skip stops; forget it
		// before its memory can be reused by a newly built command.
		CLI_command* front = m_queue.ready_count() ? m_queue.front() : nullptr;
		if (m_current && front == m_current && !str_has_prefix(m_current->text, skip_prefixes))
			m_current = nullptr;
		m_queue.skip_ahead_until(skip_prefixes);
		skip_prefixes.clear();
		// Each insertion goes to the front, so walking backwards keeps the order: for A, B first B
		// then A is pushed, and A runs first.
		for (auto it = commands_to_inject.rbegin(); it != commands_to_inject.rend(); ++it)
			m_queue.enqueue_front(std::move(*it));
		commands_to_inject.clear();
	}

	for (;;)
	{
		if (m_queue.empty())
			return;
		CLI_command* cmd = m_queue.front();
		if (!cmd)
			return;
		// A changed pointer marks a new command, so started() runs once and not in every frame of
		// a long wait.
		if (cmd != m_current)
		{
			m_current = cmd;
			cmd->started();
		}
		// These globals are set only during per_frame; retire() already runs with them cleared.
		g_current_test_src_line = cmd->src_line;
		g_current_test_src_file = cmd->src_file;
		cmd->per_frame();
		g_current_test_src_line = 0;
		g_current_test_src_file.clear();
		if (!cmd->retire())
			return;
		if (s_time_cli_commands)
			cmd->pipe->print("(End @%.2lf, duration %.2lf sim, %.2lf wall)\n", ytim_clock().sim_time, cmd->get_sim_time_elapsed(),
				ytim_clock().real_time - cmd->start_wall_time);
		m_queue.erase(cmd);
		// A later command may get the same address, and a stale pointer would make it miss
		// started().
		m_current = nullptr;
		// The finished command asked for a skip: stop here, or the next line would run before it
		// could be dropped.
		if (!skip_prefixes.empty())
			return;
	}
}
