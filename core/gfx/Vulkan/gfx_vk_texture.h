#pragma once
// Vulkan textures and texture views. A texture owns one or more images ("slots"), one of them
// current: new contents are uploaded into another slot while the GPU may still read the current
// one, and become current once the upload is visible. A view is a second VkImageView over a
// texture (or any bindable image) with its own format, swizzle and ranges; it follows the image
// it views through transitions and defragmentation.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_transfer.h"

class UTL_continuation_group;
class gfx_vk_command_buffer;
class gfx_vk_logical_device;
class gfx_vk_memory_defragmenter;
class gfx_vk_queue;

// Value 7 (abandon the contents) is handled by the callers; any value above 7 gives UNDEFINED.
// Value 1 keeps GENERAL when the image is already in it.
VkImageLayout GFX_vk_layout_for_texture_layout(gfx_texture_layout layout, bool depth_or_stencil,
	VkImageLayout current);
// Selectors 1 one, 2 zero, 3-6 red, green, blue, alpha; anything else identity. alpha8 always
// reads (0, 0, 0, red).
VkComponentMapping GFX_vk_component_mapping(gfx_channel_mapping mapping, gfx_render_surface_format format);
// 1, or a full chain over the larger of width and height when the description is mipped.
uint32_t GFX_vk_texture_mip_count(const gfx_texture_desc& desc);

class gfx_vk_texture : public gfx_texture, public gfx_image_delegate
{
public:
	// The copies of one upload, one per mip level and layer.
	struct texture_transfer
	{
		std::vector<gfx_buffer_image_copy> copies;
	};

	// No image yet: allocate_storage or the first upload makes one.
	gfx_vk_texture(gfx_vk_logical_device* device, std::string_view name, gfx_memory_resource* parent,
		const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc);
	// Placed in memory the caller owns (aliasing storage); never registered with the pool.
	gfx_vk_texture(gfx_vk_logical_device* device, std::string_view name, gfx_memory_resource* parent,
		const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc, VkDeviceMemory memory, uint64_t offset);
	~gfx_vk_texture() override;

	// A registered texture goes to the resource pool, which deletes it once nobody took it up.
	bool will_delete() override;
	bool has_storage() const override;
	void transfer_layout(gfx_command_buffer* cb, gfx_texture_layout layout, bool keep_contents) override;
	gfx_object_handle<gfx_texture_view> create_texture_view(gfx_render_surface_format format,
		gfx_channel_mapping mapping, uint32_t base_mip, uint32_t mip_count, uint32_t base_layer,
		uint32_t layer_count, bool array, gfx_texture_usage usage) override;
	using gfx_texture::create_texture_view;

	void begin_image_transfer(bool immediate) override;
	// A second copy for the same mip level and layer replaces the first.
	void set_image(const unsigned char* pixels, uint32_t layer, uint32_t mip, gfx_render_surface_format format) override;
	void end_image_transfer() override;
	void* get_transfer_buffer(const gfx_texture_format_info& info, uint32_t layer, uint32_t mip,
		uint64_t bytes_per_layer, uint64_t& offset) override;

	// gfx_image_delegate
	void image_did_update() override;
	void image_did_change_layout(VkImageLayout layout) override;

	// With a group the memory arrives asynchronously and the group is signalled once it has.
	void allocate_storage(bool clear, UTL_continuation_group* group);
	void fill_in_object(gfx_vk_image* image, bool clear);
	void perform_subresource_transition(gfx_vk_command_buffer* cb, const gfx_vk_layout_subresource_transition& t,
		gfx_vk_transition_discard discard);
	void assume_transition(VkImageLayout layout);
	// A queue-family ownership transfer of the whole current image, contents kept.
	void transfer_queues(gfx_command_buffer* cb, gfx_vk_queue* source, gfx_vk_queue* destination);
	// Clears to the published layout (the resting layout before the first publication).
	void clear_image(gfx_vk_command_buffer* cb, float r, float g, float b, float a);
	void finish_image_transfer(unsigned slot, texture_transfer* transfer, gfx_transfer_execution execution);
	void apply_image(const gfx_vk_image* image);
	void register_with_pool();
	void fill_defragmenter(gfx_vk_memory_defragmenter* defragmenter);

