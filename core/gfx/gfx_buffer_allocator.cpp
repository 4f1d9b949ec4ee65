/*
 * Carves per-frame ranges out of large chunks and recycles the chunks once the GPU queues have
 * moved past them. A chunk goes from current to retired when it cannot fit a request, to in flight
 * at the frame end, to available when both queues' committed generations reach its stamp, and then
 * back to current or freed. Each frame end also advances m_generation, which ties a range to its
 * frame. Derived classes supply the memory itself. No locking is done here, so one allocator must
 * stay with one thread.
 */
#include "core/gfx/gfx_buffer_allocator.h"

#include <algorithm>

#include "core/files/translate.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/types/alert.h"

std::string gfx_buffer_allocator_name(gfx_buffer_usage usage)
{
	static const std::pair<gfx_buffer_usage, const char*> k_words[] = {
		{gfx_buffer_usage_index, "Index "},
		{gfx_buffer_usage_vertex, "Vertex "},
		{gfx_buffer_usage_storage, "Storage "},
		{gfx_buffer_usage_constant, "Constant "},
		{gfx_buffer_usage_indirect, "Indirect "},
		{gfx_buffer_usage_descriptor, "Descriptor "},
	};
	std::string name;
	// Words follow the table's order, not the bit order: index and constant together give "Index
	// Constant Streaming Buffer", and no known bit gives just "Streaming Buffer".
	for (const auto& [bit, word] : k_words)
		if (usage & bit)
			name += word;
	return name + "Streaming Buffer";
}

gfx_buffer_allocator::gfx_buffer_allocator(gfx_logical_device* device, gfx_buffer_usage usage, uint64_t)
	: gfx_object(gfx_buffer_allocator_name(usage)), m_usage(usage), m_device(device),
	  m_queue(device ? device->get_root_queue() : nullptr),
	  m_queue2(device ? device->get_async_compute_queue() : nullptr)
{
	// Without a device the alignment stays 16 and both queue generations read as 0, so chunks in
	// flight count as passed at the next frame end.
	if (device)
		m_alignment = device->get_alignment_for_buffer_usage(usage);
}

gfx_buffer_allocator::~gfx_buffer_allocator() = default;

bool gfx_buffer_allocator::will_delete()
{
	// Done here and not in the destructor, because free_buffer is pure virtual and the derived
	// part is already gone by the time the base destructor runs.
	release_all_chunks();
	return true;
}

void gfx_buffer_allocator::release_all_chunks()
{
	for (auto* list : {&m_retired, &m_in_flight, &m_available})
	{
		for (buffer_allocation* chunk : *list)
			free_buffer(chunk);
		list->clear();
	}
	if (buffer_allocation* chunk = std::exchange(m_current, nullptr))
		free_buffer(chunk);
}

std::pair<uint64_t, uint64_t> gfx_buffer_allocator::get_queue_generation() const
{
	return {m_queue ? m_queue->get_next_generation() : 0, m_queue2 ? m_queue2->get_next_generation() : 0};
}

std::pair<uint64_t, uint64_t> gfx_buffer_allocator::get_committed_queue_generation() const
{
	return {m_queue ? m_queue->get_committed_generation() : 0, m_queue2 ? m_queue2->get_committed_generation() : 0};
}

std::pair<void*, gfx_memory_ref> gfx_buffer_allocator::__allocate_chunk(uint64_t size, uint64_t& generation)
{
	// Padding up to the next aligned offset. With alignment 16 and 20 bytes used, pad is 12, so a
	// 100-byte range starts at 32 and m_used ends at 132.
	uint64_t pad = m_current ? (m_alignment - m_current->m_used % m_alignment) % m_alignment : 0;
	if (!m_current || m_current->m_capacity < m_current->m_used + pad + size)
	{
		find_new_buffer(size);
		// The new current chunk has nothing used, so the padding worked out for the old one no
		// longer applies.
		pad = 0;
	}
	auto out = prepare_allocation(m_current, m_current->m_used + pad, size);
	m_current->m_used += pad + size;
	// The caller keeps this number; __extend_chunk refuses the range once a frame end has changed
	// it.
	generation = m_generation;
	return out;
}

void gfx_buffer_allocator::find_new_buffer(uint64_t size)
{
	if (m_current)
	{
		// Only a provisional stamp: mark_end_of_frame writes a new one when it moves the chunk to
		// the in-flight list.
		const auto [g, g2] = get_queue_generation();
		m_current->m_generation = g;
		m_current->m_generation2 = g2;
		m_retired.push_back(std::exchange(m_current, nullptr));
	}
	// Requests up to 1048576 bytes get a default chunk; larger ones round up to a multiple of
	// 4096, so 1048577 becomes 1052672.
	uint64_t want = size <= m_chunk_size ? m_chunk_size : (size + 4095) / 4096 * 4096;
	for (auto it = m_available.begin(); it != m_available.end(); ++it)
	{
		// The list is sorted by sort class and then capacity, so the first fit is the smallest one
		// in the lowest class that has any.
		if ((*it)->m_capacity >= want)
		{
			m_current = *it;
			m_available.erase(it);
			activate_buffer(m_current);
			return;
		}
	}
	buffer_allocation* chunk = allocate_buffer(want);
	// Retries with smaller chunks, never below the request. For size 300000 the attempts are
	// 1048576, 524288 and then 300000, after which the failure is final.
	while (!chunk && want > size)
	{
		want = std::max(want / 2, size);
		chunk = allocate_buffer(want);
	}
	if (!chunk)
	{
		if (m_device)
			m_device->dump_memory_stats();
		__MACIBM_alert(UTL_translate_string("Failed to allocate a streaming GPU buffer"),
			UTL_translate_string("This is most likely due to running out of GPU host memory"),
			UTL_translate_string("Try running Skyvane with lower rendering settings."),
			UTL_translate_string("See the Log.txt file for detailed error information."), 5, __FILE__, __LINE__);
		__builtin_trap();  // mode 5 does not return
	}
	m_current = chunk;
}

