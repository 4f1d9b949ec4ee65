/*
 * Checks the X11 window layer against a live X server, and its conversion helpers on fixed values.
 * The server tests build a window, run its setup and read properties, hints or geometry back
 * through Xlib, syncing or pumping events where a change must first take effect. They share the
 * display connection, the command line and the cursor's show count, so a test that changes one of
 * these puts it back at its end. The death test runs in a child process because its alert sink
 * ends the process. The chrome, scale and cursor pixel tests need no display.
 */
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "core/types/UTL_cmdline.h"
#include "core/types/alert.h"
#include "core/ui/win_cursor.h"
#include "x11_test_util.h"

using skv_test::plain_x11_window;

namespace {

// Takes the list by value so the program name can go in front, where argv[0] belongs. The command
// line is rebuilt from blank, so options from an earlier call don't linger, and an empty list
// leaves just the program name.
void set_options(std::vector<const char*> options)
{
	options.insert(options.begin(), "skyvane-installer");
	cmdline = UTL_cmdline();
	cmdline.init_unix((int)options.size(), options.data());
}

// The hints start zeroed, so a window without the property reads as having no flags set, and the
// result of the call needs no test.
XSizeHints normal_hints(Window w)
{
	XSizeHints hints{};
	long supplied = 0;
	XGetWMNormalHints(g_gfx_display, w, &hints, &supplied);
	return hints;
}

class X11Window : public skv_test::x11_test
{
};

} // namespace

TEST_F(X11Window, SetUpDressesTheWindowAndKeepsOtherEvents)
{
	// Must be in the environment before setup runs, which publishes it as _NET_STARTUP_ID. It is
	// removed straight afterwards so that windows in later tests don't pick it up.
	setenv("DESKTOP_STARTUP_ID", "skyvane-start-42", 1);
	plain_x11_window window(320, 240, 0, 0, gfx_window_style_fixed);
	const Window w = window.get_handle();

	// An event already queued must survive the wait for the map.
	XEvent marker{};
	marker.xclient.type = ClientMessage;
	marker.xclient.display = g_gfx_display;
	marker.xclient.window = w;
	marker.xclient.message_type = atom("SKYVANE_TEST_MARKER");
	marker.xclient.format = 32;
	// XPutBackEvent places the marker at the head of the local queue, so it must be the first
	// event out once setup has finished waiting.
	XPutBackEvent(g_gfx_display, &marker);

	window.setup(gfx_window_style_fixed, "");
	unsetenv("DESKTOP_STARTUP_ID");

	// Asserted first because XNextEvent would block for ever on an empty queue.
	ASSERT_GT(XPending(g_gfx_display), 0);
	XEvent first;
	XNextEvent(g_gfx_display, &first);
	EXPECT_EQ(first.type, ClientMessage);
	EXPECT_EQ(first.xclient.message_type, atom("SKYVANE_TEST_MARKER"));

	EXPECT_TRUE(window.is_mapped());
	EXPECT_NE(window.get_blank_cursor(), 0u);
	// The count comes before the lookup because operator[] would add an empty entry for a missing
	// window.
	ASSERT_EQ(s_window_mapping.count(w), 1u);
	EXPECT_EQ(s_window_mapping[w], &window);

	char* name = nullptr;
	ASSERT_TRUE(XFetchName(g_gfx_display, w, &name));
	// An empty title falls back to this default, in the old name property here and in _NET_WM_NAME
	// below.
	EXPECT_STREQ(name, "Skyvane System");
	XFree(name);

	XClassHint class_hint{};
	ASSERT_TRUE(XGetClassHint(g_gfx_display, w, &class_hint));
	EXPECT_STREQ(class_hint.res_name, "WM_CLASS");
	EXPECT_STREQ(class_hint.res_class, "Unknown");
	// Xlib allocates both strings, and each is released separately.
	XFree(class_hint.res_name);
	XFree(class_hint.res_class);

	EXPECT_EQ(text_property(w, "_NET_WM_NAME", "UTF8_STRING"), "Skyvane System");
	EXPECT_EQ(text_property(w, "_NET_STARTUP_ID", "UTF8_STRING"), "skyvane-start-42");
	EXPECT_EQ(atom_property(w, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});
	// The lists are compared in order. Resize and maximize are announced even though this window
	// has the fixed style.
	EXPECT_EQ(atom_property(w, "_NET_WM_ALLOWED_ACTIONS"),
		(std::vector<std::string>{"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_FULLSCREEN",
			"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_MAXIMIZE_HORZ"}));

	Atom* protocols = nullptr;
	int count = 0;
	ASSERT_TRUE(XGetWMProtocols(g_gfx_display, w, &protocols, &count));
	ASSERT_EQ(count, 1);
	EXPECT_EQ(protocols[0], atom("WM_DELETE_WINDOW"));
	XFree(protocols);
}

