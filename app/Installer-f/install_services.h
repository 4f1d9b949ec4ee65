#pragma once
// The one place that wires the layers together: every hook a lower layer declares for a service
// of the layers above it is installed here, first thing in main, before anything runs. A hook is
// set once here and read without a lock afterwards. README ("Hook records") lists them by layer.
#include "core/ui/app_quit.h"

// app_frame: the application's own per-frame work (MACIBM_set_app_frame).
void install_services(MACIBM_app_frame_fn app_frame);
