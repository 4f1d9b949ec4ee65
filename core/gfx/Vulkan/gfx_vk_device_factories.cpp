// The device's factory slots: samplers, render passes, buffers, depth probes and what the
// device reports about itself.
#include <cstdio>
#include <cstring>

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_depth_probe.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/Vulkan/gfx_vk_sampler.h"
#include "core/gfx/gfx_assert.h"
#include "core/types/md5.h"

// Creates Vulkan objects for the device and answers queries about formats, identity and memory.
// Each creating method constructs an object with this device as its first argument and returns it
// in an adopted handle; of these, samplers alone are looked up in a cache first. Buffer creation
// chooses class and memory usage from the requested behavior. The depth queries test candidates in
// order of preference, while the fingerprint and diagnostics read from the physical device, the
// latter also from the memory controller if there is one.
gfx_object_handle<gfx_sampler> gfx_vk_logical_device::create_sampler(const gfx_sampler_desc& desc)
{
	if (gfx_object_handle<gfx_sampler> cached = m_sampler_cache->retrieve_sampler(desc))
		return cached;
	// Two threads may both miss: the first insertion stays cached, each caller keeps its own.
	auto made = gfx_object_handle<gfx_sampler>::adopt(new gfx_vk_sampler(this, desc));
	m_sampler_cache->insert_sampler(made.get());
	return made;
}

gfx_object_handle<gfx_render_pass> gfx_vk_logical_device::create_render_pass(const gfx_render_pass_desc& desc,
	std::string_view name)
{
	return gfx_object_handle<gfx_render_pass>::adopt(new gfx_vk_render_pass(this, name, desc));
}

// ---- buffers, depth formats, depth probes, fingerprint and memory diagnostics ----

gfx_object_handle<gfx_buffer_static> gfx_vk_logical_device::create_buffer(uint64_t size, gfx_buffer_usage usage,
	gfx_memory_pool pool, std::string_view name, gfx_allocation_behavior behavior)
{
	switch (behavior)
	{
	case gfx_allocation_device:
		return gfx_object_handle<gfx_buffer_static>::adopt(
			new gfx_vk_buffer_static(this, name, nullptr, size, usage, VMA_MEMORY_USAGE_GPU_ONLY, pool));
	case gfx_allocation_managed:
		// The fallback calls this method again with device behavior, a case that does not test the
		// flag, so the recursion ends after one step. Size, usage, pool and name carry over
		// unchanged.
		if (m_no_managed_buffers)
			return create_buffer(size, usage, pool, name, gfx_allocation_device);
		// Managed buffers find their memory through the paging controller, not a pool.
		return gfx_object_handle<gfx_buffer_static>::adopt(new gfx_vk_managed_buffer(this, name,
			get_managed_buffer_controller(), size, GFX_vk_translate_buffer_usage(usage)));
	case gfx_allocation_host:
		return gfx_object_handle<gfx_buffer_static>::adopt(
			new gfx_vk_buffer_static(this, name, nullptr, size, usage, VMA_MEMORY_USAGE_CPU_COPY, pool));
	}
	// The switch has no default, so a value outside the three behaviors lands here instead of
	// running off the end without a return value.
	GFX_ABORT("Invalid buffer allocation behavior");
}

namespace {

// Argument order is the preference: b is chosen only if a lacks the render target capability. The
// callers treat a result of none as neither format qualifying.
gfx_render_surface_format first_renderable(const gfx_vk_logical_device* device, gfx_render_surface_format a,
	gfx_render_surface_format b)
{
	const gfx_render_surface_format candidates[2] = {a, b};
	return device->get_first_format_with_capabilities(candidates, 2, gfx_texcap_render_target);
}

}  // namespace

gfx_render_surface_format gfx_vk_logical_device::get_preferred_depth_format()
{
	const gfx_render_surface_format format =
		first_renderable(this, gfx_render_surface_format::depth32f, gfx_render_surface_format::depth24);
	GFX_ASSERT_MSG(format != gfx_render_surface_format::none, "Couldn't find a suitable depth format");
	return format;
}

gfx_render_surface_format gfx_vk_logical_device::get_preferred_depth_stencil_format()
{
	const gfx_render_surface_format format = first_renderable(this, gfx_render_surface_format::depth32f_stencil8,
		gfx_render_surface_format::depth24_stencil8);
	GFX_ASSERT_MSG(format != gfx_render_surface_format::none, "Couldn't find a suitable depth stencil format");
	return format;
}

gfx_object_handle<gfx_depth_probe> gfx_vk_logical_device::create_depth_probe(unsigned slots,
	gfx_render_surface_format format)
{
	return gfx_object_handle<gfx_depth_probe>::adopt(new gfx_vk_depth_probe(this, slots, format));
}

// Hashes device ID, vendor ID and pipeline cache UUID, so the text changes when the driver reports
// a different UUID, even on the same GPU.
std::string gfx_vk_logical_device::get_shader_cache_fingerprint() const
{
	const VkPhysicalDeviceProperties& props = m_physical->m_properties;
	unsigned char bytes[24];
	for (int i = 0; i < 4; ++i)
	{
		// Shifting fixes the byte order as lowest first, whatever the host's own order: a deviceID
		// of 0x1234 is stored as 34 12 00 00. The two IDs fill bytes 0 to 7 and the 16-byte UUID
		// the rest, so all 24 hashed bytes are set.
		bytes[i] = uint8_t(props.deviceID >> (8 * i));
		bytes[4 + i] = uint8_t(props.vendorID >> (8 * i));
	}
	std::memcpy(bytes + 8, props.pipelineCacheUUID, VK_UUID_SIZE);
	MD5Context ctx;
	MD5Init(&ctx);
	MD5Update(&ctx, bytes, sizeof(bytes));
	MD5Final(&ctx);
	std::string text;
	char digit[4];
	for (unsigned char b : ctx.digest)
	{
		std::snprintf(digit, sizeof(digit), "%x", b);
		text += digit;
	}
	return text;
}

gfx_memory_diagnostics gfx_vk_logical_device::calculate_memory_diagnostics() const
{
	gfx_memory_diagnostics out;
	// Without a controller the device figures keep the values the struct starts with.
	if (m_memory_controller)
	{
		out.device_budget = m_memory_controller->get_memory_budget();
		out.device_allocated = m_memory_controller->get_allocated_memory();
	}
	// The budget structure may only be chained when the device enabled the extension.
	if (!has_extension_enabled(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME))
		return out;
	VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
	VkPhysicalDeviceMemoryProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2};
	// The driver fills the chained structure during the same call, so both must stay alive until
	// it returns. Its arrays use the same heap indices as memoryHeaps.
	props.pNext = &budget;
	vkGetPhysicalDeviceMemoryProperties2(m_physical->m_device, &props);
	// Heaps without the device-local flag count as host memory. Where every heap is device-local,
	// as on some integrated GPUs, nothing is added to the host figures.
	for (uint32_t heap = 0; heap < props.memoryProperties.memoryHeapCount; ++heap)
		if (!(props.memoryProperties.memoryHeaps[heap].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT))
		{
			out.host_budget += budget.heapBudget[heap];
			out.host_in_use += budget.heapUsage[heap];
		}
	return out;
}
