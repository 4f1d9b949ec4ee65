#include "core/installer/analytics_recorder.h"

analytics_recorder* g_analytics = nullptr;

void analytics_recorder::__log_exception(const std::string&, const std::string&, const char*, const char*, int, bool) {}

void analytics_recorder::log_event(const std::string&) {}
