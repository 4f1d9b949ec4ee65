#pragma once
// The application state word, the modal flag and the window metrics that the window
// manager keeps for everyone else.
#include "core/OGL/OGL_viewport.h"

// Application state word values.
enum : int
{
	wins_state_before_first_frame = -1,
	wins_state_normal = 0,
	wins_state_no_update_first = 991, // 991..1007: the main loop skips the application update
	wins_state_no_update_last = 1007,
	wins_state_modal_alert = 994, // a modal alert or the language picker (the run loop waits too)
	wins_state_save_question = 995,
	wins_state_no_key_commands = 1000, // keys do not reach the key bindings
};

typedef int gui_tight_loop_state;

class wins_class
{
public:
	wins_class();
	// Where the drawing layer reads the window's size and edges (OGL_install_window_metrics).
	OGL_window_metrics window_metrics();
	wins_class(const wins_class&) = delete;
	wins_class& operator=(const wins_class&) = delete;

	float* pixel_multiplier_ptr;
	int state = wins_state_before_first_frame;
	void* slot_ptr[11]; // slot n + 1 for n = 0..10
	float pixel_multiplier = 1.0f;
	int win_width = 0;  // pixels
	int win_height = 0; // pixels
	int win_cleared[4] = {}; // cleared whenever the application state changes
	float win_left = 0.0f, win_bottom = 0.0f, win_right = 0.0f, win_top = 0.0f;
	float win_x_offset = 0.0f, win_y_offset = 0.0f; // window units added before the pixel multiplier
	float ui_scale = 1.0f;
	int modal = 0;

	void set_modal(int flag) { modal = flag; }
	// Enters an application state: except for 994 the root controller becomes the floating-window
	// manager (state 0) or none, with the loop state; the state-dependent slots are cleared.
	static void start_win(int state, gui_tight_loop_state loop);
	// True while a modal frame draws or the state word stops the application update.
	bool is_modal() const;
	// Half of the window's width beyond 800 UI units; 0 before the first frame.
	float extra_sx() const;
	// A uniform point of the window rectangle.
	float rand_windshield_x() const;
	float rand_windshield_y() const;
	// The window metrics for drawing into a target of that many pixels: the UI spans it from the
	// origin at the UI scale.
	void setup_for_fbo(int width, int height);
	// The metrics of the device's current viewport: its pixel size, multiplier 1, 2D bounds over it;
	// then the standard 2D projection and an identity modelview. The argument is not used.
	void OGL_pix_specs(int unused);
};

extern wins_class wins;

// The window's size in pixels, for the texture manager's colour-byte count (tman_set_window_size_source).
void wins_window_size(int* width, int* height);
