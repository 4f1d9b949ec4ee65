#include "core/ui/help.h"

help_class help;

// Tips and cursors are not shown yet: the step only has its place in the frame.
void help_class::mouse_help_per_wind(int) {}
