/*
 * Builds the VkDevice for a chosen physical device and answers the renderer's questions about it.
 * The constructor runs find_queues, which gives queue families their roles, then create_device,
 * which enables what the hardware reports, and then sets up the memory controller, the resource
 * pool and an empty descriptor set. If no queues fit, it stops early and m_device stays null,
 * which is how GFX_VK_init recognises failure. The flags and feature structures filled in
 * create_device steer the later methods, from parse_device_capabilities to the descriptor
 * factories. prepare_shutdown waits for the GPU and saves the validation cache.
 */
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_query.h"

#include <cstring>
#include <map>

#include "core/types/program_info.h"
#include "core/files/FILE_ops.h"
#include "core/files/ymap.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_event.h"
#include "core/gfx/Vulkan/gfx_vk_per_thread_data.h"
#include "core/gfx/Vulkan/gfx_vk_features.h"
#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_texture.h"
#include "core/types/UTL_thread.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/log.h"
#include "core/types/hl_string.h"


namespace {

// True only when all the asked bits are set, whereas a plain & would accept one of several.
bool has(VkQueueFlags flags, VkQueueFlags bits) { return (flags & bits) == bits; }

// Switches off every feature of `enabled` the device does not report (the blocks are VkBool32
// arrays after their header).
template <class T>
void keep_supported(T& enabled, const T& supported, size_t header)
{
	// The header is given in bytes and skips the type and chain pointer, which must not be treated
	// as flags. For the Vulkan 1.1 block on a 64-bit build that is (64 - 16) / 4 = 12 features.
	auto* e = reinterpret_cast<VkBool32*>(reinterpret_cast<char*>(&enabled) + header);
	auto* s = reinterpret_cast<const VkBool32*>(reinterpret_cast<const char*>(&supported) + header);
	for (size_t i = 0; i < (sizeof(T) - header) / sizeof(VkBool32); ++i)
		e[i] = e[i] && s[i];
}

// The 1.1, 1.2 and 1.3 feature blocks start with the same two fields, so one offset serves all
// three.
constexpr size_t k_chain_header = offsetof(VkPhysicalDeviceVulkan11Features, storageBuffer16BitAccess);

}  // namespace

// Picks an index into descriptors for each role, with -1 for none. It fails without a queue for
// graphics and compute or without one that presents; async compute is optional. On failure, out
// can hold part of a choice and should not be used.
bool GFX_vk_choose_queues(const std::vector<gfx_vk_queue_descriptor>& descriptors, bool no_transfer,
	bool async_compute_enabled, gfx_vk_queue_choice& out)
{
	out = gfx_vk_queue_choice();
	const int n = int(descriptors.size());
	auto flags = [&](int i) { return descriptors[size_t(i)].properties.queueFlags; };
	const VkQueueFlags gc = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
	const VkQueueFlags gct = gc | VK_QUEUE_TRANSFER_BIT;

	// A generic queue that can also bind sparse memory is preferred. The second loop settles for
	// graphics and compute, and does nothing if the first found one. Transfer need not be asked
	// for, since Vulkan implies it for such queues.
	for (int i = 0; i < n && out.generic < 0; ++i)
		if (has(flags(i), gc) && (flags(i) & VK_QUEUE_SPARSE_BINDING_BIT))
			out.generic = i;
	for (int i = 0; i < n && out.generic < 0; ++i)
		if (has(flags(i), gc))
			out.generic = i;
	// Presenting from the generic queue wins whenever it can, even if an earlier family could
	// present too. The other families are searched further down only if this fails.
	if (out.generic >= 0 && descriptors[size_t(out.generic)].can_present)
		out.presentation = out.generic;

	// Records that a compute-only family exists even when async compute is switched off, while the
	// index below is set only when it is enabled.
	for (int i = 0; i < n; ++i)
		if ((flags(i) & gc) == VK_QUEUE_COMPUTE_BIT)
			out.async_compute_family = true;
	if (async_compute_enabled)
		for (int i = 0; i < n && out.async_compute < 0; ++i)
			if ((flags(i) & gc) == VK_QUEUE_COMPUTE_BIT)
				out.async_compute = i;

	if (!no_transfer)
	{
		// Only families with neither graphics nor compute count as transfer queues here, again
		// with sparse binding preferred.
		for (int i = 0; i < n && out.transfer < 0; ++i)
			if ((flags(i) & gct) == VK_QUEUE_TRANSFER_BIT && (flags(i) & VK_QUEUE_SPARSE_BINDING_BIT))
				out.transfer = i;
		for (int i = 0; i < n && out.transfer < 0; ++i)
			if ((flags(i) & gct) == VK_QUEUE_TRANSFER_BIT)
				out.transfer = i;
		// Has to be taken before the fallback to the generic queue below, after which the transfer
		// index no longer tells the two cases apart.
		out.dedicated_transfer = out.transfer >= 0;
	}
	for (int i = 0; i < n && out.presentation < 0; ++i)
		if (descriptors[size_t(i)].can_present)
			out.presentation = i;
	if (out.transfer < 0)
		out.transfer = out.generic;

	if (out.generic < 0)
	{
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Failed to find a sufficient generic queue");
		return false;
	}
	if (out.transfer < 0)
	{
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Failed to find a sufficient transfer queue");
		return false;
	}
	if (out.presentation < 0)
	{
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Failed to find a sufficient presentation queue");
		return false;
	}
	// Appends an index only if it is new and keeps the order of first use, so the generic queue
	// always comes first in the list.
	auto add_unique = [](std::vector<int>& list, int i) {
		for (int o : list)
			if (o == i)
				return false;
		list.push_back(i);
		return true;
	};
	// families and per_family grow together: the entry at a position in per_family is the first
	// chosen queue of that family. With generic 0, transfer 2 and no async compute, all becomes
	// {0, 2}.
	for (int q : {out.generic, out.transfer, out.async_compute})
	{
		if (q < 0)
			continue;
		add_unique(out.all, q);
		const uint32_t family = descriptors[size_t(q)].family_index;
		bool known = false;
		for (uint32_t f : out.families)
			known = known || f == family;
		if (!known)
		{
			out.families.push_back(family);
			out.per_family.push_back(q);
		}
	}
	// A separate presentation queue joins the list of all queues but not the family lists, which
	// cover only the three working roles.
	add_unique(out.all, out.presentation);
	return true;
}

