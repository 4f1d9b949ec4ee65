#pragma once
// The command tree beside the widget tree and the keyboard focus on it: a chain of focused-child
// links from the root commander down to the commander holding the focus. Keys enter at the root
// and are offered to the deepest focused commander first, then to each ancestor in turn.
#include <string>
#include <vector>

#include "core/CLI/CLI_base.h"

// Game-controller buttons; 1 to 4 are the four directions.
enum controller_button : int;

class gui_commander;

// Told about every focus move made through try_take_focus, give_up_focus, move_my_focus_to and
// set_latent_focus_to. Live listeners form one list; the newest hears first.
class gui_focus_listener : public internal_dlist<gui_focus_listener>
{
public:
	~gui_focus_listener() override = default;
	virtual void on_gui_focus_changed(gui_commander* old_focus, gui_commander* new_focus) = 0;
};

// Key filter mask bits: the key classes a commander's own handler accepts.
enum gui_key_filter : int
{
	gui_kf_tab = 0x1,
	gui_kf_return = 0x2,
	gui_kf_delete = 0x4,
	gui_kf_escape = 0x8,
	gui_kf_arrows = 0x10,
	gui_kf_letters = 0x20,
	gui_kf_digits = 0x40,
	gui_kf_plus_minus = 0x80,
	gui_kf_space = 0x100,
	gui_kf_other_text = 0x200,
	gui_kf_clipboard = 0x400,
	gui_kf_other_keys = 0x800,
	gui_kf_all = 0xFFF,
	gui_kf_wants_vr_keyboard = 0x1000, // not a key class
	gui_kf_minus_only = 0x2000,
};

class gui_commander
{
public:
	explicit gui_commander(gui_commander* parent = nullptr) : m_command_parent(parent) {}
	gui_commander(const gui_commander&) = delete;
	gui_commander& operator=(const gui_commander&) = delete;
	virtual ~gui_commander();

	virtual std::string command_debug_name() = 0;
	virtual bool can_take_focus() = 0;
	virtual bool can_be_in_focus_chain() = 0;
	virtual bool wants_vr_keyboard() const { return (m_key_filter_mask & gui_kf_wants_vr_keyboard) != 0; }
	// Fills the vector with this commander's command children.
	virtual void debug_get_all_children(std::vector<gui_commander*>& out) = 0;
	// True when consumed.
	virtual bool handle_controller_input(controller_button button, int flags) = 0;
	virtual bool handle_keyboard_input(int char_code, int virtual_key, int flags) = 0;
	virtual void will_lose_focus() = 0;
	virtual bool recursive_dispatch_controller_input(controller_button button, int flags);
	virtual bool recursive_dispatch_keyboard_input(int char_code, int virtual_key, int flags);

	gui_commander* get_command_parent() const { return m_command_parent; }
	gui_commander* get_focused_child() const { return m_focused_child; }
	// Moving a commander cuts a focus chain that ran through it: the focus falls back to the
	// nearest old ancestor that can take it, without telling the listeners.
	void set_command_parent(gui_commander* parent);

	static void set_root(gui_commander* root);
	static gui_commander* get_root() { return s_root; }
	// The last member of the focus chain; null without a root.
	static gui_commander* get_command_focus();
	// The end of the focused-child links starting here (this commander when it has none).
	gui_commander* get_latent_focus();
	bool is_in_focus_chain() const;
	bool has_focus() const { return m_focused_child == nullptr && is_in_focus_chain(); }

	bool try_take_focus();
	void give_up_focus();
	// target: a command descendant, or null to drop the remembered link of a branch off the chain.
	bool move_my_focus_to(gui_commander* target);
	void set_latent_focus_to(gui_commander* target);

	// False without a root: the window then runs its own key bindings.
	static bool dispatch_keyboard_input(int char_code, int virtual_key, int flags);
	static bool dispatch_controller_input(controller_button button, int flags);

	int get_key_filter_mask() const { return m_key_filter_mask; }
	void set_key_filter_mask(int mask) { m_key_filter_mask = mask; }
	bool key_passes_kf_mask(int char_code, int virtual_key, int flags) const;
	// The class bit of a key event (the first rule that applies); minus gives 0x80.
	static int key_class(int char_code, int virtual_key, int flags);

	// No root and no focus listeners (tests).
	static void reset_for_tests();

	static void validate();
	// Prints the command tree to standard output: '*' on the active chain, '+' for the remembered
	// focused child of a commander off it.
	static void debug_dump_command_hierarchy();

protected:
	// Leaves the active chain (or the parent's remembered link) without changing the command
	// parent. Subclasses call it from their destructors while their handlers can still run.
	void cut_out_of_focus_chain();

private:
	// Every ancestor can be in the focus chain and the topmost is the root.
	bool chain_reaches_root();
	// Takes the focus (links, will_lose_focus, listeners); the conditions were checked.
	void take_focus_now();
	static void notify_focus_changed(gui_commander* old_focus, gui_commander* new_focus);
	static void validate_recursive(gui_commander* c);
	static void dump_recursive(gui_commander* c, int depth);

	gui_commander* m_command_parent = nullptr;
	gui_commander* m_focused_child = nullptr;
	int m_key_filter_mask = gui_kf_all;
	bool m_dying = false;

	static gui_commander* s_root;
};
