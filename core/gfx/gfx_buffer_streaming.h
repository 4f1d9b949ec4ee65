#pragma once
// Buffers for per-frame data: each mapping is a fresh range of this frame from the calling
// thread's streaming allocator. The range can grow in place while nothing was taken after it,
// gives back the tail it did not fill, and is valid for the GPU in the frame it was mapped.
#include <cstdint>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_vertex_format.h"

class gfx_buffer_allocator;

struct gfx_streaming_buffer_snapshot
{
	gfx_memory_ref m_ref;
	uint64_t m_generation = ~uint64_t(0);
	gfx_buffer_allocator* m_allocator = nullptr;
};

class gfx_buffer_streaming : public gfx_buffer
{
public:
	// Every count below is multiplied by stride.
	gfx_buffer_streaming(gfx_buffer_factory* factory, gfx_buffer_usage usage, uint64_t stride);
	// Over a fixed range: no allocator, never extended.
	gfx_buffer_streaming(gfx_buffer_factory* factory, gfx_buffer_usage usage, const gfx_memory_ref& ref);

	gfx_memory_ref fetch_ref() override { return m_ref; }

	// A new host-visible range of count elements; its first byte.
	void* map_internal(uint64_t count);
	// A new device-local range of count elements, for the GPU to fill.
	void stream_device_memory(uint64_t count);
	// Fixed range: it exists. Mapped: it belongs to the allocator's current frame.
	bool is_valid() const;
	bool can_map_extend(uint64_t count) const;
	// The first added byte, or null (nothing changed) when the range cannot grow in place.
	void* map_extend_internal(uint64_t count);
	void unmap();
	// Ends the write keeping count elements (at least one byte); the last range of the current
	// chunk hands its tail back.
	void unmap_contract(uint64_t count);

	gfx_streaming_buffer_snapshot get_snapshot() const { return {m_ref, m_generation, m_allocator}; }
	void apply_snapshot(const gfx_streaming_buffer_snapshot& s)
	{
		m_ref = s.m_ref;
		m_generation = s.m_generation;
		m_allocator = s.m_allocator;
	}

	gfx_buffer_factory* m_factory;
	gfx_buffer_allocator* m_allocator = nullptr;
	gfx_memory_ref m_ref;
	uint64_t m_stride;
	uint64_t m_generation = ~uint64_t(0);
};

class gfx_constant_buffer_streaming : public gfx_buffer_streaming
{
public:
	gfx_constant_buffer_streaming(gfx_buffer_factory* factory, gfx_buffer_usage usage)
		: gfx_buffer_streaming(factory, usage, 1)
	{
	}
};

class gfx_storage_buffer_streaming : public gfx_buffer_streaming
{
public:
	gfx_storage_buffer_streaming(gfx_buffer_factory* factory, gfx_buffer_usage usage)
		: gfx_buffer_streaming(factory, usage, 1)
	{
	}
};

// 32-bit indices.
class gfx_index_buffer_streaming : public gfx_buffer_streaming
{
public:
	gfx_index_buffer_streaming(gfx_buffer_factory* factory, gfx_buffer_usage usage)
		: gfx_buffer_streaming(factory, usage, 4)
	{
	}
};

// One non-indexed indirect draw record per element.
class gfx_indirect_buffer_streaming : public gfx_buffer_streaming
{
public:
	gfx_indirect_buffer_streaming(gfx_buffer_factory* factory, gfx_buffer_usage usage)
		: gfx_buffer_streaming(factory, usage, 16)
	{
	}
};

// One indexed indirect draw record per element.
class gfx_indexed_indirect_buffer_streaming : public gfx_buffer_streaming
{
public:
	gfx_indexed_indirect_buffer_streaming(gfx_buffer_factory* factory, gfx_buffer_usage usage)
		: gfx_buffer_streaming(factory, usage, 20)
	{
	}
};

class gfx_vertex_buffer_streaming : public gfx_buffer_streaming
{
public:
	gfx_vertex_buffer_streaming(gfx_vertex_format format, gfx_buffer_factory* factory, gfx_buffer_usage usage)
		: gfx_buffer_streaming(factory, usage, format.stride()), m_format(format)
	{
	}

	gfx_vertex_format get_format() const { return m_format; }

	gfx_vertex_format m_format;
};
