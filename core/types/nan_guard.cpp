/*
 * Finite values return at once; infinities raise the alert just as NaN does, with the same "v=NaN"
 * text.
 */
#include "core/types/nan_guard.h"

#include <cmath>
#include <string>

#include "core/types/alert.h"

void __rel_exit_nan(float value, const char* message, const char* file, int line)
{
	if (std::isfinite(value))
		return;
	__MACIBM_alert(message ? message : "", "v=NaN", "", "", 5, file, line);
}
