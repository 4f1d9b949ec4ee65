#pragma once
// Orderly shutdown. A non-zero mode is the normal quit; 0 is the path after a fatal alert,
// which writes no preferences. Returns to the caller, which then ends the process.
void MACIBM_finishup(int normal);
