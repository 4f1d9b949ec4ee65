// The console's own commands. The static registrations are walked last, so commands
// declared at namespace scope follow the built-in table.
#include "core/CLI/CLI_base.h"

void CLI_register_builtins() { CLI_register_base::do_global_registered_commands(); }

void CLI_register_test_setup_commands() {}
