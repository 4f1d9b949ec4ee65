#pragma once
// Offscreen render passes whose pipelines must be built again after a shader reload.

// Calls the watchers of every registered offscreen render pass and waits for them. No offscreen
// pass registers yet, so there is nothing to call.
void debug_tickle_all_rps();
