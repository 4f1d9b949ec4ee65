// Linked into test programs of this layer and above (tests/CMakeLists.txt): they start with the
// hooks this layer gives the layers below it, as the installer does (install_services).
#include "core/thread/app_threads.h"
#include "core/types/alert.h"

namespace {
const bool s_installed = (MACIBM_set_alert_threads(THREAD_alert_threads()), true);
}  // namespace
