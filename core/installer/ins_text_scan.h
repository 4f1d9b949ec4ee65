#pragma once
// Shared line handling of the install engine's text files.
#include <string>

#include "core/files/ymap.h"

// Moves past the rest of the line and the line ends and blanks after it.
void ins_skip_line(ymap_class& m);

// Logs why lines of a file were dropped (sizes or tiles it cannot hold): the first few with their
// line numbers, the rest as one count when the reading ends (finding a line number scans the file
// up to it).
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
