/*
 * Ends the program after a fatal graphics error, telling the user first. The assertion and abort
 * handlers format their text and meet in one helper, which marks the error state, raises the alert
 * and aborts; the out-of-memory handler takes the same steps itself and writes to the log before
 * them.
 */
#include "core/gfx/gfx_assert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/files/translate.h"
#include "core/gfx/gfx_error_state.h"
#include "core/types/log.h"
#include "core/types/alert.h"

namespace {

// The layer can no longer be trusted to draw, so the alert code falls back to the plain box.
[[noreturn]] void fail(const std::string& first, const std::string& second, const char* file, unsigned line)
{
	// Has to come before the alert, which would otherwise still take its normal path.
	GFX_enter_error_state();
	__MACIBM_alert(first, second, "", UTL_translate_string("Please report this to Orrinth.", 0, ""), 5, file,
		static_cast<int>(line));
	std::abort();
}

}  // namespace

void __gfx_assert_handler(const char* condition, const char* file, unsigned line)
{
	// A std::string must not be built from a null pointer, hence the empty text.
	fail("gfx_assert failed", condition ? condition : "", file, line);
}

void __gfx_assert_handler(const char* condition, const char* file, unsigned line, const char* format, ...)
{
	char message[2048];
	va_list args;
	va_start(args, format);
	// Writes at most 2048 bytes with the terminator, so a message of 3000 characters keeps its
	// first 2047.
	std::vsnprintf(message, sizeof(message), format, args);
	va_end(args);
	fail(message, condition ? condition : "", file, line);
}

void __gfx_abort_handler(const char* file, unsigned line, const char* format, ...)
{
	char message[2048];
	va_list args;
	va_start(args, format);
	std::vsnprintf(message, sizeof(message), format, args);
	va_end(args);
	fail("gfx_abort called", message, file, line);
}

void gfx_error_out_of_memory(bool flag)
{
	skyvane_log_write(LOG_ERROR, "GFX", "Out of buffer memory. Device memory=%s\n", flag ? "yes" : "no");
	// abort flushes nothing by itself, so the entry is pushed out while the program still can.
	skyvane_log_flush();
	GFX_enter_error_state();
	__MACIBM_alert(UTL_translate_string("Failed to allocate a GPU buffer", 0, ""),
		UTL_translate_string(flag ? "This is most likely due to running out of GPU host memory"
								  : "This is most likely due to running out of GPU device memory",
			0, ""),
		UTL_translate_string("Try running Skyvane with lower rendering settings.", 0, ""),
		UTL_translate_string("See the Log.txt file for detailed error information.", 0, ""), 5, __FILE__, __LINE__);
	std::abort();
}
