#pragma once
// The small window that runs the network diagnostics: it writes the report on the desktop, shows
// the step under way and, at the end, closes, says where the report is and opens it. It has no
// buttons and takes every key, so the run cannot be interrupted from it.
#include <cstdio>
#include <memory>
#include <string>

#include "app/Installer-f/ins_popups.h"
#include "app/Installer-f/network_diag.h"

class ui_window_network_diag : public popup_widget_controller
{
public:
	ui_window_network_diag();
	~ui_window_network_diag() override;

	void build_main_content_area(popup_builder& b) override;
	void get_text(int id, std::string& out) override;
	bool handle_keyboard_input(int, int, int) override { return true; }
	void post_per_frame() override;
	void open_report();

	const std::string& report_path() const { return m_report_path; }
	network_diag* run() const { return m_run.get(); }

private:
	FILE* m_report = nullptr;
	std::string m_report_path;
	std::unique_ptr<network_diag> m_run;
	bool m_finished = false;
};
