// The legacy 2D and 3D drawing states on the fake backend: what each state object sets and binds,
// the variant a render target selects, the 2D clip-plane block, and the pipeline builds that
// start-up and later render passes request.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_registrations.h"
#include "core/OGL/kz_draw.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_drain.h"
#include "core/types/UTL_stat.h"
#include "core/ui/rp_watch.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"

namespace {

using skv_test::fake_shader_module;
using skv_test::fake_update_template;

// Checks the legacy 2D and 3D drawing states without a GPU, by reading the records they leave in a
// fake command buffer and the pipeline requests they leave in fake shader modules. The fixture
// makes the fake device current, sets up immediate mode and pushes the command buffer; a test then
// calls init() before it invokes any state. Builds finish only when the fixture tells the fake
// modules to finish them. The state lists and modules are process-wide, so each test has to leave
// them as it found them.
gfx_rendering_pipeline_info legacy_target(uint8_t format)
{
	gfx_rendering_pipeline_info info = 0x0300000000000000ull;
	info.set_format(0, format);
	return info;
}

// A fake device with both modules made, the framework's pass registry installed and a command
// buffer outside any pass.
class OglLegacyShader : public testing::Test
{
protected:
	// The device has to be current before immediate mode is set up, and the command buffer has to
	// be pushed before a state is invoked, since that is where the states write their records.
	void SetUp() override
	{
		rp_watch_reset_for_tests();
		m_saved_subscriber = OGL_set_offscreen_subscriber(&subscribe_to_offscreen_category);
		gfx_logical_device::set_tls_device(&device);
		GFX_immediate_mode_init();
		device.push_command_buffer(&cb);
	}
	void TearDown() override
	{
		// The modules are released while their accessors can still be asked for them, ahead of the
		// reset. The rest is then undone with the device still current until immediate mode has
		// shut down.
		for (gfx_shader_module* m : {OGL_legacy_2d_module(), OGL_legacy_3d_module()})
			if (m)
				m->release();
		OGL_legacy_shader_reset_for_tests();
		device.pop_command_buffer();
		GFX_immediate_mode_shutdown();
		gfx_logical_device::set_tls_device(nullptr);
		OGL_set_offscreen_subscriber(m_saved_subscriber);
		rp_watch_reset_for_tests();
	}

	// Start-up with the given passes already registered; the builds complete at once.
	void init(const std::vector<std::pair<offscreen_category, gfx_render_pass*>>& passes = {})
	{
		// The passes are registered before the shaders start, so the start-up builds find them
		// already there. finish() has to come before the drain, because the fake modules complete
		// their builds in that call and the drain waits for the group.
		UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
		for (auto& [mask, pass] : passes)
			add_offscreen_rps(mask, offscreen_pass_list{pass}, "test", group.get(), true);
		OGL_legacy_shader_init(group.get());
		finish();
		UTL_drain_until_group_done_and_release(std::move(group));
	}
	// The opposite order to init(): the states exist already, so registering the pass is what
	// triggers their build requests.
	void add_pass(offscreen_category mask, gfx_render_pass* pass)
	{
		UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
		add_offscreen_rps(mask, offscreen_pass_list{pass}, "later", group.get(), true);
		finish();
		UTL_drain_until_group_done_and_release(std::move(group));
	}
	void finish()
	{
		flat()->finish_builds();
		depth()->finish_builds();
	}
	gfx_object_handle<gfx_render_pass> pass(const char* name, uint8_t format)
	{
		return gfx_object_handle<gfx_render_pass>::adopt(new gfx_render_pass(&device, name, legacy_target(format)));
	}

	static fake_shader_module* flat() { return static_cast<fake_shader_module*>(OGL_legacy_2d_module()); }
	static fake_shader_module* depth() { return static_cast<fake_shader_module*>(OGL_legacy_3d_module()); }
	// Sums the pipeline descriptions of the requests from index from onwards. Taking
	// requests.size() as a mark before an action and passing it here afterwards counts what that
	// action added.
	static size_t descriptions(const fake_shader_module* m, size_t from = 0)
	{
		size_t n = 0;
		for (size_t i = from; i < m->requests.size(); ++i)
			n += m->requests[i].pipelines.size();
		return n;
	}

