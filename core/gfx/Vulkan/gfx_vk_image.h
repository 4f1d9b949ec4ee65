#pragma once
// The backend's owner of a VkImage: creation from a texture description, memory from the memory
// controller, the default view, the one layout the whole image is in and the barriers that move
// it, clears, and destruction once the GPU is done with it. Also the layout-to-barrier table and
// the free functions every other image user records transitions with.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture_format.h"
#include "core/thread/UTL_continuation.h"

class gfx_bindable_image;
class gfx_vk_command_buffer;
class gfx_vk_logical_device;
class gfx_vk_queue;

// Told when the image it watches changes layout or is replaced.
class gfx_image_delegate
{
public:
	virtual ~gfx_image_delegate() = default;
	// The image handle and default view were replaced.
	virtual void image_did_update() {}
	virtual void image_did_change_layout(VkImageLayout layout) = 0;
};

// Stands for a queue outside the device in a subresource transition.
extern gfx_vk_queue* const g_vk_queue_external;

struct gfx_vk_layout_transition
{
	VkImageLayout new_layout = VK_IMAGE_LAYOUT_UNDEFINED;
	gfx_vk_queue* source_queue = nullptr;
	gfx_vk_queue* destination_queue = nullptr;
	VkPipelineStageFlags extra_source_stages = 0;
	VkPipelineStageFlags extra_destination_stages = 0;
	VkAccessFlags extra_source_access = 0;
	VkAccessFlags extra_destination_access = 0;
};

struct gfx_vk_layout_subresource_transition
{
	VkImageLayout old_layout = VK_IMAGE_LAYOUT_UNDEFINED;
	VkImageLayout new_layout = VK_IMAGE_LAYOUT_UNDEFINED;
	VkPipelineStageFlags extra_source_stages = 0;
	VkPipelineStageFlags extra_destination_stages = 0;
	VkAccessFlags extra_source_access = 0;
	VkAccessFlags extra_destination_access = 0;
	uint32_t base_mip = 0;
	uint32_t mip_count = VK_REMAINING_MIP_LEVELS;
	uint32_t base_layer = 0;
	uint32_t layer_count = VK_REMAINING_ARRAY_LAYERS;
	// Both set or both null.
	gfx_vk_queue* source_queue = nullptr;
	gfx_vk_queue* destination_queue = nullptr;
};

struct gfx_vk_image_transition
{
	VkImage image = VK_NULL_HANDLE;
	VkImageSubresourceRange range{};
	VkImageLayout old_layout = VK_IMAGE_LAYOUT_UNDEFINED;
	VkImageLayout new_layout = VK_IMAGE_LAYOUT_UNDEFINED;
	uint32_t source_family = VK_QUEUE_FAMILY_IGNORED;
	uint32_t destination_family = VK_QUEUE_FAMILY_IGNORED;
};

enum gfx_vk_transition_discard : uint32_t
{
	gfx_vk_transition_keep = 0,
	// The barrier's old layout is given as undefined: the contents may go.
	gfx_vk_transition_discard_contents = 1,
};

// The stages and access a layout implies when it is left (source) and entered (destination).
struct gfx_vk_barrier_access
{
	uint32_t layout;
	uint32_t source_stages;
	uint32_t source_access;
	uint32_t destination_stages;
	uint32_t destination_access;
};
extern const gfx_vk_barrier_access s_image_barrier_access[11];

VkImageType GFX_vk_image_type(gfx_texture_type type);
VkImageViewType GFX_vk_image_view_type(gfx_texture_type type);
// Array layers of an image of the type: six per layer for cubes.
uint32_t GFX_vk_array_layers(gfx_texture_type type, uint32_t layers);
uint32_t GFX_vk_mip_levels(const gfx_texture_desc& desc);
bool GFX_vk_is_depth_format(gfx_render_surface_format format);
bool GFX_vk_is_stencil_format(gfx_render_surface_format format);
bool GFX_vk_is_depth_or_stencil_format(gfx_render_surface_format format);
VkImageAspectFlags GFX_vk_aspect_for_format(gfx_render_surface_format format);
// The image usage a description asks for (checked against the format's capabilities).
VkImageUsageFlags GFX_vk_image_usage(const gfx_texture_desc& desc);
// Concurrent over the families when there are two or more and the usage has no attachment bit.
VkSharingMode GFX_vk_image_sharing(VkImageUsageFlags usage, size_t family_count);
// The usage a view made from the description carries.
VkImageUsageFlags GFX_vk_image_view_usage(const gfx_texture_desc& desc);
// The layout an image with that description rests in between uses.
VkImageLayout GFX_vk_optimal_image_layout(const gfx_texture_desc& desc);
// The identity mapping, except alpha8 which reads (0, 0, 0, R).
VkComponentMapping GFX_vk_default_component_mapping(gfx_render_surface_format format);

const gfx_vk_barrier_access* GFX_vk_get_barrier_access(VkImageLayout layout);
void GFX_vk_fill_image_barrier(VkImageLayout old_layout, VkImageLayout new_layout, VkImageMemoryBarrier& barrier,
	unsigned& source_stages, unsigned& destination_stages);
VkImageMemoryBarrier GFX_vk_barrier_for_transition(const gfx_vk_image_transition& transition,
	unsigned& source_stages, unsigned& destination_stages);
// Record at once, outside the command buffer's barrier batching.
void GFX_vk_set_image_layout(VkCommandBuffer cb, const gfx_vk_image_transition& transition);
void GFX_vk_set_image_layout(VkCommandBuffer cb, const std::vector<gfx_vk_image_transition>& transitions);

