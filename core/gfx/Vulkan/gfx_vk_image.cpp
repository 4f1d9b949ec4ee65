/*
 * Turns texture descriptions into Vulkan images and views, and keeps track of the single layout an
 * image is in. A new image starts as a bare handle; allocation then stores the memory, binds it
 * and builds the default view, in that order. Layout changes look up the old and new layouts in
 * one table of stages and access masks, adapt the result to the queue class, and add a barrier to
 * the command buffer's batch. The tracked layout and the delegate are updated once that barrier is
 * encoded. The free functions serve callers that hold only raw handles and record their barriers
 * directly. Destruction is put off until the queues have gone idle.
 */
#include "core/gfx/Vulkan/gfx_vk_image.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_deferred.h"
#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_texture.h"

namespace {

// Besides filling table rows, this is the set GFX_vk_transition_masks strips on transfer queues,
// so a stage added here is also removed there.
constexpr uint32_t k_shader_stages =
	VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
// Depth and stencil can be read or written in either the early or the late tests, so a barrier has
// to cover both.
constexpr uint32_t k_fragment_tests =
	VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
// A read-only depth image can be sampled in shaders while it is still bound for depth testing, so
// both groups of stages take part.
constexpr uint32_t k_read_only_depth_stages = k_shader_stages | k_fragment_tests;
// Shared by three rows, two of which leave either depth or stencil writable, so attachment write
// access has to be covered along with the reads.
constexpr uint32_t k_read_only_depth_access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
	VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;


}  // namespace

// Never dereferenced: compared only.
gfx_vk_queue* const g_vk_queue_external = reinterpret_cast<gfx_vk_queue*>(uintptr_t(1));

// Each row reads: layout, then stages and access for leaving it, then stages and access for
// entering it. Lookup compares the layout field, so row order is free, but a new row also needs
// the array size changed here and in the header. Layouts that are only read, such as shader read
// or transfer source, leave with access 0 because they have no writes to make available.
const gfx_vk_barrier_access s_image_barrier_access[11] = {
	{VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, 0, 0},
	{VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
		VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
		VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT},
	{VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, k_fragment_tests, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
		k_fragment_tests, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT},
	{VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, k_read_only_depth_stages,
		VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, k_read_only_depth_stages, k_read_only_depth_access},
	{VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL, k_read_only_depth_stages,
		VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, k_read_only_depth_stages, k_read_only_depth_access},
	{VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_STENCIL_READ_ONLY_OPTIMAL, k_read_only_depth_stages,
		VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, k_read_only_depth_stages, k_read_only_depth_access},
	{VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, k_shader_stages, 0, k_shader_stages, VK_ACCESS_SHADER_READ_BIT},
	{VK_IMAGE_LAYOUT_GENERAL, k_shader_stages, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, k_shader_stages,
		VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT},
	{VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
		VK_ACCESS_TRANSFER_READ_BIT},
	{VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
		VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT},
	{VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0},
};

// Vulkan has no cube or array image type: those are 2D images told apart by layer count, create
// flags and the view type, so only 3d textures differ here.
VkImageType GFX_vk_image_type(gfx_texture_type type)
{
	switch (type)
	{
	case gfx_texture_type_3d: return VK_IMAGE_TYPE_3D;
	case gfx_texture_type_2d:
	case gfx_texture_type_2d_array:
	case gfx_texture_type_2d_msaa:
	case gfx_texture_type_2d_array_msaa:
	case gfx_texture_type_cube:
	case gfx_texture_type_cube_array:
	case gfx_texture_type_rect: return VK_IMAGE_TYPE_2D;
	}
	GFX_ASSERT_MSG(false, "Unknown image type");
	return VK_IMAGE_TYPE_2D;
}

// The view type follows the description passed in, not the image. A description with another type
// can therefore give a different view of the same image, within what the image's create flags
// allow.
VkImageViewType GFX_vk_image_view_type(gfx_texture_type type)
{
	switch (type)
	{
	case gfx_texture_type_2d:
	case gfx_texture_type_2d_msaa:
	case gfx_texture_type_rect: return VK_IMAGE_VIEW_TYPE_2D;
	case gfx_texture_type_2d_array:
	case gfx_texture_type_2d_array_msaa: return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
	case gfx_texture_type_3d: return VK_IMAGE_VIEW_TYPE_3D;
	case gfx_texture_type_cube: return VK_IMAGE_VIEW_TYPE_CUBE;
	case gfx_texture_type_cube_array: return VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
	}
	GFX_ASSERT_MSG(false, "Unknown image view type");
	return VK_IMAGE_VIEW_TYPE_2D;
}

