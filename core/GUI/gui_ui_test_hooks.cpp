/*
 * Serves the console's UI test commands through one object that keeps no data of its own. Widget
 * searches start at the root widget on each call and append their matches to the caller's list,
 * while searches by name run over the controllers and then the floating windows outside their
 * tree. A press can take two routes: click_down calls a chosen widget directly and defer_click_up
 * releases it later, or the mouse_ methods send an event with a position to the dispatcher.
 * Without a root controller or a window manager the searches yield nothing instead of failing.
 */
#include "core/GUI/gui_ui_test_hooks.h"

#include <algorithm>

#include "core/CLI/CLI_ui_widgets.h"
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_callbacks.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_transition_container.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/files/case_map.h"
#include "core/types/hl_string.h"

namespace {

using widget_list = llvm::SmallVectorImpl<gui_widget*>;

gui_widget* root_widget()
{
	gui_widget_controller* c = gui_widget_controller::get_root_controller();
	return c ? c->get_root_widget() : nullptr;
}

// Only the yes or no is used: a widget at zero opacity, or clipped to nothing by its ancestors,
// counts as not visible.
bool is_visible(const gui_widget* w)
{
	int b[4];
	return w->get_visible_bounds(b);
}

// Appends to out without clearing it, so one list can gather the results of several walks. A
// predicate that looks at out also sees what the same walk has added so far.
template <typename Pred> void walk(Pred pred, widget_list& out)
{
	if (gui_widget* root = root_widget())
		root->find_if(pred, out);
}

bool listed(const widget_list& out, const gui_widget* w) { return std::find(out.begin(), out.end(), w) != out.end(); }

// Controllers named name (any case), the tree from the root controller, parents first.
void find_wcs(gui_widget_controller* c, const std::string& name, std::vector<gui_widget_controller*>& out)
{
	if (iequals(c->get_debug_name(), name))
		out.push_back(c);
	for (gui_widget_controller* child : c->get_child_controllers())
		find_wcs(child, name, out);
}

bool in_tree_of(gui_widget_controller* c, const gui_widget_controller* root)
{
	for (; c; c = c->get_parent_controller())
		if (c == root)
			return true;
	return false;
}

std::vector<gui_widget_controller*> get_wcs_by_debug_name(const std::string& name)
{
	std::vector<gui_widget_controller*> out;
	gui_widget_controller* root = gui_widget_controller::get_root_controller();
	if (!root)
		return out;
	// Tree matches come first, so a caller that takes the front entry prefers them to matches in
	// detached windows. The in_tree_of test below keeps an attached window from being listed
	// twice.
	find_wcs(root, name, out);
	// A hidden floating window leaves the controller tree but its screen still exists: the
	// windows outside the tree are searched after it.
	if (g_window_mgr)
		for (gui_floating_window_controller* w : g_window_mgr->get_window_controllers())
			if (!in_tree_of(w, root))
				find_wcs(w, name, out);
	return out;
}

gui_widget_controller* get_topmost_parent_window(gui_widget_controller* c)
{
	if (!g_window_mgr)
		return nullptr;
	// The climb starts at c itself and stops at the first controller the manager knows as a
	// window.
	for (; c; c = c->get_parent_controller())
		if (g_window_mgr->has_window(c))
			return c;
	return nullptr;
}

// The window of the first controller named name, or null.
gui_widget_controller* screen_window(const std::string& name)
{
	std::vector<gui_widget_controller*> wcs = get_wcs_by_debug_name(name);
	return wcs.empty() ? nullptr : get_topmost_parent_window(wcs.front());
}

// Takes the first match in the map's key order. The box handed back points into items, so the map
// must outlive its use.
bool matches_item(const std::map<std::string, Bbox2>& items, cli_text_matcher m, const std::string& text,
	const std::string& lower, const Bbox2** box)
{
	for (const auto& [item, b] : items)
		if (!cli_is_placeholder_item(item) && m(item, text, lower))
		{
			if (box)
				*box = &b;
			return true;
		}
	return false;
}

class gui_ui_test_widgets final : public cli_ui_widgets
{
public:
	void get_widgets_by_text(const std::string& text, const std::string& scope, widget_list& out) override
	{
		const std::string lower = to_lowercase(text);
		const std::string lower_scope = to_lowercase(scope);
		// Each matcher covers the whole tree before the next one starts, so matches of earlier
		// matchers stand first in out. The listed test stops a later matcher from adding the same
		// widget again.
		for (cli_text_matcher m : text_matchers)
			walk(
				[&](gui_widget* w) {
					if (listed(out, w) || !is_visible(w))
						return false;
					// The scope may match the widget's own name or that of its nearest controller;
					// an empty scope admits every widget.
					if (!lower_scope.empty() && !icontains(w->command_debug_name(), lower_scope))
					{
						gui_widget_controller* c = w->get_owning_controller();
						if (!c || !icontains(c->get_debug_name(), lower_scope))
							return false;
					}
					return m(w->get_text(), text, lower) ||
						matches_item(w->get_synthetic_click_items(), m, text, lower, nullptr);
				},
				out);
		// Help tips and picture names may list a widget again: commands count every entry.
		walk([&](gui_widget* w) { return is_visible(w) && icontains(w->get_own_help_tip(), text); }, out);
		walk(
			[&](gui_widget* w) {
				auto* b = dynamic_cast<gui_basic_button*>(w);
				return b && is_visible(w) && icontains(b->get_resource(), text);
			},
			out);
		// Text boxes are also found by their debug identifier. They are collected once and then
		// tried against each matcher; the cast relies on get_text_boxes listing nothing but
		// gui_edit_text.
		llvm::SmallVector<gui_widget*, 8> boxes;
		get_text_boxes(boxes);
		for (cli_text_matcher m : text_matchers)
			for (gui_widget* f : boxes)
				if (!listed(out, f) && is_visible(f) &&
					m(static_cast<gui_edit_text*>(f)->get_debug_identifier(), text, lower))
					out.push_back(f);
	}

