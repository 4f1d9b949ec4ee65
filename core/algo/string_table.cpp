/*
 * Scans a table of C strings front to back, so the lowest index wins when an entry repeats.
 */
#include "core/algo/string_table.h"

#include <cstring>

int find_string_in_table(const char* text, const char* const* table, int count)
{
	for (int i = 0; i < count; ++i)
		if (std::strcmp(text, table[i]) == 0)
			return i;
	return count;
}

int find_string_in_table(const std::string& text, const char* const* table, int count)
{
	return find_string_in_table(text.c_str(), table, count);
}
