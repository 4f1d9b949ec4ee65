// Linked into test programs of this layer and above (tests/CMakeLists.txt): they start with the
// hooks this layer gives the layers below it, as the installer does (install_services).
#include "core/files/translate.h"
#include "core/types/assert.h"

namespace {
const bool s_installed = (UTL_set_assert_request(UTL_translated_assert_request), true);
}  // namespace
