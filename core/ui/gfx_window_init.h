#pragma once
// The program's one connection to the X server, with its input method and input context.
typedef struct _XDisplay Display;
typedef struct _XIM* XIM;
typedef struct _XIC* XIC;

// The application's display; null until GFX_window_init has opened it (or when it could not).
extern Display* g_gfx_display;
// The input method and context key presses are looked up through; null when they could not be
// opened (keys then fall back to their keysyms).
extern XIM g_gfx_xim;
extern XIC g_gfx_xic;

// Opens the display named by DISPLAY, then the input method and context, once; does nothing when
// the display is already open.
void GFX_window_init();
