/*
 * Turns the packed pipeline description and rendering info into Vulkan create-info pieces, and
 * into the id a pipeline is stored under. The functions keep no state between calls; they shift
 * fields out of the packed words or look codes up in small constant tables, and codes outside a
 * table go to GFX_ABORT. Two of them belong together: GFX_vk_pipeline_id folds descriptions that
 * differ in dynamic state onto one id, and GFX_vk_dynamic_states names the state the command
 * buffer sets instead, so both need the same extended_dynamic_state.
 */
#include "core/gfx/Vulkan/gfx_vk_pipeline_state.h"

#include "core/gfx/gfx_assert.h"

uint64_t GFX_vk_pipeline_id(const gfx_graphics_pipeline_desc& desc, const gfx_rendering_pipeline_info& info,
	uint32_t vertex_format, bool extended_dynamic_state)
{
	const uint16_t flags = info.flags();
	// The low 20 bits of vertex_format are the five 4-bit component counts read by
	// GFX_vk_vertex_input, so the last argument is true when the pipeline reads no vertex
	// attributes.
	const gfx_graphics_pipeline_desc c = desc.canonical(gfx_render_surface_format(info.format(0)),
		gfx_render_surface_format(flags & 0xF), (flags & (1u << 14)) != 0, (flags & (0xFu << 10)) != 0,
		(vertex_format & 0xFFFFFu) == 0);
	uint64_t id = c.value;
	if (!extended_dynamic_state)
		return id;
	// Only the low word changes. With type 4 and bits 10 and 11 set, 0xC04 loses those bits, type
	// 4 becomes class 3, and the low word ends as 0x003, the same as for type 3 with those bits
	// clear.
	uint32_t low = uint32_t(id) & ~(0x3Fu << 10);
	const uint32_t type = low & 7u;
	// Vulkan lets a dynamic topology vary only within its class: points (0), lines (1, 2) or
	// triangles (3 to 5). Each class is represented by its list topology, so the folded value is
	// still a valid type.
	const uint32_t topology_class = type == 0 ? 0 : type <= 2 ? 1 : 3;
	low = (low & ~7u) | topology_class;
	return (id & 0xFFFFFFFF00000000ull) | low;
}

std::vector<VkDynamicState> GFX_vk_dynamic_states(bool extended_dynamic_state)
{
	std::vector<VkDynamicState> states = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
		VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK, VK_DYNAMIC_STATE_STENCIL_REFERENCE, VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
		VK_DYNAMIC_STATE_DEPTH_BIAS, VK_DYNAMIC_STATE_BLEND_CONSTANTS};
	// A state listed here must be set in the command buffer before a draw, as the value baked into
	// the pipeline is then ignored.
	if (extended_dynamic_state)
		states.insert(states.end(), {VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY, VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,
			VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE, VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_OP});
	return states;
}

gfx_vk_vertex_input GFX_vk_vertex_input(uint32_t vertex_format, uint32_t sixteen_bit)
{
	// Locations are fixed per attribute, so an absent attribute leaves a gap and does not shift
	// the later ones.
	static const uint32_t locations[5] = {0, 1, 2, 6, 7};
	static const VkFormat snorm16[4] = {VK_FORMAT_R16_SNORM, VK_FORMAT_R16G16_SNORM, VK_FORMAT_R16G16B16_SNORM,
		VK_FORMAT_R16G16B16A16_SNORM};
	static const VkFormat float32[4] = {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT,
		VK_FORMAT_R32G32B32A32_SFLOAT};
	gfx_vk_vertex_input out;
	uint32_t total = 0;
	for (uint32_t a = 0; a < 5; ++a)
	{
		const uint32_t c = (vertex_format >> (4 * a)) & 0xF;
		if (c == 0)
			continue;
		if (c > 4)
			GFX_ABORT("Components out of range");
		const bool half = ((sixteen_bit >> (4 * a)) & 0xF) != 0;
		VkVertexInputAttributeDescription attr{};
		attr.location = locations[a];
		attr.binding = 0;
		attr.format = half ? snorm16[c - 1] : float32[c - 1];
		attr.offset = total;
		out.attributes.push_back(attr);
		// Sizes round up to 4 bytes, so three snorm16 components take 8 bytes, not 6. Format 0x243
		// with sixteen_bit 0x0F0 gives three floats at offset 0, four snorm16 at 12 and two floats
		// at 20, with a stride of 28.
		total += ((half ? 2 * c : 4 * c) + 3) & ~3u;
	}
	if (total > 0)
	{
		out.has_binding = true;
		out.binding = {0, total, VK_VERTEX_INPUT_RATE_VERTEX};
	}
	return out;
}

