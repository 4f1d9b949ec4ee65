/*
 * Keeps the widget tree, its geometry and its lazy layout consistent. Parent changes go through
 * attach, which updates the child lists, the command parent and the repack bits together. Layout
 * runs in both directions: inval_repack carries marks up to the ancestors, while a repack asks
 * children for their cached minimum sizes and hands bounds down through set_bounds, which marks a
 * child again only if its layout is affected. Deleting a widget deletes its whole subtree.
 */
#include "core/GUI/gui_widget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <typeinfo>

#include "core/CLI/CLI_ui_widgets.h"
#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/mnw.h"

const OGL_hud_mapper* gui_widget::get_hud_mapper_for_draw() const
{
	return gui_event_dispatcher::s_hud_mapper_for_this_draw;
}

namespace {

// Left and bottom edges are inside, right and top edges outside, so neighbours never share a
// point: x = 10 misses a box from 0 to 10 and hits one from 10 to 20.
bool point_in(const int* r, float x, float y) { return r[0] <= x && x < r[2] && r[1] <= y && y < r[3]; }

} // namespace

gui_widget::gui_widget(gui_widget* parent, gui_widget_flags flags) : gui_widget(-1, parent, flags) {}

gui_widget::gui_widget(int id, gui_widget* parent, gui_widget_flags flags)
	: gui_commander(parent), m_flags(flags), m_id(id)
{
	// The commander base only knows the command parent; this call enters the widget in the
	// parent's child list. The parent's child_added therefore runs before any derived constructor
	// body, and virtual calls on the child still reach gui_widget's versions.
	if (parent)
		set_parent(parent);
}

gui_widget::~gui_widget()
{
	// Test commands holding this widget across frames let go of it.
	cli_widget_ref::widget_destroyed(this);
	// A controller's root deleted with a tree it was attached to must not be deleted again.
	if (m_owning_controller)
		m_owning_controller->forget_root_widget(this);
	// Must come before the children are unlinked, since the recursive form needs the subtree
	// intact.
	gui_event_dispatcher::unsubscribe_widget_from_events_recursive(this, false);
	set_parent(nullptr);
	for (gui_decorator* d : m_decorators)
		delete d;
	m_decorators.clear();
	// Each child finds no parent list to leave.
	for (gui_widget* child : m_children)
	{
		// With the link left in place, the child's destructor would erase it from m_children in
		// the middle of this loop.
		child->m_parent = nullptr;
		delete child;
	}
	m_children.clear();
	// Leave the focus chain while this is still a widget (the commander part cannot do it safely).
	if (get_root() != this)
		set_command_parent(nullptr);
}

// ---- commander ----

void gui_widget::debug_get_all_children(std::vector<gui_commander*>& out)
{
	out.clear();
	// Tests the child's own field; get_owning_controller would also find a controller further up
	// and report that one for each plain child.
	for (gui_widget* child : m_children)
		if (child->m_owning_controller)
			out.push_back(child->m_owning_controller);
		else
			out.push_back(child);
}

// ---- own operations ----

void gui_widget::get_focus_bounds(int* out) { get_bounds(out); }

gui_widget* gui_widget::find_by_id(int id)
{
	if (m_id == id)
		return this;
	// The recursion is virtual, so a subclass can close off its subtree, as gui_wc_placeholder
	// does.
	for (gui_widget* child : m_children)
		if (gui_widget* found = child->find_by_id(id))
			return found;
	return nullptr;
}

// A scroll request climbs until an override handles it and is dropped at the root. scroll_to and
// reveal_rect travel the same way, the latter reporting false when nobody took it.
void gui_widget::scroll_by(float dx, float dy)
{
	if (m_parent)
		m_parent->scroll_by(dx, dy);
}

void gui_widget::scroll_to(float x, float y)
{
	if (m_parent)
		m_parent->scroll_to(x, y);
}

