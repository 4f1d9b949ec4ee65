/*
 * Records GPU timestamps and occlusion counts into a Vulkan query pool and brings the finished
 * values back to the CPU without waiting. A slot starts out reset, is marked written when a
 * command is recorded for it, and is asked for by the readback in runs of written slots; values
 * that have arrived are stored and their slots reset again through the given command buffer.
 * Queries link themselves into one process-wide list on construction and leave it on destruction.
 * One spin lock guards that list and the frame number that limits the readback to once a frame.
 */
#include "core/gfx/Vulkan/gfx_vk_query.h"

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_transfer.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_transfer.h"
#include "core/types/UTL_thread.h"

namespace {

// Guards the list and the frame of the last readback.
std::atomic<int32_t> s_query_lock{0};
// Intrusive list through m_next, newest query first. It holds plain pointers, so a query has to
// unlink itself before it goes.
gfx_vk_query* s_query_head = nullptr;
// Starting at 0 means a readback during frame 0 does nothing; the first one that runs is in frame
// 1 or later.
uint64_t s_last_readback_frame = 0;

}  // namespace

namespace {

// The runs of consecutive indices below count that pass the test, at most max_count long,
// numbered from base.
template <class P>
std::vector<gfx_vk_query_run> runs_where(uint32_t count, uint32_t base, uint32_t max_count, P passes)
{
	// With base 10, no effective limit and passes true, true, false, true, the runs are {10, 2}
	// and {13, 1}. The test gets the index without base.
	std::vector<gfx_vk_query_run> runs;
	gfx_vk_query_run run;
	for (uint32_t i = 0; i < count; ++i)
	{
		if (passes(i))
		{
			if (run.count == 0)
				run.first = base + i;
			// A full run is closed at once, so the next passing index opens a new one even though
			// it is adjacent.
			if (++run.count == max_count)
			{
				runs.push_back(run);
				run = {};
			}
		}
		else if (run.count)
		{
			runs.push_back(run);
			run = {};
		}
	}
	// A run that reaches the end of the range has no failing index after it to close it.
	if (run.count)
		runs.push_back(run);
	return runs;
}

}  // namespace

// With 130 written slots in a row this gives {0, 64}, {64, 64} and {128, 2}. The limit is what
// m_readback can hold, two 64-bit words for each slot.
std::vector<gfx_vk_query_run> GFX_vk_query_chunks(const std::vector<gfx_query::result>& results)
{
	return runs_where(uint32_t(results.size()), 0, gfx_vk_query::k_chunk,
		[&](uint32_t slot) { return results[slot].written; });
}

std::vector<gfx_vk_query_run> GFX_vk_query_available_runs(VkResult result, uint32_t first, uint32_t count,
	const uint64_t* pairs)
{
	if (result == VK_SUCCESS)
		return {{first, count}};
	if (result != VK_NOT_READY)
		return {};
	// Pairs are indexed from the start of the chunk while the runs carry pool slots, hence the
	// base. The chunk is already bounded, so no further split is needed.
	return runs_where(count, first, UINT32_MAX, [&](uint32_t i) { return pairs[i * 2 + 1] != 0; });
}

