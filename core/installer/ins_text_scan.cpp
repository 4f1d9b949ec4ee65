/*
 * Moves a text cursor on to its next line and limits what a reader logs about dropped lines: ten
 * in full, then one total from the destructor.
 */
#include "core/installer/ins_text_scan.h"

#include "core/types/log.h"

namespace {

constexpr int k_lines_logged = 10;

} // namespace

void ins_skip_line(ymap_class& m)
{
	m.skip_to_line_end();
	m.skip_white();
}

void ins_skip_log::line(const ymap_class& m, const std::string& why)
{
	// Counting goes on past the limit because the destructor reports the rest.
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
