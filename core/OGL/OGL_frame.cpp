#include "core/OGL/OGL_frame.h"

#include "core/OGL/OGL_context.h"
#include "core/gfx/gfx_logical_device.h"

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

void glAllPushMatrix() {}
void glAllPopMatrix() {}
void glProjOrthof(float, float, float, float, float, float) {}
void OGL_LoadIdentity() {}
