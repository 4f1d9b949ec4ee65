#include "core/ui/app_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>

#include "core/types/UTL_stat.h"
#include "core/ui/app_quit.h"

namespace {

UTL_stat s_grace_seconds("app/quit_signal_grace_seconds", UTL_stat_tunable, 2.0f);
std::atomic<int> s_signals_seen{0};

// Only async-signal-safe calls from here on: the handlers run on whatever thread the signal hits.
[[noreturn]] void end_by_signal(int sig)
{
	// The default action, unblocked: the process ends killed by sig, so whoever started it sees why.
	struct sigaction default_action{};
	default_action.sa_handler = SIG_DFL;
	sigemptyset(&default_action.sa_mask);
	sigaction(sig, &default_action, nullptr);
	sigset_t only;
	sigemptyset(&only);
	sigaddset(&only, sig);
	pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
	raise(sig);
	_exit(128 + sig);
}

void on_quit_signal(int sig)
{
	if (s_signals_seen.fetch_add(1) == 0 && WIN_is_main_loop_running())
	{
		WIN_quit_app();
		const float grace = s_grace_seconds.m_value;
		alarm(grace > 0.0f ? (unsigned)std::ceil(grace) : 1u);
		return;
	}
	end_by_signal(sig);
}

// The orderly shutdown took longer than its grace time.
void on_grace_over(int) { end_by_signal(SIGTERM); }

void install(int sig, void (*handler)(int))
{
	struct sigaction action{};
	action.sa_handler = handler;
	sigemptyset(&action.sa_mask);
	for (int blocked : {SIGTERM, SIGINT, SIGALRM})
		sigaddset(&action.sa_mask, blocked);
	// Whatever the signal interrupts on other threads (the X connection's reads among them) goes on.
	action.sa_flags = SA_RESTART;
	sigaction(sig, &action, nullptr);
}

}  // namespace

void MACIBM_install_quit_signals()
{
	install(SIGTERM, on_quit_signal);
	install(SIGINT, on_quit_signal);
	install(SIGALRM, on_grace_over);
}
