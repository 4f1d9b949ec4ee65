#pragma once
// Menus as one data model shared by the menu bar and the dropdown list: a tree of providers, each
// a list of items with a title, shortcut, enabled and checked flags and an optional sub menu.
// The concrete gui_menu fires commands of the command registry or stored functions.
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef int cmnd_t;

// The handle-based view of a menu tree; menus are opaque handles.
class gui_text_menu_provider
{
public:
	struct menu_info
	{
		std::string title;
		std::string shortcut;
		bool enabled = false;
		bool checked = false;
		void* sub_menu = nullptr;
	};

	virtual void* get_root_menu() = 0;
	virtual void update_menu(void* handle) = 0;
	virtual int count_menu_items(void* handle) = 0;
	virtual void get_nth_menu_item(void* handle, int index, menu_info& out) = 0;
	virtual void pick_menu_item(void* handle, int index) = 0;
	virtual ~gui_text_menu_provider() = default;
};

// A menu whose handle is its own address; sub menus are further providers.
class gui_dynamic_menu_provider : public gui_text_menu_provider
{
public:
	explicit gui_dynamic_menu_provider(gui_dynamic_menu_provider* parent = nullptr) : m_parent(parent) {}

	// Over the tree: the handle finds the provider, unknown handles do nothing (0 items).
	void* get_root_menu() override;
	void update_menu(void* handle) override;
	int count_menu_items(void* handle) override;
	void get_nth_menu_item(void* handle, int index, menu_info& out) override;
	void pick_menu_item(void* handle, int index) override;

	// Refreshes the items before they are shown.
	virtual void update() = 0;
	virtual int size() const = 0;
	virtual bool empty() const { return size() == 0; }
	virtual bool is_separator(int i) const = 0;
	virtual std::string get_title(int i) const = 0;
	virtual std::string get_shortcut(int i) const = 0;
	virtual bool is_enabled(int i) const = 0;
	virtual bool is_checked(int i) const = 0;
	virtual bool has_sub_menu_arrow(int i) const = 0;
	// size() means no item is selected.
	virtual int get_selected_item() const { return size(); }
	virtual gui_dynamic_menu_provider* get_sub_menu(int i) = 0;
	virtual const gui_dynamic_menu_provider* get_sub_menu(int i) const = 0;
	virtual gui_dynamic_menu_provider* get_parent() { return m_parent; }
	virtual const gui_dynamic_menu_provider* get_parent() const { return m_parent; }
	// The user picked the item.
	virtual void handle_selection(int i) = 0;
	virtual void handle_double_click(int i) { handle_selection(i); }

	// Itself, else depth first through the sub menus in item order; null when absent.
	gui_dynamic_menu_provider* recursive_find_handle(void* handle);
	bool has_check() const;

protected:
	gui_dynamic_menu_provider* m_parent;
};

// Tells a menu whether a command is enabled or checked; the menu bar is one.
class gui_menubar_policy_provider
{
public:
	virtual ~gui_menubar_policy_provider() = default;
	virtual bool cmnd_is_checked(cmnd_t) const { return false; }
	virtual bool cmnd_is_enabled(cmnd_t) const { return true; }
};

class gui_menu;

struct gui_menu_item
{
	enum fire_command_timing : int
	{
		fire_now = 0,
		fire_deferred = 1,
	};

	std::string title;  // "-" is a separator
	gui_menu* sub_menu = nullptr;
	gui_menu* owner = nullptr;
	cmnd_t command = 0;  // 0 none, -1 the function
	std::function<void()> function;
	std::string shortcut;
	bool enabled = false;
	bool checked = false;

	std::string get_title_to_draw() const;
	// Nothing for command 0, a command outside the registry, a separator, a disabled item or an
	// empty function.
	void fire_command(fire_command_timing timing) const;
};

// A menu of the menu bar.
class gui_menu : public gui_dynamic_menu_provider
{
public:
	gui_menu(const gui_menubar_policy_provider* policy, gui_menu* parent);
	~gui_menu() override = default;

	void pick_menu_item(void* handle, int index) override;
	// Enabled, checked and shortcut of every item from the policy and the key bindings.
	void update() override;
	int size() const override { return (int)items.size(); }
	bool is_separator(int i) const override { return items[i].title == "-"; }
	std::string get_title(int i) const override { return items[i].get_title_to_draw(); }
	std::string get_shortcut(int i) const override { return items[i].shortcut; }
	bool is_enabled(int i) const override { return items[i].enabled; }
	bool is_checked(int i) const override { return items[i].checked; }
	// Items of a root menu (the bar's own row) show no arrow.
	bool has_sub_menu_arrow(int i) const override { return items[i].sub_menu && m_parent; }
	gui_dynamic_menu_provider* get_sub_menu(int i) override;
	const gui_dynamic_menu_provider* get_sub_menu(int i) const override;
	void handle_selection(int i) override;
	void handle_double_click(int i) override;

	std::vector<gui_menu_item> items;
	const gui_menubar_policy_provider* policy;
};

// One new root menu for the policy.
std::vector<std::unique_ptr<gui_menu>> stupid_construct_move_only_menu_vec(gui_menubar_policy_provider* policy);

// The plug-in menu interface; each does nothing and returns 1.
int YQPHandleMenu(int);
int YQPMenuItemEnabled(long, int);
int YQPCheckMenu(int, int, int*);
