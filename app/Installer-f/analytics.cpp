/*
 * Keeps one event per download that installed files and adds them to the analytics session when it
 * ends. finished_download() stores the values under display labels; handle_analytics_shutdown()
 * converts them through k_keys and uploads the session if the user's setting allows it.
 * ins_analytics_start() puts the recorder into g_analytics and hooks teardown() into the
 * application's shutdown, which deletes it.
 */
#include "app/Installer-f/analytics.h"

#include "core/installer/stg.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/types/program_info.h"
#include "core/ui/app_shutdown.h"
#include "core/ui/monitor_res.h"

namespace {

const char* source_text(int source)
{
	switch (source)
	{
	case 0: return "None";
	case 1: return "Net";
	case 2: return "DVD";
	case 3: return "CDN";
	default: return "";
	}
}

const char* type_text(int type)
{
	switch (type)
	{
	case ins_install_new: return "New Install";
	case ins_install_update: return "Update";
	case ins_install_scenery: return "Add/Remove Scenery";
	default: return "";
	}
}

// Display label to upload key, in the order of filling.
const char* const k_keys[][2] = {
	{"File Count", "file_count"},
	{"Chunk Count", "file_chunk_count"},
	{"Total MB", "total_download_size_mb"},
	{"DL Time", "download_time_mins"},
	{"DL Rate", "download_rate_kbps"},
	{"DL Rate Deviation", "download_rate_deviation_kbps"},
	{"Retry Count", "retry_count"},
	{"DL Source", "data_source"},
	{"DL Complete?", "download_complete"},
	{"Fatal Error Count", "fatal_error_count"},
	{"Installation Type", "install_type"},
};

MACIBM_app_teardown_fn s_previous_teardown = nullptr;

// Deletes the recorder first, then runs the teardown that was registered before this one, so the
// chain stays intact.
void teardown()
{
	ins_analytics_delete();
	if (s_previous_teardown)
		s_previous_teardown();
}

} // namespace

event_data_ins::event_data_ins(const dl_stats& s, const sim_info_struct& info, bool complete, int fatal_error_count,
	ins_install_type type)
{
	data["File Count"] = s.files_installed;
	data["Chunk Count"] = s.chunks;
	// The double divisors keep fractions: 1536 kbytes give 1.5 here, and a dl_time of 90 gives 1.5
	// below.
	data["Total MB"] = (double)s.total_kbytes / 1024.0;
	data["DL Time"] = (double)s.dl_time / 60.0;
	data["DL Rate"] = (double)s.dl_rate;
	data["DL Rate Deviation"] = (double)s.dl_deviation;
	data["Retry Count"] = s.retries;
	data["DL Source"] = source_text(info.source);
	data["DL Complete?"] = complete;
	data["Fatal Error Count"] = fatal_error_count;
	data["Installation Type"] = type_text(type);
}

Json::Value event_data_ins::to_json() const
{
	Json::Value out(Json::objectValue);
	// A label without a row in k_keys is never uploaded, so a new value needs an entry in both
	// places.
	for (const auto& k : k_keys)
		if (data.isMember(k[0]))
			out[k[1]] = data[k[0]];
	return out;
}

bool ins_analytics_recorder::user_allows_sending_analytics() const { return stg.send_analytics != 0; }

void ins_analytics_recorder::finished_download(const dl_stats& stats, const sim_info_struct& info, bool complete,
	int fatal_error_count, ins_install_type type)
{
	if (stats.files_installed < 1)
		return;
	m_install_events.emplace_back(stats, info, complete, fatal_error_count, type);
}

void ins_analytics_recorder::handle_analytics_shutdown(const std::string&, Json::Value& session)
{
	// Without events the session is left untouched and nothing is sent.
	if (m_install_events.empty())
		return;
	for (const event_data_ins& e : m_install_events)
		session["install_events"].append(e.to_json());
	// Cleared whether or not the upload is allowed, so a later session can't repeat these events.
	m_install_events.clear();
	if (user_allows_sending_analytics())
		upload_analytics(session);
}

void ins_analytics_machine(analytics_machine& out)
{
	if (gfx_logical_device* device = gfx_logical_device::get_tls_device())
		out.gpu = device->get_name();
	const int n = UTL_count_monitors();
	for (int i = 0; i < n; ++i)
	{
		int x = 0, y = 0;
		const monitor_res_struct r = UTL_get_monitor_res(i, &x, &y);
		out.displays.push_back({r.name, r.width, r.height});
	}
}

void ins_analytics_start()
{
	delete g_analytics;
	g_analytics = new ins_analytics_recorder;
	g_analytics->start_analytics_session("Skyvane Installer", UTL_program_info::installer_version_semantic, false);
	// On a second start the hook may already be teardown(); storing it as its own predecessor
	// would make it call itself without end.
	if (MACIBM_app_teardown_fn previous = MACIBM_set_app_teardown(teardown); previous != teardown)
		s_previous_teardown = previous;
}

void ins_analytics_delete()
{
	delete g_analytics;
	g_analytics = nullptr;
}
