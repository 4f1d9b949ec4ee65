/*
 * Fills the installer's error record, replacing every field so that nothing of an earlier error
 * remains, and writes such a record to the log as one line.
 */
#include "core/installer/ins_err.h"

#include "core/types/log.h"

void __ins_make_error(ins_err& e, err_code_t code, const std::string& subject, ins_subsys subsys,
	const std::string& source_file, int line)
{
	e.code = std::move(code);
	e.subject = subject;
	e.subsys = subsys;
	e.src_file = source_file;
	e.src_line = line;
}

void ins_log_error(const ins_err& e)
{
	skyvane_log_write(LOG_ERROR, "INS", "Error processing %s: %s (%s:%d)", e.subject.c_str(), error_str(e.code).c_str(),
		e.src_file.c_str(), e.src_line);
}
