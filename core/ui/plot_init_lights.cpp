/*
 * Holds one program-wide flag, off until other code sets it.
 */
#include "core/ui/plot_init_lights.h"

bool plot_init_lights = false;
