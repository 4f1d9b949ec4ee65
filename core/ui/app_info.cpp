/*
 * Holds the single app_info record, which is built on first use.
 */
#include "core/ui/app_info.h"

app_info& app_info::instance()
{
	static app_info s_info;
	return s_info;
}

void debug_tickle_all_rps() {}
