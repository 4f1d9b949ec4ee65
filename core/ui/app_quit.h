#pragma once
// The main loop that owns the main thread until the program quits, and its per-frame hooks.

// The flag that ends the main loop after the current frame.
void WIN_quit_app();
// True once the application has been asked to quit.
bool WIN_is_app_done();

// pre(), one event pass, post() until WIN_quit_app; returns at once when it was called already.
// The flag is tested after post(), so the pass that sets it is completed.
void WIN_run_app(void (*pre)(), void (*post)());
// True while WIN_run_app runs its loop; safe to read from a signal handler.
bool WIN_is_main_loop_running();
// pre(), one event pass, post(): what the modal loops run between their frames.
void WIN_event_loop_once(void (*pre)(), void (*post)());
void MACIBM_event_proc_once();

// The framework's hooks. The pre-event hook starts the first frame (root controller, state 0);
// the post-event hook runs drags, GTK, the console, the clock, held keys, the application frame,
// the end of the graphics frame and the run loop, in that order.
void MACIBM_pre_event_proc();
void MACIBM_post_event_proc();

// The application's own frame, run by the post-event hook outside the states 991..1007 and
// outside modal frames. Null runs none. Returns the hook it replaces.
typedef void (*MACIBM_app_frame_fn)();
MACIBM_app_frame_fn MACIBM_set_app_frame(MACIBM_app_frame_fn fn);

// Seconds within which two clicks count as a double click.
double WIN_get_double_click_time();

// Test support: clears the done flag so that another loop can run.
void WIN_reset_app_done_for_test();
