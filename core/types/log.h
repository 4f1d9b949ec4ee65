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
}
