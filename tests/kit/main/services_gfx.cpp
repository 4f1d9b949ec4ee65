// Linked into test programs of this layer and above (tests/CMakeLists.txt): they start with the
// hooks this layer gives the layers below it, as the installer does (install_services).
#include "core/CLI/CLI_base.h"
#include "core/files/UTL_art_asset.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/thread/UTL_drain.h"

namespace {
const bool s_installed =
	(UTL_set_drain_device(GFX_drain_device_hooks()), UTL_art_asset_set_registrar(CLI_register_art_asset_dump), true);
}  // namespace
