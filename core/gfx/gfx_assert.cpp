#include "core/gfx/gfx_assert.h"

#include <cstdarg>
#include <cstdio>

#include "core/types/assert.h"

// For now these report through the core's assertion handler (the fatal mode-5 alert), with the
// texts the graphics layer shows: the message or "gfx_assert failed", then the condition.

void __gfx_assert_handler(const char* condition, const char* file, unsigned line)
{
	__yq_assert_handler(condition, file, line, "%s", "gfx_assert failed");
}

void __gfx_assert_handler(const char* condition, const char* file, unsigned line, const char* format, ...)
{
	char message[2048];
	va_list args;
	va_start(args, format);
	std::vsnprintf(message, sizeof(message), format, args);
	va_end(args);
	__yq_assert_handler(condition, file, line, "%s", message);
}

void __gfx_abort_handler(const char* file, unsigned line, const char* format, ...)
{
	char message[2048];
	va_list args;
	va_start(args, format);
	std::vsnprintf(message, sizeof(message), format, args);
	va_end(args);
	// The alert's second text is the message, in the place a condition would take.
	__yq_assert_handler(message, file, line, "%s", "gfx_abort called");
}
