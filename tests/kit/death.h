#pragma once
// Fatal alerts write their framed block to standard output (and the log); death
// tests only see standard error. Call this first inside a death statement.
#include <unistd.h>

#include "core/types/UTL_stat.h"

namespace skv_test {

inline void show_alerts_on_stderr()
{
	dup2(2, 1);
	if (UTL_stat* s = UTL_stat::find("debug/log_2_printf"))
		s->m_value = 1.0f;
}

} // namespace skv_test
