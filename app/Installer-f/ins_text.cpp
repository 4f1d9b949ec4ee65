/*
 * Turns a measured number into a translated phrase by cutting it to a whole count, which also
 * selects the singular or plural form.
 */
#include "app/Installer-f/ins_text.h"

#include <climits>
#include <cmath>

#include "core/files/translate.h"
#include "core/types/hl_string.h"

namespace {

// Truncates toward zero into an int; out-of-range values would be undefined behaviour.
int to_count(double v)
{
	// Written as a negation so that NaN, which fails every ordering comparison, also gives 0.
	if (!(v > 0.0))
		return 0;
	if (v >= (double)INT_MAX)
		return INT_MAX;
	return (int)v;
}

std::string counted(int n, const char* singular, const char* plural)
{
	return UTL_string_sub(UTL_translate_plural(n, singular, plural), stl_printf("%d", n));
}

} // namespace

std::string get_time_str_one_unit(float seconds)
{
	const double s = std::isnan(seconds) || seconds < 0.0f ? 0.0 : (double)seconds;
	// 119.9 gives 119 seconds, 120 gives 2 minutes and 7200 gives 2 hours.
	if (s < 120.0)
		return counted(to_count(s), "%1:seconds% second", "%1:seconds% seconds");
	if (s < 7200.0)
		return counted(to_count(s / 60.0), "%1:minutes% minute", "%1:minutes% minutes");
	return counted(to_count(s / 3600.0), "%1:hours% hour", "%1:hours% hours");
}

std::string rate_str(float kilobytes_per_second)
{
	return counted(to_count(kilobytes_per_second), "%1:rate% kilobyte/second", "%1:rate% kilobytes/second");
}
