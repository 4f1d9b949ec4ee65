#pragma once
// The program's one alert entry point. Mode 4 ends the program after the alert,
// mode 5 is a failed assertion and never returns; other modes return.
#include <string>

typedef int MACIBM_alert_mode_t;

[[gnu::cold]] void __MACIBM_alert(const std::string& text1, const std::string& text2, const std::string& text3,
	const std::string& text4, MACIBM_alert_mode_t mode, const char* file, int line);

#define MACIBM_alert(t1, t2, t3, t4, mode) __MACIBM_alert((t1), (t2), (t3), (t4), (mode), __FILE__, __LINE__)
