/*
 * Turns keystrokes into edits of the current history line and finished lines into queued commands.
 * input_char changes the line and cursor and echoes the result through the pipe, Enter passes the
 * line to input_line, and Tab goes to complete. Both look the line up in the command registry,
 * exactly for running and by prefix for completing. Edits that need a redraw happen while a
 * line_swap is alive, so the pipe sees the line before and after.
 */
#include "core/CLI/CLI_session.h"

#include <map>

#include "core/CLI/CLI_parser.h"
#include "core/types/hl_string.h"

namespace {
const char k_cursor_left[] = "\x1b[D";
const char k_cursor_right[] = "\x1b[C";

size_t common_prefix_length(const std::string& a, const std::string& b)
{
	size_t n = 0;
	while (n < a.size() && n < b.size() && a[n] == b[n])
		++n;
	return n;
}
} // namespace

CLI_session::line_swap::line_swap(CLI_session& session, int target)
	: m_session(session), m_old(session.line()), m_target(target)
{
}

CLI_session::line_swap::~line_swap()
{
	// Redrawing leaves the cursor at the line's end, so it is stepped back to the target.
	// Inserting "x" at 2 in "abcd" gives "abxcd" with target 3, hence two steps left; -1 keeps it
	// at the end.
	const std::string& now = m_session.line();
	m_session.m_pipe->replace_line(m_old.c_str(), now.c_str());
	if (m_target != -1 && (size_t)m_target < now.size())
		for (size_t i = (size_t)m_target; i < now.size(); ++i)
			m_session.m_pipe->print("%s", k_cursor_left);
}

CLI_session::CLI_session(CLI_output_pipe* pipe) : m_pipe(pipe), m_history(1) {}

bool CLI_session::input_line(const std::string& text, const char* file, int line_number)
{
	const std::string trimmed = trim_whitespace(text);
	std::vector<std::string> completions;
	if (CLI_command_factory* factory = CLI_find_completions(trimmed, completions, true))
	{
		std::vector<std::string> words;
		CLI_tokenize_line(text, words);
		queue_command(factory, m_pipe, words, file ? file : "", line_number);
		return true;
	}
	// An exact lookup offers no completions; the typed-so-far lookup tells a line that
	// lacks words from one that names nothing.
	CLI_find_completions(trimmed, completions, false);
	if (completions.empty())
		m_pipe->print("Command not found: '%s'.\n", text.c_str());
	else
		m_pipe->print("Command incomplete: '%s'.\n", text.c_str());
	return false;
}

void CLI_session::input_char(char key)
{
	const unsigned char k = (unsigned char)key;
	switch (k)
	{
	case 1:
		for (; m_cursor > 0; --m_cursor)
			m_pipe->print("%s", k_cursor_left);
		return;
	case 5:
		for (; m_cursor < line().size(); ++m_cursor)
			m_pipe->print("%s", k_cursor_right);
		return;
	case 8:
	case 127:
		if (!line().empty() && m_cursor > 0)
		{
			line_swap swap(*this, (int)m_cursor - 1);
			line().erase(m_cursor - 1, 1);
			--m_cursor;
		}
		return;
	case 9:
		complete();
		return;
	case 10:
		return;
	case 13:
	{
		m_pipe->print("\n");
		if (!line().empty())
			input_line(line(), "", 0);
		// A recalled line is copied into the last slot, replacing what was typed there: with "a",
		// "b" and an empty line, running "a" again leaves "a", "b", "a" and a new empty line.
		if (m_current + 1 != m_history.size())
			m_history.back() = line();
		m_history.emplace_back();
		m_current = m_history.size() - 1;
		m_cursor = 0;
		return;
	}
	case 28:
		if (m_cursor > 0)
		{
			--m_cursor;
			m_pipe->print("%s", k_cursor_left);
		}
		return;
	case 29:
		if (m_cursor < line().size())
		{
			++m_cursor;
			m_pipe->print("%s", k_cursor_right);
		}
		return;
	case 30:
		if (m_current > 0)
		{
			// Must be built before m_current moves, because it copies the line being left.
			line_swap swap(*this, -1);
			--m_current;
			m_cursor = line().size();
		}
		return;
	case 31:
	{
		line_swap swap(*this, -1);
		if (m_current + 1 < m_history.size())
			++m_current;
		m_cursor = line().size();
		return;
	}
	default:
		if (m_cursor >= line().size())
		{
			m_pipe->print("%c", key);
			line() += key;
			m_cursor = line().size();
		}
		else
		{
			// Text after the cursor shifts, so echoing the key alone would not be enough.
			line_swap swap(*this, (int)m_cursor + 1);
			line().insert(m_cursor, 1, key);
			++m_cursor;
		}
		return;
	}
}

void CLI_session::complete()
{
	std::vector<std::string> candidates;
	CLI_find_completions(line(), candidates, false);
	if (candidates.empty())
	{
		m_pipe->ding();
		return;
	}
	const std::string& typed = line();
	size_t common = candidates[0].size();
	bool some_as_long = false;
	for (const std::string& c : candidates)
	{
		common = std::min(common, common_prefix_length(candidates[0], c));
		if (c.size() == typed.size())
			some_as_long = true;
	}
	const std::string prefix = candidates[0].substr(0, common);

	// A candidate as long as the typed text would equal it here, so the line is already complete
	// and no list is shown.
	if (prefix == typed && candidates.size() >= 2 && !some_as_long)
	{
		// Every candidate runs past the typed text: one line per distinct next character.
		const size_t pos = typed.size();
		std::map<unsigned char, std::string> groups;
		for (const std::string& c : candidates)
		{
			// Never empty, as each candidate is longer than the typed text. For "se" with "set a",
			// "set b" and "send", the groups are "t " and "nd", printed in byte order as "nd",
			// then "t ".
			std::string rest = c.substr(pos);
			auto [it, added] = groups.emplace((unsigned char)rest[0], rest);
			if (!added)
				it->second.resize(common_prefix_length(it->second, rest));
		}
		m_pipe->print("\n");
		for (const auto& g : groups)
			m_pipe->print("  %s\n", g.second.c_str());
		m_pipe->print("%s", typed.c_str());
		return;
	}
	// Reached for a single candidate too, whose common prefix is its full text.
	line_swap swap(*this, -1);
	line() = prefix;
	m_cursor = line().size();
}