// The stages and access masks a subresource transition records on a queue of the given class
// (gfx_queue_class), before the barrier is built.
struct gfx_vk_transition_masks
{
	VkPipelineStageFlags source_stages = 0;
	VkPipelineStageFlags destination_stages = 0;
	VkAccessFlags source_access = 0;
	VkAccessFlags destination_access = 0;
};
gfx_vk_transition_masks GFX_vk_transition_masks(const gfx_vk_layout_subresource_transition& transition,
	uint32_t queue_class);

// Note the order: the layer range comes before the mip range.
VkImageView GFX_vk_create_image_view(VkDevice device, VkImage image, VkImageAspectFlags aspect,
	const gfx_texture_desc& desc, VkComponentMapping mapping, uint32_t base_layer, uint32_t layer_count,
	uint32_t base_mip, uint32_t mip_count);
VkImageView GFX_vk_create_image_view(VkDevice device, VkImage image, const gfx_texture_desc& desc,
	VkComponentMapping mapping, uint32_t base_layer, uint32_t layer_count, uint32_t base_mip, uint32_t mip_count);

class gfx_vk_image;
// The image behind a texture, a texture view (followed to what it views) or an attachment.
// Textures and attachments answer through GFX_vk_resolve_bindable_image (gfx_vk_texture.cpp).
gfx_vk_image* GFX_vk_resolve_bindable_image(gfx_bindable_image* image);
gfx_vk_image* GFX_vk_crack_open_bindable_image(gfx_bindable_image* image);

class gfx_vk_image : public gfx_resource
{
public:
	struct introspection
	{
		VkImage image;
		VkImageLayout layout;
		const gfx_vk_barrier_access* row;
	};

	// Creates the VkImage; no memory and no view yet.
	gfx_vk_image(gfx_vk_logical_device* device, std::string_view name, const gfx_texture_desc& desc,
		gfx_image_delegate* delegate);
	// Wraps existing handles (swapchain images).
	gfx_vk_image(gfx_vk_logical_device* device, std::string_view name, const gfx_texture_desc& desc,
		gfx_image_delegate* delegate, VkImage image, VkImageView view, VkImageLayout layout, bool owns_handles);
	// The handles and memory go once the queues have passed.
	~gfx_vk_image() override;

	static VkImageCreateInfo build_image_create_info(const gfx_texture_desc& desc, gfx_vk_logical_device* device);
	VkImageCreateInfo get_image_create_info() const;

	// Memory, binding and the default view now; VK_ERROR_OUT_OF_DEVICE_MEMORY leaves the image bare.
	VkResult create_image(unsigned pool);
	// The same once the memory controller serves the request; done runs after the view exists.
	void create_image(unsigned pool, UTL_continuation&& done);
	void bind_image_memory();
	void create_image_view();
	// The default view built from another description, keeping the image's aspect.
	void build_image_view(const gfx_texture_desc& desc);

	void perform_transition(gfx_vk_command_buffer* cb, const gfx_vk_layout_transition& transition,
		gfx_vk_transition_discard discard = gfx_vk_transition_keep);
	void perform_subresource_transition(gfx_vk_command_buffer* cb,
		const gfx_vk_layout_subresource_transition& transition,
		gfx_vk_transition_discard discard = gfx_vk_transition_keep);
	// The release half of a queue-family ownership transfer, recorded on the releasing queue: the
	// barrier only. The tracked layout changes with the acquire half, which must name the same
	// layouts and queues.
	void encode_release(gfx_vk_command_buffer* cb, const gfx_vk_layout_subresource_transition& transition);
	// The image was moved by other means (a render pass).
	void assume_transition(VkImageLayout layout);
	void reset_to_undefined_layout();
	// Depth-or-stencil images clear depth to r and stencil to 0.
	// Clears range (every level and layer when null) and leaves the whole image in final_layout.
	void clear_image(gfx_vk_command_buffer* cb, float r, float g, float b, float a, VkImageLayout final_layout,
		const VkImageSubresourceRange* range = nullptr);
	VkImageLayout get_optimal_image_layout() const;
	// A replacement image (memory moved); the tracked layout is kept.
	void update_image(VkImage image);
	void set_generation(uint64_t generation) { m_generation = generation; }
	introspection get_introspection() const;

	gfx_vk_logical_device* get_vk_device() const;
	const gfx_texture_desc& get_desc() const { return m_desc; }
	VkImage get_image() const { return m_image; }
	VkImageView get_view() const { return m_view; }
	VkImageLayout get_layout() const { return m_layout; }
	VkImageAspectFlags get_aspect() const { return m_aspect; }
	gfx_vk_allocation* get_allocation() const { return m_allocation; }
	uint64_t get_memory_size() const { return m_memory_size; }
	uint64_t get_generation() const { return m_generation; }
	gfx_image_delegate* get_delegate() const { return m_delegate; }
	void set_delegate(gfx_image_delegate* delegate) { m_delegate = delegate; }

	gfx_texture_desc m_desc;
	gfx_image_delegate* m_delegate;
	bool m_owns_handles = true;
	VkImage m_image = VK_NULL_HANDLE;
	VkImageView m_view = VK_NULL_HANDLE;
	VkImageLayout m_layout = VK_IMAGE_LAYOUT_UNDEFINED;
	VkImageAspectFlags m_aspect = 0;
	gfx_vk_allocation* m_allocation = nullptr;
	uint64_t m_memory_size = 0;
	uint64_t m_generation = 0;

private:
	void finish_allocation(gfx_vk_allocation* allocation);
	// Adds the transition's barrier to the command buffer's batch; false when there is nothing to
	// record (undefined to undefined).
	bool encode_barrier(gfx_vk_command_buffer* cb, const gfx_vk_layout_subresource_transition& transition,
		gfx_vk_transition_discard discard);
};
