#pragma once
// Start-up of the program, where the framework, the GUI and the application meet: the command
// line, the log, networking, the console, the graphics device and the windows, the worker pool,
// the shared GPU resources, HTTP, GTK and the web view, in a fixed order, once, on the thread
// that becomes the main thread.
#include <map>
#include <ostream>
#include <string>
#include <vector>

// The whole start-up; returns when the framework is ready, ends the process on a fatal error.
void MACIBM_init(int argc, const char* const* argv);
// Non-zero: monitors, the graphics device, the application delegate and the start-up windows.
void MACIBM_setres(int flag);
// Fills the random and trigonometric tables and reseeds the thread's engine.
void MACIBM_init_rand();
// Nothing to prepare on this platform.
void MACIBM_init_cwd();
// The running executable (1) or its folder ending in "/" (2).
std::string MACIBM_get_app_path(int type);
// The locale from the environment, numbers in "C"; first thing in the process, before any thread.
void MACIBM_set_locale();
// Starts GTK, false when it could not; GTK leaves the locale as MACIBM_set_locale made it.
bool MACIBM_start_gtk();
bool is_snap_env();
bool is_steam_snap();
void check_profiler_presence();

// Sine and cosine of the whole degrees 0..360; octave frequency (2^i) and amplitude (2^-i)
// multipliers of the noise functions. Filled by MACIBM_init_rand.
extern float lookup_sin[361];
extern float lookup_cos[361];
extern float perlin_frq_mult[8];
extern float perlin_amp_mult[8];

// The parts of start-up that read the command line, as pure functions.

// The log's block of options: nothing for an empty map, else the framed list in map order.
void MACIBM_write_option_block(std::ostream& out, const std::map<std::string, std::string>& options);
// "--tex_res" as a decimal integer limited to 0..5.
int MACIBM_tex_res_from_option(const std::string& value);
// "--monitor_bounds": one token is a preset (0..8; others give no monitors), else four integers
// (x, y, width, height) per monitor. False when the token count is not a multiple of four.
bool MACIBM_parse_monitor_bounds(const std::string& value, std::vector<int>& bounds);
