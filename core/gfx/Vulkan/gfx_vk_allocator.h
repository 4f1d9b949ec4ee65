#pragma once
// The GPU memory allocator: sub-allocates device memory from large blocks so that the
// program stays far below the drivers' limit on memory objects, keeps per-heap budgets,
// named pools and defragmentation.
//
// Its calls and types follow the shape of the widely used Vulkan memory allocator
// interface (same names, values and meanings for what this program uses), so the
// memory controller reads like code written against it. Where this layer departs:
// - VMA_MEMORY_USAGE_CPU_COPY requires host-visible memory (callers read its mapped pointer);
// - every allocation of a generic request keeps the buffer-image granularity on both ends;
// - it reaches Vulkan only through VmaVulkanFunctions, so tests can stand a fake device in;
// - VmaAllocator_T is an interface: fakes can stand in for the whole allocator.
// The core header only: no window-system headers (and their macros) for every includer.
// No prototypes either, so it sits alongside the run-time loader's function pointers.
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <cstdint>

VK_DEFINE_HANDLE(VmaAllocator)
VK_DEFINE_HANDLE(VmaPool)
VK_DEFINE_HANDLE(VmaAllocation)
VK_DEFINE_HANDLE(VmaDefragmentationContext)

enum VmaAllocatorCreateFlagBits : uint32_t
{
	VMA_ALLOCATOR_CREATE_EXTERNALLY_SYNCHRONIZED_BIT = 0x1,
	VMA_ALLOCATOR_CREATE_KHR_DEDICATED_ALLOCATION_BIT = 0x2,
	VMA_ALLOCATOR_CREATE_KHR_BIND_MEMORY2_BIT = 0x4,
	VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT = 0x8,
	VMA_ALLOCATOR_CREATE_AMD_DEVICE_COHERENT_MEMORY_BIT = 0x10,
	VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT = 0x20,
	VMA_ALLOCATOR_CREATE_EXT_MEMORY_PRIORITY_BIT = 0x40,
	VMA_ALLOCATOR_CREATE_KHR_MAINTENANCE4_BIT = 0x80,
};
using VmaAllocatorCreateFlags = VkFlags;

enum VmaMemoryUsage : uint32_t
{
	VMA_MEMORY_USAGE_UNKNOWN = 0,
	VMA_MEMORY_USAGE_GPU_ONLY = 1,
	VMA_MEMORY_USAGE_CPU_ONLY = 2,
	VMA_MEMORY_USAGE_CPU_TO_GPU = 3,
	VMA_MEMORY_USAGE_GPU_TO_CPU = 4,
	VMA_MEMORY_USAGE_CPU_COPY = 5,
};

enum VmaAllocationCreateFlagBits : uint32_t
{
	VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT = 0x1,
	VMA_ALLOCATION_CREATE_NEVER_ALLOCATE_BIT = 0x2,
	VMA_ALLOCATION_CREATE_MAPPED_BIT = 0x4,
	VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT = 0x100,
};
using VmaAllocationCreateFlags = VkFlags;

enum VmaPoolCreateFlagBits : uint32_t
{
	VMA_POOL_CREATE_IGNORE_BUFFER_IMAGE_GRANULARITY_BIT = 0x2,
	VMA_POOL_CREATE_LINEAR_ALGORITHM_BIT = 0x4,
};
using VmaPoolCreateFlags = VkFlags;

enum VmaDefragmentationFlagBits : uint32_t
{
	VMA_DEFRAGMENTATION_FLAG_ALGORITHM_FAST_BIT = 0x1,
	VMA_DEFRAGMENTATION_FLAG_ALGORITHM_BALANCED_BIT = 0x2,
	VMA_DEFRAGMENTATION_FLAG_ALGORITHM_FULL_BIT = 0x4,
	VMA_DEFRAGMENTATION_FLAG_ALGORITHM_EXTENSIVE_BIT = 0x8,
};
using VmaDefragmentationFlags = VkFlags;

enum VmaDefragmentationMoveOperation : uint32_t
{
	// The caller copied the bytes: the source allocation now denotes the new place.
	VMA_DEFRAGMENTATION_MOVE_OPERATION_COPY = 0,
	// The caller left the allocation where it is; it is not offered again in this run.
	VMA_DEFRAGMENTATION_MOVE_OPERATION_IGNORE = 1,
	// The caller destroyed the resource: the source allocation is freed.
	VMA_DEFRAGMENTATION_MOVE_OPERATION_DESTROY = 2,
};

