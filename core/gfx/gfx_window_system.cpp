/*
 * Defines the shared display pointer and forwards opening to GFX_window_init().
 */
#include "core/gfx/gfx_window_system.h"

#include "core/gfx/gfx_window_init.h"

Display* g_gfx_display = nullptr;

void GFX_open_window_system() { GFX_window_init(); }