bool gui_widget::reveal_rect(const Bbox2& rect, float margin)
{
	return m_parent && m_parent->reveal_rect(rect, margin);
}

std::string gui_widget::debug_name()
{
	char buffer[512];
	// typeid names the derived class here. Text beyond the 512-byte buffer is cut off.
	snprintf(buffer, sizeof(buffer), "Widget class %s:%d-%p %s", typeid(*this).name(), m_id, (void*)this,
		get_text().c_str());
	return buffer;
}

int gui_widget::get_all_click_eligible_widgets_recursive(float x, float y, int button, int clicks,
	std::vector<gui_widget*>& out)
{
	// Children are only reached through a parent that passed this test, so parts sticking out of
	// the parent cannot be clicked.
	if (m_opacity <= 0.0f || !point_in(m_bounds, x, y))
		return 0;
	int sum = 0;
	for (gui_widget* child : m_children)
	{
		const int r = child->get_all_click_eligible_widgets_recursive(x, y, button, clicks, out);
		// Take children A, click-opaque and without children, and B behind it, both under the
		// point. A appends itself and returns 1, so this widget returns -1 without trying B or
		// adding itself, and its ancestors stop likewise. The entries already in out remain valid.
		if (r < 0 || (r > 0 && (child->m_flags & gui_wf_click_opaque)))
			return -1;
		sum += r;
	}
	out.push_back(this);
	return sum + 1;
}

gui_widget* gui_widget::try_cursor_recursive(float x, float y, mouse_cursor_type* cursor)
{
	if (m_opacity <= 0.0f || !point_in(m_bounds, x, y))
		return nullptr;
	// Descendants are asked first, in stored order, and this widget only if none of them took the
	// cursor.
	for (gui_widget* child : m_children)
		if (child->get_opacity() > 0.0f)
			if (gui_widget* w = child->try_cursor_recursive(x, y, cursor))
				return w;
	return cursor_adjust(x, y, cursor) == gui_ate_it ? this : nullptr;
}

bool gui_widget::is_hovered() const
{
	// Uses the clipped box, so a part cut off by an ancestor does not count as hovered.
	int visible[4];
	return get_visible_bounds(visible) && point_in(visible, mnw.mx, mnw.my);
}

gui_event_result gui_widget::get_help_tip(float, float, std::string* tip)
{
	if (m_help_tip.empty())
		return gui_pass_it_up;
	*tip = m_help_tip;
	return gui_ate_it;
}

// ---- tree ----

void gui_widget::attach(gui_widget* parent, bool front)
{
	set_command_parent(m_owning_controller ? static_cast<gui_commander*>(m_owning_controller) : parent);
	// Also runs when the new parent is the current one, which moves the widget to the front or
	// back of the list and sends both notifications.
	if (gui_widget* old = m_parent)
	{
		auto it = std::find(old->m_children.begin(), old->m_children.end(), this);
		if (it != old->m_children.end())
			old->m_children.erase(it);
		// Cleared before child_removed, so the old parent's handler sees the widget as already
		// detached.
		m_parent = nullptr;
		old->child_removed(this);
		old->inval_repack(gui_repack_self | gui_repack_min_width | gui_repack_min_height);
	}
	m_parent = parent;
	if (!parent)
		return;
	// Stored order is also search order: the first child is asked first for clicks and the cursor.
	if (front)
		parent->m_children.insert(parent->m_children.begin(), this);
	else
		parent->m_children.push_back(this);
	parent->child_added(this);
	// Bits set while the widget had no parent could not climb, and inval_repack would not pass
	// them on later because they are no longer fresh. If layout work is pending, the parent gets
	// the child bit too, so the layout pass can reach it. A new widget starts with all bits set
	// and takes this branch.
	parent->inval_repack((m_repack & (gui_repack_self | gui_repack_child))
			? gui_repack_all
			: gui_repack_self | gui_repack_min_width | gui_repack_min_height);
}

void gui_widget::set_parent(gui_widget* parent) { attach(parent, false); }