// The packing of the driver version depends on the vendor. For vendor 1, (5 << 22) | (6 << 14) |
// (7 << 6) gives 5.6.7 and the lowest six bits are dropped. Vendor 3 has two parts, so the patch
// is 0. The rest use Vulkan's own layout, where 0x402003 is 1.2.3.
gfx_vk_driver_version GFX_vk_decode_driver_version(uint32_t version, int32_t vendor)
{
	if (vendor == 3)
		return {version >> 14, version & 0x3FFF, 0};
	if (vendor == 1)
		return {version >> 22, (version >> 14) & 0xFF, (version >> 6) & 0xFF};
	return {version >> 22, (version >> 12) & 0x3FF, version & 0xFFF};
}

std::string GFX_vk_version_text(const gfx_vk_driver_version& v)
{
	return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::string string_VkQueueFlags(uint32_t flags) { return GFX_vk_queue_flags_to_string(flags); }

// An empty result means there is no cache folder, and both the reader and the writer then do
// nothing. The folder must end in a slash, since the name is appended directly.
std::string GFX_vk_validation_cache_path()
{
	const std::string& folder = UTL_program_info::cache_folder();
	if (folder.empty())
		return {};
	return folder + "vulkan/validation.pipeline";
}

// Copies the bytes out, as the mapping lasts only as long as this call. A missing or empty file
// gives an empty vector, which load_validation_cache turns into a fresh cache.
std::vector<unsigned char> GFX_vk_read_validation_cache(const std::string& path)
{
	std::vector<unsigned char> bytes;
	if (path.empty())
		return bytes;
	ymap_class map(path, 0, 0);
	if (map.begin && map.end > map.begin)
		bytes.assign(map.begin, map.end);
	return bytes;
}

void GFX_vk_write_validation_cache(const std::string& path, const std::vector<unsigned char>& bytes)
{
	if (path.empty() || bytes.empty())
		return;
	// The path needs its folder part. For "/c/vulkan/validation.pipeline" the first cut gives
	// "/c/vulkan/"; the second search starts before the trailing slash and gives "/c/".
	const size_t slash = path.rfind('/');
	const std::string vulkan_folder = path.substr(0, slash + 1);
	const std::string cache_folder = vulkan_folder.substr(0, vulkan_folder.rfind('/', vulkan_folder.size() - 2) + 1);
	// The parent comes first, because the inner folder can only be made inside an existing one.
	make_folder(cache_folder);
	make_folder(vulkan_folder);
	FILE_buffer_to_disk_uncached(path, bytes, nullptr, nullptr);
}

// The order is binding: create_device needs the queues from find_queues, and the memory controller
// needs the VkDevice. When find_queues fails, everything after it is left undone, so the object is
// then only good for being deleted.
gfx_vk_logical_device::gfx_vk_logical_device(gfx_vk_physical_device* physical)
	: gfx_logical_device(physical, 0,
		  gfx_diagnostic(gfx_diagnostic_memory_report | physical->get_supported_diagnostics())),
	  m_physical(physical)
{
	m_optional_extensions = physical->get_optional_extensions();
	// Provisional: create_device switches names off again if the debug functions did not load.
	m_debug_names = g_vk_instance && g_vk_instance->has_debug_utils();
	m_no_managed_buffers = cmdline.has_option("--gfx_no_managed_buffers");
	m_thread_key = UTL_tls_allocate();
	if (!find_queues())
		return;
	vkGetPhysicalDeviceMemoryProperties(physical->get_device(), &m_memory_properties);
	create_device();
	m_root_queue = m_generic_queue;
	m_async_compute_queue = m_vk_async_compute_queue;
	GFX_vk_format_init(physical);
	// The allocator needs a VkDevice: without one nothing can be allocated anyway.
	if (m_device)
		m_memory_controller = std::make_unique<gfx_vk_memory_controller>(this);
	m_resource_pool = std::make_unique<gfx_vk_resource_pool>(this);
	// The pool pages the managed buffers at every frame start.
	set_managed_buffer_controller(m_resource_pool.get());
	m_driver_version_text = GFX_vk_version_text(GFX_vk_decode_driver_version(physical->m_properties.driverVersion,
		physical->m_vendor));
	// Same layout as the default driver version: 0x403000 becomes "Vulkan 1.3.0".
	const uint32_t api = physical->get_api_version();
	m_api_version_text = "Vulkan " + GFX_vk_version_text({api >> 22, (api >> 12) & 0x3FF, api & 0xFFF});
	create_empty_descriptor_set();
}

// The pools stay in their queues' registries; the VkDevice is not destroyed.
gfx_vk_logical_device::~gfx_vk_logical_device() = default;

// Turns the chosen indices into queue objects. Roles that share an index share one object, so
// comparing pointers shows whether two roles use the same queue.
bool gfx_vk_logical_device::find_queues()
{
	const std::vector<gfx_vk_queue_descriptor>& descriptors = m_physical->get_queue_families();
	gfx_vk_queue_choice choice;
	if (!GFX_vk_choose_queues(descriptors, cmdline.has_option("--gfx_no_transfer"), enable_async_compute(), choice))
		return false;
	m_async_compute = choice.async_compute_family;
	// Only the candidates that take a role are kept.
	std::map<int, gfx_vk_queue*> made;
	auto queue = [&](int i) -> gfx_vk_queue* {
		if (i < 0)
			return nullptr;
		auto it = made.find(i);
		if (it != made.end())
			return it->second;
		// m_owned_queues owns the objects and the role members only borrow them. Growing the
		// vector moves the unique_ptrs, not the queues, so earlier pointers stay valid.
		m_owned_queues.push_back(std::make_unique<gfx_vk_queue>(this, descriptors[size_t(i)]));
		return made[i] = m_owned_queues.back().get();
	};
	m_generic_queue = queue(choice.generic);
	m_vk_transfer_queue = queue(choice.transfer);
	m_vk_async_compute_queue = queue(choice.async_compute);
	m_presentation_queue = queue(choice.presentation);
	// m_transfer_queue is set only for a queue of its own. m_vk_transfer_queue is always filled
	// here and falls back to the generic queue.
	if (choice.dedicated_transfer)
		m_transfer_queue = m_vk_transfer_queue;
	for (int i : choice.all)
		m_all_queues.push_back(queue(i));
	for (int i : choice.per_family)
		m_queue_per_family.push_back(queue(i));
	m_families = choice.families;
	return true;
}

// Collects queues, features and extensions and calls vkCreateDevice once, then loads the device's
// functions, fetches the queues and opens the validation cache. The capability flags set on the
// way match what was requested, and later code reads those instead of asking the driver again.
bool gfx_vk_logical_device::create_device()
{
	const float priority = 1.0f;
	std::vector<VkDeviceQueueCreateInfo> queue_infos;
	for (gfx_vk_queue* q : m_all_queues)
	{
		bool seen = false;
		// Vulkan does not accept the same family twice in the queue list, so the family index
		// decides here and not the queue object.
		for (const auto& info : queue_infos)
			seen = seen || info.queueFamilyIndex == q->get_queue_family_index();
		// Two roles on one family share its queue 0.
		if (seen)
			continue;
		VkDeviceQueueCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
		info.queueFamilyIndex = q->get_queue_family_index();
		info.queueCount = 1;
		// All entries point at the one local priority, which therefore has to outlive
		// vkCreateDevice.
		info.pQueuePriorities = &priority;
		queue_infos.push_back(info);
	}

	const gfx_vk_physical_device& pd = *m_physical;
	const uint32_t api = pd.get_api_version();
	GFX_enable_features(api, m_enabled_features, m_features11, m_features12, m_features13);
	// Only what the device reports: asking for a feature it lacks fails vkCreateDevice.
	keep_supported(m_enabled_features, pd.m_features, 0);
	keep_supported(m_features11, pd.m_features11, k_chain_header);
	keep_supported(m_features12, pd.m_features12, k_chain_header);
	keep_supported(m_features13, pd.m_features13, k_chain_header);

	// Copied from the reported features after the filtering, so these can be turned on beyond the
	// first selection without asking for something the device lacks.
	const VkPhysicalDeviceFeatures& f = pd.m_features;
	m_enabled_features.alphaToOne = f.alphaToOne;
	m_enabled_features.samplerAnisotropy = f.samplerAnisotropy;
	m_enabled_features.wideLines = f.wideLines;
	m_enabled_features.shaderStorageImageMultisample = f.shaderStorageImageMultisample;
	// Two-channel and 16-bit integer storage images (the minify and blur effects write them).
	m_enabled_features.shaderStorageImageExtendedFormats = f.shaderStorageImageExtendedFormats;
	m_enabled_features.shaderInt16 = f.shaderInt16;
	m_features12.shaderFloat16 = pd.m_features12.shaderFloat16;
	if (f.depthClamp)
	{
		m_enabled_features.depthClamp = VK_TRUE;
		m_depth_clamp = true;
	}
	if (f.robustBufferAccess && !cmdline.has_option("--no_robust_buffers"))
		m_enabled_features.robustBufferAccess = VK_TRUE;
	m_features12.bufferDeviceAddress = pd.m_features12.bufferDeviceAddress;
	if (cmdline.has_option("--gfx_want_sparse_memory"))
	{
		// Sparse memory counts as available only if binding, buffers and 2D images are all
		// supported.
		m_sparse_bindings = f.sparseBinding && f.sparseResidencyBuffer && f.sparseResidencyImage2D;
		if (has_sparse_bindings())
		{
			m_enabled_features.sparseBinding = VK_TRUE;
			m_enabled_features.sparseResidencyBuffer = VK_TRUE;
			m_enabled_features.sparseResidencyImage2D = VK_TRUE;
		}
	}
	else
	{
		// Cleared explicitly, because the first selection may have switched them on. Without the
		// option, sparse memory stays off whatever the device can do.
		m_enabled_features.sparseBinding = VK_FALSE;
		m_enabled_features.sparseResidencyBuffer = VK_FALSE;
		m_enabled_features.sparseResidencyImage2D = VK_FALSE;
	}

	std::vector<const char*> extensions = pd.get_extensions_to_enable();
	// Head of the pNext list. Each structure takes the old head as its successor and becomes the
	// new one, so the last added comes first. The extension structures are declared at function
	// level because the list points at them until vkCreateDevice returns.
	const void* chain = nullptr;
	VkPhysicalDeviceDescriptorBufferFeaturesEXT descriptor_buffer{
		VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_FEATURES_EXT};
	VkPhysicalDevicePageableDeviceLocalMemoryFeaturesEXT pageable{
		VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PAGEABLE_DEVICE_LOCAL_MEMORY_FEATURES_EXT};
	VkPhysicalDeviceExtendedDynamicStateFeaturesEXT dynamic_state{
		VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT};
	// This flag decides for the whole life of the device whether layouts, sets and templates live
	// in buffers or come from pools.
	if (pd.m_descriptor_buffer_features.descriptorBuffer)
	{
		extensions.push_back("VK_EXT_descriptor_buffer");
		descriptor_buffer.descriptorBuffer = VK_TRUE;
		descriptor_buffer.pNext = const_cast<void*>(chain);
		chain = &descriptor_buffer;
		m_uses_descriptor_buffers = true;
	}
	if (!cmdline.has_option("--gfx_no_push_descriptors") && pd.m_vendor != 3)
	{
		m_push_descriptors = pd.supports_extension("VK_KHR_push_descriptor");
		if (m_push_descriptors)
			extensions.push_back("VK_KHR_push_descriptor");
	}
	if (pd.supports_extension("VK_EXT_shader_viewport_index_layer"))
		extensions.push_back("VK_EXT_shader_viewport_index_layer");
	// The extension alone is not enough, the feature bit must be reported too.
	// VK_EXT_memory_priority goes along because the pageable extension depends on it.
	if (pd.supports_extension("VK_EXT_pageable_device_local_memory") && pd.m_pageable_memory_features.pageableDeviceLocalMemory)
	{
		extensions.push_back("VK_EXT_pageable_device_local_memory");
		extensions.push_back("VK_EXT_memory_priority");
		pageable.pageableDeviceLocalMemory = VK_TRUE;
		pageable.pNext = const_cast<void*>(chain);
		chain = &pageable;
		m_pageable_device_local_memory = true;
	}
	if (!cmdline.has_option("--no_aftermath") && pd.supports_extension("VK_AMD_buffer_marker"))
	{
		extensions.push_back("VK_AMD_buffer_marker");
		m_buffer_markers = true;
	}
	if (pd.m_extended_dynamic_state && pd.supports_extension("VK_EXT_extended_dynamic_state"))
	{
		extensions.push_back("VK_EXT_extended_dynamic_state");
		m_extended_dynamic_state = true;
	}
	// Exported framebuffers hand their semaphores out as file descriptors.
	if (pd.supports_extension("VK_KHR_external_semaphore_fd"))
		extensions.push_back("VK_KHR_external_semaphore_fd");
	// Kept for the end of the method: the cache can be created only after the device exists and
	// its functions are loaded.
	const bool validation_cache = pd.supports_extension("VK_EXT_validation_cache");
	if (validation_cache)
		extensions.push_back("VK_EXT_validation_cache");

	// Vulkan 1.2 introduced both the 1.1 and the 1.2 block, so a 1.1 device must not be given
	// either. 0x402000 is 1.2.0, and 0x403000 below is 1.3.0. With everything on, the list runs
	// dynamic state, 1.3, 1.2, 1.1, pageable memory, descriptor buffer.
	if (api >= 0x402000)
	{
		m_features11.pNext = const_cast<void*>(chain);
		m_features12.pNext = &m_features11;
		chain = &m_features12;
	}
	if (api >= 0x403000)
	{
		m_features13.pNext = const_cast<void*>(chain);
		chain = &m_features13;
	}
	if (m_extended_dynamic_state)
	{
		dynamic_state.extendedDynamicState = VK_TRUE;
		dynamic_state.pNext = const_cast<void*>(chain);
		chain = &dynamic_state;
	}

	VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
	device_info.pNext = chain;
	device_info.queueCreateInfoCount = uint32_t(queue_infos.size());
	device_info.pQueueCreateInfos = queue_infos.data();
	device_info.enabledExtensionCount = uint32_t(extensions.size());
	device_info.ppEnabledExtensionNames = extensions.data();
	// The basic features go in here and not in the list; Vulkan forbids giving them in both
	// places.
	device_info.pEnabledFeatures = &m_enabled_features;
	__GFX_vk_error_check(vkCreateDevice(m_physical->get_device(), &device_info, nullptr, &m_device),
		"vkCreateDevice(m_physical_device->get_device(), &device_info, nullptr, &m_device)", __FILE__, __LINE__);
	// The structures stay as the record of what was enabled; their chain pointed at locals.
	m_features11.pNext = m_features12.pNext = m_features13.pNext = nullptr;
	// Comes before the steps below, which call device-level functions or test whether they were
	// loaded.
	GFX_vk_volk_device(this);
	for (const char* e : extensions)
		m_enabled_extensions.emplace_back(e);
	for (gfx_vk_queue* q : m_all_queues)
		q->retrieve_queue(m_device);
	// set_object_name calls its function without a test of its own and relies on this flag
	// instead.
	if (!vkSetDebugUtilsObjectNameEXT || !vkCmdBeginDebugUtilsLabelEXT || !vkCmdEndDebugUtilsLabelEXT)
		m_debug_names = false;
	if (validation_cache)
		load_validation_cache();
	return true;
}

// Makes a layout without bindings and, outside descriptor buffer mode, one set for it. The
// layout's flag has to match the mode, since Vulkan does not let a descriptor buffer layout be
// allocated from an ordinary pool.
void gfx_vk_logical_device::create_empty_descriptor_set()
{
	VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
	info.flags = m_uses_descriptor_buffers ? VK_DESCRIPTOR_SET_LAYOUT_CREATE_DESCRIPTOR_BUFFER_BIT_EXT : 0;
	GFX_VK_CHECK(vkCreateDescriptorSetLayout(m_device, &info, g_vk_allocation_callbacks, &m_empty_descriptor_layout));
	// With descriptor buffers there is no pool and no set, only the layout.
	if (m_uses_descriptor_buffers)
		return;
	VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 5};
	VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
	pool_info.maxSets = 5;
	pool_info.poolSizeCount = 1;
	pool_info.pPoolSizes = &size;
	// Lives as long as the process.
	VkDescriptorPool& pool = m_empty_descriptor_pool;
	GFX_VK_CHECK(vkCreateDescriptorPool(m_device, &pool_info, g_vk_allocation_callbacks, &pool));
	VkDescriptorSetAllocateInfo allocate_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
	allocate_info.descriptorPool = pool;
	allocate_info.descriptorSetCount = 1;
	allocate_info.pSetLayouts = &m_empty_descriptor_layout;
	GFX_VK_CHECK(vkAllocateDescriptorSets(m_device, &allocate_info, &m_empty_descriptor_set));
}

