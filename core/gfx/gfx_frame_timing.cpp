/*
 * Times GPU passes with timestamp slots and turns them into one busy time per frame. The three
 * command_buffer_will_begin hooks go through time_pass, which reserves slots in the ring entry at
 * the write index and puts the same slot numbers into the pass's descriptor. At frame end
 * advance_frame_queries first tries to read back the entry at the read index, then marks the
 * written one as pending and moves on. A pending entry takes no new passes until its results were
 * read.
 */
#include "core/gfx/gfx_frame_timing.h"

#include <cstdio>

#include "core/gfx/UTL_interval.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/types/UTL_stat.h"

namespace {

// Non-zero: the next resolved frame prints its passes to standard output, then it goes back to 0.
UTL_stat s_dump_queries("gfx/dump_queries", UTL_stat_tunable, 0.0f);

unsigned long ticks(uint64_t value) { return static_cast<unsigned long>(value); }

}  // namespace

frame_query_data* gfx_logical_device::timing_entry_for(gfx_command_buffer* cb, uint32_t slots)
{
	// Passes on other queues, and all passes on a device without the coarse timer, go untimed;
	// callers treat null as "skip", not as an error.
	if (!m_coarse_timer || !cb || cb->get_queue() != m_root_queue)
		return nullptr;
	frame_query_data& entry = m_frame_queries[m_query_write_index];
	if (entry.pending_resolve || !entry.query)
		return nullptr;
	// A pass is timed only with all its slots: after an odd number of compute passes a render
	// pass may find just two left, and it must never write past the set.
	const uint32_t count = entry.query->get_slot_count();
	// The first test keeps the unsigned subtraction from wrapping. With 2046 of 2048 slots used, a
	// compute pass still fits but a render pass is refused.
	if (entry.slots_used >= count || count - entry.slots_used < slots)
		return nullptr;
	return &entry;
}

void gfx_logical_device::time_pass(gfx_command_buffer* cb, std::string_view name, int32_t type,
	gfx_timestamp_entries& timestamps)
{
	const uint32_t slots = type == frame_query_render_pass ? 4 : 2;
	frame_query_data* entry = timing_entry_for(cb, slots);
	// Checked before anything is reserved: a slot counted in slots_used but never handed to the
	// pass could keep resolve_frame_query waiting for its result.
	if (!entry || timestamps.count == gfx_timestamp_entries::k_capacity)
		return;
	const uint32_t s = entry->slots_used;
	entry->slots_used = s + slots;
	// 0 is also a real slot number, so for a compute pass only the type tells that these two are
	// unused.
	const uint32_t third = slots == 4 ? s + 2 : 0;
	const uint32_t fourth = slots == 4 ? s + 3 : 0;
	entry->passes.push_back(frame_query_pass{std::string(name), type, {s, s + 1, third, fourth}});
	timestamps.push_back(gfx_timestamp_entry{entry->query.get(), s, s + 1, third, fourth});
}

void gfx_logical_device::command_buffer_will_begin_render_pass(gfx_command_buffer* cb, std::string_view name,
	gfx_render_pass_begin_desc& desc)
{
	time_pass(cb, name, frame_query_render_pass, desc.timestamps);
}

void gfx_logical_device::command_buffer_will_begin_rendering(gfx_command_buffer* cb, std::string_view name,
	gfx_rendering_info& info)
{
	time_pass(cb, name, frame_query_render_pass, info.timestamps);
}

void gfx_logical_device::command_buffer_will_begin_compute_pass(gfx_command_buffer* cb, std::string_view name,
	gfx_compute_pass_begin_desc& desc)
{
	time_pass(cb, name, frame_query_compute_pass, desc.timestamps);
}

bool gfx_logical_device::resolve_frame_query(const frame_query_data& entry)
{
	if (entry.slots_used == 0)
		return true;
	gfx_query* query = entry.query.get();
	// All or nothing: one missing result leaves the entry untouched, and a later frame end tries
	// again.
	for (uint32_t slot = 0; slot < entry.slots_used; ++slot)
		if (!query->has_result(slot))
			return false;

	const bool dump = s_dump_queries.m_value != 0.0f;
	// Slot 0 belongs to the first pass reserved in the entry, so the dump prints times relative to
	// that pass's start.
	const uint64_t base = query->get_value(0);
	UTL_interval<uint64_t> busy;
	uint32_t walked = 0;
	unsigned printed = 0;
	for (const frame_query_pass& pass : entry.passes)
	{
		if (pass.type == frame_query_compute_pass)
		{
			const uint64_t t0 = query->get_value(pass.slots[0]);
			const uint64_t t1 = query->get_value(pass.slots[1]);
			// Counted before the validity test, so that the slots of a skipped pass are reset
			// below as well.
			walked += 2;
			if (!(t0 < t1))
				continue;
			busy += {t0, t1};
			if (dump)
				std::printf("%3u: %15lu -> %15lu                                     (%13lu               ns) %s\n",
					printed++, ticks(t0 - base), ticks(t1 - base), ticks(t1 - t0), pass.name.c_str());
		}
		else if (pass.type == frame_query_render_pass)
		{
			const uint64_t t0 = query->get_value(pass.slots[0]);
			const uint64_t t1 = query->get_value(pass.slots[1]);
			const uint64_t t2 = query->get_value(pass.slots[2]);
			const uint64_t t3 = query->get_value(pass.slots[3]);
			walked += 4;
			// Drops a pass whose timestamps are out of order, since the unsigned differences would
			// wrap. Shading may start before vertex work ends, so t2 is not compared with t1.
			if (t3 < t0 || !(t0 < t1 && t2 < t3))
				continue;
			// Overlap counts once: vertex work from 100 to 200 and shading from 150 to 400 add 300
			// ticks, not 350.
			busy += {t0, t1};
			busy += {t2, t3};
			if (dump)
				std::printf("%3u: %15lu -> %15lu, %15lu -> %15lu (%13lu/%13lu ns) %s\n", printed++, ticks(t0 - base),
					ticks(t1 - base), ticks(t2 - base), ticks(t3 - base), ticks(t1 - t0), ticks(t3 - t2),
					pass.name.c_str());
		}
		else
			GFX_ABORT("Unknown pass type");
	}
	if (dump)
		std::fflush(stdout);
	s_dump_queries.m_value = 0.0f;

	// With a tick period of 1, a merged length of 5,000,000 ticks is stored as 0.005.
	m_last_gpu_busy_time = static_cast<double>(busy.total_length()) * query->get_tick_period() / 1e9;
	query->reset_query(0, walked);
	return true;
}

void gfx_logical_device::resolve_frame_query()
{
	// Handles at most one entry per call, and the read index stays put until that entry resolves,
	// so frames are read back in the order they were recorded.
	frame_query_data& entry = m_frame_queries[m_query_read_index];
	if (!entry.pending_resolve || !resolve_frame_query(entry))
		return;
	entry.pending_resolve = false;
	entry.slots_used = 0;
	entry.passes.clear();
	m_query_read_index = (m_query_read_index + 1) % 3;
}

void gfx_logical_device::advance_frame_queries()
{
	// Runs before the write index moves, so an entry whose results have arrived can be reused as
	// early as possible.
	resolve_frame_query();
	frame_query_data& entry = m_frame_queries[m_query_write_index];
	// A frame that timed nothing keeps its entry: the next frame's passes go into it.
	if (entry.slots_used == 0)
		return;
	entry.pending_resolve = true;
	m_query_write_index = (m_query_write_index + 1) % 3;
}
