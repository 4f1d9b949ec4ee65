#include "core/ui/gfx_window_init.h"

void GFX_window_init() {}
