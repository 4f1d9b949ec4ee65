// Console access to the command table: the "<cmnd>" slot type and "command <cmnd> ...", and the
// framework services the console's built-in commands call.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/CLI/CLI_command.h"
#include "core/CLI/CLI_framework.h"
#include "core/CLI/CLI_parser.h"
#include "core/ui/app_quit.h"
#include "core/ui/cmnd.h"
#include "core/ui/qtim.h"
#include "core/ui/wmgr.h"

namespace {

// Completes command names in table order; accepts any text.
class cmnd_name_handler : public CLI_token_handler
{
public:
	void complete_token(const std::string&, const std::string& partial, std::vector<std::string>& out) override
	{
		for (cmnd_t id = 0; id < cmnd.count(); ++id)
		{
			const std::string& name = cmnd.get_cmnd_name(id);
			if (name.compare(0, partial.size(), partial) == 0)
				out.push_back(name);
		}
	}
	bool matches_token(const std::string&, const std::string&) override { return true; }
};

cmnd_name_handler s_cmnd_handler;

// Presses the command in its first frame, holds it every later frame and releases it
// once the duration has passed; "command <cmnd>" presses and releases in one frame.
// An unknown name gives command 0.
class cli_execute_command : public CLI_command
{
public:
	cli_execute_command(CLI_output_pipe* pipe, const std::vector<std::string>& words)
		: CLI_command(pipe, words), m_cmnd(cmnd.get_cmnd_by_name(words.size() > 1 ? words[1] : std::string(), 0)),
		  m_duration(words.size() > 2 ? (float)std::strtod(words[2].c_str(), nullptr) : 0.0f)
	{
	}
	void per_frame() override
	{
		if (get_sim_time_elapsed() != 0.0)
			cmnd.send_hold(m_cmnd);
		else
			cmnd.send_press(m_cmnd);
	}
	bool retire() override
	{
		if (get_sim_time_elapsed() < m_duration)
			return false;
		cmnd.send_release(m_cmnd);
		return true;
	}

private:
	cmnd_t m_cmnd;
	float m_duration;
};

// The movie of "video start": the main window at 0.67 of its size.
void start_movie(const std::string& name)
{
	int bounds[4];
	wmgr_window_get_global_bounds(wmgr_get_main_window(), bounds);
	qtim.movie_width = (int)((float)(bounds[2] - bounds[0]) * 0.67f);
	qtim.movie_height = (int)((float)(bounds[3] - bounds[1]) * 0.67f);
	qtim.try_start_record_movie(name);
}

} // namespace

// The console's built-in commands quit, record movies and halt captures through these.
CLI_framework_services cmnd_cli_framework_services()
{
	return {
		WIN_quit_app,
		WIN_is_app_done,
		[] { return qtim.is_recording_movie(); },
		start_movie,
		[] { qtim.try_stop_record_movie(); },
		wmgr_halt_all_capture,
	};
}

void CLI_commands_init()
{
	CLI_register_token_handler("<cmnd>", &s_cmnd_handler);
	CLI_register_command("command <cmnd> <float:duration>", new CLI_simple_factory<cli_execute_command>,
		"Execute the specified command for the specified duration, in seconds");
	CLI_register_command("command <cmnd>", new CLI_simple_factory<cli_execute_command>,
		"Execute the specified command instantly");
}