// Runs once per frame. The current chunk is left alone and goes on filling in the next frame; only
// chunks that were replaced move through the lists.
void gfx_buffer_allocator::mark_end_of_frame()
{
	const auto [a, b] = get_committed_queue_generation();
	const auto [e, h] = get_queue_generation();

	bool moved = false;
	auto keep = m_in_flight.begin();
	for (buffer_allocation* chunk : m_in_flight)
	{
		// Both queues must have reached the stamp, since either may still be reading the chunk.
		if (a >= chunk->m_generation && b >= chunk->m_generation2)
		{
			chunk->m_used = 0;
			// From here on the stamp records when the chunk became idle, which the release test
			// below measures from.
			chunk->m_generation = e;
			chunk->m_generation2 = h;
			m_available.push_back(chunk);
			moved = true;
		}
		else
			*keep++ = chunk;
	}
	m_in_flight.erase(keep, m_in_flight.end());

	for (buffer_allocation* chunk : m_retired)
	{
		// Handled after the in-flight scan, so a chunk retired in this frame waits at least until
		// the next frame end before it can be reused.
		commit_buffer(chunk);
		chunk->m_generation = e;
		chunk->m_generation2 = h;
		m_in_flight.push_back(chunk);
	}
	m_retired.clear();

	// Only additions can break the order; taking chunks out of the list keeps it sorted.
	if (moved)
		std::stable_sort(m_available.begin(), m_available.end(), [](const buffer_allocation* x, const buffer_allocation* y) {
			if (x->m_sort_class != y->m_sort_class)
				return x->m_sort_class < y->m_sort_class;
			return x->m_capacity < y->m_capacity;
		});

	if (m_available.size() >= 2)
	{
		auto kept = m_available.begin();
		for (buffer_allocation* chunk : m_available)
		{
			// A chunk that became idle at root generation 100 is freed once 145 is committed. The
			// count is checked only before the loop, so all idle chunks can go in one pass if they
			// are old enough.
			if (a >= chunk->m_generation + k_release_age && b >= chunk->m_generation2)
				free_buffer(chunk);
			else
				*kept++ = chunk;
		}
		m_available.erase(kept, m_available.end());
	}
	// From now on ranges handed out earlier can no longer be extended, and streaming buffers that
	// hold them report themselves invalid.
	++m_generation;
}

void gfx_buffer_allocator::invalidate_chunk(gfx_memory_ref& ref, uint64_t size)
{
	buffer_allocation* chunk = find_allocation_for_memory(ref);
	if (size == 0)
		size = ref.size;
	// Comes before any shrinking, while ref still describes the range as it was handed out.
	sync_allocation(ref, size);
	if (size == ref.size || !chunk)
		return;
	if (is_last_allocation(chunk, ref))
	{
		// The kept part rounded up to the alignment, never past what was handed out.
		const uint64_t kept = std::min((size + m_alignment - 1) / m_alignment * m_alignment, ref.size);
		// With alignment 16, keeping 33 of 100 bytes leaves 48 and returns 52 to the chunk.
		// Keeping 97 would round to 112, so it is capped at 100 and nothing returns.
		chunk->m_used -= ref.size - kept;
		ref.size = kept;
	}
	else
		ref.size = size;
}

bool gfx_buffer_allocator::can_extend_chunk(const gfx_memory_ref& ref, uint64_t size, uint64_t generation) const
{
	// The range must end exactly at m_used: a later allocation, even one that only added padding,
	// makes growth in place impossible.
	return generation == m_generation && m_current && m_current->m_buffer == ref.buffer &&
		ref.offset + ref.size == m_current->m_used && m_current->m_capacity >= m_current->m_used + size;
}

void* gfx_buffer_allocator::__extend_chunk(gfx_memory_ref& ref, uint64_t size, uint64_t generation)
{
	if (!can_extend_chunk(ref, size, generation))
		return nullptr;
	// Taken before m_used advances, so it points at the first added byte.
	void* p = m_current->m_host_base ? m_current->m_host_base + m_current->m_used : nullptr;
	ref.size += size;
	m_current->m_used += size;
	return p;
}

void gfx_buffer_allocator::dump_allocation(const buffer_allocation* chunk, const char* where) const
{
	xer_locked() << stl_printf("  %s: buffer=%llx capacity=%llu used=%llu class=%d generations=%llu/%llu\n", where,
		(unsigned long long)chunk->m_buffer, (unsigned long long)chunk->m_capacity, (unsigned long long)chunk->m_used,
		chunk->m_sort_class, (unsigned long long)chunk->m_generation, (unsigned long long)chunk->m_generation2);
}

void gfx_buffer_allocator::dump() const
{
	xer_locked() << stl_printf("%s generation %llu alignment %llu\n", get_name().c_str(),
		(unsigned long long)m_generation, (unsigned long long)m_alignment);
	if (m_current)
		dump_allocation(m_current, "current");
	for (const buffer_allocation* c : m_retired)
		dump_allocation(c, "retired");
	for (const buffer_allocation* c : m_in_flight)
		dump_allocation(c, "in flight");
	for (const buffer_allocation* c : m_available)
		dump_allocation(c, "available");
}
