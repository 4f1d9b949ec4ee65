#pragma once
// Records every alert the main thread shows while it is alive, then puts the old sink back.
#include <string>
#include <utility>
#include <vector>

#include "core/types/alert.h"

namespace skv_test {

class recorded_alerts
{
public:
	recorded_alerts()
	{
		m_old = MACIBM_set_alert_sink([this](const MACIBM_alert_record& r) { seen.push_back(r); });
	}
	~recorded_alerts() { MACIBM_set_alert_sink(std::move(m_old)); }
	recorded_alerts(const recorded_alerts&) = delete;
	recorded_alerts& operator=(const recorded_alerts&) = delete;

	std::vector<MACIBM_alert_record> seen;

private:
	MACIBM_alert_sink m_old;
};

// The frame line of the block scripted alerts print on standard output.
inline std::string alert_frame_line()
{
	return "E/SYS: +" + std::string(79, '-') + "\n";
}

// The whole printed block around lines.
inline std::string framed_alert(const std::vector<std::string>& lines)
{
	std::string s = alert_frame_line();
	for (const std::string& l : lines)
		s += "E/SYS: | " + l + "\n";
	return s + alert_frame_line();
}

} // namespace skv_test
