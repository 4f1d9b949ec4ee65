#pragma once
// Geometry and painting of menus, for the menu bar and the dropdown list alike. The layout policy
// keeps the open ("shown") menus with their rectangles in internal coordinates (x from the bounds'
// left, y from the bounds' top, menus growing downwards from 0) and answers hit tests; the drawing
// policy paints the shown menus with the menu images. Neither is a widget: the owner feeds them its
// bounds and visible rectangle and asks them to paint in its own draw.
#include <string>
#include <utility>
#include <vector>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_types.h"

class gui_dynamic_menu_provider;
class OGL_draw_context;
class OGL_font;

struct Point2
{
	double x = 0.0, y = 0.0;
};

class gui_menu_layout_policy
{
public:
	enum orientation : int
	{
		horizontal = 0,  // the root is a bar of side-by-side items
		vertical = 1,    // every menu is a column
	};
	enum fill : int
	{
		fill_none = 0,
		fill_all = 1,   // every menu at least as wide as the visible rectangle
		fill_root = 2,  // only the root
	};

	static constexpr int k_title_padding = 24;
	static constexpr int k_right_column_gap = 18;
	static constexpr int k_check_column = 14;
	static constexpr int k_item_height_padding = 6;
	static constexpr int k_bar_height_padding = 12;
	static constexpr int padding_sides_bx = 12;
	static constexpr int k_padding_top_bottom = 3;
	static constexpr int k_body_outset_sides = 11;
	static constexpr int k_body_outset_below = 13;

	gui_menu_layout_policy(orientation o, fill f, gui_dynamic_menu_provider* root, gui_font_style style);

	// Refreshes every shown menu; true (and laid out again from the visible rectangle) when some
	// menu's item count changed.
	bool update(const Bbox2& bounds, const Bbox2& visible);
	void repack(const Bbox2& r);
	void show(gui_dynamic_menu_provider* p);
	bool visible(const gui_dynamic_menu_provider* p) const;
	void hide(gui_dynamic_menu_provider* p);
	// Closes every open chain below p; p stays.
	void close_to(gui_dynamic_menu_provider* p);
	void close_to_root();

	bool menu_visible_at(const Point2& pt) const;
	// (null, -1) when no item lies there; separators are returned like other items.
	std::pair<gui_dynamic_menu_provider*, int> find_item_under_mouse(const Point2& pt) const;

	// Screen coordinates; all zero for a provider not shown.
	Bbox2 menu_bounds(const gui_dynamic_menu_provider* p) const;
	Bbox2 item_bounds(const gui_dynamic_menu_provider* p, int i) const;
	Bbox2 menu_bounds_internal(gui_dynamic_menu_provider* p) const;
	Bbox2 item_bounds_internal(const std::pair<gui_dynamic_menu_provider*, Bbox2>& entry, int i) const;
	Bbox2 translate_internal_origin_to_real_bounds(const Bbox2& r) const;
	static Bbox2 item_inner_bounds(const Bbox2& r);
	Bbox2 item_text_bounds(const gui_dynamic_menu_provider* p, const Bbox2& item) const;

	int min_width(const gui_dynamic_menu_provider* p, OGL_font* font, orientation o) const;
	int min_width(const gui_dynamic_menu_provider* p, int i, OGL_font* font, bool needs_sub_menu) const;
	int main_width(const gui_dynamic_menu_provider* p, int i, OGL_font* font) const;
	int right_column_width(const gui_dynamic_menu_provider* p, int i, OGL_font* font) const;
	int height(const gui_dynamic_menu_provider* p, int i, OGL_font* font, bool bar) const;
	static int text_height(OGL_font* font, bool bar);
	int total_height(const gui_dynamic_menu_provider* p) const;
	bool display_horizontal(const gui_dynamic_menu_provider* p, orientation o) const;

	OGL_font* font() const;
	const gui_font_style_info& get_font_style() const { return m_style; }
	gui_dynamic_menu_provider* get_root() const { return m_root; }
	orientation get_orientation() const { return m_orientation; }
	const Bbox2& get_visible() const { return m_visible; }
	const Bbox2& get_bounds() const { return m_bounds; }
	const std::vector<std::pair<gui_dynamic_menu_provider*, Bbox2>>& shown() const { return m_shown; }
	std::vector<std::pair<gui_dynamic_menu_provider*, Bbox2>>& shown() { return m_shown; }

	static int separator_height();
	static int arrow_width();

private:
	void relayout();

	gui_dynamic_menu_provider* m_root;
	orientation m_orientation;
	std::vector<std::pair<gui_dynamic_menu_provider*, Bbox2>> m_shown;
	Bbox2 m_visible;
	Bbox2 m_bounds;
	gui_font_style_info m_style;
	fill m_fill;
};

// The index of the parent's first item whose sub menu is the child, or the parent's item count.
int index_in_parent(const gui_dynamic_menu_provider* parent, const gui_dynamic_menu_provider* child);

class gui_menu_drawing_policy
{
public:
	enum mouse_mode : int
	{
		hilite_under_mouse = 0,  // also an enabled item under the mouse and an item whose sub menu shows
		hilite_given_item = 1,
	};

	gui_menu_drawing_policy(const gui_menu_layout_policy* layout, gui_font_style enabled, gui_font_style disabled);

	void draw(OGL_draw_context* ctx, mouse_mode mode, std::pair<gui_dynamic_menu_provider*, int> hilite) const;
	void draw_menu(OGL_draw_context* ctx, const gui_dynamic_menu_provider* p) const;
	void draw_menu_item(OGL_draw_context* ctx, const gui_dynamic_menu_provider* p, int i, mouse_mode mode,
		bool hilite) const;
	bool is_item_hilited(const gui_dynamic_menu_provider* p, int i) const;
	const gui_font_style_info& choose_font(const gui_dynamic_menu_provider* p, int i) const;

private:
	const gui_menu_layout_policy* m_layout;
	gui_font_style_info m_enabled;
	gui_font_style_info m_disabled;
};
