#pragma once
// The program's name, version strings and build identity; one record per process.
#include <string>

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

	const std::string product_name = "Skyvane";
	const std::string system_folder;  // Skyvane System folder; the installer leaves it empty
	const int build_number = 124008;
	const std::string full_version = "12.4.0-r1-9195b878";
	const std::string short_version = "12.4.0-r1";
	const std::string semantic_version = "12.4.0";
	const std::string full_version_text = product_name + " " + full_version;
	const std::string short_version_text = product_name + " " + short_version;
	const std::string semantic_version_text = product_name + " " + semantic_version;
	const std::string build_hash;  // 40 lower-case hex digits of the source revision
	const std::string build_branch = "HEAD";
	// Where pipeline caches are kept, relative to the working folder.
	const std::string shader_cache_folder = "Output/shadercache/";
	// Where diagnostic report zips are written, relative to the working folder.
	const std::string diagnostic_reports_folder = "Output/diagnostic reports/";
	// Where caches live, ending in "/"; empty: none are kept.
	std::string cache_folder;
	// Where the built-in images are read from: the embedded resources.
	const std::string image_folder = "RESOURCE:";
	// Where the program's own preference files live, relative to the working folder.
	const std::string prefs_folder = "Output/preferences/";

	// The installer's own release, printed by the version options.
	static constexpr const char* installer_version_text = "Skyvane Installer 5.3.0-b1";
	static constexpr const char* installer_version_semantic = "5.3.0-b1";
	static constexpr int installer_version_numeric = 53000;

private:
	app_info();
	std::string m_user_agent;
};
