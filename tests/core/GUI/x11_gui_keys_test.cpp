// Keys typed on the real main window (X display, lavapipe device) travel the GUI's focus chain
// before the window's key bindings.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/gfx/Vulkan/vk_device_test.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/ui/cmnd.h"
#include "core/gfx/gfx_window_init.h"
#include "core/gfx/gfx_window_x11.h"
#include "core/ui/keys.h"
#include "core/ui/lin_events.h"
#include "core/ui/scan_class.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/x11_test_util.h"
#include "kit/frame_loop.h"
#include "kit/main_window.h"
#include "kit/gui_reset.h"

namespace {

using strings = std::vector<std::string>;

// A text field that takes letters only.
struct field : gui_widget
{
	// The mask sorts keys before handle_keyboard_input sees them: q gets through, while Escape is
	// turned away and stays free for the key bindings.
	explicit field(gui_widget* parent) : gui_widget(parent, 0) { set_key_filter_mask(gui_kf_letters); }
	bool can_take_focus() override { return true; }
	bool handle_keyboard_input(int ch, int vkey, int flags) override
	{
		// One entry per call, as "ch vkey flags". Pressing and releasing q gives two entries, "113
		// 81 8" and "113 81 16", which differ only in the flags.
		seen.push_back(std::to_string(ch) + " " + std::to_string(vkey) + " " + std::to_string(flags));
		return true;
	}
	strings seen;
};

// Records a command's name on press only; holds and releases are ignored, so one keystroke leaves
// one entry however long it is held.
struct presses : cmnd_observer
{
	void cmnd_press(cmnd_t c) override { seen.push_back(cmnd.get_cmnd_name(c)); }
	void cmnd_hold(cmnd_t, float, float) override {}
	void cmnd_release(cmnd_t) override {}
	strings seen;
};

class X11GuiKeys : public skv_test::frame_loop_window_test
{
protected:
	void SetUp() override
	{
		frame_loop_window_test::SetUp();
		// Returning here does not stop a test body from running when there is no device, so each
		// test checks device again.
		if (!device || HasFatalFailure())
			return;
		skv_test::gui_reset();
		keys = keys_class();
		keys.keys_io(IO_read, "");
		cmnd.add_cmnd_observer(&commands);
	}

	void TearDown() override
	{
		if (device)
		{
			// Undoes SetUp while the base fixture is still up: held keys are cancelled before the
			// key table is replaced, and the observer is removed because it is a member of this
			// fixture and dies with it.
			keys.cancel_all_keypresses();
			keys = keys_class();
			cmnd.remove_cmnd_observer(&commands);
			skv_test::gui_reset();
		}
		frame_loop_window_test::TearDown();
	}

	// Presses and releases each key through XTest.
	static void type(std::initializer_list<KeySym> keysyms)
	{
		for (KeySym keysym : keysyms)
		{
			// XTest wants keycodes, not keysyms. Zero means the current keymap has no such key;
			// the assertion then leaves this helper, not the calling test.
			const KeyCode code = XKeysymToKeycode(g_gfx_display, keysym);
			ASSERT_NE(code, 0) << keysym;
			XTestFakeKeyEvent(g_gfx_display, code, True, 2);
			XTestFakeKeyEvent(g_gfx_display, code, False, 2);
		}
		// Waits until the server has processed the requests; False keeps queued events for the
		// pump that follows.
		XSync(g_gfx_display, False);
	}

	presses commands;
};

TEST_F(X11GuiKeys, TypedKeysReachTheDeepestFocusThenTheBindings)
{
	if (!device)
		return;
	const int bounds[4] = {100, 100, 260, 220};
	skyvane_window* window = wmgr_create_new_window(wmgr_mode_window, wmgr_usage_normal_visuals, bounds, 0, nullptr,
		0, 0, 0, 0, 0, false, "Focus chain");
	ASSERT_NE(window, nullptr);
	auto* x11 = dynamic_cast<gfx_window_x11*>(window->m_window.get());
	ASSERT_NE(x11, nullptr);
	const Window handle = x11->get_handle();

	// screen (root controller) > desktop > panel > field, the focus on the field.
	gui_widget_controller screen("screen");
	auto* desktop = new gui_widget(nullptr, 0);
	screen.set_this_as_my_root_widget(desktop);
	auto* panel = new gui_widget(desktop, 0);
	auto* text = new field(panel);
	gui_widget_controller::set_root_controller(&screen, 0);
	ASSERT_TRUE(text->try_take_focus());

	// The window must be viewable before it can take the keyboard.
	ASSERT_TRUE(skv_test::pump_x_until([&] {
		XWindowAttributes a{};
		return XGetWindowAttributes(g_gfx_display, handle, &a) && a.map_state == IsViewable;
	}));
	// On a window that is not viewable this request would fail with BadMatch.
	XSetInputFocus(g_gfx_display, handle, RevertToParent, CurrentTime);
	XSync(g_gfx_display, False);
	skv_test::pump_x_until([] { return true; });

	type({XK_q, XK_Escape});
	// Waits for both outcomes, since the field's entries and the command arrive by different
	// routes.
	ASSERT_TRUE(skv_test::pump_x_until([&] { return text->seen.size() >= 2 && !commands.seen.empty(); }))
		<< testing::PrintToString(text->seen) << testing::PrintToString(commands.seen);
	EXPECT_EQ(text->seen, (strings{"113 81 8", "113 81 16"}));
	// Escape is no letter: the field declines it, nobody above takes it, the binding runs.
	EXPECT_EQ(commands.seen, (strings{"sim/operation/show_menu"}));
	// The controller is a local, so the global root must let go of it before it is destroyed.
	gui_widget_controller::set_root_controller(nullptr, 0);
}

} // namespace
