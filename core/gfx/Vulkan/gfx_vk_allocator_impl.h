/*
 * Keeps the bookkeeping for carving Vulkan device memory into allocations. An allocation sits
 * either in a block, which records its free and used ranges, or in a memory object of its own; a
 * vector gathers both kinds for one memory type of one pool. The allocator owns a default vector
 * per memory type, and each custom pool brings its own. A defragmentation run lives in a context:
 * it is begun, goes through passes that are each begun and ended, and is then ended. These steps
 * all take the allocator's one mutex, since they share blocks and statistics with frees on other
 * threads.
 */
#pragma once
// Internals of the block allocator, shared by its translation units (allocation,
// defragmentation, statistics). Not for use outside this folder.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_allocator.h"

namespace gfx_vk_alloc {

struct block;
struct block_vector;
struct pool;

// Works for alignments that are not powers of two, but a must not be zero: align_up(100, 64) is
// 163 / 64 * 64 = 128. The sum wraps if v lies within a - 1 of the top of the 64-bit range.
inline VkDeviceSize align_up(VkDeviceSize v, VkDeviceSize a) { return (v + a - 1) / a * a; }
inline VkDeviceSize align_down(VkDeviceSize v, VkDeviceSize a) { return v / a * a; }
inline bool is_pow2(VkDeviceSize v) { return v != 0 && (v & (v - 1)) == 0; }

// The object behind a VmaAllocation handle. A completed move rewrites its block, offset and
// reserved size in place, so the handle stays valid while its memory and offset change.
struct allocation final : VmaAllocation_T
{
	// Defragmentation collects its sources from the blocks' used maps, so an allocation with its
	// own memory object is not offered for a move.
	block* m_block = nullptr;            // null: own memory object
	block_vector* m_vector = nullptr;    // default pool or custom pool it belongs to
	VkDeviceMemory m_own_memory = VK_NULL_HANDLE;
	void* m_own_mapped = nullptr;
	uint32_t m_own_map_refs = 0;
	VkDeviceSize m_offset = 0;
	VkDeviceSize m_size = 0;
	// This is the amount to hand back to the block; m_size is what the byte statistics count.
	// Mixing the two would leave either the free ranges or the totals wrong.
	VkDeviceSize m_reserved = 0;         // bytes held in the block, granularity included
	VkDeviceSize m_alignment = 1;        // as requested, kept for defragmentation moves
	uint32_t m_type = 0;
	bool m_persistent = false;           // mapped for its whole life
	// Keeps a reserved destination from being picked as a source. After a copy the source takes
	// over its place and this object is deleted.
	bool m_temporary = false;            // destination of a defragmentation move
	void* m_user_data = nullptr;
	std::string m_name;
};

struct block
{
	uint64_t m_id = 0;
	VkDeviceMemory m_memory = VK_NULL_HANDLE;
	VkDeviceSize m_size = 0;
	block_vector* m_vector = nullptr;
	void* m_mapped = nullptr;
	// Persistently mapped allocations share the block's mapping. A move places its destination
	// with the same mapped setting first, and only then drops the old block's reference through
	// unmap_block.
	uint32_t m_map_refs = 0;
	std::map<VkDeviceSize, VkDeviceSize> m_free_by_offset;            // offset -> size
	// Ordered by size and then offset, so a lower-bound search can reach the smallest range that
	// is large enough without scanning the block.
	std::set<std::pair<VkDeviceSize, VkDeviceSize>> m_free_by_size;   // (size, offset)
	// Holds raw pointers, so a move must erase the old offset and point the new one at the
	// surviving handle. Walking it backwards yields the highest offsets first, which is how a pass
	// picks sources within a block.
	std::map<VkDeviceSize, allocation*> m_used;                       // by offset
	VkDeviceSize m_allocated_bytes = 0;
	// Defragmentation ranks blocks by this figure, not by m_allocated_bytes.
	VkDeviceSize m_reserved_bytes = 0;

