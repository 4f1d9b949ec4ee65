#include "core/gfx/Vulkan/gfx_vk_depth_probe.h"

#include <algorithm>
#include <cstring>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_unproject.h"
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_texture.h"

namespace {

constexpr uint32_t k_block = 4;

bool is_combined_depth_stencil(gfx_render_surface_format format)
{
	switch (uint32_t(format))
	{
	case 4: case 5: case 6: case 37: case 38: return true;
	}
	return false;
}

bool copies_depth_aspect(gfx_render_surface_format format)
{
	const uint32_t f = uint32_t(format);
	return (f >= 1 && f <= 5) || f == 39;
}

}  // namespace

gfx_vk_depth_probe::gfx_vk_depth_probe(gfx_vk_logical_device* device, unsigned slots, gfx_render_surface_format format)
	: gfx_depth_probe(device, slots, format), m_vk_device(device), m_ring(slots)
{
	for (slot& s : m_ring)
		s.buffer = new gfx_vk_readback_buffer(device, "depth probe slot", k_block * k_block * sizeof(float),
			gfx_buffer_usage_storage);
	m_aspect = is_combined_depth_stencil(format) ? 6 : 2;
}

gfx_vk_depth_probe::~gfx_vk_depth_probe()
{
	for (slot& s : m_ring)
	{
		s.command_buffer = {};
		if (s.buffer)
			s.buffer->release();
	}
}

void gfx_vk_depth_probe::copy_origin(int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t out[2])
{
	out[0] = std::max(std::min(x, int32_t(width) - int32_t(k_block)), 0);
	out[1] = std::max(std::min(y, int32_t(height) - int32_t(k_block)), 0);
}

float gfx_vk_depth_probe::slot_depth(const float block[16], const slot& s)
{
	const int32_t tx = std::clamp(s.block_origin[0] + s.offset_in_block[0] - s.copy_origin[0], 0, int32_t(k_block) - 1);
	const int32_t ty = std::clamp(s.block_row + s.offset_in_block[1] - s.copy_origin[1], 0, int32_t(k_block) - 1);
	const float d = block[tx + int32_t(k_block) * ty];
	return s.reversed_depth ? 1.0f - d : d;
}

int gfx_vk_depth_probe::grab_slot(int x, int y)
{
	const uint32_t index = m_next_slot;
	m_next_slot = (m_next_slot + 1) % uint32_t(m_ring.size());
	slot& s = m_ring[index];

	const gfx_viewport& vp = GFX_get_viewport();
	s.viewport[0] = vp.x;
	s.viewport[1] = vp.y;
	s.viewport[2] = int32_t(vp.width);
	s.viewport[3] = int32_t(vp.height);
	OGL_context* ctx = OGL_get_context();
	double model_view[16];
	multMatricesd(model_view, ctx->m_viewport_matrix, ctx->m_current_matrix);
	for (int i = 0; i < 16; ++i)
	{
		s.projection[i] = float(ctx->m_projection_matrix[i]);
		s.model_view[i] = float(model_view[i]);
	}
	s.offset_in_block[0] = x % int(k_block);
	s.offset_in_block[1] = y % int(k_block);
	s.block_origin[0] = x - s.offset_in_block[0];
	s.block_origin[1] = y - s.offset_in_block[1];
	s.reversed_depth = ctx->m_reversed_depth;
	s.state = slot_armed;

	auto* cb = static_cast<gfx_vk_command_buffer*>(m_vk_device->get_active_command_buffer());
	GFX_ASSERT(cb);
	// Unflipped passes count rows from the top: the row plus the offset is height - y.
	s.block_row = cb->m_flip_y ? s.block_origin[1] : int32_t(vp.height) - y - s.offset_in_block[1];
	cb->arm_depth_probe(this, s.block_origin[0], s.block_row, index);
	s.command_buffer = gfx_object_handle<gfx_command_buffer>(cb);
	return int(index);
}

void gfx_vk_depth_probe::post_resolve_grab(gfx_vk_command_buffer* cb, int32_t x, int32_t y, gfx_bindable_image* image,
	uint32_t index)
{
	GFX_ASSERT(image && index < m_ring.size());
	GFX_ASSERT_MSG(image->get_image_type() != gfx_image_type_texture_view,
		"Texture views are not supported for depth readbacks!");
	gfx_vk_image* source = GFX_vk_crack_open_bindable_image(image);
	GFX_ASSERT(source);
	slot& s = m_ring[index];
	const gfx_texture_desc& desc = source->get_desc();

	const VkImageLayout previous = source->get_layout();
	gfx_vk_layout_transition to_copy;
	to_copy.new_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
	source->perform_transition(cb, to_copy);
	cb->flush_barriers();

	copy_origin(x, y, desc.width, desc.height, s.copy_origin);
	VkBufferImageCopy region{};
	const gfx_memory_ref ref = s.buffer->fetch_ref();
	region.bufferOffset = ref.offset;
	// Rows stay four texels apart even when the image is narrower than the block.
	region.bufferRowLength = k_block;
	region.bufferImageHeight = k_block;
	region.imageSubresource = {VkImageAspectFlags(copies_depth_aspect(gfx_render_surface_format(desc.format))
								   ? VK_IMAGE_ASPECT_DEPTH_BIT
								   : VK_IMAGE_ASPECT_COLOR_BIT),
		0, 0, 1};
	region.imageOffset = {s.copy_origin[0], s.copy_origin[1], 0};
	region.imageExtent = {std::min(uint32_t(desc.width), k_block), std::min(uint32_t(desc.height), k_block), 1};
	vkCmdCopyImageToBuffer(cb->get_command_buffer(), source->get_image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
		reinterpret_cast<VkBuffer>(ref.buffer), 1, &region);

	VkMemoryBarrier host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
	host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
	host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
	cb->encode_pipeline_barrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, host);
	gfx_vk_layout_transition back;
	back.new_layout = previous;
	if (previous != VK_IMAGE_LAYOUT_UNDEFINED)
		source->perform_transition(cb, back);
	cb->flush_barriers();
	s.state = slot_copied;
}

void gfx_vk_depth_probe::readback(unsigned index, float* point)
{
	GFX_ASSERT(index < m_ring.size());
	slot& s = m_ring[index];
	while (s.command_buffer && s.command_buffer->get_state() != gfx_cb_completed)
		m_vk_device->flush_async_work();
	float block[k_block * k_block];
	std::memcpy(block, s.buffer->get_ptr(), sizeof(block));
	const float depth = slot_depth(block, s);
	OGL_unprojectf(float(s.offset_in_block[0] + s.block_origin[0]), float(s.offset_in_block[1] + s.block_origin[1]),
		depth, s.model_view, s.projection, s.viewport, &point[0], &point[1], &point[2]);
	s.command_buffer = {};
	s.state = slot_idle;
}
