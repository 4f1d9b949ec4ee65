#pragma once
// Keyboard focus moved without a mouse: Tab walks the focusable widgets of a scope in tree
// order; the controller's direction buttons follow links between the visible focusable widgets,
// each linked to its nearest neighbour per direction.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/GUI/gui_widget.h"

class gui_widget_controller;

class UTL_focus_map_base
{
public:
	// Bits; y grows upwards, so down is towards smaller y.
	enum dir_t : int
	{
		dir_left = 1,
		dir_down = 2,
		dir_right = 4,
		dir_up = 8
	};
	static dir_t opposite(dir_t d) { return dir_t(d == dir_left ? dir_right : d == dir_right ? dir_left : d == dir_down ? dir_up : dir_down); }

	struct node_info
	{
		int rect[4] = {};  // left, bottom, right, top
		bool enabled = false;
		int mask = 0;  // directions the node takes part in
	};

	// Rectangles and links, without knowing what the nodes are.
	template <class T>
	struct visualizer
	{
		virtual ~visualizer() = default;
		virtual void visualize_node(T node, const int* rect, bool enabled, bool has_directions) = 0;
		virtual void visualize_link(T from, const int* from_rect, T to, const int* to_rect, dir_t dir) = 0;
	};

protected:
	// The best target from src in direction k among the candidates, or -1; see the .cpp.
	static int choose_link(const node_info& src, dir_t k, const std::vector<const node_info*>& candidates);
};

template <class T>
class UTL_focus_map : public UTL_focus_map_base
{
public:
	std::map<T, node_info> nodes;
	std::map<std::pair<T, dir_t>, T> links;

	// Adds the missing links of every enabled node.
	void auto_calculate_links()
	{
		for (auto& [src, info] : nodes)
		{
			if (!info.enabled)
				continue;
			for (dir_t k : {dir_left, dir_down, dir_right, dir_up})
			{
				if (!(info.mask & k) || links.count({src, k}))
					continue;
				std::vector<T> keys;
				std::vector<const node_info*> cands;
				for (auto& [other, oinfo] : nodes)
					if (other != src && oinfo.enabled)
					{
						keys.push_back(other);
						cands.push_back(&oinfo);
					}
				int best = choose_link(info, k, cands);
				// The target must take part in links from the opposite side.
				if (best >= 0 && (cands[best]->mask & opposite(k)))
					links[{src, k}] = keys[best];
			}
		}
	}

	// Adds what this map lacks; never overwrites.
	void insert(const UTL_focus_map& other)
	{
		for (const auto& l : other.links)
			links.insert(l);
		for (const auto& n : other.nodes)
			nodes.insert(n);
	}

	// The enabled node farthest in the direction of travel; the first on ties.
	T get_start_node_for_direction(dir_t k) const
	{
		T best{};
		const node_info* bi = nullptr;
		for (const auto& [n, info] : nodes)
		{
			if (!info.enabled)
				continue;
			bool better = !bi;
			if (bi)
				switch (k)
				{
				case dir_left: better = info.rect[0] < bi->rect[0]; break;
				case dir_down: better = info.rect[1] < bi->rect[1]; break;
				case dir_right: better = info.rect[2] > bi->rect[2]; break;
				case dir_up: better = info.rect[3] > bi->rect[3]; break;
				}
			if (better)
			{
				best = n;
				bi = &info;
			}
		}
		return best;
	}

	void debug_visualize(visualizer<T>& v)
	{
		for (auto& [n, info] : nodes)
			v.visualize_node(n, info.rect, info.enabled, info.mask != 0);
		for (auto& [key, to] : links)
			v.visualize_link(key.first, nodes[key.first].rect, to, nodes[to].rect, key.second);
	}
};

class gui_focus_map : public UTL_focus_map<gui_widget*>, public UTL_focus_map_base::visualizer<gui_widget*>
{
public:
	// The debugging overlay, drawn with the current transform: node outlines coloured by state
	// (the focus reddish), link arrows coloured by direction.
	void visualize_node(gui_widget* node, const int* rect, bool enabled, bool has_directions) override;
	void visualize_link(gui_widget* from, const int* from_rect, gui_widget* to, const int* to_rect, dir_t dir) override;
	void debug_plot() { debug_visualize(*this); }

	// A node for every visible focusable widget of the subtree.
	void populate_widget_hierarchy(gui_widget* root);
	int get_focus_widgets_recursive(gui_widget* w, std::vector<gui_widget*>& out, gui_widget* root);
	// Enabled false, mask 15; nothing for a widget without a node.
	void disable_by_id(gui_widget* w);
};

// The visible part of w's bounds clipped by every ancestor up to and including root; false when
// an ancestor is fully transparent or the rectangle is empty.
bool gui_focus_visible_rect(gui_widget* w, gui_widget* root, int* out);

using gui_focus_map_hook = std::function<void(gui_widget_controller*, gui_focus_map&)>;

// Direction buttons 1..4 with the down flag (8): moves the focus along the map of root's
// visible focusable widgets. False when the input is not for it or there is nothing to focus.
bool gui_focus_map_std_nav_handler(controller_button button, int flags, gui_widget_controller* controller,
	gui_widget* root, gui_commander* fallback, const gui_focus_map_hook& add = {},
	const gui_focus_map_hook& before = {}, const gui_focus_map_hook& after = {});

// The next (or previous) focusable widget of scope in tree order, wrapping; the first when the
// focus is outside. False when scope has nothing focusable.
bool gui_tab_std_nav_handler(bool backwards, gui_widget* scope);
int get_tab_focus_widgets_recursive(gui_widget* w, std::vector<gui_widget*>& out, bool top);

// One content subtree that the directional navigation can enter (button 11 released), move
// inside and leave again.
class gui_focus_subgroup : public gui_unary_container
{
public:
	gui_focus_subgroup(int id, gui_widget* parent, const std::string& focus_image, bool focusable);
	bool can_take_focus() override { return m_focusable && count_children() > 0; }
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	bool handle_controller_input(controller_button button, int flags) override;

private:
	bool m_focusable;
};
