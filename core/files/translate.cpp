// English-only lookup until the translation tables exist.
#include "core/files/translate.h"

#include <cstdlib>

std::string UTL_translate_string(const std::string& english, int, const std::string&)
{
	return english;
}

std::string UTL_string_sub_x(const std::string& text, int count, const std::string* const* args)
{
	std::string out = text;
	size_t p = 0;
	while (true)
	{
		size_t open = out.find('%', p);
		if (open == std::string::npos)
			break;
		size_t colon = out.find(':', open);
		size_t close = colon == std::string::npos ? std::string::npos : out.find('%', colon);
		if (close == std::string::npos)
		{
			p = open + 1;
			continue;
		}
		long n = std::strtol(out.c_str() + open + 1, nullptr, 10);
		if (n >= 1 && n <= count)
		{
			const std::string& value = *args[n - 1];
			out.replace(open, close - open + 1, value);
			p = open + value.size();
		}
		else
			p = open + 1;
	}
	return out;
}

std::string UTL_string_sub(const std::string& text, const std::string& a1)
{
	const std::string* args[] = {&a1};
	return UTL_string_sub_x(text, 1, args);
}

std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2)
{
	const std::string* args[] = {&a1, &a2};
	return UTL_string_sub_x(text, 2, args);
}

std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3)
{
	const std::string* args[] = {&a1, &a2, &a3};
	return UTL_string_sub_x(text, 3, args);
}

std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3,
	const std::string& a4)
{
	const std::string* args[] = {&a1, &a2, &a3, &a4};
	return UTL_string_sub_x(text, 4, args);
}

std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3,
	const std::string& a4, const std::string& a5)
{
	const std::string* args[] = {&a1, &a2, &a3, &a4, &a5};
	return UTL_string_sub_x(text, 5, args);
}

std::string UTL_string_sub(const std::string& text, const std::string& a1, const std::string& a2, const std::string& a3,
	const std::string& a4, const std::string& a5, const std::string& a6)
{
	const std::string* args[] = {&a1, &a2, &a3, &a4, &a5, &a6};
	return UTL_string_sub_x(text, 6, args);
}
