#pragma once
// The program's one connection to the X server, with its input method and input context.
#include "core/gfx/gfx_window_system.h"

typedef struct _XIM* XIM;
typedef struct _XIC* XIC;
typedef union _XEvent XEvent;

// The application's display g_gfx_display is the device layer's; GFX_window_init opens it.
// The input method and context key presses are looked up through; null when they could not be
// opened (keys then fall back to their keysyms).
extern XIM g_gfx_xim;
extern XIC g_gfx_xic;

// Opens the display named by DISPLAY, then the input method and context, once; does nothing when
// the display is already open.
void GFX_window_init();

// Takes the first event that match accepts off the display's queue, waiting up to timeout_ms for
// it; every other event stays queued for the event pass. False when none came in time.
bool GFX_wait_for_matching_event(XEvent* event, int (*match)(Display*, XEvent*, char*), char* arg, int timeout_ms);
