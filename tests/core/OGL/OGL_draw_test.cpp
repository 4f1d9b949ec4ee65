// The panel primitives and the drop shadow on the fake backend: the state each binds, its colour,
// the vertices immediate mode draws, the shadow's constant block and its one pipeline.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "core/OGL/OGL_draw.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_rounded_box.h"
#include "core/OGL/OGL_sub_vbo.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_immediate.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_drain.h"
#include "core/types/alert.h"
#include "core/ui/rp_watch.h"
#include "core/ui/wins.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"

namespace {

using skv_test::fake_shader_module;
using skv_test::fake_update_template;

// The fake device current with both legacy modules made and a command buffer; the drawing
// layer's immediate state starts fresh.
class OglPanelDraw : public testing::Test
{
protected:
	// The device has to be current before immediate mode starts and before the modules are made,
	// and the command buffer is pushed on top of that device. The drain at the end waits for the
	// legacy shader group, so a test body starts with both modules ready to bind.
	void SetUp() override
	{
		rp_watch_reset_for_tests();
		m_saved = OGL_set_offscreen_subscriber(&subscribe_to_offscreen_category);
		gfx_logical_device::set_tls_device(&device);
		GFX_immediate_mode_init();
		device.push_command_buffer(&cb);
		OGL_immediate_reset_for_tests();
		UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
		OGL_legacy_shader_init(group.get());
		UTL_drain_until_group_done_and_release(std::move(group));
	}
	// Undoes SetUp roughly backwards. The two legacy modules are released while their getters can
	// still return them, before the legacy shader state is reset, and the device stays current
	// until immediate mode has shut down.
	void TearDown() override
	{
		OGL_draw_reset_for_tests();
		for (gfx_shader_module* m : {OGL_legacy_2d_module(), OGL_legacy_3d_module()})
			m->release();
		OGL_legacy_shader_reset_for_tests();
		OGL_immediate_reset_for_tests();
		// Pops until no command buffer is active rather than just once, so a test that pushed more
		// than SetUp did still leaves the stack empty.
		while (device.get_active_command_buffer())
			device.pop_command_buffer();
		GFX_immediate_mode_shutdown();
		gfx_logical_device::set_tls_device(nullptr);
		OGL_set_offscreen_subscriber(m_saved);
		rp_watch_reset_for_tests();
	}

