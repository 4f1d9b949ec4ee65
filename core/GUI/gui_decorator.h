#pragma once
// Drawing attached to a widget, before and after the widget itself; the widget owns it.
#include "core/GUI/gui_types.h"

class gui_decorator
{
public:
	// alpha: the accumulated opacity; bounds: the widget's; visible: the part not clipped away.
	virtual void draw_before(OGL_draw_context* ctx, float alpha, const int* bounds, const int* visible) = 0;
	virtual void draw_after(OGL_draw_context* ctx, float alpha, const int* bounds, const int* visible) = 0;
	virtual bool wants_drawn() { return true; }
	virtual ~gui_decorator() = default;
};
