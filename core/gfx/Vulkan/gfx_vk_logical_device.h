#pragma once
// The Vulkan logical device: one per process. It chooses and owns the queues, decides which
// optional extensions and features are enabled, publishes the capabilities, and owns the memory
// controller and the resource pool.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_storage.h"
#include "core/gfx/gfx_texture.h"

class gfx_vk_command_pool;
class gfx_vk_framebuffer;
class gfx_vk_framebuffer_attachment;
class gfx_vk_memory_controller;
class gfx_vk_per_thread_data;
class gfx_vk_resource_pool;
class gfx_storage_provider;
struct gfx_framebuffer_desc;

// The roles the queue choice gave: candidates are indices into the descriptor list, -1 none.
struct gfx_vk_queue_choice
{
	int generic = -1;
	int transfer = -1;  // -1 after the choice only when it failed
	int async_compute = -1;
	int presentation = -1;
	bool dedicated_transfer = false;  // the transfer queue is not the generic one
	bool async_compute_family = false;  // some family is compute without graphics
	// The role lists: all distinct queues (generic, transfer, async compute, presentation), one
	// queue per family, and those families (without the presentation queue's).
	std::vector<int> all;
	std::vector<int> per_family;
	std::vector<uint32_t> families;
};

// The queue choice over the physical device's descriptors; logs the failure lines and returns
// false when a role cannot be filled.
bool GFX_vk_choose_queues(const std::vector<gfx_vk_queue_descriptor>& descriptors, bool no_transfer,
	bool async_compute_enabled, gfx_vk_queue_choice& out);

// Major, minor and patch of a packed driver version as the vendor packs it (1 NVIDIA, 3 Intel).
gfx_vk_driver_version GFX_vk_decode_driver_version(uint32_t version, int32_t vendor);
std::string GFX_vk_version_text(const gfx_vk_driver_version& version);
std::string string_VkQueueFlags(uint32_t flags);

// The validation cache's file: "<cache folder>vulkan/validation.pipeline"; empty without a cache folder.
std::string GFX_vk_validation_cache_path();
std::vector<unsigned char> GFX_vk_read_validation_cache(const std::string& path);
// Makes the folders; a size of 0 writes nothing.
void GFX_vk_write_validation_cache(const std::string& path, const std::vector<unsigned char>& bytes);

class gfx_vk_logical_device : public gfx_logical_device
{
public:
	explicit gfx_vk_logical_device(gfx_vk_physical_device* physical);
	// Never destroyed in normal operation; does not destroy the VkDevice.
	~gfx_vk_logical_device() override;

	bool find_queues();
	bool create_device();

	// gfx_pipeline_factory: pipeline layouts come from the shader modules; nothing is made here.
	gfx_object_handle<gfx_descriptor_set_pipeline_layout> create_pipeline_layout(const gfx_pipeline_layout_desc*) override
	{
		return {};
	}

	// gfx_shader_module_factory
	gfx_object_handle<gfx_shader_module> create_shader_module(const gfx_shader_module_desc& desc,
		gfx_shader_module::draw_failure_hook on_draw_failure) override;

	// gfx_window_factory: windows need a platform; the X11 device makes them.
	gfx_object_handle<gfx_window> create_window(int, int, int, int, int, int, int, int, gfx_window_style, gfx_window*,
		const std::string&) override
	{
		return {};
	}

	// gfx_logical_device
	void come_to_life() override;
	void prepare_shutdown() override;
	std::string get_name() const override;
	std::string get_api_name() const override { return "vulkan"; }
	void flush_async_work() override;
	bool is_idle() const override;
	void wait_idle() override;
	void dump_memory_stats() override;
	// The memory controller's "Memory" report.
	gfx_object_handle<gfx_perf_report> create_memory_perf_report() const override;
	// The memory controller's budgets and waiting requests are looked at once per frame.
	void mark_start_of_frame(gfx_frame_capture* capture) override;
	// The first of the candidates that can be rendered to; none is fatal.
	gfx_render_surface_format get_preferred_depth_format() override;
	gfx_render_surface_format get_preferred_depth_stencil_format() override;
	gfx_render_surface_format get_preferred_color_format() override { return m_preferred_color_format; }
	std::vector<gfx_queue*> get_all_queues() override;
	void set_memory_controller(gfx_memory_controller* controller) override;
	gfx_memory_controller* get_memory_controller() override;

