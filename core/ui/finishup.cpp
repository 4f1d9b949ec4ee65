// Minimal shutdown until the framework's lands: flush and close the log.
#include "core/ui/finishup.h"

#include "core/types/log.h"

void MACIBM_finishup(int)
{
	skyvane_dump_log_to_disk();
	skyvane_log_stop();
}
