#pragma once
// Small services of the Linux desktop: the clipboard, the host name and the log function of the
// application delegate. Main thread only; reading another program's clipboard blocks until it
// answers or the time-out passes.
#include <string>

typedef unsigned long Atom;
typedef union _XEvent XEvent;
class gfx_window;

// Takes the "CLIPBOARD" selection and keeps a copy of the UTF-8 text to hand out; false (and
// nothing stored) without a display or when the server refused the ownership. Other programs
// are answered in the event pass (WIN_clipboard_handle_event) until one of them takes it.
bool WIN_clipboard_put_text(const char* text);
// Answers requests for our clipboard text (TARGETS, UTF8_STRING, STRING) and drops the copy
// when another client takes the clipboard. True when the event was one of ours.
bool WIN_clipboard_handle_event(XEvent* event);
// Gives up the clipboard and forgets the copy (tests, shutdown).
void WIN_clipboard_reset();
// The "CLIPBOARD" selection as text, from our copy while we own it; false (and `out`
// untouched) when there is none.
bool WIN_clipboard_get_text(std::string& out);
bool WIN_clipboard_get_text(void (*callback)(const char* text, void* context), void* context);

// The atom of `name` only if the server knows it already; else prints a line on standard
// error and returns 0.
Atom get_atom(const char* name);
// Asks the owner of `selection` for UTF-8 text and hands it to the callback. False when there
// is no owner, the owner wants an incremental transfer or does not answer in time. Events other
// than the answer stay queued for the event pass.
bool get_atom_text(Atom selection, void (*callback)(const char* text, void* context), void* context);
// How long get_atom_text waits for the owner, in milliseconds.
extern int g_clipboard_timeout_ms;

// The window being rendered, else the main window; null before any window exists.
gfx_window* MACIBM_get_cur_win();

// A heap copy of the host name (release with free); null when it cannot be read.
char* ini_WIN_get_computer_name();

// The application delegate's log function and the first argument to pass to it; without a
// delegate, a printf-style writer to the standard error stream.
typedef int (*WIN_log_func_t)(void* self, const char* format, ...);
WIN_log_func_t WIN_get_log_func();
void* WIN_get_log_self();
