#include "core/browser/yq_browser_native.h"

#include "core/types/log.h"

bool yq_browser_native_load_webkit()
{
	// This build carries no web view.
	skyvane_log_write(LOG_WARN, "WEB", "No web view library is available in this build");
	return false;
}
