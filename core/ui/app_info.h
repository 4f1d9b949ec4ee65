#pragma once
// The application's record of its folder layout, and the render-pass watcher hook the debug
// console uses after reloading shaders.
#include <string>
#include <vector>

struct app_info
{
	// Folders relative to the working folder.
	std::vector<std::string> output_folders = {"Output/", "Output/FMS plans/", "Output/logbooks/", "Output/replays/",
		"Output/situations/", "Output/preferences/"};
	std::string shader_cache_folder = "Output/shadercache/";
	std::string diagnostic_reports_folder = "Output/diagnostic reports/";

	static app_info& instance();
};

// Calls the watchers of every registered offscreen render pass and waits for them. No offscreen
// pass registers yet, so there is nothing to call.
void debug_tickle_all_rps();
