#pragma once
// Where the account session's scheduled refreshes wait: a real-time timer list and its clock in
// seconds. The frame clock installs its own at start-up; tests install one they tick themselves.
#include "core/thread/UTL_coro.h"

struct yq_account_timer
{
	UTL_schedule* timers = nullptr;
	double (*now)() = nullptr;
};
// Gives the previous one.
yq_account_timer yq_account_mgr_set_timer(yq_account_timer timer);
