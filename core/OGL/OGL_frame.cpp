#include "core/OGL/OGL_frame.h"

#include "core/OGL/OGL_context.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/thread/app_threads.h"

namespace {
thread_local bool t_has_context = false;
}

void OGL_sbuff()
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	if (!device)
		return;
	device->mark_end_of_frame();
	device->mark_start_of_frame(nullptr);
}

void OGL_setup_ctx_for_thread()
{
	*OGL_get_context() = OGL_context{};
	t_has_context = true;
}

void OGL_cleanup_ctx_for_thread()
{
	*OGL_get_context() = OGL_context{};
	t_has_context = false;
}

bool OGL_thread_has_context() { return t_has_context; }

namespace {

void* enter_graphics_thread()
{
	OGL_setup_ctx_for_thread();
	gfx_logical_device* device = gfx_logical_device::get_root_device();
	if (device)
		device->enter_thread();
	return device;
}

void leave_thread(void* entered)
{
	if (OGL_thread_has_context())
		OGL_cleanup_ctx_for_thread();
	if (entered)
		static_cast<gfx_logical_device*>(entered)->exit_thread();
}

// Threads started for graphics work get their context and device here.
const bool s_sets_up_graphics_threads = (THREAD_set_graphics_setup({enter_graphics_thread, leave_thread}), true);

}  // namespace

void glAllPushMatrix() {}
void glAllPopMatrix() {}
void glProjOrthof(float, float, float, float, float, float) {}
void OGL_LoadIdentity() {}
