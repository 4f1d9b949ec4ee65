// Fixed-function pipeline state: ids, dynamic state, vertex input, blend and stencil tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/gfx/Vulkan/gfx_vk_pipeline_state.h"
#include "kit/death.h"

namespace {

using desc = gfx_graphics_pipeline_desc;

// Gives a description that writes all four colour channels and culls back faces, so two results
// differ only in the topology, depth mode and stencil arguments.
desc make(uint32_t prim, uint32_t depth_mode = 0, uint32_t stencil = 0)
{
	desc d;
	d.set(desc::f_primitive_type, prim);
	d.set(desc::f_depth_mode, depth_mode);
	d.set(desc::f_stencil_op, stencil);
	d.set(desc::f_color_mask, 0xF);
	d.set(desc::f_cull_face, 2);
	return d;
}

gfx_rendering_pipeline_info colour_and_depth_stencil()
{
	gfx_rendering_pipeline_info info;
	info.set_format(0, uint8_t(gfx_render_surface_format::rgba8));
	// The depth format goes in through the flags, apart from the numbered colour formats.
	info.set_flags(uint16_t(gfx_render_surface_format::depth24_stencil8));
	return info;
}

TEST(VkPipelineIds, ExtendedDynamicStateFoldsTopologyAndDepthStencil)
{
	const gfx_rendering_pipeline_info info = colour_and_depth_stencil();
	const uint32_t fmt = 0x3;  // a three-component position
	// Taking the description by value lets every call start from a fresh one. Only the last
	// argument decides whether topology, depth and stencil are folded.
	auto id = [&](desc d, bool eds) { return GFX_vk_pipeline_id(d, info, fmt, eds); };

	// Topology classes: 0 alone, 1 and 2, 3 to 5.
	EXPECT_EQ(id(make(4), true), id(make(3), true));
	EXPECT_EQ(id(make(5), true), id(make(3), true));
	EXPECT_EQ(id(make(2), true), id(make(1), true));
	EXPECT_NE(id(make(1), true), id(make(0), true));
	EXPECT_NE(id(make(4), false), id(make(3), false));
	// The low three bits hold the topology. Folding leaves the lowest member of the class there: 3
	// stands for 3 to 5, and 1 for 1 and 2.
	EXPECT_EQ(id(make(4), true) & 7u, 3u);
	EXPECT_EQ(id(make(2), true) & 7u, 1u);

	// Depth and stencil become draw state.
	EXPECT_EQ(id(make(3, 2, 5), true), id(make(3, 0, 0), true));
	// Bits 10 to 15 are clear once depth mode and stencil are set while drawing; without extended
	// dynamic state the same two descriptions need separate pipelines.
	EXPECT_EQ(id(make(3, 2, 5), true) & (0x3Fu << 10), 0u);
	EXPECT_NE(id(make(3, 2, 5), false), id(make(3, 0, 0), false));

	// The attribute word survives unless the shader reads no vertices.
	desc with_16bit = make(3);
	// The upper half of the value marks the attributes stored as 16-bit. It reaches the id while
	// the format word is nonzero, and is cleared when that word is 0, so shaders without vertex
	// input share a pipeline.
	with_16bit.value |= uint64_t(0x1) << 32;
	EXPECT_EQ(GFX_vk_pipeline_id(with_16bit, info, fmt, true) >> 32, 1u);
	EXPECT_EQ(GFX_vk_pipeline_id(with_16bit, info, 0, true) >> 32, 0u);
}

TEST(VkPipelineState, DynamicStates)
{
	const std::vector<VkDynamicState> base = GFX_vk_dynamic_states(false);
	ASSERT_EQ(base.size(), 7u);
	EXPECT_EQ(base.front(), VK_DYNAMIC_STATE_VIEWPORT);
	EXPECT_EQ(base.back(), VK_DYNAMIC_STATE_BLEND_CONSTANTS);
	const std::vector<VkDynamicState> eds = GFX_vk_dynamic_states(true);
	ASSERT_EQ(eds.size(), 12u);
	// The extended list keeps the seven base states in front and adds five, so a caller can rely
	// on the same order in both.
	EXPECT_TRUE(std::equal(base.begin(), base.end(), eds.begin()));
	EXPECT_EQ(eds[7], VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY);
	EXPECT_EQ(eds[11], VK_DYNAMIC_STATE_STENCIL_OP);
}

TEST(VkPipelineState, VertexAttributesPackIntoOneBinding)
{
	// Attributes 0..4 with 3, 2, 4, 1, 3 components; 1 and 4 stored as snorm16.
	const gfx_vk_vertex_input in = GFX_vk_vertex_input(0x31423, 0x10010);
	ASSERT_TRUE(in.has_binding);
	ASSERT_EQ(in.attributes.size(), 5u);
	struct expected
	{
		uint32_t location;
		VkFormat format;
		uint32_t offset;
	};
	// Offsets are running sums: 12 bytes for three floats, 4 for two snorm16 values, 16 for four
	// floats and 4 for one give 0, 12, 16, 32 and 36. The last attribute adds 8, for a stride of
	// 44. Attributes 3 and 4 go to locations 6 and 7, not to their own indexes.
	const expected want[] = {{0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, VK_FORMAT_R16G16_SNORM, 12},
		{2, VK_FORMAT_R32G32B32A32_SFLOAT, 16}, {6, VK_FORMAT_R32_SFLOAT, 32}, {7, VK_FORMAT_R16G16B16_SNORM, 36}};
	for (size_t i = 0; i < 5; ++i)
	{
		EXPECT_EQ(in.attributes[i].location, want[i].location) << i;
		EXPECT_EQ(in.attributes[i].format, want[i].format) << i;
		EXPECT_EQ(in.attributes[i].offset, want[i].offset) << i;
	}
	EXPECT_EQ(in.binding.stride, 44u);  // 6 bytes of snorm16 round up to 8

	// Without any components there is no binding at all, rather than a binding with stride 0.
	const gfx_vk_vertex_input none = GFX_vk_vertex_input(0, 0);
	EXPECT_FALSE(none.has_binding);
	EXPECT_TRUE(none.attributes.empty());
}

TEST(VkPipelineState, BlendTable)
{
	struct row
	{
		uint32_t mode;
		VkBlendFactor src, dst, src_alpha, dst_alpha;
	};
	// Alpha factors are listed apart from colour because they often differ: mode 3 adds colour
	// scaled by source alpha but keeps the target's alpha, and mode 7 keeps colour but multiplies
	// the two alphas.
	const row rows[] = {
		{1, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE,
			VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
		{2, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE,
			VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
		{3, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE},
		{4, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
			VK_BLEND_FACTOR_ONE},
		{5, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE},
		{6, VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR, VK_BLEND_FACTOR_DST_COLOR,
			VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR},
		{7, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ZERO},
	};
	for (const row& r : rows)
	{
		// Mask 0x5 has bits 0 and 2 set, which must come out as red and blue alone. A full mask
		// would not show a mix-up of the channels.
		const VkPipelineColorBlendAttachmentState s = GFX_vk_blend_attachment(r.mode, 0x5);
		EXPECT_TRUE(s.blendEnable) << r.mode;
		EXPECT_EQ(s.srcColorBlendFactor, r.src) << r.mode;
		EXPECT_EQ(s.dstColorBlendFactor, r.dst) << r.mode;
		EXPECT_EQ(s.srcAlphaBlendFactor, r.src_alpha) << r.mode;
		EXPECT_EQ(s.dstAlphaBlendFactor, r.dst_alpha) << r.mode;
		EXPECT_EQ(s.colorWriteMask, VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_B_BIT) << r.mode;
	}
	// Mode 0 turns blending off and is accepted; it is not one of the unknown modes.
	EXPECT_FALSE(GFX_vk_blend_attachment(0, 0xF).blendEnable);
}

TEST(VkPipelineState, StencilTable)
{
	struct row
	{
		uint32_t op;
		VkCompareOp compare;
		VkStencilOp fail, pass, front_depth_fail, back_depth_fail;
	};
	// Short names keep the table readable; the last two columns are apart because one row treats
	// the faces differently.
	const VkStencilOp K = VK_STENCIL_OP_KEEP, R = VK_STENCIL_OP_REPLACE;
	const row rows[] = {
		{1, VK_COMPARE_OP_ALWAYS, R, R, K, K},
		{2, VK_COMPARE_OP_ALWAYS, K, R, K, K},
		{3, VK_COMPARE_OP_ALWAYS, K, K, R, R},
		{4, VK_COMPARE_OP_ALWAYS, K, K, VK_STENCIL_OP_ZERO, VK_STENCIL_OP_ZERO},
		{5, VK_COMPARE_OP_ALWAYS, K, K, VK_STENCIL_OP_DECREMENT_AND_WRAP, VK_STENCIL_OP_INCREMENT_AND_WRAP},
		{6, VK_COMPARE_OP_LESS, K, K, K, K},
		{7, VK_COMPARE_OP_EQUAL, K, K, K, K},
		{8, VK_COMPARE_OP_NOT_EQUAL, K, K, K, K},
	};
	for (const row& r : rows)
	{
		VkStencilOpState front, back;
		// The result tells whether one state serves both faces. Only op 5 returns false, since it
		// decrements on front faces and increments on back faces when the depth test fails.
		EXPECT_EQ(GFX_vk_stencil_op(r.op, front, back), r.op != 5) << r.op;
		for (const VkStencilOpState* s : {&front, &back})
		{
			EXPECT_EQ(s->compareOp, r.compare) << r.op;
			EXPECT_EQ(s->failOp, r.fail) << r.op;
			EXPECT_EQ(s->passOp, r.pass) << r.op;
		}
		EXPECT_EQ(front.depthFailOp, r.front_depth_fail) << r.op;
		EXPECT_EQ(back.depthFailOp, r.back_depth_fail) << r.op;
	}
}

// Clamping is wanted when no colour can be written, either because the pass has no colour format
// or because the mask is 0. A colour target with a full mask turns it off.
TEST(VkPipelineState, DepthClampWithoutColour)
{
	gfx_rendering_pipeline_info depth_only;
	depth_only.set_flags(uint16_t(gfx_render_surface_format::depth32f));
	EXPECT_TRUE(GFX_vk_needs_depth_clamp(make(3), depth_only));
	EXPECT_FALSE(GFX_vk_needs_depth_clamp(make(3), colour_and_depth_stencil()));
	desc no_mask = make(3);
	no_mask.set(desc::f_color_mask, 0);
	EXPECT_TRUE(GFX_vk_needs_depth_clamp(no_mask, colour_and_depth_stencil()));
}

TEST(VkPipelineState, UnknownValuesAreFatal)
{
	struct row
	{
		std::function<void()> fn;
		const char* text;
	};
	// The values lie just outside the accepted ranges: topologies end at 5, blend modes at 7 and
	// stencil ops at 8. In the vertex word, 5 asks for five components where an attribute has at
	// most four.
	const row rows[] = {
		{[] { GFX_vk_primitive_topology(6); }, "Unknown primitive topology type"},
		{[] { GFX_vk_cull_mode_flags(3); }, "Unknown cull face"},
		{[] { GFX_vk_blend_attachment(8, 0xF); }, "Unsupported blend mode"},
		{[] { VkStencilOpState f, b; GFX_vk_stencil_op(9, f, b); }, "Unhandled stencil op"},
		{[] { GFX_vk_vertex_input(0x5, 0); }, "Components out of range"},
	};
	for (const row& r : rows)
		EXPECT_DEATH((skv_test::show_alerts_on_stderr(), r.fn()), r.text);
	// The neighbours of the refused values still work, so the fatal checks are not one too strict.
	EXPECT_EQ(GFX_vk_primitive_topology(5), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN);
	EXPECT_EQ(GFX_vk_cull_mode_flags(2), VkCullModeFlags(VK_CULL_MODE_BACK_BIT));
}

} // namespace
