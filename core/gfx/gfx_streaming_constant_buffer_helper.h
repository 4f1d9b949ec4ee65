#pragma once
// A per-frame constant block of type T over a streaming buffer: map, fill, then bind the buffer.
// A holder destroyed while still mapped unmaps, so an early return cannot leave the streaming
// allocator with an open range.
#include <cstdint>
#include <cstring>

#include "core/gfx/gfx_buffer_streaming.h"

template <class T>
class gfx_streaming_constant_buffer_helper
{
public:
	explicit gfx_streaming_constant_buffer_helper(gfx_buffer_factory* factory)
		: m_buffer(factory, gfx_buffer_usage_constant)
	{
	}
	~gfx_streaming_constant_buffer_helper() { unmap(); }
	gfx_streaming_constant_buffer_helper(const gfx_streaming_constant_buffer_helper&) = delete;
	gfx_streaming_constant_buffer_helper& operator=(const gfx_streaming_constant_buffer_helper&) = delete;

	// A fresh range of bytes (at least the block), zero-filled up to the block's size.
	T* map(uint64_t bytes = sizeof(T))
	{
		unmap();
		void* p = m_buffer.map_internal(bytes < sizeof(T) ? sizeof(T) : bytes);
		if (p)
			std::memset(p, 0, sizeof(T));
		m_mapped = static_cast<T*>(p);
		return m_mapped;
	}
	void unmap()
	{
		if (m_mapped)
			m_buffer.unmap();
		m_mapped = nullptr;
	}
	bool is_mapped() const { return m_mapped != nullptr; }
	gfx_buffer* buffer() { return &m_buffer; }

private:
	gfx_constant_buffer_streaming m_buffer;
	T* m_mapped = nullptr;
};
