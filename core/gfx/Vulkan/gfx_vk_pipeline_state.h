#pragma once
// The fixed-function state of a graphics pipeline, from the packed device-neutral description
// and rendering info to Vulkan create-info pieces, and the id pipelines are stored under.
#include <cstdint>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_pipeline_desc.h"
#include "core/gfx/gfx_render_pass.h"

// The id a pipeline is kept under. With extended dynamic state, depth and stencil state
// (bits 10-15) are set per draw and only the topology class matters.
uint64_t GFX_vk_pipeline_id(const gfx_graphics_pipeline_desc& desc, const gfx_rendering_pipeline_info& info,
	uint32_t vertex_format, bool extended_dynamic_state);

// The state every pipeline leaves to the command buffer.
std::vector<VkDynamicState> GFX_vk_dynamic_states(bool extended_dynamic_state);

struct gfx_vk_vertex_input
{
	bool has_binding = false;
	VkVertexInputBindingDescription binding{};
	std::vector<VkVertexInputAttributeDescription> attributes;
};
// Attributes 0 to 4 of the vertex format word (4-bit component counts) at locations 0, 1, 2,
// 6, 7, packed in one interleaved binding; sixteen_bit marks attributes stored as snorm16.
gfx_vk_vertex_input GFX_vk_vertex_input(uint32_t vertex_format, uint32_t sixteen_bit);

VkPrimitiveTopology GFX_vk_primitive_topology(uint32_t primitive_type);
VkCullModeFlags GFX_vk_cull_mode_flags(uint32_t cull_face);
VkPipelineColorBlendAttachmentState GFX_vk_blend_attachment(uint32_t blend_mode, uint32_t color_mask);
// Static stencil faces; false when front and back differ (zfail_inc_dec). None writes nothing.
bool GFX_vk_stencil_op(uint32_t stencil_op, VkStencilOpState& front, VkStencilOpState& back);
// A pipeline that writes no colour clamps depth instead of clipping it.
bool GFX_vk_needs_depth_clamp(const gfx_graphics_pipeline_desc& desc, const gfx_rendering_pipeline_info& info);
