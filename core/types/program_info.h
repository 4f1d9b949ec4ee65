#pragma once
// The program's name, version strings and folders as the engine reads them. The application's
// app_info record is built from these same values, so both always agree.
#include <string>

struct UTL_program_info
{
	static constexpr const char* product_name = "Skyvane";
	// Skyvane System folder; the installer leaves it empty.
	static constexpr const char* system_folder = "";
	static constexpr int build_number = 124008;
	static constexpr const char* full_version = "12.4.0-r1-9195b878";
	static constexpr const char* short_version = "12.4.0-r1";
	static constexpr const char* semantic_version = "12.4.0";
	static constexpr const char* build_branch = "HEAD";
	// Where pipeline caches are kept, relative to the working folder.
	static constexpr const char* shader_cache_folder = "Output/shadercache/";
	// Where diagnostic report zips are written, relative to the working folder.
	static constexpr const char* diagnostic_reports_folder = "Output/diagnostic reports/";
	// Where the built-in images are read from: the embedded resources.
	static constexpr const char* image_folder = "RESOURCE:";
	// Where the program's own preference files live, relative to the working folder.
	static constexpr const char* prefs_folder = "Output/preferences/";

	// The installer's own release, printed by the version options.
	static constexpr const char* installer_version_text = "Skyvane Installer 5.3.0-b1";
	static constexpr const char* installer_version_semantic = "5.3.0-b1";
	static constexpr int installer_version_numeric = 53000;

	// 40 lower-case hex digits of the source revision (40 zeros outside git).
	static const std::string& build_hash();
	// Type 0: the installer's version text with the build hash in brackets; anything else: without.
	static std::string version_string_reported(int type);
	// "Skyvane Installer/12.4.0-r1" (without "/" and the version when it is empty): the product
	// token of the HTTP user agent.
	static const std::string& http_user_agent_product_string();
	// Where caches live, ending in "/"; empty: none are kept. app_info's cache_folder is this string.
	static std::string& cache_folder();
};
