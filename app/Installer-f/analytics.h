#pragma once
// The installer's analytics: the recorder main makes, which keeps the statistics of every
// finished download and, when a session with downloads ends and the user agreed, uploads it.
#include <string>
#include <vector>

#include <json/json.h>

#include "app/Installer-f/ins_install_type.h"
#include "core/installer/analytics_recorder.h"
#include "core/installer/install_driver.h"
#include "core/installer/sim_info.h"

// One finished download, keyed by display labels.
class event_data_ins
{
public:
	event_data_ins(const dl_stats& stats, const sim_info_struct& info, bool complete, int fatal_error_count,
		ins_install_type type);
	// The same values under the upload keys.
	Json::Value to_json() const;

	Json::Value data{Json::objectValue};
};

class ins_analytics_recorder : public analytics_recorder
{
public:
	void viewed_screen(gui_widget_controller*) override {}
	void handle_analytics_startup(bool) override {}
	void handle_analytics_shutdown(const std::string& session_uuid, Json::Value& session) override;
	bool user_allows_sending_analytics() const override;

	// Records a download that installed at least one file.
	void finished_download(const dl_stats& stats, const sim_info_struct& info, bool complete, int fatal_error_count,
		ins_install_type type);
	const std::vector<event_data_ins>& install_events() const { return m_install_events; }

private:
	std::vector<event_data_ins> m_install_events;
};

// The graphics device's name and the monitors, for sessions.
void ins_analytics_machine(analytics_machine& out);
// Start-up: the recorder into g_analytics with its first session open, deleted unsent at
// shutdown.
void ins_analytics_start();
// The shutdown's part: deletes the recorder without ending its session.
void ins_analytics_delete();