	// capabilities
	uint64_t get_alignment_for_buffer_usage(gfx_buffer_usage usage) const override;
	std::string get_vendor() const override { return m_driver_version_text; }
	std::string get_renderer() const override;
	std::string get_version() const override { return m_api_version_text; }
	void parse_device_capabilities() override;
	void log_capabilities() override;
	gfx_capability_report generate_capability_report() override;

	// factories
	gfx_object_handle<gfx_depth_probe> create_depth_probe(unsigned slots, gfx_render_surface_format format) override;
	gfx_object_handle<gfx_event> create_event(std::string_view name) override;
	const gfx_texture_format_info& get_texture_format_info(gfx_render_surface_format format) const override;
	gfx_object_handle<gfx_buffer_static> create_buffer(uint64_t size, gfx_buffer_usage usage, gfx_memory_pool pool,
		std::string_view name, gfx_allocation_behavior behavior) override;
	gfx_object_handle<gfx_readback_buffer> create_readback_buffer(uint64_t size, gfx_buffer_usage usage,
		std::string_view name) override;
	gfx_buffer_allocator* get_host_buffer_allocator(gfx_buffer_usage usage) override;
	gfx_buffer_allocator* get_device_buffer_allocator(gfx_buffer_usage usage) override;
	gfx_object_handle<gfx_query> create_query(std::string_view name, gfx_query_type type, uint32_t slots) override;
	gfx_object_handle<gfx_command_buffer> create_command_buffer(uint32_t type, std::string_view name) override;
	void push_command_buffer(gfx_command_buffer* cb) override;
	void pop_command_buffer() override;
	gfx_command_buffer* get_active_command_buffer() override;
	gfx_object_handle<gfx_timeline_semaphore> create_timeline_semaphore(std::string_view name) override;
	// Descriptor sets and their layouts are made only where the device binds descriptor sets
	// (not descriptor buffers).
	gfx_object_handle<gfx_texture> create_texture_with_desc(const gfx_texture_desc& desc,
		const gfx_sampler_desc& sampler_desc, const std::string_view& name, gfx_storage_provider* provider,
		bool flag) override;
	gfx_object_handle<gfx_descriptor_set_static> create_descriptor_set(gfx_descriptor_set_layout* layout,
		uint32_t set) override;
	gfx_object_handle<gfx_descriptor_set_layout> create_descriptor_set_layout(gfx_shader_module* module,
		const gfx_descriptor_set_layout_desc& desc) override;
	gfx_object_handle<gfx_descriptor_set_update_template> create_descriptor_set_update_template(
		gfx_descriptor_set_layout* layout, const gfx_descriptor_set_update_template_desc& desc) override;

	bool has_extension_enabled(const char* name) const;
	bool has_sparse_bindings() const { return m_sparse_bindings; }
	uint32_t get_memory_with_type(VkMemoryRequirements requirements, unsigned properties) const;
	void set_object_name(void* handle, VkObjectType type, const char* name);
	template <class H>
	void set_object_name(H handle, VkObjectType type, const char* name)
	{
		set_object_name(reinterpret_cast<void*>(handle), type, name);
	}
	uint64_t get_device_address(VkBuffer buffer) const;
	// The calling thread's command pool for the queue's family, made on first use.
	gfx_vk_command_pool* get_thread_command_pool(gfx_vk_queue* queue, uint32_t size_value);
	gfx_vk_queue* get_queue_for_type(uint32_t type) const;

