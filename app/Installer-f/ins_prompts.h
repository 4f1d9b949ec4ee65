#pragma once
// Questions the install engine asks in the middle of its work, as modal dialogs that it
// runs itself, frame by frame, from inside the call that needs the answer. Main thread only.
#include <string>

class gui_synchronous_widget_controller;

// What a modal loop needs of the graphics device, the window manager and the GUI. The
// application installs the real one at start-up; tests install one that answers dialogs.
class modal_loop_host
{
public:
	virtual ~modal_loop_host() = default;

	// The calling thread's device has an active command buffer and there is a main window.
	virtual bool main_window_frame_open() = 0;
	// Ends the main window's frame and presents it.
	virtual void end_main_window_frame() = 0;
	// Acquires the main window's next image and begins rendering.
	virtual void begin_main_window_frame() = 0;
	// Remembers the application's state word and root controller, then makes the dialog the
	// root controller in the tight-loop state.
	virtual void enter_modal(gui_synchronous_widget_controller* dialog) = 0;
	// One modal frame: renders every window and processes events once.
	virtual void run_modal_frame() = 0;
	// The GUI's deferred work.
	virtual void run_deferred_work() = 0;
	// Restores the state word and root controller that enter_modal remembered.
	virtual void leave_modal() = 0;
};

// Installs the host (null removes it) and returns the one it replaces.
modal_loop_host* set_modal_loop_host(modal_loop_host* host);
modal_loop_host* get_modal_loop_host();

// Runs the dialog until its is_done() is true; the caller reads the answer afterwards.
// A frame of the main window that is open is presented first and a new one begun after.
void run_synchronous_alert(gui_synchronous_widget_controller* dialog);

// The modified-file question: 0 replace (or delete), 1 keep, 2 and 3 the same for every
// file of the folder, 4 cancel the installation.
int prompt_for_modified_file_decision(std::string path, bool for_delete);

// Abort or continue; true when the user chose to abort. Logged under "DLG".
bool abort_alert(const std::string& title, const std::string& message, const std::string& abort_label,
	const std::string& abort_text, const std::string& continue_label, const std::string& continue_text);
