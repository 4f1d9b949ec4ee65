// The whole installer from main: a copy of the real binary started with a UI script against the
// kit's fake web services, through the start menus into the flows, to the end.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/installer/install_registry.h"
#include "fakes/demo_service.h"
#include "installer_script_util.h"
#include "kit/environment.h"
#include "kit/http_server.h"
#include "kit/install_release.h"
#include "kit/png_pixels.h"
#include "kit/temp_dir.h"
#include "kit/ui_script_run.h"

namespace {

namespace fs = std::filesystem;

using installer_script::read;

// Takes the base URL from the server object, so a test can pass its own http_test_server or the
// one inside the demo service, and the installer under test talks to that server alone for its web
// services.
skv_test::ui_script_options e2e_options(const std::string& name, const std::string& body,
	const skv_test::http_test_server& services)
{
	return installer_script::options(name, body, services.base_url());
}

// A small release with files at the top, in a folder and two folders deep, and with a space in one
// name, so the path handling is exercised. add hands back the new entry, which lets the executable
// mode be set in the same statement.
skv_test::install_release e2e_release()
{
	skv_test::install_release rel;
	rel.add("Skyvane-x86_64", "#!/bin/sh\nexit 0\n").mode = 0755;
	rel.add("Resources/a.dat", "file a");
	rel.add("Resources/plugins/b.svplug", "plugin b bytes").mode = 0755;
	rel.add("Read Me.txt", "read me", 0);
	return rel;
}

TEST(X11InstallerEndToEnd, DemoFromTheBrandNewMenu)
{
	SKV_NEED_DISPLAY();
	// Declared ahead of run, so it is destroyed after it and the installer has a server to talk to
	// for its whole life.
	skv_test::http_test_server services;
	const skv_test::install_release rel = e2e_release();
	rel.serve(services);
	// One command per line: each literal has to keep its closing newline, or it would run into the
	// command after it.
	skv_test::ui_script_run run(e2e_options("demo-from-menu",
		"wait text \"Install a Free Demo of Skyvane\" 60\n"
		"expect text \"Install a Skyvane Product Purchase\" visible\n" +
			installer_script::k_demo_from_menu +
			"expect text \"Fly Skyvane 12 Now\" visible\n"
		"echo UI_SCRIPT_END\n"
		"quit\n",
		services));
	const skv_test::ui_script_outcome outcome = run.run();
	ASSERT_TRUE(outcome.ok()) << outcome.report() << run.standard_output() << run.log();
	EXPECT_EQ(run.exit_status(), 0);
	// The script sets no destination, so the files must land in the default folder under the run's
	// home.
	const std::string dest = run.home() + "/Skyvane 12/";
	for (const auto& f : rel.files)
		EXPECT_EQ(read(dest + f.path), f.content) << f.path;
	const std::string log = run.log();
	EXPECT_NE(log.find("D/INS: Unscripted start as: brand new install (no DVD, no installs\n"), std::string::npos)
		<< log;
	EXPECT_NE(log.find("D/WIZ: Starting installer... opening wizard step \"Main Menu - No Existing Installation\"\n"),
		std::string::npos);
	// Looked up after the run: the expected desktop folder is home/Desktop if there is one,
	// otherwise the home folder itself.
	const std::string desktop = fs::exists(run.home() + "/Desktop") ? run.home() + "/Desktop/" : run.home() + "/";
	// Matched as one block, so the order of the five lines, the padding before each equals sign,
	// the closing slashes and the empty line at the end all count.
	EXPECT_NE(log.find("os_dir_this_app       =" + run.program_folder() + "/\n"
					   "os_dir_desktop        =" + desktop + "\n"
					   "os_dir_definstall     =" + run.home() + "/\n"
					   "os_dir_temp           =" + run.path("tmp") + "/\n"
					   "os_dir_prefs          =" + run.home() + "/.sky-vane/\n\n"),
		std::string::npos)
		<< log;
}

// A new install from the brand-new menu through the local demo service: signing in on its
// authorize page in the real web view, the destination given by the script, the agreement and the
// map passed, to the final page; then everything the installation leaves on disk.
TEST(X11InstallerEndToEnd, NewInstallWithSignInThroughTheDemoService)
{
	SKV_NEED_DISPLAY();
	skv_fake::demo_service service(0, 1);
	const skv_test::temp_dir dest_root;
	// "Continue" is clicked on four pages in a row, so each click first waits for a text belonging
	// to its own page. Without those waits a click could hit the button of the page before.
	skv_test::ui_script_options o = e2e_options("new-install-demo-service",
		"wait text \"Install a Skyvane Product Purchase\" 60\n"
		"click \"Install a Skyvane Product Purchase\"\n"
		"wait text \"Launch Login Browser\" 60\n"
		"click \"Launch Login Browser\"\n"
		"wait text \"Your Skyvane Account\" 90\n"
		"wait 1\n"
		"click \"Continue\"\n"
		"wait text \"Change Destination\" 60\n"
		"set_installer_destination " + dest_root.path() + "/\n"
		"wait 1\n"
		"click \"Continue\"\n"
		"wait text \"I agree to the terms of the EULA\" 30\n"
		"check \"I agree to the terms of the EULA\"\n"
		"wait 1\n"
		"click \"Continue\"\n"
		"wait text \"Select None\" 60\n"
		"wait 1\n"
		"click \"Continue\"\n"
		"wait text \"Finished Installing Skyvane\" 180\n"
		"expect text \"Installation was successful.\" visible\n"
		"wait 1\n"
		"screenshot final_page\n"
		"wait 2\n"
		"echo UI_SCRIPT_END\n"
		"quit\n",
		service.server());
	// Has to be added before run is built from these options.
	o.env.push_back("SKYVANE_CLIENT_ID=" + std::string(skv_fake::k_fake_client_id));
	skv_test::ui_script_run run(o);
	// The last argument is the log line of the script's only "wait 2", which comes straight after
	// the screenshot. Keep that wait unique in the script and the picture's name equal to the one
	// in the screenshot command.
	const skv_test::ui_script_final_page end =
		skv_test::ui_script_run_to_final_page(run, o.startup_id, "final_page.png", "Executing:     wait 2\n");
	ASSERT_TRUE(end.outcome.ok()) << end.outcome.report() << run.standard_output() << run.log();
	EXPECT_EQ(end.outcome.passed, 1);
	EXPECT_EQ(end.mismatch(), "");
	EXPECT_EQ(run.exit_status(), 0);

	const std::string dest = dest_root.path() + "/Skyvane 12/";
	EXPECT_FALSE(fs::exists(run.home() + "/Skyvane 12")) << "not the default destination";
	for (const auto& f : service.release().files)
	{
		EXPECT_EQ(read(dest + f.path), f.content) << f.path;
		// The mask drops the file type bits that stat reports along with the permissions: a
		// regular file's 0100755 becomes 0755, which can be compared with the release's mode.
		struct stat st{};
		ASSERT_EQ(stat((dest + f.path).c_str(), &st), 0) << f.path;
		EXPECT_EQ(st.st_mode & 0777, f.mode) << f.path;
	}
	// The whole file is compared: one line with the chosen folder, closing slash included.
	EXPECT_EQ(run.read("home/.sky-vane/sky-vane_install_12.txt"), dest + "\n");
	EXPECT_EQ(read(dest + "Planet Scenery/installer_receipt.json"),
		"{\n\t\"version\":1,\n\t\"build_number\":" + std::to_string(service.release().build) + "\n}\n");
	// Analytics were left on at the agreement; the language is English.
	EXPECT_EQ(read(dest + "Output/preferences/Skyvane Analytics.prf"), "I\n10 Version\n_send_analytics 2\n");
	EXPECT_EQ(read(dest + "Output/preferences/Skyvane.prf"), "I\n10 Version\n_lang 0\n");
	EXPECT_EQ(service.identity().token_forms().size(), 1u) << "one sign-in";
	EXPECT_FALSE(service.auth().batches().empty()) << "the packages came through signed addresses";
}

// The top-level window whose _NET_STARTUP_ID is id, or 0.
Window e2e_find_window(Display* d, const std::string& id)
{
	// False makes the server create the atom if nobody has used it yet, so the lookup yields a
	// usable atom even before the installer sets the property.
	const Atom startup = XInternAtom(d, "_NET_STARTUP_ID", False);
	Window root = 0, parent = 0, *children = nullptr, found = 0;
	unsigned count = 0;
	// Lists the direct children of the root only, so a window placed inside a window manager's
	// frame is not found.
	if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
		return 0;
	for (unsigned i = 0; i < count && !found; ++i)
	{
		Atom type = 0;
		int format = 0;
		unsigned long n = 0, after = 0;
		unsigned char* value = nullptr;
		// The call also succeeds for a window without the property, hence the test of value. The
		// length is in 32-bit units, so 256 reads up to 1024 bytes, far more than an id needs.
		if (XGetWindowProperty(d, children[i], startup, 0, 256, False, AnyPropertyType, &type, &format, &n, &after,
				&value) == Success &&
			value)
		{
			if (std::string(reinterpret_cast<char*>(value), n) == id)
				found = children[i];
			XFree(value);
		}
	}
	XFree(children);
	return found;
}

// The first menu as the installer's own screenshot command writes it and as the X server shows
// the window at that moment.
TEST(X11InstallerEndToEnd, FirstMenuScreenshotMatchesTheWindow)
{
	SKV_NEED_DISPLAY();
	skv_test::http_test_server services;
	// The process id keeps windows of test processes running side by side apart.
	const std::string id = "skv-e2e-menu-" + std::to_string(getpid());
	// The "wait 6" keeps the window open after the screenshot, leaving time to notice the file,
	// which is polled every 200 ms, and to read the window back before "quit".
	skv_test::ui_script_options o = e2e_options("first-menu",
		"wait text \"Install a Free Demo of Skyvane\" 60\n"
		"expect text \"Install a Skyvane Product Purchase\" visible\n"
		"wait 1\n"
		"screenshot first_menu\n"
		"wait 6\n"
		"echo UI_SCRIPT_END\n"
		"quit\n",
		services);
	o.startup_id = id;
	skv_test::ui_script_run run(o);
	skv_test::ui_script_outcome outcome;
	// run() blocks until the installer ends, so it gets its own thread while this one watches for
	// the picture. outcome is written there and may be read only after the join.
	std::thread runner([&] { outcome = run.run(); });

	const std::string shot_path = run.program_folder() + "/first_menu.png";
	ui_test::png_pixels shot;
	const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
	while (!shot.ok && std::chrono::steady_clock::now() < until)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		// A file that exists but cannot be read yet, for instance because it is half written,
		// leaves shot.ok false and is tried again on the next round.
		if (std::filesystem::exists(shot_path))
			shot = ui_test::read_png(shot_path);
	}
	Display* d = XOpenDisplay(nullptr);
	XImage* image = nullptr;
	if (d && shot.ok)
		if (const Window w = e2e_find_window(d, id))
			image = XGetImage(d, w, 0, 0, (unsigned)shot.width, (unsigned)shot.height, AllPlanes, ZPixmap);
	// Joined before the first ASSERT, since a failing ASSERT returns from the test and destroying
	// a thread still joinable would terminate the process.
	runner.join();
	ASSERT_TRUE(outcome.ok()) << outcome.report() << run.standard_output();
	ASSERT_TRUE(shot.ok) << "no screenshot";
	ASSERT_NE(image, nullptr) << "the window could not be read back";
	int same = 0, unlike_corner = 0;
	for (int y = 0; y < shot.height; ++y)
		for (int x = 0; x < shot.width; ++x)
		{
			const unsigned long p = XGetPixel(image, x, y);
			const uint8_t* q = &shot.rgba[((size_t)y * (size_t)shot.width + (size_t)x) * 4];
			bool near = true;
			// The shift picks red, green and blue from bits 16, 8 and 0 for c = 0, 1, 2, which
			// relies on a visual with 0xRRGGBB pixels. Each channel may differ by up to 12.
			for (int c = 0; c < 3; ++c)
				near = near && std::abs(int((p >> (16 - 8 * c)) & 255) - int(q[c])) <= 12;
			same += near;
			// Adds the red and green distances from the top left pixel and leaves blue out: (200,
			// 210) against a corner of (230, 245) gives 30 + 35 = 65 and counts.
			unlike_corner += std::abs(int(q[0]) - int(shot.rgba[0])) + std::abs(int(q[1]) - int(shot.rgba[1])) > 60;
		}
	XDestroyImage(image);
	XCloseDisplay(d);
	// For a window of 1000 by 700, more than 679000 of the 700000 pixels have to agree, and more
	// than 7000 have to stand out from the corner.
	EXPECT_GT(same, shot.width * shot.height * 97 / 100) << same << " of " << shot.width * shot.height;
	EXPECT_GT(unlike_corner, shot.width * shot.height / 100) << "the menu shows more than its background";
}

