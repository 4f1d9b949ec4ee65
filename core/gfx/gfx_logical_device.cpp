#include "core/gfx/gfx_logical_device.h"

namespace {
thread_local gfx_logical_device* t_device = nullptr;
}

gfx_logical_device* gfx_logical_device::get_tls_device() { return t_device; }

void gfx_logical_device::set_tls_device(gfx_logical_device* device) { t_device = device; }
