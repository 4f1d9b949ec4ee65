// The window manager's frames on the real Vulkan device and X display: the modal alert frame
// over several windows, and screenshots and movies read back from presented frames.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "avi_test_util.h"
#include "kit/environment.h"
#include "kit/gui_frames_without_drawing.h"
#include "kit/png_pixels.h"
#include "core/ui/gui_hacked_mode.h"
#include "core/OGL/OGL_frame.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_swapchain.h"
#include "core/gfx/Vulkan/gfx_vk_window_x11.h"
#include "core/gfx/gfx_storage.h"
#include "core/ui/alert.h"
#include "core/GUI/gui_macibm_dialogs.h"
#include "core/ui/alert_dialogs.h"
#include "core/gfx/gfx_window_init.h"
#include "core/ui/qtim.h"
#include "core/ui/win_cursor.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_capture.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/ytim.h"
#include "core/gfx/Vulkan/vk_device_test.h"
#include "kit/frame_loop.h"
#include "kit/main_window.h"
#include "kit/temp_dir.h"

namespace {

// Finishes after a few frames, remembering what each frame saw.
class counting_alert_dialog : public macibm_alert_wc_base
{
public:
	// The base gets the address of s_modal_is_done, and pre_per_frame ends the dialog by writing
	// true through the base's m_done pointer.
	explicit counting_alert_dialog(int frames) : macibm_alert_wc_base(&s_modal_is_done), m_frames(frames) {}

	// Records first and tests the count afterwards, so with a limit of 3 the third call adds the
	// third entry to all three vectors and raises the flag in that same call.
	void pre_per_frame() override
	{
		states.push_back(wins.state);
		roots_ok.push_back(gui_widget_controller::get_root_controller() == this);
		cursor_shown.push_back(WIN_cursor_is_visible());
		if ((int)states.size() >= m_frames)
			*m_done = true;
	}

	std::vector<int> states;
	std::vector<bool> roots_ok, cursor_shown;

private:
	int m_frames;
};

class X11LavapipeFrames : public skv_test::frame_loop_window_test
{
protected:
	void SetUp() override
	{
		frame_loop_window_test::SetUp();
		// Without a device no observer is installed. TearDown makes the same test before it
		// removes one.
		if (!device || HasFatalFailure())
			return;
		// The lambda holds this fixture's address, so it must not outlive the fixture. Other steps
		// are ignored, which leaves one entry in presented for each "present" step, in the order
		// the windows were presented.
		wmgr_set_frame_observer([this](skyvane_window* w, const char* step) {
			if (std::string(step) == "present")
				presented.push_back(w);
		});
	}

	void TearDown() override
	{
		// An empty observer replaces the lambda before the base fixture is torn down, so no later
		// step can reach presented.
		if (device)
			wmgr_set_frame_observer({});
		frame_loop_window_test::TearDown();
	}

	skyvane_window* make(int left, int top, int width, int height)
	{
		// Bounds are left, top, right, bottom rather than a size: make(300, 100, 96, 64) passes
		// {300, 100, 396, 164}.
		const int bounds[4] = {left, top, left + width, top + height};
		return wmgr_create_new_window(wmgr_mode_window, wmgr_usage_normal_visuals, bounds, 0, nullptr, 0, 0, 0, 0, 0,
			false, "Lavapipe frames");
	}

