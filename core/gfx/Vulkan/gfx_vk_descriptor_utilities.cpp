/*
 * Translates binding descriptions and client data into Vulkan descriptors. A layout turns the
 * bindings of each set into Vulkan set layouts and one pipeline layout, and the descriptor-set
 * form keeps a pool container per queue family. An update template reads client data by binding
 * offset into an array of slots; write_descriptor_set takes another wrapper from the layout's
 * container, fills its slots and lets Vulkan copy from them. can_reuse_descriptor_set compares
 * client data with the slots of the last write, so that an unchanged set can be kept. The Vulkan
 * objects made here are destroyed only after the queue is idle.
 */
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/files/translate.h"
#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_sampler.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_error_state.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_texture.h"
#include "core/types/UTL_stat.h"
#include "core/types/log.h"
#include "core/types/alert.h"

namespace {

// These three count live objects. Destruction lowers them in the deferred callback, so an object
// waiting for the idle queue still counts.
UTL_stat s_num_pipeline_layouts("gfx/vulkan/descriptors/num_pipeline_layouts", UTL_stat_measure, 0.0f);
UTL_stat s_num_layouts("gfx/vulkan/descriptors/num_descriptor_layouts", UTL_stat_measure, 0.0f);
UTL_stat s_num_templates("gfx/vulkan/descriptors/num_descriptor_templates", UTL_stat_measure, 0.0f);
UTL_stat s_miss_layout("gfx/vulkan/descriptors/write/miss/layout", UTL_stat_per_frame, 0.0f);
UTL_stat s_miss_set("gfx/vulkan/descriptors/write/miss/set", UTL_stat_per_frame, 0.0f);
UTL_stat s_miss_template("gfx/vulkan/descriptors/write/miss/template", UTL_stat_per_frame, 0.0f);
UTL_stat s_miss_compatible("gfx/vulkan/descriptors/write/miss/compatible", UTL_stat_per_frame, 0.0f);
UTL_stat s_miss_fresh("gfx/vulkan/descriptors/write/miss/fresh", UTL_stat_per_frame, 0.0f);
UTL_stat s_miss_generation("gfx/vulkan/descriptors/write/miss/generation", UTL_stat_per_frame, 0.0f);
UTL_stat s_hit("gfx/vulkan/descriptors/write/hit", UTL_stat_per_frame, 0.0f);
UTL_stat s_count("gfx/vulkan/descriptors/write/count", UTL_stat_per_frame, 0.0f);
UTL_stat s_count_static("gfx/vulkan/descriptors/write/count_static", UTL_stat_per_frame, 0.0f);
UTL_stat s_count_no_set("gfx/vulkan/descriptors/write/count_no_set", UTL_stat_per_frame, 0.0f);

// Copies bytes instead of casting the pointer, so the client data may have any alignment. The
// offset is in bytes and the index in elements: 8-byte pointers at offset 16 put index 2 at byte
// 32.
template <class T>
T read_at(const void* data, int32_t offset, size_t index = 0)
{
	T value;
	std::memcpy(&value, static_cast<const uint8_t*>(data) + offset + index * sizeof(T), sizeof(T));
	return value;
}

// The layout an image is in now; a view reads the image it views.
VkImageLayout current_layout(gfx_bindable_image* image)
{
	gfx_bindable_image* target = image;
	while (auto* view = dynamic_cast<gfx_texture_view*>(target))
		target = view->get_viewed_image();
	return VkImageLayout(target->m_layout);
}

VkSampler sampler_of(gfx_sampler* sampler)
{
	return sampler ? static_cast<gfx_vk_sampler*>(sampler)->get_vk_sampler() : VK_NULL_HANDLE;
}

// What a write puts into a slot for one image of the client data.
VkDescriptorImageInfo image_slot(gfx_bindable_image* client, int32_t type, bool is_static)
{
	// A null image is replaced by the placeholder, so the slot describes a real image.
	gfx_bindable_image* image = client ? client : g_gfx_placeholder_image;
	GFX_ASSERT_MSG(image, "No default texture for a null image");
	VkDescriptorImageInfo info{};
	info.imageView = static_cast<VkImageView>(image->m_image_view);
	// A static set records the read-only layout whatever state the image is in, so the image must
	// be in that layout when shaders read it. A streaming set records the layout of this moment,
	// so a later transition makes can_reuse_descriptor_set miss.
	info.imageLayout = is_static ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : current_layout(image);
	if (type == 1)
		info.sampler = sampler_of(image->m_sampler.get());
	return info;
}

// Types 5 and 7 hold a pointer to a buffer object, which must not be null; the others hold the
// memory reference itself. For those, static_buffer is left untouched, so the caller sets it to
// null beforehand. A streaming buffer gives null there.
gfx_memory_ref buffer_ref(const void* data, const gfx_binding_desc& b, gfx_buffer_static** static_buffer)
{
	if (b.type == 5 || b.type == 7)
	{
		// Static and streaming buffers alike: read as their common base.
		auto* buffer = read_at<gfx_buffer*>(data, b.data_offset);
		if (static_buffer)
			*static_buffer = dynamic_cast<gfx_buffer_static*>(buffer);
		return buffer->fetch_ref();
	}
	return read_at<gfx_memory_ref>(data, b.data_offset);
}

}  // namespace

