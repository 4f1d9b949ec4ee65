/*
 * Resolves opaque menu handles to providers in a tree and fires the command or function behind a
 * picked item. Each handle-based call searches from the provider it is called on down through the
 * sub menus, then acts on the one found, so a handle above or beside that provider is not found.
 * An item's enabled, checked and shortcut values are copies which update() refreshes, and both
 * display and firing read those copies.
 */
#include "core/GUI/gui_menu.h"

#include "core/GUI/gui_callbacks.h"
#include "core/ui/cmnd.h"
#include "core/ui/keys.h"

namespace {
std::string menu_title_to_draw(const std::string& title) { return title == "<Aircraft>" ? "Aircraft" : title; }
} // namespace

void* gui_dynamic_menu_provider::get_root_menu()
{
	gui_dynamic_menu_provider* p = this;
	while (p->get_parent())
		p = p->get_parent();
	return p;
}

gui_dynamic_menu_provider* gui_dynamic_menu_provider::recursive_find_handle(void* handle)
{
	// Handles must be the address as a gui_dynamic_menu_provider, which get_root_menu and
	// get_nth_menu_item hand out; the comparison is on the raw pointer.
	if (handle == static_cast<void*>(this))
		return this;
	const int n = size();
	for (int i = 0; i < n; ++i)
		if (gui_dynamic_menu_provider* sub = get_sub_menu(i))
			if (gui_dynamic_menu_provider* found = sub->recursive_find_handle(handle))
				return found;
	return nullptr;
}

bool gui_dynamic_menu_provider::has_check() const
{
	const int n = size();
	for (int i = 0; i < n; ++i)
		if (is_checked(i))
			return true;
	return false;
}

void gui_dynamic_menu_provider::update_menu(void* handle)
{
	if (gui_dynamic_menu_provider* p = recursive_find_handle(handle))
		p->update();
}

int gui_dynamic_menu_provider::count_menu_items(void* handle)
{
	gui_dynamic_menu_provider* p = recursive_find_handle(handle);
	return p ? p->size() : 0;
}

void gui_dynamic_menu_provider::get_nth_menu_item(void* handle, int index, menu_info& out)
{
	gui_dynamic_menu_provider* p = recursive_find_handle(handle);
	// An unknown handle leaves out as the caller passed it. The index is passed on unchecked, so
	// it must be below count_menu_items.
	if (!p)
		return;
	out.title = p->get_title(index);
	out.shortcut = p->get_shortcut(index);
	out.enabled = p->is_enabled(index);
	out.checked = p->is_checked(index);
	out.sub_menu = p->get_sub_menu(index);
}

void gui_dynamic_menu_provider::pick_menu_item(void* handle, int index)
{
	if (gui_dynamic_menu_provider* p = recursive_find_handle(handle))
		p->handle_selection(index);
}

std::string gui_menu_item::get_title_to_draw() const { return menu_title_to_draw(title); }

void gui_menu_item::fire_command(fire_command_timing timing) const
{
	// Items start out disabled, so one does nothing until update() or its builder enables it.
	if (command == 0 || command >= cmnd.count() || title == "-" || !enabled)
		return;
	if (command == -1)
	{
		// The stored function runs at once, whichever timing was asked for.
		if (function)
			function();
		return;
	}
	if (command < 0)
		return;
	if (timing == fire_deferred)
	{
		// The command is captured by value, so the deferred call does not depend on this item
		// still existing.
		const cmnd_t c = command;
		gui_deferred_call::defer_call([c] { cmnd.single_press(c, 0); });
	}
	else
		cmnd.single_press(command, 0);
}

gui_menu::gui_menu(const gui_menubar_policy_provider* policy_provider, gui_menu* parent)
	: gui_dynamic_menu_provider(parent), policy(policy_provider)
{
}

void gui_menu::pick_menu_item(void* handle, int index)
{
	// Unlike the base version, this checks the index and fires at once instead of through the
	// deferred handle_selection. The cast gives null for an unknown handle or another kind of
	// provider.
	if (auto* m = dynamic_cast<gui_menu*>(recursive_find_handle(handle)))
		if (index >= 0 && index < m->size())
			m->items[index].fire_command(gui_menu_item::fire_now);
}

void gui_menu::update()
{
	for (gui_menu_item& it : items)
	{
		// Without a policy every item becomes enabled and unchecked.
		it.enabled = policy ? policy->cmnd_is_enabled(it.command) : true;
		it.checked = policy ? policy->cmnd_is_checked(it.command) : false;
		it.shortcut = keys.get_key_for_cmnd(it.command);
	}
}

gui_dynamic_menu_provider* gui_menu::get_sub_menu(int i) { return items[i].sub_menu; }
const gui_dynamic_menu_provider* gui_menu::get_sub_menu(int i) const { return items[i].sub_menu; }

void gui_menu::handle_selection(int i) { items[i].fire_command(gui_menu_item::fire_deferred); }
void gui_menu::handle_double_click(int i) { items[i].fire_command(gui_menu_item::fire_deferred); }

std::vector<std::unique_ptr<gui_menu>> stupid_construct_move_only_menu_vec(gui_menubar_policy_provider* policy)
{
	std::vector<std::unique_ptr<gui_menu>> v;
	v.push_back(std::make_unique<gui_menu>(policy, nullptr));
	return v;
}

int YQPHandleMenu(int) { return 1; }
int YQPMenuItemEnabled(long, int) { return 1; }
int YQPCheckMenu(int, int, int*) { return 1; }
