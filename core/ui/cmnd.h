#pragma once
// The table of every command the program can execute. A command is an index with a
// '/'-separated name such as "sim/operation/quit" and an English description. Presses,
// holds and releases go first to every observer, then to the command's one handler.
// Main thread only.
#include <map>
#include <set>
#include <string>
#include <vector>

typedef int cmnd_t;
typedef int cmnd_use_t;
typedef int solo_id;

// Built-in commands, in table order.
enum : cmnd_t
{
	cmnd_nothing = 0,
	cmnd_quit = 1,
	cmnd_scrshot = 2,
	cmnd_menu = 3,
	cmnd_make_icons = 4,
	cmnd_make_single_icon = 5,
	cmnd_make_all_missing_icons = 6,
};

// Receives the events of the commands it handles; the base does nothing.
class cmnd_handler
{
public:
	virtual void handle_press(cmnd_t cmnd) {}
	virtual void handle_hold(cmnd_t cmnd, float seconds_held, float frame_period) {}
	virtual void handle_release(cmnd_t cmnd) {}
	virtual ~cmnd_handler() = default;
};

// Sees the events of every command, before the handler.
class cmnd_observer
{
public:
	virtual void cmnd_press(cmnd_t cmnd) = 0;
	virtual void cmnd_hold(cmnd_t cmnd, float seconds_held, float frame_period) = 0;
	virtual void cmnd_release(cmnd_t cmnd) = 0;
	virtual ~cmnd_observer() = default;
};

// Bit masks per id: a default mask and the ids whose mask differs from it.
template <typename Id> struct solo_flag_helper
{
	int default_mask = 0;
	std::map<Id, int> masks;

	int get(Id id) const
	{
		auto it = masks.find(id);
		return it == masks.end() ? default_mask : it->second;
	}
	void solo_all(int bit)
	{
		default_mask = bit;
		for (auto it = masks.begin(); it != masks.end();)
		{
			it->second |= bit;
			it = it->second == default_mask ? masks.erase(it) : std::next(it);
		}
	}
	void unsolo_all(int bit)
	{
		default_mask = 0;
		for (auto it = masks.begin(); it != masks.end();)
		{
			it->second &= ~bit;
			it = it->second == 0 ? masks.erase(it) : std::next(it);
		}
	}
	void set(Id id, int mask)
	{
		if (mask == default_mask)
			masks.erase(id);
		else
			masks[id] = mask;
	}
	void solo_one(Id id, int bit) { set(id, get(id) | bit); }
	void unsolo_one(Id id, int bit) { set(id, get(id) & ~bit); }
};

extern solo_flag_helper<cmnd_t> s_solo_flag_helper;

class cmnd_class
{
public:
	// Creates the built-in commands; command 0 is "sim/none/none".
	cmnd_class();

	// Events. The solo id is carried for callers and not consulted. Ids outside the
	// table are ignored.
	void send_press(cmnd_t cmnd, solo_id solo = 0);
	// Presses first when the command is not down.
	void send_hold(cmnd_t cmnd, solo_id solo = 0);
	// Notifies even when the command was not down.
	void send_release(cmnd_t cmnd, solo_id solo = 0);
	// Press, hold and release in a row (menu items, command buttons).
	void single_press(cmnd_t cmnd, solo_id solo = 0);

	void set_cmnd_handler(cmnd_t cmnd, cmnd_handler* handler);
	void remove_cmnd_handler(cmnd_t cmnd);
	void add_cmnd_observer(cmnd_observer* observer);
	void remove_cmnd_observer(cmnd_observer* observer);

	// Presses not yet matched by a release; 0 outside the table.
	int get_press_count(cmnd_t cmnd) const;
	// Real time of the press that put the command down.
	float get_press_time(cmnd_t cmnd) const;

	// Aliases first, then the first command with exactly this name, else fallback.
	cmnd_t get_cmnd_by_name(const std::string& name, cmnd_t fallback) const;
	void alias_cmd(const std::string& name, cmnd_t cmnd);
	// Appends a command made at run time and returns its id; duplicate names are allowed.
	cmnd_t add_cmd(const std::string& name, const std::string& description);
	void set_cmd_description(const std::string& name, const std::string& description);
	std::vector<cmnd_t> get_dynamically_created_commands() const;
	bool cmd_is_dynamically_created(cmnd_t cmnd) const;

	int count() const { return static_cast<int>(m_names.size()); }
	// "" for an id outside the table.
	const std::string& get_cmnd_name(cmnd_t id) const;
	cmnd_use_t get_cmnd_use(cmnd_t id) const;
	// The description translated to the current language; "" outside the table.
	std::string get_cmnd_desc_tran(cmnd_t id) const;
	// Looks every description up once, so that missing translations get logged.
	void try_all_desc_translations() const;

	// Replaces out with the distinct next path components (each up to and including
	// the next "/") of the names under prefix, in order of first appearance.
	void get_cmds_in_path(const std::string& prefix, std::vector<std::string>& out) const;
	// Replaces out with the names, in table order, that contain every word of filter
	// (case-insensitive); an empty filter lists every command.
	void get_cmnds_by_filter(const std::string& filter, std::vector<std::string>& out) const;
	// Extends text to the longest common prefix of the names that start with it; false,
	// leaving text, when none does.
	bool tab_complete_cmnd(std::string& text) const;

	// Solo masks.
	void solo_all_cmnds(solo_id id);
	void unsolo_all_cmnds(solo_id id);
	void solo_one_cmnd(cmnd_t cmnd, solo_id id);
	void unsolo_one_cmnd(cmnd_t cmnd, solo_id id);
	int get_solo_mask(cmnd_t cmnd) const;

private:
	bool valid(cmnd_t id) const { return id >= 0 && id < count(); }
	template <typename F> void notify_observers(F&& call);

	std::vector<std::string> m_enum_names;
	std::vector<std::string> m_names;
	std::vector<std::string> m_descriptions;
	std::vector<cmnd_use_t> m_uses;
	std::vector<cmnd_handler*> m_handlers;
	std::vector<int> m_press_counts;
	std::vector<float> m_press_times;
	std::map<std::string, cmnd_t> m_aliases;
	std::set<cmnd_observer*> m_observers;
};

extern cmnd_class cmnd;

// What "--cmnds" prints, answered from the registry (UTL_set_cmnds_lister).
void list_cmnds(const std::string& value, std::string& out);

// Registers the "<cmnd>" slot type and the "command <cmnd>" console commands; installed into
// the console at start-up (CLI_set_framework_commands).
void CLI_commands_init();

// What the console's built-in commands need of the framework (CLI_set_framework_services).
struct CLI_framework_services;
CLI_framework_services cmnd_cli_framework_services();