	bool empty() const { return m_used.empty(); }
	VkDeviceSize linear_end() const;
	// Place `reserved` bytes at an offset aligned to `alignment`, below `below` when given.
	bool find_place(bool linear, VkDeviceSize reserved, VkDeviceSize alignment, VkDeviceSize below,
		VkDeviceSize* offset) const;
	void take(bool linear, VkDeviceSize offset, VkDeviceSize reserved);
	void give(bool linear, VkDeviceSize offset, VkDeviceSize reserved);
	void add_free(VkDeviceSize offset, VkDeviceSize size);
	void remove_free(std::map<VkDeviceSize, VkDeviceSize>::iterator it);
};

// The blocks and own memory objects of one memory type in one pool (or the default pool).
struct block_vector
{
	uint32_t m_type = 0;
	pool* m_pool = nullptr;
	bool m_linear = false;
	VkDeviceSize m_block_size = 0;
	bool m_explicit_size = false;
	size_t m_min_blocks = 0;
	size_t m_max_blocks = SIZE_MAX;
	VkDeviceSize m_min_alignment = 1;
	bool m_ignore_granularity = false;
	void* m_allocate_next = nullptr;
	// Held by pointer so that a block's address survives growth of the vector; allocations keep
	// raw pointers to their block.
	std::vector<std::unique_ptr<block>> m_blocks;
	std::set<allocation*> m_own;
};

struct pool final : VmaPool_T
{
	block_vector m_vector;
	VmaPoolCreateInfo m_info{};
	std::string m_name;
};

// State of one run, owned through the caller's handle until end_defragmentation deletes it.
struct defrag_context final : VmaDefragmentationContext_T
{
	VmaDefragmentationInfo m_info{};
	// Raw pointers that are still walked when the run ends, so each listed vector must live until
	// then.
	std::vector<block_vector*> m_vectors;
	// Fixed at the start. Blocks holding 200, 120 and 30 MiB get ranks 0, 1 and 2: an unforced run
	// empties rank 2 first, and an allocation in rank 1 may go only to rank 0 or lower in its own
	// block. A block missing here counts as last.
	std::map<uint64_t, size_t> m_rank;   // block id -> rank, fullest first
	std::unordered_set<allocation*> m_ignored;
	// Filled by every completed copy but consulted only in forced runs, where it stops an
	// allocation from moving back and forth forever.
	std::unordered_set<allocation*> m_moved;
	// The caller gets a pointer to this array and writes its operations there, so it must not grow
	// or shrink while a pass is open. A free during the pass nulls the source in place instead of
	// erasing the entry.
	std::vector<VmaDefragmentationMove> m_moves;
	VmaDefragmentationStats m_stats{};
	// Copied from the allocator at the start, so changing the switch later does not affect a run
	// under way.
	bool m_forced = false;
};

class block_allocator final : public VmaAllocator_T
{
public:
	block_allocator() = default;
	~block_allocator() override;
	VkResult init(const VmaAllocatorCreateInfo& info);

	const VkPhysicalDeviceMemoryProperties* memory_properties() override { return &m_memory; }
	void set_current_frame_index(uint32_t frame_index) override;
	void get_heap_budgets(VmaBudget* budgets) override;
	void calculate_statistics(VmaTotalStatistics* stats) override;
	char* build_stats_string(bool detailed_map) override;
	void free_stats_string(char* text) override;
	VkResult find_memory_type_index(uint32_t memory_type_bits, const VmaAllocationCreateInfo& info,
		uint32_t* type_index) override;

	VkResult create_pool(const VmaPoolCreateInfo& info, VmaPool* out) override;
	void destroy_pool(VmaPool handle) override;
	void get_pool_statistics(VmaPool handle, VmaStatistics* stats) override;
	void set_pool_name(VmaPool handle, const char* name) override;
	const char* get_pool_name(VmaPool handle) override;

	VkResult allocate(const VkMemoryRequirements& requirements, const VmaAllocationCreateInfo& info, size_t count,
		VmaAllocation* allocations, VmaAllocationInfo* infos) override;
	void free(size_t count, const VmaAllocation* allocations) override;
	void get_allocation_info(VmaAllocation handle, VmaAllocationInfo* info) override;
	void set_allocation_name(VmaAllocation handle, const char* name) override;
	VkResult flush_or_invalidate(uint32_t count, const VmaAllocation* allocations, const VkDeviceSize* offsets,
		const VkDeviceSize* sizes, bool flush) override;
	VkResult bind_buffer(VmaAllocation handle, VkBuffer buffer) override;
	VkResult bind_image(VmaAllocation handle, VkImage image) override;

	VkResult begin_defragmentation(const VmaDefragmentationInfo& info, VmaDefragmentationContext* context) override;
	void end_defragmentation(VmaDefragmentationContext context, VmaDefragmentationStats* stats) override;
	// The break callback runs with the mutex held, so it must not call back into anything that
	// locks this allocator.
	VkResult begin_defragmentation_pass(VmaDefragmentationContext context,
		VmaDefragmentationPassMoveInfo* pass) override;
	VkResult end_defragmentation_pass(VmaDefragmentationContext context, VmaDefragmentationPassMoveInfo* pass) override;