	// One frame of the window through its present pass (or filled with m_fill_rgb), then the end
	// of the device frame and one run of the pool's and run loop's work. No idle waits: the
	// captures' read-backs must complete at ordinary frame starts.
	void frame(skyvane_window* window)
	{
		if (m_fill)
		{
			// The window's image filled with the colour outside any pass, then captured and presented.
			wmgr_window_acquire(window);
			auto* cb = static_cast<gfx_vk_command_buffer*>(device->get_active_command_buffer());
			// The cast gives null for a window of another kind, and there may be no acquired
			// image. In both cases the fill is left out but the present still happens. The clear
			// is put into the active command buffer, so it belongs after the acquire and before
			// the present.
			auto* vk_window = dynamic_cast<gfx_vk_window_x11*>(window->m_window.get());
			if (vk_window && vk_window->get_acquired_image())
				vk_window->get_swapchain()->get_attachment()->get_image_object()->clear_image(cb, m_fill_rgb[0],
					m_fill_rgb[1], m_fill_rgb[2], 1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
			wmgr_window_present(window);
		}
		else
		{
			wmgr_window_acquire_and_begin_render(window);
			wmgr_window_end_render_and_present(window);
		}
		OGL_sbuff();
		m_loop->frame();
	}

	// Frames until pred holds; false when it never did.
	bool frames_until(skyvane_window* window, const std::function<bool()>& pred, int max_frames = 300)
	{
		// The condition is tested before each frame, so one that already holds costs no frame. The
		// test after the loop is needed to see the effect of the last frame.
		for (int i = 0; i < max_frames; ++i)
		{
			if (pred())
				return true;
			frame(window);
		}
		return pred();
	}

	int presents_of(skyvane_window* w) const { return (int)std::count(presented.begin(), presented.end(), w); }

	std::vector<skyvane_window*> presented;
	skv_test::gui_frames_without_drawing no_drawing;
	bool m_fill = false;
	float m_fill_rgb[3] = {0, 0, 0};
};

TEST_F(X11LavapipeFrames, ModalAlertFramePresentsEveryWindowThenRestores)
{
	if (!device)
		return;
	skyvane_window* main_window = make(100, 100, 160, 120);
	skyvane_window* other_window = make(300, 100, 96, 64);
	frame(main_window);
	// Drops the present made by the warm-up frame, so the counts below cover the alert's own
	// frames alone.
	presented.clear();

	counting_alert_dialog dialog(3);
	gui_widget_controller previous_root;
	// A recognisable root controller, so the test can tell that the alert put back the one it
	// found rather than leaving none.
	gui_widget_controller::set_root_controller(&previous_root, 0);
	MACIBM_install_alert_dialogs(&dialog, nullptr);
	// Hidden beforehand so that both halves can be seen: the dialog must find the cursor visible,
	// and it must be hidden again afterwards.
	WIN_hide_cursor();
	// The fixture records alerts; this one must take the real path.
	MACIBM_alert_sink fixture_sink = MACIBM_set_alert_sink({});
	MACIBM_alert("first", "second", "third", "fourth", 2);
	MACIBM_set_alert_sink(std::move(fixture_sink));
	// The dialog lives on this stack frame, so its pointer is withdrawn before the test returns.
	MACIBM_install_alert_dialogs(nullptr, nullptr);

	// One entry per dialog frame: a limit of 3 gives three entries here and three presents for
	// each window, including the one that drew no warm-up frame.
	EXPECT_EQ(dialog.states, (std::vector<int>{994, 994, 994}));
	EXPECT_EQ(dialog.roots_ok, (std::vector<bool>{true, true, true}));
	EXPECT_EQ(dialog.cursor_shown, (std::vector<bool>{true, true, true}));
	EXPECT_EQ(presents_of(main_window), 3);
	EXPECT_EQ(presents_of(other_window), 3);
	EXPECT_EQ(wins.state, wins_state_normal);
	EXPECT_EQ(gui_widget_controller::get_root_controller(), &previous_root);
	EXPECT_FALSE(WIN_cursor_is_visible());
	EXPECT_FALSE(running_gui_in_hacked_mode);
	// Balances the hide above, because the cursor's count is shared by the whole process. The root
	// controller is cleared next for a similar reason: previous_root is a local.
	WIN_show_cursor();
	gui_widget_controller::set_root_controller(nullptr, 0);
}

using ui_test::png_pixels;
using ui_test::read_png;

// Alpha is every fourth byte, starting at index 3. An empty picture counts as not opaque, so a
// file that gave no pixels cannot pass.
bool opaque(const png_pixels& p)
{
	for (size_t i = 3; i < p.rgba.size(); i += 4)
		if (p.rgba[i] != 255)
			return false;
	return !p.rgba.empty();
}

// Runs in a temporary working folder holding "Output/", with the time zone fixed.
class X11LavapipeCapture : public X11LavapipeFrames
{
protected:
	void SetUp() override
	{
		char buffer[4096];
		ASSERT_NE(getcwd(buffer, sizeof(buffer)), nullptr);
		m_cwd = buffer;
		// The folder and the time zone are in place before the base SetUp creates anything.
		// Relative paths such as "clip.avi" then land in the temporary folder.
		ASSERT_EQ(chdir(m_dir.path().c_str()), 0);
		ASSERT_EQ(mkdir("Output", 0755), 0);
		// With local time equal to UTC, a time stamp in a file name can be matched against
		// std::gmtime in the test.
		setenv("TZ", "UTC", 1);
		tzset();
		X11LavapipeFrames::SetUp();
	}
	void TearDown() override
	{
		// The window side is taken down while the temporary folder is still current. The old
		// folder is restored before m_dir is destroyed along with the fixture.
		X11LavapipeFrames::TearDown();
		unsetenv("TZ");
		tzset();
		EXPECT_EQ(chdir(m_cwd.c_str()), 0);
	}

