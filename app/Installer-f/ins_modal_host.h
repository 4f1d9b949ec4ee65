#pragma once
// The modal loop of the install engine's questions on the real window: the main window's frame,
// the GUI root and the application's state word, and the alert framework's GUI-only frame.
#include "app/Installer-f/ins_prompts.h"

class gui_widget_controller;

class ins_window_modal_loop_host : public modal_loop_host
{
public:
	bool main_window_frame_open() override;
	void end_main_window_frame() override;
	void begin_main_window_frame() override;
	void enter_modal(gui_synchronous_widget_controller* dialog) override;
	void run_modal_frame() override;
	void run_deferred_work() override;
	void leave_modal() override;

private:
	int m_saved_state = 0;
	gui_widget_controller* m_saved_root = nullptr;
};

// The one the application installs at start-up.
ins_window_modal_loop_host& ins_window_modal_loop();
