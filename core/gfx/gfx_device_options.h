#pragma once
// Start-up switches the graphics backend reads from the command line.
#include "core/gfx/gfx_logical_device.h"