// An unknown type aborts; the writing and comparing switches call this in their default case just
// for that.
VkDescriptorType GFX_vk_descriptor_type(gfx_binding_type type)
{
	switch (type)
	{
	case 1: return VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
	case 2: return VK_DESCRIPTOR_TYPE_SAMPLER;
	case 3: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
	case 4: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
	case 5: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
	case 6: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
	case 7: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
	case 8: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC;
	default: __gfx_abort_handler("gfx_vk_descriptor_utilities", 88, "Unknown descriptor type");
	}
}

// Bits 1, 2 and 4 add up, so 3 gives vertex and fragment; higher bits are ignored.
VkShaderStageFlags GFX_vk_shader_stages(uint8_t bits)
{
	VkShaderStageFlags stages = 0;
	if (bits & 1)
		stages |= VK_SHADER_STAGE_VERTEX_BIT;
	if (bits & 2)
		stages |= VK_SHADER_STAGE_FRAGMENT_BIT;
	if (bits & 4)
		stages |= VK_SHADER_STAGE_COMPUTE_BIT;
	return stages;
}

VkDescriptorImageInfo GFX_vk_get_descriptor_image_info(gfx_bindable_image* image, bool with_sampler,
	VkImageLayout override_layout)
{
	return image_slot(image, with_sampler ? 1 : 3, override_layout != 0);
}

// A dynamic descriptor starts at 0 because its offset is passed separately at bind time. A
// reference at offset 512 of 256 bytes gives offset 512 and range 256 normally, but offset 0 and
// range 256 when dynamic, so the descriptor stays equal when only the offset moves.
VkDescriptorBufferInfo GFX_vk_get_descriptor_buffer_info(const gfx_memory_ref& ref, bool dynamic)
{
	VkDescriptorBufferInfo info{};
	info.buffer = reinterpret_cast<VkBuffer>(ref.buffer);
	info.offset = dynamic ? 0 : ref.offset;
	info.range = ref.size;
	return info;
}

const char* GFX_vk_image_layout_name(VkImageLayout layout)
{
	switch (int64_t(layout))
	{
#define SKV_LAYOUT(name) \
	case name: return #name;
	SKV_LAYOUT(VK_IMAGE_LAYOUT_UNDEFINED)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_GENERAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_PREINITIALIZED)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_VIDEO_DECODE_DST_KHR)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_VIDEO_DECODE_SRC_KHR)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_VIDEO_DECODE_DPB_KHR)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_SHARED_PRESENT_KHR)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_STENCIL_READ_ONLY_OPTIMAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_FRAGMENT_SHADING_RATE_ATTACHMENT_OPTIMAL_KHR)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_FRAGMENT_DENSITY_MAP_OPTIMAL_EXT)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_STENCIL_ATTACHMENT_OPTIMAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_STENCIL_READ_ONLY_OPTIMAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_READ_ONLY_OPTIMAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL)
	SKV_LAYOUT(VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT)
