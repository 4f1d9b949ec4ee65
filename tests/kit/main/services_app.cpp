// Linked into the application's test program: it starts with every hook the installer installs.
#include "app/Installer-f/install_services.h"

namespace {
const bool s_installed = (install_services(nullptr), true);
}  // namespace
