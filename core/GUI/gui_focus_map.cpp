/*
 * Moves the keyboard focus between widgets, either in four directions or round a Tab order. For a
 * direction, the widget tree is walked into a fresh map of nodes with clipped rectangles, links
 * between neighbours are computed, and the link leaving the current focus is followed. Hooks can
 * add nodes before the walk and adjust the map before and after linking, so that order matters.
 * Tab uses its own simpler walk and wraps round a flat list. A focus subgroup is a closed area
 * with its own navigation, entered and left by buttons. The last part draws nodes and links for
 * debugging.
 */
#include "core/GUI/gui_focus_map.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_images.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"

namespace {

// Index order of every rectangle here. Y grows upwards, so the top is the larger value.
enum
{
	L = 0,
	B = 1,
	R = 2,
	T = 3
};

// The signed distance between the facing edges, negative when the candidate is not wholly ahead,
// and the midpoints of the source's edge (p) and the candidate's edge (q).
struct link_geometry
{
	int gap;
	int px, py, qx, qy;
};

link_geometry geometry(const int* s, const int* c, UTL_focus_map_base::dir_t k)
{
	switch (k)
	{
	case UTL_focus_map_base::dir_left: return {s[L] - c[R], s[L], (s[B] + s[T]) / 2, c[R], (c[B] + c[T]) / 2};
	case UTL_focus_map_base::dir_down: return {s[B] - c[T], (s[L] + s[R]) / 2, s[B], (c[L] + c[R]) / 2, c[T]};
	case UTL_focus_map_base::dir_right: return {c[L] - s[R], s[R], (s[B] + s[T]) / 2, c[L], (c[B] + c[T]) / 2};
	default: return {c[B] - s[T], (s[L] + s[R]) / 2, s[T], (c[L] + c[R]) / 2, c[B]};
	}
}

// Distance divided by the cosine of the angle off the direction, so a sideways candidate costs
// more. Going right, an offset of (30, 40) has length 50 and cosine 0.6, which scores 83.
int score_of(const link_geometry& g, UTL_focus_map_base::dir_t k)
{
	float vx = float(g.qx - g.px), vy = float(g.qy - g.py);
	float len = std::sqrt(vx * vx + vy * vy);
	float ux = len > 0 ? vx / len : 0.0f, uy = len > 0 ? vy / len : 0.0f;
	float kx = k == UTL_focus_map_base::dir_left ? -1.0f : k == UTL_focus_map_base::dir_right ? 1.0f : 0.0f;
	float ky = k == UTL_focus_map_base::dir_down ? -1.0f : k == UTL_focus_map_base::dir_up ? 1.0f : 0.0f;
	float d = ux * kx + uy * ky;
	// Keeps the divisor away from zero while preserving its sign: at a right angle, length 50
	// scores 500. Coinciding midpoints score 0.
	if (d >= -0.1f && d <= 0.1f)
		d = d < 0 ? -0.1f : 0.1f;
	return int(len / d);
}

// The comparisons are strict, so spans that merely touch, such as 0..10 and 10..20, do not
// overlap.
bool overlaps_across(const int* s, const int* c, UTL_focus_map_base::dir_t k)
{
	if (k == UTL_focus_map_base::dir_left || k == UTL_focus_map_base::dir_right)
		return c[B] < s[T] && s[B] < c[T];
	return c[L] < s[R] && s[L] < c[R];
}

} // namespace

