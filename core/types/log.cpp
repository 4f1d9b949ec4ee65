// Minimal log until the real one lands: entries go to standard error.
#include "core/types/log.h"

#include <cstdio>
#include <mutex>

std::ofstream xer;

namespace {
std::mutex s_lock;
const char* const k_prio[] = {"D/", "I/", "W/", "E/"};
}

void skyvane_log_start(const std::string&, int) {}
void skyvane_log_header() {}

void skyvane_log_write_va(skyvane_log_priority priority, const char* category, const char* format, va_list args)
{
	std::lock_guard<std::mutex> g(s_lock);
	std::fprintf(stderr, "%s%s: ", k_prio[priority & 3], category ? category : "");
	va_list copy;
	va_copy(copy, args);
	std::vfprintf(stderr, format, copy);
	va_end(copy);
	std::fputc('\n', stderr);
}

void skyvane_log_write(skyvane_log_priority priority, const char* category, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	skyvane_log_write_va(priority, category, format, args);
	va_end(args);
}

void skyvane_log_flush() { std::fflush(stderr); }
void skyvane_dump_log_to_disk() { skyvane_log_flush(); }
void skyvane_log_stop() {}

void skyvane_log_xer(const char* format, ...)
{
	char buf[8192];
	va_list args;
	va_start(args, format);
	std::vsnprintf(buf, sizeof(buf), format, args);
	va_end(args);
	std::lock_guard<std::mutex> g(s_lock);
	xer << buf;
	xer.flush();
}

void skyvane_xer_begin() { s_lock.lock(); }
void skyvane_xer_end()
{
	xer.flush();
	s_lock.unlock();
}
