#pragma once
// Developer diagnostics of the widget tree: the point hit test and the frame overlay the GUI
// editor's inspector draws over the edited tree. Main thread only.
#include "core/OGL/OGL_lines.h"

class gui_widget;

// The deepest widget of the subtree whose bounds contain the point (edges inside); of
// overlapping children the earlier one wins. Hidden and transparent widgets count.
gui_widget* dbg_find_recursive(int x, int y, gui_widget* widget);

// The colour and bar width one widget gets in the overlay.
struct dbg_frame_style
{
	float rgba[4];
	int width;
};
dbg_frame_style dbg_frame_style_for(bool hovered, bool selected, float effective_opacity, int thickness);

// Four bars inside every widget's bounds (and a tint over the selected one), pruning subtrees
// whose visible part within clip (left, bottom, right, top) is empty unless the widget at their
// top is selected or hovered. Leaves the builder's colour at the last one set.
void dbg_draw_frames_recursive(OGL_lines<OGL_stream_traits_draw_context>& lines, gui_widget* widget,
	gui_widget* selected, gui_widget* hovered, int thickness, const int* clip);