#undef SKV_LAYOUT
	// Enumerators newer than the installed headers, by value.
	case 1000232000: return "VK_IMAGE_LAYOUT_RENDERING_LOCAL_READ";
	case 1000299000: return "VK_IMAGE_LAYOUT_VIDEO_ENCODE_DST_KHR";
	case 1000299001: return "VK_IMAGE_LAYOUT_VIDEO_ENCODE_SRC_KHR";
	case 1000299002: return "VK_IMAGE_LAYOUT_VIDEO_ENCODE_DPB_KHR";
	case 1000460000: return "VK_IMAGE_LAYOUT_TENSOR_ALIASING_ARM";
	case 1000553000: return "VK_IMAGE_LAYOUT_VIDEO_ENCODE_QUANTIZATION_MAP_KHR";
	case 1000620000: return "VK_IMAGE_LAYOUT_ZERO_INITIALIZED_EXT";
	default: return "Unhandled VkImageLayout";
	}
}

// ---- layouts

gfx_vk_descriptor_layout::gfx_vk_descriptor_layout(gfx_vk_logical_device* device,
	const gfx_descriptor_set_layout_desc& desc, gfx_shader_module* module)
	: gfx_descriptor_set_layout(desc, module), m_device(device)
{
	// No module means no sets and an empty pipeline layout; more than four sets are cut to the
	// size of the arrays.
	const uint32_t set_count = module ? std::min<uint32_t>(module->m_num_descriptor_sets, 4) : 0;
	VkDescriptorSetLayout handles[4] = {};
	for (uint32_t i = 0; i < set_count; ++i)
	{
		m_set_layouts[i] = create_layout_for_set(i, desc);
		// A gap in the set numbers needs a valid handle in the pipeline layout. With bindings in
		// sets 0 and 2 alone, set 1 gets the device's shared empty layout, while m_set_layouts[1]
		// stays null, so the destructor does not destroy the shared one.
		handles[i] = m_set_layouts[i] ? m_set_layouts[i] : device->m_empty_descriptor_layout;
	}
	VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
	info.setLayoutCount = set_count;
	info.pSetLayouts = handles;
	__GFX_vk_error_check(vkCreatePipelineLayout(device->get_device(), &info, g_vk_allocation_callbacks, &m_pipeline_layout),
		"vkCreatePipelineLayout(device->get_device(), &info, g_vk_allocation_callbacks, &m_pipeline_layout)",
		"gfx_vk_descriptor_utilities", 112);
	s_num_pipeline_layouts.m_value += 1.0f;
}

gfx_vk_descriptor_layout::~gfx_vk_descriptor_layout()
{
	VkDevice device = m_device->get_device();
	VkPipelineLayout pipeline_layout = m_pipeline_layout;
	std::vector<VkDescriptorSetLayout> layouts(m_set_layouts, m_set_layouts + 4);
	GFX_perform_after_queue_idle(m_device, [device, pipeline_layout, layouts] {
		for (VkDescriptorSetLayout l : layouts)
		{
			if (!l)
				continue;
			vkDestroyDescriptorSetLayout(device, l, g_vk_allocation_callbacks);
			s_num_layouts.m_value -= 1.0f;
		}
		vkDestroyPipelineLayout(device, pipeline_layout, g_vk_allocation_callbacks);
		s_num_pipeline_layouts.m_value -= 1.0f;
	});
}

bool gfx_vk_descriptor_layout::is_push_descriptor_set(uint32_t set) const
{
	// Needs both the module's marked set and the device's support; without the latter the set is
	// allocated and written like the others.
	return m_module && m_module->m_kind1_set == int32_t(set) && m_device->m_push_descriptors;
}

bool gfx_vk_descriptor_layout::is_compute() const { return m_module && m_module->m_pipeline_type == 1; }

// Returns null for a set without bindings, which the constructor takes as a gap.
VkDescriptorSetLayout gfx_vk_descriptor_layout::create_layout_for_set(uint32_t set,
	const gfx_descriptor_set_layout_desc& desc) const
{
	std::vector<VkDescriptorSetLayoutBinding> bindings;
	for (const gfx_binding_desc& b : desc.bindings)
	{
		if (b.set != set)
			continue;
		VkDescriptorSetLayoutBinding binding{};
		binding.binding = b.slot;
		binding.descriptorType = GFX_vk_descriptor_type(b.type);
		binding.descriptorCount = b.element_count;
		binding.stageFlags = GFX_vk_shader_stages(b.stage_mask);
		bindings.push_back(binding);
	}
	if (bindings.empty())
		return VK_NULL_HANDLE;
	VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
	// Must agree with build_update_template, which asks the same question to pick the template
	// type.
	if (is_push_descriptor_set(set))
		info.flags |= VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
	// Vulkan requires this flag on layouts whose descriptors live in descriptor buffers.
	if (m_device->m_uses_descriptor_buffers)
		info.flags |= VK_DESCRIPTOR_SET_LAYOUT_CREATE_DESCRIPTOR_BUFFER_BIT_EXT;
	info.bindingCount = uint32_t(bindings.size());
	info.pBindings = bindings.data();
	VkDescriptorSetLayout vk_layout = VK_NULL_HANDLE;
	__GFX_vk_error_check(vkCreateDescriptorSetLayout(m_device->get_device(), &info, g_vk_allocation_callbacks, &vk_layout),
		"vkCreateDescriptorSetLayout(m_device->get_device(), &info, g_vk_allocation_callbacks, &vk_layout)",
		"gfx_vk_descriptor_utilities", 182);
	s_num_layouts.m_value += 1.0f;
	return vk_layout;
}

