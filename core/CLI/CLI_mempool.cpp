// Console access to the memory pools: "mempool state" exists but reports nothing.
#include <string>
#include <vector>

#include "core/CLI/CLI_command.h"

void cli_mempool_dump_state(CLI_output_pipe*, const std::vector<std::string>&) {}

void CLI_register_mempool_commands()
{
	CLI_register_command("mempool state", new CLI_callable_command_factory<decltype(&cli_mempool_dump_state)>(
		&cli_mempool_dump_state), "");
}
