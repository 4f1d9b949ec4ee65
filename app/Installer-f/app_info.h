#pragma once
// The program's name, version strings and build identity; one record per process, built from
// the engine's UTL_program_info.
#include <string>
#include <vector>

#include "core/types/program_info.h"

class app_info
{
public:
	typedef int version_string_type;  // 0: with the build hash, anything else: without

	static app_info& instance();
	// Drops the record at shutdown; the next instance() makes a new one.
	static void release_instance();

	std::string version_string_reported(version_string_type type) const;
	// "Skyvane Installer/12.4.0-r1": the product token of the HTTP user agent.
	const std::string& get_http_user_agent_product_string() const;

	const std::string product_name = UTL_program_info::product_name;
	const std::string system_folder = UTL_program_info::system_folder;  // Skyvane System folder; the installer leaves it empty
	const int build_number = UTL_program_info::build_number;
	const std::string full_version = UTL_program_info::full_version;
	const std::string short_version = UTL_program_info::short_version;
	const std::string semantic_version = UTL_program_info::semantic_version;
	const std::string full_version_text = product_name + " " + full_version;
	const std::string short_version_text = product_name + " " + short_version;
	const std::string semantic_version_text = product_name + " " + semantic_version;
	const std::string build_hash = UTL_program_info::build_hash();  // 40 lower-case hex digits of the source revision
	const std::string build_branch = UTL_program_info::build_branch;
	// The installed simulator's folders, relative to the installation folder; "RESOURCE:" entries
	// are served from the embedded resources.
	const std::vector<std::string> folder_layout = {"Aircraft/", "Weapons/", "Output/", "Output/screenshots/",
		"Custom Data/", "RESOURCE:", "RESOURCE:", "RESOURCE:", "Resources/sounds/", "Resources/default data/",
		"Resources/joystick configs/", "Resources/keyboard presets/", "Output/situations/", "Output/replays/",
		"Output/FDR files/", "Output/FMS plans/", "Output/logbooks/", "Output/preferences/", "Output/shadercache/",
		"Output/diagnostic reports/", "Output/store/", "Output/Log Archive/", "Output/interactions/"};
	// Where pipeline caches are kept, relative to the working folder.
	const std::string shader_cache_folder = UTL_program_info::shader_cache_folder;
	// Where diagnostic report zips are written, relative to the working folder.
	const std::string diagnostic_reports_folder = UTL_program_info::diagnostic_reports_folder;
	// Where caches live, ending in "/"; empty: none are kept. The engine reads the same string.
	std::string& cache_folder = UTL_program_info::cache_folder();
	// Where the built-in images are read from: the embedded resources.
	const std::string image_folder = UTL_program_info::image_folder;
	// Where the program's own preference files live, relative to the working folder.
	const std::string prefs_folder = UTL_program_info::prefs_folder;

	// The installer's own release, printed by the version options.
	static constexpr const char* installer_version_text = UTL_program_info::installer_version_text;
	static constexpr const char* installer_version_semantic = UTL_program_info::installer_version_semantic;
	static constexpr int installer_version_numeric = UTL_program_info::installer_version_numeric;

private:
	app_info();
	std::string m_user_agent;
};
