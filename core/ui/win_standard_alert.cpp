#include "core/ui/win_standard_alert.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include <SDL2/SDL.h>

#include "core/files/translate.h"
#include "core/gfx/gfx_init.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/alert.h"
#include "core/types/assert.h"

namespace {

// The box is shown by a process SDL forks for it, and the parent waits for it. Set on the thread
// that shows the box while it does; that thread's fork is the box's.
thread_local bool t_showing_box = false;
pid_t s_box_parent = 0;

// In every forked child: the box's ends with the program, however the program ends (the signal
// goes when the thread that forked it ends, and that thread waits for the box).
void bind_box_to_parent()
{
	if (!t_showing_box)
		return;
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	if (getppid() != s_box_parent)
		_exit(1);
}

void sdl_message_box(const std::string& text)
{
	static const bool s_bound = (pthread_atfork(nullptr, nullptr, bind_box_to_parent), true);
	(void)s_bound;
	s_box_parent = getpid();
	t_showing_box = true;
	// The button is a text the user reads, so it is translated like every other one.
	const std::string ok = UTL_translate_string("OK", 0, "button");
	const SDL_MessageBoxButtonData button = {
		SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, ok.c_str()};
	SDL_MessageBoxData data{};
	data.flags = SDL_MESSAGEBOX_ERROR;
	data.window = nullptr;
	data.title = "Skyvane System";
	data.message = text.c_str();
	data.numbuttons = 1;
	data.buttons = &button;
	data.colorScheme = nullptr;
	int pressed = -1;
	const int shown = SDL_ShowMessageBox(&data, &pressed);
	t_showing_box = false;
	// Without a display there is nobody to show it to: standard error is the last place left.
	if (shown != 0)
	{
		std::fprintf(stderr, "Skyvane System\n%s\n", text.c_str());
		std::fflush(stderr);
	}
}

WIN_standard_alert_fn s_hook = nullptr;

}  // namespace

WIN_standard_alert_fn WIN_set_standard_alert_hook(WIN_standard_alert_fn fn)
{
	return std::exchange(s_hook, fn);
}

void WIN_standard_alert(const std::string& text)
{
	UTL_debug_break();
	// Scripted runs never block on an alert, and this box is also shown directly (a graphics
	// start-up that cannot run): there the lines go framed to the log and standard output.
	if (cmdline.no_alerts(10))
	{
		std::vector<std::string> lines;
		for (size_t begin = 0;;)
		{
			const size_t end = text.find('\n', begin);
			lines.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
			if (end == std::string::npos)
				break;
			begin = end + 1;
		}
		MACIBM_print_framed(lines);
	}
	else if (s_hook)
		s_hook(text);
	else
		sdl_message_box(text);
}
