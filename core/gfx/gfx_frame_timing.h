#pragma once
// The device's GPU frame timing: every pass on the root queue reserves timestamp slots in the
// query set of the frame being recorded; a later frame end reads them back, merges the passes'
// busy intervals and stores the frame's GPU busy time. Three sets rotate so that the GPU can
// still be writing one while the next frame records into another.
#include <cstdint>
#include <string>
#include <vector>

#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_query.h"

enum frame_query_pass_type : int32_t
{
	frame_query_render_pass = 0,	// render pass or dynamic rendering: four slots
	frame_query_compute_pass = 1,	// two slots
};

// One timed pass. A render pass's slots are, in order: start, end of vertex work, start of
// shading, end of shading; a compute pass uses the first two.
struct frame_query_pass
{
	std::string name;
	int32_t type = frame_query_render_pass;
	uint32_t slots[4] = {0, 0, 0, 0};
};

// One ring entry.
struct frame_query_data
{
	static constexpr uint32_t k_slot_count = 2048;

	gfx_object_handle<gfx_query> query;	 // only on devices with coarse GPU timers
	uint32_t slots_used = 0;
	std::vector<frame_query_pass> passes;
	bool pending_resolve = false;  // the frame ended; waiting for its results
};
