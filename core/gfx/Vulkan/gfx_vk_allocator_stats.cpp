// Statistics of the block allocator and its JSON report.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/gfx/Vulkan/gfx_vk_allocator_impl.h"

namespace gfx_vk_alloc {

namespace {

// Empty state for folding sizes in: the minimums start at VK_WHOLE_SIZE, the largest 64-bit value,
// so the first size added replaces them, while the maximums start at 0.
void clear(VmaDetailedStatistics& s)
{
	s = {};
	s.allocationSizeMin = VK_WHOLE_SIZE;
	s.unusedRangeSizeMin = VK_WHOLE_SIZE;
}

// Leaves block count and block bytes to vector_statistics(). Sizes 64 and then 16 give 80 bytes, a
// minimum of 16 and a maximum of 64.
void add_allocation(VmaDetailedStatistics& s, VkDeviceSize size)
{
	++s.statistics.allocationCount;
	s.statistics.allocationBytes += size;
	s.allocationSizeMin = std::min(s.allocationSizeMin, size);
	s.allocationSizeMax = std::max(s.allocationSizeMax, size);
}

void add_unused(VmaDetailedStatistics& s, VkDeviceSize size)
{
	++s.unusedRangeCount;
	s.unusedRangeSizeMin = std::min(s.unusedRangeSizeMin, size);
	s.unusedRangeSizeMax = std::max(s.unusedRangeSizeMax, size);
}

// Counts and bytes add up, extremes are folded. An s that holds nothing but its state from clear()
// changes nothing, so memory types without blocks need no special case.
void merge(VmaDetailedStatistics& into, const VmaDetailedStatistics& s)
{
	into.statistics.blockCount += s.statistics.blockCount;
	into.statistics.allocationCount += s.statistics.allocationCount;
	into.statistics.blockBytes += s.statistics.blockBytes;
	into.statistics.allocationBytes += s.statistics.allocationBytes;
	into.unusedRangeCount += s.unusedRangeCount;
	into.allocationSizeMin = std::min(into.allocationSizeMin, s.allocationSizeMin);
	into.allocationSizeMax = std::max(into.allocationSizeMax, s.allocationSizeMax);
	into.unusedRangeSizeMin = std::min(into.unusedRangeSizeMin, s.unusedRangeSizeMin);
	into.unusedRangeSizeMax = std::max(into.unusedRangeSizeMax, s.unusedRangeSizeMax);
}

// Calls f(offset, size, allocation or null for a free range) over a block in address order.
template <class F> void walk_block(const block& b, F&& f)
{
	// Start of the space not yet reported. In a block of 1024 bytes with one allocation at 256,
	// m_size 100 and m_reserved 128, the calls are (0, 256, null), (256, 100, a) and (384, 640,
	// null). An empty block gives one free range of its full size.
	VkDeviceSize at = 0;
	for (auto& [offset, a] : b.m_used) {
		if (offset > at)
			f(at, offset - at, nullptr);
		f(offset, a->m_size, a);
		// Advancing by m_reserved and not m_size keeps the padding behind an allocation from
		// counting as free: the 28 bytes in the example show up in neither kind of range.
		at = offset + a->m_reserved;
	}
	if (b.m_size > at)
		f(at, b.m_size - at, nullptr);
}

// Adds to s without clearing it, which lets calculate_statistics() sum several vectors of one
// memory type into the same record.
void vector_statistics(const block_vector& v, VmaDetailedStatistics& s)
{
	for (auto& b : v.m_blocks) {
		++s.statistics.blockCount;
		s.statistics.blockBytes += b->m_size;
		walk_block(*b, [&](VkDeviceSize, VkDeviceSize size, const allocation* a) {
			if (a)
				add_allocation(s, size);
			else
				add_unused(s, size);
		});
	}
	// Memory held by a single allocation counts as a block that it fills: both byte sums grow by
	// m_size and no free range is added.
	for (const allocation* a : v.m_own) {
		++s.statistics.blockCount;
		s.statistics.blockBytes += a->m_size;
		add_allocation(s, a->m_size);
	}
}

// A small JSON writer: enough for numbers, strings, arrays and objects.
class json_text
{
public:
	// Commas depend on two flags: m_first is true just after an opening bracket, m_after_key just
	// after a key. Ending an object or array clears m_first, because the container around it now
	// has an element.
	void begin_object() { value_prefix(); m_text += '{'; m_first = true; }
	void end_object() { m_text += '}'; m_first = false; }
	void begin_array() { value_prefix(); m_text += '['; m_first = true; }
	void end_array() { m_text += ']'; m_first = false; }
	// Must be followed by exactly one value, object or array. That value skips its comma because
	// of m_after_key, and it is the value, not the key, that clears m_first.
	void key(const std::string& k)
	{
		if (!m_first)
			m_text += ',';
		string_literal(k);
		m_text += ':';
		m_after_key = true;
	}
	void value(uint64_t v) { value_prefix(); m_text += std::to_string(v); m_first = false; }
	void value(const std::string& s) { value_prefix(); string_literal(s); m_first = false; }
	std::string& text() { return m_text; }

private:
	void value_prefix()
	{
		if (m_after_key)
			m_after_key = false;
		else if (!m_first)
			m_text += ',';
	}
	void string_literal(const std::string& s)
	{
		m_text += '"';
		// Read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and pass the test
		// for control characters; they are copied unchanged.
		for (unsigned char c : s) {
			if (c == '"' || c == '\\') {
				m_text += '\\';
				m_text += char(c);
			} else if (c < 0x20) {
				char buf[8];
				std::snprintf(buf, sizeof buf, "\\u%04x", c);
				m_text += buf;
			} else {
				m_text += char(c);
			}
		}
		m_text += '"';
	}
	std::string m_text;
	bool m_first = true;
	bool m_after_key = false;
};

void write_statistics(json_text& j, const VmaDetailedStatistics& s)
{
	j.begin_object();
	j.key("BlockCount"), j.value(s.statistics.blockCount);
	j.key("BlockBytes"), j.value(s.statistics.blockBytes);
	j.key("AllocationCount"), j.value(s.statistics.allocationCount);
	j.key("AllocationBytes"), j.value(s.statistics.allocationBytes);
	j.key("UnusedRangeCount"), j.value(s.unusedRangeCount);
	// Without allocations the extremes still hold their values from clear(), so the keys are left
	// out instead of printing VK_WHOLE_SIZE as a size. Free ranges are treated alike below.
	if (s.statistics.allocationCount) {
		j.key("AllocationSizeMin"), j.value(s.allocationSizeMin);
		j.key("AllocationSizeMax"), j.value(s.allocationSizeMax);
	}
	if (s.unusedRangeCount) {
		j.key("UnusedRangeSizeMin"), j.value(s.unusedRangeSizeMin);
		j.key("UnusedRangeSizeMax"), j.value(s.unusedRangeSizeMax);
	}
	j.end_object();
}

// No flags give an empty array, and a set bit without an entry in names is dropped from the
// report.
void write_flags(json_text& j, uint32_t flags, const std::pair<uint32_t, const char*>* names, size_t count)
{
	j.begin_array();
	for (size_t i = 0; i < count; ++i)
		if (flags & names[i].first)
			j.value(std::string(names[i].second));
	j.end_array();
}

constexpr std::pair<uint32_t, const char*> k_heap_flags[] = {
	{VK_MEMORY_HEAP_DEVICE_LOCAL_BIT, "DEVICE_LOCAL"},
	{VK_MEMORY_HEAP_MULTI_INSTANCE_BIT, "MULTI_INSTANCE"},
};
constexpr std::pair<uint32_t, const char*> k_type_flags[] = {
	{VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, "DEVICE_LOCAL"},
	{VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, "HOST_VISIBLE"},
	{VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, "HOST_COHERENT"},
	{VK_MEMORY_PROPERTY_HOST_CACHED_BIT, "HOST_CACHED"},
	{VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, "LAZILY_ALLOCATED"},
	{VK_MEMORY_PROPERTY_PROTECTED_BIT, "PROTECTED"},
	{VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD, "DEVICE_COHERENT_AMD"},
	{VK_MEMORY_PROPERTY_DEVICE_UNCACHED_BIT_AMD, "DEVICE_UNCACHED_AMD"},
};

// Writes its keys into an object that the caller has opened and must end, so a custom pool can put
// its own keys in front.
void write_vector_map(json_text& j, const block_vector& v)
{
	j.key("PreferredBlockSize"), j.value(v.m_block_size);
	j.key("Blocks");
	j.begin_object();
	for (auto& b : v.m_blocks) {
		j.key(std::to_string(b->m_id));
		j.begin_object();
		j.key("MapRefCount"), j.value(b->m_map_refs);
		j.key("TotalBytes"), j.value(b->m_size);
		j.key("UnusedBytes"), j.value(b->m_size - b->m_allocated_bytes);
		j.key("Allocations"), j.value(uint64_t(b->m_used.size()));
		j.key("Suballocations");
		j.begin_array();
		walk_block(*b, [&](VkDeviceSize offset, VkDeviceSize size, const allocation* a) {
			j.begin_object();
			j.key("Offset"), j.value(offset);
			j.key("Type"), j.value(std::string(a ? "UNKNOWN" : "FREE"));
			j.key("Size"), j.value(size);
			if (a && !a->m_name.empty())
				j.key("Name"), j.value(a->m_name);
			j.end_object();
		});
		j.end_array();
		j.end_object();
	}
	j.end_object();
	j.key("DedicatedAllocations");
	j.begin_array();
	for (const allocation* a : v.m_own) {
		j.begin_object();
		j.key("Type"), j.value(std::string("UNKNOWN"));
		j.key("Size"), j.value(a->m_size);
		if (!a->m_name.empty())
			j.key("Name"), j.value(a->m_name);
		j.end_object();
	}
	j.end_array();
}

} // namespace

// Walks the blocks once per vector, summing into the vector's memory type; heaps and the total are
// then merged from the type records.
void block_allocator::calculate_statistics(VmaTotalStatistics* stats)
{
	std::lock_guard lock(m_mutex);
	// build_stats_string() passes the record in without setting it up, and the additions below
	// need defined starting values in each entry.
	for (auto& s : stats->memoryType)
		clear(s);
	for (auto& s : stats->memoryHeap)
		clear(s);
	clear(stats->total);
	for (block_vector* v : all_vectors())
		vector_statistics(*v, stats->memoryType[v->m_type]);
	for (uint32_t t = 0; t < m_memory.memoryTypeCount; ++t) {
		merge(stats->memoryHeap[heap_of(t)], stats->memoryType[t]);
		merge(stats->total, stats->memoryType[t]);
	}
}

// Returns a terminated text that the caller hands back through free_stats_string(), or null if the
// buffer for it could not be allocated.
char* block_allocator::build_stats_string(bool detailed_map)
{
	VmaTotalStatistics total;
	// Takes m_mutex itself, so it comes before the lock below and not under it. The totals can
	// therefore be from an earlier moment than the block map.
	calculate_statistics(&total);
	VmaBudget budgets[VK_MAX_MEMORY_HEAPS];
	get_heap_budgets(budgets);

	std::lock_guard lock(m_mutex);
	json_text j;
	j.begin_object();
	j.key("General");
	j.begin_object();
	j.key("API"), j.value(std::string("Vulkan"));
	j.key("apiVersion"), j.value(std::to_string(VK_API_VERSION_MAJOR(m_properties.apiVersion)) + "." +
		std::to_string(VK_API_VERSION_MINOR(m_properties.apiVersion)) + "." +
		std::to_string(VK_API_VERSION_PATCH(m_properties.apiVersion)));
	j.key("GPU"), j.value(std::string(m_properties.deviceName));
	j.key("deviceType"), j.value(uint64_t(m_properties.deviceType));
	j.key("maxMemoryAllocationCount"), j.value(m_properties.limits.maxMemoryAllocationCount);
	j.key("bufferImageGranularity"), j.value(m_properties.limits.bufferImageGranularity);
	j.key("nonCoherentAtomSize"), j.value(m_properties.limits.nonCoherentAtomSize);
	j.key("memoryHeapCount"), j.value(m_memory.memoryHeapCount);
	j.key("memoryTypeCount"), j.value(m_memory.memoryTypeCount);
	j.key("currentFrameIndex"), j.value(m_frame_index);
	j.end_object();

	j.key("Total");
	write_statistics(j, total.total);

	j.key("MemoryInfo");
	j.begin_object();
	for (uint32_t h = 0; h < m_memory.memoryHeapCount; ++h) {
		j.key("Heap " + std::to_string(h));
		j.begin_object();
		j.key("Flags");
		write_flags(j, m_memory.memoryHeaps[h].flags, k_heap_flags, std::size(k_heap_flags));
		j.key("Size"), j.value(m_memory.memoryHeaps[h].size);
		j.key("Budget");
		j.begin_object();
		j.key("BudgetBytes"), j.value(budgets[h].budget);
		j.key("UsageBytes"), j.value(budgets[h].usage);
		j.end_object();
		j.key("Stats");
		write_statistics(j, total.memoryHeap[h]);
		j.key("MemoryPools");
		j.begin_object();
		for (uint32_t t = 0; t < m_memory.memoryTypeCount; ++t) {
			if (heap_of(t) != h)
				continue;
			j.key("Type " + std::to_string(t));
			j.begin_object();
			j.key("Flags");
			write_flags(j, type_flags(t), k_type_flags, std::size(k_type_flags));
			j.key("Stats");
			write_statistics(j, total.memoryType[t]);
			j.end_object();
		}
		j.end_object();
		j.end_object();
	}
	j.end_object();

	if (detailed_map) {
		j.key("DefaultPools");
		j.begin_object();
		for (uint32_t t = 0; t < m_memory.memoryTypeCount; ++t) {
			j.key("Type " + std::to_string(t));
			j.begin_object();
			write_vector_map(j, m_default[t]);
			j.end_object();
		}
		j.end_object();
		j.key("CustomPools");
		j.begin_object();
		for (uint32_t t = 0; t < m_memory.memoryTypeCount; ++t) {
			// The key and array for a type are opened at its first pool and ended only if opened,
			// so types without custom pools do not appear.
			bool any = false;
			for (const pool* p : m_pools) {
				if (p->m_vector.m_type != t)
					continue;
				if (!any) {
					j.key("Type " + std::to_string(t));
					j.begin_array();
					any = true;
				}
				j.begin_object();
				j.key("Name"), j.value(p->m_name);
				j.key("Flags"), j.value(uint64_t(p->m_info.flags));
				j.key("Linear"), j.value(uint64_t(p->m_vector.m_linear));
				write_vector_map(j, p->m_vector);
				j.end_object();
			}
			if (any)
				j.end_array();
		}
		j.end_object();
	}
	j.end_object();

	const std::string& s = j.text();
	// The size includes the terminator, which memcpy copies along. free_stats_string() picks its
	// release function by the same flag, so the two choices must stay in step.
	char* out = m_has_allocation_callbacks
		? static_cast<char*>(m_allocation_callbacks.pfnAllocation(m_allocation_callbacks.pUserData, s.size() + 1, 1,
			VK_SYSTEM_ALLOCATION_SCOPE_OBJECT))
		: static_cast<char*>(std::malloc(s.size() + 1));
	if (out)
		std::memcpy(out, s.c_str(), s.size() + 1);
	return out;
}

void block_allocator::free_stats_string(char* text)
{
	if (m_has_allocation_callbacks)
		m_allocation_callbacks.pfnFree(m_allocation_callbacks.pUserData, text);
	else
		std::free(text);
}

} // namespace gfx_vk_alloc