	VkDevice get_device() const { return m_device; }
	gfx_vk_physical_device* get_vk_physical_device() const { return m_physical; }
	gfx_vk_optional_extensions get_optional_extensions() const { return m_optional_extensions; }
	const std::vector<gfx_vk_queue*>& get_vk_queues() const { return m_all_queues; }
	const std::vector<gfx_vk_queue*>& get_queue_per_family() const { return m_queue_per_family; }
	const std::vector<uint32_t>& get_families() const { return m_families; }
	gfx_vk_queue* get_generic_queue() const { return m_generic_queue; }
	gfx_vk_queue* get_vk_transfer_queue() const { return m_vk_transfer_queue; }
	gfx_vk_queue* get_presentation_queue() const { return m_presentation_queue; }
	gfx_vk_queue* get_vk_async_compute_queue() const { return m_vk_async_compute_queue; }
	gfx_queue* get_base_transfer_queue() const { return m_transfer_queue; }
	gfx_vk_resource_pool* get_resource_pool() const { return m_resource_pool.get(); }
	gfx_vk_memory_controller* get_vk_memory_controller() const { return m_memory_controller.get(); }
	const std::vector<std::string>& get_enabled_extensions() const { return m_enabled_extensions; }
	const VkPhysicalDeviceFeatures& get_enabled_features() const { return m_enabled_features; }
	const VkPhysicalDeviceVulkan12Features& get_enabled_features12() const { return m_features12; }
	bool records_checkpoints() const { return m_diagnostic_checkpoints || m_buffer_markers; }
	// The text log_capabilities writes, without the base's and the memory controller's parts.
	std::string describe_capabilities() const;
	std::string describe_queues() const;

	bool m_no_managed_buffers = false;
	bool m_uses_descriptor_buffers = false;
	bool m_debug_names = false;
	bool m_buffer_markers = false;
	bool m_diagnostic_checkpoints = false;
	bool m_extended_dynamic_state = false;
	bool m_depth_clamp = false;
	bool m_pageable_device_local_memory = false;
	bool m_occlusion_queries_precise = false;
	bool m_snorm16_vertices = false;
	bool m_non_solid_fill = false;
	VkValidationCacheEXT m_validation_cache = VK_NULL_HANDLE;
	VkDescriptorSetLayout m_empty_descriptor_layout = VK_NULL_HANDLE;
	VkDescriptorSet m_empty_descriptor_set = VK_NULL_HANDLE;
	VkDescriptorPool m_empty_descriptor_pool = VK_NULL_HANDLE;

	// The device's transfer coordinator; the caller keeps ownership.
	void set_transfer_coordinator(gfx_transfer_coordinator* coordinator) { m_transfer_coordinator = coordinator; }

protected:
	// Distinct queues in the device's order (generic, transfer, async compute, presentation).
	std::vector<gfx_vk_queue*> m_all_queues;

private:
	void create_empty_descriptor_set();
	void load_validation_cache();
	void save_validation_cache();

	gfx_vk_physical_device* m_physical;
	VkDevice m_device = VK_NULL_HANDLE;
	std::unique_ptr<gfx_vk_memory_controller> m_memory_controller;
	std::unique_ptr<gfx_vk_resource_pool> m_resource_pool;
	std::string m_driver_version_text;
	std::string m_api_version_text;
	VkPhysicalDeviceFeatures m_enabled_features{};
	VkPhysicalDeviceMemoryProperties m_memory_properties{};
	VkPhysicalDeviceVulkan11Features m_features11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
	VkPhysicalDeviceVulkan12Features m_features12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
	VkPhysicalDeviceVulkan13Features m_features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
	gfx_vk_optional_extensions m_optional_extensions = 0;
	gfx_vk_queue* m_generic_queue = nullptr;
	gfx_vk_queue* m_vk_transfer_queue = nullptr;
	gfx_vk_queue* m_presentation_queue = nullptr;
	gfx_vk_queue* m_vk_async_compute_queue = nullptr;
	std::vector<gfx_vk_queue*> m_queue_per_family;
	std::vector<uint32_t> m_families;
	std::vector<std::unique_ptr<gfx_vk_queue>> m_owned_queues;
	gfx_render_surface_format m_preferred_color_format = gfx_render_surface_format::none;
	int m_thread_key = -1;
	std::atomic<int32_t> m_thread_lock{0};
	std::vector<std::unique_ptr<gfx_vk_per_thread_data>> m_thread_data;
	std::vector<std::string> m_enabled_extensions;

public:
	// Threads and frames. A thread that records must be entered; entering again makes a newer
	// record, which the thread then uses.
	void enter_thread() override;
	void exit_thread() override;
	void mark_end_of_frame() override;
	void prep_first_frame() override { gfx_logical_device::prep_first_frame(); }
	// Flushes the transfers until none are left, waits for the device, then calls fn with every
	// queue still locked: fn must not submit, present or bind sparse memory.
	void wait_idle(std::function<void()>&& fn);
	void flush_sparse_binds();
	// The calling thread's record; null when it was never entered.
	gfx_vk_per_thread_data* get_thread_data() const;
	size_t get_thread_record_count();
	// The 256-byte buffer bound where a shader needs a buffer and the caller has none.
	gfx_buffer_static* get_empty_buffer() const { return m_empty_buffer.get(); }

