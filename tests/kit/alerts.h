#pragma once
// Records every alert the main thread shows while it is alive, then puts the old sink back.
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

} // namespace skv_test
