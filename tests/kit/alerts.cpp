/*
 * Prints alerts on standard error, one line each: mode, the four texts, then file and line number.
 */
#include "kit/alerts.h"

#include <cstdio>

#include "core/ui/alert.h"

namespace skv_test {

void alerts_to_stderr()
{
	MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
		std::fprintf(stderr, "alert %d;%s;%s;%s;%s;%s:%d\n", r.mode, r.text[0].c_str(), r.text[1].c_str(),
			r.text[2].c_str(), r.text[3].c_str(), r.file.c_str(), r.line);
	});
}

} // namespace skv_test
