#pragma once
// Sinks for console output. Every running command prints to one of these; the line
// editor also sends its redraws and its bell through them.
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/CLI/CLI_base.h"

class CLI_output_pipe
{
public:
	int print(const char* format, ...) __attribute__((format(printf, 2, 3)));
	// For callers that take a print callback plus a context pointer; the context is the pipe.
	static int cprint(void* pipe, const char* format, ...) __attribute__((format(printf, 2, 3)));

	// Returns the number of characters formatted.
	virtual int vprint(const char* format, va_list args) = 0;
	// Show new_line in place of old_line, the text currently on the input line.
	virtual void replace_line(const char* old_line, const char* new_line) = 0;
	virtual void ding() = 0;
	virtual void flush() = 0;

protected:
	// Pipes are never deleted through this base.
	~CLI_output_pipe() = default;
};

// Deletes every "\r" and turns every "\n" into "\r\n": what telnet clients and results
// files expect as a line end.
void CLI_to_crlf(std::string& text);

// A libc stream on a file descriptor; every write is also logged.
class CLI_fd_output_pipe : public CLI_output_pipe
{
public:
	// Writes to a duplicate of fd, so the caller keeps its own descriptor.
	explicit CLI_fd_output_pipe(int fd);
	CLI_fd_output_pipe(const CLI_fd_output_pipe&) = delete;
	CLI_fd_output_pipe& operator=(const CLI_fd_output_pipe&) = delete;
	~CLI_fd_output_pipe();

	int vprint(const char* format, va_list args) override;
	void replace_line(const char*, const char*) override {}
	void ding() override {}
	void flush() override;

protected:
	CLI_fd_output_pipe() = default;

	FILE* m_stream = nullptr;
	// False for streams the process owns (standard output), which must outlive the pipe.
	bool m_owns_stream = false;
};

class CLI_stdout_pipe : public CLI_fd_output_pipe
{
public:
	CLI_stdout_pipe();
};

// Writes to standard output and to "<name>.results" once set_output_file names it.
class CLI_file_output : public CLI_output_pipe, public CLI_object
{
public:
	CLI_file_output();
	~CLI_file_output() override;

	int vprint(const char* format, va_list args) override;
	void replace_line(const char* old_line, const char* new_line) override;
	void ding() override {}
	void flush() override;
	void per_frame() override {}

	// Closes the current results file and appends to name + ".results" from now on.
	void set_output_file(std::string name);

	const std::string& transcript() const { return m_transcript; }
	bool file_ok() const { return m_file.is_open() && m_file.good(); }

private:
	std::ofstream m_file;
	std::string m_transcript;
};

// Collects everything printed, except the start line each command prints.
class CLI_output_mem : public CLI_output_pipe
{
public:
	int vprint(const char* format, va_list args) override;
	void replace_line(const char*, const char*) override {}
	void ding() override {}
	void flush() override {}

	const std::string& str() const { return m_text; }
	void clear() { m_text.clear(); }

private:
	std::string m_text;
};

// The byte stream towards a telnet client: bytes wait in the outgoing buffer until the
// connection sends them.
class CLI_telnet_output : public CLI_output_pipe
{
public:
	int vprint(const char* format, va_list args) override;
	// The console prints no prompt, so the input line starts at column 0: back over the
	// old line, blank it, back again, then write the new one.
	void replace_line(const char* old_line, const char* new_line) override;
	void ding() override;
	void flush() override {}

	std::string& outgoing() { return m_outgoing; }

protected:
	std::string m_outgoing;
};
