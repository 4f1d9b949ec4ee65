#pragma once
// Environment changes for tests that share their process with a real GPU device. The software
// driver's threads read the environment while they work, and setenv may move the table under
// them: change it only once the thread's device is idle.
#include <cstdlib>

#include "core/gfx/gfx_logical_device.h"

namespace skv_test {

inline void wait_gpu_idle()
{
	if (gfx_logical_device* d = gfx_logical_device::get_tls_device())
		d->wait_idle();
}

inline void set_env_quietly(const char* name, const char* value)
{
	wait_gpu_idle();
	setenv(name, value, 1);
}

inline void unset_env_quietly(const char* name)
{
	wait_gpu_idle();
	unsetenv(name);
}

} // namespace skv_test
