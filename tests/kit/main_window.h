#pragma once
// Steps the real-window tests share: presenting a frame with nothing drawn, and closing every
// window with what the windows registered.
#include "core/gfx/gfx_logical_device.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/wmgr_vr.h"

namespace skv_test {

// A frame with nothing drawn; the window's first one makes its swapchain and registers its passes.
inline void present_empty_frame(gfx_logical_device* device, skyvane_window* w)
{
	wmgr_window_acquire_and_begin_render(w);
	wmgr_window_end_render_and_present(w);
	device->mark_end_of_frame();
}

// Deletes every window, then forgets the render passes and the VR state they registered.
inline void close_all_windows()
{
	while (wmgr_count_windows() > 0)
		delete wmgr_get_nth_window(wmgr_count_windows() - 1);
	wmgr_reset_render_passes_for_tests();
	wmgr_vr_reset_for_tests();
}

} // namespace skv_test