// Without saved bytes the size is 0 and the pointer null, which creates an empty cache that fills
// during the run.
void gfx_vk_logical_device::load_validation_cache()
{
	const std::vector<unsigned char> bytes = GFX_vk_read_validation_cache(GFX_vk_validation_cache_path());
	VkValidationCacheCreateInfoEXT create_info{VK_STRUCTURE_TYPE_VALIDATION_CACHE_CREATE_INFO_EXT};
	create_info.initialDataSize = bytes.size();
	create_info.pInitialData = bytes.empty() ? nullptr : bytes.data();
	GFX_VK_CHECK(vkCreateValidationCacheEXT(m_device, &create_info, g_vk_allocation_callbacks, &m_validation_cache));
}

void gfx_vk_logical_device::save_validation_cache()
{
	// Null when the device lacks the extension, so devices without it write no file.
	if (!m_validation_cache)
		return;
	size_t size = 0;
	GFX_VK_CHECK(vkGetValidationCacheDataEXT(m_device, m_validation_cache, &size, nullptr));
	if (size == 0)
		return;
	std::vector<unsigned char> bytes(size);
	GFX_VK_CHECK(vkGetValidationCacheDataEXT(m_device, m_validation_cache, &size, bytes.data()));
	// The second call reports how much it really wrote, which can be less than announced. Without
	// the cut, zero bytes would trail the data in the file.
	bytes.resize(size);
	GFX_vk_write_validation_cache(GFX_vk_validation_cache_path(), bytes);
}

