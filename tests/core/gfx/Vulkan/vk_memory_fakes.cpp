/*
 * Answers the Vulkan memory calls of an allocator from ordinary process memory, using an invented
 * layout of heaps and types. The free functions find their state through fake_vk_device::current,
 * so a device must be constructed before the first call and outlive the last one. Allocation adds
 * an entry to the live map, which mapping, unmapping and freeing then look up, while flushes,
 * invalidations and binds are only recorded. Tests steer failures and budgets through the device's
 * public fields and read the records back, and misuse such as a double map is reported as a test
 * failure.
 */
#include "vk_memory_fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include "kit/sizes.h"

namespace skv_test {

namespace {

constexpr VkMemoryPropertyFlags DL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags HC = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags CACHED = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
using skv_test::GiB;
using skv_test::MiB;

fake_vk_device& dev()
{
	return *fake_vk_device::current;
}

VKAPI_ATTR void VKAPI_CALL get_properties(VkPhysicalDevice, VkPhysicalDeviceProperties* p)
{
	*p = {};
	p->apiVersion = VK_API_VERSION_1_3;
	p->deviceType = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
	std::snprintf(p->deviceName, sizeof p->deviceName, "fake %s", dev().layout.name.c_str());
	p->limits.bufferImageGranularity = dev().layout.granularity;
	p->limits.nonCoherentAtomSize = dev().layout.atom;
	// Reported to the allocator only; allocate_memory does not count live objects against it.
	p->limits.maxMemoryAllocationCount = 4096;
}

VKAPI_ATTR void VKAPI_CALL get_memory_properties(VkPhysicalDevice, VkPhysicalDeviceMemoryProperties* p)
{
	*p = {};
	const fake_memory_layout& l = dev().layout;
	p->memoryHeapCount = uint32_t(l.heaps.size());
	// The Vulkan arrays have a fixed length and the loops do not check it, so a layout must stay
	// within VK_MAX_MEMORY_HEAPS and VK_MAX_MEMORY_TYPES.
	for (size_t i = 0; i < l.heaps.size(); ++i)
		p->memoryHeaps[i] = {l.heaps[i].size, l.heaps[i].flags};
	p->memoryTypeCount = uint32_t(l.types.size());
	for (size_t i = 0; i < l.types.size(); ++i)
		p->memoryTypes[i] = {l.types[i].flags, l.types[i].heap};
}

VKAPI_ATTR void VKAPI_CALL get_memory_properties2(VkPhysicalDevice pd, VkPhysicalDeviceMemoryProperties2* p)
{
	get_memory_properties(pd, &p->memoryProperties);
	// Counts each call, whether or not a budget structure is chained to it.
	++dev().budget_fetches;
	for (auto* next = static_cast<VkBaseOutStructure*>(p->pNext); next; next = next->pNext) {
		if (next->sType != VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT)
			continue;
		auto* b = reinterpret_cast<VkPhysicalDeviceMemoryBudgetPropertiesEXT*>(next);
		// Fills every slot, so heaps beyond the layout report zero unless a test sets them.
		for (uint32_t h = 0; h < VK_MAX_MEMORY_HEAPS; ++h) {
			b->heapUsage[h] = dev().driver_usage[h];
			b->heapBudget[h] = dev().driver_budget[h];
		}
	}
}

VKAPI_ATTR VkResult VKAPI_CALL allocate_memory(VkDevice, const VkMemoryAllocateInfo* info,
	const VkAllocationCallbacks*, VkDeviceMemory* memory)
{
	fake_vk_device& d = dev();
	// Numbered from 0 and counted even when the call fails, so fail_call = 0 hits the first call
	// and the default -1 matches none.
	const int call = d.allocate_calls++;
	// Cleared first, so the value describes the latest call alone, including one that is then
	// refused.
	d.last_allocate_flags = 0;
	for (auto* next = static_cast<const VkBaseInStructure*>(info->pNext); next; next = next->pNext)
		if (next->sType == VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO)
			d.last_allocate_flags = reinterpret_cast<const VkMemoryAllocateFlagsInfo*>(next)->flags;
	EXPECT_LT(info->memoryTypeIndex, d.layout.types.size());
	const VkDeviceSize heap_size = d.layout.heaps[d.layout.types[info->memoryTypeIndex].heap].size;
	VkDeviceSize heap_used = 0;
	// Types can share a heap, so usage is summed by heap. In the discrete layout, 10 GiB live in
	// type 1 leaves no room for 7 GiB of type 2, as 17 exceeds the 16 GiB of heap 1.
	for (auto& [m, o] : d.live)
		if (d.layout.types[o.type].heap == d.layout.types[info->memoryTypeIndex].heap)
			heap_used += o.size;
	// Both size limits are strict: a request equal to fail_above or one that exactly fills the
	// heap succeeds. The refuse callback runs only if the first two tests pass. A failure leaves
	// the output handle and the live map untouched.
	if (call == d.fail_call || info->allocationSize > d.fail_above ||
		(d.refuse && d.refuse(info->memoryTypeIndex, info->allocationSize)) || heap_used + info->allocationSize > heap_size)
		return d.failure;
	// Shared by all devices in the process and only ever increased, so a freed handle is not given
	// out again and a stale one cannot match a newer object.
	static uintptr_t next_handle = 0x1000;
	next_handle += 0x10;
	*memory = reinterpret_cast<VkDeviceMemory>(next_handle);
	d.live[*memory] = {info->allocationSize, info->memoryTypeIndex, {}, 0};
	return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL free_memory(VkDevice, VkDeviceMemory memory, const VkAllocationCallbacks*)
{
	fake_vk_device& d = dev();
	auto it = d.live.find(memory);
	// The assertion returns from the function on failure, which keeps erase from being given the
	// end iterator.
	ASSERT_NE(it, d.live.end()) << "freeing memory that is not live";
	EXPECT_EQ(it->second.maps, 0) << "freeing mapped memory";
	d.live.erase(it);
	d.free_order.push_back(memory);
}

VKAPI_ATTR VkResult VKAPI_CALL map_memory(VkDevice, VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size,
	VkMemoryMapFlags, void** data)
{
	fake_vk_device& d = dev();
	++d.map_calls;
	auto& o = d.live.at(memory);
	EXPECT_TRUE(d.layout.types[o.type].flags & HV) << "mapping memory that is not host-visible";
	// Vulkan forbids mapping memory that is already mapped, so an allocator with several users of
	// one block has to share a single mapping.
	EXPECT_EQ(o.maps, 0) << "mapping memory twice";
	// Sized once and kept across unmapping, so contents survive a later map and earlier pointers
	// stay valid until the memory is freed.
	if (o.bytes.empty())
		o.bytes.resize(o.size);
	++o.maps;
	*data = o.bytes.data() + offset;
	return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL unmap_memory(VkDevice, VkDeviceMemory memory)
{
	auto& o = dev().live.at(memory);
	EXPECT_EQ(o.maps, 1);
	--o.maps;
}

VKAPI_ATTR VkResult VKAPI_CALL flush_ranges(VkDevice, uint32_t count, const VkMappedMemoryRange* ranges)
{
	// No data moves: host writes land in the bytes directly, so a missing flush shows up only in
	// these recorded ranges.
	dev().flushed.insert(dev().flushed.end(), ranges, ranges + count);
	return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL invalidate_ranges(VkDevice, uint32_t count, const VkMappedMemoryRange* ranges)
{
	dev().invalidated.insert(dev().invalidated.end(), ranges, ranges + count);
	return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL bind_buffer(VkDevice, VkBuffer buffer, VkDeviceMemory memory, VkDeviceSize offset)
{
	dev().buffer_binds.push_back({reinterpret_cast<uint64_t>(buffer), memory, offset});
	return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL bind_image(VkDevice, VkImage image, VkDeviceMemory memory, VkDeviceSize offset)
{
	dev().image_binds.push_back({reinterpret_cast<uint64_t>(image), memory, offset});
	return VK_SUCCESS;
}

} // namespace

fake_vk_device* fake_vk_device::current = nullptr;

fake_memory_layout fake_memory_layout::discrete()
{
	// Each type names its heap by index, so the last one lives in the 256 MiB window. The two
	// closing numbers are granularity, then atom.
	return {"discrete",
		{{8 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {16 * GiB, 0}, {256 * MiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}},
		{{DL, 0}, {HV | HC, 1}, {HV | HC | CACHED, 1}, {DL | HV | HC, 2}}, 1024, 64};
}

fake_memory_layout fake_memory_layout::integrated()
{
	return {"integrated", {{4 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}},
		{{DL, 0}, {DL | HV | HC, 0}, {DL | HV | HC | CACHED, 0}}, 64, 64};
}

fake_memory_layout fake_memory_layout::lavapipe()
{
	return {"lavapipe", {{2 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}}, {{DL | HV | HC | CACHED, 0}}, 64, 64};
}

fake_memory_layout fake_memory_layout::small(VkDeviceSize heap_size)
{
	// Both types draw on the same heap, so filling it through one starves the other.
	return {"small", {{heap_size, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}}, {{DL, 0}, {HV | HC, 0}}, 64, 64};
}

fake_memory_layout fake_memory_layout::non_coherent()
{
	// The atom is 256 here, against 64 in the other layouts, so flush ranges that are aligned too
	// finely can be told apart.
	return {"non-coherent", {{64 * MiB, 0}}, {{HV | CACHED, 0}}, 64, 256};
}

fake_vk_device::fake_vk_device(fake_memory_layout l) : layout(std::move(l))
{
	current = this;
	// Budgets start at the full heap size. driver_usage starts at zero and does not follow
	// allocations, so a test sets it by hand.
	for (size_t h = 0; h < layout.heaps.size(); ++h)
		driver_budget[h] = layout.heaps[h].size;
}

fake_vk_device::~fake_vk_device()
{
	// If a newer device has taken over, destroying the older one must not clear its pointer.
	if (current == this)
		current = nullptr;
}

VmaVulkanFunctions fake_vk_device::functions() const
{
	// Entries not assigned below stay null, so the allocator can use only these calls.
	VmaVulkanFunctions f{};
	f.vkGetPhysicalDeviceProperties = get_properties;
	f.vkGetPhysicalDeviceMemoryProperties = get_memory_properties;
	f.vkGetPhysicalDeviceMemoryProperties2KHR = get_memory_properties2;
	f.vkAllocateMemory = allocate_memory;
	f.vkFreeMemory = free_memory;
	f.vkMapMemory = map_memory;
	f.vkUnmapMemory = unmap_memory;
	f.vkFlushMappedMemoryRanges = flush_ranges;
	f.vkInvalidateMappedMemoryRanges = invalidate_ranges;
	f.vkBindBufferMemory = bind_buffer;
	f.vkBindImageMemory = bind_image;
	return f;
}

VmaAllocatorCreateInfo fake_vk_device::create_info(VmaAllocatorCreateFlags flags) const
{
	VmaAllocatorCreateInfo info{};
	info.flags = flags;
	// Arbitrary non-null handles; the functions above ignore them. pVulkanFunctions stays null for
	// the caller to fill in.
	info.physicalDevice = reinterpret_cast<VkPhysicalDevice>(uintptr_t(0x10));
	info.device = reinterpret_cast<VkDevice>(uintptr_t(0x20));
	info.vulkanApiVersion = VK_API_VERSION_1_3;
	return info;
}

// Sums whole device allocations, not the parts in use inside them, and returns to zero once
// everything is freed.
VkDeviceSize fake_vk_device::live_bytes() const
{
	VkDeviceSize total = 0;
	for (auto& [m, o] : live)
		total += o.size;
	return total;
}

uint8_t* fake_vk_device::host_bytes(VkDeviceMemory memory, VkDeviceSize offset)
{
	// Needs no mapping and accepts any memory type. It shares its storage with map_memory, so both
	// see the same bytes; an unknown handle throws.
	auto& o = live.at(memory);
	if (o.bytes.empty())
		o.bytes.resize(o.size);
	return o.bytes.data() + offset;
}

} // namespace skv_test
