#pragma once
// The layout pass and the draw traversal of a widget tree. Layout follows the repack bits only;
// drawing skips hidden subtrees and those outside the visible rectangle, draws children from the
// last to the first (so child 0 ends up on top) and narrows the scissor at clipping widgets.
#include "core/GUI/gui_types.h"

class gui_widget;

// Lays out the branches whose repack bits are set, first placing widget at bounds when given;
// true when any repack ran.
bool gui_repack_recursive(gui_widget* widget, const int* bounds);

// The layout pass a click needs first, over the bounds the pointer events use: the main window
// while a modal loop runs, else the desktop with its pop-out windows.
void force_repack_before_click_event();

// Draws widget (and with recursive its subtree) clipped to visible, with the scissor rectangle
// scissor (null: none), which is set again on the way out. opacity reaches the decorators and the
// children's calls; widgets read their own with get_opacity().
void gui_draw_loop_ex(OGL_draw_context* ctx, gui_widget* widget, float opacity, const int* visible,
	const int* scissor, bool recursive);
inline void gui_draw_loop(OGL_draw_context* ctx, gui_widget* widget, float opacity, const int* visible,
	const int* scissor)
{
	gui_draw_loop_ex(ctx, widget, opacity, visible, scissor, false);
}
inline void gui_draw_loop_recursive(OGL_draw_context* ctx, gui_widget* widget, float opacity, const int* visible,
	const int* scissor)
{
	gui_draw_loop_ex(ctx, widget, opacity, visible, scissor, true);
}
// The same walk without a draw context: draw gets null, no scissor, no decorators.
void gui_draw_loop_bridge(gui_widget* widget, float opacity, const int* visible, const int* scissor, bool recursive);

// The popup and the images of drags in flight, drawn over the tree; installed by the pointer
// event layer, null while there is none.
extern void (*gui_draw_overlays)(OGL_draw_context* ctx);
