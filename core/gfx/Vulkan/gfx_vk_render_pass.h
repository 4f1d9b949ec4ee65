#pragma once
// Render passes of the Vulkan backend are prepared descriptions for dynamic rendering: the
// attachment descriptions (load and store operations, layouts, resolve) are made once, and
// each begin fills in the views and clear values of that use on its own stack. The end resolves
// multisampled attachments, fills mip chains and leaves stored attachments ready for sampling.
#include <cstdint>
#include <string_view>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_render_pass.h"

class gfx_bindable_image;
class gfx_depth_probe;
class gfx_vk_command_buffer;
class gfx_vk_framebuffer;
class gfx_vk_image;
class gfx_vk_logical_device;

enum gfx_vk_render_pass_phase : uint32_t
{
	gfx_vk_render_pass_begin = 0,
	gfx_vk_render_pass_resume = 1,
};

VkAttachmentLoadOp GFX_vk_load_action_from_gfx(uint32_t action);
VkAttachmentStoreOp GFX_vk_store_action_from_gfx(uint32_t action);
VkImageLayout GFX_vk_image_layout_for_depth_stencil_attachment(bool depth_read_only, bool stencil_read_only);
VkImageLayout GFX_vk_image_layout_from_load_action(uint32_t action, bool is_depth, bool depth_read_only,
	bool stencil_read_only);
// Fills levels 1 and up of layer 0 from level 0 by halving blits; every level of every one of the
// image's layers ends shader-readable.
void GFX_vk_generate_mipmaps(VkImage image, gfx_vk_command_buffer* cb, uint32_t width, uint32_t height,
	uint32_t levels, VkImageLayout current_layout, uint32_t layers = 1);
// Moves a texture, a texture view (through what it views) or an attachment, all levels and
// layers, into layout before it is rendered to. A view keeps the permission to discard only when
// it covers every level and layer of what it views.
void GFX_vk_transition_bindable_image_for_rendering(gfx_vk_command_buffer* cb, gfx_bindable_image* image,
	bool may_discard, VkImageLayout layout);

class gfx_vk_render_pass : public gfx_render_pass
{
public:
	gfx_vk_render_pass(gfx_vk_logical_device* device, std::string_view name, const gfx_render_pass_desc& desc);

	void begin_render_pass(gfx_vk_command_buffer* cb, gfx_vk_framebuffer* fb, gfx_vk_render_pass_phase phase,
		const gfx_render_pass_begin_desc& begin);
	// With a probe, the block of depth at (probe_x, probe_y) goes into the probe's slot.
	void end_render_pass(gfx_vk_command_buffer* cb, gfx_vk_framebuffer* fb,
		const gfx_render_pass_begin_desc& begin, bool end_rendering, gfx_depth_probe* probe = nullptr,
		int32_t probe_x = 0, int32_t probe_y = 0, uint32_t probe_slot = 0);
	// Ends rendering on cb and nothing else: the pass may begin again later (resume).
	void interrupt_render_pass(gfx_vk_command_buffer* cb);

	uint32_t get_sample_count() const { return m_sample_count; }
	bool has_depth() const { return m_has_depth; }
	bool has_stencil() const { return m_has_stencil; }
	uint32_t get_color_attachment_count() const { return m_color_count; }
	const VkRenderingAttachmentInfo& get_color_attachment(uint32_t i) const { return m_color_attachments[i]; }
	const VkRenderingAttachmentInfo& get_depth_attachment() const { return m_depth_attachment; }
	const VkRenderingAttachmentInfo& get_stencil_attachment() const { return m_stencil_attachment; }

private:
	VkImageSubresourceRange use_range(gfx_vk_framebuffer* fb, const gfx_render_pass_begin_desc& begin,
		const gfx_vk_image* image) const;

	uint32_t m_sample_count = 1;
	bool m_has_depth = false;
	bool m_has_stencil = false;
	uint32_t m_color_count = 0;
	uint8_t m_color_slot[gfx_max_color_attachments] = {};  // description entry of each attachment
	VkRenderingAttachmentInfo m_color_attachments[gfx_max_color_attachments] = {};
	VkRenderingAttachmentInfo m_depth_attachment{};
	VkRenderingAttachmentInfo m_stencil_attachment{};
};
