#pragma once
// What the device layer needs of the window system: the X display it presents to and the call
// that opens it (GFX_window_init, in this layer).
typedef struct _XDisplay Display;

// The application's display; null until the window system is open (or when it could not be).
extern Display* g_gfx_display;

// Opens the window system once for gfx_logical_device::initialize_window.
void GFX_open_window_system();
