/*
 * Pins down the packed values and text forms of vertex formats and graphics pipeline descriptors.
 * A vertex format holds an element count per attribute in its low half and an element type per
 * attribute in its high half. A pipeline descriptor packs its state fields below bit 32 and the
 * vertex component types above. Allowed states expand into lists of descriptors, and canonical()
 * reduces a descriptor to what matters for the given attachments.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/gfx/gfx_pipeline_desc.h"
#include "core/gfx/gfx_vertex_format.h"

// Each attribute's size is rounded up to 4 bytes before it is added to the stride. Three int16
// values take 6 bytes and count as 8, so gfx_16_v3_n3_t2 gives 8 + 8 + 4 = 20. In the unnamed
// type's row, 3 bytes count as 4.
TEST(GfxVertexFormat, StridesAndTextForms)
{
	struct
	{
		gfx_vertex_format format;
		uint32_t stride;
		const char* text;
		const char* layout;
	} cases[] = {
		{gfx_fmt_none, 0, "", "<none>"},
		{gfx_v2, 8, "v=float32[2]_", "v2"},
		{gfx_v3_t2, 20, "v=float32[3]_t0=float32[2]_", "v3_t2"},
		{gfx_v3_c4_t2, 36, "v=float32[3]_c=float32[4]_t0=float32[2]_", "v3_c4_t2"},
		{gfx_v3_n3_c4, 40, "v=float32[3]_n=float32[3]_c=float32[4]_", "v3_n3_c4"},
		{gfx_v3_n3_t2, 32, "v=float32[3]_n=float32[3]_t0=float32[2]_", "v3_n3_t2"},
		{gfx_16_v3_n2_t2, 16, "v=int16[3]_n=int16[2]_t0=int16[2]_", "v3_n2_t2"},
		{gfx_16_v3_n3_t2, 20, "v=int16[3]_n=int16[3]_t0=int16[2]_", "v3_n3_t2"},
		// t0 float32 and t1 int16; every attribute present, so no trailing underscore.
		{gfx_vertex_format(0x0001000000022111ull), 4 + 4 + 4 + 8 + 4, "v=float32[1]_n=float32[1]_c=float32[1]_t0=float32[2]_t1=int16[2]",
			"v1_n1_c1_t2_tt2"},
		{gfx_vertex_format(0x20), 8, "n=float32[2]_", "v0_n2"},
		// An element type without a name counts one byte.
		{gfx_vertex_format(0x0000000500000003ull), 4, "v=?[3]_", "v3"},
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(c.format.stride(), c.stride) << c.text;
		EXPECT_EQ(c.format.to_string(), c.text);
		EXPECT_EQ(c.format.layout().to_string(), c.layout) << c.text;
	}
	// The component types are listed for all five attributes, even for c and t1, which this format
	// lacks.
	EXPECT_EQ(gfx_16_v3_n3_t2.components().to_string(), "v=int16/n=int16/c=int16/t0=int16/t1=int16");
	EXPECT_EQ(gfx_v3.components().to_string(), "v=float32/n=float32/c=float32/t0=float32/t1=float32");
	// A layout keeps the element counts and drops the types, so the int16 and float32 variants
	// compare equal.
	EXPECT_EQ(gfx_16_v3_n3_t2.layout(), gfx_v3_n3_t2.layout());
}

namespace {

// The parameters are raw field values, so the expected numbers below do not depend on the enum
// names. The component types go into the constructor because they occupy the upper 32 bits.
gfx_graphics_pipeline_desc make_desc(uint32_t prim, uint32_t cull, uint32_t blend, uint32_t depth, uint32_t stencil,
	uint32_t polygon, uint32_t color, uint32_t alpha, uint32_t components = 0)
{
	using d = gfx_graphics_pipeline_desc;
	d out(uint64_t(components) << 32);
	out.set(d::f_primitive_type, prim);
	out.set(d::f_cull_face, cull);
	out.set(d::f_blend_mode, blend);
	out.set(d::f_depth_mode, depth);
	out.set(d::f_stencil_op, stencil);
	out.set(d::f_polygon_mode, polygon);
	out.set(d::f_color_mask, color);
	out.set(d::f_alpha_mask, alpha);
	return out;
}

// Allows exactly one value per field and so expands to one descriptor. Tests add further values to
// widen a single field at a time.
gfx_graphics_pipeline_allowed_state single(uint32_t components = 0)
{
	gfx_graphics_pipeline_allowed_state s;
	s.add_primitive_type(gfx_prim_triangles);
	s.add_cull_face(gfx_cull_none);
	s.add_blend_mode(gfx_blend_blend);
	s.add_depth_mode(gfx_depth_none);
	s.add_stencil_op(gfx_stencil_none);
	s.add_polygon_mode(gfx_polygon_fill);
	s.add_color_mask(gfx_color_mask_rgba);
	s.add_alpha_mask(gfx_alpha_mask_none);
	s.set_vertex_components(gfx_vertex_components(components));
	return s;
}

} // namespace

// The expected value is 3 | 2 << 3 | 1 << 5 | 15 << 17: primitive type, cull face, blend mode and
// colour mask, with the other fields zero.
TEST(GfxPipelineDesc, PacksFieldsLikeTheCommandBufferDefault)
{
	// triangles, back-face culling, blend, all colour channels: the command buffer's reset state.
	EXPECT_EQ(make_desc(3, 2, 1, 0, 0, 0, 15, 0).value, 0x1E0033u);
}

TEST(GfxPipelineDesc, ExpansionOrder)
{
	std::vector<gfx_graphics_pipeline_desc> out;
	// 0x11 makes v and n int16, and every expanded descriptor must carry it along unchanged.
	auto s = single(0x11);
	s.add_depth_mode(gfx_depth_test);
	s.add_depth_mode(gfx_depth_test_and_write);
	s.build_all_descriptors(out);
	ASSERT_EQ(out.size(), 3u);
	for (uint32_t i = 0; i < 3; ++i)
		EXPECT_EQ(out[i], make_desc(3, 0, 1, i, 0, 0, 15, 0, 0x11));

	// Two primitive types times two colour masks give four descriptors. Values come out in
	// ascending order, not in the order added: lines (1) precede triangles (3), and the colour
	// mask varies faster than the primitive type. The three earlier results are replaced.
	s = single();
	s.add_primitive_type(gfx_prim_lines);
	s.add_color_mask(gfx_color_mask_rgb);
	s.build_all_descriptors(out);
	EXPECT_EQ(out, (std::vector<gfx_graphics_pipeline_desc>{make_desc(1, 0, 1, 0, 0, 0, 7, 0),
					   make_desc(1, 0, 1, 0, 0, 0, 15, 0), make_desc(3, 0, 1, 0, 0, 0, 7, 0),
					   make_desc(3, 0, 1, 0, 0, 0, 15, 0)}));

	// Appending keeps what was there; the filtered form keeps the order.
	single().append_all_descriptors(out);
	ASSERT_EQ(out.size(), 5u);
	EXPECT_EQ(out[0], make_desc(1, 0, 1, 0, 0, 0, 7, 0));
	EXPECT_EQ(out[4], make_desc(3, 0, 1, 0, 0, 0, 15, 0));
	// The predicate keeps the descriptors for which it returns true, here two of the four, and the
	// five entries already in out are discarded.
	s.build_all_descriptors(out, [](gfx_graphics_pipeline_desc d) {
		return d.get(gfx_graphics_pipeline_desc::f_color_mask) == gfx_color_mask_rgba;
	});
	EXPECT_EQ(out, (std::vector<gfx_graphics_pipeline_desc>{make_desc(1, 0, 1, 0, 0, 0, 15, 0),
					   make_desc(3, 0, 1, 0, 0, 0, 15, 0)}));

	// One empty mask: nothing at all.
	gfx_graphics_pipeline_allowed_state no_cull;
	// Adding the value 0 allows that value, which differs from adding nothing. Only the cull face
	// is left without a value, so the product of choices is zero and the old contents of out are
	// cleared as well.
	no_cull.add_primitive_type(gfx_prim_triangles);
	no_cull.add_blend_mode(0);
	no_cull.add_depth_mode(0);
	no_cull.add_stencil_op(0);
	no_cull.add_polygon_mode(0);
	no_cull.add_color_mask(15);
	no_cull.add_alpha_mask(0);
	no_cull.build_all_descriptors(out);
	EXPECT_TRUE(out.empty());

	s.clear();
	EXPECT_EQ(s.get_mask(gfx_graphics_pipeline_desc::f_primitive_type), 0u);
}

// State that cannot take effect is set to zero, so descriptors that differ only there become
// equal.
TEST(GfxPipelineDesc, Canonical)
{
	using F = gfx_render_surface_format;
	struct
	{
		gfx_graphics_pipeline_desc in;
		F color, depth;
		// read_only lowers depth mode 2 to 1, keep_alpha preserves the alpha mask that is
		// otherwise cleared, and drop clears the vertex component types.
		bool read_only, keep_alpha, drop;
		gfx_graphics_pipeline_desc want;
	} cases[] = {
		// Lines need no culling or polygon mode.
		{make_desc(2, 2, 1, 1, 0, 1, 15, 0), F::rgba8, F::depth32f, false, false, false,
			make_desc(2, 0, 1, 1, 0, 0, 15, 0)},
		// No colour attachment: no blending or colour mask.
		{make_desc(3, 2, 1, 1, 0, 0, 15, 0), F::none, F::depth32f, false, false, false, make_desc(3, 2, 0, 1, 0, 0, 0, 0)},
		{make_desc(3, 2, 1, 0, 0, 0, 15, 1), F::rgba8, F::none, false, true, false, make_desc(3, 2, 1, 0, 0, 0, 15, 1)},
		{make_desc(3, 2, 1, 0, 0, 0, 15, 1), F::rgba8, F::none, false, false, false, make_desc(3, 2, 1, 0, 0, 0, 15, 0)},
		// Stencil-only formats: depth mode gone, stencil op kept.
		{make_desc(3, 0, 1, 2, 5, 0, 15, 0), F::rgba8, F::stencil8, false, false, false,
			make_desc(3, 0, 1, 0, 5, 0, 15, 0)},
		{make_desc(3, 0, 1, 2, 5, 0, 15, 0), F::rgba8, F::x24_stencil8, false, false, false,
			make_desc(3, 0, 1, 0, 5, 0, 15, 0)},
		// Depth without stencil: stencil op gone; read-only depth cannot write.
		{make_desc(3, 0, 1, 2, 5, 0, 15, 0), F::rgba8, F::depth32f_x8, true, false, false,
			make_desc(3, 0, 1, 1, 0, 0, 15, 0)},
		{make_desc(3, 0, 1, 1, 5, 0, 15, 0), F::rgba8, F::depth24_stencil8, true, false, false,
			make_desc(3, 0, 1, 1, 5, 0, 15, 0)},
		{make_desc(3, 0, 1, 2, 0, 0, 15, 0, 0x101), F::rgba8, F::depth16, false, false, false,
			make_desc(3, 0, 1, 2, 0, 0, 15, 0, 0x101)},
		{make_desc(3, 0, 1, 2, 0, 0, 15, 0, 0x101), F::rgba8, F::depth16, false, false, true,
			make_desc(3, 0, 1, 2, 0, 0, 15, 0)},
	};
	// Counts the rows so that a failure prints the index of its case.
	int i = 0;
	for (const auto& c : cases)
		EXPECT_EQ(c.in.canonical(c.color, c.depth, c.read_only, c.keep_alpha, c.drop).value, c.want.value) << i++;
}

TEST(GfxPipelineDesc, TextForm)
{
	// The colour mask 11 is binary 1011, with red in the lowest bit, so blue is absent and the
	// text is rga. Component value 0x10 sets only the second type, n, to int16.
	EXPECT_EQ(make_desc(4, 1, 7, 2, 8, 1, 11, 1, 0x10).to_string(),
		"primitive_type: triangle_strip\ncull_face: front\nblend_mode: replace_alpha\ndepth_mode: test_and_write\n"
		"stencil_op: test_ref_is_neq\npolygon_mode: line\ncolor_mask: rga\nalpha_mask: alpha_to_coverage\n"
		"vertex_components: v=float32/n=int16/c=float32/t0=float32/t1=float32\n");
	// Zero fields are still printed, and each has a name of its own.
	EXPECT_EQ(make_desc(0, 0, 0, 0, 0, 0, 0, 0).to_string(),
		"primitive_type: points\ncull_face: none\nblend_mode: none\ndepth_mode: none\nstencil_op: none\n"
		"polygon_mode: fill\ncolor_mask: none\nalpha_mask: none\n"
		"vertex_components: v=float32/n=float32/c=float32/t0=float32/t1=float32\n");
}