	// The shader of the last bind record.
	const fake_shader_module::fake_shader* bound() const
	{
		// Searches from the newest record backwards, with the opcode in each record's first word.
		// The result is null when no shader has been bound, so callers check it before use or rely
		// on a state having just run.
		for (size_t i = cb.records.size(); i-- > 0;)
			if (cb.records[i][0] == gfx_op_bind_shader)
				return static_cast<const fake_shader_module::fake_shader*>(cb.record<gfx_command_bind_shader>(i).shader);
		return nullptr;
	}
	// The value of the last record of the type (a flag's as 0 or 1, 0 for other records), or -1.
	template <class R>
	int64_t last_value() const
	{
		// The newest record wins. Because -1 means that none was found, a test can tell a state
		// that switches something off, which gives 0, from one that never touches it. Records with
		// neither an enabled nor a value member give 0, which just proves that they exist.
		for (size_t i = cb.records.size(); i-- > 0;)
			if (cb.records[i][0] == R::k_opcode)
			{
				const R r = cb.record<R>(i);
				if constexpr (requires { r.enabled; })
					return r.enabled ? 1 : 0;
				else if constexpr (requires { r.value; })
					return r.value;
				else
					return 0;
			}
		return -1;
	}
	static std::pair<float, float> photometric_attribute()
	{
		// Attribute 11 carries a pair: (1, 0) asks for photometric rescaling and (0, 1) asks for
		// none.
		const float* v = GFX_get_immediate_attribute_data()[11];
		return {v[0], v[1]};
	}
	// The clip-plane block as last written through the 2D layout's clip-plane set.
	struct clip_block
	{
		float planes[4][4];
		int32_t enabled;
	};
	clip_block last_clip_block() const
	{
		gfx_shader_specialization_info info;
		// The values are, in order, texture units, gamma, alpha test and photometric. This picks
		// the untextured variant with gamma on, the one a plain 2D state binds outside a pass.
		info.specializations = {0, 1, 0, 0};
		auto* t = static_cast<fake_update_template*>(
			OGL_legacy_2d_module()->get_pipeline_layout(info, nullptr).templates[1].get());
		clip_block out{};
		// With nothing written yet the caller gets a zeroed block, whose enabled field reads as 0.
		if (!t || t->buffer_refs.empty())
			return out;
		// The newest update holds the current block. In the fake, the buffer handle is a host
		// address, so adding the offset gives memory that can be copied from directly.
		const gfx_memory_ref ref = t->buffer_refs.back().at(0);
		std::memcpy(&out, reinterpret_cast<const uint8_t*>(uintptr_t(ref.buffer)) + ref.offset, sizeof(out));
		return out;
	}

	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	OGL_offscreen_subscribe_fn m_saved_subscriber = nullptr;
};

// Runs all 18 states, 8 flat and 10 with depth, against a table of what each should record. The
// table also fixes the list order, which the request indexes in the start-up test depend on.
TEST_F(OglLegacyShader, EveryStateSetsItsBlendDepthAndVariantOutsideAPass)
{
	init();
	struct row
	{
		const void* object;
		bool two_d;
		bool blend;
		// Depth mode 0 is no test, 1 is the depth test and 2 is used by the write-masked states.
		// The units and alpha_test columns go straight into the expected specialization values.
		uint32_t depth, units, alpha_test;
		bool points;
	};
	// In list order, head first; outside a pass GAMMA is 1, PHOTOMETRIC_AWARE 0 (2D) or 1 (3D).
	const row rows[] = {
		{&OGL_setstate_2d_points, true, true, 0, 0, 0, true},
		{&OGL_setstate_2d_multitex, true, true, 0, 2, 0, false},
		{&OGL_setstate_2d_notex_ztest, true, true, 1, 0, 0, false},
		{&OGL_setstate_2d_tex_ztest, true, true, 1, 1, 0, false},
		{&OGL_setstate_2d_notex_noblend, true, false, 0, 0, 0, false},
		{&OGL_setstate_2d_notex, true, true, 0, 0, 0, false},
		{&OGL_setstate_2d_tex_noblend, true, false, 0, 1, 0, false},
		{&OGL_setstate_2d_tex, true, true, 0, 1, 0, false},
		{&OGL_setstate_3d_points, false, true, 0, 0, 0, true},
		{&OGL_setstate_3d_tex_depthmasked, false, true, 2, 1, 1, false},
		{&OGL_setstate_3d_notex_writemask_blend, false, true, 2, 0, 0, false},
		{&OGL_setstate_3d_notex_writemask_noblend, false, false, 2, 0, 0, false},
		{&OGL_setstate_3d_notex_ztest, false, true, 1, 0, 0, false},
		{&OGL_setstate_3d_tex_ztest, false, true, 1, 1, 0, false},
		{&OGL_setstate_3d_notex_noblend, false, false, 0, 0, 0, false},
		{&OGL_setstate_3d_notex, false, true, 0, 0, 0, false},
		{&OGL_setstate_3d_tex, false, true, 0, 1, 0, false},
		{&OGL_setstate_3d_tex_noblend, false, false, 0, 1, 0, false},
	};
	std::vector<const void*> list;
	// Both lists are linked through next and joined here with the 2D states first, so list[8] is
	// the head of the 3D list.
	for (const OGL_legacy_shader_2d* s = OGL_legacy_shader_2d::s_shaders; s; s = s->next)
		list.push_back(s);
	for (const OGL_legacy_shader_3d* s = OGL_legacy_shader_3d::s_shaders; s; s = s->next)
		list.push_back(s);
	ASSERT_EQ(list.size(), std::size(rows));

	for (size_t i = 0; i < std::size(rows); ++i)
	{
		const row& r = rows[i];
		SCOPED_TRACE(i);
		EXPECT_EQ(list[i], r.object);
		// The table stores untyped pointers, so two_d must match the object's real type for this
		// cast to be valid.
		if (r.two_d)
			(*static_cast<const OGL_legacy_shader_2d*>(r.object))();
		else
			(*static_cast<const OGL_legacy_shader_3d*>(r.object))();
		EXPECT_EQ(last_value<gfx_command_set_blend_enabled>(), r.blend ? 1 : 0);
		EXPECT_EQ(last_value<gfx_command_set_depth_mode>(), int64_t(r.depth));
		const auto* shader = bound();
		ASSERT_NE(shader, nullptr);
		EXPECT_EQ(shader->m_module, r.two_d ? OGL_legacy_2d_module() : OGL_legacy_3d_module());
		// For example, the multitextured 2D state gives {2, 1, 0, 0} and the depth-masked 3D state
		// gives {1, 1, 1, 1}.
		EXPECT_EQ(shader->values, (std::vector<uint32_t>{r.units, 1, r.alpha_test, r.two_d ? 0u : 1u}));
		EXPECT_EQ(shader->points, r.points);
	}
}

// The fixed alpha modes record their own blend mode. For the two alpha test modes the expected -1
// means that no blend mode is recorded, so whatever the caller chose stays in force.
TEST_F(OglLegacyShader, FixedBlendModesAndTheAlphaTestChooseTheirDeviceState)
{
	init();
	const struct
	{
		ogl_al_mode alpha;
		int64_t blend_enabled, blend_mode;
		uint32_t alpha_test;
	} rows[] = {
		{al_nightvision, 1, gfx_blend_constant_color_nightvision, 0},
		{al_replace_alpha, 1, gfx_blend_replace_alpha, 0},
		{al_add, 1, gfx_blend_add, 0},
		{al_test, 0, -1, 1},
		{al_blend_test, 1, -1, 1},
	};
	for (const auto& r : rows)
	{
		SCOPED_TRACE(r.alpha);
		// The constructor puts the new object at the head of the process-wide list. It lives on
		// the stack, so the head has to move back to next before this iteration ends, or the list
		// would point at a dead object.
		const OGL_legacy_shader_2d state(0, r.alpha, gfx_depth_none, ogl_prims_triangles, 1);
		OGL_legacy_shader_2d::s_shaders = state.next;  // the process-wide list stays as it was
		// Without this, a blend mode recorded by the row before would still be found and the rows
		// that expect -1 would fail.
		cb.records.clear();
		state();
		EXPECT_EQ(last_value<gfx_command_set_blend_enabled>(), r.blend_enabled);
		EXPECT_EQ(last_value<gfx_command_set_blend_mode>(), r.blend_mode);
		EXPECT_EQ(bound()->values, (std::vector<uint32_t>{0, 1, r.alpha_test, 0}));
	}
}

TEST(OglLegacyShaderConfig, PrimitiveSetsAndAlphaModesChooseTheAllowedStates)
{
	using f = gfx_graphics_pipeline_desc;
	// Turns enumerator values into a mask with one bit each, the form get_mask() returns. Values 1
	// and 3, for instance, give binary 1010. Each value has to be below 32 for the shift to be
	// defined.
	const auto bits = [](std::initializer_list<uint32_t> values) {
		uint32_t m = 0;
		for (uint32_t v : values)
			m |= 1u << v;
		return m;
	};
	// Plain blending allows two blend modes, blend and additive, since the caller may pick either
	// at draw time. The other modes allow exactly one, which keeps the number of pipelines built
	// ahead of time down.
	const struct
	{
		ogl_al_mode alpha;
		ogl_primitive_set prims;
		uint32_t types, blends;
	} rows[] = {
		{al_none, ogl_prims_points, bits({gfx_prim_points}), bits({gfx_blend_none})},
		{al_blend, ogl_prims_lines, bits({gfx_prim_lines, gfx_prim_line_strip}),
			bits({gfx_blend_blend, gfx_blend_additive})},
		{al_test, ogl_prims_triangles, bits({gfx_prim_triangles, gfx_prim_triangle_strip}), bits({gfx_blend_none})},
		{al_blend_test, ogl_prims_lines_and_triangles,
			bits({gfx_prim_lines, gfx_prim_line_strip, gfx_prim_triangles, gfx_prim_triangle_strip}),
			bits({gfx_blend_blend, gfx_blend_additive})},
		{al_nightvision, ogl_prims_lines, bits({gfx_prim_lines, gfx_prim_line_strip}),
			bits({gfx_blend_constant_color_nightvision})},
		{al_replace_alpha, ogl_prims_lines, bits({gfx_prim_lines, gfx_prim_line_strip}), bits({gfx_blend_replace_alpha})},
		{al_add, ogl_prims_lines, bits({gfx_prim_lines, gfx_prim_line_strip}), bits({gfx_blend_add})},
	};
	for (const auto& r : rows)
	{
		const gfx_graphics_pipeline_allowed_state s =
			OGL_legacy_shader_config(0, r.alpha, gfx_depth_none, r.prims, 1).allowed_state();
		EXPECT_EQ(s.get_mask(f::f_primitive_type), r.types) << r.prims;
		EXPECT_EQ(s.get_mask(f::f_blend_mode), r.blends) << r.alpha;
	}
}

TEST_F(OglLegacyShader, TheTargetFormatSelectsGammaAndPhotometricVariants)
{
	init();
	// Inside a pass the states read the target's format instead of using the defaults they fall
	// back on outside one.
	cb.set_pass(true, false);
	struct target
	{
		uint8_t format;
		uint32_t gamma, photometric;
	};
	// unorm rgba8, srgba8, bgra8, sbgra8, rg16f, rgba16f
	for (const target& t : {target{1, 0, 0}, target{13, 1, 0}, target{6, 0, 0}, target{36, 1, 0},
			 target{19, 1, 1}, target{20, 1, 1}})
	{
		SCOPED_TRACE(int(t.format));
		cb.set_rendering_info(legacy_target(t.format));
		OGL_setstate_2d_tex();
		// The sRGB format 13 gives {1, 1, 0, 0} with the attribute pair (0, 1). The half-float
		// format 20 gives {1, 1, 0, 1} with the pair (1, 0).
		EXPECT_EQ(bound()->values, (std::vector<uint32_t>{1, t.gamma, 0, t.photometric}));
		const float x = float(t.photometric);
		EXPECT_EQ(photometric_attribute(), std::make_pair(x, 1.0f - x));
	}

	// Inhibited, an rgba16f target keeps the photometric variant but is told not to rescale.
	OGL_legacy_shader_inhibit_photometric(true);
	// The loop ended on format 20, which is still set. The bound variant therefore stays the same
	// as in the last round, and only the attribute changes from (1, 0) to (0, 1).
	OGL_setstate_2d_tex();
	EXPECT_EQ(bound()->values, (std::vector<uint32_t>{1, 1, 0, 1}));
	EXPECT_EQ(photometric_attribute(), std::make_pair(0.0f, 1.0f));
	OGL_setstate_3d_notex();
	EXPECT_EQ(photometric_attribute(), std::make_pair(0.0f, 1.0f));
}

TEST_F(OglLegacyShader, ClipPlanesGoToEyeSpaceAndFallBackWhenTheModelviewIsSingular)
{
	init();
	skv_test::drawing_state state;

	// A 2D state with no block yet writes "off" and binds the set.
	OGL_setstate_2d_notex();
	EXPECT_EQ(last_clip_block().enabled, 0);
	// A descriptor set bind has no flag or value to read, so it counts as 0 when present and -1
	// when absent; the check is that one was recorded.
	EXPECT_GE(last_value<gfx_command_bind_descriptor_set>(), 0);

	float a[4] = {1, 0, 0, -5};	 // x >= 5
	float b[4] = {0, 1, 0, 0};
	float c[4] = {0, 0, 1, 0};
	float d[4] = {0, 0, 0, 1};
	float* planes[4] = {a, b, c, d};

	// Modelview moves x by 10: the eye-space plane is x >= 15.
	OGL_LoadIdentity();
	OGL_Translatef(10, 0, 0);
	// The planes are converted with the modelview in force at this call, so the matrix has to be
	// set up first. Eye space x is the old x plus 10, so x - 5 >= 0 becomes x - 15 >= 0 and the
	// last coefficient goes from -5 to -15.
	OGL_set_legacy2d_clip_planes(planes);
	clip_block block = last_clip_block();
	EXPECT_EQ(block.enabled, 1);
	EXPECT_FLOAT_EQ(block.planes[0][0], 1.0f);
	EXPECT_FLOAT_EQ(block.planes[0][3], -15.0f);
	// The fourth plane has no direction, only a constant, and a translation leaves it alone.
	EXPECT_FLOAT_EQ(block.planes[3][3], 1.0f);

	// A singular modelview has no inverse: the planes are written as given.
	OGL_LoadIdentity();
	// Scaling by zero collapses all three axes, so the determinant is 0 and no inverse exists.
	OGL_Scalef(0, 0, 0);
	OGL_set_legacy2d_clip_planes(planes);
	block = last_clip_block();
	EXPECT_EQ(block.enabled, 1);
	for (int i = 0; i < 4; ++i)
		for (int k = 0; k < 4; ++k)
			EXPECT_EQ(block.planes[i][k], planes[i][k]) << i << "," << k;

	// A null pointer turns clipping off by writing a new block with enabled at 0.
	OGL_set_legacy2d_clip_planes(nullptr);
	EXPECT_EQ(last_clip_block().enabled, 0);
}

TEST_F(OglLegacyShader, StartUpAndLaterPassesRequestEveryAllowedState)
{
	auto ui = pass("ui", 1);
	// The pass is registered before start-up here, so these requests come from the shaders' own
	// initialisation.
	init({{offscreen_category_ui, ui.get()}});

	// One request per object for the ui pass, 640 descriptions for 2D and 736 for 3D (the depth-masked state also without alpha writes).
	ASSERT_EQ(flat()->requests.size(), 8u);
	ASSERT_EQ(depth()->requests.size(), 10u);
	EXPECT_EQ(descriptions(flat()), 640u);
	EXPECT_EQ(descriptions(depth()), 736u);
	// Head first: points (32), then ... notex is the sixth (128).
	EXPECT_EQ(flat()->requests[0].pipelines.size(), 32u);
	// Requests follow the list order, so index 5 is the plain untextured state, the sixth 2D row
	// of the table in the first test.
	EXPECT_EQ(flat()->requests[5].pipelines.size(), 128u);
	EXPECT_TRUE(flat()->requests[0].specialization.variant);
	EXPECT_EQ(flat()->requests[0].rendering_infos, (std::vector<gfx_rendering_pipeline_info>{legacy_target(1)}));
	for (const auto& r : flat()->requests)
		EXPECT_EQ(r.owner, nullptr);

	// A ui pass registered later gets every build again, for its own target.
	const size_t flat_before = flat()->requests.size(), depth_before = depth()->requests.size();
	auto later = pass("later ui", 20);
	add_pass(offscreen_category_ui, later.get());
	EXPECT_EQ(descriptions(flat(), flat_before), 640u);
	EXPECT_EQ(descriptions(depth(), depth_before), 736u);
	// The last 2D request belongs to the textured state at the tail of the list: one unit, no
	// alpha test, and gamma and photometric both on because the pass targets format 20.
	EXPECT_EQ(flat()->requests.back().specialization.specializations, (std::vector<uint32_t>{1, 1, 0, 1}));

	// A tonemap pass is drawn into only by the 2D notex and tex states.
	const size_t flat_mark = flat()->requests.size(), depth_mark = depth()->requests.size();
	auto tonemap = pass("tonemap", 1);
	add_pass(offscreen_category_tonemap, tonemap.get());
	// Two requests, the untextured state first and then the textured one, again in list order.
	// Format 1 selects neither gamma nor photometric, so only the unit count differs between their
	// values.
	ASSERT_EQ(flat()->requests.size(), flat_mark + 2);
	EXPECT_EQ(depth()->requests.size(), depth_mark);
	EXPECT_EQ(flat()->requests[flat_mark].specialization.specializations, (std::vector<uint32_t>{0, 0, 0, 0}));
	EXPECT_EQ(flat()->requests[flat_mark + 1].specialization.specializations, (std::vector<uint32_t>{1, 0, 0, 0}));
	// The untextured state alone had 128 descriptions for the ui pass, and two requests of that
	// size make 256.
	EXPECT_EQ(descriptions(flat(), flat_mark), 256u);
}

// This test uses no fixture and calls no set-up, so everything it reads has to come from static
// initialisation.
TEST(OglLegacyRegistrations, FormatsStatisticsAndDiagnosticsExistBeforeMain)
{
	// Position 3 always; bit 0 normal 3, bit 1 colour 4, bit 2 texture 2, bit 3 a second texture 2.
	for (unsigned mask = 0; mask < 16; ++mask)
	{
		// The index is the attribute mask itself. Index 10, bits 1 and 3, means position 3, colour
		// 4 and second texture 2, with no normal and no first texture.
		const gfx_vertex_format f = k_gfx_formats[mask];
		EXPECT_EQ(f.count(gfx_attr_v), 3u) << mask;
		EXPECT_EQ(f.count(gfx_attr_n), mask & 1 ? 3u : 0u) << mask;
		EXPECT_EQ(f.count(gfx_attr_c), mask & 2 ? 4u : 0u) << mask;
		EXPECT_EQ(f.count(gfx_attr_t0), mask & 4 ? 2u : 0u) << mask;
		EXPECT_EQ(f.count(gfx_attr_t1), mask & 8 ? 2u : 0u) << mask;
	}
	// The lookup is by full name, group and slash included, so renaming a statistic breaks this
	// check.
	for (const char* name : {"vbo_stream/use_mbr", "ydl/num_ydl_draw", "ydl/num_ydl_vert", "ydl/num_ydl_inst",
			 "ydl/always_use_vram"})
		EXPECT_NE(UTL_stat::find(name), nullptr) << name;
	// The origin is a homogeneous point, so its fourth component is 1 and a translation can move
	// it.
	EXPECT_EQ(std::vector<float>(mm_origin, mm_origin + 4), (std::vector<float>{0, 0, 0, 1}));
	EXPECT_EQ(kz_diag.ztest.floats_per_vertex(), 7);
	EXPECT_EQ(kz_diag.no_ztest.floats_per_vertex(), 7);
	EXPECT_EQ(kz_diag.ztest.count(), 0);
}

} // namespace
