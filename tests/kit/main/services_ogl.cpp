// Linked into test programs of this layer and above (tests/CMakeLists.txt): they start with the
// hooks this layer gives the layers below it, as the installer does (install_services).
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_frame.h"
#include "core/OGL/OGL_lines.h"
#include "core/TEX/tman.h"
#include "core/gfx/gfx_draw_state.h"
#include "core/thread/app_threads.h"

namespace {
const bool s_installed = (THREAD_set_graphics_setup(OGL_graphics_thread_setup()),
	GFX_set_draw_state_lookup(OGL_draw_state_of_thread), tman_set_lines_texture_maker(&OGL_lines_setup_texture), true);
}  // namespace
