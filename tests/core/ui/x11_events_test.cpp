/*
 * Checks how X11 events turn into calls on a window's delegate, and how keysyms turn into virtual
 * keys and characters. The fixture gives a focused window a delegate that records its calls as
 * strings. Tests either send events through the server and pump them, or pass a hand-made event
 * straight to LIN_handleevt, and then compare the strings. The KeyTranslation tests need no window
 * and call the translation functions directly. Held modifiers, the last key and codes given to
 * unknown keys are remembered between calls, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <set>

#include "core/ui/app_quit.h"
#include "core/ui/keysym2ucs.h"
#include "core/ui/lin_events.h"
#include "core/ui/yqlm_vk.h"
#include "x11_test_util.h"

using skv_test::plain_x11_window;
using skv_test::recording_delegate;

namespace {

// Builds the text the recorder is expected to hold for a key call. The character is an int and so
// appears as a number: 'b' with virtual key 66 and flags 1 gives "down 98 66 1".
std::string key(const char* dir, int character, int vkey, int flags)
{
	return std::string(dir) + " " + std::to_string(character) + " " + std::to_string(vkey) + " " +
		std::to_string(flags);
}

// A set-up window with the recording delegate and the keyboard focus.
class X11Events : public skv_test::x11_test
{
protected:
	void SetUp() override
	{
		x11_test::SetUp();
		// A skip or fatal failure in the base SetUp only returns from that function, so it has to
		// be checked here before the display is used.
		if (IsSkipped() || HasFatalFailure())
			return;
		window = std::make_unique<plain_x11_window>(320, 240, 0, 0, gfx_window_style_resizable);
		window->setup(gfx_window_style_resizable);
		window->set_delegate(&recorder.delegate);
		// XTest keys go to whichever window has the focus, so without this the typed keys would
		// not reach the recorder.
		XSetInputFocus(g_gfx_display, window->get_handle(), RevertToParent, CurrentTime);
		// Creating and focusing the window causes events of its own. They are handled and their
		// calls dropped, so a test starts with an empty list.
		pump_all();
		recorder.calls.clear();
	}

	void TearDown() override
	{
		// The window goes before the base teardown, the reverse of the order in SetUp, and while
		// the recorder its delegate belongs to still exists.
		window.reset();
		x11_test::TearDown();
	}

	// Types keysyms through XTest, each press and release a few milliseconds apart.
	static void type(std::initializer_list<std::pair<KeySym, bool>> keys)
	{
		const KeyCode shift = XKeysymToKeycode(g_gfx_display, XK_Shift_L);
		for (auto [keysym, shifted] : keys) {
			const KeyCode code = XKeysymToKeycode(g_gfx_display, keysym);
			// XTest sends keycodes, so a keysym missing from the keyboard map cannot be typed. The
			// assertion returns from this helper only, not from the calling test.
			ASSERT_NE(code, 0) << keysym;
			// Shift goes down before the key and comes up after it, so both the press and the
			// release of the key carry the Shift flag.
			if (shifted)
				XTestFakeKeyEvent(g_gfx_display, shift, True, 2);
			XTestFakeKeyEvent(g_gfx_display, code, True, 2);
			XTestFakeKeyEvent(g_gfx_display, code, False, 2);
			if (shifted)
				XTestFakeKeyEvent(g_gfx_display, shift, False, 2);
		}
		XSync(g_gfx_display, False);
	}

	// Fills in only the fields that events have in common; the rest stays zero for the caller to
	// set.
	XEvent event_of(int type)
	{
		XEvent e{};
		e.type = type;
		e.xany.display = g_gfx_display;
		e.xany.window = window->get_handle();
		return e;
	}

	// For events that bypass the server. The modifier state stays 0 unless the caller sets it, and
	// the time matters because auto-repeat is recognised by equal times.
	XEvent key_event(int type, KeySym keysym, Time time)
	{
		XEvent e = event_of(type);
		e.xkey.root = DefaultRootWindow(g_gfx_display);
		e.xkey.time = time;
		e.xkey.keycode = XKeysymToKeycode(g_gfx_display, keysym);
		e.xkey.same_screen = True;
		return e;
	}

	std::unique_ptr<plain_x11_window> window;
	recording_delegate recorder;
};

} // namespace

TEST_F(X11Events, TypedKeysGiveCharacterVirtualKeyAndFlags)
{
	type({{XK_a, true}, {XK_b, false}, {XK_bracketleft, false}});
	// Three keys give a down and an up each, hence six calls; the Shift key itself adds none.
	ASSERT_TRUE(pump_until([&] { return recorder.calls.size() >= 6; })) << testing::PrintToString(recorder.calls);
	EXPECT_EQ(recorder.calls, (std::vector<std::string>{
								  key("down", 'A', YQLM_VK_A, yqlm_ShiftFlag | yqlm_DownFlag),
								  key("up", 'A', YQLM_VK_A, yqlm_ShiftFlag | yqlm_UpFlag),
								  key("down", 'b', YQLM_VK_A + 1, yqlm_DownFlag),
								  key("up", 'b', YQLM_VK_A + 1, yqlm_UpFlag),
								  key("down", '[', YQLM_VK_LBRACE, yqlm_DownFlag),
								  key("up", '[', YQLM_VK_LBRACE, yqlm_UpFlag),
							  }));
	EXPECT_FALSE(WIN_has_shiftkey());

	int scan_code = 0, os_vkey = 0;
	GFX_get_last_key_event(&scan_code, &os_vkey);
	// The last key handled was '['. The scan code is the X keycode and os_vkey the X keysym, not
	// the virtual key.
	EXPECT_EQ(scan_code, XKeysymToKeycode(g_gfx_display, XK_bracketleft));
	EXPECT_EQ(os_vkey, XK_bracketleft);
}

TEST_F(X11Events, CharacterFromTheInputContextElseFromTheKeysym)
{
	// Without an input context the first half would test the keysym path instead.
	ASSERT_NE(g_gfx_xic, nullptr);
	// The input context turns Control+A into the control character; the keysym would give 'a'.
	const KeyCode control = XKeysymToKeycode(g_gfx_display, XK_Control_L);
	XTestFakeKeyEvent(g_gfx_display, control, True, 2);
	type({{XK_a, false}});
	XTestFakeKeyEvent(g_gfx_display, control, False, 2);
	XSync(g_gfx_display, False);
	// Releasing Control makes no delegate call, so counting calls is not enough. Waiting for the
	// modifier too keeps it from still being held in the second half.
	ASSERT_TRUE(pump_until([&] { return recorder.calls.size() >= 2 && !WIN_has_controlkey(); }))
		<< testing::PrintToString(recorder.calls);
	// Control keeps the low five bits of the letter: 'A' is 0x41, and 0x41 & 0x1f is 1.
	EXPECT_EQ(recorder.calls, (std::vector<std::string>{key("down", 1, YQLM_VK_A, yqlm_ControlFlag | yqlm_DownFlag),
								  key("up", 1, YQLM_VK_A, yqlm_ControlFlag | yqlm_UpFlag)}));

	// Without an input context the keysym gives the character.
	recorder.calls.clear();
	XIC saved = g_gfx_xic;
	g_gfx_xic = nullptr;
	type({{XK_a, true}});
	const bool done = pump_until([&] { return recorder.calls.size() >= 2; });
	// Restored before the assertion, which may leave the test, so that teardown finds the real
	// context again.
	g_gfx_xic = saved;
	ASSERT_TRUE(done);
	EXPECT_EQ(recorder.calls[0], key("down", 'A', YQLM_VK_A, yqlm_ShiftFlag | yqlm_DownFlag));
}

TEST_F(X11Events, KeypadAndFunctionKeys)
{
	type({{XK_KP_End, false}, {XK_F1, false}});
	ASSERT_TRUE(pump_until([&] { return recorder.calls.size() >= 4; })) << testing::PrintToString(recorder.calls);
	// Calls 0 and 2 are the two presses, 1 and 3 their releases. Keypad End shares its key with 1
	// and is reported as that digit.
	EXPECT_EQ(recorder.calls[0], key("down", '1', YQLM_VK_NUMPAD0 + 1, yqlm_DownFlag));
	// F1 types nothing; its character is the low bits of its keysym.
	EXPECT_EQ(recorder.calls[2], key("down", XK_F1 & 0x7f, YQLM_VK_F1, yqlm_DownFlag));
}

TEST_F(X11Events, ModifierKeysAreRememberedNotSent)
{
	const struct
	{
		KeySym keysym;
		bool (*held)();
	} cases[] = {{XK_Shift_R, WIN_has_shiftkey}, {XK_Control_L, WIN_has_controlkey}, {XK_Alt_L, WIN_has_optionkey}};
	// LIN_handleevt works at once, so the held state can be read right after each event without
	// pumping.
	for (const auto& c : cases) {
		XEvent press = key_event(KeyPress, c.keysym, 100);
		LIN_handleevt(&press);
		EXPECT_TRUE(c.held()) << c.keysym;
		XEvent release = key_event(KeyRelease, c.keysym, 101);
		LIN_handleevt(&release);
		EXPECT_FALSE(c.held()) << c.keysym;
	}
	EXPECT_TRUE(recorder.calls.empty()) << testing::PrintToString(recorder.calls);
}

TEST_F(X11Events, AutoRepeatPairsCallNothing)
{
	// A held key: a real press, X's repeat pair (equal time and keycode), a real release.
	const Time times[][2] = {{KeyPress, 1000}, {KeyRelease, 1100}, {KeyPress, 1100}, {KeyRelease, 1200}};
	// Only the press that follows tells the release at 1100 from a real one, so all four events go
	// through the server and are queued before pumping. The press at 1000 gives the down, the pair
	// at 1100 nothing, and the release at 1200 the up.
	for (const auto& [type, time] : times) {
		XEvent e = key_event((int)type, XK_q, time);
		// The server delivers a sent event to clients that selected this mask on the window, so
		// the mask has to match the event type.
		XSendEvent(g_gfx_display, window->get_handle(), False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
	}
	XSync(g_gfx_display, False);
	pump_all();
	EXPECT_EQ(recorder.calls, (std::vector<std::string>{key("down", 'q', 'Q', yqlm_DownFlag),
								  key("up", 'q', 'Q', yqlm_UpFlag)}));
}

TEST_F(X11Events, MouseFocusAndClose)
{
	// X reports the wheel as buttons: a press of 4 is one step up and of 5 one step down. The
	// release of a wheel button must call nothing, or a step would count twice. The last number of
	// a mouse call is 0 for button 1 and 1 for button 3.
	const struct
	{
		int type;
		unsigned button;
		const char* expect; // null: no call
	} buttons[] = {
		{ButtonPress, 1, "mouse_down 5 7 0"},
		{ButtonPress, 3, "mouse_down 5 7 1"},
		{ButtonRelease, 3, "mouse_up 5 7 1"},
		{ButtonPress, 4, "wheel 5 7 0 1"},
		{ButtonPress, 5, "wheel 5 7 0 -1"},
		{ButtonPress, 6, nullptr},
		{ButtonPress, 7, nullptr},
		{ButtonRelease, 4, nullptr},
	};
	for (const auto& b : buttons) {
		recorder.calls.clear();
		XEvent e = event_of(b.type);
		e.xbutton.x = 5;
		e.xbutton.y = 7;
		e.xbutton.button = b.button;
		LIN_handleevt(&e);
		EXPECT_EQ(recorder.calls, b.expect ? std::vector<std::string>{b.expect} : std::vector<std::string>{})
			<< "button " << b.button;
	}

	recorder.calls.clear();
	XEvent focus_in = event_of(FocusIn);
	LIN_handleevt(&focus_in);
	XEvent focus_out = event_of(FocusOut);
	LIN_handleevt(&focus_out);
	XEvent close = event_of(ClientMessage);
	close.xclient.message_type = atom("WM_PROTOCOLS");
	close.xclient.format = 32;
	close.xclient.data.l[0] = (long)atom("WM_DELETE_WINDOW");
	LIN_handleevt(&close);
	// The same message with another protocol in its first data word must not close the window: the
	// list below holds a single wants_close.
	close.xclient.data.l[0] = (long)atom("WM_TAKE_FOCUS");
	LIN_handleevt(&close);
	EXPECT_EQ(recorder.calls, (std::vector<std::string>{"got_keyboard_focus", "got_focus", "lost_keyboard_focus",
								  "lost_focus", "wants_close"}));

	// Events of a window the program does not know go nowhere.
	recorder.calls.clear();
	XEvent stranger = event_of(ButtonPress);
	stranger.xbutton.window = DefaultRootWindow(g_gfx_display);
	stranger.xbutton.button = 1;
	LIN_handleevt(&stranger);
	EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(X11Events, ConfigureNotifyIsNotReentered)
{
	XEvent configure = event_of(ConfigureNotify);
	// In a ConfigureNotify the common window field filled by event_of() is the event member, so
	// the window that was configured has to be set separately.
	configure.xconfigure.window = window->get_handle();
	configure.xconfigure.x = 1;
	configure.xconfigure.y = 2;
	configure.xconfigure.width = 300;
	configure.xconfigure.height = 200;
	// Delivers the event again from inside the reshaped call; that inner delivery must add
	// nothing. The later one, with the hook removed, must be reported again, which shows the guard
	// is lifted afterwards. Hence two calls, not one or three.
	recorder.on_reshaped = [&] { LIN_handleevt(&configure); };
	LIN_handleevt(&configure);
	recorder.on_reshaped = nullptr;
	LIN_handleevt(&configure);
	EXPECT_EQ(recorder.calls, (std::vector<std::string>{"reshaped 1 2 300 200", "reshaped 1 2 300 200"}));
	// Once the program is quitting, its windows' reshapes no longer matter.
	WIN_quit_app();
	LIN_handleevt(&configure);
	// The quit state is not tied to this window; left set, it would suppress reshapes in tests
	// that run later.
	WIN_reset_app_done_for_test();
	EXPECT_EQ(recorder.calls.size(), 2u);
}

// Keys the pump leaves out or marks: the Menu key is dropped on press but its release still goes
// through; lock and other modifier keys are never sent; Alt held marks a key; a key without a
// keysym is only reported.
TEST_F(X11Events, KeysLeftOutMarkedOrOnlyReported)
{
	ASSERT_NE(XKeysymToKeycode(g_gfx_display, XK_Menu), 0);
	XEvent menu_press = key_event(KeyPress, XK_Menu, 300);
	LIN_handleevt(&menu_press);
	EXPECT_TRUE(recorder.calls.empty()) << testing::PrintToString(recorder.calls);
	XEvent menu_release = key_event(KeyRelease, XK_Menu, 301);
	LIN_handleevt(&menu_release);
	ASSERT_EQ(recorder.calls.size(), 1u);
	// rfind with position 0 matches only at the start, so this asks whether the call begins with
	// "up ".
	EXPECT_EQ(recorder.calls[0].rfind("up ", 0), 0u) << recorder.calls[0];

	recorder.calls.clear();
	XEvent caps = key_event(KeyPress, XK_Caps_Lock, 302);
	LIN_handleevt(&caps);
	EXPECT_TRUE(recorder.calls.empty()) << testing::PrintToString(recorder.calls);
	int scan_code = 0, os_vkey = 0;
	GFX_get_last_key_event(&scan_code, &os_vkey);
	EXPECT_EQ(os_vkey, XK_Caps_Lock) << "remembered all the same";

	XEvent alt_q = key_event(KeyPress, XK_q, 303);
	// No Alt press was sent, so the flag has to come from the modifier state inside the event.
	alt_q.xkey.state = Mod1Mask;
	LIN_handleevt(&alt_q);
	ASSERT_EQ(recorder.calls.size(), 1u);
	// The flags are the last field of the recorded string, so the text after the final space is
	// compared.
	EXPECT_EQ(recorder.calls[0].substr(recorder.calls[0].rfind(' ') + 1),
		std::to_string(yqlm_OptionAltFlag | yqlm_DownFlag));

	// A press, its release and an auto-repeat half, told apart on their own.
	XEvent press = key_event(KeyPress, XK_w, 400);
	XEvent release = key_event(KeyRelease, XK_w, 401);
	// The result is 0 for a press, 1 for a release and 2 for anything to be ignored.
	EXPECT_EQ(get_key_press_type(&press), 0);
	EXPECT_EQ(get_key_press_type(&release), 1);
	// Once this press is handled, a second press with the same keycode and the same time, 400,
	// counts as auto-repeat.
	LIN_handleevt(&press);
	XEvent repeat = key_event(KeyPress, XK_w, 400);
	EXPECT_EQ(get_key_press_type(&repeat), 2);
	XEvent motion = event_of(MotionNotify);
	EXPECT_EQ(get_key_press_type(&motion), 2);

	int low = 0, high = 0;
	XDisplayKeycodes(g_gfx_display, &low, &high);
	KeyCode nameless = 0;
	// Which keycodes are unused depends on the keyboard map, so one is searched for, from the
	// highest down. Keycodes fit in 8 bits, so the cast loses nothing.
	for (int k = high; k >= low && !nameless; --k)
	{
		XEvent probe = key_event(KeyPress, XK_q, 500);
		probe.xkey.keycode = (unsigned)k;
		if (XLookupKeysym(&probe.xkey, 0) == NoSymbol)
			nameless = (KeyCode)k;
	}
	ASSERT_NE(nameless, 0) << "every keycode has a keysym";
	recorder.calls.clear();
	XEvent e = key_event(KeyPress, XK_q, 501);
	e.xkey.keycode = nameless;
	testing::internal::CaptureStdout();
	LIN_handleevt(&e);
	e.type = KeyRelease;
	LIN_handleevt(&e);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("LINUX: Warning: X11 gave us a key press with no keysym string!"), std::string::npos) << out;
	EXPECT_NE(out.find("LINUX: Warning: X11 gave us a key release with no keysym string!"), std::string::npos) << out;
	EXPECT_TRUE(recorder.calls.empty());
}

// Event types the pump has no use for: a few go quietly, any other is printed with its number.
TEST_F(X11Events, UnhandledEventTypesArePrintedWithTheirNumber)
{
	const struct
	{
		int type;
		bool printed;
	} cases[] = {
		{Expose, true}, {GraphicsExpose, true}, {PropertyNotify, true}, {CreateNotify, false},
		{DestroyNotify, false}, {UnmapNotify, false}, {ReparentNotify, false}, {MappingNotify, false},
	};
	for (const auto& c : cases)
	{
		XEvent e = event_of(c.type);
		testing::internal::CaptureStdout();
		LIN_handleevt(&e);
		const std::string out = testing::internal::GetCapturedStdout();
		// The number must end the output: for Expose, which is 12, the last line is "Event --->
		// 12".
		const std::string tail = "Event ---> " + std::to_string(c.type) + "\n";
		if (c.printed)
		{
			EXPECT_EQ(out.rfind("LINUX: X11 threw me something different, and I don't know how to handle it.", 0), 0u)
				<< c.type << ": " << out;
			EXPECT_TRUE(out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0)
				<< c.type << ": " << out;
		}
		else
			EXPECT_EQ(out, "") << c.type;
	}
	EXPECT_TRUE(recorder.calls.empty());
}

TEST(KeyTranslation, Table)
{
	// The virtual key names the key and the character what it typed: '%' on the 5 key keeps '%'
	// but gives the code of 5. Keypad End, arriving as 0x1c, becomes '1', and arrows that bring no
	// character get one, such as 28 for Left.
	const struct
	{
		int keysym;
		int character;
		const char* key_chars;
		int vkey;
		int out_character;
	} cases[] = {
		{XK_KP_End, 0x1c, "\x1c", YQLM_VK_NUMPAD0 + 1, '1'},
		{XK_KP_1, '1', "1", YQLM_VK_NUMPAD0 + 1, '1'},
		{XK_KP_Delete, 0x1f, "\x1f", YQLM_VK_DECIMAL, '.'},
		{XK_bracketleft, '[', "[{", YQLM_VK_LBRACE, '['},
		{XK_bracketright, '}', "]}", YQLM_VK_RBRACE, '}'},
		{XK_a, 'a', "aA", YQLM_VK_A, 'a'},
		{XK_5, '%', "5%", YQLM_VK_0 + 5, '%'},
		{XK_Left, 0, "Q", YQLM_VK_LEFT, 28},
		{XK_Right, 0, "S", YQLM_VK_RIGHT, 29},
		{XK_Down, 0, "T", YQLM_VK_DOWN, 31},
		{XK_BackSpace, 0, "\x08", YQLM_VK_BACK, 8},
		{XK_Return, 0, "\x0d", YQLM_VK_RETURN, 13},
		{XK_F24, 'U', "U", YQLM_VK_F1 + 23, 'U'},
		{XK_KP_Separator, ',', ",", 108, ','},
		{XK_KP_Equal, '=', "=", YQLM_VK_NUMPAD_EQ, '='},
	};
	for (const auto& c : cases) {
		// No row expects -1, so a virtual key left unset would fail. The character is both input
		// and output.
		int vkey = -1, character = c.character;
		WIN_translate_keys(c.keysym, c.character, c.key_chars, 0, 0, kKeyTranslations, &vkey, &character);
		EXPECT_EQ(vkey, c.vkey) << std::hex << c.keysym;
		EXPECT_EQ(character, c.out_character) << std::hex << c.keysym;
	}
	// Several keysyms can share a virtual key, but the way back gives just one: the digit for
	// keypad 7, yet Delete for the decimal key. A letter has no entry and gives 0.
	EXPECT_EQ(GFX_skyvane_vkey_to_os_vkey(YQLM_VK_NUMPAD0 + 7), XK_KP_7);
	EXPECT_EQ(GFX_skyvane_vkey_to_os_vkey(YQLM_VK_DECIMAL), XK_KP_Delete);
	EXPECT_EQ(GFX_skyvane_vkey_to_os_vkey(YQLM_VK_A), 0);
}

TEST(KeyTranslation, ReleaseReportsThePressCharacter)
{
	int vkey = 0, character = 'X';
	WIN_translate_keys(XK_x, 'X', "xX", yqlm_DownFlag, 0, kKeyTranslations, &vkey, &character);
	// As if Shift was let go before the X key: the release now brings 'x', but must report the 'X'
	// of its press so that the two match.
	character = 'x';
	WIN_translate_keys(XK_x, 'x', "xX", 0, yqlm_UpFlag, kKeyTranslations, &vkey, &character);
	EXPECT_EQ(character, 'X');
	// A release of another key keeps its own character.
	character = 'y';
	WIN_translate_keys(XK_y, 'y', "yY", 0, yqlm_UpFlag, kKeyTranslations, &vkey, &character);
	EXPECT_EQ(character, 'y');
}

TEST(KeyTranslation, UnknownKeysGetFreeCodesUntilTheyRunOut)
{
	// The last entry is left out because it is not a code to hand out. A set drops duplicates, so
	// a size of 79 shows that the codes are all different.
	std::set<int> named(std::begin(k_free_codes), std::end(k_free_codes) - 1);
	ASSERT_EQ(named.size(), 79u);
	std::vector<int> given;
	// One key more than there are codes, so the 80th, keysym 0x1008ff4f, must get 0.
	for (int i = 0; i < 80; ++i) {
		int vkey = -1, character = 0;
		// Codes are handed out in table order and kept between calls. An unknown keysym translated
		// earlier in the same process would shift the whole list.
		WIN_translate_keys(0x1008ff00 + i, 0, "", 0, 0, kKeyTranslations, &vkey, &character);
		given.push_back(vkey);
	}
	EXPECT_EQ(std::vector<int>(given.begin(), given.end() - 1),
		std::vector<int>(std::begin(k_free_codes), std::end(k_free_codes) - 1));
	EXPECT_EQ(given.back(), 0);
	// Earlier keys keep their codes.
	int vkey = -1, character = 0;
	WIN_translate_keys(0x1008ff00 + 3, 0, "", 0, 0, kKeyTranslations, &vkey, &character);
	// The fourth key still has the fourth code, even though the codes have run out since.
	EXPECT_EQ(vkey, k_free_codes[3]);
}

TEST(KeyTranslation, KeysymToUnicode)
{
	// Latin-1 keysyms equal their code points, and those from 0x1000000 up carry the code point in
	// the low bits: 0x1000263 gives 0x263. Others, such as XK_Aogonek, need the table. Keys
	// without a character give -1, keypad End among them, although key translation reports it as
	// '1'.
	const struct
	{
		unsigned long keysym;
		long ucs;
	} cases[] = {
		{XK_A, 'A'}, {XK_eacute, 0xe9}, {XK_Aogonek, 0x104}, {XK_Cyrillic_ya, 0x44f}, {XK_EuroSign, 0x20ac},
		{0x1000263, 0x263}, {XK_F1, -1}, {XK_KP_End, -1}, {0x7f, -1},
	};
	for (const auto& c : cases)
		EXPECT_EQ(keysym2ucs(c.keysym), c.ucs) << std::hex << c.keysym;
	// A binary search needs the table in ascending order; the strict comparison also rules out
	// duplicate keysyms.
	for (unsigned i = 1; i < keysymtab_count; ++i)
		ASSERT_LT(keysymtab[i - 1].keysym, keysymtab[i].keysym) << i;
}
