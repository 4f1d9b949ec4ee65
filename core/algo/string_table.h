#pragma once
// Linear search of a text in a table of C strings.
#include <string>

// Index of the first entry equal to text, or count when none is (or count <= 0, in which
// case the table is not read). Entries and text compare as NUL-terminated strings.
int find_string_in_table(const char* text, const char* const* table, int count);
// Compares the string's characters up to its first NUL.
int find_string_in_table(const std::string& text, const char* const* table, int count);
