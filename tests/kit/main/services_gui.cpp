// Linked into test programs of this layer and above (tests/CMakeLists.txt): they start with the
// hooks this layer gives the layers below it, as the installer does (install_services).
#include "core/GUI/gui_framework_hooks.h"
#include "core/GUI/gui_scheduled_call.h"
#include "core/thread/UTL_drain.h"

namespace {
const bool s_installed = (UTL_set_main_thread_timer(gui_schedule_for_drain), MACIBM_set_gui_hooks(GUI_framework_hooks()), true);
}  // namespace
