/*
 * Gives a buffer a new range from a streaming allocator on each mapping and passes growing,
 * shrinking and syncing on to that allocator. Mapping stores the allocator, the range and its
 * generation, and the later calls depend on all three. They go to the stored allocator, not the
 * calling thread's, so they belong on the thread that mapped.
 */
#include "core/gfx/gfx_buffer_streaming.h"

#include <algorithm>

#include "core/gfx/gfx_buffer_allocator.h"

gfx_buffer_streaming::gfx_buffer_streaming(gfx_buffer_factory* factory, gfx_buffer_usage usage, uint64_t stride)
	: gfx_buffer(usage), m_factory(factory), m_stride(stride)
{
}

gfx_buffer_streaming::gfx_buffer_streaming(gfx_buffer_factory* factory, gfx_buffer_usage usage,
	const gfx_memory_ref& ref)
	: gfx_buffer(usage), m_factory(factory), m_ref(ref), m_stride(1)
{
}

void* gfx_buffer_streaming::map_internal(uint64_t count)
{
	m_allocator = m_factory->get_host_buffer_allocator(m_usage);
	auto [ptr, ref] = m_allocator->__allocate_chunk(count * m_stride, m_generation);
	m_ref = ref;
	return ptr;
}

void gfx_buffer_streaming::stream_device_memory(uint64_t count)
{
	m_allocator = m_factory->get_device_buffer_allocator(m_usage);
	m_ref = m_allocator->__allocate_chunk(count * m_stride, m_generation).second;
}

bool gfx_buffer_streaming::is_valid() const
{
	// No allocator means a fixed range or a buffer not yet mapped; only the former has a non-empty
	// reference.
	if (!m_allocator)
		return !m_ref.empty();
	return m_generation == m_allocator->get_generation();
}

bool gfx_buffer_streaming::can_map_extend(uint64_t count) const
{
	// Counts become bytes here: 6 more indices at stride 4 need 24 bytes free in the chunk.
	return m_allocator && m_allocator->can_extend_chunk(m_ref, count * m_stride, m_generation);
}

void* gfx_buffer_streaming::map_extend_internal(uint64_t count)
{
	if (!m_allocator)
		return nullptr;
	return m_allocator->__extend_chunk(m_ref, count * m_stride, m_generation);
}

void gfx_buffer_streaming::unmap()
{
	if (m_allocator)
		m_allocator->sync_allocation(m_ref, m_ref.size);
}

void gfx_buffer_streaming::unmap_contract(uint64_t count)
{
	if (!m_allocator)
		return;
	// Never zero: a zero size would mean the whole range to the allocator.
	const uint64_t kept = std::min(std::max<uint64_t>(count * m_stride, 1), m_ref.size);
	// m_ref is passed by reference and comes back narrowed, so fetch_ref then returns the shorter
	// range.
	m_allocator->invalidate_chunk(m_ref, kept);
}
