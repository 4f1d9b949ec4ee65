/*
 * Holds the application state and window metrics in one global object and hands out the addresses
 * of its metric fields, so readers see later changes without another call. setup_for_fbo and
 * OGL_pix_specs overwrite the same size and edges, so whichever ran last decides what extra_sx and
 * the random points work from.
 */
#include "core/ui/wins.h"

#include <algorithm>
#include <cmath>

#include "core/ui/gui_hacked_mode.h"
#include "core/OGL/OGL_viewport.h"
#include "core/gfx/gfx_immediate.h"
#include "core/TEX/tman.h"
#include "core/ui/gui_hooks.h"
#include "core/ui/plot_init_lights.h"
#include "core/types/sysinfo.h"

wins_class wins;

// The texture manager counts the window's colour bytes.
void wins_window_size(int* width, int* height)
{
	*width = wins.win_width;
	*height = wins.win_height;
}

namespace {
// Uniform in [0, 1): one 32-bit draw over 2^32 (kept below 1 after rounding to float).
float unit_draw()
{
	// The largest draw, 4294967295, gives a double just under 1 that rounds to 1.0f; the min turns
	// it into about 0.99999994.
	const float u = (float)((double)rand_gen()() / 4294967296.0);
	return std::min(u, std::nextafter(1.0f, 0.0f));
}
} // namespace

// These pointers lead into the object itself, so a copy would still point at the first object's
// fields.
wins_class::wins_class()
	: pixel_multiplier_ptr(&pixel_multiplier),
	  slot_ptr{&win_width, &win_height, &win_cleared[0], &win_cleared[1], &win_cleared[2], &win_cleared[3], &win_left,
		  &win_bottom, &win_right, &win_top, &ui_scale}
{
}

OGL_window_metrics wins_class::window_metrics()
{
	OGL_window_metrics metrics;
	metrics.width = &win_width;
	metrics.height = &win_height;
	metrics.x_offset = &win_x_offset;
	metrics.y_offset = &win_y_offset;
	metrics.left = &win_left;
	metrics.bottom = &win_bottom;
	metrics.right = &win_right;
	metrics.top = &win_top;
	metrics.pixel_multiplier = &pixel_multiplier;
	return metrics;
}

bool wins_class::is_modal() const
{
	return running_gui_in_hacked_mode || (state >= wins_state_no_update_first && state <= wins_state_no_update_last);
}

float wins_class::extra_sx() const
{
	// The negated test also catches a NaN scale. At scale 1.5 a width of 1920 pixels is 1280
	// units, and half the 480 beyond 800 gives 240.
	if (state == wins_state_before_first_frame || !(ui_scale > 0.0f))
		return 0.0f;
	return std::max(0.0f, ((float)win_width / ui_scale - 800.0f) * 0.5f);
}

float wins_class::rand_windshield_x() const { return win_left + (win_right - win_left) * unit_draw(); }

float wins_class::rand_windshield_y() const { return win_bottom + (win_top - win_bottom) * unit_draw(); }

void wins_class::start_win(int state, gui_tight_loop_state loop)
{
	// A modal alert keeps whatever root it installs itself.
	if (state != wins_state_modal_alert)
		MACIBM_gui_set_root_for_state(state, loop);
	plot_init_lights = true;
	// The parameter hides the member and the function is static, hence the write through the
	// global.
	wins.state = state;
	for (int& slot : wins.win_cleared)
		slot = 0;
}

void wins_class::setup_for_fbo(int width, int height)
{
	win_width = width;
	win_height = height;
	win_left = 0.0f;
	win_bottom = 0.0f;
	// A scale of zero or less counts as 1, which avoids the division by zero.
	const float scale = ui_scale > 0.0f ? ui_scale : 1.0f;
	win_right = (float)width / scale;
	win_top = (float)height / scale;
}

void wins_class::OGL_pix_specs(int)
{
	const gfx_viewport& viewport = GFX_get_viewport();
	win_width = int(viewport.width);
	win_height = int(viewport.height);
	pixel_multiplier = 1.0f;
	win_left = 0.0f;
	win_bottom = 0.0f;
	win_right = float(win_width);
	win_top = float(win_height);
	OGL_load_standard_2d(win_left, win_right, win_bottom, win_top);
}
