#include "core/GUI/gui_callbacks.h"

void gui_deferred_call::defer_call(std::function<void()> fn)
{
	// The queue owns the item from construction on.
	new gui_deferred_call(std::move(fn));
}

void gui_deferred_call::do_deferred_work()
{
	if (m_fn)
		m_fn();
}

int UTF8_encode(char32_t cp, char8_t* out)
{
	if (cp <= 0x7F)
	{
		out[0] = char8_t(cp);
		return 1;
	}
	if (cp <= 0x7FF)
	{
		out[0] = char8_t(0xC0 | (cp >> 6));
		out[1] = char8_t(0x80 | (cp & 0x3F));
		return 2;
	}
	// A lone surrogate would make the text invalid UTF-8 for every later reader.
	if (cp >= 0xD800 && cp <= 0xDFFF)
		return 0;
	if (cp <= 0xFFFF)
	{
		out[0] = char8_t(0xE0 | (cp >> 12));
		out[1] = char8_t(0x80 | ((cp >> 6) & 0x3F));
		out[2] = char8_t(0x80 | (cp & 0x3F));
		return 3;
	}
	if (cp <= 0x10FFFF)
	{
		out[0] = char8_t(0xF0 | (cp >> 18));
		out[1] = char8_t(0x80 | ((cp >> 12) & 0x3F));
		out[2] = char8_t(0x80 | ((cp >> 6) & 0x3F));
		out[3] = char8_t(0x80 | (cp & 0x3F));
		return 4;
	}
	return 0;
}

std::size_t index_of(const std::string& s, const std::vector<std::string>& v)
{
	for (std::size_t i = 0; i < v.size(); ++i)
		if (v[i] == s)
			return i;
	return v.size();
}
