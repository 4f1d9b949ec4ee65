#pragma once
// Start-up switches the graphics backend reads from the command line.
bool GFX_want_validation();  // "--gfx_validation"
bool GFX_want_printf();      // "--gfx_printf"
