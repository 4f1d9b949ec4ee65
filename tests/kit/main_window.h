#pragma once
// Steps the real-window tests share: opening the main window, presenting a frame with nothing
// drawn, and closing every window with what the windows registered.
#include <gtest/gtest.h>

#include "core/gfx/gfx_logical_device.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/wmgr_prefs.h"
#include "core/ui/wmgr_vr.h"
#include "kit/runloop_owner.h"

namespace skv_test {

// A frame with nothing drawn; the window's first one makes its swapchain and registers its passes.
inline void present_empty_frame(gfx_logical_device* device, skyvane_window* w)
{
	wmgr_window_acquire_and_begin_render(w);
	wmgr_window_end_render_and_present(w);
	device->mark_end_of_frame();
}

// Opens the windows from the preferences, which must make the main window alone, into w; starts
// the run loop unless one runs, makes device the thread's and presents an empty first frame.
// Call through ASSERT_NO_FATAL_FAILURE.
inline void open_main_window(gfx_logical_device* device, runloop_owner& runloop, skyvane_window*& w)
{
	wmgr_initialize_from_prefs();
	ASSERT_EQ(wmgr_count_windows(), 1);
	w = wmgr_get_main_window();
	runloop.start();
	gfx_logical_device::set_tls_device(device);
	present_empty_frame(device, w);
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