gfx_vk_descriptor_set_layout::gfx_vk_descriptor_set_layout(gfx_vk_logical_device* device,
	const gfx_descriptor_set_layout_desc& desc, gfx_shader_module* module)
	: gfx_vk_descriptor_layout(device, desc, module)
{
	// Indexed by family index, so one slot per family the physical device has.
	m_container_count = std::max<size_t>(1, device->get_vk_physical_device()->get_queue_families().size());
	m_containers = std::make_unique<std::atomic<gfx_vk_descriptor_set_pool_container*>[]>(m_container_count);
	for (size_t i = 0; i < m_container_count; ++i)
		m_containers[i].store(nullptr);
}

gfx_vk_descriptor_set_layout::~gfx_vk_descriptor_set_layout()
{
	std::vector<gfx_vk_descriptor_set_pool_container*> containers;
	for (size_t i = 0; i < m_container_count; ++i)
		if (auto* c = m_containers[i].exchange(nullptr))
			containers.push_back(c);
	if (!containers.empty())
		GFX_perform_after_queue_idle(m_device, [containers] {
			for (auto* c : containers)
				delete c;
		});
}

// Makes the container of a queue family on first use. The usual path is one atomic load without
// the mutex; the second load under it catches a container another thread made meanwhile. Release
// on the store pairs with acquire on the loads, so a thread that sees the pointer also sees the
// finished container.
gfx_vk_descriptor_set_pool_container* gfx_vk_descriptor_set_layout::get_container(gfx_vk_queue* queue)
{
	const size_t family = queue->get_family_index();
	GFX_ASSERT(family < m_container_count);
	if (auto* c = m_containers[family].load(std::memory_order_acquire))
		return c;
	std::lock_guard<std::mutex> lock(m_container_lock);
	if (auto* c = m_containers[family].load(std::memory_order_acquire))
		return c;
	auto* c = new gfx_vk_descriptor_set_pool_container(m_device, this, queue);
	m_containers[family].store(c, std::memory_order_release);
	return c;
}

// A static set asks for another wrapper on each write, since the GPU may still read the old one,
// which is handed back and becomes free after the queue is idle. Streaming wrappers are not handed
// back, as their pools are recycled whole. The set must have its queue assigned before this call.
gfx_vk_descriptor_set_wrapper* gfx_vk_descriptor_set_layout::allocate_descriptor_wrapper(uint32_t set_index,
	gfx_descriptor_set* set)
{
	gfx_vk_descriptor_set_pool_container* container = get_container(static_cast<gfx_vk_queue*>(set->m_queue));
	if (set->m_static)
	{
		if (auto* old = reinterpret_cast<gfx_vk_descriptor_set_wrapper*>(set->m_handle))
		{
			set->m_handle = 0;
			old->m_pool->return_set(old);
		}
		return container->allocate_static_set(set_index);
	}
	return container->allocate_set(set_index);
}

// ---- templates

gfx_vk_descriptor_update_template::gfx_vk_descriptor_update_template(gfx_vk_logical_device* device,
	gfx_descriptor_set_layout* layout, const gfx_descriptor_set_update_template_desc& desc)
	: gfx_descriptor_set_update_template(layout, desc), m_device(device)
{
}

gfx_vk_descriptor_update_template::~gfx_vk_descriptor_update_template()
{
	if (!m_template)
		return;
	VkDevice device = m_device->get_device();
	VkDescriptorUpdateTemplate handle = m_template;
	GFX_perform_after_queue_idle(m_device, [device, handle] {
		vkDestroyDescriptorUpdateTemplate(device, handle, g_vk_allocation_callbacks);
		s_num_templates.m_value -= 1.0f;
	});
}

