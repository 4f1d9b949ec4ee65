#pragma once
// The program's identity: product name, version strings, build hash and the system folder.
#include <string>

class app_info
{
public:
	enum version_string_type : int
	{
		version_with_hash = 0,
		version_plain = 1,
	};

	static app_info& instance();
	// Frees the record at shutdown; the next instance() builds a new one.
	static void destroy_instance();

	// "Skyvane Installer 5.3.0-b1", with " (<build hash>)" for type 0.
	std::string version_string_reported(version_string_type type) const;

	std::string product_name = "Skyvane";
	std::string system_folder; // the Skyvane System folder; the installer leaves it empty
	int build_number = 124008;
	std::string full_version = "12.4.0-r1-9195b878";
	std::string short_version = "12.4.0-r1";
	std::string semantic_version = "12.4.0";
	std::string build_hash = "9195b8780c3e5d41a7f26b0e1d94c8a5f3b27e60";
	std::string build_branch = "HEAD";

private:
	app_info() = default;
};