void gui_widget::set_parent_front(gui_widget* parent) { attach(parent, true); }

void gui_widget::set_owning_controller(gui_widget_controller* controller)
{
	if (controller == m_owning_controller)
		return;
	m_owning_controller = controller;
	// Without a controller the command parent falls back to the tree parent.
	set_command_parent(controller ? static_cast<gui_commander*>(controller) : m_parent);
}

gui_widget_controller* gui_widget::get_owning_controller() const
{
	for (const gui_widget* w = this; w; w = w->m_parent)
		if (w->m_owning_controller)
			return w->m_owning_controller;
	return nullptr;
}

gui_widget* gui_widget::get_nth_child(int n) const
{
	return n >= 0 && n < (int)m_children.size() ? m_children[n] : nullptr;
}

bool gui_widget::contains_child(const gui_widget* child) const
{
	return std::find(m_children.begin(), m_children.end(), child) != m_children.end();
}

bool gui_widget::is_in_tree(const gui_widget* root) const
{
	for (const gui_widget* w = this; w; w = w->m_parent)
		if (w == root)
			return true;
	return false;
}

bool gui_widget::part_of_vr_keyboard()
{
	for (gui_widget* w = this; w; w = w->m_parent)
		if (w->is_vr_keyboard())
			return true;
	return false;
}

// ---- geometry ----

void gui_widget::set_bounds(int left, int bottom, int right, int top)
{
	const int b[4] = {left, bottom, right, top};
	set_bounds(b);
}

void gui_widget::set_bounds(const int* b)
{
	int* cur = m_bounds;
	if (std::equal(b, b + 4, cur))
		return;
	const int old_w = cur[2] - cur[0], old_h = cur[3] - cur[1];
	const int new_w = b[2] - b[0], new_h = b[3] - b[1];
	// A pure move keeps the layout: going from 0,0,10,10 to 5,0,15,10 shifts each child by 5 and
	// marks nothing here. Children pass through set_bounds themselves, so one flagged
	// gui_wf_repack_on_move still marks its own repack.
	if (!(m_flags & gui_wf_repack_on_move) && old_w == new_w && old_h == new_h)
	{
		const int dx = b[0] - cur[0], dy = b[1] - cur[1];
		std::copy(b, b + 4, cur);
		for (gui_widget* child : m_children)
			child->parent_moved_by(dx, dy);
		return;
	}
	inval_repack(gui_repack_self);
	// Minimum height depends on width. It stays valid if the cached value was computed for the new
	// width, and an already stale one needs no second mark.
	if (new_w != old_w && !(m_repack & gui_repack_min_height) && m_min_height_width != new_w)
		inval_repack(gui_repack_min_height);
	std::copy(b, b + 4, cur);
}

void gui_widget::get_bounds(int* out) const { std::copy(m_bounds, m_bounds + 4, out); }

Bbox2 gui_widget::get_bounds() const
{
	// Sorts the edges so that left <= right and bottom <= top, which the integer version does not
	// do.
	return Bbox2{(double)std::min(m_bounds[0], m_bounds[2]), (double)std::min(m_bounds[1], m_bounds[3]),
		(double)std::max(m_bounds[0], m_bounds[2]), (double)std::max(m_bounds[1], m_bounds[3])};
}

void gui_widget::parent_moved_by(int dx, int dy)
{
	set_bounds(m_bounds[0] + dx, m_bounds[1] + dy, m_bounds[2] + dx, m_bounds[3] + dy);
}

// Intersects the boxes up to the root, regardless of gui_wf_clips_children. Bounds of 0 to 100
// under a parent of 40 to 60 give 40 to 60. The contents of out only mean something when the
// result is true.
bool gui_widget::get_visible_bounds(int* out) const
{
	if (m_opacity <= 0.0f)
		return false;
	get_bounds(out);
	if (m_parent)
	{
		int clip[4];
		if (!m_parent->get_visible_bounds(clip))
			return false;
		out[0] = std::max(out[0], clip[0]);
		out[1] = std::max(out[1], clip[1]);
		out[2] = std::min(out[2], clip[2]);
		out[3] = std::min(out[3], clip[3]);
	}
	return out[0] < out[2] && out[1] < out[3];
}

