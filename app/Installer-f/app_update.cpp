/*
 * Draws and presents one frame of the main window, doing nothing without one. The frame cap's
 * sleep falls between beginning the render and running the widgets, whose begin, monitor and end
 * calls must keep this order.
 */
#include "app/Installer-f/app_update.h"

#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_frame.h"
#include "core/OGL/OGL_transform.h"
#include "core/thread/UTL_job.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/ytim.h"

int APP_frame_cap_ms(float period)
{
	// The negated test also sends a NaN period to 0. A period of 0.01 gives 23 ms.
	if (!(period < 0.03f))
		return 0;
	// In double: (0.033f - 0.02f) * 1000 in float comes out just under 13.
	return (int)((0.033 - (double)period) * 1000.0);
}

void APP_update()
{
	skyvane_window* window = wmgr_get_main_window();
	if (!window)
		return;
	wmgr_window_acquire_and_begin_render(window);
	if (const int ms = APP_frame_cap_ms(ytim.prd_smoothed); ms > 0)
		UTL_sleep(ms);
	int desktop[4];
	wmgr_get_global_desktop_no_popouts(desktop);
	gui_widget_controller::begin_widgets_per_frame(desktop);
	int bounds[4];
	wmgr_window_get_global_bounds(window, bounds);
	glAllPushMatrix();
	glProjOrthof((float)bounds[0], (float)bounds[2], (float)bounds[1], (float)bounds[3], -1.0f, 1.0f);
	OGL_LoadIdentity();
	gui_widget_controller::monitor_widgets_per_frame(bounds, desktop, nullptr);
	glAllPopMatrix();
	gui_widget_controller::end_widgets_per_frame();
	wmgr_window_end_render_and_present(window);
}