gfx_vk_descriptor_layout* gfx_vk_descriptor_update_template::get_vk_layout() const
{
	return static_cast<gfx_vk_descriptor_layout*>(m_layout.get());
}

// Describes to Vulkan where each binding's descriptors lie in a wrapper's slot array. The offsets
// must match write_descriptor_set_data_into_buffer, which starts a binding at the same
// first_element: one with first_element 3 and 2 elements covers slots 3 and 4. As no further
// offset is added, the image or buffer info must sit at the start of a slot.
void gfx_vk_descriptor_update_template::build_update_template()
{
	gfx_vk_descriptor_layout* layout = get_vk_layout();
	std::vector<VkDescriptorUpdateTemplateEntry> template_entries;
	for_each_named_binding([&](const gfx_binding_desc& b) {
		VkDescriptorUpdateTemplateEntry entry{};
		entry.dstBinding = b.slot;
		entry.descriptorCount = b.element_count;
		entry.descriptorType = GFX_vk_descriptor_type(b.type);
		entry.offset = size_t(k_gfx_vk_descriptor_slot_stride) * b.first_element;
		entry.stride = k_gfx_vk_descriptor_slot_stride;
		template_entries.push_back(entry);
	});
	if (template_entries.empty())
		__gfx_assert_handler("!template_entries.empty()", "gfx_vk_descriptor_utilities", 234);

	VkDescriptorUpdateTemplateCreateInfo template_info{VK_STRUCTURE_TYPE_DESCRIPTOR_UPDATE_TEMPLATE_CREATE_INFO};
	template_info.descriptorUpdateEntryCount = uint32_t(template_entries.size());
	template_info.pDescriptorUpdateEntries = template_entries.data();
	// A push template is tied to a bind point, a pipeline layout and a set number, whereas an
	// ordinary one needs just the set layout.
	if (layout->is_push_descriptor_set(m_set))
	{
		template_info.templateType = VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_PUSH_DESCRIPTORS_KHR;
		template_info.pipelineBindPoint =
			layout->is_compute() ? VK_PIPELINE_BIND_POINT_COMPUTE : VK_PIPELINE_BIND_POINT_GRAPHICS;
		template_info.pipelineLayout = layout->m_pipeline_layout;
		template_info.set = m_set;
	}
	else
	{
		template_info.templateType = VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_DESCRIPTOR_SET;
		template_info.descriptorSetLayout = layout->get_set_layout(m_set);
	}
	__GFX_vk_error_check(
		vkCreateDescriptorUpdateTemplate(get_device()->get_device(), &template_info, g_vk_allocation_callbacks, &m_template),
		"vkCreateDescriptorUpdateTemplate(get_device()->get_device(), &template_info, g_vk_allocation_callbacks, "
		"&m_template)",
		"gfx_vk_descriptor_utilities", 254);
	s_num_templates.m_value += 1.0f;
}