void gfx_vk_logical_device::prepare_shutdown()
{
	// Finished GPU work wakes its waiters through the pool and the run loop: every completion is
	// delivered now, while both still exist, and none is left for the release at exit.
	if (m_device)
		wait_idle();
	// The destructor is defaulted and saves nothing, so what the cache gained in this run is kept
	// only if this method is called.
	save_validation_cache();
}

std::string gfx_vk_logical_device::get_name() const { return m_physical->get_name(); }
std::string gfx_vk_logical_device::get_renderer() const { return m_physical->get_name(); }

void gfx_vk_logical_device::dump_memory_stats()
{
	if (m_memory_controller)
		m_memory_controller->dump_diagnostic_info();
}

std::vector<gfx_queue*> gfx_vk_logical_device::get_all_queues()
{
	return std::vector<gfx_queue*>(m_all_queues.begin(), m_all_queues.end());
}

// The base class and the Vulkan controller must both hear of a new client controller.
// get_memory_controller reads it back from the Vulkan one, and so returns null while that does not
// exist.
void gfx_vk_logical_device::set_memory_controller(gfx_memory_controller* controller)
{
	gfx_logical_device::set_memory_controller(controller);
	if (m_memory_controller)
		m_memory_controller->set_client_controller(controller);
}

gfx_memory_controller* gfx_vk_logical_device::get_memory_controller()
{
	return m_memory_controller ? m_memory_controller->get_client_controller() : nullptr;
}

