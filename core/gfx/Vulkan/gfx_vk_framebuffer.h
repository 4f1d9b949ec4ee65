#pragma once
// A framebuffer for dynamic rendering: no VkFramebuffer, but for every swapchain image, layer
// and mip level it can be rendered at, the views the pass needs (its chain).
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_framebuffer_desc.h"

class gfx_vk_logical_device;

// What an exported framebuffer hands to the importing API: file descriptors of its release and
// acquire semaphores (-1 when not exported or already handed over).
struct gfx_vk_framebuffer_shared_data
{
	int32_t release_handle = -1;
	int32_t acquire_handle = -1;
	uint8_t reserved[8] = {};
};

class gfx_vk_framebuffer : public gfx_framebuffer
{
public:
	struct chain_entry
	{
		std::vector<VkImageView> color_views;
		std::vector<VkImageView> resolve_views;
		VkImageView depth_view = VK_NULL_HANDLE;
	};

	static constexpr int k_depth_index = 6;
	static constexpr int k_resolve_index = 7;
	static constexpr int k_attachment_count = 13;

	gfx_vk_framebuffer(gfx_vk_logical_device* device, std::string_view name, const gfx_framebuffer_desc& desc);
	// Releases the attachments; the views and semaphores go once the queues have passed.
	~gfx_vk_framebuffer() override;

	gfx_framebuffer_attachment* get_texture_object_for_color_layer(int layer) const override;
	gfx_framebuffer_attachment* get_texture_object_for_depth_stencil() const override;
	gfx_framebuffer_attachment* get_unresolved_object_for_color_layer(int layer) const override;
	void make_available_for_consumption() override;
	// The semaphore descriptors of an exported framebuffer.
	void* get_shared_data() override { return &m_shared_data; }

	// The attachment for one slot (a new reference), or null for an empty slot.
	gfx_vk_framebuffer_attachment* attachment_from_desc(gfx_vk_logical_device* device, std::string_view name,
		const gfx_framebuffer_attachment_desc& desc);
	void build_framebuffers(const gfx_framebuffer_desc& desc, unsigned swapchain_image);
	void build_framebuffer_chain();
	void make_framebuffer() { build_framebuffer_chain(); }
	// Position = layer step x mip steps + mip step, within the active swapchain image's entries.
	const chain_entry& get_framebuffer_chain(unsigned position) const;
	VkImageView create_image_view(gfx_vk_framebuffer_attachment* attachment, unsigned swapchain_image,
		uint32_t base_layer, uint32_t layer_count, uint32_t base_mip, uint32_t mip_count);

	const gfx_framebuffer_desc& get_desc() const { return m_desc; }
	gfx_vk_framebuffer_attachment* get_attachment(int index) const { return m_attachments[index]; }
	// The attachment colour slot i leaves its result in: its resolve attachment when it has one.
	gfx_vk_framebuffer_attachment* get_color_target(int i) const
	{
		return m_attachments[k_resolve_index + i] ? m_attachments[k_resolve_index + i] : m_attachments[i];
	}
	gfx_vk_framebuffer_attachment* get_swapchain_attachment() const { return m_swapchain_attachment; }
	uint64_t get_chain_length() const { return m_chain_length; }
	size_t get_chain_size() const { return m_chain.size(); }
	const chain_entry& get_chain_entry(size_t index) const { return m_chain[index]; }
	uint32_t get_layer_count() const { return m_layer_count; }
	uint32_t get_mip_count() const { return m_mip_count; }
	uint32_t get_width() const { return m_width; }
	uint32_t get_height() const { return m_height; }
	bool is_multisampled() const { return m_multisampled; }
	bool is_exported() const { return m_exported; }
	bool renders_one_layer_at_a_time() const { return m_desc.one_layer_at_a_time != 0; }
	bool renders_one_mip_at_a_time() const { return m_desc.one_mip_at_a_time != 0; }
	VkSemaphore get_release_semaphore() const { return m_release_semaphore; }
	VkSemaphore get_acquire_semaphore() const { return m_acquire_semaphore; }

private:
	void take_size(gfx_vk_framebuffer_attachment* attachment, const gfx_texture_desc& desc);
	void create_export_semaphores();

	gfx_vk_logical_device* m_vk_device;
	gfx_framebuffer_desc m_desc;
	gfx_vk_framebuffer_attachment* m_swapchain_attachment = nullptr;
	uint64_t m_chain_length = 0;
	uint32_t m_layer_count = 0;
	uint32_t m_mip_count = 0;
	uint32_t m_width = 0;
	uint32_t m_height = 0;
	bool m_multisampled = false;
	std::vector<chain_entry> m_chain;
	std::vector<VkImageView> m_owned_views;
	// Colour 0-5, depth, resolve 0-5.
	gfx_vk_framebuffer_attachment* m_attachments[k_attachment_count] = {};
	bool m_exported = false;
	VkSemaphore m_release_semaphore = VK_NULL_HANDLE;
	VkSemaphore m_acquire_semaphore = VK_NULL_HANDLE;
	gfx_vk_framebuffer_shared_data m_shared_data;
};