	// gfx_framebuffer_factory: gfx_vk_framebuffer and gfx_vk_image_attachment objects.
	gfx_object_handle<gfx_framebuffer> create_framebuffer(const gfx_framebuffer_desc& desc,
		gfx_storage_provider* provider, std::string_view name) override;
	gfx_object_handle<gfx_framebuffer_attachment> create_framebuffer_attachment(const gfx_texture_desc& desc,
		std::string_view name) override;
	gfx_object_handle<gfx_framebuffer_attachment> create_framebuffer_attachment(const gfx_texture_desc& desc,
		const gfx_sampler_desc& sampler_desc, std::string_view name) override;
	gfx_object_handle<gfx_command_buffer> create_command_buffer(gfx_vk_queue* queue, std::string_view name);

private:
	// Runs every queue's generation callbacks for the command buffers found completed.
	void retire_generations();

	gfx_object_handle<gfx_buffer_static> m_empty_buffer;

public:
	// The format of a new window's surface: the first window's pick becomes the preferred colour
	// format and every later window must offer it. False (after the fatal alert) when none fits.
	bool pick_surface_format(VkSurfaceKHR surface, VkSurfaceFormatKHR& out);

	// Samplers are shared: one per distinct description, from the device's cache.
	gfx_object_handle<gfx_sampler> create_sampler(const gfx_sampler_desc& desc) override;
	gfx_object_handle<gfx_render_pass> create_render_pass(const gfx_render_pass_desc& desc,
		std::string_view name) override;

private:
	// Emptied at process exit with the device's other objects.
	std::unique_ptr<gfx_sampler_cache> m_sampler_cache = std::make_unique<gfx_sampler_cache>();

public:
	// Storage providers and aliasing views. Requirements come from the driver without making the
	// objects, for the create infos the placed textures and buffers use.
	gfx_object_handle<gfx_storage_provider> create_storage_provider() override;
	gfx_object_handle<gfx_aliasing_storage_view> create_aliasing_storage_with_desc(
		const gfx_aliasing_storage_view_desc& desc, gfx_storage_provider* provider, std::string_view name) override;
	gfx_memory_requirements calculate_texture_requirements(const gfx_texture_desc& desc) override;
	gfx_memory_requirements calculate_buffer_requirements(uint64_t size, gfx_buffer_usage usage) override;
	uint64_t get_image_buffer_alignment() override;
	// The largest single VkDeviceMemory the driver allows.
	uint64_t get_max_allocation_size() const;

	// Replaces the queue windows present on and returns the one before (tests stand in a queue
	// of their own).
	gfx_vk_queue* set_presentation_queue(gfx_vk_queue* queue);
	// MD5 of the device id, vendor id and pipeline-cache UUID, each digest byte as "%x".
	std::string get_shader_cache_fingerprint() const override;
	// Device budget and allocation from the memory controller; host budget and usage of the
	// heaps that are not device-local, 0 without VK_EXT_memory_budget.
	gfx_memory_diagnostics calculate_memory_diagnostics() const override;
};

// The device GFX_VK_init made, or null.
gfx_vk_logical_device* GFX_vk_get_device();
