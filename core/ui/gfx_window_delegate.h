#pragma once
// The callback record through which a platform window reports its events. Every callback gets
// the user pointer first; coordinates are window pixels, y down. A null callback is skipped.
struct GFX_window_delegate
{
	void* user = nullptr;
	void (*mouse_down)(void* user, int x, int y, int button) = nullptr;
	void (*mouse_up)(void* user, int x, int y, int button) = nullptr;
	void (*mouse_move)(void* user, int x, int y) = nullptr;
	void (*mouse_wheel)(void* user, int x, int y, int axis, int clicks) = nullptr;
	void (*repaint)(void* user) = nullptr;
	void (*reshaped)(void* user, int x, int y, int width, int height) = nullptr;
	void (*got_keyboard_focus)(void* user) = nullptr;
	void (*lost_keyboard_focus)(void* user) = nullptr;
	void (*key_press_down)(void* user, int char_code, int virtual_key, int flags) = nullptr;
	void (*key_press_up)(void* user, int char_code, int virtual_key, int flags) = nullptr;
	void (*wants_close)(void* user) = nullptr;
	void (*wants_full_screen)(void* user) = nullptr;
	void (*got_focus)(void* user) = nullptr;
	void (*lost_focus)(void* user) = nullptr;
};
