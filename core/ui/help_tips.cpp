/*
 * Does nothing: the argument is ignored and no state changes.
 */
#include "core/ui/help_tips.h"

void help_mouse_help_per_wind(int) {}