	void set_forced_moves(bool force)
	{
		std::lock_guard lock(m_mutex);
		m_force_moves = force;
	}

private:
	uint32_t heap_of(uint32_t type) const { return m_memory.memoryTypes[type].heapIndex; }
	VkMemoryPropertyFlags type_flags(uint32_t type) const { return m_memory.memoryTypes[type].propertyFlags; }
	bool host_visible(uint32_t type) const { return type_flags(type) & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT; }
	VkDeviceSize heap_block_size(uint32_t heap) const;
	void init_vector(block_vector& v, uint32_t type) const;

	VkResult choose_type(uint32_t bits, const VmaAllocationCreateInfo& info, uint32_t* type) const;
	VkResult allocate_page(block_vector& v, VkDeviceSize size, VkDeviceSize alignment, VmaAllocationCreateFlags flags,
		void* user_data, allocation** out);
	VkResult allocate_own(block_vector& v, VkDeviceSize size, bool within_budget, bool mapped, allocation** out);
	VkResult create_block(block_vector& v, VkDeviceSize size, bool within_budget, block** out);
	// On success the place is already reserved. Passing VK_WHOLE_SIZE as below sets no limit; a
	// move within the same block passes the current offset, so it can only go down.
	bool place_in_block(block& b, VkDeviceSize size, VkDeviceSize alignment, bool mapped, VkDeviceSize below,
		allocation** out);
	VkResult device_allocate(uint32_t type, VkDeviceSize size, void* next, VkDeviceMemory* memory);
	void device_free(uint32_t type, VkDeviceMemory memory, VkDeviceSize size);
	bool map_block(block& b);
	void unmap_block(block& b);
	// Ending a pass sets keep_empty_block so that emptied blocks stay until free_empty_blocks,
	// where the before and after totals count them as freed.
	void release(allocation* a, bool keep_empty_block);
	void drop_pending_moves(allocation* a);
	void free_block(block_vector& v, block* b);
	void free_empty_blocks(block_vector& v);
	void fill_info(const allocation* a, VmaAllocationInfo* info) const;
	void fetch_budget();
	void budget_of(uint32_t heap, VmaBudget* out) const;
	VkDeviceSize heap_usage(uint32_t heap) const;
	VkDeviceSize heap_budget(uint32_t heap) const;
	// The byte arguments are unsigned, and a decrease is passed as 0 - size: adding it wraps
	// round, so 1000 + (0 - 200) gives 800. The two counts are signed and take -1 directly.
	void add_stats(uint32_t type, VkDeviceSize block_bytes, int blocks, VkDeviceSize allocation_bytes, int allocations);
	std::vector<block_vector*> all_vectors();
	bool defrag_find_destination(defrag_context& ctx, block_vector& v, allocation* a, allocation** dst);

	// Not recursive: defragmentation calls create_block, place_in_block, release and
	// free_empty_blocks with it held, so those helpers must not lock it again.
	std::mutex m_mutex;
	VmaAllocatorCreateInfo m_info{};
	VmaVulkanFunctions m_vk{};
	VmaDeviceMemoryCallbacks m_memory_callbacks{};
	bool m_has_memory_callbacks = false;
	VkAllocationCallbacks m_allocation_callbacks{};
	bool m_has_allocation_callbacks = false;
	VkPhysicalDeviceProperties m_properties{};
	VkPhysicalDeviceMemoryProperties m_memory{};
	VkDeviceSize m_heap_limit[VK_MAX_MEMORY_HEAPS]{};
	VkDeviceSize m_granularity = 1;
	block_vector m_default[VK_MAX_MEMORY_TYPES];
	std::set<pool*> m_pools;
	// Lets a free find the open runs, neutralise pending moves of that allocation and drop its
	// marks, which a later allocation at the same address would otherwise inherit.
	std::set<defrag_context*> m_defrag_contexts;   // begun and not yet ended

	VmaStatistics m_heap_stats[VK_MAX_MEMORY_HEAPS]{};
	VkDeviceSize m_vulkan_usage[VK_MAX_MEMORY_HEAPS]{};
	VkDeviceSize m_vulkan_budget[VK_MAX_MEMORY_HEAPS]{};
	VkDeviceSize m_block_bytes_at_fetch[VK_MAX_MEMORY_HEAPS]{};
	uint32_t m_operations_since_fetch = 0;
	uint32_t m_frame_index = 0;
	uint64_t m_next_block_id = 1;
	bool m_force_moves = false;
};

// The property flags a usage requires, prefers and avoids; false for an unknown usage.
bool usage_flags(VmaMemoryUsage usage, VkMemoryPropertyFlags* required, VkMemoryPropertyFlags* preferred,
	VkMemoryPropertyFlags* unwanted);

} // namespace gfx_vk_alloc
