// Linked into test programs of this layer and above (tests/CMakeLists.txt): they start with the
// hooks this layer gives the layers below it, as the installer does (install_services).
#include "core/CLI/CLI_framework.h"
#include "core/OGL/OGL_viewport.h"
#include "core/TEX/tman.h"
#include "core/files/FILE_ops.h"
#include "core/files/UTL_lang.h"
#include "core/gfx/gfx_init.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/ytim_state.h"
#include "core/ui/app_shutdown.h"
#include "core/ui/cmnd.h"
#include "core/ui/launch_app.h"
#include "core/ui/pref_class.h"
#include "core/ui/rp_watch.h"
#include "core/ui/win_standard_alert.h"
#include "core/ui/wins.h"
#include "core/ui/ytim.h"

namespace {
const bool s_installed = [] {
	UTL_set_cmnds_lister(list_cmnds);
	ytim_set_clock(&ytim);
	FILE_set_launch_services({WIN_launch_app, MACIBM_finishup});
	UTL_set_lang_pref_reader(read_lang_pref);
	CLI_set_framework_services(cmnd_cli_framework_services());
	GFX_set_message_box(WIN_standard_alert);
	GFX_set_offscreen_rebuild_hook(debug_tickle_all_rps);
	tman_set_window_size_source(wins_window_size);
	OGL_install_window_metrics(wins.window_metrics());
	return true;
}();
}  // namespace
