#include "app/Installer-f/ins_ui_main.h"

#include "core/ui/app_quit.h"

namespace {
constexpr cmnd_t k_cmnd_quit = 1;  // "sim/operation/quit"
}

ins_ui_main::ins_ui_main() { cmnd.set_cmnd_handler(k_cmnd_quit, this); }

ins_ui_main::~ins_ui_main() { cmnd.set_cmnd_handler(k_cmnd_quit, nullptr); }

void ins_ui_main::handle_press(cmnd_t command)
{
	if (command == k_cmnd_quit)
		WIN_quit_app();
}