	void get_toggles(const std::string& text, widget_list& out) override
	{
		walk(
			[&](gui_widget* w) {
				return dynamic_cast<gui_toggle_button*>(w) && is_visible(w) && icontains(w->get_text(), text);
			},
			out);
	}

	int count_wcs_by_debug_name(const std::string& name) override { return (int)get_wcs_by_debug_name(name).size(); }

	cli_screen_state get_screen_state(const std::string& name) override
	{
		cli_screen_state s;
		if (gui_widget_controller* w = screen_window(name))
		{
			// Set for a hidden window too, because the name search covers windows outside the
			// tree. With no window found the state keeps its defaults.
			s.in_hierarchy = true;
			s.visible = g_window_mgr->window_is_visible(w);
			s.popped_out = g_window_mgr->window_is_popped_out(w);
		}
		return s;
	}

	bool pop_out(const std::string& name) override
	{
		gui_widget_controller* w = screen_window(name);
		if (!w || !g_window_mgr->window_is_visible(w))
			return false;
		g_window_mgr->set_window_positioning_mode(w, 4, -1);
		return true;
	}

	std::string get_text(gui_widget* w) override { return w->get_text(); }
	bool is_window_frame(gui_widget* w) override { return dynamic_cast<gui_floating_window_frame*>(w) != nullptr; }

	// Gives 1 or 0 for a button and -1 for a widget that is not one, so a caller can tell
	// "disabled" from "not applicable". is_on follows the same scheme.
	int is_enabled(gui_widget* w) override
	{
		auto* b = dynamic_cast<gui_basic_button*>(w);
		return b ? (b->is_enabled() != 0) : -1;
	}

	int is_on(gui_widget* w) override
	{
		auto* b = dynamic_cast<gui_basic_button*>(w);
		return b ? (b->is_on() != 0) : -1;
	}

	std::string place_name(gui_widget* w) override
	{
		if (gui_widget_controller* c = w->get_owning_controller())
			return c->get_debug_name() + "->" + w->command_debug_name();
		return w->command_debug_name();
	}

