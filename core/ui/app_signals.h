#pragma once
// SIGTERM and SIGINT (a desktop's logout, kill, Ctrl+C) end the program promptly whatever it is
// doing. While the main loop runs, the first one asks it to quit, so the orderly shutdown runs
// (killed outright, the run would lose the preferences changed during it, written only then);
// if that has not ended the process within the grace time ("app/quit_signal_grace_seconds"),
// or a second signal comes, or the main loop is not running (start-up, a plain message box), the
// process ends at once, killed by the signal. An install in progress stays resumable: the engine
// replaces files by rename. A plain message box's process ends with the program (see
// WIN_standard_alert).

// Installs the handlers; main calls it first, before any other thread exists.
void MACIBM_install_quit_signals();
