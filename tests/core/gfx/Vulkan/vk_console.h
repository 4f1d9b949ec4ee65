#pragma once
// Runs console lines through the real command registry without starting the whole console:
// the registry is emptied and marked as up while this lives, so that registrations made
// meanwhile land in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_command.h"
#include "core/CLI/CLI_parser.h"
#include "core/CLI/CLI_pipes.h"

namespace skv_test {

class console_registry
{
public:
	console_registry()
	{
		CLI_unregister_builtins();
		CLI_parser_init();
		CLI_register_base::s_globals_registered = true;
	}
	~console_registry()
	{
		CLI_unregister_builtins();
		CLI_parser_kill();
	}
	console_registry(const console_registry&) = delete;
	console_registry& operator=(const console_registry&) = delete;

	// Runs one line as the console would (one frame per command); returns what it printed.
	std::string run(const std::string& line)
	{
		std::vector<std::string> completions, words;
		CLI_command_factory* factory = CLI_find_completions(line, completions, true);
		if (!factory)
		{
			ADD_FAILURE() << "no single command for \"" << line << "\"";
			return {};
		}
		CLI_tokenize_line(line, words);
		CLI_output_mem out;
		for (auto& command : factory->build(&out, words))
		{
			command->per_frame();
			EXPECT_TRUE(command->retire()) << line;
		}
		return out.str();
	}
};

} // namespace skv_test