TEST_F(X11Window, TitleAndSizeHints)
{
	// The rows show how the limits are chosen. A fixed window with no maximum is held to its own
	// 400 by 300, a resizable one gets no maximum unless given one, such as 1000 by 800, and the
	// monitor bounds option drops the minimum while the fixed maximum stays.
	const struct
	{
		gfx_window_style style;
		int max_width, max_height;
		bool monitor_bounds;
		const char* title;
		bool has_min;
		int expect_max_width, expect_max_height; // 0: no maximum
		const char* net_name;
	} cases[] = {
		{gfx_window_style_fixed, 0, 0, false, "", true, 400, 300, "Skyvane System"},
		{gfx_window_style_resizable, 0, 0, false, "Skyvane Installer", true, 0, 0, "Skyvane Installer"},
		{gfx_window_style_resizable, 1000, 800, false, "", true, 1000, 800, "Skyvane System"},
		{gfx_window_style_fixed, 0, 0, true, "", false, 400, 300, "Skyvane System"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << "style " << c.style << " max " << c.max_width << " bounds "
										<< c.monitor_bounds);
		// The options must be in place before the window is built and set up.
		set_options(c.monitor_bounds ? std::vector<const char*>{"--monitor_bounds=0,0,1280,1024"}
									 : std::vector<const char*>{});
		plain_x11_window window(400, 300, c.max_width, c.max_height, c.style);
		window.setup(c.style, c.title, 400, 300, c.max_width, c.max_height);
		const XSizeHints hints = normal_hints(window.get_handle());
		EXPECT_TRUE(hints.flags & PWinGravity);
		EXPECT_EQ(hints.win_gravity, CenterGravity);
		EXPECT_EQ((hints.flags & PMinSize) != 0, c.has_min);
		if (c.has_min) {
			EXPECT_EQ(hints.min_width, 400);
			EXPECT_EQ(hints.min_height, 300);
		}
		// Zero in the table means that the flag itself must be absent, not that a maximum of zero
		// is present.
		EXPECT_EQ((hints.flags & PMaxSize) != 0, c.expect_max_width != 0);
		if (c.expect_max_width) {
			EXPECT_EQ(hints.max_width, c.expect_max_width);
			EXPECT_EQ(hints.max_height, c.expect_max_height);
		}
		EXPECT_EQ(text_property(window.get_handle(), "_NET_WM_NAME", "UTF8_STRING"), c.net_name);
	}
	// The command line is global, so the monitor bounds of the last row are cleared for later
	// tests.
	set_options({});
}

TEST_F(X11Window, AspectRatio)
{
	plain_x11_window window(320, 240, 0, 0, gfx_window_style_resizable);
	window.setup(gfx_window_style_resizable);

	window.set_aspect_ratio(0.0f);
	EXPECT_FALSE(normal_hints(window.get_handle()).flags & PAspect);

	// The ratio is stored as a fraction over 1000: 1.7777 gives 1777.7, which is rounded to 1778
	// where truncation would give 1777. Equal minimum and maximum pin the ratio.
	window.set_aspect_ratio(1.7777f);
	const XSizeHints hints = normal_hints(window.get_handle());
	// The flags are compared whole. Setup had stored gravity and size hints, and this call leaves
	// none of them behind.
	EXPECT_EQ(hints.flags, USPosition | PAspect);
	EXPECT_EQ(hints.min_aspect.x, 1778);
	EXPECT_EQ(hints.min_aspect.y, 1000);
	EXPECT_EQ(hints.max_aspect.x, 1778);
	EXPECT_EQ(hints.max_aspect.y, 1000);
}