gfx_vk_query::gfx_vk_query(gfx_vk_logical_device* device, std::string_view name, gfx_query_type type, uint32_t count)
	: gfx_query(device, name, type, count), m_vk_device(device)
{
	VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
	info.queryCount = count;
	if (type == gfx_query_timestamp)
	{
		info.queryType = VK_QUERY_TYPE_TIMESTAMP;
		// timestampPeriod is the number of nanoseconds per timestamp tick.
		set_tick_period(device->get_vk_physical_device()->m_properties.limits.timestampPeriod);
	}
	else
		info.queryType = VK_QUERY_TYPE_OCCLUSION;
	GFX_VK_CHECK(vkCreateQueryPool(device->get_device(), &info, g_vk_allocation_callbacks, &m_pool));
	if (m_pool && !name.empty())
		device->set_object_name(m_pool, VK_OBJECT_TYPE_QUERY_POOL, get_name().c_str());

	{
		// Linked only after the pool is created, since a readback on another thread may reach this
		// query as soon as the lock is released.
		UTL_spin_locker lock(s_query_lock);
		m_next = s_query_head;
		s_query_head = this;
	}

	// Reset now when a command buffer outside any pass can take it, else before first use.
	if (gfx_command_buffer* active = device->get_active_command_buffer())
		if (!active->in_render_pass() && !active->in_compute_pass())
		{
			vkCmdResetQueryPool(static_cast<gfx_vk_command_buffer*>(active)->get_command_buffer(), m_pool, 0, count);
			m_reset_pending = false;
		}
}

gfx_vk_query::~gfx_vk_query()
{
	unlink();
	// Submitted command buffers may still write into the pool.
	if (m_pool)
	{
		// The handles are copied because the callback may run after this object is gone.
		VkDevice vk = m_vk_device->get_device();
		VkQueryPool pool = m_pool;
		GFX_perform_after_queue_idle(m_vk_device, [vk, pool] { vkDestroyQueryPool(vk, pool, g_vk_allocation_callbacks); });
	}
}

void gfx_vk_query::unlink()
{
	UTL_spin_locker lock(s_query_lock);
	// Walking the links instead of the nodes lets the head be removed like any other entry.
	for (gfx_vk_query** link = &s_query_head; *link; link = &(*link)->m_next)
		if (*link == this)
		{
			*link = m_next;
			break;
		}
}

uint64_t gfx_vk_query::last_readback_frame()
{
	UTL_spin_locker lock(s_query_lock);
	return s_last_readback_frame;
}

void gfx_vk_query::set_last_readback_frame(uint64_t frame)
{
	UTL_spin_locker lock(s_query_lock);
	s_last_readback_frame = frame;
}

void gfx_vk_query::initial_reset()
{
	if (!m_reset_pending)
		return;
	// Cleared first, so the whole pool is reset once here; later resets cover just the slots that
	// were read back.
	m_reset_pending = false;
	gfx_transfer_coordinator* coordinator = m_vk_device->get_transfer_coordinator();
	GFX_ASSERT(coordinator);
	VkQueryPool pool = m_pool;
	const uint32_t count = m_slot_count;
	// Vulkan forbids vkCmdResetQueryPool inside a render pass, which is where begin_query runs, so
	// the reset is recorded in the transfer coordinator's command buffer and not in the caller's.
	coordinator->encode_transfers(gfx_transfer_execution_root, [pool, count](gfx_transfer_encoder* encoder) {
		gfx_vk_command_buffer* cb = static_cast<gfx_vk_transfer_encoder*>(encoder)->get_command_buffer();
		vkCmdResetQueryPool(cb->get_command_buffer(), pool, 0, count);
	});
}

