#pragma once
// The console's keyboard and screenshot commands on the real key handler, windows and capture.
#include "core/CLI/CLI_ui_input.h"

class ui_cli_input : public CLI_ui_input
{
public:
	bool ascii_to_vkey(int character, int* vkey, int* flags) override;
	void handle_key(int character, int vkey, int flags) override;
	int count_windows() override;
	bool window_has_normal_visuals(int index) override;
	void prime_screenshot(int index, const std::string& name) override;
	bool screenshot_is_primed() override;
};

// The process's one instance, installed with CLI_set_ui_input at start-up.
ui_cli_input& ui_cli_input_instance();