// Fills the slots from the client data; the array must reach past the last element of every
// binding. The slot holds what Vulkan reads, and bound_object what the client gave: for a null
// image it is 0 even though the slot shows the placeholder. Only static sets store objects in
// handles.
void gfx_vk_descriptor_update_template::write_descriptor_set_data_into_buffer(const void* data,
	gfx_vk_descriptor_slot* slots, bool is_static, uint32_t* dynamic_offsets,
	gfx_object_handle<gfx_object, false>* handles) const
{
	for (const gfx_binding_desc& b : m_bindings)
	{
		gfx_vk_descriptor_slot* slot = slots + b.first_element;
		switch (b.type)
		{
		case 1:
		case 3:
		case 4:
			for (uint32_t i = 0; i < b.element_count; ++i)
			{
				auto* image = read_at<gfx_bindable_image*>(data, b.data_offset, i);
				slot[i].image = image_slot(image, b.type, is_static);
				slot[i].bound_object = reinterpret_cast<uint64_t>(image);
				if (is_static && handles)
					handles[b.first_element + i].reset(image);
			}
			break;
		case 2:
		{
			auto* sampler = read_at<gfx_sampler*>(data, b.data_offset);
			slot->image = VkDescriptorImageInfo{sampler_of(sampler), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
			slot->bound_object = reinterpret_cast<uint64_t>(sampler);
			if (is_static && handles)
				handles[b.first_element].reset(sampler);
			break;
		}
		case 5:
		case 6:
		{
			gfx_buffer_static* buffer = nullptr;
			const gfx_memory_ref ref = buffer_ref(data, b, &buffer);
			slot->buffer = GFX_vk_get_descriptor_buffer_info(ref, false);
			slot->bound_object = ref.address;
			if (is_static && handles && b.type == 5)
				handles[b.first_element].reset(buffer);
			break;
		}
		case 7:
		case 8:
		{
			// The offset goes to the array and not the slot: a reference at 768 with size 256
			// stores offset 0 and range 256 in the slot, and 768 at the binding's place in
			// dynamic_offsets. Vulkan takes dynamic offsets as 32-bit values, hence the cast.
			const gfx_memory_ref ref = buffer_ref(data, b, nullptr);
			slot->buffer = GFX_vk_get_descriptor_buffer_info(ref, true);
			slot->bound_object = ref.address;
			if (dynamic_offsets && b.dynamic_index >= 0)
				dynamic_offsets[b.dynamic_index] = uint32_t(ref.offset);
			break;
		}
		default: GFX_vk_descriptor_type(b.type);
		}
	}
}

gfx_vk_descriptor_set_update_template::gfx_vk_descriptor_set_update_template(gfx_vk_logical_device* device,
	gfx_descriptor_set_layout* layout, const gfx_descriptor_set_update_template_desc& desc)
	: gfx_vk_descriptor_update_template(device, layout, desc)
{
	build_update_template();
}

// Tells whether the set's present wrapper already holds what this data would write. The cheap
// identity tests come first, then each binding is compared with its slot and the first difference
// ends the search. Dynamic offsets are the exception: they are patched in place, so a hit needs no
// Vulkan update.
bool gfx_vk_descriptor_set_update_template::can_reuse_descriptor_set(gfx_descriptor_set* set, const void* data)
{
	auto* wrapper = reinterpret_cast<gfx_vk_descriptor_set_wrapper*>(set->m_handle);
	if (!wrapper)
		return false;
	if (wrapper->m_pool->get_layout() != m_layout.get())
	{
		s_miss_layout.m_value += 1.0f;
		return false;
	}
	if (wrapper->m_pool->get_set_index() != m_set)
	{
		s_miss_set.m_value += 1.0f;
		return false;
	}
	// Slots can be compared only with the template that filled them. A wrapper fresh from a
	// dynamic pool has null here and fails too.
	if (wrapper->m_last_template != this)
	{
		s_miss_template.m_value += 1.0f;
		return false;
	}
	const bool is_static = set->m_static != 0;
	bool offsets_changed = false;
	auto miss = [] {
		s_miss_compatible.m_value += 1.0f;
		return false;
	};
	for (const gfx_binding_desc& b : m_bindings)
	{
		const gfx_vk_descriptor_slot* slot = wrapper->m_slots + b.first_element;
		switch (b.type)
		{
		case 2:
			if (slot->image.sampler != sampler_of(read_at<gfx_sampler*>(data, b.data_offset)))
				return miss();
			break;
		case 1:
		case 3:
		case 4:
			for (uint32_t i = 0; i < b.element_count; ++i)
			{
				// Built by the same function as a write, so a null image compares as the
				// placeholder and a changed image layout counts as a difference.
				const VkDescriptorImageInfo want =
					image_slot(read_at<gfx_bindable_image*>(data, b.data_offset, i), b.type, is_static);
				const VkDescriptorImageInfo& have = slot[i].image;
				// Compared by field, since padding in the struct would make a comparison of raw
				// bytes unreliable.
				if (have.sampler != want.sampler || have.imageView != want.imageView ||
					have.imageLayout != want.imageLayout)
					return miss();
			}
			break;
		case 5:
		case 6:
		{
			// Here the offset is part of the descriptor, so a buffer moved from 256 to 512 is a
			// miss; for types 7 and 8 below the same move can still be a hit.
			const VkDescriptorBufferInfo want = GFX_vk_get_descriptor_buffer_info(buffer_ref(data, b, nullptr), false);
			if (slot->buffer.buffer != want.buffer || slot->buffer.offset != want.offset ||
				slot->buffer.range != want.range)
				return miss();
			break;
		}
		case 7:
		case 8:
		{
			const gfx_memory_ref ref = buffer_ref(data, b, nullptr);
			const VkDescriptorBufferInfo want = GFX_vk_get_descriptor_buffer_info(ref, true);
			if (slot->buffer.buffer != want.buffer || slot->buffer.range != want.range || slot->buffer.offset != 0)
				return miss();
			// Only the offset moved: patch it, no new set needed.
			if (wrapper->m_dynamic_offsets && b.dynamic_index >= 0 &&
				wrapper->m_dynamic_offsets[b.dynamic_index] != uint32_t(ref.offset))
			{
				wrapper->m_dynamic_offsets[b.dynamic_index] = uint32_t(ref.offset);
				offsets_changed = true;
			}
			break;
		}
		default: GFX_vk_descriptor_type(b.type);
		}
	}
	// Raised once however many offsets moved, so the generation tells the patched wrapper from its
	// earlier state.
	if (offsets_changed)
		++wrapper->m_generation;
	s_hit.m_value += 1.0f;
	return true;
}

// Takes another wrapper rather than changing the present one, which submitted work may still read.
// Slots are filled before the Vulkan update, which copies from them. The generation ends at 1 for
// a streaming wrapper and at 2 for a static one, which was claimed with 1, so neither is 0 after a
// write.
void gfx_vk_descriptor_set_update_template::write_descriptor_set(gfx_descriptor_set* set, const void* data)
{
	auto* layout = static_cast<gfx_vk_descriptor_set_layout*>(m_layout.get());
	gfx_vk_descriptor_set_wrapper* wrapper = layout->allocate_descriptor_wrapper(m_set, set);
	set_descriptor_set_handle(set, reinterpret_cast<uint64_t>(wrapper));
	write_descriptor_set_data_into_buffer(data, wrapper->m_slots, set->m_static != 0, wrapper->m_dynamic_offsets,
		wrapper->m_handles);
	wrapper->m_last_template = this;
	++wrapper->m_generation;
	if (wrapper->m_pool->is_static())
		s_count_static.m_value += 1.0f;
	else
		s_count.m_value += 1.0f;
	if (wrapper->m_set)
		vkUpdateDescriptorSetWithTemplate(m_device->get_device(), wrapper->m_set, m_template, wrapper->m_slots);
}

// Logs every binding's slots and ends the process; it does not return. The logged offset is the
// slot index, not a byte offset.
void gfx_vk_descriptor_set_update_template::dump_descriptor_data_and_die(gfx_vk_descriptor_set_wrapper* wrapper) const
{
	GFX_enter_error_state();
	skyvane_log_write(skyvane_log_priority(3), "GFX/VK", "Descriptor update failed for descriptor set %i. Here is what we got:", int(m_set));
	for (const gfx_binding_desc& b : m_bindings)
	{
		for (uint32_t i = 0; i < b.element_count; ++i)
		{
			const gfx_vk_descriptor_slot& slot = wrapper->m_slots[b.first_element + i];
			skyvane_log_write(skyvane_log_priority(3), "GFX/VK", "Binding %s for layout is at offset %i with type %i at binding index %i",
				b.name.c_str(), int(b.first_element + i), int(b.type), int(b.slot));
			// The type tells which info the write filled, the buffer's or the image's.
			if (b.type >= 5 && b.type <= 8)
				skyvane_log_write(skyvane_log_priority(3), "GFX/VK", "Buffer: %p, Offset: %lu, Range: %lu",
					static_cast<void*>(slot.buffer.buffer), static_cast<unsigned long>(slot.buffer.offset),
					static_cast<unsigned long>(slot.buffer.range));
			else if (b.type >= 1 && b.type <= 4)
				skyvane_log_write(skyvane_log_priority(3), "GFX/VK", "Sampler: %p, Image View: %p, Layout: %s",
					static_cast<void*>(slot.image.sampler), static_cast<void*>(slot.image.imageView),
					GFX_vk_image_layout_name(slot.image.imageLayout));
		}
	}
	// Flushed before the alert and the abort, since lines still buffered could be lost with the
	// process.
	skyvane_log_flush();
	__MACIBM_alert(UTL_translate_string("Skyvane has encountered a crash in the graphics driver and has to quit"), "",
		"", UTL_translate_string("Please report this to Orrinth."), 5, "gfx_vk_descriptor_set", 366);
	std::abort();
}
