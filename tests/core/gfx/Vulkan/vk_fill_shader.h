#pragma once
// The test kernel that writes each thread's index into a storage buffer, and its set 0.
#include <cstdint>

#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "shaders/vk_fill_digest.h"

namespace skv_test {

inline gfx_shader_module_desc fill_module_desc()
{
	gfx_shader_module_desc desc;
	desc.name = "vk_fill";
	desc.expected_mapping_digest = k_vk_fill_mapping_digest;
	desc.stages = {4};
	return desc;
}

// Set 0 of the kernel with `size` bytes of `buffer` as its storage buffer.
inline auto fill_storage_set(gfx_vk_logical_device* device, const gfx_vk_compute_shader* shader, VkBuffer buffer,
	uint64_t size)
{
	gfx_memory_ref ref;
	ref.buffer = reinterpret_cast<uint64_t>(buffer);
	ref.size = size;
	const gfx_descriptor_set_pipeline_layout* layout = shader->get_pipeline_layout_desc(0);
	auto set = device->create_descriptor_set(layout->m_layout.get(), 0);
	layout->m_templates[0]->write_descriptor_set(set.get(), &ref);
	return set;
}

}  // namespace skv_test