TEST_F(X11Window, StructureEventsResizeAndPointerWarp)
{
	plain_x11_window window(320, 240, 0, 0, gfx_window_style_resizable);
	// A window created without structure events gets them for its map, keeping its own.
	XSelectInput(g_gfx_display, window.get_handle(), KeyPressMask);
	window.setup(gfx_window_style_resizable);
	XWindowAttributes attributes;
	ASSERT_TRUE(XGetWindowAttributes(g_gfx_display, window.get_handle(), &attributes));
	// An exact comparison: StructureNotifyMask joins the KeyPressMask chosen above, and nothing
	// else is added.
	EXPECT_EQ(attributes.your_event_mask, KeyPressMask | StructureNotifyMask);

	window.set_size(200, 0); // X refuses an empty side: it becomes 1
	XSync(g_gfx_display, False);
	int bounds[4] = {};
	window.get_position(bounds);
	EXPECT_EQ(bounds[2] - bounds[0], 200);
	EXPECT_EQ(bounds[3] - bounds[1], 1);

	// Enlarged first so that the point (10, 20) lies inside the window, which was only one pixel
	// high.
	window.set_size(300, 100);
	window.move_mouse(10, 20);
	XSync(g_gfx_display, False);
	Window root = 0, child = 0;
	// Starting x and y at -1 keeps an unfilled answer from passing as a position.
	int root_x = 0, root_y = 0, x = -1, y = -1;
	unsigned mask = 0;
	ASSERT_TRUE(XQueryPointer(g_gfx_display, window.get_handle(), &root, &child, &root_x, &root_y, &x, &y, &mask));
	EXPECT_EQ(x, 10);
	EXPECT_EQ(y, 20);
}

TEST_F(X11Window, FullScreenBeforeMapStaysPendingUntilMapNotify)
{
	plain_x11_window window(100, 100, 0, 0, gfx_window_style_resizable);
	window.setup(gfx_window_style_resizable);
	EXPECT_FALSE(window.has_pending_style());
	const int moved[4] = {50, 60, 250, 260};

	XUnmapWindow(g_gfx_display, window.get_handle());
	// Lets the window layer handle the unmap before the style changes, so that full screen is
	// requested on a window it knows is unmapped.
	pump_all();
	window.set_style(gfx_window_style_full_screen);
	EXPECT_TRUE(window.has_pending_style());

	int before[4], after[4];
	window.get_position(before);
	// While the style is pending a move has no effect, so the bounds read before and after must
	// agree. std::to_array is needed because plain arrays would be compared by address.
	window.set_position(moved);
	XSync(g_gfx_display, False);
	window.get_position(after);
	EXPECT_EQ(std::to_array(after), std::to_array(before));

	XMapWindow(g_gfx_display, window.get_handle());
	// Only a dispatched map event clears the pending style, so the test pumps events instead of
	// merely syncing.
	EXPECT_TRUE(pump_until([&] { return !window.has_pending_style(); }));
	EXPECT_EQ(window.get_style(), gfx_window_style_full_screen);

	// The same move that was ignored above is now carried out, with the window in full screen.
	window.set_position(moved);
	XSync(g_gfx_display, False);
	window.get_position(after);
	EXPECT_EQ(std::to_array(after), std::to_array(moved));
}

TEST_F(X11Window, ScaleFromTheServersXftDpi)
{
	const Window root = DefaultRootWindow(g_gfx_display);
	const std::string old = text_property(root, "RESOURCE_MANAGER", "STRING");
	const char* resources = "Xft.dpi:\t144\n";
	XChangeProperty(g_gfx_display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
		reinterpret_cast<const unsigned char*>(resources), (int)strlen(resources));
	// The new property must have reached the server before the second connection opens, or that
	// connection would read the old resources.
	XSync(g_gfx_display, False);

	// The server's resources are read when a connection opens.
	Display* fresh = XOpenDisplay(nullptr);
	ASSERT_NE(fresh, nullptr);
	// GFX_get_screen_dpi takes no display and uses the global one, so the fresh connection is
	// swapped in for the call and out again before it is closed. 144 over the base of 96 gives
	// 1.5.
	Display* saved = g_gfx_display;
	g_gfx_display = fresh;
	EXPECT_EQ(GFX_get_screen_dpi(), 1.5f);
	g_gfx_display = saved;
	XCloseDisplay(fresh);

	// An absent property also reads as empty text, so it is deleted here instead of being left
	// behind as an empty one.
	if (old.empty())
		XDeleteProperty(g_gfx_display, root, XA_RESOURCE_MANAGER);
	else
		XChangeProperty(g_gfx_display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
			reinterpret_cast<const unsigned char*>(old.data()), (int)old.size());
	XSync(g_gfx_display, False);
}

