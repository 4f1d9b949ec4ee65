#include "dobwrap.h"

#include <cmath>

#include "core/types/nan_guard.h"

double dobwrap(double v, double lo, double hi, double del)
{
	__rel_exit_nan((float)v, "dobwrap NAN in ", __FILE__, __LINE__);
	__rel_exit_nan((float)lo, "dobwrap NAN min", __FILE__, __LINE__);
	__rel_exit_nan((float)hi, "dobwrap NAN max", __FILE__, __LINE__);
	__rel_exit_nan((float)del, "dobwrap NAN del", __FILE__, __LINE__);
	// A period of 0 (or one of the wrong sign) could never bring v into range.
	if (!(del > 0.0))
		return v;
	// A value many periods out would take as many steps, and one so large that a period is below
	// its precision would never arrive: it is brought near with one remainder first. Values a few
	// periods out keep the plain steps and their results.
	const double reach = 1024.0 * del;
	if (v < lo - reach || v > hi + reach || v + del == v)
		v = lo + std::fmod(v - lo, del);
	while (v < lo) v += del;
	while (v > hi) v -= del;
	return v;
}
