/*
 * Forwards the draw pass that follows the content to the frame found by dynamic_cast, which yields
 * null for other widgets.
 */
#include "core/GUI/gui_floating_window_buttons.h"

#include "core/GUI/gui_floating_window.h"

gui_decorator_window_buttons::gui_decorator_window_buttons(gui_widget* widget)
	: gui_decorator(widget), m_frame(dynamic_cast<gui_floating_window_frame*>(widget))
{
}

void gui_decorator_window_buttons::draw_after(OGL_draw_context* ctx, float, const int* bounds, const int* visible)
{
	if (m_frame)
		m_frame->draw_border_controls(ctx, bounds, visible);
}