// Returns an index into cands, or -1 when nothing lies in that direction.
int UTL_focus_map_base::choose_link(const node_info& src, dir_t k, const std::vector<const node_info*>& cands)
{
	int choice = -1, best_gap = 0, best_score = 0;
	// First pass: neighbours straight across the direction, nearest edge first.
	for (int i = 0; i < int(cands.size()); ++i)
	{
		link_geometry g = geometry(src.rect, cands[i]->rect, k);
		// A gap of 0 passes, so widgets that touch edge to edge can still be linked.
		if (!overlaps_across(src.rect, cands[i]->rect, k) || g.gap < 0)
			continue;
		int sc = score_of(g, k);
		// Score only breaks ties between equal gaps; on a full tie the earlier candidate stays.
		if (choice < 0 || g.gap < best_gap || (g.gap == best_gap && sc < best_score))
		{
			choice = i;
			best_gap = g.gap;
			best_score = sc;
		}
	}
	// Second pass: anything ahead, by score.
	if (choice < 0)
		for (int i = 0; i < int(cands.size()); ++i)
		{
			link_geometry g = geometry(src.rect, cands[i]->rect, k);
			if (g.gap < 0)
				continue;
			int sc = score_of(g, k);
			if (sc >= 1 && (choice < 0 || sc < best_score))
			{
				choice = i;
				best_score = sc;
			}
		}
	if (choice < 0)
		return -1;
	// Line of sight: a node crossed first on the way to the choice replaces it.
	link_geometry g = geometry(src.rect, cands[choice]->rect, k);
	// The ray stays aimed at the first choice even after a replacement; only the squared distance
	// to beat shrinks. Wide integers keep the products from overflowing.
	long long px = g.px, py = g.py;
	long long dx = g.qx - g.px, dy = g.qy - g.py;
	long long best = dx * dx + dy * dy;
	// Every node but the one chosen so far is tested against both of its facing edges.
	for (int i = 0; i < int(cands.size()); ++i)
	{
		if (i == choice)
			continue;
		const int* n = cands[i]->rect;
		if (dy != 0)
		{
			long long e = dy < 0 ? n[T] : n[B];
			// Only an edge at or beyond the start of the ray counts.
			if (dy * (e - py) >= 0)
			{
				long long ex = dx * (e - py) / dy, x = px + ex;
				long long d2 = ex * ex + (e - py) * (e - py);
				if (n[L] < x && x < n[R] && d2 < best)
				{
					choice = i;
					best = d2;
				}
			}
		}
		if (dx != 0)
		{
			long long e = dx < 0 ? n[R] : n[L];
			if (dx * (e - px) >= 0)
			{
				// Where the ray meets the facing vertical edge. From (10, 5) towards (110, 105), a
				// node with left edge 50 spanning 30..60 is met at y 45; its squared distance 3200
				// beats 20000, so it replaces the choice.
				long long ey = dy * (e - px) / dx, y = py + ey;
				long long d2 = ey * ey + (e - px) * (e - px);
				if (n[B] < y && y < n[T] && d2 < best)
				{
					choice = i;
					best = d2;
				}
			}
		}
	}
	return choice;
}

// Clips the bounds of w by each ancestor up to and including root. False means a transparent
// ancestor or nothing left to see; out may then be only partly clipped. The opacity of w itself is
// left to the caller.
bool gui_focus_visible_rect(gui_widget* w, gui_widget* root, int* out)
{
	w->get_bounds(out);
	// The root is the top of the walk: it is not clipped by what lies above it.
	for (gui_widget* a = w == root ? nullptr : w->get_parent(); a; a = a->get_parent())
	{
		if (a->get_opacity() <= 0.0f)
			return false;
		int b[4];
		a->get_bounds(b);
		out[L] = std::max(out[L], b[L]);
		out[B] = std::max(out[B], b[B]);
		out[R] = std::min(out[R], b[R]);
		out[T] = std::min(out[T], b[T]);
		if (a == root)
			break;
	}
	return out[L] < out[R] && out[B] < out[T];
}