void gfx_vk_query::write_timestamp(gfx_command_buffer* cb, uint32_t index, bool end)
{
	// Bottom of pipe is reached once the earlier commands have finished, top of pipe before they
	// have done any work, so a begin and end pair spans the work between them.
	write_timestamp(cb, index, end ? VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
}

void gfx_vk_query::write_timestamp(gfx_command_buffer* tcommand_buffer, uint32_t index, VkPipelineStageFlagBits stage)
{
	if (index == k_no_slot)
		return;
	GFX_ASSERT(index < m_slot_count);
	// Vulkan requires a reset between two writes of a slot, and that reset is recorded only when
	// the result is read back.
	GFX_ASSERT_MSG(!m_results[index].written, "Query can't have unread results (%i)", int(index));
	GFX_ASSERT_MSG(tcommand_buffer->in_render_pass() || tcommand_buffer->in_compute_pass(),
		"Command buffer must be in either compute or render pass");
	initial_reset();
	vkCmdWriteTimestamp(static_cast<gfx_vk_command_buffer*>(tcommand_buffer)->get_command_buffer(), stage, m_pool,
		index);
	m_results[index].value = 0;
	m_results[index].written = true;
}

void gfx_vk_query::begin_query(gfx_command_buffer* tcommand_buffer, uint32_t index)
{
	if (index == k_no_slot)
		return;
	GFX_ASSERT(index < m_slot_count);
	GFX_ASSERT_MSG(!m_results[index].written, "Query can't have unread results");
	GFX_ASSERT_MSG(tcommand_buffer->in_render_pass(), "Command buffer must be in a render pass");
	initial_reset();
	// The precise bit asks for the exact number of samples passed; without it any non-zero value
	// may stand for visible.
	vkCmdBeginQuery(static_cast<gfx_vk_command_buffer*>(tcommand_buffer)->get_command_buffer(), m_pool, index,
		VK_QUERY_CONTROL_PRECISE_BIT);
	m_results[index].value = 0;
	// Marked at the begin, so a readback may ask for a query that has not ended; it is then
	// reported as unavailable and stays written for a later frame.
	m_results[index].written = true;
}

void gfx_vk_query::end_query(gfx_command_buffer* tcommand_buffer, uint32_t index)
{
	if (index == k_no_slot)
		return;
	GFX_ASSERT(index < m_slot_count);
	GFX_ASSERT_MSG(tcommand_buffer->in_render_pass(), "Command buffer must be in a render pass");
	vkCmdEndQuery(static_cast<gfx_vk_command_buffer*>(tcommand_buffer)->get_command_buffer(), m_pool, index);
}

void gfx_vk_query::readback_query_data(VkCommandBuffer cb)
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	if (!device)
		return;
	UTL_spin_locker lock(s_query_lock);
	const uint64_t frame = device->get_frame();
	// After a readback in frame 7, further calls in frame 7 return here and the next to run is in
	// frame 8. The test is under the lock, so two threads cannot both pass it for one frame.
	if (s_last_readback_frame >= frame)
		return;
	for (gfx_vk_query* query = s_query_head; query; query = query->m_next)
		query->readback_data(cb);
	s_last_readback_frame = frame;
}

void gfx_vk_query::readback_data(VkCommandBuffer cb)
{
	for (const gfx_vk_query_run& chunk : GFX_vk_query_chunks(m_results))
		readback_chunk(cb, chunk.first, chunk.count);
}

void gfx_vk_query::readback_chunk(VkCommandBuffer cb, uint32_t first, uint32_t count)
{
	// No wait flag is given, so the call does not block; slots still pending show an availability
	// of 0. The stride of 16 bytes covers one value and its availability word.
	const VkResult result = vkGetQueryPoolResults(m_vk_device->get_device(), m_pool, first, count, sizeof(m_readback),
		m_readback, 2 * sizeof(uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
	if (result != VK_SUCCESS && result != VK_NOT_READY)
	{
		GFX_VK_CHECK(result);
		return;
	}
	take_chunk_results(cb, result, first, count, m_readback);
}

void gfx_vk_query::take_chunk_results(VkCommandBuffer cb, VkResult result, uint32_t first, uint32_t count,
	const uint64_t* pairs)
{
	for (const gfx_vk_query_run& run : GFX_vk_query_available_runs(result, first, count, pairs))
	{
		for (uint32_t slot = run.first; slot < run.first + run.count; ++slot)
		{
			// Pairs start at the chunk, not at the pool: in a chunk from slot 8, slot 11 takes its
			// value from pairs[6].
			m_results[slot].value = pairs[(slot - first) * 2];
			m_results[slot].available = true;
		}
		// The values are already copied, so the slots can be reset. Unavailable slots are left
		// out, as a reset would discard results still on their way. The command buffer must be
		// outside a render pass.
		vkCmdResetQueryPool(cb, m_pool, run.first, run.count);
	}
}