// Reads mostly the enabled features, not the supported ones, so it is meaningful only after
// create_device. A feature the hardware has but that was not enabled counts as absent.
void gfx_vk_logical_device::parse_device_capabilities()
{
	const gfx_vk_physical_device& pd = *m_physical;
	const VkPhysicalDeviceLimits& limits = pd.m_properties.limits;
	bool timers = true;
	// One graphics or compute family without timestamp bits turns timers off for the whole device.
	// Pure transfer families are not considered.
	for (const gfx_vk_queue_descriptor& d : pd.get_queue_families())
		if ((d.properties.queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) && d.properties.timestampValidBits == 0)
			timers = false;
	if (cmdline.has_option("--no_timer"))
		timers = false;
	m_coarse_timer = m_precise_timer = timers;
	m_occlusion_queries_precise = m_enabled_features.occlusionQueryPrecise;
	m_keep_shader_cache = !cmdline.has_option("--no_shader_cache");
	m_viewport_arrays = m_layer_arrays = m_features12.shaderOutputViewportIndex && m_features12.shaderOutputLayer;
	// The instance has already removed these layers in implementation version 1 or lower, so this
	// is true only when version 2 or later is present.
	m_overlay_layer_active = g_vk_instance &&
		(g_vk_instance->supports_layer("VK_LAYER_reshade") || g_vk_instance->supports_layer("VK_LAYER_CROSSIRE_reshade"));
	if (pd.get_device())
	{
		VkFormatProperties props{};
		vkGetPhysicalDeviceFormatProperties(pd.get_device(), VK_FORMAT_R16G16B16_SNORM, &props);
		m_snorm16_vertices = props.bufferFeatures & VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT;
	}
	m_depth_clamp = m_enabled_features.depthClamp;
	m_tessellation = m_enabled_features.tessellationShader;
	m_geometry_shaders = m_enabled_features.geometryShader;
	m_non_solid_fill = m_enabled_features.fillModeNonSolid;
	m_anisotropic_filtering = m_enabled_features.samplerAnisotropy;
	if (m_anisotropic_filtering)
		m_max_anisotropy = limits.maxSamplerAnisotropy;
	m_max_texture_size = limits.maxImageDimension2D;
	m_max_texture_units = limits.maxPerStageDescriptorSampledImages;
	m_msaa_shader_write = true;
	m_alpha_to_one = m_enabled_features.alphaToOne;
	// Half floats need the option as well as the hardware, unlike 16-bit integers, which follow
	// the feature alone.
	m_shader_float16 = m_features12.shaderFloat16 && cmdline.has_option("--gfx_enable_fp16");
	m_shader_int16 = m_enabled_features.shaderInt16;
	m_msaa_storage_images = m_enabled_features.shaderStorageImageMultisample;
	m_resizable_bar = m_memory_controller && m_memory_controller->uses_resizable_bar();
	// The dynamic buffer limits are taken over only for pool-based descriptor sets; in descriptor
	// buffer mode both members keep their earlier values.
	if (!m_uses_descriptor_buffers)
	{
		m_max_dynamic_uniform_buffers = limits.maxDescriptorSetUniformBuffersDynamic;
		m_max_dynamic_storage_buffers = limits.maxDescriptorSetStorageBuffersDynamic;
	}
	// Learns the sparse page size from a small probe buffer: for a sparse buffer the reported
	// alignment is the size of a sparse block. The buffer never gets memory and is destroyed at
	// once. If it cannot be created, the page size keeps its earlier value.
	if (has_sparse_bindings() && m_device)
	{
		VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
		info.flags = VK_BUFFER_CREATE_SPARSE_BINDING_BIT;
		info.size = 256;
		info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
		VkBuffer buffer = VK_NULL_HANDLE;
		if (vkCreateBuffer(m_device, &info, g_vk_allocation_callbacks, &buffer) == VK_SUCCESS)
		{
			VkMemoryRequirements req{};
			vkGetBufferMemoryRequirements(m_device, buffer, &req);
			m_sparse_page_size = uint32_t(req.alignment);
			vkDestroyBuffer(m_device, buffer, g_vk_allocation_callbacks);
		}
	}
	const VkSampleCountFlags color = limits.framebufferColorSampleCounts;
	const VkSampleCountFlags depth = limits.framebufferDepthSampleCounts;
	const VkSampleCountFlags stencil = limits.framebufferStencilSampleCounts;
	// A sample count is usable only if colour, depth and stencil all support it.
	const VkSampleCountFlags all = color & depth & stencil;
	if (all & VK_SAMPLE_COUNT_1_BIT)
	{
		m_max_samples = 0;
		// m_max_samples holds the exponent, not the count: 1, 2 and 4 samples give 2, and adding 8
		// gives 3. The loop stops at the first gap, so 1, 2 and 8 without 4 give 1.
		for (VkSampleCountFlags bit : {VK_SAMPLE_COUNT_2_BIT, VK_SAMPLE_COUNT_4_BIT, VK_SAMPLE_COUNT_8_BIT})
		{
			if (!(all & bit))
				break;
			++m_max_samples;
		}
	}
}

