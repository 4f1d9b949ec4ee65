#pragma once
// The developer console: its lifecycle, the objects it serves once per frame, the
// registry of command templates and the static registration of commands.
#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/files/UTL_art_asset.h"

class CLI_output_pipe;
class CLI_command_factory;
class CLI_telnet_server;

// The console exists only in test and script runs ("--testing", "--script", "--ui_script").
bool CLI_allowed();
void CLI_init();
bool CLI_inited();
// Serves every live console object once. Main thread only.
void CLI_per_frame();
void CLI_kill();
void CLI_suspend();
void CLI_resume();
void CLI_telnet_init();
void CLI_telnet_kill();
CLI_telnet_server* CLI_get_telnet_server();

// Anything the console must call once per frame. Objects may delete themselves, or any
// other console object, from inside per_frame().
class CLI_object
{
public:
	CLI_object();
	CLI_object(const CLI_object&) = delete;
	CLI_object& operator=(const CLI_object&) = delete;
	virtual ~CLI_object();
	virtual void per_frame() = 0;
};

// Number of live console objects; for diagnostics and tests.
size_t CLI_object_count();

struct command_info_t
{
	std::vector<std::string> words;
	std::string help;
	CLI_command_factory* factory;
};

struct CLI_registered_command
{
	std::vector<std::string> words;
	std::string help;
};

// Appends a command template. The registry keeps the factory alive until the process
// ends (also after the command list is emptied), so factories must come from new; the
// same factory may be registered under several templates.
void CLI_register_command(const std::string& tmpl, CLI_command_factory* factory, const std::string& help = "");
void CLI_register_command_func(const std::string& tmpl, void (*fn)(), const std::string& help = "");
// A "<type> dump" command over an asset registry of the files layer; for UTL_art_asset_set_registrar.
void CLI_register_art_asset_dump(const std::string& command, UTL_art_asset_dump_fn dump);
std::vector<CLI_registered_command> CLI_get_registered_commands();
// The registry itself, in registration order, for the matcher.
const std::list<command_info_t>& CLI_command_list();
void CLI_unregister_builtins();

// The application framework's console commands ("command <cmnd>"): the framework installs its
// registration at start-up and CLI_init runs it right after the parser is set up. Without one
// the console starts without them. Returns the previous registration.
using CLI_registration_fn = void (*)();
CLI_registration_fn CLI_set_framework_commands(CLI_registration_fn fn);

// Registration steps of CLI_init that other parts of the console fill.
void CLI_register_builtins();
void CLI_register_ui_commands();
void CLI_register_test_setup_commands();
void CLI_register_mempool_commands();

// An intrusive list of self-registering objects, one head per element type. New
// elements go to the head.
template <typename T> class internal_dlist
{
public:
	internal_dlist()
	{
		m_next = m_head_ptr;
		if (m_next)
			m_next->m_prev = this;
		m_head_ptr = this;
	}
	internal_dlist(const internal_dlist&) = delete;
	internal_dlist& operator=(const internal_dlist&) = delete;
	virtual ~internal_dlist()
	{
		if (m_prev)
			m_prev->m_next = m_next;
		else if (m_head_ptr == this)
			m_head_ptr = m_next;
		if (m_next)
			m_next->m_prev = m_prev;
	}

	// Only walked once every element is fully constructed.
	static T* head() { return static_cast<T*>(m_head_ptr); }
	T* next() const { return static_cast<T*>(m_next); }

	static constinit inline internal_dlist* m_head_ptr = nullptr;

private:
	internal_dlist* m_prev = nullptr;
	internal_dlist* m_next = nullptr;
};

// A command registration declared at namespace scope; it waits until the console starts.
class CLI_register_base : public internal_dlist<CLI_register_base>
{
public:
	~CLI_register_base() override = default;
	virtual void do_register() = 0;

	// Registers every linked registration, the most recently constructed first.
	static void do_global_registered_commands();
	static void do_global_unregister_commands();

	static constinit inline bool s_globals_registered = false;
};

// Test and script state shared by the console's commands.
extern bool s_time_cli_commands;
extern std::string g_current_test;
extern std::string g_current_subtest;
extern std::string s_current_label;
extern std::string g_current_test_src_file;
extern int g_current_test_src_line;
extern std::map<std::string, int> g_string_to_operation;
extern std::map<std::string, int> g_string_to_control_surface;
