#pragma once
// Shared set-up of the scripted runs of the real installer against the kit's fake services.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kit/install_release.h"
#include "kit/ui_script_run.h"

namespace installer_script {

inline const std::string k_header = "I\n1000 Version\nCLI_SCRIPT\n";
inline const std::string k_end_marker = "UI_SCRIPT_END";
// From the brand-new menu's demo choice through the agreement to the destination page: the server
// list and the manifest have been downloaded by then.
inline const std::string k_demo_to_destination =
	"click \"Install a Free Demo of Skyvane\"\n"
	"wait text \"I agree to the terms of the EULA\" 30\n"
	"check \"I agree to the terms of the EULA\"\n"
	"wait 1\n"
	"click \"Continue\"\n"
	"wait text \"Change Destination\" 60\n";
// From the brand-new menu's demo choice through the agreement and the destination: the install
// runs, and the script waits for its final page.
inline const std::string k_demo_from_menu = k_demo_to_destination +
	"wait 2\n"
	"click \"Continue\"\n"
	"wait text \"Finished Web Demo Install\" 120\n";
// From the existing-installation menu's update choice past the disk-space page: the update runs.
inline const std::string k_update_from_menu =
	"click \"Update Skyvane\"\n"
	"wait text \"Skyvane 12 Web Updater\" 30\n"
	"wait 1\n"
	"click \"Continue\"\n"
	"wait text \"The installer found the following copy of Skyvane 12 to update.\" 30\n"
	"wait 1\n"
	"click \"Continue\"\n"
	"wait text \"You have enough free disk space to update Skyvane 12.\" 120\n"
	"wait 1\n"
	"click \"Continue\"\n";

// A run of the real installer with script body after the header, the lookup and download
// services at services_url and the identity service at identity_url (services_url when empty);
// its window carries a startup id of its own.
inline skv_test::ui_script_options options(const std::string& name, const std::string& body,
	const std::string& services_url, const std::string& identity_url = {})
{
	skv_test::ui_script_options o;
	o.name = name;
	o.installer = SKV_INSTALLER_EXE;
	o.script = k_header + body;
	o.end_marker = k_end_marker;
	o.time_limit = std::chrono::seconds(300);
	o.env = {"SKYVANE_LOOKUP_URL=" + services_url, "SKYVANE_AUTH_URL=" + services_url,
		"SKYVANE_IDENTITY_URL=" + (identity_url.empty() ? services_url : identity_url)};
	o.startup_id = name + "-" + std::to_string(getpid());
	return o;
}

inline std::string read(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

// A complete installation in the run's "sim/" folder, known to the registry: the folders and
// orbit textures that make it count as one; the test writes the files it is about. Its path,
// with the trailing slash.
inline std::string make_installation(const skv_test::ui_script_run& run)
{
	namespace fs = std::filesystem;
	const std::string sim = run.path("sim/");
	for (const char* sub : {"Airfoils", "Instructions", "Output", "Resources/bitmaps/Planet Orbit Textures"})
		fs::create_directories(sim + sub);
	for (int i = 0; i < 50; ++i)
		run.write("sim/Resources/bitmaps/Planet Orbit Textures/t" + std::to_string(i) + ".png", "orbit");
	run.write("home/.sky-vane/sky-vane_install_12.txt", sim + "\n");
	return sim;
}

// The smallest release a demo install of the real program runs with: the simulator's program and
// one file.
inline skv_test::install_release smallest_release()
{
	skv_test::install_release rel;
	rel.add("Skyvane-x86_64", "#!/bin/sh\nexit 0\n").mode = 0755;
	rel.add("Resources/a.dat", "file a");
	return rel;
}

} // namespace installer_script
