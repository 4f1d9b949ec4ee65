/*
 * Drives the run from post_per_frame, one do_work call a frame, until that returns false. The
 * status text and the bar read their values from the same run. The window then dismisses itself,
 * and open_report closes the file, shows its path and opens it.
 */
#include "app/Installer-f/ui_window_network_diag.h"

#include "core/GUI/gui_bindings.h"
#include "core/files/FILE_paths.h"
#include "core/files/translate.h"
#include "core/types/log.h"
#include "core/ui/open_url.h"

ui_window_network_diag::ui_window_network_diag() :
	popup_widget_controller("Network Diagnostics window", std::string(), std::string(), nullptr, 0, 0, 0, 0)
{
	get_OS_abs_path(os_dir_desktop, m_report_path);
	m_report_path += "Skyvane Network Diagnostics.txt";
	m_report = fopen(m_report_path.c_str(), "w");
	if (!m_report)
		skyvane_log_write(LOG_ERROR, "INS", "Cannot open %s for writing", m_report_path.c_str());
	// Without a report file the run writes to stderr, so m_run is set either way; the bar's
	// binding and get_text use it unchecked.
	m_run = std::make_unique<network_diag>(m_report ? m_report : stderr);
	build_window(0);
}

ui_window_network_diag::~ui_window_network_diag()
{
	// A window destroyed mid-run drops the run while its file is still open.
	m_run.reset();
	if (m_report)
		fclose(m_report);
}

void ui_window_network_diag::build_main_content_area(popup_builder& b)
{
	b.START_packer("Network Diagnostics outer container");
	b.pack_top();
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Network Diagnostics body container");
	b.ADD_text_static(UTL_translate_string("Running network diagnostics. This may take a while..."), 3);
	b.PROP_text_set_just(1);
	b.END_col();
	b.pack_bottom();
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Progress bar");
	b.BUILD_progress_bar(bind_ratio([this] { return m_run->get_progress(); }), 0);
	b.END_col();
	b.END_packer();
}

void ui_window_network_diag::get_text(int id, std::string& out)
{
	if (id == 0)
		out = m_run->get_progress_desc();
}

void ui_window_network_diag::post_per_frame()
{
	// m_finished keeps a later frame from calling do_work or open_report again.
	if (m_finished || m_run->do_work())
		return;
	m_finished = true;
	dismiss();
	open_report();
}

void ui_window_network_diag::open_report()
{
	if (!m_report)
	{
		skyvane_log_write(LOG_WARN, "INS", "Network diagnostics file not created, cannot be opened");
		return;
	}
	// Closing flushes the buffered text before the file is opened below; the null keeps the
	// destructor from closing it twice.
	fclose(m_report);
	m_report = nullptr;
	modal_popup_widget_controller::show_popup(UTL_translate_string("NETWORK DIAGNOSTIC DATA HAS BEEN COLLECTED"),
		UTL_string_sub(UTL_translate_string("Diagnostic report has been saved to:\n%1:path%"), m_report_path),
		UTL_postcard(), UTL_translate_string("OK", 0, "button"), 450, 300);
	// The whole path encoded: a report path may hold '#', '%' or '?' as well as spaces.
	WIN_open_url(diag_file_url(m_report_path));
}
