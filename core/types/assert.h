#pragma once
// Failed assertions, alerts carried between threads, debugger detection and copies into
// memory that the graphics device reads.
#include <cstddef>
#include <string>

#include "core/types/alert.h"

// Shows the fatal "Assertion failed" alert and ends the process.
[[noreturn, gnu::cold]] void __yq_assert_handler(const char* condition, const char* file, unsigned line);
// The same with a printf-style message in place of "Assertion failed" (cut to 2047 characters).
[[noreturn, gnu::cold]] void __yq_assert_handler(const char* condition, const char* file, unsigned line,
	const char* format, ...) __attribute__((format(printf, 4, 5)));

#define YQ_ASSERT(cond) \
	do { if (!(cond)) [[unlikely]] __yq_assert_handler(#cond, __FILE__, __LINE__); } while (0)
#define YQ_ASSERT_MSG(cond, ...) \
	do { if (!(cond)) [[unlikely]] __yq_assert_handler(#cond, __FILE__, __LINE__, __VA_ARGS__); } while (0)

// An alert on its way from a worker thread to the main thread, which reports it.
class exce_class
{
public:
	exce_class();
	exce_class(std::string text1, std::string text2, std::string text3, std::string text4, const char* file,
		int line, MACIBM_alert_mode_t mode);
	exce_class(const exce_class&) = default;
	exce_class& operator=(const exce_class&) = default;
	virtual ~exce_class() = default;

	// Shows the alert on the calling thread.
	void Report() const;

	std::string text1;
	std::string text2;
	std::string text3;
	std::string text4;
	const char* file;
	int line;
	MACIBM_alert_mode_t mode;
};

// True while a debugger or any other tracer is attached to the process.
bool IsDebuggerPresent();
// Parses the text of a /proc/<pid>/status file; true when its last TracerPid is not 0.
bool UTL_status_shows_tracer(const std::string& status_text);

// Hook for a breakpoint before fatal reports; does nothing.
void UTL_debug_break();

// The translation layer sits above this one: it installs what gives the alert's request line
// ("Please report this to Orrinth.") in the user's language. Without it the English text is shown.
void UTL_set_assert_request(std::string (*request)());

volatile void* volatile_memcpy(volatile void* destination, const void* source, size_t count);
volatile void* volatile_memset(volatile void* destination, unsigned char value, size_t count);