	// Searches the records from newest to oldest and returns the shader of the latest bind, or
	// null if none was recorded since the last clear. The index is tested before it is
	// decremented, so an empty list ends at once instead of wrapping round.
	const fake_shader_module::fake_shader* panel_shader() const
	{
		for (size_t i = cb.records.size(); i-- > 0;)
			if (cb.records[i][0] == gfx_op_bind_shader)
				return static_cast<const fake_shader_module::fake_shader*>(cb.record<gfx_command_bind_shader>(i).shader);
		return nullptr;
	}
	// The vertices and index list of the last draw (a draw without indices lists its vertices),
	// each vertex as floats of the stride.
	struct panel_mesh
	{
		uint32_t primitive = 0;
		std::vector<uint32_t> indices;
		std::vector<std::vector<float>> vertices;
	};
	// Replays the recorded binds and draws in order, keeping the latest of each. The argument is
	// the number of floats in one vertex and must match the bound format: 2 for a bare position, 6
	// with a colour, 8 with a texture coordinate as well. Without a draw the mesh comes back
	// empty.
	panel_mesh last_mesh(int floats) const
	{
		panel_mesh m;
		gfx_memory_ref vertices, indices;
		// Indices are read at the draw that uses them, but vertices only after the loop, from the
		// last range bound. A test therefore asks for its mesh before anything else binds
		// vertices.
		for (size_t i = 0; i < cb.records.size(); ++i)
		{
			if (cb.records[i][0] == gfx_op_bind_mesh)
			{
				vertices = cb.record<gfx_command_bind_mesh>(i).vertices;
				indices = cb.record<gfx_command_bind_mesh>(i).indices;
			}
			else if (cb.records[i][0] == gfx_op_bind_vertices)
				vertices = cb.record<gfx_command_bind_vertices>(i).vertices;
			else if (cb.records[i][0] == gfx_op_draw_indexed)
			{
				const auto r = cb.record<gfx_command_draw_indexed>(i);
				// On the fake backend a buffer handle is a host address, so adding the offset
				// gives a pointer that can be read directly. The same holds for the vertices below
				// and for the shadow's block.
				const auto* ip = reinterpret_cast<const uint32_t*>(uintptr_t(indices.buffer + indices.offset));
				m.primitive = r.primitive;
				m.indices.assign(ip + r.first_index, ip + r.first_index + r.index_count);
			}
			else if (cb.records[i][0] == gfx_op_draw)
			{
				const auto r = cb.record<gfx_command_draw>(i);
				m.primitive = r.primitive;
				m.indices.clear();
				// A plain draw gets the list it would have had with indices: first vertex 0 and
				// count 3 give 0, 1, 2.
				for (uint32_t k = 0; k < r.vertex_count; ++k)
					m.indices.push_back(r.first_vertex + k);
			}
		}
		// The vertex count is the highest index plus one, not the length of the list: a quad drawn
		// as two triangles has 6 indices but its highest is 3, so 4 vertices are read.
		uint32_t count = 0;
		for (uint32_t i : m.indices)
			count = std::max(count, i + 1);
		const auto* vp = reinterpret_cast<const float*>(uintptr_t(vertices.buffer + vertices.offset));
		for (uint32_t v = 0; v < count; ++v)
			m.vertices.emplace_back(vp + v * floats, vp + (v + 1) * floats);
		return m;
	}
	// Attribute numbers start at one, so attribute 2 is found at index 1 of the immediate data.
	static std::vector<float> colour_attribute()
	{
		const float* v = GFX_get_immediate_attribute_data()[1];
		return {v[0], v[1], v[2], v[3]};
	}
	// After a draw in the 2D untextured state outside a pass: its variant, and the colour set both
	// as attribute 2 and as the drawing state's colour.
	void expect_untextured_in(const std::vector<float>& colour) const
	{
		// A fatal assertion in a helper returns from the helper alone. It keeps the next line from
		// reading through a null shader, but the calling test carries on.
		ASSERT_NE(panel_shader(), nullptr);
		EXPECT_EQ(panel_shader()->values, (std::vector<uint32_t>{0, 1, 0, 0})) << "2d_notex outside a pass";
		EXPECT_EQ(colour_attribute(), colour);
		EXPECT_EQ(std::vector<float>(gl->imm_color, gl->imm_color + 4), colour);
	}
	// Registers the pass in the ui category before the shadow's shader is set up, which gives the
	// shadow module a pass to build its pipeline for. The fake modules are told to finish their
	// builds before the group is drained.
	void init_shadow(gfx_render_pass* ui)
	{
		UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
		add_offscreen_rps(offscreen_category_ui, offscreen_pass_list{ui}, "ui", group.get(), true);
		OGL_drop_shadow_init_shader(group.get());
		for (gfx_shader_module* m : {OGL_drop_shadow_module(), OGL_legacy_2d_module(), OGL_legacy_3d_module()})
			static_cast<fake_shader_module*>(m)->finish_builds();
		UTL_drain_until_group_done_and_release(std::move(group));
	}