// Returns how many focusable widgets the subtree yields. New ones go to out, while those of a
// subspace go straight into this map with their links.
int gui_focus_map::get_focus_widgets_recursive(gui_widget* w, std::vector<gui_widget*>& out, gui_widget* root)
{
	// Already a node, for instance from the add hook: it counts as found, but its entry is not
	// overwritten.
	if (nodes.count(w))
		return 1;
	int r[4];
	if (w->get_opacity() <= 0.0f || !gui_focus_visible_rect(w, root, r))
		return 0;
	// A barrier's content is not entered, yet the barrier itself may still become a node below.
	if (!w->is_focus_barrier() && w->count_children() > 0)
	{
		int found = 0;
		for (int i = 0; i < w->count_children(); ++i)
		{
			gui_widget* child = w->get_nth_child(i);
			if (w->is_focus_subspace())
			{
				// Each child keeps the links computed inside it.
				gui_focus_map sub;
				sub.populate_widget_hierarchy(child);
				sub.auto_calculate_links();
				for (auto& [n, info] : sub.nodes)
				{
					int vr[4];
					// The inner walk clipped only up to the child, so its nodes are checked again
					// against the outer root. Those out of sight are disabled rather than erased,
					// and still count as found.
					if (n->get_opacity() <= 0.0f || !gui_focus_visible_rect(n, root, vr))
						sub.disable_by_id(n);
				}
				insert(sub);
				found += int(sub.nodes.size());
			}
			else
				found += get_focus_widgets_recursive(child, out, root);
		}
		// A container with focusable content is no node itself.
		if (found > 0)
			return found;
	}
	if (w->can_take_focus())
	{
		out.push_back(w);
		return 1;
	}
	return 0;
}

void gui_focus_map::populate_widget_hierarchy(gui_widget* root)
{
	std::vector<gui_widget*> out;
	get_focus_widgets_recursive(root, out, root);
	for (gui_widget* w : out)
	{
		node_info n;
		if (w->get_opacity() <= 0.0f || !gui_focus_visible_rect(w, root, n.rect))
			continue;
		n.enabled = true;
		n.mask = 15;
		nodes[w] = n;
	}
}

void gui_focus_map::disable_by_id(gui_widget* w)
{
	auto it = w ? nodes.find(w) : nodes.end();
	if (it == nodes.end())
		return;
	it->second.enabled = false;
	it->second.mask = 15;
}

namespace {

// Focus moves obey the commander's rules; the focus already there is left alone.
void focus_on(gui_commander* target)
{
	if (target && target != gui_commander::get_command_focus())
		target->try_take_focus();
}

} // namespace

// Returns true when the press is used up. Buttons 1 to 4 mean left, right, up and down, and flag
// bit 8 must be set.
bool gui_focus_map_std_nav_handler(controller_button button, int flags, gui_widget_controller* controller,
	gui_widget* root, gui_commander* fallback, const gui_focus_map_hook& add, const gui_focus_map_hook& before,
	const gui_focus_map_hook& after)
{
	static const UTL_focus_map_base::dir_t kDirs[5] = {UTL_focus_map_base::dir_t(0), UTL_focus_map_base::dir_left,
		UTL_focus_map_base::dir_right, UTL_focus_map_base::dir_up, UTL_focus_map_base::dir_down};
	int b = int(button);
	if (!(flags & 8) || b < 1 || b > 4 || !root)
		return false;
	gui_commander* focus = gui_commander::get_command_focus();
	gui_focus_map map;
	// Runs before the walk so that the walk respects the nodes it adds.
	if (add)
		add(controller, map);
	map.populate_widget_hierarchy(root);
	if (before)
		before(controller, map);
	map.auto_calculate_links();
	if (after)
		after(controller, map);
	if (map.nodes.empty())
		return false;
	UTL_focus_map_base::dir_t k = kDirs[b];
	gui_widget* fw = dynamic_cast<gui_widget*>(focus);
	if (fw && map.nodes.count(fw))
	{
		auto it = map.links.find({fw, k});
		// Without a link the focus stays put, but the press is still consumed.
		if (it != map.links.end() && it->second != fw)
			it->second->try_take_focus();
		return true;
	}
	// The focus lies outside the map, so the fallback is tried first, then a start node suited to
	// the direction.
	gui_widget* fb = dynamic_cast<gui_widget*>(fallback);
	if (fb && map.nodes.count(fb))
	{
		focus_on(fb);
		return true;
	}
	gui_widget* start = map.get_start_node_for_direction(k);
	if (!start)
		return false;
	focus_on(start);
	return true;
}

