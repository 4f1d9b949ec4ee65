#pragma once
// What the keyboard, screenshot and label commands need from the layers above the console:
// the key handler and its character table, the windows and their capture, and the label's
// banner. The window layer and the application install them at start-up, tests install
// fakes. Main thread only.
#include <functional>
#include <string>

class CLI_ui_input
{
public:
	virtual ~CLI_ui_input() = default;

	// The virtual key and modifier flags that type character; false when no key does.
	virtual bool ascii_to_vkey(int character, int* vkey, int* flags) = 0;
	// One key event; flags carry 8 for a key-down or 16 for a key-up.
	virtual void handle_key(int character, int vkey, int flags) = 0;

	// OS windows by index, 0 being the main window.
	virtual int count_windows() = 0;
	virtual bool window_has_normal_visuals(int index) = 0;
	// A picture of the window's next frame saved as name (".png" added when missing).
	virtual void prime_screenshot(int index, const std::string& name) = 0;
	// True while a requested picture is not written yet.
	virtual bool screenshot_is_primed() = 0;
};

class CLI_banner_display
{
public:
	virtual ~CLI_banner_display() = default;
	// Shows text in large letters over the screen and removes it after seconds. The returned
	// call removes it at once; it does nothing once the banner is gone.
	virtual std::function<void()> show_banner(const std::string& text, float seconds) = 0;
};

// Null uninstalls. Without an input, keys are built untranslated and sent nowhere and
// screenshots finish at once; without a banner display, labels show nothing.
void CLI_set_ui_input(CLI_ui_input* input);
CLI_ui_input* CLI_get_ui_input();
void CLI_set_banner_display(CLI_banner_display* display);
CLI_banner_display* CLI_get_banner_display();