	skv_test::temp_dir m_dir;
	std::string m_cwd;
};

TEST_F(X11LavapipeCapture, ScreenshotsOfThePresentedWindow)
{
	skyvane_window* window = make(100, 100, 96, 64);
	m_fill = true;
	m_fill_rgb[0] = 1;
	frame(window);
	// Two requests wait at once, one with an automatic name and one with a given name, so the same
	// run must serve both.
	qtim.prime_screenshot(nullptr);
	qtim.prime_screenshot_with_name("shots/named.png", nullptr);
	// Two separate waits: first for the requests to be taken up, then for the handler count to
	// fall to zero. The files are read only after both.
	ASSERT_TRUE(frames_until(window, [] { return !qtim.screenshot_is_primed(); }));
	ASSERT_TRUE(frames_until(window, [] { return screenshot_handler::s_count.load() == 0; }));
	wmgr_halt_all_capture();

	// SetUp creates nothing but "Output", so reading this file also shows that the folder "shots"
	// was made on demand.
	const png_pixels named = read_png("shots/named.png");
	ASSERT_TRUE(named.ok);
	EXPECT_EQ(std::make_pair(named.width, named.height), std::make_pair(96, 64));
	EXPECT_TRUE(opaque(named));
	// The presented red, in its own channel, at both ends of the picture.
	const size_t last = named.rgba.size() - 4;
	EXPECT_EQ(std::vector<uint8_t>(named.rgba.begin(), named.rgba.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
	EXPECT_EQ(std::vector<uint8_t>(named.rgba.begin() + last, named.rgba.end()), (std::vector<uint8_t>{255, 0, 0, 255}));
	int found = 0;
	// The automatic name carries the second in which it was made, which the test doesn't know. It
	// tries the current second and the nine before it, and stops at the first picture that
	// matches.
	for (int back = 0; back < 10 && !found; ++back)
	{
		const time_t when = std::time(nullptr) - back;
		char stamp[32];
		std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H.%M.%S", std::gmtime(&when));
		const png_pixels automatic = read_png(std::string("Output/screenshots/ - ") + stamp + ".png");
		found += automatic.ok && automatic.width == 96 && automatic.height == 64 && opaque(automatic);
	}
	EXPECT_EQ(found, 1);
}

TEST_F(X11LavapipeCapture, TenFrameMovie)
{
	skyvane_window* window = make(100, 100, 96, 64);
	frame(window);
	const double saved_period = ytim.fixed_prd;
	// A fixed period of a thirtieth of a second for the recorded frames. ytim is global, hence the
	// saved value.
	ytim.fixed_prd = 1.0 / 30.0;
	ASSERT_TRUE(qtim.try_start_record_movie("clip"));
	for (int i = 0; i < 10; ++i)
		frame(window);
	qtim.try_stop_record_movie();
	// Stopping is only a request: the movie still counts as recording here and finishes during the
	// frames that follow.
	EXPECT_TRUE(qtim.is_recording_movie());
	ASSERT_TRUE(frames_until(window, [] { return !qtim.is_recording_movie(); }));
	ytim.fixed_prd = saved_period;
	wmgr_halt_all_capture();

	const avi_test::avi_file f = avi_test::parse("clip.avi");
	ASSERT_EQ(f.problem, "");
	// Exactly the ten frames between start and stop. Neither the frame before the start nor those
	// run while waiting for the end may appear.
	ASSERT_EQ(f.frames.size(), 10u);
	for (const auto& jpeg : f.frames)
	{
		const avi_test::decoded d = avi_test::decode(jpeg);
		EXPECT_TRUE(d.ok);
		EXPECT_EQ(std::make_pair(d.width, d.height), std::make_pair(96, 64));
	}
}

}  // namespace
