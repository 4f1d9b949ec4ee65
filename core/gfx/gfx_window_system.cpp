#include "core/gfx/gfx_window_system.h"

#include <utility>

Display* g_gfx_display = nullptr;

namespace {
GFX_window_system_init_fn s_window_system_init = nullptr;
}  // namespace

GFX_window_system_init_fn GFX_set_window_system_init(GFX_window_system_init_fn fn)
{
	return std::exchange(s_window_system_init, fn);
}

void GFX_open_window_system()
{
	if (s_window_system_init)
		s_window_system_init();
}
