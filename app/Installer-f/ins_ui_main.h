#pragma once
// The installer's main screen and the host of its steps. Until the screens exist it only
// answers the quit command.
#include "core/ui/cmnd.h"

class ins_ui_main : public cmnd_handler
{
public:
	// Installs itself as the handler of the quit command.
	ins_ui_main();
	~ins_ui_main() override;
	ins_ui_main(const ins_ui_main&) = delete;
	ins_ui_main& operator=(const ins_ui_main&) = delete;

	void handle_press(cmnd_t cmnd) override;
};