// The cursor is visible only when hides and shows balance. Two hides and one show leave 1, a
// second show gives 0, a third gives -1, and the last hide returns to 0, which also leaves the
// count even for other tests.
TEST_F(X11Window, HideTwiceShowOnceStaysHidden)
{
	plain_x11_window window(100, 100, 0, 0, gfx_window_style_resizable);
	window.setup(gfx_window_style_resizable);
	ASSERT_TRUE(WIN_cursor_is_visible());
	WIN_hide_cursor();
	WIN_hide_cursor();
	WIN_show_cursor();
	EXPECT_FALSE(WIN_cursor_is_visible());
	WIN_show_cursor();
	EXPECT_TRUE(WIN_cursor_is_visible());
	// Unmatched shows count below zero, which is not visible either.
	WIN_show_cursor();
	EXPECT_FALSE(WIN_cursor_is_visible());
	WIN_hide_cursor();
	EXPECT_TRUE(WIN_cursor_is_visible());
}

TEST_F(X11Window, CustomCursorFromPixels)
{
	plain_x11_window window(100, 100, 0, 0, gfx_window_style_resizable);
	window.setup(gfx_window_style_resizable);
	std::vector<uint8_t> pixels(16 * 16 * 4, 0);
	// Sets the first and fourth byte of each pixel, giving opaque red.
	for (size_t i = 0; i < pixels.size(); i += 4)
		pixels[i] = pixels[i + 3] = 255;
	// A hot spot outside the image must not end the process.
	const unsigned long cursor = WIN_create_custom_cursor(16, 16, 0, pixels.data(), 40, 40);
	ASSERT_NE(cursor, 0u);
	WIN_set_cursor_custom(cursor);
	// The custom cursor is put out of use before it is destroyed.
	WIN_set_cursor_custom(0);
	WIN_destroy_custom_cursor(cursor);
	// X errors arrive later than the request that caused them. The sync makes one raised by these
	// calls surface inside this test.
	XSync(g_gfx_display, False);
}

namespace {
// A window whose subclass never made its X window.
class unmade_x11_window : public gfx_window_x11
{
public:
	// Passes the size and style on but leaves m_handle unset, which is what the check in setup
	// must catch.
	unmade_x11_window() : gfx_window_x11(nullptr, 0, 0, 320, 240, 320, 240, 0, 0, gfx_window_style_fixed) {}
	void setup() { finish_setup(0, 0, 320, 240, 320, 240, 0, 0, gfx_window_style_fixed, ""); }
	void set_vsync(int) override {}
	gfx_framebuffer_attachment* get_color_attachment() override { return nullptr; }
};
} // namespace

// The failed check reads "m_handle", as the window layer's own assertion text.
TEST(X11WindowDeathTest, SetUpWithoutAWindowFailsItsHandleCheck)
{
	// In this style the child starts the test program afresh instead of carrying on from a fork,
	// so it doesn't share the parent's X connection or threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
				// The sink prints the alert and leaves at once, so the code after the failed check
				// never runs. The 5 in the expected text is the alert's mode; the exit code is a
				// separate 5 chosen here.
				std::fprintf(stderr, "alert %d;%s;%s\n", r.mode, r.text[0].c_str(), r.text[1].c_str());
				std::_Exit(5);
			});
			unmade_x11_window window;
			window.setup();
		},
		testing::ExitedWithCode(5), "alert 5;gfx_assert failed;m_handle\n");
}

TEST(WindowChrome, FixedFrameEstimate)
{
	for (gfx_window_style style : {gfx_window_style_fixed, gfx_window_style_full_screen}) {
		int bounds[4] = {100, 200, 900, 800};
		GFX_window_calc_remove_os_chrome(bounds, style);
		// The estimate takes 10 from the left, top and right and 40 from the bottom: an outer 800
		// by 600 becomes an inner 780 by 550. Adding it back must restore the bounds exactly, and
		// full screen is treated like fixed.
		EXPECT_EQ(std::to_array(bounds), (std::array<int, 4>{110, 210, 890, 760}));
		GFX_window_calc_add_os_chrome(bounds, style);
		EXPECT_EQ(std::to_array(bounds), (std::array<int, 4>{100, 200, 900, 800}));
	}
}