std::string gfx_vk_logical_device::describe_capabilities() const
{
	const gfx_vk_physical_device& pd = *m_physical;
	const uint32_t api = pd.get_api_version();
	const gfx_vk_driver_version driver = GFX_vk_decode_driver_version(pd.m_properties.driverVersion, pd.m_vendor);
	std::string t;
	t += stl_printf("%-20s: ", "Vulkan Device") + pd.get_name() + " (" + pd.get_luid_text() + ")\n";
	t += stl_printf("%-20s: %d.%d.%d\n", "Vulkan Version", int(api >> 22), int((api >> 12) & 0x3FF), int(api & 0xFFF));
	t += stl_printf("%-20s: %d.%d.%d\n", "Vulkan Driver", int(driver.major), int(driver.minor), int(driver.patch));
	t += stl_printf("%-20s: ", "Vulkan Extensions");
	for (const VkExtensionProperties& e : pd.m_raw_extensions)
		t += std::string(e.extensionName) + " ";
	t += "\n";
	t += stl_printf("%-20s: ", "Vulkan Instance Extensions");
	uint32_t count = 0;
	// The pointer is null if volk was never initialised, in which case the line stays empty.
	if (vkEnumerateInstanceExtensionProperties)
	{
		GFX_VK_CHECK(vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr));
		std::vector<VkExtensionProperties> extensions(count);
		GFX_VK_CHECK(vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data()));
		for (uint32_t i = 0; i < count; ++i)
			t += std::string(extensions[i].extensionName) + " ";
	}
	t += "\n";
	t += stl_printf("checkpoints: %d\taftermath: %d\tdescriptor buffers: %d\t\n", m_buffer_markers ? 1 : 0, 0,
		m_uses_descriptor_buffers ? 1 : 0);
	return t;
}

