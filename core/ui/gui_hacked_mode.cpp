/*
 * Defines the modal-frame flag, initially false, which execute_key_cmnd tests first.
 */
#include "core/ui/gui_hacked_mode.h"

bool running_gui_in_hacked_mode = false;
