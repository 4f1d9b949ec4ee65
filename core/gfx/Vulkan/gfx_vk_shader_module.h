#pragma once
// The Vulkan side of a shader module: SPIR-V files turned into VkShaderModules on demand, one
// shader object per (mapping, specialisation values), pipeline builds serialised on the module's
// own queue, and a VkPipelineCache loaded from the module's ".pipeline" file at construction and
// written back at an orderly shutdown.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_rw_spin_lock.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_runloop.h"

class gfx_vk_graphics_shader;
class gfx_vk_logical_device;
class gfx_vk_shader;

struct gfx_shader_lookup
{
	uint64_t mapping_id = 0;
	std::vector<int32_t> values;

	bool operator==(const gfx_shader_lookup&) const = default;
};

struct gfx_shader_lookup_hash
{
	size_t operator()(const gfx_shader_lookup& key) const;
};

class gfx_vk_shader_module : public gfx_shader_module
{
public:
	// One queued graphics build.
	struct pipeline_request
	{
		const void* owner = nullptr;
		uint32_t value = 0;
		std::vector<gfx_graphics_pipeline_desc> pipelines;
		std::vector<gfx_rendering_pipeline_info> rendering_infos;
		gfx_shader_specialization_info specialization;
		UTL_continuation done;
	};

	gfx_vk_shader_module(gfx_vk_logical_device* device, const gfx_shader_module_desc& desc,
		draw_failure_hook on_draw_failure, std::string shader_directory = get_shader_directory());
	~gfx_vk_shader_module() override;

	void build_pipelines(gfx_shader_pipeline_desc& desc, UTL_continuation&& done) override;
	void build_compute_pipelines(const void* owner, const gfx_shader_specialization_info& info,
		UTL_continuation&& done) override;
	gfx_shader* get_shader(const gfx_shader_specialization_info& info, gfx_render_pass* render_pass) override;
	uint32_t get_pipeline_count(const void* owner) override;
	void recreate_shaders() override;
	void write_shader_cache(const std::string& folder) override;

	using gfx_shader_module::build_pipelines;

	// The shader and the descriptor layout its mapping draws with; null when not built yet
	// (logged).
	gfx_vk_shader* get_shader(const gfx_shader_specialization_info& info, gfx_render_pass* render_pass,
		const gfx_descriptor_set_pipeline_layout_desc** layout);
	// Builds the shader when missing; two threads building one key keep the first registered.
	gfx_vk_shader* build_shader(const gfx_shader_specialization_info& info, uint32_t value, bool multi_array);
	// One description for one pass, inline.
	void build_pipelines_SYNC(gfx_graphics_pipeline_desc desc, gfx_render_pass* render_pass,
		const gfx_shader_specialization_info& info);
	void dump_for_pipeline();
	// The module's Vulkan objects (pipelines, SPIR-V modules, cache) live as long as the process;
	// at its end, with the device idle, they may go back to the driver. Nothing may use the module
	// afterwards.
	void release_vulkan_objects();

	VkShaderModule load_shader_module(uint64_t index);
	std::vector<uint32_t> read_spirv(uint64_t index);

	VkPipelineCache get_pipeline_cache() const { return m_cache; }
	gfx_vk_logical_device* get_vk_device() const { return m_vk_device; }
	float* get_pipeline_stat() const;
	const std::string& get_entry_point_name() const { return m_entry_point; }
	size_t get_shader_count();
	UTL_serial_queue* get_request_queue() const { return m_requests.get(); }

	// Runs one graphics request on the module's queue (the queue stays held until the builds
	// are in) and one compute request.
	void run_pipeline_request(pipeline_request& request);
	void run_compute_request(const void* owner, const gfx_shader_specialization_info& info, UTL_continuation& done);

protected:
	// Has the shader's pipeline sets build the descriptions for the infos on the group; tests
	// replace it to watch the builds.
	virtual void build_shader_pipelines(gfx_vk_graphics_shader* shader, const void* owner,
		const std::vector<gfx_graphics_pipeline_desc>& descs, const std::vector<gfx_rendering_pipeline_info>& infos,
		UTL_continuation_group* group);

private:
	void load_pipeline_cache();
	gfx_vk_shader* make_shader(const gfx_shader_mapping_set& mapping, const gfx_shader_specialization_info& info,
		uint32_t value);
	gfx_shader_specialization_info for_lookup(const gfx_shader_specialization_info& info) const;

	gfx_vk_logical_device* m_vk_device;
	VkPipelineCache m_cache = VK_NULL_HANDLE;
	gfx_vk_rw_spin_lock m_lock;
	UTL_counted_handle<UTL_serial_queue> m_requests;
	std::unordered_map<gfx_shader_lookup, gfx_vk_shader*, gfx_shader_lookup_hash> m_shaders;
	std::unordered_map<gfx_shader_lookup, gfx_shader_specialization_info, gfx_shader_lookup_hash> m_specializations_built;
	std::unordered_map<uint64_t, VkShaderModule> m_spirv_modules;
	std::vector<gfx_vk_shader*> m_retired;
	// The archive reader keeps one cursor: SPIR-V files are read one at a time.
	std::mutex m_read_lock;  // shaders of earlier loads, still referenced maybe
};

// The device's factory of shader modules.
gfx_object_handle<gfx_shader_module> GFX_vk_create_shader_module(gfx_vk_logical_device* device,
	const gfx_shader_module_desc& desc, gfx_shader_module::draw_failure_hook on_draw_failure);