float gui_widget::get_opacity() const { return m_parent ? m_opacity * m_parent->get_opacity() : m_opacity; }

// ---- layout ----

void gui_widget::inval_repack(gui_repack_bits bits)
{
	for (gui_widget* w = this; w; w = w->m_parent)
	{
		// On a clean tree, a stale minimum width (4) on a leaf becomes 5 on its parent, adding a
		// repack, and 7 from the grandparent up, adding the child bit. A plain repack (1) becomes
		// just the child bit (2) on each ancestor.
		const int fresh = bits & ~w->m_repack;
		w->m_repack |= bits;
		// Bits that were already set have climbed before, so the walk can end here.
		if (!fresh)
			return;
		const int sizes = fresh & (gui_repack_min_width | gui_repack_min_height);
		bits = sizes;
		if (fresh & (gui_repack_self | gui_repack_child))
			bits |= gui_repack_child;
		if (sizes)
			bits |= gui_repack_self; // a child's new minimum size makes its parent repack
	}
}

bool gui_widget::reval_repack(gui_repack_bits bits)
{
	const bool was = (m_repack & bits) != 0;
	// Clears this widget's bits only; its ancestors keep theirs.
	m_repack &= ~bits;
	return was;
}

void gui_widget::get_minimum_width(int& out)
{
	if (m_repack & gui_repack_min_width)
	{
		// Cleared before the computation, so a mark made during it survives and is not wiped
		// afterwards.
		m_repack &= ~gui_repack_min_width;
		minimum_width(m_min_width);
	}
	out = m_min_width;
}

void gui_widget::get_minimum_height(int width, int& out)
{
	// The cache holds one width: asking for 100, then 200, then 100 again computes three times.
	if ((m_repack & gui_repack_min_height) || width != m_min_height_width)
	{
		m_repack &= ~gui_repack_min_height;
		minimum_height(width, m_min_height);
		m_min_height_width = width;
	}
	out = m_min_height;
}

// ---- debugging ----

void gui_widget::debug_dump(int indent)
{
	const std::string pad(indent, ' ');
	printf("%sWidget %s (%p; %d,%d to %d,%d) vis=%.1f, %zd children.\n", pad.c_str(), debug_name().c_str(),
		(void*)this, m_bounds[0], m_bounds[1], m_bounds[2], m_bounds[3], m_opacity, m_children.size());
	const std::string inner(indent + 4, ' ');
	for (size_t i = 0; i < m_children.size(); ++i)
	{
		gui_widget* c = m_children[i];
		// Empty or nearly transparent children get a single line and their subtrees are left out.
		if (c->m_bounds[2] == c->m_bounds[0] || c->m_bounds[3] == c->m_bounds[1] || c->get_opacity() < 0.001f)
			printf("%s  child %d (hidden; %s %p)\n", inner.c_str(), (int)i, c->debug_name().c_str(), (void*)c);
		else
		{
			printf("%s  child %d:\n", inner.c_str(), (int)i);
			c->debug_dump(indent + 4);
		}
	}
	fflush(stdout);
}

void gui_widget::debug_minima()
{
	// Forces this widget to compute afresh; its children may still answer from their caches.
	inval_repack(gui_repack_min_width | gui_repack_min_height);
	int w = 0, h = 0;
	get_minimum_width(w);
	const int width = m_bounds[2] - m_bounds[0];
	get_minimum_height(width, h);
	printf("%d, %d (for %d\n", w, h, width);
	// The queries cleared the size bits, so everything is marked again for the next layout pass.
	inval_repack(gui_repack_all);
}

// ---- layout classes ----

