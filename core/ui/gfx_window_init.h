#pragma once
// Opens the connection to the window system, once, before the first graphics window. There are
// no windows yet: it does nothing.
void GFX_window_init();
