#pragma once
// Orderly shutdown; the caller ends the process afterwards.
// A non-zero mode is the normal quit, 0 the shutdown after a fatal error.
void MACIBM_finishup(int mode);
