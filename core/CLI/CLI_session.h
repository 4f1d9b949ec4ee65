#pragma once
// A console session: a line editor with history and Tab completion over an output
// pipe. Finished lines become commands queued in the session's own execution context.
#include <string>
#include <vector>

#include "core/CLI/CLI_command.h"

class CLI_session : public CLI_execution_context
{
public:
	explicit CLI_session(CLI_output_pipe* pipe);
	~CLI_session() override = default;

	// One keystroke: 1 start, 5 end, 8/127 backspace, 9 completion, 13 enter (10 is
	// ignored), 28 left, 29 right, 30 history up, 31 history down; other bytes are text.
	void input_char(char key);
	// Queues the command the line names, remembering its script position; false (after
	// printing why) when the line names no command or an incomplete one.
	bool input_line(const std::string& line, const char* file, int line_number);

	CLI_output_pipe* pipe() const { return m_pipe; }
	// Points later output elsewhere; for a pipe about to go away.
	void set_pipe(CLI_output_pipe* pipe) { m_pipe = pipe; }

	const std::string& current_line() const { return m_history[m_current]; }
	size_t cursor() const { return m_cursor; }
	const std::vector<std::string>& history() const { return m_history; }

private:
	// Redraws the input line around an edit: remembers the line before it and, when it
	// ends, shows the edited (or newly recalled) line and moves the cursor to target.
	class line_swap
	{
	public:
		line_swap(CLI_session& session, int target);
		~line_swap();

	private:
		CLI_session& m_session;
		std::string m_old;
		int m_target;
	};

	void complete();
	std::string& line() { return m_history[m_current]; }

	CLI_output_pipe* m_pipe;
	// Never empty; the last line is the one being typed.
	std::vector<std::string> m_history;
	size_t m_current = 0;
	size_t m_cursor = 0;
};
