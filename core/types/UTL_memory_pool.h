#pragma once
// Allocators for code that makes many short-lived allocations and gives them back in bulk:
// - UTL_block_alloc carves several arrays out of one heap block;
// - UTL_lazy_mempool bump-allocates from large slabs that are recycled process-wide through
//   per-size free lists;
// - UTL_linear_alloc is a growable bump arena that settles on one block of its peak use;
// - UTL_scope_alloc is a scope over a linear arena, optionally with destructors, released at once.
//
// Allocation failures are returned as null; nothing here ends the program because the heap ran dry.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class UTL_stat;

// ---- One block for several arrays ----

class UTL_block_alloc
{
public:
	UTL_block_alloc() = default;
	~UTL_block_alloc() = default;
	UTL_block_alloc(const UTL_block_alloc&) = delete;
	UTL_block_alloc& operator=(const UTL_block_alloc&) = delete;

	// The result goes into *where. Alignment is a power of two, at most 16 (the heap's own).
	void add(void** where, uint64_t size, uint64_t alignment);
	// The result goes into (*array)[index].
	void add(void*** array, int64_t index, uint64_t size, uint64_t alignment);
	template <class T>
	void add_array(T** where, uint64_t count)
	{
		add(reinterpret_cast<void**>(where), count * sizeof(T), alignof(T) < 16 ? alignof(T) : 16);
	}

	// Allocates one block for every request and stores each address. The caller frees the
	// block with free(). Null, with nothing stored, when the heap has no room.
	void* detach();

private:
	struct request
	{
		void* where;	// void** or void*** (index >= 0)
		uint64_t size;
		int64_t index;
		uint64_t alignment;
	};
	std::vector<request> m_requests;
};

// ---- Slabs shared by the whole process, and the bump pool over them ----

// A slab's header, 16 bytes in front of the memory handed out.
struct UTL_lazy_mempool_allocation
{
	uint64_t size;
	int64_t bucket;	// -1: oversize, freed at once
};

constexpr int k_lazy_mempool_bucket_count = 6;
extern const uint64_t s_lazy_mempool_bucket_sizes[k_lazy_mempool_bucket_count];
// Cached slabs per bucket: 6 MiB / bucket size.
extern uint64_t s_lazy_mempool_bucket_max_count[k_lazy_mempool_bucket_count];
// Free lists, last in first out; guarded by s_lazy_mempool_lock.
extern std::array<std::vector<UTL_lazy_mempool_allocation*>, k_lazy_mempool_bucket_count>& s_lazy_mempool_arenas;
extern std::atomic<int32_t> s_lazy_mempool_lock;

// Byte counts, as float statistics: slabs obtained from the system, slabs waiting in the
// free lists, slabs given back because their list was full (cumulative) and oversize slabs
// handed out (cumulative).
extern UTL_stat s_lazy_mempool_stat_arena;
extern UTL_stat s_lazy_mempool_stat_available;
extern UTL_stat s_lazy_mempool_stat_wasted;
extern UTL_stat s_lazy_mempool_stat_wasted_large;

class UTL_lazy_mempool
{
public:
	UTL_lazy_mempool(const char* name, int slab_size);
	~UTL_lazy_mempool();
	UTL_lazy_mempool(const UTL_lazy_mempool&) = delete;
	UTL_lazy_mempool& operator=(const UTL_lazy_mempool&) = delete;

	// A slab of at least n bytes (a bucket's size, or exactly n above the largest bucket);
	// null when the system has no memory. A cached slab is not cleared.
	static void* allocate_slab(size_t n);
	static void free_slab(void* p);

	// n bytes, 8-byte aligned, from the current slab (zero-filled when it was taken). n is at
	// most the slab size - 8. Null when no slab could be had. Freed with the pool only.
	void* allocate(size_t n)
	{
		if (m_left >= (int64_t)n)
		{
			int pad = (int)((8 - ((uintptr_t)m_bump & 7)) & 7);
			m_bump += pad;
			m_left -= pad;
		}
		if (!m_bump || m_left < (int64_t)n)
			return allocate_from_new_slab(n);
		m_handed_out += (int)n;
		char* p = m_bump;
		m_bump += n;
		m_left -= (int)n;
		return p;
	}