	// The command buffer is constructed from the device, so the device must be declared before it;
	// destruction then runs the other way round and the device goes last.
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	skv_test::drawing_state gl;
	OGL_offscreen_subscribe_fn m_saved = nullptr;
};

TEST_F(OglPanelDraw, OutlinesAndFillsDrawTheirVerticesInTheirColour)
{
	const colr_class::rgba red = colr.resolve(20, 1.0f);
	const colr_class::rgba black = colr.resolve(75, 0.75f);
	// Lines and frames are expected half a unit in from the given corner, so 1, 2 becomes 1.5,
	// 2.5, while filled shapes start exactly on it. An alpha of 0.995 is expected to come out as
	// 1, yet 0.99 stays as it is, so the two cases bracket the point where alpha snaps to opaque.
	const struct
	{
		const char* what;
		std::function<void()> draw;
		uint32_t primitive;
		size_t vertices;
		float first_x, first_y;
		std::vector<float> colour;
	} cases[] = {
		{"line", [] { PNL_line(20, 0.995f, 1, 2, 30, 40); }, gfx_prim_lines, 2, 1.5f, 2.5f,
			{red.r, red.g, red.b, 1.0f}},
		{"frame", [] { PNL_framerect(20, 0.5f, 10, 20, 5, 6); }, gfx_prim_lines, 4, 10.5f, 20.5f,
			{red.r, red.g, red.b, 0.5f}},
		{"fill", [] { PNL_fillrect(20, 0.99f, 10, 20, 5, 6); }, gfx_prim_triangles, 4, 10.0f, 20.0f,
			{red.r, red.g, red.b, 0.99f}},
		{"grey", [] { PNL_grayrect(0, 0, 10, 20); }, gfx_prim_triangles, 4, 0.0f, 0.0f,
			{black.r, black.g, black.b, 0.75f}},
		{"circle", [] { PNL_framecircle(20, 1.0f, 100, 50, 10); }, gfx_prim_lines, 73, 100.5f, 60.5f,
			{red.r, red.g, red.b, 1.0f}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		// Clearing the records makes each case stand alone: the shader lookup and the mesh can
		// find only what this draw recorded, so a draw that relied on an earlier bind would fail
		// here.
		cb.records.clear();
		c.draw();
		expect_untextured_in(c.colour);
		// The notex state's richest format: position 2, colour 4.
		const panel_mesh m = last_mesh(6);
		EXPECT_EQ(m.primitive, c.primitive);
		ASSERT_EQ(m.vertices.size(), c.vertices);
		EXPECT_EQ(m.vertices[0][0], c.first_x);
		EXPECT_EQ(m.vertices[0][1], c.first_y);
		EXPECT_EQ(std::vector<float>(m.vertices[0].begin() + 2, m.vertices[0].end()), c.colour);
	}

	// The grey rectangle spans 10 x 20; the circle comes back to its top.
	cb.records.clear();
	// Vertex 2 is the corner diagonally opposite vertex 0, so these two positions together pin
	// down the rectangle's extent.
	PNL_grayrect(0, 0, 10, 20);
	const panel_mesh grey = last_mesh(6);
	EXPECT_EQ(grey.vertices[2][0], 10.0f);
	EXPECT_EQ(grey.vertices[2][1], 20.0f);
	cb.records.clear();
	PNL_framecircle(20, 1.0f, 100, 50, 10);
	const panel_mesh circle = last_mesh(6);
	// The circle's 73 vertices are 72 steps of 5 degrees plus the repeated start. Vertex 18 is at
	// 90 degrees, where x is 100 + 10 + 0.5 = 110.5, and vertex 72 is back at 360. The tolerance
	// allows for rounding in the sines and cosines.
	EXPECT_NEAR(circle.vertices[18][0], 110.5f, 1e-4f) << "90 degrees is to the right";
	EXPECT_NEAR(circle.vertices[72][0], 100.5f, 1e-4f);
	EXPECT_NEAR(circle.vertices[72][1], 60.5f, 1e-4f);
}

TEST_F(OglPanelDraw, RoundedShapesDrawAtOnceAsTwoFloatPositions)
{
	const int box[4] = {0, 0, 100, 50};
	// The reference points come from the same generators the drawing is expected to use, which is
	// why the positions can be compared exactly later. The border's strip holds one point more
	// than the box's fan, 45 against 44.
	float fan[2 * 44], strip[2 * 45];
	OGL_rounded_box_points(box, 10, fan);
	OGL_rounded_border_points(box, 10, strip);
	const colr_class::rgba red = colr.resolve(20, 1.0f);
	const struct
	{
		const char* what;
		std::function<void()> draw;
		uint32_t primitive, count;
		const float* points;
	} cases[] = {
		{"box", [&] { OGL_draw_rounded_box(box, 10, 20, 0.995f); }, gfx_prim_triangle_fan, 44, fan},
		{"border", [&] { OGL_draw_rounded_border(box, 10, 20, 0.995f); }, gfx_prim_line_strip, 45, strip},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		cb.records.clear();
		c.draw();
		expect_untextured_in({red.r, red.g, red.b, 1.0f});
		EXPECT_EQ(g_vbo.get_format(), gfx_v2);
		EXPECT_TRUE(g_vbo.pending().empty()) << "drawn at once";
		EXPECT_EQ(cb.count_records(gfx_op_draw), 1u);
		// These shapes carry no colour in their vertices, so the stride is two floats; the colour
		// is checked through the immediate attribute instead.
		const panel_mesh m = last_mesh(2);
		EXPECT_EQ(m.primitive, c.primitive);
		ASSERT_EQ(m.vertices.size(), c.count);
		for (uint32_t v = 0; v < c.count; ++v)
			EXPECT_EQ(m.vertices[v], std::vector<float>(c.points + 2 * v, c.points + 2 * v + 2)) << v;
	}
}

TEST_F(OglPanelDraw, PanelCoordinatesMoveByTheWindowOffset)
{
	// The offsets belong to a global shared with other tests. They are put back before the first
	// ASSERT, because a fatal failure returns from the test at once and would otherwise leave them
	// moved. The meshes are copies, so they can be checked afterwards.
	const float saved[2] = {wins.win_x_offset, wins.win_y_offset};
	wins.win_x_offset = 3.0f;
	wins.win_y_offset = 4.0f;
	PNL_line(20, 1.0f, 1, 2, 30, 40);
	const panel_mesh line = last_mesh(6);
	cb.records.clear();
	PNL_fillrect(20, 1.0f, 10, 20, 5, 6);
	const panel_mesh fill = last_mesh(6);
	cb.records.clear();
	PNL_2dquad(-1, 20, 1.0f, 0, 0, 0, 0, 0, 8, 0, 1, 8, 8, 1, 1, 8, 0, 1, 0, 0, al_blend);
	const panel_mesh quad = last_mesh(8);
	wins.win_x_offset = saved[0];
	wins.win_y_offset = saved[1];

	ASSERT_EQ(line.vertices.size(), 2u);
	// The offset adds to the half unit of a line: 1 + 3 + 0.5 = 4.5 and 2 + 4 + 0.5 = 6.5. The
	// fill's far corner has no half unit: 10 + 5 + 3 = 18 and 20 + 6 + 4 = 30.
	EXPECT_EQ(line.vertices[0][0], 4.5f);
	EXPECT_EQ(line.vertices[0][1], 6.5f);
	ASSERT_EQ(fill.vertices.size(), 4u);
	EXPECT_EQ(fill.vertices[2][0], 18.0f);
	EXPECT_EQ(fill.vertices[2][1], 30.0f);
	ASSERT_EQ(quad.vertices.size(), 4u);
	EXPECT_EQ(quad.vertices[2][0], 11.0f);
	EXPECT_EQ(quad.vertices[2][1], 12.0f);
}

TEST_F(OglPanelDraw, TexturedQuadsCarryTheirCoordinatesAndChooseTheBlend)
{
	// After the texture, colour and alpha come four corners, each as x, y, u, v: (0, 0, 0, 0), (0,
	// 8, 0, 1), (8, 8, 1, 1) and (8, 0, 1, 0). Vertices 2 and 3 below are the last two of these.
	PNL_2dquad(-1, 20, 1.0f, 0, 0, 0, 0, 0, 8, 0, 1, 8, 8, 1, 1, 8, 0, 1, 0, 0, al_blend);
	EXPECT_EQ(panel_shader()->values, (std::vector<uint32_t>{1, 1, 0, 0}));
	EXPECT_EQ(cb.count_records(gfx_op_bind_texture), 0u) << "a negative texture binds nothing";
	// Position 2, colour 4, texture coordinate 2.
	const panel_mesh m = last_mesh(8);
	ASSERT_EQ(m.vertices.size(), 4u);
	EXPECT_EQ(m.vertices[2][0], 8.0f);
	EXPECT_EQ(m.vertices[2][6], 1.0f);
	EXPECT_EQ(m.vertices[2][7], 1.0f);
	EXPECT_EQ(m.vertices[3][6], 1.0f);
	EXPECT_EQ(m.vertices[3][7], 0.0f);

	cb.records.clear();
	PNL_2dquad(-1, 20, 1.0f, 0, 0, 0, 0, 0, 8, 0, 1, 8, 8, 1, 1, 8, 0, 1, 0, 0, al_none);
	// The record count serves as the not-found value. The loop keeps the last blend record, and
	// the ASSERT after it stops the test before an index past the end could be used.
	size_t blend = cb.records.size();
	for (size_t i = 0; i < cb.records.size(); ++i)
		if (cb.records[i][0] == gfx_op_blend_enable)
			blend = i;
	ASSERT_LT(blend, cb.records.size());
	EXPECT_FALSE(cb.record<gfx_command_set_blend_enabled>(blend).enabled) << "tex_noblend";
}

TEST_F(OglPanelDraw, TexturedQuadMisuseIsFatal)
{
	// The threadsafe style runs the test again from the start in a new process, so the death does
	// not depend on threads copied by a fork.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const auto to_stderr = [] {
		// The sink is installed inside the dying statement, so it affects only the child process.
		// It prints the alert's second text and its source file, which lets the patterns tell
		// which check fired.
		MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
			std::fprintf(stderr, "alert %s;%s:%d\n", r.text[1].c_str(), r.file.c_str(), r.line);
		});
	};
	EXPECT_DEATH((to_stderr(), PNL_2dquad(0, 20, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, al_blend)),
		"alert tex;core/OGL/OGL_draw:");
	EXPECT_DEATH((to_stderr(), PNL_2dquad(-1, 20, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, al_test)),
		"alert alB == al_none \\|\\| alB == al_blend;core/OGL/OGL_draw:");
}

