#include "core/ui/rp_watch.h"

void debug_tickle_all_rps() {}
