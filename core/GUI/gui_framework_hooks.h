#pragma once
// The GUI's side of the framework's hooks (core/ui/gui_hooks.h): roots, the modal frame's draw,
// garbage collection and input go to the controllers, the event dispatcher and the focus chain.
// The application installs it at start (MACIBM_set_gui_hooks).
#include "core/ui/gui_hooks.h"

MACIBM_gui_hooks GUI_framework_hooks();
