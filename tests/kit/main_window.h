#pragma once
// Steps the real-window tests share: opening the main window, presenting a frame with nothing
// drawn, closing every window with what the windows registered, and a fixture for drawing on the
// main window.
#include <gtest/gtest.h>

#include <memory>

#include "core/OGL/OGL_offscreen.h"
#include "core/gfx/Vulkan/vk_device_test.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/thread/UTL_continuation.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/wmgr_prefs.h"
#include "core/ui/wmgr_vr.h"
#include "kit/frame_loop.h"
#include "kit/own_threadpool.h"
#include "kit/runloop_owner.h"
#include "kit/window_pixels.h"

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
	// The window is made on the thread's device: a recorded-drawing test before may have cleared it.
	gfx_logical_device::set_tls_device(device);
	wmgr_initialize_from_prefs();
	ASSERT_EQ(wmgr_count_windows(), 1);
	w = wmgr_get_main_window();
	runloop.start();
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

// The main window with the drawing layer started on it: the environment block, immediate mode, a
// thread pool when the process has none, and the programs build_programs queues, built for the
// window's pass. TearDown frees what release_programs gives back, then the drawing layer, the
// windows and the main thread's drawing state unless the test found one. A subclass's SetUp
// calls this one first and returns when device is null or a fatal failure happened.
class drawing_window_test : public vk_window_test
{
protected:
	void SetUp() override;
	void TearDown() override;

	// Queues the builds of the programs the test draws with (run on the pool).
	virtual void build_programs(UTL_continuation_group* group) = 0;
	// Frees those programs and what the test made with them; the device is idle.
	virtual void release_programs() = 0;

	// Until what the device retires and the deletions it lets go have run.
	void settle();

	// The legacy and font programs: start-up's builds, and their release. The states' descriptor
	// set and its pools go first, then the modules' pipelines and layouts: the pools must not
	// outlive the layout they came from.
	static void build_legacy_and_font(UTL_continuation_group* group);
	void release_legacy_and_font();

	driver_objects_kept kept;
	runloop_owner runloop;
	bool had_state = false;
	OGL_offscreen_subscribe_fn old_subscriber = nullptr;
	own_threadpool pool;
	skyvane_window* w = nullptr;
	int width = 0, height = 0;
};

// Windows the test makes itself, drawn by the frame loop's frames on the real device: the window
// state is "normal" at a pixel multiplier of 1. TearDown deletes every window and frees what
// they held. A subclass's SetUp calls this one first and returns when device is null or a fatal
// failure happened.
class frame_loop_window_test : public vk_window_test
{
protected:
	void SetUp() override;
	void TearDown() override;

	std::unique_ptr<frame_loop> m_loop;
};

} // namespace skv_test
