#include "core/ui/yqlm_vk.h"

// Without a display connection no modifier is down.
bool WIN_has_shiftkey() { return false; }
bool WIN_has_optionkey() { return false; }
bool WIN_has_controlkey() { return false; }
bool WIN_has_capslock() { return false; }
