#pragma once
// The program's one alert entry point. Mode 4 ends the program after the alert with exit
// status 1, mode 5 is a failed assertion and never returns; other modes return.
#include <functional>
#include <string>
#include <vector>

typedef int MACIBM_alert_mode_t;

[[gnu::cold]] void __MACIBM_alert(const std::string& text1, const std::string& text2, const std::string& text3,
	const std::string& text4, MACIBM_alert_mode_t mode, const char* file, int line);

#define MACIBM_alert(t1, t2, t3, t4, mode) __MACIBM_alert((t1), (t2), (t3), (t4), (mode), __FILE__, __LINE__)

// What an alert shows on the main thread.
struct MACIBM_alert_record
{
	MACIBM_alert_mode_t mode = 0;
	std::string text[4];
	std::string file;
	int line = 0;
};

// Replaces how the main thread shows alerts (by default: scripted runs print the framed block
// on the log and standard output, interactive runs show the alert dialog or the plain box).
// Modes 4 and 5 still end the process after the sink returns. An empty function restores the
// default. Returns the sink it replaces. Main thread only.
typedef std::function<void(const MACIBM_alert_record&)> MACIBM_alert_sink;
MACIBM_alert_sink MACIBM_set_alert_sink(MACIBM_alert_sink sink);

// Writes lines to the log and to standard output inside the frame scripted alerts use
// ("+---" lines around "| <line>" lines), then flushes both.
void MACIBM_print_framed(const std::vector<std::string>& lines);

// The framework's part of an alert, installed at start-up. show puts the alert up on the main
// thread when the run is not scripted and returns once the user closed it; die ends the process
// after a fatal alert (type 1 aborts; any other type shuts down without saving and ends the
// process with status 1). Without a framework (tools, tests of the lower layers) show prints the
// framed block the scripted runs get, and die aborts or ends the process with status 1.
struct MACIBM_alert_framework
{
	void (*show)(const MACIBM_alert_record& record) = nullptr;
	void (*die)(int type) = nullptr;
};
// Null members restore the defaults. Returns the framework it replaces.
MACIBM_alert_framework MACIBM_set_alert_framework(MACIBM_alert_framework framework);

class exce_class;
// The thread layer's part, installed by it: whether the caller is a thread other than the
// recorded main thread, how an alert travels from there to the main thread, and how such a
// thread parks after a quitting alert. Without it every alert is handled on the calling thread.
struct MACIBM_alert_threads
{
	bool (*off_main_thread)() = nullptr;
	void (*send_to_main)(const exce_class& e) = nullptr;
	void (*park)() = nullptr;
};
MACIBM_alert_threads MACIBM_set_alert_threads(MACIBM_alert_threads threads);
