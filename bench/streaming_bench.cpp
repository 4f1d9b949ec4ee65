// Writing 64 bytes of per-frame data through a streaming buffer (map, write, unmap) beside a
// heap block of the same size (malloc, write, free). Frames end every 1000 writes, so chunks go
// round as they do in a running program.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/gfx/gfx_buffer_allocator.h"
#include "core/gfx/gfx_buffer_streaming.h"

namespace {

constexpr int k_per_frame = 1000;
constexpr size_t k_size = 64;

// Chunks in host memory; coherent, so syncing does nothing.
class host_allocator : public gfx_buffer_allocator
{
public:
	// No device is passed, since allocate_buffer takes its memory from the heap and the overrides
	// below touch only host memory.
	host_allocator() : gfx_buffer_allocator(nullptr, gfx_buffer_usage_constant, 0) {}

	buffer_allocation* allocate_buffer(uint64_t size) override
	{
		auto* chunk = new buffer_allocation(nullptr, get_name(), gfx_memory_region_host, size);
		// m_bytes owns the storage and the chunk only points into it. free_buffer releases the
		// chunk alone, so the bytes stay allocated until the allocator itself is destroyed.
		m_bytes.emplace_back(new uint8_t[size]);
		chunk->m_host_base = m_bytes.back().get();
		// The host address doubles as the buffer handle. Live blocks have different addresses, so
		// find_allocation_for_memory can tell chunks apart by comparing this one value.
		chunk->m_buffer = reinterpret_cast<uintptr_t>(chunk->m_host_base);
		chunk->m_sort_class = 1;
		return chunk;
	}
	void free_buffer(buffer_allocation* chunk) override { chunk->release(); }
	std::pair<void*, gfx_memory_ref> prepare_allocation(buffer_allocation* chunk, uint64_t offset, uint64_t size) override
	{
		return {chunk->m_host_base + offset, gfx_memory_ref{chunk->m_buffer, size, offset, chunk->m_device_address}};
	}
	void sync_allocation(const gfx_memory_ref&, uint64_t) override {}
	buffer_allocation* find_allocation_for_memory(const gfx_memory_ref& ref) const override
	{
		// Only the current chunk is looked up; a reference into an earlier chunk gives null.
		return m_current && m_current->m_buffer == ref.buffer ? m_current : nullptr;
	}
	bool is_last_allocation(const buffer_allocation* chunk, const gfx_memory_ref& ref) const override
	{
		// True when the reference ends where the used part of the chunk ends: offset 64 with size
		// 64 is the last allocation while m_used is 128.
		return ref.offset + ref.size == chunk->m_used;
	}

private:
	std::vector<std::unique_ptr<uint8_t[]>> m_bytes;
};

class one_allocator_factory : public gfx_buffer_factory
{
public:
	gfx_object_handle<gfx_buffer_static> create_buffer(uint64_t, gfx_buffer_usage, gfx_memory_pool, std::string_view,
		gfx_allocation_behavior) override
	{
		return {};
	}
	gfx_object_handle<gfx_readback_buffer> create_readback_buffer(uint64_t, gfx_buffer_usage, std::string_view) override
	{
		return {};
	}
	// Host and device requests get the same allocator, so the benchmark has a single one to tell
	// about the end of a frame.
	gfx_buffer_allocator* get_host_buffer_allocator(gfx_buffer_usage) override { return allocator.get(); }
	gfx_buffer_allocator* get_device_buffer_allocator(gfx_buffer_usage) override { return allocator.get(); }

	gfx_object_handle<host_allocator> allocator = gfx_object_handle<host_allocator>::adopt(new host_allocator);
};

void BM_streaming_map_write_unmap(benchmark::State& state)
{
	one_allocator_factory factory;
	// Declared after the factory and so destroyed before it, while the allocator it was given
	// access to still exists.
	gfx_constant_buffer_streaming buffer(&factory, gfx_buffer_usage_constant);
	unsigned char data[k_size];
	std::memset(data, 7, sizeof(data));
	for (auto _ : state)
	{
		for (int i = 0; i < k_per_frame; ++i)
		{
			void* p = buffer.map_internal(k_size);
			std::memcpy(p, data, k_size);
			benchmark::DoNotOptimize(p);
			buffer.unmap();
		}
		// Inside the timed loop, so the cost of ending a frame is spread over the 1000 writes
		// before it.
		factory.allocator->mark_end_of_frame();
	}
	// One item is one map, write and unmap: 500 iterations count as 500,000 items.
	state.SetItemsProcessed(state.iterations() * k_per_frame);
}

void BM_malloc_write_free(benchmark::State& state)
{
	unsigned char data[k_size];
	std::memset(data, 7, sizeof(data));
	for (auto _ : state)
	{
		for (int i = 0; i < k_per_frame; ++i)
		{
			void* p = std::malloc(k_size);
			std::memcpy(p, data, k_size);
			benchmark::DoNotOptimize(p);
			// Makes the compiler assume the block is read, so the write cannot be dropped as dead
			// just before the free.
			benchmark::ClobberMemory();
			std::free(p);
		}
	}
	state.SetItemsProcessed(state.iterations() * k_per_frame);
}

} // namespace

BENCHMARK(BM_streaming_map_write_unmap);
BENCHMARK(BM_malloc_write_free);

BENCHMARK_MAIN();
