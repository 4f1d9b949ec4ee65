#pragma once
// Every VkPipeline built for one vertex/fragment pair of a graphics shader: one record per family
// of compatible rendering infos, and in it one pipeline per canonical pipeline id. Builds run
// ahead of use, in batches on the pool (or inline); the draw path only looks pipelines up, and a
// miss there is logged, not repaired.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_rw_spin_lock.h"
#include "core/gfx/gfx_pipeline_desc.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_shader_module.h"

class UTL_continuation_group;
class gfx_vk_descriptor_layout;
class gfx_vk_graphics_shader_mapping;
class gfx_vk_logical_device;
class gfx_vk_shader_module;

class gfx_vk_graphics_pipeline_set
{
public:
	// One family of compatible rendering infos and the pipelines built for it.
	struct pipeline_cache
	{
		gfx_rendering_pipeline_info rendering_info;
		VkPipelineRenderingCreateInfo rendering_create_info{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
		VkFormat color_formats[gfx_max_color_attachments] = {};
		uint32_t color_count = 0;
		std::unordered_map<uint64_t, VkPipeline> pipelines;
		std::unordered_map<uint64_t, const void*> owners;
	};
	typedef std::vector<std::pair<uint64_t, gfx_graphics_pipeline_desc>> build_list;

	gfx_vk_graphics_pipeline_set(gfx_vk_logical_device* device, const gfx_vk_graphics_shader_mapping& mapping,
		const std::vector<int32_t>& specialization_values, VkPipelineCache cache);
	gfx_vk_graphics_pipeline_set(const gfx_vk_graphics_pipeline_set&) = delete;
	gfx_vk_graphics_pipeline_set& operator=(const gfx_vk_graphics_pipeline_set&) = delete;
	~gfx_vk_graphics_pipeline_set();

	// The draw path: the pipeline or null (logged in detail). Takes only the read lock.
	VkPipeline get_pipeline(gfx_graphics_pipeline_desc desc, gfx_rendering_pipeline_info info);
	uint64_t get_id_for_pipeline(gfx_graphics_pipeline_desc desc, gfx_rendering_pipeline_info info) const;

	// Builds every missing (description, info) pipeline: with a group on the pool, the group held
	// until they are in; without one inline before returning.
	void build_pipelines(const void* owner, const std::vector<gfx_graphics_pipeline_desc>& descs,
		const std::vector<gfx_rendering_pipeline_info>& infos, UTL_continuation_group* group);
	std::vector<VkPipeline> build_pipelines(const build_list& list, pipeline_cache* record);
	VkPipeline build_pipeline(gfx_graphics_pipeline_desc desc, pipeline_cache* record);

	bool has_owner(const void* owner);
	uint32_t get_rp_count(const void* owner);
	uint32_t get_pipeline_count(const void* owner);
	std::string to_string() const;
	void dump_for_pipeline();
	// Destroys every pipeline built; only once nothing can draw with them any more.
	void destroy_pipelines();

	const std::vector<VkDynamicState>& get_dynamic_states() const { return m_dynamic_states; }
	const VkSpecializationInfo& get_specialization_info() const { return m_specialization_info; }
	VkShaderModule get_vertex_module() const { return m_vertex_module; }
	VkShaderModule get_fragment_module() const { return m_fragment_module; }
	uint32_t get_vertex_format() const { return m_vertex_format; }

private:
	struct build_request
	{
		gfx_rendering_pipeline_info info;
		pipeline_cache* record = nullptr;
		build_list list;
	};

	pipeline_cache* find_record(gfx_rendering_pipeline_info info);
	pipeline_cache* make_record(gfx_rendering_pipeline_info info);
	// Builds the list outside the lock and files what it built.
	void run_build(const void* owner, pipeline_cache* record, const build_list& list);
	void log_culling() const;

	gfx_vk_logical_device* m_device;
	VkPipelineCache m_cache;
	VkPipelineLayout m_pipeline_layout = VK_NULL_HANDLE;
	VkShaderModule m_vertex_module = VK_NULL_HANDLE;
	VkShaderModule m_fragment_module = VK_NULL_HANDLE;
	gfx_vk_rw_spin_lock m_lock;
	float* m_pipeline_stat = nullptr;
	bool m_dumped = false;
	gfx_vk_shader_module* m_module = nullptr;
	gfx_vk_descriptor_layout* m_descriptor_layout = nullptr;
	gfx_shader_specialization_info m_specialization;
	std::vector<std::unique_ptr<pipeline_cache>> m_records;
	std::vector<VkDynamicState> m_dynamic_states;
	std::vector<int32_t> m_specialization_values;
	std::vector<VkSpecializationMapEntry> m_map_entries;
	VkSpecializationInfo m_specialization_info{};
	std::string m_name;
	uint32_t m_vertex_format = 0;
};

// The specialisation info of a pipeline over values: entry i is constant i at offset 4 i.
std::vector<VkSpecializationMapEntry> GFX_vk_specialization_entries(size_t count);
