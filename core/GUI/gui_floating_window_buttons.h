#pragma once
// Draws a floating window's border controls (title, close and pop-out buttons) over its content.
#include "core/GUI/gui_decorator.h"

class gui_floating_window_frame;
class gui_widget;

class gui_decorator_window_buttons : public gui_decorator
{
public:
	// A widget that is not a floating-window frame gets nothing drawn.
	explicit gui_decorator_window_buttons(gui_widget* widget);
	void draw_before(OGL_draw_context*, float, const int*, const int*) override {}
	void draw_after(OGL_draw_context* ctx, float alpha, const int* bounds, const int* visible) override;

private:
	gui_floating_window_frame* m_frame;
};
