#pragma once
// A console session for the UI test commands: the console allowed, a fresh registry holding the UI
// commands, alerts recorded instead of shown. Lines are queued as a console session queues them;
// step runs the session's share of one frame.
#include <string>

#include "core/CLI/CLI_command.h"
#include "core/CLI/CLI_pipes.h"
#include "kit/alerts.h"

namespace skv_test {

class cli_ui_session
{
public:
	cli_ui_session();
	~cli_ui_session();
	cli_ui_session(const cli_ui_session&) = delete;
	cli_ui_session& operator=(const cli_ui_session&) = delete;

	// Queues a typed line; false when no registered command matches it.
	bool line(const std::string& text, const char* file = "", int number = 0);
	void step();
	// What the commands printed since the last take (without their start lines).
	std::string take();
	bool busy() const { return m_context.busy(); }

	recorded_alerts alerts;

private:
	CLI_output_mem m_out;
	CLI_execution_context m_context;
};

} // namespace skv_test