void gui_container::repack()
{
	int own[4], area[4];
	get_bounds(own);
	for (int i = 0; i < count_children(); ++i)
	{
		compute_child_area(own, i, area);
		get_nth_child(i)->set_bounds(area);
	}
}

void gui_unary_container::repack()
{
	// Only the last child is placed; earlier ones keep the bounds they have.
	if (gui_widget* child = get_last_child())
	{
		int own[4];
		get_bounds(own);
		child->set_bounds(own);
	}
}

void gui_unary_container::minimum_width(int& out)
{
	out = 0;
	if (gui_widget* child = get_last_child())
		child->get_minimum_width(out);
}

void gui_unary_container::minimum_height(int width, int& out)
{
	out = 0;
	if (gui_widget* child = get_last_child())
		child->get_minimum_height(width, out);
}

void gui_positioning_frame::repack()
{
	gui_widget* child = get_last_child();
	if (!child)
		return;
	int b[4], r[4];
	get_bounds(b);
	const int W = b[2] - b[0], H = b[3] - b[1];
	int width = W;
	if (m_align_h == gui_rc_h_fill)
	{
		r[0] = b[0];
		r[2] = b[2];
	}
	else
	{
		int min_w = 0;
		child->get_minimum_width(min_w);
		// The child never gets more than the frame's width. In a frame from 0 to 100, a centred
		// child with minimum 30 lands at 35 to 65, and one with minimum 140 fills the frame.
		width = std::min(min_w, W);
		if (m_align_h == gui_rc_h_center)
			r[0] = b[0] + (W - width) / 2;
		else if (m_align_h == gui_rc_right)
			r[0] = b[2] - width;
		else
			r[0] = b[0];
		r[2] = r[0] + width;
	}
	if (m_align_v == gui_rc_v_fill)
	{
		r[1] = b[1];
		r[3] = b[3];
	}
	else
	{
		int min_h = 0;
		// Asked for the width just chosen, which is why the horizontal axis is settled first.
		child->get_minimum_height(width, min_h);
		const int J = std::min(min_h, H);
		if (m_align_v == gui_rc_v_center)
		{
			r[1] = b[1] + (H - J) / 2;
			r[3] = r[1] + J;
		}
		else if (m_align_v == gui_rc_bottom)
		{
			r[1] = b[1];
			r[3] = b[1] + J;
		}
		else
		{
			// With y pointing up, top alignment hangs the child from the upper edge and measures
			// downwards.
			r[3] = b[3];
			r[1] = b[3] - J;
		}
	}
	child->set_bounds(r);
}

// Rounds up so the child's height is not cut short: ratio 2 at width 101 asks for 51, not 50.
void gui_aspect_ratio_frame::minimum_height(int width, int& out) { out = (int)std::ceil((float)width / m_ratio); }

void gui_aspect_ratio_frame::repack()
{
	gui_widget* child = get_last_child();
	if (!child)
		return;
	int b[4], r[4];
	get_bounds(b);
	const float W = (float)(b[2] - b[0]), H = (float)(b[3] - b[1]);
	// The frame is wider than the ratio, so the height is used in full and space is left at the
	// sides. Ratio 1 in 200 by 100 gives a child from 50 to 150 across.
	if (m_ratio < W / H)
	{
		const int m = (int)std::floor(m_ratio * H);
		r[0] = b[0] + (int)std::floor((W - (float)m) * 0.5f);
		r[2] = r[0] + m;
		r[1] = b[1];
		r[3] = b[3];
	}
	else
	{
		// Otherwise the width is used in full: ratio 2 in 100 by 100 gives a height of 50, placed
		// from 25 to 75.
		const int m = (int)std::floor(W / m_ratio);
		r[1] = b[1] + (int)std::floor((H - (float)m) * 0.5f);
		r[3] = r[1] + m;
		r[0] = b[0];
		r[2] = b[2];
	}
	child->set_bounds(r);
}
