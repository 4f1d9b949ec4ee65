#pragma once
// The program's log: one text file, entries prefixed with elapsed time, priority and category.
#include <cstdarg>
#include <fstream>
#include <string>

enum skyvane_log_priority : int
{
	LOG_DEBUG = 0,
	LOG_INFO = 1,
	LOG_WARN = 2,
	LOG_ERROR = 3,
};

// The main log's raw stream; unprefixed diagnostic text goes here.
extern std::ofstream xer;

extern "C++" {
void skyvane_log_start(const std::string& folder, int);
void skyvane_log_header();
void skyvane_log_write(skyvane_log_priority priority, const char* category, const char* format, ...)
	__attribute__((format(printf, 3, 4)));
void skyvane_log_write_va(skyvane_log_priority priority, const char* category, const char* format, va_list args);
void skyvane_log_flush();
void skyvane_dump_log_to_disk();
void skyvane_log_stop();

// Raw, unprefixed text into the main log's stream, under the log lock.
void skyvane_log_xer(const char* format, ...) __attribute__((format(printf, 1, 2)));
void skyvane_xer_begin();
void skyvane_xer_end();
}

// Streams raw text into xer while holding the log lock for the whole statement:
//   xer_locked() << "CPU count        : " << n << "\n";
// The lock is not recursive: nothing in the statement may write a log entry.
class skyvane_xer_writer
{
public:
	skyvane_xer_writer() { skyvane_xer_begin(); }
	~skyvane_xer_writer() { skyvane_xer_end(); }
	skyvane_xer_writer(const skyvane_xer_writer&) = delete;
	skyvane_xer_writer& operator=(const skyvane_xer_writer&) = delete;

	template <class V>
	skyvane_xer_writer& operator<<(const V& v)
	{
		xer << v;
		return *this;
	}
	skyvane_xer_writer& operator<<(std::ostream& (*manip)(std::ostream&))
	{
		xer << manip;
		return *this;
	}
};

inline skyvane_xer_writer xer_locked() { return {}; }
