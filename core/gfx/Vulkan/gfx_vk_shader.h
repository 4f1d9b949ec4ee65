#pragma once
// Shader objects of a Vulkan shader module: one per (mapping, specialisation values). A graphics
// shader has one variant per vertex layout of its mapping, each with its SPIR-V pair and its
// pipeline set; a compute shader has its one pipeline, made at construction.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_shader_module.h"

class gfx_vk_descriptor_layout;
class gfx_vk_graphics_pipeline_set;
class gfx_vk_logical_device;
class gfx_vk_shader_module;

enum gfx_pipeline_type : uint32_t
{
	gfx_graphics_pipeline = 0,
	gfx_compute_pipeline = 1,
};

class gfx_vk_shader : public gfx_shader
{
public:
	gfx_vk_shader(gfx_vk_shader_module* module, gfx_pipeline_type type);

	virtual uint32_t get_mapping_count(const void* owner) = 0;
	virtual uint32_t get_rp_count(const void* owner) = 0;
	virtual uint32_t get_pipeline_count(const void* owner) = 0;

	gfx_pipeline_type get_type() const { return m_type; }
	// The sets the shader's descriptor layout writes per draw, the layout and its templates.
	virtual const gfx_descriptor_set_pipeline_layout* get_pipeline_layout_desc(uint32_t variant) const = 0;

protected:
	gfx_pipeline_type m_type;
};

// One variant (vertex layout) of a graphics shader.
class gfx_vk_graphics_shader_mapping
{
public:
	float* pipeline_stat = nullptr;
	VkShaderModule vertex_module = VK_NULL_HANDLE;
	uint32_t vertex_index = 0;
	VkShaderModule fragment_module = VK_NULL_HANDLE;
	uint32_t fragment_index = 0;
	uint32_t vertex_format = 0;  // five 4-bit component counts; 0 takes any layout
	gfx_vk_descriptor_layout* descriptor_layout = nullptr;
	gfx_object_handle<gfx_descriptor_set_pipeline_layout> pipeline_layout;
	gfx_vk_graphics_pipeline_set* pipeline_set = nullptr;  // may be shared with an earlier variant
	bool owns_pipeline_set = false;
	gfx_shader_specialization_info specialization;
	std::string name;
	gfx_vk_shader_module* module = nullptr;
};

class gfx_vk_graphics_shader : public gfx_vk_shader
{
public:
	// Gives each mapping a pipeline set: the set of the first earlier mapping with the same
	// modules and vertex format, else a new one.
	gfx_vk_graphics_shader(gfx_vk_shader_module* module, uint32_t value,
		std::vector<gfx_vk_graphics_shader_mapping>&& mappings, const std::vector<int32_t>& values,
		VkPipelineCache cache);
	~gfx_vk_graphics_shader() override;

	gfx_vertex_format get_most_expensive_format() override;
	uint32_t get_mapping_count(const void* owner) override;
	uint32_t get_rp_count(const void* owner) override;
	uint32_t get_pipeline_count(const void* owner) override;
	const gfx_descriptor_set_pipeline_layout* get_pipeline_layout_desc(uint32_t variant) const override
	{
		return variant < m_mappings.size() ? m_mappings[variant].pipeline_layout.get() : nullptr;
	}

	// The variant drawing this vertex layout: an exact match, else the last any-layout variant;
	// -1 (logged) when neither exists.
	int32_t get_vertex_format_id(gfx_vertex_layout layout) const;

	uint32_t get_value() const { return m_value; }
	std::vector<gfx_vk_graphics_shader_mapping>& get_mappings() { return m_mappings; }
	const std::vector<gfx_vk_graphics_shader_mapping>& get_mappings() const { return m_mappings; }

private:
	uint32_t m_value;
	std::vector<gfx_vk_graphics_shader_mapping> m_mappings;
};

struct gfx_vk_compute_shader_mapping
{
	float* pipeline_stat = nullptr;
	VkShaderModule compute_module = VK_NULL_HANDLE;
	uint32_t compute_index = 0;
	gfx_vk_descriptor_layout* descriptor_layout = nullptr;
	gfx_object_handle<gfx_descriptor_set_pipeline_layout> pipeline_layout;
	uint32_t local_size[3] = {1, 1, 1};
};

class gfx_vk_compute_shader : public gfx_vk_shader
{
public:
	// Creates the pipeline through the module's cache.
	gfx_vk_compute_shader(gfx_vk_shader_module* module, gfx_vk_compute_shader_mapping&& mapping,
		const gfx_shader_specialization_info& specialization, VkPipelineCache cache);

	gfx_vertex_format get_most_expensive_format() override { return gfx_vertex_format(); }
	uint32_t get_mapping_count(const void*) override { return 1; }
	uint32_t get_rp_count(const void*) override { return 0; }
	uint32_t get_pipeline_count(const void*) override { return 1; }
	const gfx_descriptor_set_pipeline_layout* get_pipeline_layout_desc(uint32_t) const override
	{
		return m_mapping.pipeline_layout.get();
	}

	VkPipeline get_pipeline() const { return m_pipeline; }
	const gfx_vk_compute_shader_mapping& get_mapping() const { return m_mapping; }
	const gfx_shader_specialization_info& get_specialization() const { return m_specialization; }

private:
	gfx_vk_compute_shader_mapping m_mapping;
	gfx_shader_specialization_info m_specialization;
	VkPipeline m_pipeline = VK_NULL_HANDLE;
};
