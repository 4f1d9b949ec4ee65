#pragma once
// Per-frame GPU memory: ranges carved from large buffers ("chunks") that the CPU writes and the
// GPU reads in the same frame. One allocator serves one usage set on one thread; full chunks are
// retired, wait until both tracked queues have passed them, and are then handed out again.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_object.h"

class gfx_logical_device;
class gfx_queue;

// "Index Vertex Streaming Buffer" and the like: each usage word followed by a space, Index first.
std::string gfx_buffer_allocator_name(gfx_buffer_usage usage);

class gfx_buffer_allocator : public gfx_object
{
public:
	class buffer_allocation : public gfx_memory_resource
	{
	public:
		buffer_allocation(gfx_logical_device* device, std::string_view name, gfx_memory_region region,
			uint64_t capacity)
			: gfx_memory_resource(device, name, nullptr, region, gfx_memory_resource_buffer), m_capacity(capacity)
		{
			set_size(capacity);
		}

		uint64_t m_buffer = ~uint64_t(0);
		uint64_t m_memory = 0;
		uint64_t m_device_address = 0;
		uint8_t* m_host_base = nullptr;
		uint64_t m_capacity;
		uint64_t m_used = 0;
		int m_sort_class = 0;  // 0 device-region memory, 1 host-region memory
		uint64_t m_generation = 0;
		uint64_t m_generation2 = 0;
	};

	// The size is not used: every allocator starts with the default chunk size.
	gfx_buffer_allocator(gfx_logical_device* device, gfx_buffer_usage usage, uint64_t size);
	~gfx_buffer_allocator() override;

	// Releases every chunk held.
	bool will_delete() override;
	// A chunk of exactly size bytes, nothing used; null when memory is short.
	virtual buffer_allocation* allocate_buffer(uint64_t size) = 0;
	virtual void free_buffer(buffer_allocation* chunk) = 0;
	// An available chunk becomes current again.
	virtual void activate_buffer(buffer_allocation*) {}
	// Frame end, for each chunk retired in the frame.
	virtual void commit_buffer(buffer_allocation*) {}
	// Host pointer and reference of [offset, offset + size) of the chunk.
	virtual std::pair<void*, gfx_memory_ref> prepare_allocation(buffer_allocation* chunk, uint64_t offset, uint64_t size) = 0;
	// Makes size CPU-written bytes from the start of the range visible to the GPU.
	virtual void sync_allocation(const gfx_memory_ref& ref, uint64_t size) = 0;
	// The current chunk when the reference lies in it, else null.
	virtual buffer_allocation* find_allocation_for_memory(const gfx_memory_ref& ref) const = 0;
	// True when the reference is the chunk's last range.
	virtual bool is_last_allocation(const buffer_allocation* chunk, const gfx_memory_ref& ref) const = 0;

	// A range of size bytes from the current chunk; generation receives the allocator's.
	std::pair<void*, gfx_memory_ref> __allocate_chunk(uint64_t size, uint64_t& generation);
	// Ends the CPU write of a range, keeping size bytes of it (0: all). The last range of the
	// current chunk gives its unused tail back.
	void invalidate_chunk(gfx_memory_ref& ref, uint64_t size);
	bool can_extend_chunk(const gfx_memory_ref& ref, uint64_t size, uint64_t generation) const;
	// Host pointer of the added bytes, or null when the range cannot grow in place.
	void* __extend_chunk(gfx_memory_ref& ref, uint64_t size, uint64_t generation);
	void mark_end_of_frame();
	// Next generations of the root and async compute queues (0 for a missing queue).
	std::pair<uint64_t, uint64_t> get_queue_generation() const;
	std::pair<uint64_t, uint64_t> get_committed_queue_generation() const;
	// Makes a chunk with room for size bytes current.
	void find_new_buffer(uint64_t size);
	// Listings of the chunks, raw on the diagnostic stream (no log prefix).
	void dump_allocation(const buffer_allocation* chunk, const char* where) const;
	void dump() const;
	void set_persistent_buffers(bool flag) { m_persistent_buffers = flag; }

	gfx_buffer_usage get_usage() const { return m_usage; }
	uint64_t get_alignment() const { return m_alignment; }
	uint64_t get_generation() const { return m_generation; }
	buffer_allocation* get_current() const { return m_current; }
	gfx_logical_device* get_device() const { return m_device; }

	// Releases with 2 or more idle chunks, once they are this many root generations old.
	static constexpr uint64_t k_release_age = 45;

	gfx_buffer_usage m_usage;
	buffer_allocation* m_current = nullptr;
	gfx_logical_device* m_device;
	gfx_queue* m_queue;
	gfx_queue* m_queue2;
	uint64_t m_alignment = 16;
	uint64_t m_chunk_size = 1048576;
	uint64_t m_generation = 0;
	std::vector<buffer_allocation*> m_retired;
	std::vector<buffer_allocation*> m_in_flight;
	std::vector<buffer_allocation*> m_available;
	bool m_persistent_buffers = false;

private:
	void release_all_chunks();
};
