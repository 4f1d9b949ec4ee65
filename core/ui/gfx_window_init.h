#pragma once
// The program's one connection to the X server.
typedef struct _XDisplay Display;

// The application's display; null until GFX_window_init has opened it (or when it could not).
extern Display* g_gfx_display;

// Opens the display named by DISPLAY once; does nothing when it is already open.
void GFX_window_init();
