/*
 * Lays out and draws a widget tree. gui_repack_recursive settles the branches whose repack bits
 * are set, and force_repack_before_click_event runs it from the root so that a click meets current
 * bounds. Drawing enters through gui_event_dispatcher::draw_loop, which prepares the global draw
 * context, runs no layout pass itself and hands the root to gui_draw_loop_ex. That recursion
 * passes down the product of the opacities, the visible rectangle and the scissor. Rectangles are
 * four ints: minimum x, minimum y, maximum x, maximum y.
 */
#include "core/GUI/gui_draw_loop.h"

#include <algorithm>

#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_widget.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/gfx/gfx_immediate.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/wmgr.h"

void (*gui_draw_overlays)(OGL_draw_context* ctx) = nullptr;

bool gui_repack_recursive(gui_widget* widget, const int* bounds)
{
	if (!widget)
		return false;
	if (bounds)
		widget->set_bounds(bounds);
	bool ran = false;
	if (widget->get_repack_bits() & gui_repack_self)
	{
		// Cleared before repack() runs, so that a request the widget makes for itself during its
		// own layout survives for the next pass.
		widget->reval_repack(gui_repack_self);
		widget->repack();
		ran = true;
		// The bits are read again because repack() may just have marked children.
		if (!(widget->get_repack_bits() & gui_repack_child))
			return true;
	}
	else if (!(widget->get_repack_bits() & gui_repack_child))
		return false;
	bool pending = false;
	for (int i = 0; i < widget->count_children(); ++i)
	{
		gui_widget* child = widget->get_nth_child(i);
		if (!child)
			continue;
		// Null bounds: a child stays where its parent's repack() has put it.
		ran |= gui_repack_recursive(child, nullptr);
		pending |= (child->get_repack_bits() & (gui_repack_self | gui_repack_child)) != 0;
	}
	// A child still marked after its turn keeps this widget's child bit set; without it the next
	// pass would stop here and not reach that child.
	if (pending)
		widget->inval_repack(gui_repack_child);
	else
		widget->reval_repack(gui_repack_child);
	return ran;
}

namespace {

// a ∩ b into out; false when empty.
bool intersect(const int* a, const int* b, int* out)
{
	// out is written even when the result is empty. Touching edges share no area: {0,0,10,10} and
	// {10,0,20,10} give {10,0,10,10} and false.
	out[0] = std::max(a[0], b[0]);
	out[1] = std::max(a[1], b[1]);
	out[2] = std::min(a[2], b[2]);
	out[3] = std::min(a[3], b[3]);
	return out[2] > out[0] && out[3] > out[1];
}

void set_scissor(OGL_draw_context* ctx, const int* s)
{
	// The context takes an origin and a size, so {10,20,110,70} becomes 10, 20, 100, 50. The
	// inverted rectangle of an empty intersection is raised to size zero.
	if (!s)
		ctx->set_scissors_none();
	else
		ctx->set_scissors_mv(float(s[0]), float(s[1]), float(std::max(0, s[2] - s[0])), float(std::max(0, s[3] - s[1])));
}

// The children that reach into vis, last first (the first child draws on top); a compositing
// parent hears of each before it draws.
template <class Draw>
void for_each_visible_child(gui_widget* widget, const int* vis, Draw&& draw)
{
	for (int i = widget->count_children() - 1; i >= 0; --i)
	{
		gui_widget* child = widget->get_nth_child(i);
		int cb[4], tmp[4];
		if (!child)
			continue;
		child->get_bounds(cb);
		if (!intersect(cb, vis, tmp))
			continue;
		if (widget->get_flags() & gui_wf_composites_children)
			widget->want_composite_child(i, child, cb);
		draw(child);
	}
}

} // namespace

