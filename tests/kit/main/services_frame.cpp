// Linked into the threading tests' program, which compiles the frame clock and the GUI timers as
// files of its own: the frame clock and the drains' timer, as install_services installs them.
#include "core/GUI/gui_scheduled_call.h"
#include "core/thread/UTL_drain.h"
#include "core/types/ytim_state.h"
#include "core/ui/ytim.h"

namespace {
const bool s_installed = (ytim_set_clock(&ytim), UTL_set_main_thread_timer(gui_schedule_for_drain), true);
}  // namespace
