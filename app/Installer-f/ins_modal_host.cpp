/*
 * Lets a dialog take over the main window while its caller waits. enter_modal remembers the
 * application state and the GUI root before making the dialog the root, and leave_modal puts both
 * back. There is one slot for each, so the two calls must come in pairs, without nesting.
 */
#include "app/Installer-f/ins_modal_host.h"

#include "app/Installer-f/ins_dialogs.h"
#include "core/GUI/gui_defer.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/ui/alert_dialogs.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"

// True only while this thread's device has an active command buffer; without a main window or a
// device there is no frame to end.
bool ins_window_modal_loop_host::main_window_frame_open()
{
	if (!wmgr_get_main_window())
		return false;
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	return device && device->get_active_command_buffer() != nullptr;
}

void ins_window_modal_loop_host::end_main_window_frame()
{
	wmgr_window_end_render_and_present(wmgr_get_main_window());
}

void ins_window_modal_loop_host::begin_main_window_frame()
{
	wmgr_window_acquire_and_begin_render(wmgr_get_main_window());
}

void ins_window_modal_loop_host::enter_modal(gui_synchronous_widget_controller* dialog)
{
	m_saved_state = wins.state;
	m_saved_root = gui_widget_controller::get_root_controller();
	gui_widget_controller::set_root_controller(dialog, 1);
}

void ins_window_modal_loop_host::run_modal_frame() { run_gui_and_nothing_else_one_frame(1); }

void ins_window_modal_loop_host::run_deferred_work() { gui_defer::do_all_deferred_work(); }

void ins_window_modal_loop_host::leave_modal()
{
	restore_from_modal_state(m_saved_state, m_saved_root);
	// Without a root before, the dialog must not stay the root after.
	if (!m_saved_root)
		gui_widget_controller::set_root_controller(nullptr, 0);
}

ins_window_modal_loop_host& ins_window_modal_loop()
{
	static ins_window_modal_loop_host s_host;
	return s_host;
}
