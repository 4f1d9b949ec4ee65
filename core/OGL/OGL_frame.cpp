#include "core/OGL/OGL_frame.h"

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_init.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/thread/app_threads.h"

void OGL_sbuff()
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	if (!device)
		return;
	device->mark_end_of_frame();
	device->mark_start_of_frame(nullptr);
}

namespace {

// The device first: the new drawing state reads its depth convention.
void* enter_graphics_thread()
{
	gfx_logical_device* device = gfx_logical_device::get_root_device();
	if (device)
		device->enter_thread();
	OGL_setup_ctx_for_thread();
	return device;
}

void leave_thread(void* entered)
{
	OGL_cleanup_ctx_for_thread();
	if (entered)
		static_cast<gfx_logical_device*>(entered)->exit_thread();
}

// Threads started for graphics work get their drawing state and device here.
const bool s_sets_up_graphics_threads = (THREAD_set_graphics_setup({enter_graphics_thread, leave_thread}), true);

}  // namespace

// No blit shader ships: nothing to prepare.
void OGL_blit_shader_init(UTL_continuation_group*) {}
