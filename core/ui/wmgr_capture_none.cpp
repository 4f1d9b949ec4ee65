#include "core/ui/wmgr.h"

// No window records screenshots or movies yet.
void wmgr_halt_all_capture() {}
