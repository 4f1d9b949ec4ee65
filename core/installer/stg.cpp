/*
 * Tells whether the requested or the installed tile grid has any tile set, stopping at the first.
 */
#include "core/installer/stg.h"

stg_class stg;

static bool any_set(const int (&tiles)[36][18])
{
	for (const auto& column : tiles)
		for (int t : column)
			if (t)
				return true;
	return false;
}

bool stg_class::any_scenery_requested() const { return any_set(requested_tiles); }
bool stg_class::any_scenery_originally() const { return any_set(installed_tiles); }