VkPrimitiveTopology GFX_vk_primitive_topology(uint32_t primitive_type)
{
	if (primitive_type > 5)
		GFX_ABORT("Unknown primitive topology type");
	// The cast works because types 0 to 5 have the numbering of VkPrimitiveTopology from point
	// list to triangle fan; a renumbering on the neutral side would need a table here.
	return VkPrimitiveTopology(primitive_type);
}

VkCullModeFlags GFX_vk_cull_mode_flags(uint32_t cull_face)
{
	switch (cull_face)
	{
	case 0: return VK_CULL_MODE_NONE;
	case 1: return VK_CULL_MODE_FRONT_BIT;
	case 2: return VK_CULL_MODE_BACK_BIT;
	default: GFX_ABORT("Unknown cull face");
	}
}

VkPipelineColorBlendAttachmentState GFX_vk_blend_attachment(uint32_t blend_mode, uint32_t color_mask)
{
	struct row
	{
		VkBlendFactor src, dst, src_alpha, dst_alpha;
	};
	// Indexed by blend mode. Row 0 is a placeholder, as mode 0 turns blending off. Mode 7 keeps
	// the target colour and multiplies the alphas: source 0.5 over target 0.8 stores 0.4.
	static const row rows[8] = {
		{},
		{VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE,
			VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
		{VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE,
			VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
		{VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE},
		{VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
			VK_BLEND_FACTOR_ONE},
		{VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE},
		{VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR, VK_BLEND_FACTOR_DST_COLOR,
			VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR},
		{VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ZERO},
	};
	if (blend_mode >= 8)
		GFX_ABORT("Unsupported blend mode");
	VkPipelineColorBlendAttachmentState s{};
	s.blendEnable = blend_mode != 0;
	if (s.blendEnable)
	{
		s.srcColorBlendFactor = rows[blend_mode].src;
		s.dstColorBlendFactor = rows[blend_mode].dst;
		s.srcAlphaBlendFactor = rows[blend_mode].src_alpha;
		s.dstAlphaBlendFactor = rows[blend_mode].dst_alpha;
	}
	s.colorBlendOp = VK_BLEND_OP_ADD;
	s.alphaBlendOp = VK_BLEND_OP_ADD;
	// The mask bits go through unchanged, so they must follow Vulkan's order of red 1, green 2,
	// blue 4, alpha 8; a mask of 7 leaves alpha unwritten.
	s.colorWriteMask = color_mask & 0xF;
	return s;
}

bool GFX_vk_stencil_op(uint32_t stencil_op, VkStencilOpState& front, VkStencilOpState& back)
{
	struct row
	{
		VkCompareOp compare;
		VkStencilOp fail, pass, depth_fail;
	};
	static const row rows[9] = {
		{VK_COMPARE_OP_ALWAYS, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP},
		{VK_COMPARE_OP_ALWAYS, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_KEEP},
		{VK_COMPARE_OP_ALWAYS, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_KEEP},
		{VK_COMPARE_OP_ALWAYS, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE},
		{VK_COMPARE_OP_ALWAYS, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_ZERO},
		{VK_COMPARE_OP_ALWAYS, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_DECREMENT_AND_WRAP},
		{VK_COMPARE_OP_LESS, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP},
		{VK_COMPARE_OP_EQUAL, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP},
		{VK_COMPARE_OP_NOT_EQUAL, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP},
	};
	if (stencil_op >= 9)
		GFX_ABORT("Unhandled stencil op");
	// Front and back keep whatever the caller put there, so they must be initialised before the
	// call.
	if (stencil_op == 0)
		return true;
	// Masks and reference stay zero here because GFX_vk_dynamic_states leaves them to the command
	// buffer.
	front = VkStencilOpState{};
	front.failOp = rows[stencil_op].fail;
	front.passOp = rows[stencil_op].pass;
	front.depthFailOp = rows[stencil_op].depth_fail;
	front.compareOp = rows[stencil_op].compare;
	back = front;
	// Shadow volumes: back faces count up where front faces count down.
	if (stencil_op == 5)
		back.depthFailOp = VK_STENCIL_OP_INCREMENT_AND_WRAP;
	return stencil_op != 5;
}

bool GFX_vk_needs_depth_clamp(const gfx_graphics_pipeline_desc& desc, const gfx_rendering_pipeline_info& info)
{
	return desc.get(gfx_graphics_pipeline_desc::f_color_mask) == 0 || info.format(0) == 0;
}
