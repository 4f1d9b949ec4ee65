#include "app/Installer-f/analytics.h"
#include "app/Installer-f/app_update.h"
#include "app/Installer-f/ins_ui_main.h"
#include "core/GUI/gui_fonts.h"
#include "core/OGL/OGL_string.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/gfx_init.h"
#include "core/types/UTL_cmdline.h"
#include "core/ui/app_quit.h"
#include "core/ui/app_shutdown.h"
#include "core/ui/hl_init.h"
#include "core/ui/pref_class.h"
#include "core/ui/scan_class.h"

int main(int argc, char** argv)
{
	// Informational options (--version, --help, ...) print and end the process here.
	cmdline.init_unix(argc, argv);

	GFX_set_backend_init(GFX_VK_init);
	GFX_set_backend_devices(GFX_VK_get_devices);
	// The drawing layer's text helpers draw in the GUI's fonts.
	OGL_set_gui_font_source(font_from_enum);
	MACIBM_init(argc, argv);
	pref_class::IO_set(pref_installer, IO_read, 0);
	ins_analytics_start();

	// Lives until the process ends: the quit command keeps a pointer to it.
	static ins_ui_main host;
	MACIBM_set_app_frame(APP_update);
	WIN_run_app(MACIBM_pre_event_proc, MACIBM_post_event_proc);
	MACIBM_finishup(1);
	return 0;
}