// Roles are matched by family index, so one family can carry several: "Queue 0: Generic, Transfer,
// Presentation, (...)". A family without a role shows only its flags. The null test covers roles
// that stayed empty, such as async compute.
std::string gfx_vk_logical_device::describe_queues() const
{
	std::string t;
	for (const gfx_vk_queue_descriptor& d : m_physical->get_queue_families())
	{
		auto is = [&](gfx_vk_queue* q) { return q && q->get_queue_family_index() == d.family_index; };
		t += "Queue " + std::to_string(d.family_index) + ":";
		if (is(m_generic_queue))
			t += " Generic,";
		if (is(m_vk_transfer_queue))
			t += " Transfer,";
		if (is(m_presentation_queue))
			t += " Presentation,";
		if (is(m_vk_async_compute_queue))
			t += " Async Compute,";
		t += " (" + string_VkQueueFlags(d.properties.queueFlags) + ")\n";
	}
	return t;
}

void gfx_vk_logical_device::log_capabilities()
{
	skyvane_log_write(LOG_INFO, "GFX/VK", "\n%s", describe_capabilities().c_str());
	gfx_device_capabilities::log_capabilities();
	skyvane_log_write(LOG_INFO, "GFX/VK", "Device Queues:\n%s", describe_queues().c_str());
	if (m_memory_controller)
		m_memory_controller->log_heaps();
	skyvane_log_flush();
	if (g_vk_instance)
		g_vk_instance->log_found_devices();
}