	// Writes the pool's counts into the log's raw stream.
	void dump();

	int slab_size() const { return m_slab_size; }
	int bytes_handed_out() const { return m_handed_out; }
	int bytes_lost() const { return m_lost; }
	int bytes_taken() const { return m_taken; }
	int bytes_left() const { return m_left; }

	// Test seam: the allocator behind slabs (null restores malloc).
	static void set_system_allocator(void* (*allocator)(size_t));

private:
	void* allocate_from_new_slab(size_t n);

	int m_slab_size;
	int m_handed_out = 0;
	int m_lost = 0;
	int m_taken = 0;
	int m_left = 0;
	void* m_slabs = nullptr;	// each slab's first 8 bytes link to the next
	char* m_bump = nullptr;
};

// ---- Growable bump arena ----

class UTL_linear_alloc
{
public:
	struct block
	{
		uint64_t base;
		uint64_t size;
		uint64_t used;
	};

	// Starts with one block of the size rounded up to whole pages (at least one page).
	explicit UTL_linear_alloc(size_t size);
	UTL_linear_alloc(UTL_linear_alloc&& other) noexcept;
	UTL_linear_alloc& operator=(UTL_linear_alloc&& other) noexcept;
	UTL_linear_alloc(const UTL_linear_alloc&) = delete;
	UTL_linear_alloc& operator=(const UTL_linear_alloc&) = delete;
	~UTL_linear_alloc();

	// n bytes without alignment; null when a new block was needed and could not be had.
	void* alloc(size_t n)
	{
		if (m_current < m_blocks.size())
		{
			block& b = m_blocks[m_current];
			// The fit is strict: a request that exactly fills the rest of a block moves on.
			if (b.used < b.size && n < b.size - b.used)
			{
				uint64_t at = b.base + b.used;
				b.used += n;
				m_in_use += n;
				if (m_in_use > m_peak)
					m_peak = m_in_use;
				return (void*)at;
			}
		}
		return alloc_slow(n);
	}
	// Back to the start, keeping one block at least as large as the peak use.
	void reset();
	// Returns the most recently allocated n bytes (at most the bytes in use).
	void put_back(size_t n);
	// Appends a block of n bytes rounded up to whole pages; false when the heap has no room.
	bool make_allocation(size_t n);

	const std::vector<block>& blocks() const { return m_blocks; }
	size_t current_block() const { return m_current; }
	uint64_t bytes_in_use() const { return m_in_use; }
	uint64_t peak() const { return m_peak; }

private:
	void* alloc_slow(size_t n);
	void free_blocks();

	std::vector<block> m_blocks;
	size_t m_current = 0;
	uint64_t m_in_use = 0;
	uint64_t m_peak = 0;
};

// ---- Allocation scope over a linear arena ----

// Scopes on one arena nest: a scope ends before any scope opened earlier on the same arena,
// and no other allocation on the arena comes between its allocations and its end.
class UTL_scope_alloc
{
public:
	explicit UTL_scope_alloc(UTL_linear_alloc& arena) : m_arena(arena) {}
	// Runs the destructors newest first, then gives every byte back to the arena.
	~UTL_scope_alloc();
	UTL_scope_alloc(const UTL_scope_alloc&) = delete;
	UTL_scope_alloc& operator=(const UTL_scope_alloc&) = delete;

	// size bytes aligned to a power of two; null when the arena could not grow.
	void* alloc(size_t size, size_t alignment);
	// The same, with a destructor called on the payload when the scope ends. The whole
	// reservation (size + alignment + the 20-byte record) must stay within 65535 bytes.
	void* alloc_with_destructor(size_t size, size_t alignment, void (*destructor)(void*));

	static constexpr size_t k_record_size = 20;
	static constexpr size_t k_max_record_total = 65535;

private:
	UTL_linear_alloc& m_arena;
	unsigned char* m_chain = nullptr;	// newest destructor record
	uint64_t m_bytes = 0;				// reserved by plain allocations
};
