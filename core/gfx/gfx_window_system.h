#pragma once
// What the device layer needs of the window system: the X display it presents to and the call
// that opens it. The platform layer opens the display (GFX_window_init) and installs that call.
typedef struct _XDisplay Display;

// The application's display; null until the window system is open (or when it could not be).
extern Display* g_gfx_display;

// Opens the window system once for gfx_logical_device::initialize_window; the platform layer
// installs it. Without one nothing is opened. Returns the opener it replaces.
typedef void (*GFX_window_system_init_fn)();
GFX_window_system_init_fn GFX_set_window_system_init(GFX_window_system_init_fn fn);
// Runs the installed opener.
void GFX_open_window_system();