// A cube array of 4 gives 4 * 6 = 24 layers and a single cube gives 6, while a 2d array of 4 stays
// at 4.
uint32_t GFX_vk_array_layers(gfx_texture_type type, uint32_t layers)
{
	return type == gfx_texture_type_cube || type == gfx_texture_type_cube_array ? layers * 6 : layers;
}

// Counts the full chain down to one texel on the longer side. 1024x512 gives log2 = 10, so 11
// levels; 300x200 gives 8.2, floored to 8, so 9 levels. Depth takes no part, and the longer side
// must be at least 1.
uint32_t GFX_vk_mip_levels(const gfx_texture_desc& desc)
{
	if (!desc.mipmapped)
		return 1;
	const int32_t side = std::max(desc.width, desc.height);
	return uint32_t(floorf(log2f(float(side)))) + 1;
}

// Tests the numeric values of the format enum, so renumbering that enum changes the answer here
// and in the stencil test. Values 4 and 5 pass both tests and so count as combined depth and
// stencil.
bool GFX_vk_is_depth_format(gfx_render_surface_format format)
{
	const unsigned f = unsigned(format);
	return (f >= 1 && f <= 5) || f == 39;
}

bool GFX_vk_is_stencil_format(gfx_render_surface_format format)
{
	const unsigned f = unsigned(format);
	return f == 4 || f == 5 || f == 6 || f == 37 || f == 38;
}

bool GFX_vk_is_depth_or_stencil_format(gfx_render_surface_format format)
{
	return GFX_vk_is_depth_format(format) || GFX_vk_is_stencil_format(format);
}

// Builds the mask from the two format tests: value 3 gives depth, 4 gives depth and stencil, 6
// gives stencil alone. A format that passes neither test falls back to color, so the result is
// never empty.
VkImageAspectFlags GFX_vk_aspect_for_format(gfx_render_surface_format format)
{
	VkImageAspectFlags aspect = 0;
	if (GFX_vk_is_depth_format(format))
		aspect |= VK_IMAGE_ASPECT_DEPTH_BIT;
	if (GFX_vk_is_stencil_format(format))
		aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
	return aspect ? aspect : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT);
}

