#pragma once
// A new-installation flow (information, scan, install, a last step) and everything it runs
// against: a content server, a lookup service over TLS, private home, temporary and install
// folders, a scripted modal loop, the log and an analytics session. Tests mix it into their
// fixture and call reset and clear around each run.
// Test files are compiled in batches: Xlib's Success and None macros, left by a window test
// before this one, would break the HTTP library's enums. They come back after it.
#pragma push_macro("Success")
#pragma push_macro("None")
#undef Success
#undef None
#include <httplib.h>
#pragma pop_macro("None")
#pragma pop_macro("Success")

#include <cstdlib>
#include <string>

#include "app/Installer-f/analytics.h"
#include "app/Installer-f/ins_checksum.h"
#include "app/Installer-f/ins_choose.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_step_info.h"
#include "app/Installer-f/ins_step_install.h"
#include "app/Installer-f/ins_step_scan.h"
#include "core/installer/install_driver.h"
#include "core/installer/server_list.h"
#include "core/thread/UTL_runloop.h"
#include "core/types/sysinfo.h"
#include "core/ui/ytim.h"
#include "ins_engine_test_util.h"
#include "ins_step_test_util.h"
#include "kit/command_line.h"
#include "kit/install_release.h"

namespace ins_step_test {

const char* const k_steps_analytics = "/_lookup_12_/analytics.html";

// info -> scan -> install -> a final step.
struct steps_flow : wizard_collection
{
	steps_flow(install_method_type method, int new_folder, ins_install_type type, int allow_beta = 1) :
		wizard_collection(nullptr)
	{
		info = new any_get_install_info_net(this, allow_beta,
			{"Checking", "Fetching the server list", "Fetching from %1:server name%", "%1:progress% percent"},
			[method] { return method; });
		scan = new any_checksum(this, any_checksum_config_for(type, 0), {"Scanning", "Looking at %1:folder path%"});
		any_run_install_msgs m;
		m.title = "Installing";
		m.title_disc = "Insert the disc";
		m.cancel_question = "Cancel?";
		m.halt_general = "A package failed.";
		m.halt_options = "Cancel or go on.";
		install = new any_run_install(this, new_folder, m, type);
		last = new final_step(this);
		steps = {info, scan, install, last};
	}
	any_get_install_info_net* info;
	any_checksum* scan;
	any_run_install* install;
	final_step* last;
};

class install_flow_env
{
protected:
	// Every global the flow reads back to a fresh start, a new analytics session open.
	void reset()
	{
		UTL_runloop_init();
		skv_test::set_command_line({});
		setenv("HOME", home.path().c_str(), 1);
		temp_path = tmp.path() + "/";
		dest_dir_path = parent.path() + "/inst/";
		stg = stg_class();
		sim_info.clear();
		sim_info.selected_build = -1;
		server_list = UTL_server_info_list();
		current_disk = -1;
		ytim.real_time = 1000.0;
		g_system_info.language = 0;
		UTL_set_proxy_host("");
		lookup.server.on("POST", k_steps_analytics, [](const httplib::Request&, httplib::Response& res) {
			res.set_content("ok", "text/plain");
		});
		lookup.server.clear_requests();
		ins_analytics_delete();
		g_analytics = new ins_analytics_recorder;
		g_analytics->start_analytics_session("Skyvane Installer", "5.3.0-b1", false);
	}
	void clear()
	{
		driver.stop();
		install_files_kill();
		ins_analytics_delete();
		UTL_set_proxy_host("");
		g_system_info.language = m_old_language;
		setenv("HOME", m_old_home.c_str(), 1);
		dest_dir_path.clear();
		sim_info.clear();
		server_list = UTL_server_info_list();
		stg = stg_class();
		skv_test::set_command_line({});
	}

	// A small release: two simulator files and a file in the scenery folder.
	skv_test::install_release release()
	{
		skv_test::install_release rel;
		rel.add("Resources/a.dat", "file a");
		rel.add("Resources/b.dat", "file b bytes");
		rel.add("Planet Scenery/readme.txt", "scenery notes");
		return rel;
	}
	// Packages on the plain server; the server list on the lookup service.
	void serve(const skv_test::install_release& rel)
	{
		rel.serve(content);
		lookup.server.serve(skv_test::k_release_server_list_path,
			rel.server_list_text({{"127.0.0.1:" + std::to_string(content.port()), "Local server"}}), "text/plain");
	}
	std::string package(const skv_test::install_release& rel, int i) { return rel.package_url_path(rel.files[(size_t)i]); }
	std::string receipt() const { return dest_dir_path + "Planet Scenery/installer_receipt.json"; }

	http_thread http;
	ins_test::log_capture log;
	tls_lookup lookup;
	skv_test::http_test_server content;
	skv_test::temp_dir parent, tmp, home;
	ins_test::scripted_host host;
	wizard_driver driver;

private:
	std::string m_old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
	int32_t m_old_language = g_system_info.language;
};

} // namespace ins_step_test
