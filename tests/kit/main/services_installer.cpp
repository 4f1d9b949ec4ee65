// Linked into test programs of this layer and above (tests/CMakeLists.txt): they start with the
// hooks this layer gives the layers below it, as the installer does (install_services).
#include "core/files/FILE_paths.h"
#include "core/installer/sim_info.h"

namespace {
const bool s_installed = (FILE_set_disc_folder(&sim_info.dvd_path), true);
}  // namespace