	std::pair<double, double> get_click_point(gui_widget* w, const std::string* text) override
	{
		// A dropdown or table entry is pressed on the entry itself (an empty text starts every entry).
		const std::map<std::string, Bbox2> items = text ? w->get_synthetic_click_items() : std::map<std::string, Bbox2>();
		if (!items.empty())
		{
			const std::string lower = to_lowercase(*text);
			const Bbox2* box = nullptr;
			// An earlier matcher wins over a later one, whatever the order of the entries. A box
			// from 10 to 30 across and 20 to 60 up gives the point (20, 40).
			for (cli_text_matcher m : text_matchers)
				if (matches_item(items, m, *text, lower, &box))
					return {(box->left + box->right) * 0.5, (box->bottom + box->top) * 0.5};
		}
		// Reached when no text was given, the widget has no entries or none of them matched: the
		// press then goes to the middle of the whole widget.
		const Bbox2 b = w->get_bounds();
		return {(b.left + b.right) * 0.5, (b.bottom + b.top) * 0.5};
	}

	bool click_down(gui_widget* w, double x, double y, int clicks) override
	{
		return w->click_down((float)x, (float)y, 0, clicks) == gui_ate_it;
	}

	void defer_click_up(const cli_widget_ref& w, double x, double y) override
	{
		// The closure keeps its own copy of the reference, not a raw pointer, because the press
		// may destroy the widget before the release runs. In that case the release is dropped.
		gui_deferred_call::defer_call([ref = w, x, y] {
			if (gui_widget* target = ref.get())
				target->click_up((float)x, (float)y, 0);
		});
	}

	bool transitions_running() override
	{
		llvm::SmallVector<gui_widget*, 4> running;
		// Transitions in hidden parts of the tree count as well, as visibility is not tested here.
		walk(
			[](gui_widget* w) {
				auto* t = dynamic_cast<gui_transition_container*>(w);
				return t && !t->finished();
			},
			running);
		return !running.empty();
	}

	void mouse_down(double x, double y, double time) override
	{
		gui_event_dispatcher::event_mouse_down(event(x, y, time), 1);
	}
	void mouse_drag(double x, double y, double time) override
	{
		gui_event_dispatcher::event_mouse_drag(event(x, y, time));
	}
	void mouse_up(double x, double y, double time) override { gui_event_dispatcher::event_mouse_up(event(x, y, time)); }

	void get_text_box_ids(std::vector<std::string>& out) override
	{
		llvm::SmallVector<gui_widget*, 8> boxes;
		get_text_boxes(boxes);
		for (gui_widget* f : boxes)
			out.push_back(static_cast<gui_edit_text*>(f)->get_debug_identifier());
	}

	void get_button_rows(std::vector<std::pair<std::string, std::string>>& out) override
	{
		llvm::SmallVector<gui_widget*, 8> buttons;
		walk([](gui_widget* w) { return dynamic_cast<gui_basic_button*>(w) && is_visible(w); }, buttons);
		for (gui_widget* w : buttons)
		{
			std::string label = w->get_text();
			// A button without text is listed under its picture name instead.
			if (label.empty())
				label = static_cast<gui_basic_button*>(w)->get_resource();
			out.emplace_back(label, w->get_own_help_tip());
		}
	}

private:
	static void get_text_boxes(widget_list& out)
	{
		walk([](gui_widget* w) { return dynamic_cast<gui_edit_text*>(w) && is_visible(w); }, out);
	}

	static click_event_info_t event(double x, double y, double time)
	{
		click_event_info_t info;
		info.x = (float)x;
		info.y = (float)y;
		// Each event made here stands for button 0 and forms a batch of its own.
		info.button = 0;
		info.last_of_batch = 1;
		info.time = time;
		return info;
	}
};

// Has static storage, so the pointer given to the console stays valid after the install function
// returns.
gui_ui_test_widgets s_gui_ui_test_widgets;

} // namespace

void gui_install_ui_test_hooks() { CLI_set_ui_widgets(&s_gui_ui_test_widgets); }

void gui_remove_ui_test_hooks() { CLI_set_ui_widgets(nullptr); }