TEST(WindowScale, FromResourceString)
{
	// The scale is the dpi over 96, held between 1 and 2. Zero, negative or unreadable values, a
	// missing entry, empty text and null all give 1, while 1e30 stops at 2.
	const struct
	{
		const char* resources;
		float scale;
	} cases[] = {
		{"Xft.dpi:\t144\n", 1.5f},
		{"Xft.dpi:\t96\n", 1.0f},
		{"Xft.dpi:\t120\n", 1.25f},
		{"Xft.dpi:\t192\n", 2.0f},
		{"Xft.dpi:\t0\n", 1.0f},
		{"Xft.dpi:\tgarbage\n", 1.0f},
		{"Xft.dpi:\t-144\n", 1.0f},
		{"Xft.dpi:\t1e30\n", 2.0f},
		{"Xft.antialias:\t1\n", 1.0f},
		{"", 1.0f},
		{nullptr, 1.0f},
	};
	for (const auto& c : cases)
		EXPECT_EQ(GFX_scale_from_resource_string(c.resources), c.scale) << (c.resources ? c.resources : "(null)");
}

// Pixels are red, green, blue, alpha; memory holds the bottom row first.
TEST(CursorPixels, ArgbIsTopRowFirstPremultipliedWithRedHigh)
{
	// A row takes 2 * 4 + 3 = 11 bytes. The nines are padding, so one showing up in the output
	// would mean that a row was stepped over wrongly.
	const int width = 2, height = 2, padding = 3;
	const uint8_t pixels[] = {
		// bottom row
		255, 0, 0, 255, 0, 255, 0, 128, 9, 9, 9,
		// top row
		0, 0, 255, 255, 200, 100, 50, 0, 9, 9, 9,
	};
	uint32_t out[4] = {};
	WIN_cursor_argb_pixels(width, height, padding, pixels, out);
	EXPECT_EQ(out[0], 0xff0000ffu); // blue, top left
	EXPECT_EQ(out[1], 0x00000000u); // transparent, premultiplied away
	EXPECT_EQ(out[2], 0xffff0000u); // red
	EXPECT_EQ(out[3], 0x80008000u); // half-transparent green: 255 * 128 / 255
}

TEST(CursorPixels, TwoColourMasksAndAverages)
{
	// 9 pixels wide so a row needs two bitmap bytes; padding 1.
	const int width = 9, height = 2, padding = 1;
	std::vector<uint8_t> pixels((width * 4 + padding) * height, 0);
	// The row is counted as stored, so 0 is the bottom row and 1 the top. Each row is 9 * 4 + 1 =
	// 37 bytes apart.
	auto px = [&](int x, int row_in_memory, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
		uint8_t* p = &pixels[(size_t)row_in_memory * (width * 4 + padding) + x * 4];
		p[0] = r, p[1] = g, p[2] = b, p[3] = a;
	};
	px(0, 1, 200, 100, 0, 255); // top row: bright -> source and mask
	px(8, 1, 100, 50, 10, 129); // bright, last bit of the second byte
	px(1, 0, 10, 20, 30, 255);  // bottom row: dark -> mask only
	px(2, 0, 255, 255, 255, 128); // alpha not above 128: nothing

	// Nine pixels round up to two bytes a row, so two rows need four bytes in each bitmap.
	std::vector<uint8_t> source(4, 0), mask(4, 0);
	const win_cursor_colours colours = WIN_cursor_two_colour(width, height, padding, pixels.data(), source.data(),
		mask.data());
	// The top row comes first and the lowest bit is the leftmost pixel. Pixels 0 and 8 of the top
	// row set bit 0 of bytes 0 and 1, and pixel 1 of the bottom row sets bit 1 of byte 2, giving
	// 0x02.
	EXPECT_EQ(mask, (std::vector<uint8_t>{0x01, 0x01, 0x02, 0x00}));
	EXPECT_EQ(source, (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x00}));
	// The foreground averages the bright pixels: (200 + 100) / 2 = 150 for red. Multiplying by 257
	// stretches 0..255 to the full 0..65535. The background comes from the single dark pixel, and
	// the pixel with alpha 128 counts in neither.
	EXPECT_EQ(colours.foreground[0], 150 * 257);
	EXPECT_EQ(colours.foreground[1], 75 * 257);
	EXPECT_EQ(colours.foreground[2], 5 * 257);
	EXPECT_EQ(colours.background[0], 10 * 257);
	EXPECT_EQ(colours.background[1], 20 * 257);
	EXPECT_EQ(colours.background[2], 30 * 257);
}
