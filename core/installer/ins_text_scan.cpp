#include "core/installer/ins_text_scan.h"

#include <charconv>

#include "core/types/log.h"

namespace {

// The token at the cursor (after blanks): [start, stop).
void token(ymap_class& m, const unsigned char*& start, const unsigned char*& stop)
{
	m.skip_blanks();
	start = stop = m.cursor;
	while (stop < m.end && !ymap_class::is_white(*stop))
		++stop;
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

constexpr int k_lines_logged = 10;

} // namespace

bool ins_scan_int(ymap_class& m, int& out)
{
	const unsigned char *start, *stop;
	token(m, start, stop);
	const unsigned char* p = start;
	if (p < stop && *p == '+')
		++p;
	if (p == stop || !(is_digit(*p) || (*p == '-' && p == start && p + 1 < stop)))
		return false;
	int value = 0;
	auto r = std::from_chars((const char*)p, (const char*)stop, value);
	if (r.ec != std::errc() || r.ptr != (const char*)stop)
		return false;
	out = value;
	m.cursor = stop;
	return true;
}

bool ins_scan_decimal(ymap_class& m, double& out)
{
	const unsigned char *start, *stop;
	token(m, start, stop);
	const unsigned char* p = start;
	if (p < stop && (*p == '+' || *p == '-'))
		++p;
	int digits = 0, points = 0;
	for (; p < stop; ++p)
	{
		if (is_digit(*p))
			++digits;
		else if (*p == '.' && points == 0)
			++points;
		else
			return false;
	}
	if (digits == 0)
		return false;
	out = m.TXT_dob_scan();
	return true;
}

void ins_skip_line(ymap_class& m)
{
	m.skip_to_line_end();
	m.skip_white();
}

void ins_skip_log::line(const ymap_class& m, const std::string& why)
{
	if (++m_count <= k_lines_logged)
		skyvane_log_write(LOG_WARN, "INS", "%s %s line %d: %s; the line is skipped.", m_kind, m_path.c_str(),
			m.TXT_line_num(), why.c_str());
}

ins_skip_log::~ins_skip_log()
{
	if (m_count > k_lines_logged)
		skyvane_log_write(LOG_WARN, "INS", "%s %s: %d more lines skipped.", m_kind, m_path.c_str(),
			m_count - k_lines_logged);
}
