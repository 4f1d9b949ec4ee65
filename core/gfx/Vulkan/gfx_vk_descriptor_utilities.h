#pragma once
// Descriptor-set layouts and update templates of the Vulkan backend. A layout owns one
// VkDescriptorSetLayout per set that has bindings and a VkPipelineLayout over all sets; a
// template turns a block of client binding data into a flat array of 32-byte slots, which one
// VkDescriptorUpdateTemplate copies into a set (or pushes straight into a command buffer).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"

class gfx_bindable_image;
class gfx_vk_descriptor_set_pool_container;
class gfx_vk_descriptor_set_wrapper;
class gfx_vk_logical_device;
class gfx_vk_queue;

// One descriptor as the update template reads it.
struct gfx_vk_descriptor_slot
{
	union
	{
		VkDescriptorImageInfo image;
		VkDescriptorBufferInfo buffer;
	};
	// Images: the client's pointer (null when the default texture stood in); samplers: the sampler
	// object; buffers: the device address of the reference.
	uint64_t bound_object;
};
static_assert(sizeof(gfx_vk_descriptor_slot) == 32, "the update templates use a stride of 32");

constexpr uint32_t k_gfx_vk_descriptor_slot_stride = 32;

// Binding types 1 to 8; anything else ends the program.
VkDescriptorType GFX_vk_descriptor_type(gfx_binding_type type);
// Bits 0, 1, 2: vertex, fragment, compute; the others are dropped.
VkShaderStageFlags GFX_vk_shader_stages(uint8_t bits);
// A null image means the texture manager's default texture. With a non-zero override the layout
// is the shader-read one.
VkDescriptorImageInfo GFX_vk_get_descriptor_image_info(gfx_bindable_image* image, bool with_sampler,
	VkImageLayout override_layout);
VkDescriptorBufferInfo GFX_vk_get_descriptor_buffer_info(const gfx_memory_ref& ref, bool dynamic);
// The enumerator name of a layout, or "Unhandled VkImageLayout".
const char* GFX_vk_image_layout_name(VkImageLayout layout);

class gfx_vk_descriptor_layout : public gfx_descriptor_set_layout
{
public:
	gfx_vk_descriptor_layout(gfx_vk_logical_device* device, const gfx_descriptor_set_layout_desc& desc,
		gfx_shader_module* module);
	~gfx_vk_descriptor_layout() override;

	// Null for a set without bindings.
	VkDescriptorSetLayout create_layout_for_set(uint32_t set, const gfx_descriptor_set_layout_desc& desc) const;
	bool is_push_descriptor_set(uint32_t set) const;
	bool is_compute() const;

	gfx_vk_logical_device* get_vk_device() const { return m_device; }
	VkPipelineLayout get_pipeline_layout() const { return m_pipeline_layout; }
	VkDescriptorSetLayout get_set_layout(uint32_t set) const { return set < 4 ? m_set_layouts[set] : VK_NULL_HANDLE; }

	gfx_vk_logical_device* m_device;
	VkPipelineLayout m_pipeline_layout = VK_NULL_HANDLE;
	VkDescriptorSetLayout m_set_layouts[4] = {};
};

// The classic form: sets come from pool containers, one per queue family that writes them.
class gfx_vk_descriptor_set_layout : public gfx_vk_descriptor_layout
{
public:
	gfx_vk_descriptor_set_layout(gfx_vk_logical_device* device, const gfx_descriptor_set_layout_desc& desc,
		gfx_shader_module* module);
	~gfx_vk_descriptor_set_layout() override;

	// The container of the queue's family, made on first use (once, however many threads ask).
	gfx_vk_descriptor_set_pool_container* get_container(gfx_vk_queue* queue);
	// A fresh wrapper for a write of the set: a streaming set takes one from the dynamic pool; a
	// static set gives its old wrapper back and takes one from a static pool.
	gfx_vk_descriptor_set_wrapper* allocate_descriptor_wrapper(uint32_t set_index, gfx_descriptor_set* set);

	size_t get_container_slot_count() const { return m_container_count; }

private:
	size_t m_container_count = 0;
	std::unique_ptr<std::atomic<gfx_vk_descriptor_set_pool_container*>[]> m_containers;
	std::mutex m_container_lock;
};

class gfx_vk_descriptor_update_template : public gfx_descriptor_set_update_template
{
public:
	gfx_vk_descriptor_update_template(gfx_vk_logical_device* device, gfx_descriptor_set_layout* layout,
		const gfx_descriptor_set_update_template_desc& desc);
	~gfx_vk_descriptor_update_template() override;

	void build_update_template();
	// Fills slots from client data; with the static flag, retained objects go to the handles.
	void write_descriptor_set_data_into_buffer(const void* data, gfx_vk_descriptor_slot* slots, bool is_static,
		uint32_t* dynamic_offsets, gfx_object_handle<gfx_object, false>* handles) const;

	gfx_vk_descriptor_layout* get_vk_layout() const;
	// fn(binding) for each binding of the template's set, once per entry naming its slot, in the
	// layout's binding order.
	template <class F>
	void for_each_named_binding(F&& fn) const
	{
		for (const gfx_binding_desc& b : get_vk_layout()->m_desc.bindings)
			if (b.set == m_set)
				for (const auto& e : m_entries)
					if (e.slot == b.slot)
						fn(b);
	}
	gfx_vk_logical_device* get_device() const { return m_device; }
	VkDescriptorUpdateTemplate get_template() const { return m_template; }

	gfx_vk_logical_device* m_device;
	VkDescriptorUpdateTemplate m_template = VK_NULL_HANDLE;
};

class gfx_vk_descriptor_set_update_template : public gfx_vk_descriptor_update_template
{
public:
	gfx_vk_descriptor_set_update_template(gfx_vk_logical_device* device, gfx_descriptor_set_layout* layout,
		const gfx_descriptor_set_update_template_desc& desc);

	bool can_reuse_descriptor_set(gfx_descriptor_set* set, const void* data) override;
	void write_descriptor_set(gfx_descriptor_set* set, const void* data) override;
	// Logs the set's slots and ends the program.
	[[noreturn]] void dump_descriptor_data_and_die(gfx_vk_descriptor_set_wrapper* wrapper) const;
};