void gui_draw_loop_ex(OGL_draw_context* ctx, gui_widget* widget, float opacity, const int* visible,
	const int* scissor, bool recursive)
{
	const float own = widget->get_own_opacity();
	if (own <= 0.0f)
		return;
	int bounds[4], vis[4];
	widget->get_bounds(bounds);
	if (intersect(bounds, visible ? visible : bounds, vis))
	{
		int clip[4];
		const int* s = scissor;
		if (widget->get_flags() & gui_wf_clips_children)
		{
			// An empty intersection leaves a zero-sized scissor: nothing inside draws.
			intersect(scissor ? scissor : bounds, bounds, clip);
			s = clip;
		}
		set_scissor(ctx, s);
		// Opacity multiplies down the tree: a widget at 0.5 inside a parent at 0.5 hands 0.25 to
		// its decorators and children.
		const float alpha = own * opacity;
		for (gui_decorator* d : widget->get_decorators())
			if (d->wants_drawn())
				d->draw_before(ctx, alpha, bounds, vis);
		widget->draw(ctx, bounds, vis);
		if (recursive)
			for_each_visible_child(widget, vis, [&](gui_widget* child) {
				gui_draw_loop_ex(ctx, child, alpha, vis, s, true);
				if (widget->get_flags() & gui_wf_flush_per_child)
					ctx->flush_layers_if_needed();
			});
		// Each child's call has put the scissor back to s, so these still draw under this widget's
		// own clip.
		for (gui_decorator* d : widget->get_decorators())
			if (d->wants_drawn())
				d->draw_after(ctx, alpha, bounds, vis);
	}
	set_scissor(ctx, scissor);
}

void gui_draw_loop_bridge(gui_widget* widget, float opacity, const int* visible, const int* scissor, bool recursive)
{
	const float own = widget->get_own_opacity();
	if (own <= 0.0f)
		return;
	int bounds[4], vis[4];
	widget->get_bounds(bounds);
	if (!intersect(bounds, visible ? visible : bounds, vis))
		return;
	widget->draw(nullptr, bounds, vis);
	if (!recursive)
		return;
	for_each_visible_child(widget, vis,
		[&](gui_widget* child) { gui_draw_loop_bridge(child, own * opacity, vis, scissor, true); });
}

void gui_event_dispatcher::draw_loop_no_plugins(gui_widget* widget, const int* bounds)
{
	if (!widget)
		return;
	gui_draw_loop_ex(&g_draw_context, widget, 1.0f, bounds, bounds, true);
	g_draw_context.set_scissors_none();
}

void gui_event_dispatcher::draw_loop(gui_widget* root, const int* bounds, const int*, bool overlays,
	const OGL_hud_mapper* mapper)
{
	GFX_push_marker("UI");
	// Set just for the length of this draw and cleared again at the end.
	s_hud_mapper_for_this_draw = mapper;
	g_draw_context.change_context(OGL_get_context());
	g_draw_context.start_using_ctx();
	if (root)
	{
		gui_draw_loop_ex(&g_draw_context, root, 1.0f, bounds, bounds, true);
		// The tree leaves the scissor at bounds, which would otherwise cut off the overlays.
		g_draw_context.set_scissors_none();
	}
	if (overlays && gui_draw_overlays)
		gui_draw_overlays(&g_draw_context);
	g_draw_context.set_scissors_none();
	g_draw_context.stop_using_ctx();
	s_hud_mapper_for_this_draw = nullptr;
	GFX_pop_marker();
}

void force_repack_before_click_event()
{
	gui_widget_controller* root = gui_widget_controller::get_root_controller();
	if (!root || !root->get_root_widget())
		return;
	int bounds[4] = {};
	if (gui_widget_controller::get_root_controller_modal_state() != 1)
		wmgr_get_global_desktop_with_popouts(bounds);
	else if (skyvane_window* w = wmgr_get_main_window())
		wmgr_window_get_global_bounds(w, bounds);
	// Without any window the root keeps its bounds.
	const bool any = bounds[0] < bounds[2] && bounds[1] < bounds[3];
	gui_repack_recursive(root->get_root_widget(), any ? bounds : nullptr);
}
