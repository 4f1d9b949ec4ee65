#include "core/gfx/gfx_window.h"
#include "core/ui/win_desktop.h"

// Stand-in until the window manager keeps the current window: the window manager's own
// definition replaces this one.
__attribute__((weak)) gfx_window* MACIBM_get_cur_win() { return nullptr; }
