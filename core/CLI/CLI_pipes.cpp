/*
 * Formats printf-style text and delivers it to a libc stream, a results file, a string in memory
 * or a telnet buffer. The variadic entry points only wrap their arguments in a va_list and pass it
 * to the virtual vprint, where each sink decides how to store or send the text. The file and
 * telnet sinks convert line ends before writing.
 */
#include "core/CLI/CLI_pipes.h"

#include <cstring>
#include <unistd.h>

#include "core/types/hl_string.h"
#include "core/types/log.h"

int CLI_output_pipe::print(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int n = vprint(format, args);
	va_end(args);
	return n;
}

int CLI_output_pipe::cprint(void* pipe, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	// A cast from void* adjusts no addresses, so the context must have been passed as a
	// CLI_output_pipe*, not as a pointer to a class with several bases.
	int n = static_cast<CLI_output_pipe*>(pipe)->vprint(format, args);
	va_end(args);
	return n;
}

void CLI_to_crlf(std::string& text)
{
	std::string out;
	out.reserve(text.size() + text.size() / 8);
	for (char c : text)
	{
		// Dropping "\r" first keeps existing pairs from doubling: "a\r\nb\n" becomes "a\r\nb\r\n".
		if (c == '\r')
			continue;
		if (c == '\n')
			out += '\r';
		out += c;
	}
	text.swap(out);
}

CLI_fd_output_pipe::CLI_fd_output_pipe(int fd)
{
	int copy = dup(fd);
	// Without a stream, vprint still logs the text and returns 0.
	if (copy < 0)
		return;
	m_stream = fdopen(copy, "w");
	if (!m_stream)
		close(copy);
	m_owns_stream = m_stream != nullptr;
}

CLI_fd_output_pipe::~CLI_fd_output_pipe()
{
	if (m_stream && m_owns_stream)
		std::fclose(m_stream);
}

int CLI_fd_output_pipe::vprint(const char* format, va_list args)
{
	int n = 0;
	if (m_stream)
	{
		va_list copy;
		// Formatting uses up a va_list, so the stream and the log each get their own copy.
		va_copy(copy, args);
		n = std::vfprintf(m_stream, format, copy);
		va_end(copy);
		std::fflush(m_stream);
	}
	va_list copy;
	va_copy(copy, args);
	skyvane_log_write_va(LOG_INFO, "CLI", format, copy);
	va_end(copy);
	return n;
}

void CLI_fd_output_pipe::flush()
{
	if (m_stream)
		std::fflush(m_stream);
	skyvane_log_flush();
}

CLI_stdout_pipe::CLI_stdout_pipe()
{
	m_stream = stdout;
	m_owns_stream = false;
}

CLI_file_output::CLI_file_output() = default;

CLI_file_output::~CLI_file_output()
{
	if (m_file.is_open())
	{
		m_file.flush();
		m_file.close();
	}
}

int CLI_file_output::vprint(const char* format, va_list args)
{
	va_list copy;
	va_copy(copy, args);
	std::string text = stl_vprintf(format, copy);
	va_end(copy);
	// Counted before the conversion: "ok\n" returns 3 although four bytes are written.
	int n = (int)text.size();
	CLI_to_crlf(text);
	std::fwrite(text.data(), 1, text.size(), stdout);
	m_file.write(text.data(), (std::streamsize)text.size());
	m_file.flush();
	m_transcript += text;
	return n;
}

void CLI_file_output::replace_line(const char* old_line, const char* new_line)
{
	size_t i = 0;
	while (old_line[i] && new_line[i] && old_line[i] == new_line[i])
		++i;
	// Only the part after the common start is added: going from "set a" to "set abc" appends "bc".
	m_transcript += new_line + i;
}

void CLI_file_output::flush() { m_file.flush(); }

void CLI_file_output::set_output_file(std::string name)
{
	if (m_file.is_open())
	{
		m_file.flush();
		m_file.close();
	}
	m_file.clear();
	m_file.open(name + ".results", std::ios::out | std::ios::app);
	if (m_file.is_open())
		m_file.clear();
	else
		m_file.setstate(std::ios::failbit);
}

int CLI_output_mem::vprint(const char* format, va_list args)
{
	// Compares the format itself, not the formatted text.
	if (std::strcmp(format, "Executing:     %s\n") == 0)
		return 0;
	va_list copy;
	va_copy(copy, args);
	std::string text = stl_vprintf(format, copy);
	va_end(copy);
	m_text += text;
	return (int)text.size();
}

int CLI_telnet_output::vprint(const char* format, va_list args)
{
	va_list copy;
	va_copy(copy, args);
	std::string text = stl_vprintf(format, copy);
	va_end(copy);
	int n = (int)text.size();
	CLI_to_crlf(text);
	m_outgoing += text;
	return n;
}

void CLI_telnet_output::replace_line(const char* old_line, const char* new_line)
{
	size_t len = std::strlen(old_line);
	m_outgoing.append(len, '\b');
	m_outgoing.append(len, ' ');
	m_outgoing.append(len, '\b');
	m_outgoing += new_line;
}

void CLI_telnet_output::ding() { m_outgoing += '\a'; }
