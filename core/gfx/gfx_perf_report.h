#pragma once
// A performance report of the device (memory, timings), shown in the application's reports.
#include <string_view>

#include "core/gfx/gfx_object.h"

class gfx_perf_report : public gfx_object
{
public:
	explicit gfx_perf_report(std::string_view name) : gfx_object(name) {}
};
