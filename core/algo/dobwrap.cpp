#include "dobwrap.h"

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
	while (v < lo) v += del;
	while (v > hi) v -= del;
	return v;
}
