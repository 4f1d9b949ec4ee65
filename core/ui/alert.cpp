// Minimal alert until the framework's lands: log it, end the process for modes 4 and 5.
#include "core/ui/alert.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/types/log.h"

void __MACIBM_alert(const std::string& text1, const std::string& text2, const std::string& text3,
	const std::string& text4, MACIBM_alert_mode_t mode, const char* file, int line)
{
	for (const std::string* t : {&text1, &text2, &text3, &text4})
		skyvane_log_write(LOG_ERROR, "SYS", "MACIBM_alert: %s", t->c_str());
	skyvane_log_write(LOG_ERROR, "SYS", "MACIBM_alert: %s:%d", file ? file : "", line);
	skyvane_log_flush();
	if (mode == 5)
		std::abort();
	if (mode == 4)
		_exit(0);
}
