#pragma once
// The process's usage-analytics recorder. Only what other parts report into it is here;
// the session and its upload live with the application.
#include <string>

class analytics_recorder
{
public:
	virtual ~analytics_recorder() = default;

	// Appends an event entry to the open session; the base records nothing. Main thread only.
	virtual void log_event(const std::string& text);

	// Appends an exception entry to the open session; does nothing without one. Main thread only.
	virtual void __log_exception(const std::string& key, const std::string& detail, const char* function,
		const char* file, int line, bool fatal);
};

// Made when the analytics session starts; null before and when analytics are off.
extern analytics_recorder* g_analytics;
