#pragma once
// Text from outside (a page, a server's reply) as the log takes it.
#include <cstddef>
#include <string>

// Line ends and other control characters escaped, cut to max bytes (then ending "..."), never
// inside a UTF-8 sequence.
std::string skyvane_log_escape(const std::string& text, size_t max);
// The cut of such text in the log.
constexpr size_t k_log_outside_text_max = 2048;