struct VmaVulkanFunctions
{
	PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;
	PFN_vkGetDeviceProcAddr vkGetDeviceProcAddr;
	PFN_vkGetPhysicalDeviceProperties vkGetPhysicalDeviceProperties;
	PFN_vkGetPhysicalDeviceMemoryProperties vkGetPhysicalDeviceMemoryProperties;
	PFN_vkAllocateMemory vkAllocateMemory;
	PFN_vkFreeMemory vkFreeMemory;
	PFN_vkMapMemory vkMapMemory;
	PFN_vkUnmapMemory vkUnmapMemory;
	PFN_vkFlushMappedMemoryRanges vkFlushMappedMemoryRanges;
	PFN_vkInvalidateMappedMemoryRanges vkInvalidateMappedMemoryRanges;
	PFN_vkBindBufferMemory vkBindBufferMemory;
	PFN_vkBindImageMemory vkBindImageMemory;
	PFN_vkGetBufferMemoryRequirements vkGetBufferMemoryRequirements;
	PFN_vkGetImageMemoryRequirements vkGetImageMemoryRequirements;
	PFN_vkCreateBuffer vkCreateBuffer;
	PFN_vkDestroyBuffer vkDestroyBuffer;
	PFN_vkCreateImage vkCreateImage;
	PFN_vkDestroyImage vkDestroyImage;
	PFN_vkCmdCopyBuffer vkCmdCopyBuffer;
	// Only needed with VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT.
	PFN_vkGetPhysicalDeviceMemoryProperties2KHR vkGetPhysicalDeviceMemoryProperties2KHR;
};

// Called around every vkAllocateMemory / vkFreeMemory the allocator makes.
struct VmaDeviceMemoryCallbacks
{
	void (*pfnAllocate)(VmaAllocator, uint32_t memoryType, VkDeviceMemory, VkDeviceSize size, void* pUserData);
	void (*pfnFree)(VmaAllocator, uint32_t memoryType, VkDeviceMemory, VkDeviceSize size, void* pUserData);
	void* pUserData;
};

struct VmaAllocatorCreateInfo
{
	VmaAllocatorCreateFlags flags;
	VkPhysicalDevice physicalDevice;
	VkDevice device;
	// 0: 256 MiB (heap / 8 for heaps of at most 1 GiB).
	VkDeviceSize preferredLargeHeapBlockSize;
	const VkAllocationCallbacks* pAllocationCallbacks;
	const VmaDeviceMemoryCallbacks* pDeviceMemoryCallbacks;
	// One entry per heap, VK_WHOLE_SIZE for no limit; null for no limits at all.
	const VkDeviceSize* pHeapSizeLimit;
	const VmaVulkanFunctions* pVulkanFunctions;
	VkInstance instance;
	uint32_t vulkanApiVersion;
};

struct VmaAllocationCreateInfo
{
	VmaAllocationCreateFlags flags;
	VmaMemoryUsage usage;
	VkMemoryPropertyFlags requiredFlags;
	VkMemoryPropertyFlags preferredFlags;
	// 0 means any type.
	uint32_t memoryTypeBits;
	VmaPool pool;
	void* pUserData;
	float priority;
};

struct VmaPoolCreateInfo
{
	uint32_t memoryTypeIndex;
	VmaPoolCreateFlags flags;
	// 0: the allocator's block size for the heap.
	VkDeviceSize blockSize;
	size_t minBlockCount;
	// 0: no limit.
	size_t maxBlockCount;
	float priority;
	VkDeviceSize minAllocationAlignment;
	void* pMemoryAllocateNext;
};

// Where an allocation lives now. After a defragmentation move its place changes:
// query again rather than keep an old copy.
struct VmaAllocationInfo
{
	uint32_t memoryType;
	VkDeviceMemory deviceMemory;
	VkDeviceSize offset;
	VkDeviceSize size;
	void* pMappedData;
	void* pUserData;
	const char* pName;
};

struct VmaStatistics
{
	uint32_t blockCount;
	uint32_t allocationCount;
	VkDeviceSize blockBytes;
	VkDeviceSize allocationBytes;
};

struct VmaDetailedStatistics
{
	VmaStatistics statistics;
	uint32_t unusedRangeCount;
	VkDeviceSize allocationSizeMin;
	VkDeviceSize allocationSizeMax;
	VkDeviceSize unusedRangeSizeMin;
	VkDeviceSize unusedRangeSizeMax;
};

struct VmaTotalStatistics
{
	VmaDetailedStatistics memoryType[VK_MAX_MEMORY_TYPES];
	VmaDetailedStatistics memoryHeap[VK_MAX_MEMORY_HEAPS];
	VmaDetailedStatistics total;
};