// Appends children before their parent, and unlike the directional walk keeps a focusable
// container as a stop of its own. The result tells only whether w itself was added. With top set,
// a barrier is entered, so it can serve as the scope.
int get_tab_focus_widgets_recursive(gui_widget* w, std::vector<gui_widget*>& out, bool top)
{
	if (w->get_opacity() == 0.0f)
		return 0;
	int b[4];
	w->get_bounds(b);
	// Skipped only when both width and height are zero.
	if (b[R] == b[L] && b[T] == b[B])
		return 0;
	if (top || !w->is_focus_barrier())
		for (int i = 0; i < w->count_children(); ++i)
			get_tab_focus_widgets_recursive(w->get_nth_child(i), out, false);
	if (w->can_take_focus())
	{
		out.push_back(w);
		return 1;
	}
	return 0;
}

bool gui_tab_std_nav_handler(bool backwards, gui_widget* scope)
{
	if (!scope)
		return false;
	std::vector<gui_widget*> list;
	get_tab_focus_widgets_recursive(scope, list, true);
	if (list.empty())
		return false;
	gui_commander* focus = gui_commander::get_command_focus();
	int n = int(list.size());
	auto it = std::find(list.begin(), list.end(), focus);
	gui_widget* target = list[0];
	if (it != list.end())
	{
		int i = int(it - list.begin());
		// Wraps at both ends: with three widgets, going backwards from index 0 gives (0 - 1 + 3) %
		// 3 = 2. A focus not in the list starts at the first widget in either direction.
		target = list[backwards ? (i - 1 + n) % n : (i + 1) % n];
	}
	focus_on(target);
	return true;
}

gui_focus_subgroup::gui_focus_subgroup(int id, gui_widget* parent, const std::string& focus_image, bool focusable)
	: gui_unary_container(id, parent, gui_wf_focus_barrier), m_focusable(focusable)
{
	set_focus_res(focus_image);
}

void gui_focus_subgroup::draw(OGL_draw_context* ctx, const int*, const int*)
{
	if (has_focus())
		gui_force_draw_focus(ctx, this, get_focus_res());
}

// While the group itself has the focus, direction buttons are passed on; once the focus is
// elsewhere, they navigate within the first child.
bool gui_focus_subgroup::handle_controller_input(controller_button button, int flags)
{
	if (count_children() == 0)
		return false;
	bool focused = has_focus();
	bool released = (flags & 16) != 0;
	int b = int(button);
	// Acts on release but consumes the button in every phase. It toggles between the group and its
	// content; entering is done as a synthetic move down, which picks a start node because the
	// group is not in its child's map.
	if (b == 11)
	{
		if (released)
		{
			if (focused)
				gui_focus_map_std_nav_handler(controller_button(4), 8, nullptr, get_nth_child(0), nullptr);
			else
				try_take_focus();
		}
		return true;
	}
	// Leaves the content for the group; when the group already has the focus, the button is passed
	// on.
	if (b == 12 || b == 16)
	{
		if (focused)
			return false;
		if (released)
			try_take_focus();
		return true;
	}
	if (focused)
		return false;
	return gui_focus_map_std_nav_handler(button, flags, nullptr, get_nth_child(0), nullptr);
}

