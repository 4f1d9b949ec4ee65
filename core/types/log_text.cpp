/*
 * Builds the escaped text one input byte at a time and stops at the first piece that would pass
 * the limit, so an escape such as \x1b is kept whole or left out.
 */
#include "core/types/log_text.h"

#include <algorithm>
#include <cstdio>

std::string skyvane_log_escape(const std::string& text, size_t max)
{
	std::string out;
	out.reserve(std::min(text.size(), max) + 8);
	for (unsigned char c : text)
	{
		std::string escaped;
		if (c == '\n')
			escaped = "\\n";
		else if (c == '\r')
			escaped = "\\r";
		else if (c == '\t')
			escaped = "\\t";
		else if (c < 0x20 || c == 0x7f)
		{
			char buf[8];
			std::snprintf(buf, sizeof(buf), "\\x%02x", c);
			escaped = buf;
		}
		else
			escaped.assign(1, char(c));
		// max bounds the text before the dots, so a cut result can reach max + 3 bytes.
		if (out.size() + escaped.size() > max)
		{
			// Never leave half a UTF-8 sequence behind.
			while (!out.empty() && (((unsigned char)out.back()) & 0xC0) == 0x80)
				out.pop_back();
			if (!out.empty() && ((unsigned char)out.back()) >= 0xC0)
				out.pop_back();
			return out + "...";
		}
		out += escaped;
	}
	return out;
}
