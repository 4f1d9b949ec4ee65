/*
 * Graphics shaders hold variants by vertex layout and leave pipeline creation to pipeline sets,
 * which equal variants share; compute shaders build their single pipeline in the constructor. A
 * draw first turns its vertex layout into a variant index, which then selects the mapping with its
 * pipeline set and layout. The counting queries ask the sets of the variants and add up the
 * answers.
 */
#include "core/gfx/Vulkan/gfx_vk_shader.h"

#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_graphics.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/types/log.h"

gfx_vk_shader::gfx_vk_shader(gfx_vk_shader_module* module, gfx_pipeline_type type)
	: gfx_shader(module), m_type(type)
{
}

gfx_vk_graphics_shader::gfx_vk_graphics_shader(gfx_vk_shader_module* module, uint32_t value,
	std::vector<gfx_vk_graphics_shader_mapping>&& mappings, const std::vector<int32_t>& values, VkPipelineCache cache)
	: gfx_vk_shader(module, gfx_graphics_pipeline), m_value(value), m_mappings(std::move(mappings))
{
	for (size_t i = 0; i < m_mappings.size(); ++i)
	{
		gfx_vk_graphics_shader_mapping& mapping = m_mappings[i];
		// Mappings are handled in order, so every earlier one already has its set. With variants
		// A, B, A the third borrows the first one's set and does not own it. A mapping that
		// arrives with a set keeps it, also without owning it.
		for (size_t k = 0; k < i && !mapping.pipeline_set; ++k)
		{
			const gfx_vk_graphics_shader_mapping& earlier = m_mappings[k];
			if (earlier.vertex_module == mapping.vertex_module && earlier.fragment_module == mapping.fragment_module &&
				earlier.vertex_format == mapping.vertex_format)
				mapping.pipeline_set = earlier.pipeline_set;
		}
		if (!mapping.pipeline_set)
		{
			// A null module is accepted here and gives the set a null device.
			mapping.pipeline_set =
				new gfx_vk_graphics_pipeline_set(module ? module->get_vk_device() : nullptr, mapping, values, cache);
			mapping.owns_pipeline_set = true;
		}
	}
}

gfx_vk_graphics_shader::~gfx_vk_graphics_shader()
{
	// Borrowed sets are skipped, so a set shared by several variants is deleted once.
	for (gfx_vk_graphics_shader_mapping& mapping : m_mappings)
		if (mapping.owns_pipeline_set)
			delete mapping.pipeline_set;
}

// Answers with the first mapping's format, so the order of the mappings matters; without mappings
// the format is 0.
gfx_vertex_format gfx_vk_graphics_shader::get_most_expensive_format()
{
	return gfx_vertex_format(m_mappings.empty() ? 0 : m_mappings[0].vertex_format);
}

// Counts variants, not sets: two variants sharing a set that has this owner count as 2. A null
// owner counts every variant.
uint32_t gfx_vk_graphics_shader::get_mapping_count(const void* owner)
{
	if (!owner)
		return uint32_t(m_mappings.size());
	uint32_t count = 0;
	for (gfx_vk_graphics_shader_mapping& mapping : m_mappings)
		if (mapping.pipeline_set->has_owner(owner))
			++count;
	return count;
}

// Sums per variant, so a set shared by two variants is added twice: 3 in the set give 6 here. The
// pipeline count below works the same way.
uint32_t gfx_vk_graphics_shader::get_rp_count(const void* owner)
{
	uint32_t count = 0;
	for (gfx_vk_graphics_shader_mapping& mapping : m_mappings)
		count += mapping.pipeline_set->get_rp_count(owner);
	return count;
}

uint32_t gfx_vk_graphics_shader::get_pipeline_count(const void* owner)
{
	uint32_t count = 0;
	for (gfx_vk_graphics_shader_mapping& mapping : m_mappings)
		count += mapping.pipeline_set->get_pipeline_count(owner);
	return count;
}

int32_t gfx_vk_graphics_shader::get_vertex_format_id(gfx_vertex_layout layout) const
{
	int32_t any = -1;
	for (size_t i = 0; i < m_mappings.size(); ++i)
	{
		if (m_mappings[i].vertex_format == layout.value)
			return int32_t(i);
		// Only remembered, because an exact match may still follow. With formats {0, 0x33, 0},
		// layout 0x33 gives index 1 and layout 0x44 gives index 2.
		if (m_mappings[i].vertex_format == 0)
			any = int32_t(i);
	}
	if (any >= 0)
		return any;
	skyvane_log_write(skyvane_log_priority(3), "GFX", "Shader for module %s failed to find layout %s\n",
		m_module ? m_module->get_module_name().c_str() : "", layout.to_string().c_str());
	for (const gfx_vk_graphics_shader_mapping& mapping : m_mappings)
		skyvane_log_write(skyvane_log_priority(1), "GFX", "   I do have: %s\n",
			gfx_vertex_layout(mapping.vertex_format).to_string().c_str());
	// Callers must test for this before indexing the mappings. Passed on to
	// get_pipeline_layout_desc it becomes a huge unsigned index, which yields null.
	return -1;
}

gfx_vk_compute_shader::gfx_vk_compute_shader(gfx_vk_shader_module* module, gfx_vk_compute_shader_mapping&& mapping,
	const gfx_shader_specialization_info& specialization, VkPipelineCache cache)
	: gfx_vk_shader(module, gfx_compute_pipeline), m_mapping(std::move(mapping)), m_specialization(specialization)
{
	for (int i = 0; i < 3; ++i)
		m_local_size[i] = m_mapping.local_size[i];

	// Unlike the graphics shader, this one needs a module, since the device comes from it.
	gfx_vk_logical_device* device = module->get_vk_device();
	const std::vector<VkSpecializationMapEntry> entries =
		GFX_vk_specialization_entries(m_specialization.spec_constants.size());
	VkSpecializationInfo specialization_info{};
	specialization_info.mapEntryCount = uint32_t(entries.size());
	specialization_info.pMapEntries = entries.data();
	// Each constant takes 4 bytes, so 3 constants make 12. The entries and the values are passed
	// by pointer and must stay alive until the pipeline has been created.
	specialization_info.dataSize = 4 * m_specialization.spec_constants.size();
	specialization_info.pData = m_specialization.spec_constants.data();

	VkComputePipelineCreateInfo pipeline_create_info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
	// Vulkan requires this flag on pipelines that are used with descriptor buffers, so it follows
	// the device's setting.
	pipeline_create_info.flags = device->m_uses_descriptor_buffers ? VK_PIPELINE_CREATE_DESCRIPTOR_BUFFER_BIT_EXT : 0;
	pipeline_create_info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
	pipeline_create_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
	pipeline_create_info.stage.module = m_mapping.compute_module;
	pipeline_create_info.stage.pName = module->get_entry_point_name().c_str();
	pipeline_create_info.stage.pSpecializationInfo = &specialization_info;
	pipeline_create_info.layout = m_mapping.descriptor_layout ? m_mapping.descriptor_layout->get_pipeline_layout()
															   : VK_NULL_HANDLE;
	GFX_VK_CHECK(vkCreateComputePipelines(device->get_device(), cache, 1, &pipeline_create_info, g_vk_allocation_callbacks,
		&m_pipeline));
	// The counter is optional and belongs to someone else; it goes up by one for each pipeline
	// made here.
	if (m_mapping.pipeline_stat)
		*m_mapping.pipeline_stat += 1.0f;
}