	gfx_vk_image* get_current_image() const;
	gfx_vk_image* get_image_slot(unsigned slot) const { return slot < m_images.size() ? m_images[slot] : nullptr; }
	size_t get_image_count() const { return m_images.size(); }
	unsigned get_current_slot() const { return m_current_image; }
	uint32_t get_mip_count() const { return m_mip_count; }
	VkFormat get_vk_format() const { return m_vk_format; }
	bool is_busy() const { return m_busy.load(std::memory_order_acquire); }
	bool takes_upload() const override
	{
		return !(m_desc.usage & gfx_texusage_streaming) || m_images.empty() || !is_busy();
	}
	bool is_registered() const { return m_registered; }
	gfx_vk_logical_device* get_vk_device() const { return m_vk_device; }
	const texture_transfer* get_pending_transfer() const { return m_pending_transfer.get(); }
	gfx_transfer_buffer* get_staging_buffer() const { return m_transfer_buffer.get(); }

private:
	gfx_vk_image* make_image();
	// Appends a backed image and adds its size; returns its slot.
	unsigned add_image(gfx_vk_image* image);
	void publish(const gfx_vk_image* image);

	gfx_vk_logical_device* m_vk_device;
	// In transfer: set by the recording thread, cleared by the transfer's completion step on
	// whichever thread retires it, read by others (the defragmenter); a plain byte would race.
	std::atomic<bool> m_busy{false};
	VkFormat m_vk_format = VK_FORMAT_UNDEFINED;
	uint32_t m_mip_count = 1;
	std::vector<gfx_vk_image*> m_images;
	unsigned m_current_image = 0;
	std::unique_ptr<texture_transfer> m_pending_transfer;
	gfx_object_handle<gfx_transfer_buffer> m_transfer_buffer;
	// Where a streaming upload that will be dropped writes, so that the staging memory an
	// upload in flight still reads stays untouched.
	std::vector<uint8_t> m_dropped_upload;
	bool m_registered = false;
	bool m_may_register = false;
};

class gfx_vk_texture_view : public gfx_texture_view
{
public:
	gfx_vk_texture_view(gfx_vk_logical_device* device, gfx_bindable_image* viewed, gfx_render_surface_format format,
		gfx_channel_mapping mapping, uint32_t base_mip, uint32_t mip_count, uint32_t base_layer,
		uint32_t layer_count, bool array, gfx_texture_usage usage);
	// The VkImageView goes once the queues have passed this point.
	~gfx_vk_texture_view() override;

	bool will_delete() override;
	void transfer_layout(gfx_command_buffer* cb, gfx_texture_layout layout, bool keep_contents) override;

	void build_view();
	void perform_subresource_transition(gfx_vk_command_buffer* cb, const gfx_vk_layout_subresource_transition& t,
		gfx_vk_transition_discard discard);
	void assume_transition(VkImageLayout layout);
	// Clears the view's levels and layers only; the viewed image keeps its layout.
	void clear_image(gfx_vk_command_buffer* cb, float r, float g, float b, float a);
	// After the viewed image moved: the old view goes to retired and a new one is built.
	void update_after_defragment(std::vector<VkImageView>& retired);

	VkImageView get_view() const { return m_view; }
	gfx_channel_mapping get_mapping() const { return m_mapping; }
	// The debug name the view gets when it swizzles; empty when it does not.
	std::string get_debug_name() const;

private:
	gfx_vk_logical_device* m_vk_device;
	VkImageView m_view = VK_NULL_HANDLE;
	VkImage m_viewed_handle = VK_NULL_HANDLE;
	bool m_registered = false;
	gfx_channel_mapping m_mapping;
};

