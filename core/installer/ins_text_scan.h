#pragma once
// Checked number fields for the install engine's text files. The files come from the
// network, so a field is taken only when it is a whole number token; the lenient view
// scanners would turn "12x" or an empty field into a wrong value.
#include <string>

#include "core/files/ymap.h"

// Skips blanks, then reads a signed decimal integer token that ends at white space or
// the end of the data and fits an int. On failure returns false and leaves the cursor
// at the start of the token.
bool ins_scan_int(ymap_class& m, int& out);
// The same for a decimal number (optional sign, digits with an optional point, no
// exponent), read as TXT_dob_scan reads it.
bool ins_scan_decimal(ymap_class& m, double& out);
// Moves past the rest of the line and the line ends and blanks after it.
void ins_skip_line(ymap_class& m);

// Logs why lines of a file were skipped: the first few with their line numbers, the rest
// as one count when the reading ends (finding a line number scans the file up to it).
class ins_skip_log
{
public:
	ins_skip_log(const char* file_kind, const std::string& path) : m_kind(file_kind), m_path(path) {}
	~ins_skip_log();
	ins_skip_log(const ins_skip_log&) = delete;
	ins_skip_log& operator=(const ins_skip_log&) = delete;

	void line(const ymap_class& m, const std::string& why);

private:
	const char* m_kind;
	std::string m_path;
	int m_count = 0;
};
