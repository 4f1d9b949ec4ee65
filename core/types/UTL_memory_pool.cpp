// Block, slab, linear and scope allocators.
#include "core/types/UTL_memory_pool.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/types/UTL_thread.h"
#include "core/types/UTL_stat.h"
#include "core/types/assert.h"
#include "core/types/log.h"
#include "core/types/reserve.h"

namespace {

constexpr uint64_t k_page = 4096;
constexpr uint64_t k_bucket_budget = 6291456;	// cached bytes per bucket
// free_slab finds the header by stepping back exactly this far, and a 16-byte step keeps the
// payload on the block's own 16-byte alignment.
constexpr size_t k_slab_header = sizeof(UTL_lazy_mempool_allocation);
static_assert(k_slab_header == 16);

bool is_power_of_two(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Rounds up to a multiple of a power of two; false when that does not fit.
bool round_up(uint64_t v, uint64_t alignment, uint64_t& out)
{
	// The mask below works only for a power of two. Testing before adding keeps the sum from
	// wrapping. For example, 5000 at alignment 4096 becomes 9095 and is masked down to 8192.
	if (v > std::numeric_limits<uint64_t>::max() - (alignment - 1))
		return false;
	out = (v + alignment - 1) & ~(alignment - 1);
	return true;
}

// Null means malloc. Slabs are released with std::free whichever function made them, so a
// replacement must return memory that free accepts.
void* (*s_slab_allocator)(size_t) = nullptr;

void* slab_malloc(size_t n) { return s_slab_allocator ? s_slab_allocator(n) : std::malloc(n); }

} // namespace

// ---- UTL_block_alloc ----

void UTL_block_alloc::add(void** where, uint64_t size, uint64_t alignment)
{
	YQ_ASSERT(is_power_of_two(alignment) && alignment <= 16);
	m_requests.push_back({where, size, -1, alignment});
}

void UTL_block_alloc::add(void*** array, int64_t index, uint64_t size, uint64_t alignment)
{
	YQ_ASSERT(is_power_of_two(alignment) && alignment <= 16);
	YQ_ASSERT(index >= 0);
	m_requests.push_back({array, size, index, alignment});
}

void* UTL_block_alloc::detach()
{
	// Sums the sizes from offset 0 with the same rounding that the second pass applies to real
	// addresses. The two agree because the block starts on a boundary at least as strict as a
	// request may ask for. Requests of 5 bytes at alignment 1 and 8 bytes at alignment 8 give 5,
	// then 8, then 16.
	uint64_t total = 0;
	for (const request& r : m_requests)
		if (!round_up(total, r.alignment, total) || total > std::numeric_limits<uint64_t>::max() - r.size)
			return nullptr;
		else
			total += r.size;

	unsigned char* block = (unsigned char*)malloc_retry(total ? total : 1);
	if (!block)
		return nullptr;

	uintptr_t at = (uintptr_t)block;
	for (const request& r : m_requests)
	{
		at = (at + r.alignment - 1) & ~(uintptr_t)(r.alignment - 1);
		// Destinations are written in the order of the add calls, and the array pointer is read
		// only here, so an earlier request can provide the array whose slots later requests fill.
		if (r.index < 0)
			*(void**)r.where = (void*)at;
		else
			(*(void***)r.where)[r.index] = (void*)at;
		at += r.size;
	}
	return block;
}

// ---- Slab state shared by the process ----

const uint64_t s_lazy_mempool_bucket_sizes[k_lazy_mempool_bucket_count] = {
	65536, 131072, 262144, 524288, 786432, 1572864};

// Works out to 96, 48, 24, 12, 8 and 4 slabs, so each list caches at most 6291456 payload bytes.
uint64_t s_lazy_mempool_bucket_max_count[k_lazy_mempool_bucket_count] = {
	k_bucket_budget / 65536, k_bucket_budget / 131072, k_bucket_budget / 262144,
	k_bucket_budget / 524288, k_bucket_budget / 786432, k_bucket_budget / 1572864};

// Never destroyed: cached slabs stay reachable until the process ends, and a slab freed by a
// late static destructor still finds its list.
std::array<std::vector<UTL_lazy_mempool_allocation*>, k_lazy_mempool_bucket_count>& s_lazy_mempool_arenas =
	*new std::array<std::vector<UTL_lazy_mempool_allocation*>, k_lazy_mempool_bucket_count>();

std::atomic<int32_t> s_lazy_mempool_lock{0};

UTL_stat s_lazy_mempool_stat_arena("test/mempool/arena", UTL_stat_measure, 0.0f);
UTL_stat s_lazy_mempool_stat_available("test/mempool/available", UTL_stat_measure, 0.0f);
UTL_stat s_lazy_mempool_stat_wasted("test/mempool/wasted", UTL_stat_measure, 0.0f);
UTL_stat s_lazy_mempool_stat_wasted_large("test/mempool/wasted_large", UTL_stat_measure, 0.0f);

void UTL_lazy_mempool::set_system_allocator(void* (*allocator)(size_t)) { s_slab_allocator = allocator; }

void* UTL_lazy_mempool::allocate_slab(size_t n)
{
	int bucket = 0;
	while (bucket < k_lazy_mempool_bucket_count && s_lazy_mempool_bucket_sizes[bucket] < n)
		++bucket;

	if (bucket == k_lazy_mempool_bucket_count)
	{
		if (n > std::numeric_limits<size_t>::max() - k_slab_header)
			return nullptr;
		auto* slab = (UTL_lazy_mempool_allocation*)slab_malloc(n + k_slab_header);
		if (!slab)
			return nullptr;
		slab->size = n;
		slab->bucket = -1;
		// Counted under the lock too: a float add from several threads would lose updates.
		{
			UTL_spin_locker guard(s_lazy_mempool_lock);
			s_lazy_mempool_stat_wasted_large.m_value += (float)n;
		}
		return slab + 1;
	}

	const uint64_t size = s_lazy_mempool_bucket_sizes[bucket];
	UTL_spin_lock(s_lazy_mempool_lock);
	auto& list = s_lazy_mempool_arenas[bucket];
	if (list.empty())
	{
		// The lock is dropped before asking the system for memory, so other threads do not spin
		// during that call.
		UTL_spin_unlock(s_lazy_mempool_lock);
		auto* slab = (UTL_lazy_mempool_allocation*)slab_malloc(size + k_slab_header);
		if (!slab)
			return nullptr;
		slab->size = size;
		slab->bucket = bucket;
		UTL_spin_locker guard(s_lazy_mempool_lock);
		s_lazy_mempool_stat_arena.m_value += (float)size;
		return slab + 1;
	}
	UTL_lazy_mempool_allocation* slab = list.back();
	list.pop_back();
	s_lazy_mempool_stat_available.m_value -= (float)slab->size;
	UTL_spin_unlock(s_lazy_mempool_lock);
	return slab + 1;
}

// Needs a pointer from allocate_slab, as it reads the header in front of it; null is accepted.
void UTL_lazy_mempool::free_slab(void* p)
{
	if (!p)
		return;
	auto* slab = (UTL_lazy_mempool_allocation*)p - 1;
	if (slab->bucket < 0)
	{
		std::free(slab);
		return;
	}
	YQ_ASSERT(slab->bucket < k_lazy_mempool_bucket_count);

	UTL_spin_lock(s_lazy_mempool_lock);
	auto& list = s_lazy_mempool_arenas[slab->bucket];
	if (list.size() < s_lazy_mempool_bucket_max_count[slab->bucket])
	{
		list.push_back(slab);
		s_lazy_mempool_stat_available.m_value += (float)slab->size;
		UTL_spin_unlock(s_lazy_mempool_lock);
		return;
	}
	// The list is full, so the slab leaves the arena figure and joins the wasted one. The heap
	// call again waits until the lock is released.
	s_lazy_mempool_stat_arena.m_value -= (float)slab->size;
	s_lazy_mempool_stat_wasted.m_value += (float)slab->size;
	UTL_spin_unlock(s_lazy_mempool_lock);
	std::free(slab);
}

// ---- UTL_lazy_mempool instance ----

UTL_lazy_mempool::UTL_lazy_mempool(const char*, int slab_size) : m_slab_size(slab_size)
{
	YQ_ASSERT(slab_size > 8);
}

UTL_lazy_mempool::~UTL_lazy_mempool()
{
	while (m_slabs)
	{
		void* next;
		std::memcpy(&next, m_slabs, sizeof next);
		free_slab(m_slabs);
		m_slabs = next;
	}
}

void* UTL_lazy_mempool::allocate_from_new_slab(size_t n)
{
	YQ_ASSERT_MSG(n <= (size_t)m_slab_size - 8, "UTL_lazy_mempool: %zu bytes do not fit a slab of %d", n,
		m_slab_size);
	char* slab = (char*)allocate_slab((size_t)m_slab_size);
	if (!slab)
		return nullptr;
	if (m_left > 0)
		m_lost += m_left;
	// A recycled slab still holds old contents, while allocate hands out zeroed memory. The
	// clearing must come before the link is written.
	std::memset(slab, 0, (size_t)m_slab_size);
	m_taken += m_slab_size;
	std::memcpy(slab, &m_slabs, sizeof m_slabs);
	m_slabs = slab;
	m_bump = slab + 8;
	m_left = m_slab_size - 8;

	m_handed_out += (int)n;
	char* p = m_bump;
	m_bump += n;
	m_left -= (int)n;
	return p;
}

void UTL_lazy_mempool::dump()
{
	xer_locked() << "Total memory allocated: " << m_taken << "\n"
				 << "Total used allocated: " << m_handed_out << "\n"
				 << "Total wasted memory: " << m_lost << "\n"
				 << "Total ready memory: " << m_left << "\n";
}

// ---- UTL_linear_alloc ----

UTL_linear_alloc::UTL_linear_alloc(size_t size) { make_allocation(size); }

UTL_linear_alloc::UTL_linear_alloc(UTL_linear_alloc&& other) noexcept
	: m_blocks(std::move(other.m_blocks)), m_current(other.m_current), m_in_use(other.m_in_use), m_peak(other.m_peak)
{
	// The source must forget its blocks or both objects would free them. It owns none afterwards
	// and needs make_allocation before its next alloc.
	other.m_blocks.clear();
	other.m_current = 0;
	other.m_in_use = 0;
}

UTL_linear_alloc& UTL_linear_alloc::operator=(UTL_linear_alloc&& other) noexcept
{
	if (this != &other)
	{
		free_blocks();
		m_blocks = std::move(other.m_blocks);
		m_current = other.m_current;
		m_in_use = other.m_in_use;
		m_peak = other.m_peak;
		other.m_blocks.clear();
		other.m_current = 0;
		other.m_in_use = 0;
	}
	return *this;
}

UTL_linear_alloc::~UTL_linear_alloc() { free_blocks(); }

void UTL_linear_alloc::free_blocks()
{
	for (const block& b : m_blocks)
		std::free((void*)b.base);
	m_blocks.clear();
}

bool UTL_linear_alloc::make_allocation(size_t n)
{
	// Sizes are kept in 64 bits: no request can wrap the block size around.
	uint64_t size;
	if (!round_up(n < k_page ? k_page : n, k_page, size))
		return false;
	void* base = malloc_retry(size);
	if (!base)
		return false;
	m_blocks.push_back({(uint64_t)base, size, 0});
	return true;
}

void* UTL_linear_alloc::alloc_slow(size_t n)
{
	YQ_ASSERT(!m_blocks.empty());
	block* b = &m_blocks[m_current];
	// Appending a block does not move to it: the next round finds that the current block is no
	// longer the last and steps forward. Space left in skipped blocks is not counted as used.
	while (!(b->used < b->size && n < b->size - b->used))
	{
		if (m_current + 1 == m_blocks.size())
		{
			// One byte more than asked, so that the new block always passes the strict fit: a
			// block of exactly n (a page multiple) would fail it, and the loop would add such
			// blocks for ever.
			uint64_t grow = (uint64_t)(1.5 * (double)m_peak);
			if (n == std::numeric_limits<size_t>::max())
				return nullptr;
			if (!make_allocation(grow > n ? grow : n + 1))
				return nullptr;
		}
		else
			++m_current;
		// Appending may have moved the vector's storage, so the pointer is fetched again.
		b = &m_blocks[m_current];
	}
	uint64_t at = b->base + b->used;
	b->used += n;
	m_in_use += n;
	if (m_in_use > m_peak)
		m_peak = m_in_use;
	return (void*)at;
}

// Every pointer handed out so far becomes invalid. The largest block survives unless it is smaller
// than the peak, when a block of the peak size replaces it: blocks of 4096 and 12288 with a peak
// of 14000 end as one block of 14000.
void UTL_linear_alloc::reset()
{
	m_current = 0;
	m_in_use = 0;
	if (m_blocks.empty())
		return;
	if (m_blocks.size() >= 2)
	{
		size_t keep = 0;
		for (size_t i = 1; i < m_blocks.size(); ++i)
			if (m_blocks[i].size > m_blocks[keep].size)
				keep = i;
		for (size_t i = 0; i < m_blocks.size(); ++i)
			if (i != keep)
				std::free((void*)m_blocks[i].base);
		block kept = m_blocks[keep];
		m_blocks.assign(1, kept);
	}
	block& b = m_blocks[0];
	if (b.size < m_peak)
	{
		// The old block stays when the larger one cannot be had.
		if (void* base = malloc_retry(m_peak))
		{
			std::free((void*)b.base);
			b.base = (uint64_t)base;
			b.size = m_peak;
		}
	}
	b.used = 0;
}

void UTL_linear_alloc::put_back(size_t n)
{
	YQ_ASSERT_MSG(n <= m_in_use, "put_back of %zu bytes with %llu in use", n, (unsigned long long)m_in_use);
	m_in_use -= n;
	if (m_in_use == 0)
	{
		reset();
		return;
	}
	for (;;)
	{
		// Unwinds from the current block backwards. With 100 bytes used there and 300 to return,
		// it takes 100, steps back and takes 200 from the block before. This works because used
		// counts only bytes handed out, not skipped tails.
		block& b = m_blocks[m_current];
		uint64_t take = n < b.used ? n : b.used;
		b.used -= take;
		n -= take;
		if (n == 0 || m_current == 0)
			break;
		--m_current;
	}
}

// ---- UTL_scope_alloc ----

namespace {

// The 20-byte destructor record, at the start of its reservation (which need not be aligned).
struct scope_record
{
	void (*destructor)(void*);
	unsigned char* next;
	uint16_t total;
	uint16_t payload_offset;
};

// The fields are packed into 20 bytes, while the struct itself is padded to a larger size, so they
// are copied one at a time. memcpy also permits a record at an unaligned address.
constexpr size_t k_off_destructor = 0;
constexpr size_t k_off_next = 8;
constexpr size_t k_off_total = 16;
constexpr size_t k_off_payload = 18;

void write_record(unsigned char* at, const scope_record& r)
{
	std::memcpy(at + k_off_destructor, &r.destructor, 8);
	std::memcpy(at + k_off_next, &r.next, 8);
	std::memcpy(at + k_off_total, &r.total, 2);
	std::memcpy(at + k_off_payload, &r.payload_offset, 2);
}

scope_record read_record(const unsigned char* at)
{
	scope_record r;
	std::memcpy(&r.destructor, at + k_off_destructor, 8);
	std::memcpy(&r.next, at + k_off_next, 8);
	std::memcpy(&r.total, at + k_off_total, 2);
	std::memcpy(&r.payload_offset, at + k_off_payload, 2);
	return r;
}

} // namespace

void* UTL_scope_alloc::alloc(size_t size, size_t alignment)
{
	YQ_ASSERT(is_power_of_two(alignment));
	if (size > std::numeric_limits<size_t>::max() - alignment)
		return nullptr;
	uintptr_t at = (uintptr_t)m_arena.alloc(size + alignment);
	if (!at)
		return nullptr;
	m_bytes += size + alignment;
	return (void*)((at + alignment - 1) & ~(uintptr_t)(alignment - 1));
}

void* UTL_scope_alloc::alloc_with_destructor(size_t size, size_t alignment, void (*destructor)(void*))
{
	YQ_ASSERT(is_power_of_two(alignment));
	// Size and alignment are checked alone first, so that their sum cannot wrap. The limit comes
	// from the 16-bit total and offset fields.
	YQ_ASSERT_MSG(size <= k_max_record_total && alignment <= k_max_record_total
			&& size + alignment + k_record_size <= k_max_record_total,
		"UTL_scope_alloc: %zu bytes aligned to %zu do not fit a destructor record", size, alignment);
	const size_t total = size + alignment + k_record_size;
	unsigned char* record = (unsigned char*)m_arena.alloc(total);
	if (!record)
		return nullptr;
	// A record at 0x1004 ends at 0x1018; at alignment 16 the payload lands on 0x1020 and its
	// stored offset is 28.
	uintptr_t payload = ((uintptr_t)record + k_record_size + alignment - 1) & ~(uintptr_t)(alignment - 1);
	write_record(record, {destructor, m_chain, (uint16_t)total, (uint16_t)(payload - (uintptr_t)record)});
	m_chain = record;
	return (void*)payload;
}

UTL_scope_alloc::~UTL_scope_alloc()
{
	uint64_t bytes = m_bytes;
	for (unsigned char* at = m_chain; at;)
	{
		scope_record r = read_record(at);
		if (r.destructor)
			r.destructor(at + r.payload_offset);
		bytes += r.total;
		at = r.next;
	}
	// Comes last because put_back may free the memory the payloads live in. An unused scope skips
	// it, since put_back(0) would reset an arena with nothing in use.
	if (bytes)
		m_arena.put_back(bytes);
}
