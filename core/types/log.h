#pragma once
// The program's log: one text file, entries prefixed with elapsed time, priority and category.
// Every entry is in the file when the write returns; the latest text is also kept in memory.
#include <cstdarg>
#include <fstream>
#include <string>
#include <vector>

enum skyvane_log_priority : int
{
	LOG_DEBUG = 0,
	LOG_INFO = 1,
	LOG_WARN = 2,
	LOG_ERROR = 3,
};

// "D/", "I/", "W/", "E/".
extern const char* const skyvane_log_priority_text[4];

// The main log's raw stream. Write to it only through xer_locked() or skyvane_log_xer,
// which take the log lock so raw lines never land inside another thread's entry; text
// written so is not kept in memory.
extern std::ofstream xer;

// Most bytes of one entry, prefix and line feed included.
constexpr int k_log_entry_max = 8192;
// The in-memory ring of every log: four chunks of 16 KiB.
constexpr int k_log_chunk_bytes = 16384;
constexpr int k_log_chunk_count = 4;

// Plain, unmangled symbol names: code loaded at run time finds the log by name.
extern "C" {
// Opens "Skyvane Installer Log.txt" in folder (with a second argument of 0); entries written
// before the start or after the stop are dropped.
void skyvane_log_start(const std::string& folder, int);
void skyvane_log_header();
void skyvane_log_write(skyvane_log_priority priority, const char* category, const char* format, ...)
	__attribute__((format(printf, 3, 4)));
void skyvane_log_write_va(skyvane_log_priority priority, const char* category, const char* format, va_list args);
// Appends bytes as they are: no prefix, no line feed added, no flush.
void skyvane_log_write_raw(const char* category, const char* begin, const char* end);
void skyvane_log_flush();
void skyvane_dump_log_to_disk();
void skyvane_log_stop();
// Writes the entry only the first time this category pointer produces this exact text.
void skyvane_log_once(skyvane_log_priority priority, const char* category, const char* format, ...)
	__attribute__((format(printf, 3, 4)));

// Lines of the text held in memory for a log ("" is the main log), long lines counted
// once per width characters.
int skyvane_log_get_line_count(const char* log_name, int width);
void skyvane_log_get_line_range(const char* log_name, int first, int count, int width, std::vector<std::string>& out);
}

// Full path of the main log file; empty before the start.
std::string skyvane_log_path();

// Raw, unprefixed text into the main log's stream, under the log lock.
void skyvane_log_xer(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Used by skyvane_xer_writer: begin takes the lock and tells whether the log is open.
bool skyvane_xer_begin();
void skyvane_xer_end();

// Streams raw text into xer while holding the log lock for the whole statement:
//   xer_locked() << "CPU count        : " << n << "\n";
// The lock is not recursive: nothing in the statement may write a log entry.
class skyvane_xer_writer
{
public:
	skyvane_xer_writer() : m_open(skyvane_xer_begin()) {}
	~skyvane_xer_writer() { skyvane_xer_end(); }
	skyvane_xer_writer(const skyvane_xer_writer&) = delete;
	skyvane_xer_writer& operator=(const skyvane_xer_writer&) = delete;

	template <class V>
	skyvane_xer_writer& operator<<(const V& v)
	{
		if (m_open)
			xer << v;
		return *this;
	}
	skyvane_xer_writer& operator<<(std::ostream& (*manip)(std::ostream&))
	{
		if (m_open)
			xer << manip;
		return *this;
	}

private:
	bool m_open;
};

inline skyvane_xer_writer xer_locked() { return {}; }

// Collects lines and writes them as one block, under one prefix, when destroyed.
class skyvane_log_block
{
public:
	skyvane_log_block(skyvane_log_priority priority, const char* category);
	~skyvane_log_block();
	skyvane_log_block(const skyvane_log_block&) = delete;
	skyvane_log_block& operator=(const skyvane_log_block&) = delete;

	void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

	skyvane_log_priority priority;
	const char* category;
	std::string text;
};