struct VmaBudget
{
	VmaStatistics statistics;
	// The process's use of the heap: the driver's figure with the budget extension,
	// else the bytes of this allocator's memory objects.
	VkDeviceSize usage;
	// What the process may use: the driver's figure, else 80 % of the (limited) heap.
	VkDeviceSize budget;
};

struct VmaDefragmentationInfo
{
	VmaDefragmentationFlags flags;
	// Null: the default pools.
	VmaPool pool;
	// 0: no limit.
	VkDeviceSize maxBytesPerPass;
	uint32_t maxAllocationsPerPass;
	VkBool32 (*pfnBreakCallback)(void* pUserData);
	void* pBreakCallbackUserData;
};

struct VmaDefragmentationMove
{
	VmaDefragmentationMoveOperation operation;
	VmaAllocation srcAllocation;
	// Temporary allocation at the destination; bind the new resource to it.
	VmaAllocation dstTmpAllocation;
};

struct VmaDefragmentationPassMoveInfo
{
	uint32_t moveCount;
	VmaDefragmentationMove* pMoves;
};

struct VmaDefragmentationStats
{
	VkDeviceSize bytesMoved;
	VkDeviceSize bytesFreed;
	uint32_t allocationsMoved;
	uint32_t deviceMemoryBlocksFreed;
};

// Handles are implementation-defined objects deriving from these.
struct VmaAllocation_T
{
	virtual ~VmaAllocation_T() = default;
};
struct VmaPool_T
{
	virtual ~VmaPool_T() = default;
};
struct VmaDefragmentationContext_T
{
	virtual ~VmaDefragmentationContext_T() = default;
};

// The allocator as an interface. The vma* calls forward to it, so a fake deriving from
// it (with injected failures, say) can stand in wherever a VmaAllocator is expected.
struct VmaAllocator_T
{
	virtual ~VmaAllocator_T() = default;

	virtual const VkPhysicalDeviceMemoryProperties* memory_properties() = 0;
	virtual void set_current_frame_index(uint32_t frame_index) = 0;
	virtual void get_heap_budgets(VmaBudget* budgets) = 0;
	virtual void calculate_statistics(VmaTotalStatistics* stats) = 0;
	// Text allocated by the allocator; hand it back with free_stats_string.
	virtual char* build_stats_string(bool detailed_map) = 0;
	virtual void free_stats_string(char* text) = 0;
	virtual VkResult find_memory_type_index(uint32_t memory_type_bits, const VmaAllocationCreateInfo& info,
		uint32_t* type_index) = 0;

	virtual VkResult create_pool(const VmaPoolCreateInfo& info, VmaPool* pool) = 0;
	virtual void destroy_pool(VmaPool pool) = 0;
	virtual void get_pool_statistics(VmaPool pool, VmaStatistics* stats) = 0;
	virtual void set_pool_name(VmaPool pool, const char* name) = 0;
	virtual const char* get_pool_name(VmaPool pool) = 0;

	virtual VkResult allocate(const VkMemoryRequirements& requirements, const VmaAllocationCreateInfo& info,
		size_t count, VmaAllocation* allocations, VmaAllocationInfo* infos) = 0;
	virtual void free(size_t count, const VmaAllocation* allocations) = 0;
	virtual void get_allocation_info(VmaAllocation allocation, VmaAllocationInfo* info) = 0;
	virtual void set_allocation_name(VmaAllocation allocation, const char* name) = 0;
	// flush true: make host writes visible to the device; false: invalidate for host reads.
	virtual VkResult flush_or_invalidate(uint32_t count, const VmaAllocation* allocations,
		const VkDeviceSize* offsets, const VkDeviceSize* sizes, bool flush) = 0;
	virtual VkResult bind_buffer(VmaAllocation allocation, VkBuffer buffer) = 0;
	virtual VkResult bind_image(VmaAllocation allocation, VkImage image) = 0;

	virtual VkResult begin_defragmentation(const VmaDefragmentationInfo& info, VmaDefragmentationContext* context) = 0;
	virtual void end_defragmentation(VmaDefragmentationContext context, VmaDefragmentationStats* stats) = 0;
	virtual VkResult begin_defragmentation_pass(VmaDefragmentationContext context,
		VmaDefragmentationPassMoveInfo* pass) = 0;
	virtual VkResult end_defragmentation_pass(VmaDefragmentationContext context,
		VmaDefragmentationPassMoveInfo* pass) = 0;
};

VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* pCreateInfo, VmaAllocator* pAllocator);
void vmaDestroyAllocator(VmaAllocator allocator);
// Fills the function table from the run-time loader's entry points.
VkResult vmaImportVulkanFunctionsFromVolk(const VmaAllocatorCreateInfo* pAllocatorCreateInfo,
	VmaVulkanFunctions* pDstVulkanFunctions);

void vmaGetMemoryProperties(VmaAllocator allocator, const VkPhysicalDeviceMemoryProperties** ppProperties);
void vmaSetCurrentFrameIndex(VmaAllocator allocator, uint32_t frameIndex);
void vmaGetHeapBudgets(VmaAllocator allocator, VmaBudget* pBudgets);
void vmaCalculateStatistics(VmaAllocator allocator, VmaTotalStatistics* pStats);
void vmaBuildStatsString(VmaAllocator allocator, char** ppStatsString, VkBool32 detailedMap);
void vmaFreeStatsString(VmaAllocator allocator, char* pStatsString);
VkResult vmaFindMemoryTypeIndex(VmaAllocator allocator, uint32_t memoryTypeBits,
	const VmaAllocationCreateInfo* pAllocationCreateInfo, uint32_t* pMemoryTypeIndex);

VkResult vmaCreatePool(VmaAllocator allocator, const VmaPoolCreateInfo* pCreateInfo, VmaPool* pPool);
void vmaDestroyPool(VmaAllocator allocator, VmaPool pool);
void vmaGetPoolStatistics(VmaAllocator allocator, VmaPool pool, VmaStatistics* pPoolStats);
void vmaSetPoolName(VmaAllocator allocator, VmaPool pool, const char* pName);
void vmaGetPoolName(VmaAllocator allocator, VmaPool pool, const char** ppName);

VkResult vmaAllocateMemory(VmaAllocator allocator, const VkMemoryRequirements* pVkMemoryRequirements,
	const VmaAllocationCreateInfo* pCreateInfo, VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo);
// All pages or none; on failure every output handle is null.
VkResult vmaAllocateMemoryPages(VmaAllocator allocator, const VkMemoryRequirements* pVkMemoryRequirements,
	const VmaAllocationCreateInfo* pCreateInfo, size_t allocationCount, VmaAllocation* pAllocations,
	VmaAllocationInfo* pAllocationInfo);
void vmaFreeMemory(VmaAllocator allocator, VmaAllocation allocation);
// Frees from the last page to the first.
void vmaFreeMemoryPages(VmaAllocator allocator, size_t allocationCount, const VmaAllocation* pAllocations);
void vmaGetAllocationInfo(VmaAllocator allocator, VmaAllocation allocation, VmaAllocationInfo* pAllocationInfo);
void vmaSetAllocationName(VmaAllocator allocator, VmaAllocation allocation, const char* pName);
VkResult vmaFlushAllocation(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize offset, VkDeviceSize size);
VkResult vmaFlushAllocations(VmaAllocator allocator, uint32_t allocationCount, const VmaAllocation* allocations,
	const VkDeviceSize* offsets, const VkDeviceSize* sizes);
VkResult vmaInvalidateAllocation(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize offset,
	VkDeviceSize size);
VkResult vmaInvalidateAllocations(VmaAllocator allocator, uint32_t allocationCount, const VmaAllocation* allocations,
	const VkDeviceSize* offsets, const VkDeviceSize* sizes);
VkResult vmaBindBufferMemory(VmaAllocator allocator, VmaAllocation allocation, VkBuffer buffer);
VkResult vmaBindImageMemory(VmaAllocator allocator, VmaAllocation allocation, VkImage image);

VkResult vmaBeginDefragmentation(VmaAllocator allocator, const VmaDefragmentationInfo* pInfo,
	VmaDefragmentationContext* pContext);
void vmaEndDefragmentation(VmaAllocator allocator, VmaDefragmentationContext context,
	VmaDefragmentationStats* pStats);
// VK_SUCCESS: nothing left to move. VK_INCOMPLETE: pPassInfo holds moves to carry out.
VkResult vmaBeginDefragmentationPass(VmaAllocator allocator, VmaDefragmentationContext context,
	VmaDefragmentationPassMoveInfo* pPassInfo);
// VK_SUCCESS: the run is complete. VK_INCOMPLETE: another pass may move more.
VkResult vmaEndDefragmentationPass(VmaAllocator allocator, VmaDefragmentationContext context,
	VmaDefragmentationPassMoveInfo* pPassInfo);

// Tests only: every allocation offered to a defragmentation moves once, whether or not
// that compacts anything, so the move path can be exercised on demand.
void vmaSetForcedDefragmentationMoves(VmaAllocator allocator, VkBool32 force);
