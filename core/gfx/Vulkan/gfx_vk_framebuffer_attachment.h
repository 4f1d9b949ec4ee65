#pragma once
// Images that passes render into and may sample afterwards. The image kind owns one
// gfx_vk_image; the swapchain kind stands for a swapchain's images, one active at a time; the
// shared kind is exported to another graphics API.
#include <cstdint>
#include <string_view>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/gfx_framebuffer_attachment.h"

class UTL_continuation_group;
class gfx_vk_command_buffer;
class gfx_vk_logical_device;
class gfx_vk_queue;

class gfx_vk_framebuffer_attachment : public gfx_framebuffer_attachment, public gfx_image_delegate
{
public:
	enum type_t : uint32_t
	{
		type_image = 0,
		type_shared = 1,
		type_swapchain = 2,
	};

	gfx_vk_framebuffer_attachment(gfx_vk_logical_device* device, std::string_view name, type_t type,
		const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc);
	// The depth view goes once the queues have passed this point.
	~gfx_vk_framebuffer_attachment() override;

	void transfer_layout(gfx_command_buffer* cb, gfx_texture_layout layout, bool keep_contents) override;
	gfx_object_handle<gfx_texture_view> create_texture_view(gfx_render_surface_format format,
		gfx_channel_mapping mapping, uint32_t base_mip, uint32_t mip_count, uint32_t base_layer,
		uint32_t layer_count, bool array, gfx_texture_usage usage) override;
	using gfx_framebuffer_attachment::create_texture_view;
	void image_did_change_layout(VkImageLayout layout) override;
	virtual uint64_t get_size_requirement() const { return 0; }
	virtual void allocate_storage(UTL_continuation_group* group) { (void)group; }
	virtual gfx_vk_image* get_image_object() const = 0;
	// The swapchain kind stands for several images, one active at a time; other kinds have one.
	virtual uint32_t get_swapchain_image_count() const { return 1; }
	virtual uint32_t get_active_image_index() const { return 0; }
	virtual gfx_vk_image* get_swapchain_image(uint32_t index) const
	{
		(void)index;
		return get_image_object();
	}

	VkImageLayout get_layout() const;
	VkImageView get_image_view() const;
	void perform_transition(gfx_vk_command_buffer* cb, const gfx_vk_layout_transition& t,
		gfx_vk_transition_discard discard);
	void perform_subresource_transition(gfx_vk_command_buffer* cb, const gfx_vk_layout_subresource_transition& t,
		gfx_vk_transition_discard discard);
	void assume_transition(VkImageLayout layout);
	void reset_to_undefined_layout();
	// A queue-family ownership transfer of the whole image, contents kept.
	void transfer_queues(gfx_command_buffer* cb, gfx_vk_queue* source, gfx_vk_queue* destination);
	// Clears into the read layout; an attachment that cannot be sampled stays in its attachment
	// layout.
	void clear_image(gfx_vk_command_buffer* cb, float r, float g, float b, float a);
	VkImageSubresourceRange get_subresource_range() const;
	// A sampler from the device's cache in place of the base's; linear filtering needs a format
	// that allows it.
	void build_sampler(const gfx_sampler_desc& sampler_desc);
	void build_depth_view();
	// Clears a never-rendered sampled attachment so that it can be read.
	void make_available_for_consumption();
	// The layout sampling reads it in; the attachment layout when it is not sampled.
	VkImageLayout get_read_layout() const;

	type_t get_type() const { return m_type; }
	uint32_t get_mip_count() const { return m_mip_count; }
	VkImageView get_depth_view() const { return m_depth_view; }
	gfx_vk_logical_device* get_vk_device() const { return m_vk_device; }

protected:
	gfx_vk_logical_device* m_vk_device;
	type_t m_type;
	uint32_t m_mip_count;
	VkImageView m_depth_view = VK_NULL_HANDLE;
};

class gfx_vk_image_attachment : public gfx_vk_framebuffer_attachment
{
public:
	// The layout is not used: the image starts undefined.
	gfx_vk_image_attachment(gfx_vk_logical_device* device, std::string_view name, VkImageLayout layout,
		const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc);
	// The shared kind is an image attachment whose framebuffer exports its semaphores.
	gfx_vk_image_attachment(gfx_vk_logical_device* device, std::string_view name, type_t type,
		const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc);
	// The image goes once the queues have passed this point.
	~gfx_vk_image_attachment() override;

	bool has_storage() const override;
	// An image attachment has nothing to share: asking ends the program.
	void* get_shared_data() override;
	uint64_t get_size_requirement() const override;
	void allocate_storage(UTL_continuation_group* group) override;
	gfx_vk_image* get_image_object() const override { return m_image_object; }

	// Publishes the backed image (size, view, layout, handle) and builds the depth view.
	void fill_in_object();
	// A view for rendering: 3d images are seen as 2d arrays of their slices, one face of a cube
	// as 2d.
	VkImageView create_image_view(uint32_t base_layer, uint32_t layer_count, uint32_t base_mip, uint32_t mip_count);
	// The description such a view is made from.
	static gfx_texture_desc render_view_desc(const gfx_texture_desc& desc, uint32_t layer_count);

private:
	gfx_vk_image* m_image_object;
};