bool gui_widget_controller::handle_keyboard_input(int, int virtual_key, int flags)
{
	if (virtual_key != 9 || !is_navigation_root())
		return false;
	// Without bit 8 the key is consumed but moves nothing.
	if (!(flags & 8))
		return true;
	// The scope is the focus barrier around the focus, else the whole tree.
	gui_widget* scope = get_focus_root_widget(dynamic_cast<gui_widget*>(gui_commander::get_command_focus()));
	gui_tab_std_nav_handler((flags & 1) != 0, scope ? scope : m_root_widget);
	return true;
}

// ---- debugging overlay ----

// Flat lines with blending: a disabled node's outline is half transparent.
void gui_focus_map::visualize_node(gui_widget* node, const int* r, bool enabled, bool has_directions)
{
	OGL_setstate_2d_notex();
	if (node && node == gui_commander::get_command_focus())
		OGL_Color4f(1.0f, 0.5f, 0.5f, 1.0f);
	else if (!enabled)
		OGL_Color4f(1.0f, 1.0f, 1.0f, 0.5f);
	else if (has_directions)
		OGL_Color4f(0.2f, 1.0f, 0.2f, 1.0f);
	else
		OGL_Color4f(0.2f, 0.3f, 0.7f, 1.0f);
	OGL_glBegin(OGL_LINE_LOOP);
	OGL_Vertex2i(r[L], r[B]);
	OGL_Vertex2i(r[R], r[B]);
	OGL_Vertex2i(r[R], r[T]);
	OGL_Vertex2i(r[L], r[T]);
	OGL_glEnd();
}

// Uses the same edge midpoints as link selection, but unrounded, with one colour per direction.
void gui_focus_map::visualize_link(gui_widget*, const int* a, gui_widget*, const int* b, dir_t dir)
{
	OGL_setstate_2d_notex();
	float px, py, qx, qy;
	switch (dir)
	{
	case dir_left:
		px = float(a[L]), py = (a[B] + a[T]) * 0.5f, qx = float(b[R]), qy = (b[B] + b[T]) * 0.5f;
		OGL_Color4f(0.2f, 1.0f, 0.2f, 1.0f);
		break;
	case dir_down:
		px = (a[L] + a[R]) * 0.5f, py = float(a[B]), qx = (b[L] + b[R]) * 0.5f, qy = float(b[T]);
		OGL_Color4f(1.0f, 1.0f, 0.0f, 1.0f);
		break;
	case dir_right:
		px = float(a[R]), py = (a[B] + a[T]) * 0.5f, qx = float(b[L]), qy = (b[B] + b[T]) * 0.5f;
		OGL_Color4f(1.0f, 0.3f, 0.3f, 1.0f);
		break;
	default:
		px = (a[L] + a[R]) * 0.5f, py = float(a[T]), qx = (b[L] + b[R]) * 0.5f, qy = float(b[B]);
		OGL_Color4f(0.2f, 0.2f, 1.0f, 1.0f);
		break;
	}
	float dx = qx - px, dy = qy - py;
	float len = std::sqrt(dx * dx + dy * dy);
	// Coinciding midpoints leave the direction at zero, so the arrow collapses to a point instead
	// of dividing by zero.
	if (len > 0.0f)
		dx /= len, dy /= len;
	// Left of the direction of travel, so the arrows of a pair of opposite links sit side by side.
	float nx = -dy * 5.0f, ny = dx * 5.0f;
	float tx = qx + nx, ty = qy + ny;
	OGL_glBegin(OGL_LINES);
	OGL_Vertex2f(px + nx, py + ny);
	OGL_Vertex2f(tx, ty);
	OGL_Vertex2f(tx, ty);
	// The two barbs run back at 45 degrees: a link from (0, 0) to (100, 0) is drawn at y 5, with
	// barbs ending at (95, 10) and (95, 0).
	OGL_Vertex2f(tx - dx * 5.0f + nx, ty - dy * 5.0f + ny);
	OGL_Vertex2f(tx, ty);
	OGL_Vertex2f(tx - dx * 5.0f - nx, ty - dy * 5.0f - ny);
	OGL_glEnd();
}