// Shared by the image and view usage functions so that both choose the same attachment bit. Vulkan
// requires a view's usage to be a subset of its image's usage.
static VkImageUsageFlags attachment_usage(const gfx_texture_desc& desc)
{
	if (!(desc.usage & gfx_texusage_render_target))
		return 0;
	return GFX_vk_is_depth_or_stencil_format(desc.format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
														  : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
}

VkImageUsageFlags GFX_vk_image_usage(const gfx_texture_desc& desc)
{
	VkImageUsageFlags usage = attachment_usage(desc);
	if (desc.usage & gfx_texusage_sampler)
	{
		usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
		if (desc.mipmapped && (desc.usage & gfx_texusage_render_target))
			usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
	}
	if (desc.usage & gfx_texusage_depth_readback)
		usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
	if (desc.usage & gfx_texusage_storage_image)
		usage |= VK_IMAGE_USAGE_STORAGE_BIT;
	// Both transfer bits are set whatever the description asks for, which is why
	// build_image_create_info asserts the copy capabilities without a condition.
	return usage | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
}

// Vulkan demands at least two families for concurrent sharing. With two families a sampled image
// becomes concurrent, while a color target stays exclusive and needs a queue-family ownership
// transfer to keep its contents when it changes family.
VkSharingMode GFX_vk_image_sharing(VkImageUsageFlags usage, size_t family_count)
{
	const VkImageUsageFlags attachments = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
	return family_count >= 2 && !(usage & attachments) ? VK_SHARING_MODE_CONCURRENT : VK_SHARING_MODE_EXCLUSIVE;
}

// Narrower than the image's usage: transfer bits appear only when a copy flag, depth readback or a
// mipmapped, sampled render target calls for them. For one description, each bit set here is also
// set by GFX_vk_image_usage, and that has to stay so.
VkImageUsageFlags GFX_vk_image_view_usage(const gfx_texture_desc& desc)
{
	const VkImageUsageFlags attachment = attachment_usage(desc);
	VkImageUsageFlags usage = attachment;
	if (desc.usage & gfx_texusage_copy_source)
		usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
	if (desc.usage & gfx_texusage_copy_destination)
		usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
	if (desc.usage & gfx_texusage_sampler)
	{
		// Assigning instead of or-ing loses nothing, because usage can hold only the attachment
		// and transfer bits at this point and the new value contains them all.
		if (desc.mipmapped && (desc.usage & gfx_texusage_render_target))
			usage = attachment | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
				VK_IMAGE_USAGE_TRANSFER_DST_BIT;
		else
			usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
	}
	if (desc.usage & gfx_texusage_depth_readback)
		usage |= VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
	if (desc.usage & gfx_texusage_storage_image)
		usage |= VK_IMAGE_USAGE_STORAGE_BIT;
	return usage;
}

// Ignores the usage bits in the mask, then needs exactly one use to be left. Sampler alone gives
// the shader read layout and render target alone gives an attachment layout; both together, or
// anything else, fall through to GENERAL.
VkImageLayout GFX_vk_optimal_image_layout(const gfx_texture_desc& desc)
{
	const gfx_texture_usage rest = desc.usage & ~gfx_texture_usage(0x37c);
	if (rest == gfx_texusage_sampler)
		return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
	if (rest == gfx_texusage_render_target)
		return GFX_vk_is_depth_or_stencil_format(desc.format) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL
															  : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
	return VK_IMAGE_LAYOUT_GENERAL;
}

VkComponentMapping GFX_vk_default_component_mapping(gfx_render_surface_format format)
{
	if (format == gfx_render_surface_format::alpha8)
		return {VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_R};
	return {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
		VK_COMPONENT_SWIZZLE_IDENTITY};
}

// Returns null for a layout without a row. The barrier builders assert on that, while
// get_introspection passes the null on to its caller.
const gfx_vk_barrier_access* GFX_vk_get_barrier_access(VkImageLayout layout)
{
	for (const gfx_vk_barrier_access& row : s_image_barrier_access)
		if (row.layout == uint32_t(layout))
			return &row;
	return nullptr;
}

// The source half comes from the old layout's row and the destination half from the new one's.
// Undefined to transfer destination waits on top of pipe with access 0, and blocks the transfer
// stage with transfer read and write access.
void GFX_vk_fill_image_barrier(VkImageLayout old_layout, VkImageLayout new_layout, VkImageMemoryBarrier& barrier,
	unsigned& source_stages, unsigned& destination_stages)
{
	const gfx_vk_barrier_access* from = GFX_vk_get_barrier_access(old_layout);
	const gfx_vk_barrier_access* to = GFX_vk_get_barrier_access(new_layout);
	GFX_ASSERT_MSG(from && to, "Image layout without barrier rules");
	barrier.srcAccessMask = from->source_access;
	barrier.dstAccessMask = to->destination_access;
	source_stages = from->source_stages;
	destination_stages = to->destination_stages;
}

// The stage masks come back separately because Vulkan takes them as arguments of the barrier
// command, not as fields of the image barrier.
VkImageMemoryBarrier GFX_vk_barrier_for_transition(const gfx_vk_image_transition& transition,
	unsigned& source_stages, unsigned& destination_stages)
{
	// Naming only the structure type leaves the remaining fields, pNext included, zeroed.
	VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
	barrier.oldLayout = transition.old_layout;
	barrier.newLayout = transition.new_layout;
	barrier.srcQueueFamilyIndex = transition.source_family;
	barrier.dstQueueFamilyIndex = transition.destination_family;
	barrier.image = transition.image;
	barrier.subresourceRange = transition.range;
	GFX_vk_fill_image_barrier(transition.old_layout, transition.new_layout, barrier, source_stages, destination_stages);
	return barrier;
}

void GFX_vk_set_image_layout(VkCommandBuffer cb, const gfx_vk_image_transition& transition)
{
	unsigned src = 0, dst = 0;
	const VkImageMemoryBarrier barrier = GFX_vk_barrier_for_transition(transition, src, dst);
	vkCmdPipelineBarrier(cb, src, dst, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Records one command for the whole list. Stages belong to the command and not to a barrier, so
// the masks are or-ed together and each image waits on the union: a color target and a transfer
// destination in one list both wait for color output and transfer.
void GFX_vk_set_image_layout(VkCommandBuffer cb, const std::vector<gfx_vk_image_transition>& transitions)
{
	std::vector<VkImageMemoryBarrier> barriers;
	unsigned src_all = 0, dst_all = 0;
	for (const gfx_vk_image_transition& t : transitions)
	{
		unsigned src = 0, dst = 0;
		barriers.push_back(GFX_vk_barrier_for_transition(t, src, dst));
		src_all |= src;
		dst_all |= dst;
	}
	vkCmdPipelineBarrier(cb, src_all, dst_all, 0, 0, nullptr, 0, nullptr, uint32_t(barriers.size()), barriers.data());
}

// Combines the rows of both layouts with the caller's extra bits, then fits the result to the
// queue. For shader read to transfer destination on a transfer queue, the source stages lose all
// shader bits and become bottom of pipe, and the source access of 0 becomes memory read and write.
gfx_vk_transition_masks GFX_vk_transition_masks(const gfx_vk_layout_subresource_transition& t, uint32_t queue_class)
{
	const gfx_vk_barrier_access* from = GFX_vk_get_barrier_access(t.old_layout);
	const gfx_vk_barrier_access* to = GFX_vk_get_barrier_access(t.new_layout);
	GFX_ASSERT_MSG(from && to, "Image layout without barrier rules");
	gfx_vk_transition_masks m;
	m.source_stages = t.extra_source_stages | from->source_stages;
	m.destination_stages = t.extra_destination_stages | to->destination_stages;
	m.source_access = t.extra_source_access | from->source_access;
	m.destination_access = to->destination_access | t.extra_destination_access;
	// A transfer queue does not accept shader stages in a barrier. Bottom and top of pipe are
	// added so that a mask made only of shader stages does not end up as zero, and the shader
	// access bits go along with the stages they depend on.
	if (queue_class == gfx_queue_class_transfer)
	{
		m.source_stages = (m.source_stages & ~k_shader_stages) | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
		m.destination_stages = (m.destination_stages & ~k_shader_stages) | VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
		m.source_access &= ~(VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
		m.destination_access &= ~(VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
	}
	else if (queue_class == gfx_queue_class_async_compute)
	{
		// Only the graphics shader stages are dropped; the compute stage stays, so the shader
		// access bits remain valid.
		const uint32_t graphics = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
		m.source_stages &= ~graphics;
		m.destination_stages &= ~graphics;
	}
	// Runs after the queue-specific stripping, so it also catches masks that the stripping
	// emptied. Generic memory access is legal with any stage, whereas a specific access bit would
	// need a matching one.
	if (!m.source_access)
		m.source_access = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
	if (!m.destination_access)
		m.destination_access = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
	return m;
}

VkImageView GFX_vk_create_image_view(VkDevice device, VkImage image, VkImageAspectFlags aspect,
	const gfx_texture_desc& desc, VkComponentMapping mapping, uint32_t base_layer, uint32_t layer_count,
	uint32_t base_mip, uint32_t mip_count)
{
	// Without this structure the view would inherit the image's full usage, and its format would
	// have to support every one of those uses. It is chained by pointer, so it has to live until
	// vkCreateImageView returns.
	VkImageViewUsageCreateInfo usage_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO};
	usage_info.usage = GFX_vk_image_view_usage(desc);
	VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
	view_info.pNext = &usage_info;
	view_info.image = image;
	view_info.viewType = GFX_vk_image_view_type(desc.type);
	view_info.format = GFX_vk_get_fmt_info(desc.format).get_vk_format();
	view_info.components = mapping;
	view_info.subresourceRange = {aspect, base_mip, mip_count, base_layer, layer_count};
	VkImageView image_view = VK_NULL_HANDLE;
	GFX_VK_CHECK(vkCreateImageView(device, &view_info, g_vk_allocation_callbacks, &image_view));
	return image_view;
}

// Takes every aspect the format has. A caller that needs only depth or only stencil, as sampling
// such a view requires, has to use the overload with an explicit aspect.
VkImageView GFX_vk_create_image_view(VkDevice device, VkImage image, const gfx_texture_desc& desc,
	VkComponentMapping mapping, uint32_t base_layer, uint32_t layer_count, uint32_t base_mip, uint32_t mip_count)
{
	return GFX_vk_create_image_view(device, image, GFX_vk_aspect_for_format(desc.format), desc, mapping, base_layer,
		layer_count, base_mip, mip_count);
}

gfx_vk_image* GFX_vk_crack_open_bindable_image(gfx_bindable_image* image)
{
	// Loops because a view may itself look at another view. A null at the start or anywhere along
	// the chain ends the walk and gives null.
	while (image && image->get_image_type() == gfx_image_type_texture_view)
		image = static_cast<gfx_texture_view*>(image)->get_viewed_image();
	if (!image)
		return nullptr;
	return GFX_vk_resolve_bindable_image(image);
}

// ---------------------------------------------------------------------------------------------

gfx_vk_image::gfx_vk_image(gfx_vk_logical_device* device, std::string_view name, const gfx_texture_desc& desc,
	gfx_image_delegate* delegate)
	: gfx_resource(device, name), m_desc(desc), m_delegate(delegate), m_owns_handles(true)
{
	// Reads m_desc and the device stored by the base class, both of which are initialized before
	// the constructor body runs.
	const VkImageCreateInfo create_info = get_image_create_info();
	GFX_VK_CHECK(vkCreateImage(device->get_device(), &create_info, g_vk_allocation_callbacks, &m_image));
	device->set_object_name(m_image, VK_OBJECT_TYPE_IMAGE, get_name().c_str());
	VkMemoryRequirements requirements{};
	vkGetImageMemoryRequirements(device->get_device(), m_image, &requirements);
	// The size the driver asks for; on devices with sparse bindings, bind_image_memory later
	// replaces it with the sum of the pieces bound.
	m_memory_size = requirements.size;
	m_aspect = GFX_vk_aspect_for_format(desc.format);
}

// The given layout must be the one the image is really in, because the next transition uses it as
// the barrier's old layout. No memory is attached, so the reported memory size stays 0.
gfx_vk_image::gfx_vk_image(gfx_vk_logical_device* device, std::string_view name, const gfx_texture_desc& desc,
	gfx_image_delegate* delegate, VkImage image, VkImageView view, VkImageLayout layout, bool owns_handles)
	: gfx_resource(device, name), m_desc(desc), m_delegate(delegate), m_owns_handles(owns_handles), m_image(image),
	  m_view(view), m_layout(layout)
{
	device->set_object_name(m_image, VK_OBJECT_TYPE_IMAGE, get_name().c_str());
	device->set_object_name(m_view, VK_OBJECT_TYPE_IMAGE_VIEW, get_name().c_str());
	m_aspect = GFX_vk_aspect_for_format(desc.format);
}

gfx_vk_image::~gfx_vk_image()
{
	// Borrowed handles with no allocation leave nothing to free, so no work is queued.
	if (!m_owns_handles && !m_allocation)
		return;
	gfx_vk_logical_device* device = get_vk_device();
	VkDevice vk_device = device->get_device();
	const bool owns = m_owns_handles;
	VkImage image = m_image;
	VkImageView view = m_view;
	gfx_vk_allocation* allocation = m_allocation;
	// The lambda captures copies of the handles and not this, since the object is gone by the time
	// it runs. The view goes before its image, and the memory goes last because the image is bound
	// to it.
	GFX_perform_after_queue_idle(device, [device, vk_device, owns, image, view, allocation] {
		if (owns)
		{
			if (view)
				vkDestroyImageView(vk_device, view, g_vk_allocation_callbacks);
			if (image)
				vkDestroyImage(vk_device, image, g_vk_allocation_callbacks);
		}
		if (allocation)
			device->get_vk_memory_controller()->free_memory(allocation);
	});
}

gfx_vk_logical_device* gfx_vk_image::get_vk_device() const { return static_cast<gfx_vk_logical_device*>(m_device); }

// Static so that a create info can be had without an image. With a null device the sharing mode
// stays exclusive, since there are no families to look at.
VkImageCreateInfo gfx_vk_image::build_image_create_info(const gfx_texture_desc& desc, gfx_vk_logical_device* device)
{
	VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
	info.imageType = GFX_vk_image_type(desc.type);
	if (desc.usage & gfx_texusage_mutable_format)
		info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
	// Compute passes read and write two-channel storage images as one unsigned integer per texel
	// (rg16f as r32ui, rg8 as r16ui) through views of that format, whoever made the image.
	if ((desc.usage & gfx_texusage_storage_image) &&
		(desc.format == gfx_render_surface_format::rg16f || desc.format == gfx_render_surface_format::rg8))
		info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
	// Vulkan refuses cube views of an image created without this flag.
	if (desc.type == gfx_texture_type_cube || desc.type == gfx_texture_type_cube_array)
		info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
	// Passes render into a 3d target through 2d-array views of its slices.
	if (desc.type == gfx_texture_type_3d && (desc.usage & gfx_texusage_render_target))
		info.flags |= VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
	const gfx_vk_texture_format_info& format = GFX_vk_get_fmt_info(desc.format);
	info.format = format.get_vk_format();
	info.extent = {uint32_t(desc.width), uint32_t(desc.height), uint32_t(desc.depth)};
	info.arrayLayers = GFX_vk_array_layers(desc.type, desc.layers);
	info.mipLevels = GFX_vk_mip_levels(desc);
	// The cast works because Vulkan's sample count bits equal the counts themselves: 4 samples is
	// the bit with value 4.
	info.samples = VkSampleCountFlagBits(desc.samples);
	info.tiling = VK_IMAGE_TILING_OPTIMAL;
	info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
	info.usage = GFX_vk_image_usage(desc);
	info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
	if (device)
	{
		const std::vector<uint32_t>& families = device->get_families();
		if (GFX_vk_image_sharing(info.usage, families.size()) == VK_SHARING_MODE_CONCURRENT)
		{
			info.sharingMode = VK_SHARING_MODE_CONCURRENT;
			info.queueFamilyIndexCount = uint32_t(families.size());
			// Borrows the vector's storage, so the family list must still be alive when
			// vkCreateImage reads this structure.
			info.pQueueFamilyIndices = families.data();
		}
	}
	const gfx_texture_capability caps = format.capabilities;
	GFX_ASSERT_MSG(!(info.usage & VK_IMAGE_USAGE_STORAGE_BIT) || (caps & gfx_texcap_storage_image),
		"Format can't be used for storage images");
	GFX_ASSERT_MSG(!(info.usage & VK_IMAGE_USAGE_SAMPLED_BIT) || (caps & gfx_texcap_sampling),
		"Format can't be sampled");
	GFX_ASSERT_MSG(!(info.usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)) ||
			(caps & gfx_texcap_render_target),
		"Format can't be rendered to");
	GFX_ASSERT_MSG(caps & gfx_texcap_copy_source, "Format can't be copied from");
	GFX_ASSERT_MSG(caps & gfx_texcap_copy_destination, "Format can't be copied to");
	return info;
}

VkImageCreateInfo gfx_vk_image::get_image_create_info() const
{
	// The sparse flag is added here and not in the static builder, so a create info taken straight
	// from build_image_create_info lacks it.
	VkImageCreateInfo info = build_image_create_info(m_desc, get_vk_device());
	if (get_vk_device()->has_sparse_bindings())
		info.flags |= VK_IMAGE_CREATE_SPARSE_BINDING_BIT;
	return info;
}

static gfx_vk_memory_request image_request(gfx_vk_logical_device* device, VkImage image, unsigned pool)
{
	gfx_vk_memory_request request;
	request.fill_requirements(device->get_device(), image);
	// Must agree with the branch in bind_image_memory: without sparse bindings the image is bound
	// by a single call, and only with them can it take a list of pieces.
	request.single_page = !device->has_sparse_bindings();
	request.for_buffer = false;
	request.pool = pool;
	// Makes the allocation fail when it would exceed the heap's budget, instead of overcommitting
	// device memory.
	request.flags = VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT;
	request.usage = VMA_MEMORY_USAGE_GPU_ONLY;
	request.memory_type_index = gfx_vk_any_memory_type;
	request.track_allocation = true;
	request.attempts = 0;
	return request;
}

VkResult gfx_vk_image::create_image(unsigned pool)
{
	gfx_vk_logical_device* device = get_vk_device();
	gfx_vk_allocation* allocation =
		device->get_vk_memory_controller()->allocate_memory(image_request(device, m_image, pool), false);
	// Returns before any member is touched, so the image still has neither memory nor view.
	if (!allocation)
		return VK_ERROR_OUT_OF_DEVICE_MEMORY;
	finish_allocation(allocation);
	return VK_SUCCESS;
}

void gfx_vk_image::create_image(unsigned pool, UTL_continuation&& done)
{
	gfx_vk_logical_device* device = get_vk_device();
	// Shared ownership keeps the continuable alive inside the callback after this method has
	// returned.
	auto continuable = std::make_shared<UTL_continuable>();
	continuable->add_continuation(std::move(done));
	gfx_vk_memory_request request = image_request(device, m_image, pool);
	// The image stays alive until its memory arrived.
	retain();
	// The order matters: memory and view are in place before the continuation is signalled, and
	// release comes last because it may drop the final reference and destroy this object.
	request.callback = [this, continuable](gfx_vk_allocation* allocation) {
		finish_allocation(allocation);
		continuable->signal();
		release();
	};
	device->get_vk_memory_controller()->allocate_memory(std::move(request));
}

// bind_image_memory reads m_allocation, so that is stored first. The view comes last because
// Vulkan wants a non-sparse image bound to memory before a view of it is made.
void gfx_vk_image::finish_allocation(gfx_vk_allocation* allocation)
{
	m_allocation = allocation;
	bind_image_memory();
	create_image_view();
}

void gfx_vk_image::bind_image_memory()
{
	gfx_vk_logical_device* device = get_vk_device();
	if (!device->has_sparse_bindings())
	{
		GFX_VK_CHECK(m_allocation->bind_image(m_image));
		return;
	}
	const std::vector<VkSparseMemoryBind> binds = m_allocation->sparse_binds();
	// Adds up the sizes of the pieces: binds of 65536 and 32768 bytes give a memory size of 98304.
	VkDeviceSize offset = 0;
	for (const VkSparseMemoryBind& bind : binds)
		offset += bind.size;
	m_memory_size = offset;
	VkSparseImageOpaqueMemoryBindInfo info{};
	info.image = m_image;
	info.bindCount = uint32_t(binds.size());
	// Points into the local vector, which lives only until this method returns.
	info.pBinds = binds.data();
	// The same binds are handed to one queue of each family.
	for (gfx_vk_queue* queue : device->get_queue_per_family())
		queue->bind_sparse(this, info);
}

void gfx_vk_image::create_image_view() { build_image_view(m_desc); }

void gfx_vk_image::build_image_view(const gfx_texture_desc& desc)
{
	// Building over an existing view would lose its handle, so m_view must be null on entry.
	GFX_ASSERT_MSG(!m_view, "Can't have an image view already");
	gfx_vk_logical_device* device = get_vk_device();
	// The remaining-count constants make the view span all layers and levels of the image,
	// whatever counts the description holds.
	m_view = GFX_vk_create_image_view(device->get_device(), m_image, m_aspect, desc,
		GFX_vk_default_component_mapping(desc.format), 0, VK_REMAINING_ARRAY_LAYERS, 0, VK_REMAINING_MIP_LEVELS);
	device->set_object_name(m_view, VK_OBJECT_TYPE_IMAGE_VIEW, get_name().c_str());
}

// Starts from the tracked layout and leaves the mip and layer fields at their defaults, which
// cover the whole image.
void gfx_vk_image::perform_transition(gfx_vk_command_buffer* cb, const gfx_vk_layout_transition& transition,
	gfx_vk_transition_discard discard)
{
	gfx_vk_layout_subresource_transition t;
	t.old_layout = m_layout;
	t.new_layout = transition.new_layout;
	t.extra_source_stages = transition.extra_source_stages;
	t.extra_destination_stages = transition.extra_destination_stages;
	t.extra_source_access = transition.extra_source_access;
	t.extra_destination_access = transition.extra_destination_access;
	t.source_queue = transition.source_queue;
	t.destination_queue = transition.destination_queue;
	perform_subresource_transition(cb, t, discard);
}

static uint32_t family_of(gfx_vk_queue* queue)
{
	// The external marker is not a real object, so it has to be compared before the pointer is
	// used.
	return queue == g_vk_queue_external ? VK_QUEUE_FAMILY_EXTERNAL : queue->get_family_index();
}

// m_layout is one value for the whole image and takes the new layout whatever range t names. When
// no barrier is encoded, the layout stays as it was and the delegate is not told.
void gfx_vk_image::perform_subresource_transition(gfx_vk_command_buffer* cb,
	const gfx_vk_layout_subresource_transition& t, gfx_vk_transition_discard discard)
{
	if (!encode_barrier(cb, t, discard))
		return;
	m_layout = t.new_layout;
	if (m_delegate)
		m_delegate->image_did_change_layout(t.new_layout);
}

void gfx_vk_image::encode_release(gfx_vk_command_buffer* cb, const gfx_vk_layout_subresource_transition& t)
{
	// m_layout is left alone so that the acquiring side can still start from the same old layout.
	encode_barrier(cb, t, gfx_vk_transition_keep);
}

bool gfx_vk_image::encode_barrier(gfx_vk_command_buffer* cb, const gfx_vk_layout_subresource_transition& t,
	gfx_vk_transition_discard discard)
{
	const gfx_vk_transition_masks m = GFX_vk_transition_masks(t, cb->get_vk_queue()->get_class());
	VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
	barrier.srcAccessMask = m.source_access;
	barrier.dstAccessMask = m.destination_access;
	// An undefined old layout lets the driver drop the contents. The masks above still come from
	// the real old layout, so earlier work is waited for even when discarding.
	barrier.oldLayout = discard == gfx_vk_transition_discard_contents ? VK_IMAGE_LAYOUT_UNDEFINED : t.old_layout;
	barrier.newLayout = t.new_layout;
	// Ownership moves only when both queues are given; with one of them missing the barrier is a
	// plain layout change within a family.
	if (t.source_queue && t.destination_queue)
	{
		barrier.srcQueueFamilyIndex = family_of(t.source_queue);
		barrier.dstQueueFamilyIndex = family_of(t.destination_queue);
	}
	else
	{
		barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
		barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
	}
	barrier.image = m_image;
	// The aspect comes from the image's own format, so depth and stencil of a combined format
	// change layout together.
	barrier.subresourceRange = {m_aspect, t.base_mip, t.mip_count, t.base_layer, t.layer_count};
	if (barrier.oldLayout == VK_IMAGE_LAYOUT_UNDEFINED && barrier.newLayout == VK_IMAGE_LAYOUT_UNDEFINED)
		return false;
	cb->encode_pipeline_barrier(m.source_stages, m.destination_stages, barrier);
	return true;
}

// Records no barrier: the caller vouches that the image is, or will be, in this layout when later
// commands run.
void gfx_vk_image::assume_transition(VkImageLayout layout)
{
	m_layout = layout;
	if (m_delegate)
		m_delegate->image_did_change_layout(layout);
}

void gfx_vk_image::reset_to_undefined_layout() { assume_transition(VK_IMAGE_LAYOUT_UNDEFINED); }

void gfx_vk_image::clear_image(gfx_vk_command_buffer* cb, float r, float g, float b, float a,
	VkImageLayout final_layout, const VkImageSubresourceRange* range)
{
	gfx_vk_layout_transition to_general;
	to_general.new_layout = VK_IMAGE_LAYOUT_GENERAL;
	// The GENERAL row names only shader stages, so the transfer stage and its write access are
	// added for the clear to wait on the transition.
	to_general.extra_destination_stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
	to_general.extra_destination_access = VK_ACCESS_TRANSFER_WRITE_BIT;
	perform_transition(cb, to_general);
	// Transitions are only batched, while the clear below goes straight into the command buffer.
	// Without this flush the clear would be recorded ahead of its barrier.
	cb->flush_barriers();
	const VkImageSubresourceRange whole{m_aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
	if (!range)
		range = &whole;
	if (GFX_vk_is_depth_or_stencil_format(m_desc.format))
	{
		const VkClearDepthStencilValue value{r, 0};
		vkCmdClearDepthStencilImage(cb->get_command_buffer(), m_image, VK_IMAGE_LAYOUT_GENERAL, &value, 1, range);
	}
	else
	{
		VkClearColorValue value{};
		value.float32[0] = r;
		value.float32[1] = g;
		value.float32[2] = b;
		value.float32[3] = a;
		vkCmdClearColorImage(cb->get_command_buffer(), m_image, VK_IMAGE_LAYOUT_GENERAL, &value, 1, range);
	}
	gfx_vk_layout_transition to_final;
	to_final.new_layout = final_layout;
	// Again the GENERAL row does not cover the clear, so its transfer write is named here;
	// otherwise later readers would not wait for it.
	to_final.extra_source_stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
	to_final.extra_source_access = VK_ACCESS_TRANSFER_WRITE_BIT;
	perform_transition(cb, to_final);
	cb->flush_barriers();
}

VkImageLayout gfx_vk_image::get_optimal_image_layout() const { return GFX_vk_optimal_image_layout(m_desc); }

void gfx_vk_image::update_image(VkImage image)
{
	m_image = image;
	// Cleared first because build_image_view asserts that no view exists.
	m_view = VK_NULL_HANDLE;
	create_image_view();
	get_vk_device()->set_object_name(m_image, VK_OBJECT_TYPE_IMAGE, get_name().c_str());
	// The delegate is told last, so it finds the new image and view already in place.
	if (m_delegate)
		m_delegate->image_did_update();
}

gfx_vk_image::introspection gfx_vk_image::get_introspection() const
{
	return {m_image, m_layout, GFX_vk_get_barrier_access(m_layout)};
}