gfx_capability_report gfx_vk_logical_device::generate_capability_report()
{
	return m_physical->generate_capability_report();
}

bool gfx_vk_logical_device::has_extension_enabled(const char* name) const
{
	for (const std::string& e : m_enabled_extensions)
		if (e == name)
			return true;
	return false;
}

// Returns the lowest memory type that the resource allows and that has all the asked properties,
// or 0xFFFFFFFF if there is none, which callers must check before using it as an index. With
// allowed bits 0b0110, type 0 is passed over and type 1 is tried first. Vulkan orders the types so
// that an earlier match is the better one.
uint32_t gfx_vk_logical_device::get_memory_with_type(VkMemoryRequirements requirements, unsigned properties) const
{
	for (uint32_t i = 0; i < m_memory_properties.memoryTypeCount; ++i)
		if ((requirements.memoryTypeBits & (1u << i)) &&
			(m_memory_properties.memoryTypes[i].propertyFlags & properties) == properties)
			return i;
	return 0xFFFFFFFF;
}

void gfx_vk_logical_device::set_object_name(void* handle, VkObjectType type, const char* name)
{
	// Naming is optional, so a missing function, handle or name makes the call do nothing.
	if (!m_debug_names || !handle || !name)
		return;
	VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
	info.objectType = type;
	info.objectHandle = reinterpret_cast<uint64_t>(handle);
	info.pObjectName = name;
	vkSetDebugUtilsObjectNameEXT(m_device, &info);
}

// Returns 0 when the feature is off, so 0 must be read as "no address". Vulkan also requires the
// buffer to have been created with the device address usage.
uint64_t gfx_vk_logical_device::get_device_address(VkBuffer buffer) const
{
	if (!m_features12.bufferDeviceAddress)
		return 0;
	VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
	info.buffer = buffer;
	return vkGetBufferDeviceAddress(m_device, &info);
}

const gfx_texture_format_info& gfx_vk_logical_device::get_texture_format_info(gfx_render_surface_format format) const
{
	return GFX_vk_get_fmt_info(format);
}

// Resources, streaming allocators, queries and depth probes come with their own classes.

// With descriptor buffers a set lives in buffer memory instead of a pool: its own classes.
gfx_object_handle<gfx_descriptor_set_static> gfx_vk_logical_device::create_descriptor_set(
	gfx_descriptor_set_layout* layout, uint32_t set)
{
	// Set, layout and update template must be of the same kind. All three factories test the same
	// flag, which keeps a pool layout from reaching a buffer-based set.
	if (m_uses_descriptor_buffers)
		return gfx_object_handle<gfx_descriptor_set_static>::adopt(new gfx_vk_descriptor_buffer_static(this, layout, set));
	return gfx_object_handle<gfx_descriptor_set_static>::adopt(new gfx_vk_descriptor_set_static(this, layout, set));
}

gfx_object_handle<gfx_descriptor_set_layout> gfx_vk_logical_device::create_descriptor_set_layout(
	gfx_shader_module* module, const gfx_descriptor_set_layout_desc& desc)
{
	if (m_uses_descriptor_buffers)
		return gfx_object_handle<gfx_descriptor_set_layout>::adopt(new gfx_vk_descriptor_buffer_layout(this, desc, module));
	return gfx_object_handle<gfx_descriptor_set_layout>::adopt(new gfx_vk_descriptor_set_layout(this, desc, module));
}

gfx_object_handle<gfx_descriptor_set_update_template> gfx_vk_logical_device::create_descriptor_set_update_template(
	gfx_descriptor_set_layout* layout, const gfx_descriptor_set_update_template_desc& desc)
{
	if (m_uses_descriptor_buffers)
		return gfx_object_handle<gfx_descriptor_set_update_template>::adopt(
			new gfx_vk_descriptor_buffer_update_template(this, layout, desc));
	return gfx_object_handle<gfx_descriptor_set_update_template>::adopt(new gfx_vk_descriptor_set_update_template(this, layout, desc));
}


gfx_object_handle<gfx_query> gfx_vk_logical_device::create_query(std::string_view name, gfx_query_type type,
	uint32_t slots)
{
	return gfx_object_handle<gfx_query>::adopt(new gfx_vk_query(this, name, type, slots));
}

gfx_object_handle<gfx_perf_report> gfx_vk_logical_device::create_memory_perf_report() const
{
	// Without a memory controller, as when the device was not created, the caller gets an empty
	// handle and has to test it.
	if (!m_memory_controller)
		return {};
	return m_memory_controller->create_memory_perf_report();
}

gfx_object_handle<gfx_shader_module> gfx_vk_logical_device::create_shader_module(const gfx_shader_module_desc& desc,
	gfx_shader_module::draw_failure_hook on_draw_failure)
{
	return GFX_vk_create_shader_module(this, desc, std::move(on_draw_failure));
}