// Consent to analytics is given on the agreement page, which an update never shows: the update
// finishes a download and still posts nothing.
TEST(X11InstallerEndToEnd, UpdateFromTheExistingInstallationMenuPostsNoAnalytics)
{
	SKV_NEED_DISPLAY();
	skv_test::http_test_server services;
	skv_test::install_release v2;
	v2.build = 1200;
	// older lists the contents of earlier builds; the installation below is given exactly these
	// bytes, so its files count as the first build's.
	v2.add("Resources/a.dat", "file a, second build").older = {"file a, first build"};
	v2.add("Resources/same.txt", "unchanged");
	auto& gone = v2.add("Resources/retired.dat", "");
	gone.gone = true;
	gone.older = {"retired data"};
	v2.serve(services);

	skv_test::ui_script_options o = e2e_options("update-from-menu",
		"wait text \"Update Skyvane\" 60\n"
		"expect text \"You already have Skyvane 12 installed on this computer. What would you like to do?\" visible\n"
		+ installer_script::k_update_from_menu +
		"wait text \"Finished Web Update\" 120\n"
		"expect text \"Fly Skyvane Now\" visible\n"
		"wait 1\n"
		"screenshot final_page\n"
		"wait 2\n"
		"echo UI_SCRIPT_END\n"
		"quit\n",
		services);
	skv_test::ui_script_run run(o);
	// A complete installation of the first build, known to the registry.
	const std::string sim = installer_script::make_installation(run);
	// Written before the installer starts. The three files cover the three cases of an update:
	// changed, unchanged and removed.
	run.write("sim/Resources/a.dat", "file a, first build");
	run.write("sim/Resources/same.txt", "unchanged");
	run.write("sim/Resources/retired.dat", "retired data");

	const skv_test::ui_script_final_page end =
		skv_test::ui_script_run_to_final_page(run, o.startup_id, "final_page.png", "Executing:     wait 2\n");
	ASSERT_TRUE(end.outcome.ok()) << end.outcome.report() << run.standard_output() << run.log();
	EXPECT_EQ(end.mismatch(), "");
	EXPECT_EQ(run.exit_status(), 0);
	EXPECT_EQ(read(sim + "Resources/a.dat"), "file a, second build");
	EXPECT_EQ(read(sim + "Resources/same.txt"), "unchanged");
	// The replaced file and the untouched one must both end up with plain 0644 permissions.
	for (const char* path : {"Resources/a.dat", "Resources/same.txt"})
	{
		struct stat st{};
		ASSERT_EQ(stat((sim + path).c_str(), &st), 0) << path;
		EXPECT_EQ(st.st_mode & 0777, 0644u) << path;
	}
	EXPECT_FALSE(fs::exists(sim + "Resources/retired.dat"));
	EXPECT_EQ(run.read("home/.sky-vane/sky-vane_install_12.txt"), sim + "\n") << "registered once";
	EXPECT_FALSE(fs::exists(sim + "Planet Scenery/installer_receipt.json")) << "a release without scenery";
	const std::string log = run.log();
	EXPECT_NE(log.find("D/INS: Unscripted start as: existing install main menu\n"), std::string::npos) << log;
	// Counted on the same server that delivered the update, so a post from this run would show up
	// here.
	EXPECT_EQ(services.hits("/_lookup_12_/analytics.html"), 0);
}

} // namespace
