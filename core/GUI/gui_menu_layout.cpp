/*
 * Computes where open menus and their items lie, finds the item at a point, and paints the result.
 * Showing a menu stores its rectangle relative to the owner's top left corner; item rectangles are
 * derived from it on demand and shifted to screen coordinates for hit tests and drawing. A sub
 * menu is placed from its parent's stored rectangle, so parents must be shown and laid out before
 * their children. The owner supplies its bounds through update() or repack() before showing menus,
 * since filling uses the visible width. Drawing reads the same shown list and item rectangles as
 * the hit tests, so both follow one geometry.
 */
#include "core/GUI/gui_menu_layout.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_images.h"
#include "core/GUI/gui_menu.h"
#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_text.h"
#include "core/OGL/OGL_font.h"
#include "core/ui/mnw.h"

namespace {

// Orders the corners so that left <= right and bottom <= top, whichever way round they come in.
Bbox2 menu_normalised(double l, double b, double r, double t)
{
	return {std::min(l, r), std::min(b, t), std::max(l, r), std::max(b, t)};
}

// Overlap with the edges counting.
bool menu_meets(const Bbox2& a, const Bbox2& b)
{
	return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

bool menu_contains(const Bbox2& r, const Point2& p)
{
	return r.left <= p.x && p.x <= r.right && r.bottom <= p.y && p.y <= r.top;
}

int menu_image_size(const char* name, bool want_height)
{
	// The pixel size divided by the image's scale, cut to a whole number: 33 pixels at scale 2
	// give 16. A missing image or a scale of zero or less counts as size 0.
	const res_info_t* r = fetch_resource(name, 1, 1, 2, 0);
	if (!r || r->scale <= 0.0f)
		return 0;
	return (int)((float)(want_height ? r->height : r->width) / r->scale);
}

bool menu_sub_menu_empty(const gui_dynamic_menu_provider* p, int i)
{
	const gui_dynamic_menu_provider* sub = p->get_sub_menu(i);
	return !sub || sub->empty();
}

} // namespace

int index_in_parent(const gui_dynamic_menu_provider* parent, const gui_dynamic_menu_provider* child)
{
	const int n = parent->size();
	for (int i = 0; i < n; ++i)
		if (parent->get_sub_menu(i) == child)
			return i;
	// One past the last index stands for "not found", so callers must compare with size() before
	// using the result as an item index.
	return n;
}

gui_menu_layout_policy::gui_menu_layout_policy(orientation o, fill f, gui_dynamic_menu_provider* root,
	gui_font_style style)
	: m_root(root), m_orientation(o), m_style(style), m_fill(f)
{
}

// Null for a style number outside the style table, which has no font (and callers may pass a null
// font to the measures). Every test for a missing font below takes such text as empty: measuring
// or aligning through a null font would crash.
OGL_font* gui_menu_layout_policy::font() const { return m_style.get_main_font(); }

int gui_menu_layout_policy::separator_height() { return menu_image_size("menu_separator_hor.png", true); }
int gui_menu_layout_policy::arrow_width() { return menu_image_size("menu_right_arrow.png", false); }

bool gui_menu_layout_policy::display_horizontal(const gui_dynamic_menu_provider* p, orientation o) const
{
	// Only a menu without a parent can be the bar; sub menus are columns in either orientation.
	return o == horizontal && p->get_parent() == nullptr;
}

int gui_menu_layout_policy::main_width(const gui_dynamic_menu_provider* p, int i, OGL_font* f) const
{
	if (p->empty())
		return 0;
	const float text = f ? f->measure_string(p->get_title(i)) : 0.0f;  // no font: see font()
	// Rounded up before the padding so the title is not cut short: a text 50.2 wide gives 51 + 24
	// = 75.
	return (int)std::ceil(text) + k_title_padding;
}

int gui_menu_layout_policy::right_column_width(const gui_dynamic_menu_provider* p, int i, OGL_font* f) const
{
	// The arrow takes the place of the shortcut, in the same order of choice as draw_menu_item.
	if (p->has_sub_menu_arrow(i))
		return arrow_width();
	const std::string s = p->get_shortcut(i);
	if (s.empty() || !f)  // no font: see font()
		return 0;
	return (int)std::ceil(f->measure_string(s));
}

int gui_menu_layout_policy::min_width(const gui_dynamic_menu_provider* p, int i, OGL_font* f, bool needs_sub_menu) const
{
	// In the bar, an item without a filled sub menu gets width 0, takes no room and is not drawn.
	if (needs_sub_menu && menu_sub_menu_empty(p, i))
		return 0;
	const int right = right_column_width(p, i, f);
	// The check column is added to each item as soon as one item of the menu is checked, which
	// keeps the titles aligned. With a main width of 75, a shortcut 21 wide and a check in the
	// menu, the result is 75 + 21 + 18 + 14 = 128.
	return main_width(p, i, f) + right + (right > 0 ? k_right_column_gap : 0) + (p->has_check() ? k_check_column : 0);
}

int gui_menu_layout_policy::min_width(const gui_dynamic_menu_provider* p, OGL_font* f, orientation o) const
{
	const int n = p->size();
	int w = 0;
	const bool bar = display_horizontal(p, o);
	for (int i = 0; i < n; ++i)
	{
		const int wi = min_width(p, i, f, bar);
		// Bar items stand side by side, so their widths add up; a column is as wide as its widest
		// item.
		w = bar ? w + wi : std::max(w, wi);
	}
	return w;
}

int gui_menu_layout_policy::text_height(OGL_font* f, bool bar)
{
	const float line = f ? f->get_line_height() : 0.0f;  // no font: see font()
	// The line height is cut to a whole number first: 14.6 gives 20 for a column item and 26 for
	// the bar.
	return (int)line + (bar ? k_bar_height_padding : k_item_height_padding);
}

int gui_menu_layout_policy::height(const gui_dynamic_menu_provider* p, int i, OGL_font* f, bool bar) const
{
	if (p->is_separator(i))
		return separator_height();
	return text_height(f, bar);
}

int gui_menu_layout_policy::total_height(const gui_dynamic_menu_provider* p) const
{
	OGL_font* f = font();
	// The bar is one row high however many items it has, while a column adds up its items.
	if (display_horizontal(p, m_orientation))
		return text_height(f, true);
	int h = 0;
	const int n = p->size();
	for (int i = 0; i < n; ++i)
		h += height(p, i, f, false);
	return h;
}

Bbox2 gui_menu_layout_policy::menu_bounds_internal(gui_dynamic_menu_provider* p) const
{
	const double w = min_width(p, font(), m_orientation);
	const double h = total_height(p);
	// A root menu, or one whose parent is not shown, hangs from the internal origin: with width w
	// and height h it covers (0, -h) to (w, 0).
	double x0 = 0.0, y0 = 0.0;
	if (const gui_dynamic_menu_provider* parent = p->get_parent())
	{
		const int k = index_in_parent(parent, p);
		for (const auto& entry : m_shown)
		{
			if (entry.first != parent)
				continue;
			if (k < parent->size())
			{
				const Bbox2 r = item_bounds_internal(entry, k);
				if (display_horizontal(parent, m_orientation))
				{
					// Below a bar the sub menu drops from the item's lower left corner.
					x0 = r.left;
					y0 = r.bottom;
				}
				else
				{
					// Beside a column it opens at the item's right edge, with the tops level.
					x0 = r.right;
					y0 = r.top;
				}
			}
			break;
		}
	}
	Bbox2 r = menu_normalised(x0, y0 - h, x0 + w, y0);
	if (m_fill == fill_all || (m_fill == fill_root && p == m_root))
	{
		// Filling only ever widens, and counts from the menu's own left edge: with a visible width
		// of 800, a menu starting at 100 reaches at least 900.
		const float right = (float)r.left + (float)(m_visible.right - m_visible.left);
		r.right = std::max((float)r.right, right);
	}
	return r;
}

Bbox2 gui_menu_layout_policy::item_bounds_internal(const std::pair<gui_dynamic_menu_provider*, Bbox2>& entry, int i) const
{
	const gui_dynamic_menu_provider* p = entry.first;
	const Bbox2& m = entry.second;
	OGL_font* f = font();
	if (!display_horizontal(p, m_orientation))
	{
		// Items stack downwards from the menu's top, so the heights of those before i are taken
		// off first. With 20 high items and the top at 0, item 1 spans -40 to -20.
		double top = m.top;
		for (int j = 0; j < i; ++j)
			top -= height(p, j, f, false);
		return {m.left, top - height(p, i, f, false), m.right, top};
	}
	const int wi = min_width(p, i, f, true);
	// A hidden bar item gets the zero rectangle, which draw_menu_item recognises and skips.
	if (wi <= 0)
		return {};
	double left = m.left;
	for (int j = 0; j < i; ++j)
		left += min_width(p, j, f, true);
	// Bar items keep their own widths from the left even when filling has widened the bar, leaving
	// empty bar to their right.
	return {left, m.bottom, left + wi, m.top};
}

Bbox2 gui_menu_layout_policy::translate_internal_origin_to_real_bounds(const Bbox2& r) const
{
	// The internal origin is the top left corner of the bounds, so y is added to the top, not the
	// bottom. With left 10 and top 600, an item (0, -20, 75, 0) lands at (10, 580, 85, 600).
	return menu_normalised(r.left + m_bounds.left, r.bottom + m_bounds.top, r.right + m_bounds.left,
		r.top + m_bounds.top);
}

Bbox2 gui_menu_layout_policy::item_inner_bounds(const Bbox2& r)
{
	return menu_normalised(r.left + padding_sides_bx, r.bottom + k_padding_top_bottom, r.right - padding_sides_bx,
		r.top - k_padding_top_bottom);
}

Bbox2 gui_menu_layout_policy::item_text_bounds(const gui_dynamic_menu_provider* p, const Bbox2& item) const
{
	OGL_font* f = font();
	const double x = item.left + (p->has_check() ? k_check_column : 0);
	// No font: see font().
	const double y = f ? f->aligned_y_for_box((float)item.bottom, (float)item.top) : item.bottom;
	return menu_normalised(x, y, item.right, item.top);
}

Bbox2 gui_menu_layout_policy::menu_bounds(const gui_dynamic_menu_provider* p) const
{
	for (const auto& entry : m_shown)
		if (entry.first == p)
			return translate_internal_origin_to_real_bounds(entry.second);
	return {};
}

Bbox2 gui_menu_layout_policy::item_bounds(const gui_dynamic_menu_provider* p, int i) const
{
	for (const auto& entry : m_shown)
		if (entry.first == p && entry.first->size() > i)
			return translate_internal_origin_to_real_bounds(item_bounds_internal(entry, i));
	return {};
}

void gui_menu_layout_policy::relayout()
{
	// Entries are redone in the order they were shown, so a sub menu opened after its parent is
	// placed against the parent's new rectangle.
	for (auto& entry : m_shown)
		entry.second = menu_bounds_internal(entry.first);
}

bool gui_menu_layout_policy::update(const Bbox2& bounds, const Bbox2& visible_rect)
{
	m_visible = visible_rect;
	m_bounds = bounds;
	bool changed = false;
	// Indexing: an update may not add shown menus, but stay safe if it does.
	for (size_t k = 0; k < m_shown.size(); ++k)
	{
		gui_dynamic_menu_provider* p = m_shown[k].first;
		const int before = p->size();
		p->update();
		if (p->size() != before)
			changed = true;
	}
	// The stored rectangles are redone only when an item count changes; new titles, shortcuts or
	// check marks alone leave them as they were. The new bounds still move the menus on screen, as
	// they are added on reading.
	if (!changed)
		return false;
	m_visible = visible_rect;
	m_bounds = visible_rect;
	relayout();
	return true;
}

void gui_menu_layout_policy::repack(const Bbox2& r)
{
	m_bounds = r;
	m_visible = r;
	relayout();
}

void gui_menu_layout_policy::show(gui_dynamic_menu_provider* p)
{
	if (visible(p))
		return;
	// The position is looked up through the parent's entry in m_shown, so the parent has to be
	// shown first. Showing a menu twice keeps its first entry.
	const Bbox2 r = menu_bounds_internal(p);
	m_shown.emplace_back(p, r);
}

bool gui_menu_layout_policy::visible(const gui_dynamic_menu_provider* p) const
{
	for (const auto& entry : m_shown)
		if (entry.first == p)
			return true;
	return false;
}

void gui_menu_layout_policy::hide(gui_dynamic_menu_provider* p)
{
	// Hiding a sub menu closes all open children of its parent, with everything below them. A null
	// or parentless menu closes everything.
	if (p && p->get_parent())
		close_to(p->get_parent());
	else
		m_shown.clear();
}

void gui_menu_layout_policy::close_to(gui_dynamic_menu_provider* p)
{
	// The children are gathered first because the recursion and the erase both change m_shown,
	// which would invalidate a loop running over it.
	std::vector<gui_dynamic_menu_provider*> children;
	for (const auto& entry : m_shown)
		if (entry.first->get_parent() == p)
			children.push_back(entry.first);
	for (gui_dynamic_menu_provider* c : children)
	{
		close_to(c);
		std::erase_if(m_shown, [c](const auto& e) { return e.first == c; });
	}
}

void gui_menu_layout_policy::close_to_root()
{
	// Keeps the entry shown first, which is the root as long as the owner shows the root before
	// any other menu.
	if (m_shown.size() > 1)
		m_shown.resize(1);
}

bool gui_menu_layout_policy::menu_visible_at(const Point2& pt) const
{
	for (const auto& entry : m_shown)
		if (menu_contains(translate_internal_origin_to_real_bounds(entry.second), pt))
			return true;
	return false;
}

std::pair<gui_dynamic_menu_provider*, int> gui_menu_layout_policy::find_item_under_mouse(const Point2& pt) const
{
	for (const auto& entry : m_shown)
	{
		if (!menu_contains(translate_internal_origin_to_real_bounds(entry.second), pt))
			continue;
		const int n = entry.first->size();
		// The edges count as inside, so on the line shared by two neighbours the lower index wins.
		for (int i = 0; i < n; ++i)
			if (menu_contains(translate_internal_origin_to_real_bounds(item_bounds_internal(entry, i)), pt))
				return {entry.first, i};
		// The first shown menu under the point decides: if none of its items lies there, as in the
		// filled part of a bar, later menus are not asked.
		return {nullptr, -1};
	}
	return {nullptr, -1};
}

// ---- drawing ----

gui_menu_drawing_policy::gui_menu_drawing_policy(const gui_menu_layout_policy* layout, gui_font_style enabled,
	gui_font_style disabled)
	: m_layout(layout), m_enabled(enabled), m_disabled(disabled)
{
}

const gui_font_style_info& gui_menu_drawing_policy::choose_font(const gui_dynamic_menu_provider* p, int i) const
{
	return p->is_enabled(i) ? m_enabled : m_disabled;
}

bool gui_menu_drawing_policy::is_item_hilited(const gui_dynamic_menu_provider* p, int i) const
{
	if (p->is_separator(i))
		return false;
	if (p->is_enabled(i))
	{
		const Bbox2 r = m_layout->item_bounds(p, i);
		// The right and top edges are left out here, so the mouse on a shared edge lights one item
		// and not both.
		if (r.left <= mnw.mx && mnw.mx < r.right && r.bottom <= mnw.my && mnw.my < r.top)
			return true;
	}
	// The item leading to an open sub menu stays lit after the mouse has moved on, even if it is
	// disabled.
	const gui_dynamic_menu_provider* sub = p->get_sub_menu(i);
	return sub && m_layout->visible(sub);
}

void gui_menu_drawing_policy::draw(OGL_draw_context* ctx, mouse_mode mode,
	std::pair<gui_dynamic_menu_provider*, int> hilite) const
{
	const Bbox2& vis = m_layout->get_visible();
	// All backgrounds are painted before any item, so the body of one menu, which reaches beyond
	// its rectangle, cannot cover the items of another.
	for (const auto& entry : m_layout->shown())
		if (menu_meets(m_layout->translate_internal_origin_to_real_bounds(entry.second), vis))
			draw_menu(ctx, entry.first);
	for (const auto& entry : m_layout->shown())
	{
		const gui_dynamic_menu_provider* p = entry.first;
		if (!menu_meets(m_layout->translate_internal_origin_to_real_bounds(entry.second), vis) || p->empty())
			continue;
		bool met = false;
		const int n = p->size();
		for (int i = 0; i < n; ++i)
		{
			const Bbox2 r = m_layout->translate_internal_origin_to_real_bounds(m_layout->item_bounds_internal(entry, i));
			if (!menu_meets(r, vis))
			{
				// Past the visible part of this column: its later items are out too. Later menus
				// still draw: ending the whole draw here would leave a sub menu opened beside a
				// tall column with its background but none of its items.
				if (met)
					break;
				continue;
			}
			met = true;
			const bool on = p == hilite.first && i == hilite.second && !p->is_separator(i);
			draw_menu_item(ctx, p, i, mode, on);
		}
	}
}

void gui_menu_drawing_policy::draw_menu(OGL_draw_context* ctx, const gui_dynamic_menu_provider* p) const
{
	if (p->empty())
		return;
	const Bbox2 m = m_layout->menu_bounds(p);
	const int l = (int)m.left, b = (int)m.bottom, r = (int)m.right, t = (int)m.top;
	// Popups are drawn 11 units wider on each side and 13 lower than the menu's rectangle, while
	// the top edge stays put. Hit tests use the plain rectangle, so this border does not react to
	// the mouse.
	if (m_layout->get_orientation() == gui_menu_layout_policy::vertical || p->get_parent())
		gui_plot_resource(ctx, "menu_popup_body.png", l - gui_menu_layout_policy::k_body_outset_sides,
			b - gui_menu_layout_policy::k_body_outset_below, r + gui_menu_layout_policy::k_body_outset_sides, t, 0, 0,
			1, 1, 3, 3, 0, 51, 1.0f, 0);
	else
		gui_plot_resource(ctx, "menu_top_level_bg.png", l, b, r, t, 0, 0, 1, 2, 3, 4, 0, 51, 1.0f, 0);
}

void gui_menu_drawing_policy::draw_menu_item(OGL_draw_context* ctx, const gui_dynamic_menu_provider* p, int i,
	mouse_mode mode, bool hilite) const
{
	const Bbox2 R = m_layout->item_bounds(p, i);
	// Zero size means a bar item without a filled sub menu, or a menu that is not shown.
	if (R.left == R.right && R.bottom == R.top)
		return;
	// Painted first so that the text, check mark and arrow land on top of it.
	if (hilite || (mode == hilite_under_mouse && is_item_hilited(p, i)))
		gui_plot_resource(ctx, "menu_top_level_bg.png", R, 0, 1, 1, 2, 3, 4, 0, 51, 1.0f, 0);
	if (p->is_separator(i))
	{
		gui_plot_resource(ctx, "menu_separator_hor.png", R, 0, 0, 1, 1, 3, 3, 0, 51, 1.0f, 0);
		return;
	}
	const gui_font_style_info& style = choose_font(p, i);
	const Bbox2 I = gui_menu_layout_policy::item_inner_bounds(R);
	// Must shift by the same check column that min_width reserves, or the title would run into the
	// check mark.
	const double text_left = I.left + (p->has_check() ? gui_menu_layout_policy::k_check_column : 0);
	// An empty style has no font; aligning through it would crash (the text itself draws nothing).
	OGL_font* f = style.get_main_font();
	// The baseline is held at or below the top of the inner box, for fonts too tall for the item.
	const float y = f ? std::min(f->aligned_y_for_box((float)I.bottom, (float)I.top), (float)I.top) : (float)I.bottom;
	const float width = (float)std::abs(I.right - text_left);
	gui_draw_styled_text(ctx, &style, (float)text_left, y, p->get_title(i), 0.0f, width, 0, 1.0f);
	if (p->is_checked(i))
		gui_plot_resource(ctx, "menu_checked.png", I, 0, 0, 1, 1, 0, 1, 1, 51, 1.0f, 0);
	// An item with an arrow never shows its shortcut, since right_column_width reserves room for
	// only one of them.
	if (p->has_sub_menu_arrow(i))
		gui_plot_resource(ctx, "menu_right_arrow.png", I, 0, 0, 1, 1, 2, 1, 1, 51, 1.0f, 0);
	else if (const std::string s = p->get_shortcut(i); !s.empty())
		gui_draw_styled_text(ctx, &style, (float)I.right, y, s, 0.0f, width, 2, 1.0f);
}
