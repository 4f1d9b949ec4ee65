#pragma once
// Fatal errors of the graphics layer: failed assertions and unconditional aborts. They never
// return: the layer enters its error state (no more GUI alerts), shows the fatal alert and
// aborts. Messages are cut to 2047 characters.

[[noreturn, gnu::cold]] void __gfx_assert_handler(const char* condition, const char* file, unsigned line);
[[noreturn, gnu::cold]] void __gfx_assert_handler(const char* condition, const char* file, unsigned line,
	const char* format, ...) __attribute__((format(printf, 4, 5)));
[[noreturn, gnu::cold]] void __gfx_abort_handler(const char* file, unsigned line, const char* format, ...)
	__attribute__((format(printf, 3, 4)));

// A GPU buffer could not be allocated; the flag picks which memory the alert blames.
[[noreturn, gnu::cold]] void gfx_error_out_of_memory(bool flag);

#define GFX_ASSERT(cond) \
	do { if (!(cond)) [[unlikely]] __gfx_assert_handler(#cond, __FILE__, __LINE__); } while (0)
#define GFX_ASSERT_MSG(cond, ...) \
	do { if (!(cond)) [[unlikely]] __gfx_assert_handler(#cond, __FILE__, __LINE__, __VA_ARGS__); } while (0)
#define GFX_ABORT(...) __gfx_abort_handler(__FILE__, __LINE__, __VA_ARGS__)
