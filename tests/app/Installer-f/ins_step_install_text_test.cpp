// The install step's progress, progress line and message from the engine's figures.
#include <gtest/gtest.h>

#include "app/Installer-f/ins_step_install.h"

namespace {

const char* const k_text_offline = "Unable to download. Please check your internet connection.\n"
								   "The installer will try to download again shortly.\n"
								   "Press the Back button to cancel installation.";

TEST(InstallStepText, FromEngineFigures)
{
	struct Case
	{
		const char* what;
		any_run_install_figures f;
		float progress;
		const char* progress_text;
		std::string message;
	} cases[] = {
		{"disc: no rates", {3, 10, 0.3f, "a/b.dat", {}, 0, 0, 0}, 0.3f, "Installing: a/b.dat",
			"Installing files from DVD."},
		{"every source backs off", {3, 10, 0.3f, "a/b.dat", {{"A", -1}, {"B", -1}}, 10, 100, 0}, 0.1f,
			"Installing: a/b.dat",
			std::string(k_text_offline) + "\n\nUnable to download from server A.\n\nUnable to download from server B."},
		{"retrying, plural", {10, 10, 0, "", {{"A", 100}}, 50, 100, 2}, 0.5f, "",
			"Retrying files due to network errors, this may take up to 10 minutes (2 files remaining)..."},
		{"retrying, singular", {10, 10, 0, "", {{"A", 100}}, 50, 100, 1}, 0.5f, "",
			"Retrying files due to network errors, this may take up to 10 minutes (1 file remaining)..."},
		{"retrying while offline", {10, 10, 0, "", {{"A", -1}}, 50, 100, 1}, 0.5f, "", k_text_offline},
		{"last file", {10, 10, 0, "", {{"A", 100}}, 100, 100, 0}, 1.0f, "Finishing up...",
			"About 0 seconds left in the install, downloading at 100 kilobytes/second from 1 download server."
			"\n\nDownloading at 100 kilobytes/second from A."},
		{"before the first file", {-1, 10, 0.7f, "", {}, 0, 0, 0}, 0.0f, "Installing: ",
			"Installing files from DVD."},
		{"past the end", {12, 10, 0.7f, "", {}, 0, 0, 0}, 1.0f, "Finishing up...", "Installing files from DVD."},
		{"one server", {3, 10, 0.3f, "x", {{"A", 100}}, 0, 1000, 0}, 0.0f, "Installing: x",
			"About 10 seconds left in the install, downloading at 100 kilobytes/second from 1 download server."
			"\n\nDownloading at 100 kilobytes/second from A."},
		{"two servers, one backing off", {3, 10, 0.3f, "x", {{"A", 150}, {"B", -1}}, 250, 1000, 0}, 0.25f,
			"Installing: x",
			"About 5 seconds left in the install, downloading at 150 kilobytes/second from 2 download servers."
			"\n\nDownloading at 150 kilobytes/second from A.\n\nUnable to download from server B."},
		{"rates sum to 0", {3, 10, 0.3f, "x", {{"A", 0}, {"B", 0}}, 0, 1000, 0}, 0.0f, "Installing: x",
			"About 0 seconds left in the install, downloading at 0 kilobytes/second from 2 download servers."
			"\n\nContacting A.\n\nContacting B."},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		const any_run_install_text t = any_run_install_describe(c.f);
		EXPECT_FLOAT_EQ(t.progress, c.progress);
		EXPECT_EQ(t.progress_text, c.progress_text);
		EXPECT_EQ(t.message, c.message);
	}
}

} // namespace