TEST_F(OglPanelDraw, TheShadowDrawsNothingBeforeItsModuleThenItsBlockAndOneQuad)
{
	// Without its module the shadow must return before recording anything, not even a state
	// change.
	OGL_drop_shadow(10, 20, 100, 50, 90, 4);
	EXPECT_TRUE(cb.records.empty());

	auto ui = gfx_object_handle<gfx_render_pass>::adopt(new gfx_render_pass(&device, "ui", 0x0300000000000001ull));
	init_shadow(ui.get());
	auto* module = static_cast<fake_shader_module*>(OGL_drop_shadow_module());
	ASSERT_EQ(module->requests.size(), 1u);
	ASSERT_EQ(module->requests[0].pipelines.size(), 1u);
	EXPECT_EQ(module->requests[0].pipelines[0].value, 0x1E0033u);
	EXPECT_EQ(module->requests[0].rendering_infos.size(), 1u);

	OGL_drop_shadow(10, 20, 100, 50, 90, 4);
	ASSERT_NE(panel_shader(), nullptr);
	EXPECT_EQ(panel_shader()->m_module, module);
	EXPECT_EQ(cb.count_records(gfx_op_bind_descriptor_set), 1u);
	auto* t = static_cast<fake_update_template*>(
		module->get_pipeline_layout(gfx_shader_specialization_info(), nullptr).templates[1].get());
	ASSERT_NE(t, nullptr);
	ASSERT_EQ(t->buffer_refs.size(), 1u);
	const gfx_memory_ref ref = t->buffer_refs[0].at(0);
	// The rectangle is given as corner and size but stored as two corners, each pushed out by 12:
	// 10 - 12 = -2, 20 - 12 = 8, 10 + 100 + 12 = 122 and 20 + 50 + 12 = 82. Then come the 4 as
	// passed and the 90 degrees in radians.
	float block[6];
	std::memcpy(block, reinterpret_cast<const uint8_t*>(uintptr_t(ref.buffer)) + ref.offset, sizeof(block));
	EXPECT_EQ(block[0], 10 - 12.0f);
	EXPECT_EQ(block[1], 20 - 12.0f);
	EXPECT_EQ(block[2], 110 + 12.0f);
	EXPECT_EQ(block[3], 70 + 12.0f);
	EXPECT_EQ(block[4], 4.0f);
	EXPECT_EQ(block[5], 90 * 0.017453294f);

	const colr_class::rgb black = colr.get(75);
	EXPECT_EQ(colour_attribute(), (std::vector<float>{black.r, black.g, black.b, 0.6f}));
	EXPECT_EQ(cb.count_records(gfx_op_draw_indexed), 1u);
	const panel_mesh m = last_mesh(6);
	EXPECT_EQ(m.primitive, uint32_t(gfx_prim_triangles));
	EXPECT_EQ(m.indices.size(), 6u);
	ASSERT_EQ(m.vertices.size(), 4u);
	// Vertex 1 combines the block's first x, -2, with its second y, 82, so the quad covers the
	// grown rectangle and not just the one passed in.
	EXPECT_EQ(m.vertices[1][0], -2.0f);
	EXPECT_EQ(m.vertices[1][1], 82.0f);
}

} // namespace
