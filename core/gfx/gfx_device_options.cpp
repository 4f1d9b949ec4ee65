/*
 * Both switches are presence tests on the global command line, made afresh at each call.
 */
#include "core/gfx/gfx_device_options.h"

#include "core/types/UTL_cmdline.h"

bool GFX_want_validation() { return cmdline.has_option("--gfx_validation"); }

bool GFX_want_printf() { return cmdline.has_option("--gfx_printf"); }
