/*
 * Holds the console's shared state: the set of live objects, the list of command templates with
 * their factories, and the telnet server. CLI_init sets up the parser first and then fills the
 * command list; CLI_per_frame walks the objects, while the destructor of CLI_object and CLI_kill
 * repair any walk in progress. Suspending and resuming affect only the telnet server. Apart from
 * the framework hook, nothing here is locked or atomic, so calls must not overlap between threads.
 */
#include "core/CLI/CLI_base.h"
#include "core/files/UTL_art_asset.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>

#include "core/CLI/CLI_builtins.h"
#include "core/CLI/CLI_command.h"
#include "core/CLI/CLI_parser.h"
#include "core/CLI/CLI_telnet.h"
#include "core/CLI/CLI_ui_commands.h"
#include "core/types/assert.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/log.h"

bool s_time_cli_commands = false;
std::string g_current_test;
std::string g_current_subtest;
std::string s_current_label;
std::string g_current_test_src_file;
int g_current_test_src_line = 0;
std::map<std::string, int> g_string_to_operation;
std::map<std::string, int> g_string_to_control_surface;

namespace {
// Where the console's own checks report from.
constexpr const char* k_source = "core/CLI/CLI_base";

// The caller passes the line to report as a constant, so the number does not follow edits to this
// file.
void assert_allowed(int line)
{
	if (!CLI_allowed())
		__yq_assert_handler("CLI_allowed()", k_source, (unsigned)line);
}

bool s_initialized = false;
// Null means that no framework is installed, and CLI_init then skips the step.
std::atomic<CLI_registration_fn> s_framework_commands{nullptr};
bool s_suspended = false;
CLI_telnet_server* s_server = nullptr;

// Ordered by address, not by creation. An object created during a pass is therefore served in that
// same pass only if its address sorts after the cursor.
std::set<CLI_object*> s_objects;

// One per running CLI_per_frame. Passes nest when a console command runs a modal loop
// that serves the console again, so a destructor fixes every active cursor.
struct object_pass
{
	std::set<CLI_object*>::iterator cursor;
	// Set when the cursor has already been moved off the object being served, so that the loop
	// does not advance a second time.
	bool inc = false;
	object_pass* outer = nullptr;
};
object_pass* s_object_iter = nullptr;

std::list<command_info_t> s_commands;

// Factories outlive the command list (a queued line may still refer to one); they are
// kept here until the process ends.
std::vector<std::unique_ptr<CLI_command_factory>>& factory_store()
{
	static std::vector<std::unique_ptr<CLI_command_factory>> store;
	return store;
}

// The same factory may come in under several templates. A second unique_ptr to it would delete it
// twice, hence the search before storing.
void keep_factory(CLI_command_factory* factory)
{
	if (!factory)
		return;
	auto& store = factory_store();
	for (const auto& f : store)
		if (f.get() == factory)
			return;
	store.emplace_back(factory);
}
} // namespace

bool CLI_allowed()
{
	return cmdline.has_option("--testing") || cmdline.has_option("--script") || cmdline.has_option("--ui_script");
}

CLI_object::CLI_object() { s_objects.insert(this); }

CLI_object::~CLI_object()
{
	// Must run before the erase, which invalidates iterators to this element. With objects A, B
	// and C, if A deletes itself the cursor moves to B and inc is set; without inc the loop would
	// step on to C and miss B.
	for (object_pass* p = s_object_iter; p; p = p->outer)
		if (p->cursor != s_objects.end() && *p->cursor == this)
		{
			++p->cursor;
			p->inc = true;
		}
	s_objects.erase(this);
}

size_t CLI_object_count() { return s_objects.size(); }

void CLI_per_frame()
{
	assert_allowed(36);
	object_pass pass;
	pass.cursor = s_objects.begin();
	pass.outer = s_object_iter;
	// Linking the pass makes its cursor reachable from destructors that run inside per_frame().
	s_object_iter = &pass;
	while (pass.cursor != s_objects.end())
	{
		pass.inc = false;
		CLI_object* obj = *pass.cursor;
		// obj may be gone when this returns, so only the pass is looked at afterwards.
		obj->per_frame();
		if (!pass.inc)
			++pass.cursor;
	}
	s_object_iter = pass.outer;
}

