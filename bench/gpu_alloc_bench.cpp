// GPU memory: mixed-size allocations and frees through the block allocator beside one
// vkAllocateMemory per request, on whatever Vulkan driver the loader offers (lavapipe on
// the test machine: run with VK_ICD_FILENAMES pointing at it).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_allocator.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"

namespace {

// Replays one fixed sequence of 4096 operations over 512 slots, once through a VMA allocator and
// once with a Vulkan memory object per allocation. Each benchmark builds its own device and copy
// of the sequence before timing starts, and both take memory from the same memory type. Slots keep
// their contents from one timed pass to the next, and what is left is released after the loop,
// before the device is destroyed.
constexpr int k_slots = 512;
constexpr int k_ops = 4096;

struct bare_device
{
	VkInstance instance = VK_NULL_HANDLE;
	VkPhysicalDevice physical = VK_NULL_HANDLE;
	VkDevice device = VK_NULL_HANDLE;
	uint32_t type = 0;
	// Null once construction has succeeded; otherwise the reason to skip, and the device must not
	// be used.
	const char* error = nullptr;

	bare_device()
	{
		if (GFX_vk_volk_init() != VK_SUCCESS) {
			error = "no Vulkan loader";
			return;
		}
		VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
		app.apiVersion = VK_API_VERSION_1_1;
		VkInstanceCreateInfo ii{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
		ii.pApplicationInfo = &app;
		if (vkCreateInstance(&ii, nullptr, &instance) != VK_SUCCESS) {
			error = "no Vulkan instance";
			return;
		}
		volkLoadInstance(instance);
		uint32_t count = 0;
		vkEnumeratePhysicalDevices(instance, &count, nullptr);
		std::vector<VkPhysicalDevice> devices(count);
		vkEnumeratePhysicalDevices(instance, &count, devices.data());
		if (devices.empty()) {
			error = "no Vulkan device";
			return;
		}
		physical = devices[0];
		const float priority = 1.0f;
		// The family index stays 0 from the initialisation; nothing is submitted to this queue.
		VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
		queue.queueCount = 1;
		queue.pQueuePriorities = &priority;
		VkDeviceCreateInfo di{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
		di.queueCreateInfoCount = 1;
		di.pQueueCreateInfos = &queue;
		if (vkCreateDevice(physical, &di, nullptr, &device) != VK_SUCCESS) {
			error = "no Vulkan device";
			return;
		}
		VkPhysicalDeviceMemoryProperties props;
		vkGetPhysicalDeviceMemoryProperties(physical, &props);
		// The first device-local type wins; type 0 remains if none has the flag.
		for (uint32_t t = 0; t < props.memoryTypeCount; ++t)
			if (props.memoryTypes[t].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) {
				type = t;
				break;
			}
	}

	// Also runs after the constructor returned early, so it destroys just what was created, the
	// device before its instance.
	~bare_device()
	{
		if (device)
			vkDestroyDevice(device, nullptr);
		if (instance)
			vkDestroyInstance(instance, nullptr);
	}
};

// The same pattern for both: a random slot is freed when taken, else filled with a size
// between 256 bytes and 1 MiB, spread evenly over the powers of two.
struct pattern
{
	std::vector<int> slot;
	std::vector<VkDeviceSize> size;
	pattern()
	{
		std::mt19937 rng(42);
		for (int i = 0; i < k_ops; ++i) {
			slot.push_back(int(rng() % k_slots));
			// A shift of 3 gives a base of 2048 and a size from 2048 to 4095; the largest shift,
			// 12, gives 1 MiB up to one byte short of 2 MiB. A size is drawn for operations that
			// turn out to be frees too, where it goes unused.
			const VkDeviceSize base = VkDeviceSize(256) << (rng() % 13);
			size.push_back(base + rng() % base);
		}
	}
};

void BM_block_allocator(benchmark::State& state)
{
	bare_device d;
	if (d.error) {
		state.SkipWithError(d.error);
		return;
	}
	VmaAllocatorCreateInfo ci{};
	ci.physicalDevice = d.physical;
	ci.device = d.device;
	ci.instance = d.instance;
	ci.vulkanApiVersion = VK_API_VERSION_1_1;
	VmaVulkanFunctions functions;
	// Takes the instance and device from ci, so those fields are filled in first.
	vmaImportVulkanFunctionsFromVolk(&ci, &functions);
	ci.pVulkanFunctions = &functions;
	VmaAllocator allocator = VK_NULL_HANDLE;
	if (vmaCreateAllocator(&ci, &allocator) != VK_SUCCESS) {
		state.SkipWithError("allocator");
		return;
	}
	const pattern p;
	std::vector<VmaAllocation> slots(k_slots, VK_NULL_HANDLE);
	VmaAllocationCreateInfo info{};
	info.usage = VMA_MEMORY_USAGE_GPU_ONLY;
	for (auto _ : state) {
		for (int i = 0; i < k_ops; ++i) {
			// Each successful operation flips its slot. A slot hit 7 times in a pass ends full, so
			// the next pass starts by freeing it and leaves it empty.
			VmaAllocation& s = slots[p.slot[i]];
			if (s) {
				vmaFreeMemory(allocator, s);
				s = VK_NULL_HANDLE;
			} else {
				// The mask allows a single memory type: type 3 gives 1 << 3 = 8.
				const VkMemoryRequirements req{p.size[i], 256, 1u << d.type};
				vmaAllocateMemory(allocator, &req, &info, &s, nullptr);
			}
		}
	}
	// Empty slots are null, which vmaFreeMemory ignores. The allocations must go before the
	// allocator does.
	for (VmaAllocation s : slots)
		vmaFreeMemory(allocator, s);
	vmaDestroyAllocator(allocator);
	state.SetItemsProcessed(state.iterations() * k_ops);
}

void BM_memory_object_per_request(benchmark::State& state)
{
	bare_device d;
	if (d.error) {
		state.SkipWithError(d.error);
		return;
	}
	const pattern p;
	// At most 512 memory objects are live at once, below the 4096 that Vulkan requires a device to
	// allow.
	std::vector<VkDeviceMemory> slots(k_slots, VK_NULL_HANDLE);
	for (auto _ : state) {
		for (int i = 0; i < k_ops; ++i) {
			VkDeviceMemory& s = slots[p.slot[i]];
			if (s) {
				vkFreeMemory(d.device, s, nullptr);
				s = VK_NULL_HANDLE;
			} else {
				VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
				ai.allocationSize = p.size[i];
				ai.memoryTypeIndex = d.type;
				vkAllocateMemory(d.device, &ai, nullptr, &s);
			}
		}
	}
	for (VkDeviceMemory s : slots)
		if (s)
			vkFreeMemory(d.device, s, nullptr);
	// Allocations and frees count alike, one item per operation.
	state.SetItemsProcessed(state.iterations() * k_ops);
}

BENCHMARK(BM_block_allocator)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memory_object_per_request)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
