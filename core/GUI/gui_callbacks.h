#pragma once
// Small function-holding helpers of the GUI: work deferred to the end of the frame, one code
// point to UTF-8, and a text's place in a list.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/GUI/gui_defer.h"

class gui_deferred_call : public gui_defer
{
public:
	// Queued at the tail; runs once at the end of the frame (a call queued by a running one
	// runs in the same pass). It cannot be cancelled.
	static void defer_call(std::function<void()> fn);

	// An empty function does nothing.
	void do_deferred_work() override;

private:
	explicit gui_deferred_call(std::function<void()> fn) : m_fn(std::move(fn)) {}
	std::function<void()> m_fn;
};

// Writes cp into out (room for 4 bytes) and returns the byte count; surrogates and values above
// U+10FFFF are not characters and write nothing (0).
int UTF8_encode(char32_t cp, char8_t* out);

// The index of the first element equal to s, or v.size() when there is none.
std::size_t index_of(const std::string& s, const std::vector<std::string>& v);