void CLI_init()
{
	assert_allowed(103);
	skyvane_log_write(LOG_INFO, "CLI", "Initializing...");
	// Has to come before any registration, because CLI_register_command splits its templates with
	// the tokenizer.
	CLI_parser_init();
	if (CLI_registration_fn framework = s_framework_commands.load())
		framework();
	s_server = new CLI_telnet_server();
	CLI_register_builtins();
	CLI_register_ui_commands();
	CLI_register_test_setup_commands();
	CLI_register_mempool_commands();
	// Set last, so CLI_inited() reports true only once the commands are registered.
	s_initialized = true;
}

bool CLI_inited() { return s_initialized; }

CLI_registration_fn CLI_set_framework_commands(CLI_registration_fn fn) { return s_framework_commands.exchange(fn); }

void CLI_kill()
{
	if (!s_suspended)
		CLI_telnet_kill();
	s_time_cli_commands = false;
	s_commands.clear();
	CLI_register_base::s_globals_registered = false;
	CLI_parser_kill();
	// Forgets the objects without deleting them. Their owners may still do so later, as erasing a
	// missing element from the set does nothing.
	s_objects.clear();
	// Passes still on the stack must not touch the emptied set.
	for (object_pass* p = s_object_iter; p; p = p->outer)
	{
		p->cursor = s_objects.end();
		p->inc = true;
	}
	s_object_iter = nullptr;
}

// Commands and console objects stay as they are; only the telnet server goes. The flag keeps
// CLI_kill from tearing it down again.
void CLI_suspend()
{
	assert_allowed(148);
	if (s_initialized)
		CLI_telnet_kill();
	s_suspended = true;
}

void CLI_resume()
{
	assert_allowed(157);
	s_server = new CLI_telnet_server();
	s_suspended = false;
}

void CLI_telnet_init() { s_server = new CLI_telnet_server(); }

void CLI_telnet_kill()
{
	delete s_server;
	s_server = nullptr;
}

CLI_telnet_server* CLI_get_telnet_server() { return s_server; }

void CLI_register_command(const std::string& tmpl, CLI_command_factory* factory, const std::string& help)
{
	keep_factory(factory);
	command_info_t info{{}, help, factory};
	CLI_tokenize_line(tmpl, info.words);
	// Appended without looking for duplicates: registering a template twice leaves two entries.
	s_commands.push_back(std::move(info));
}

void CLI_register_command_func(const std::string& tmpl, void (*fn)(), const std::string& help)
{
	CLI_register_command(tmpl, new CLI_legacy_command_factory(fn), help);
}

// Returns copies without the factories, so the result stays valid when the command list is changed
// or emptied.
std::vector<CLI_registered_command> CLI_get_registered_commands()
{
	std::vector<CLI_registered_command> out;
	out.reserve(s_commands.size());
	for (const command_info_t& c : s_commands)
		out.push_back(CLI_registered_command{c.words, c.help});
	return out;
}

const std::list<command_info_t>& CLI_command_list() { return s_commands; }

// Empties the whole list, not just the built-in commands. Factories stay in their store, and the
// parser, objects and telnet server are untouched.
void CLI_unregister_builtins()
{
	s_time_cli_commands = false;
	s_commands.clear();
	CLI_register_base::s_globals_registered = false;
}

void CLI_register_base::do_global_registered_commands()
{
	for (CLI_register_base* r = head(); r; r = r->next())
		r->do_register();
	s_globals_registered = true;
}

// Only clears the flag; commands already in the list stay there.
void CLI_register_base::do_global_unregister_commands() { s_globals_registered = false; }

// Asset registries of the files layer get their "<type> dump" commands from here.
void CLI_register_art_asset_dump(const std::string& command, UTL_art_asset_dump_fn dump)
{
	// dump is captured by value and so lives as long as the factory. The inner callback captures
	// nothing and gets the pipe back through ctx.
	CLI_register_command(command, new CLI_callable_command_factory([dump](CLI_output_pipe* pipe,
		const std::vector<std::string>&) {
		dump([](void* ctx, int references, const std::string& path) {
			static_cast<CLI_output_pipe*>(ctx)->print("%d %s\n", references, path.c_str());
		}, pipe);
	}), "");
}
