/*
 * Turns failed assertions into mode 5 alerts, carries alerts between threads as exce_class
 * objects, and detects a tracer from the process status text. Both handlers end in fail, which
 * adds the request line and calls __MACIBM_alert. A carried alert goes back through that same
 * function when Report is called.
 */
#include "core/types/assert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>


namespace {

std::string (*s_request)() = nullptr;

[[noreturn]] void fail(const char* first_text, const char* condition, const char* file, unsigned line)
{
	// This runs in the middle of a failure, so an assertion failing inside s_request would enter
	// fail again.
	const std::string request = s_request ? s_request() : std::string("Please report this to Orrinth.");
	__MACIBM_alert(first_text, condition ? condition : "", "", request, 5, file, static_cast<int>(line));
	// Mode 5 ends the process inside the alert; this only runs if it ever does not.
	std::abort();
}

}  // namespace

void UTL_set_assert_request(std::string (*request)()) { s_request = request; }

void __yq_assert_handler(const char* condition, const char* file, unsigned line)
{
	fail("Assertion failed", condition, file, line);
}

void __yq_assert_handler(const char* condition, const char* file, unsigned line, const char* format, ...)
{
	char message[2048];
	va_list args;
	va_start(args, format);
	std::vsnprintf(message, sizeof(message), format, args);
	va_end(args);
	fail(message, condition, file, line);
}

// The mode is 5, so reporting a default-constructed object ends the process.
exce_class::exce_class() : file("no exception"), line(0), mode(5) {}

// The texts are owned, but file is kept as a bare pointer and must outlive the object, as a
// __FILE__ literal does.
exce_class::exce_class(std::string t1, std::string t2, std::string t3, std::string t4, const char* f, int l,
	MACIBM_alert_mode_t m)
	: text1(std::move(t1)), text2(std::move(t2)), text3(std::move(t3)), text4(std::move(t4)), file(f), line(l),
	  mode(m)
{
}

void exce_class::Report() const
{
	__MACIBM_alert(text1, text2, text3, text4, mode, file, line);
}

// Looks for the key at the start of each line. "TracerPid:" followed by a tab and 1234 gives 1234,
// since strtol skips the tab, and so true. A missing key or number counts as 0.
bool UTL_status_shows_tracer(const std::string& status_text)
{
	static const char k_key[] = "TracerPid:";
	const size_t key_len = sizeof(k_key) - 1;
	long tracer = 0;
	size_t pos = 0;
	while (pos < status_text.size())
	{
		size_t end = status_text.find('\n', pos);
		if (end == std::string::npos)
			end = status_text.size();
		if (end - pos >= key_len && status_text.compare(pos, key_len, k_key) == 0)
		{
			const std::string rest = status_text.substr(pos + key_len, end - pos - key_len);
			tracer = std::strtol(rest.c_str(), nullptr, 10);
		}
		pos = end + 1;
	}
	return tracer != 0;
}

bool IsDebuggerPresent()
{
	std::ifstream in("/proc/self/status");
	// An unreadable status file gives the same answer as no tracer.
	if (!in)
		return false;
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	return UTL_status_shows_tracer(text);
}

void UTL_debug_break() {}

volatile void* volatile_memcpy(volatile void* destination, const void* source, size_t count)
{
	// The two ranges must not overlap, as memcpy requires.
	std::memcpy(const_cast<void*>(destination), source, count);
	return destination;
}

volatile void* volatile_memset(volatile void* destination, unsigned char value, size_t count)
{
	std::memset(const_cast<void*>(destination), value, count);
	return destination;
}
