/*
 * Starts the window layer once, however many threads ask together.
 */
#include <mutex>

#include "core/gfx/gfx_logical_device.h"
#include "core/ui/gfx_window_init.h"

void gfx_logical_device::initialize_window()
{
	static std::once_flag s_once;
	std::call_once(s_once, [] { GFX_window_init(); });
}
