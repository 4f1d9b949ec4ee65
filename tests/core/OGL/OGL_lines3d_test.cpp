// Wide 3D lines on the fake backend: how runs split, the vertices and indices each mode streams,
// the constant block, the pipelines the module asks for and the fatal viewport count.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/OGL/OGL_lines3d.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_immediate.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_drain.h"
#include "core/ui/rp_watch.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"

namespace {

using skv_test::fake_shader_module;
using skv_test::fake_update_template;

// Drives OGL_lines3d on a fake device that records commands instead of drawing, and compares the
// records with hand-written expectations. The fixture opens a render pass on a current device,
// init() makes the shader module, and plot() then fills the command buffer's records. draws()
// rebuilds meshes from those records, while blocks() reads the constants through the module's
// update template. The module, the current device and the subscriber are shared by the whole
// process, so set-up and tear-down have to mirror each other around each test.
struct lines3d_subscription
{
	OGL_offscreen_category mask;
	std::string name;
};
// Kept at namespace scope because the subscriber is installed as a plain function pointer and has
// no fixture to write to.
std::vector<lines3d_subscription> s_lines3d_subscriptions;

// Notes the mask and name, then forwards to the real subscription, so passes registered by a test
// still reach the module's watcher.
void lines3d_subscriber(OGL_offscreen_category mask, OGL_offscreen_watcher watcher, const char* name,
	UTL_continuation_group* group)
{
	s_lines3d_subscriptions.push_back({mask, name});
	subscribe_to_offscreen_category(mask, std::move(watcher), name, group);
}

typedef std::array<float, 3> lines3d_point;

// The fake device current with a command buffer in a render pass; the module is made on demand.
class OglLines3d : public testing::Test
{
protected:
	// The subscriber is swapped before a test can call init(), which is when the module
	// subscribes. The device becomes current before immediate mode starts, and tear-down shuts
	// immediate mode down before clearing the device.
	void SetUp() override
	{
		rp_watch_reset_for_tests();
		s_lines3d_subscriptions.clear();
		m_saved = OGL_set_offscreen_subscriber(&lines3d_subscriber);
		gfx_logical_device::set_tls_device(&device);
		GFX_immediate_mode_init();
		device.push_command_buffer(&cb);
		cb.set_pass(true, false);
		cb.viewports() = {gfx_viewport{0, 0, 640, 480, 0.0f, 1.0f}};
	}
	void TearDown() override
	{
		// Null in tests that never call init(). The reference is dropped while shader_module() can
		// still be asked for it, before the reset.
		if (gfx_shader_module* m = OGL_lines3d::shader_module())
			m->release();
		OGL_lines3d::reset_for_tests();
		cb.set_pass(false, false);
		// Pops until the stack is empty, so a command buffer left behind by a test doesn't reach
		// the next one.
		while (device.get_active_command_buffer())
			device.pop_command_buffer();
		GFX_immediate_mode_shutdown();
		gfx_logical_device::set_tls_device(nullptr);
		OGL_set_offscreen_subscriber(m_saved);
		rp_watch_reset_for_tests();
		s_lines3d_subscriptions.clear();
	}

	// Registers the passes, makes the module and lets its builds finish.
	void init(const std::vector<std::pair<offscreen_category, gfx_render_pass*>>& passes = {})
	{
		UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
		for (auto [category, pass] : passes)
			add_offscreen_rps(category, offscreen_pass_list{pass}, "pass", group.get(), true);
		// The passes are already registered when the module subscribes. Its builds are then
		// finished before the wait on the group they were given.
		OGL_lines3d::init(group.get());
		module()->finish_builds();
		UTL_drain_until_group_done_and_release(std::move(group));
		// Drops what the set-up recorded, so that tests count only their own commands.
		cb.records.clear();
	}
	fake_shader_module* module() const { return static_cast<fake_shader_module*>(OGL_lines3d::shader_module()); }

	// Ten floats make a vertex: position, side, then the two reference points. The indices count
	// from the start of the bound mesh.
	struct lines3d_draw
	{
		std::vector<uint32_t> indices;
		std::vector<std::array<float, 10>> vertices;
	};
	// Every indexed draw with the vertices of its mesh (as many as its highest index needs).
	std::vector<lines3d_draw> draws() const
	{
		std::vector<lines3d_draw> out;
		// These outlive an iteration because a draw uses the mesh bound most recently, and several
		// draws may share one bind.
		gfx_memory_ref vertices, indices;
		for (size_t i = 0; i < cb.records.size(); ++i)
		{
			if (cb.records[i][0] == gfx_op_bind_mesh)
			{
				const auto r = cb.record<gfx_command_bind_mesh>(i);
				EXPECT_EQ(r.format.value, 0x33004u);
				vertices = r.vertices;
				indices = r.indices;
				continue;
			}
			if (cb.records[i][0] != gfx_op_draw_indexed)
				continue;
			const auto r = cb.record<gfx_command_draw_indexed>(i);
			EXPECT_EQ(r.primitive, uint32_t(gfx_prim_triangles));
			lines3d_draw d;
			// The fake's buffer handles are host addresses, so adding the offset gives memory that
			// can be read directly.
			const auto* ip = reinterpret_cast<const uint32_t*>(uintptr_t(indices.buffer + indices.offset));
			d.indices.assign(ip + r.first_index, ip + r.first_index + r.index_count);
			// The record holds no vertex count, so it comes from the indices: a strip of three
			// points ends at index 5 and therefore has 6 vertices.
			uint32_t count = 0;
			for (uint32_t k : d.indices)
				count = std::max(count, k + 1);
			const auto* vp = reinterpret_cast<const float*>(uintptr_t(vertices.buffer + vertices.offset));
			for (uint32_t v = 0; v < count; ++v)
			{
				std::array<float, 10> x;
				std::memcpy(x.data(), vp + 10 * v, sizeof(x));
				d.vertices.push_back(x);
			}
			out.push_back(std::move(d));
		}
		return out;
	}
	// The constant blocks the line set was written with, 13 floats each.
	std::vector<std::array<float, 13>> blocks() const
	{
		std::vector<std::array<float, 13>> out;
		// Each write of the set leaves one entry in the template's buffer_refs. Without a template
		// the list comes back empty, so callers assert the size before they index it.
		auto* t = static_cast<fake_update_template*>(
			module()->get_pipeline_layout(gfx_shader_specialization_info{{0}}, nullptr).templates[1].get());
		if (!t)
			return out;
		for (const auto& refs : t->buffer_refs)
		{
			std::array<float, 13> b;
			const gfx_memory_ref ref = refs.at(0);
			std::memcpy(b.data(), reinterpret_cast<const uint8_t*>(uintptr_t(ref.buffer)) + ref.offset, sizeof(b));
			out.push_back(b);
		}
		return out;
	}

	// Declared before the command buffer, whose initialiser uses it, and so destroyed after it.
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	OGL_offscreen_subscribe_fn m_saved = nullptr;
};

// A change of width or tint starts a new run only if the current run already holds points;
// otherwise it overwrites that run's state. The new run inherits whatever was not changed.
TEST_F(OglLines3d, RunsSplitWhenWidthOrTintChangesAfterPoints)
{
	struct run
	{
		float width;
		std::array<float, 4> tint;
		size_t points;
	};
	// White and width 1 are the state of a fresh line set.
	const std::array<float, 4> white{1, 1, 1, 1}, red{1, 0, 0, 1};
	const struct
	{
		const char* what;
		std::function<void(OGL_lines3d&)> build;
		std::vector<run> runs;
	} cases[] = {
		{"fresh", [](OGL_lines3d&) {}, {{1, white, 0}}},
		{"width, two points, tint, two points",
			[](OGL_lines3d& l) {
				// The width lands in the empty first run. The tint arrives after two points, so it
				// opens a second run that keeps width 3.
				l.set_line_width(3);
				l.add_point(0, 0, 0);
				l.add_point(1, 0, 0);
				l.set_tint(1, 0, 0, 1);
				const float p[3] = {2, 0, 0};
				l.add_point(p);
				l.add_point(3, 0, 0);
			},
			{{3, white, 2}, {3, red, 2}}},
		{"two widths before any point",
			[](OGL_lines3d& l) {
				// No point lies between the two calls, so 5 replaces 3 and there is still one run.
				l.set_line_width(3);
				l.set_line_width(5);
			},
			{{5, white, 0}}},
		{"tint, point, width",
			[](OGL_lines3d& l) {
				// The width after the point opens a run that stays empty, and runs() still lists
				// it.
				l.set_tint(1, 0, 0, 1);
				l.add_point(0, 0, 0);
				l.set_line_width(2);
			},
			{{1, red, 1}, {2, red, 0}}},
		{"reset",
			[](OGL_lines3d& l) {
				// reset() drops both runs and restores the default state, not just the points.
				l.set_line_width(4);
				l.add_point(0, 0, 0);
				l.set_tint(1, 0, 0, 1);
				l.reset();
			},
			{{1, white, 0}}},
	};
	for (const auto& c : cases)
	{
		OGL_lines3d lines(OGL_lines3d::k_strip, gfx_depth_test);
		c.build(lines);
		ASSERT_EQ(lines.runs().size(), c.runs.size()) << c.what;
		for (size_t i = 0; i < c.runs.size(); ++i)
		{
			const OGL_lines3d::draw_range& r = lines.runs()[i];
			EXPECT_EQ(r.width, c.runs[i].width) << c.what << " run " << i;
			EXPECT_EQ((std::array<float, 4>{r.tint[0], r.tint[1], r.tint[2], r.tint[3]}), c.runs[i].tint)
				<< c.what << " run " << i;
			EXPECT_EQ(r.points.size(), c.runs[i].points) << c.what << " run " << i;
		}
	}
}

// Without a module, plot() and bind_for_draw() return before recording anything. With one, a run
// without points records neither a shader bind nor a draw.
TEST_F(OglLines3d, NothingIsDrawnBeforeInitOrWithoutPoints)
{
	OGL_lines3d lines(OGL_lines3d::k_segments, gfx_depth_none);
	lines.add_point(0, 0, 0);
	lines.add_point(1, 1, 1);
	lines.plot();
	lines.bind_for_draw();
	EXPECT_TRUE(cb.records.empty()) << "before init";

	init();
	OGL_lines3d fresh(OGL_lines3d::k_strip, gfx_depth_none);
	fresh.plot();
	EXPECT_EQ(cb.count_records(gfx_op_bind_shader), 0u);
	EXPECT_EQ(cb.count_records(gfx_op_draw_indexed), 0u);

	// Binding alone takes the last run's state and block, and draws nothing.
	lines.set_tint(0, 1, 0, 1);
	// The tint was set after two points, so it belongs to a new, empty last run. Binding uses that
	// run, which is why the block starts with 0, 1 and not with white.
	lines.bind_for_draw();
	EXPECT_EQ(cb.count_records(gfx_op_bind_shader), 1u);
	EXPECT_EQ(cb.count_records(gfx_op_draw_indexed), 0u);
	ASSERT_EQ(blocks().size(), 1u);
	EXPECT_EQ(blocks()[0][0], 0.0f);
	EXPECT_EQ(blocks()[0][1], 1.0f);
}

// Each point is streamed twice, with side +1 and -1, beside two reference points that give the
// line's direction there. An inner strip point takes its neighbours: b gets a and c. Leg k of a
// strip uses the triangles (2k, 2k+2, 2k+1) and (2k+1, 2k+2, 2k+3), so leg 1 gives 2 4 3 and 3 4
// 5. Segments share no vertices, so the second pair starts at index 4.
TEST_F(OglLines3d, ModesStreamTwoVerticesPerPointWithTheirReferencePoints)
{
	init();
	const lines3d_point a{0, 0, 0}, b{1, 0, 0}, c{1, 2, 0}, d{5, 5, 5}, e{9, 9, 9};
	// Expected vertices as (point, side, first reference, second reference).
	struct vertex
	{
		lines3d_point p;
		float side;
		lines3d_point r0, r1;
	};
	const struct
	{
		const char* what;
		OGL_lines3d::line_mode mode;
		std::vector<lines3d_point> points;
		std::vector<uint32_t> indices;
		std::vector<vertex> vertices;
	} cases[] = {
		{"strip of three: the ends are their own neighbours", OGL_lines3d::k_strip, {a, b, c},
			{0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5},
			{{a, 1, a, b}, {a, -1, a, b}, {b, 1, a, c}, {b, -1, a, c}, {c, 1, b, c}, {c, -1, b, c}}},
		{"four points as segments", OGL_lines3d::k_segments, {a, b, c, d},
			{0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7},
			{{a, 1, a, b}, {a, -1, a, b}, {b, 1, a, b}, {b, -1, a, b}, {c, 1, c, d}, {c, -1, c, d}, {d, 1, c, d},
				{d, -1, c, d}}},
		{"an odd last point of segments is left out", OGL_lines3d::k_segments, {a, b, e},
			{0, 2, 1, 1, 2, 3}, {{a, 1, a, b}, {a, -1, a, b}, {b, 1, a, b}, {b, -1, a, b}}},
		{"one point of a strip", OGL_lines3d::k_strip, {a}, {}, {}},
		{"one point of segments", OGL_lines3d::k_segments, {a}, {}, {}},
		{"another mode", 2, {a, b}, {}, {}},
	};
	for (const auto& c : cases)
	{
		// draws() walks all the records, so those of the previous case have to go.
		cb.records.clear();
		OGL_lines3d lines(c.mode, gfx_depth_test);
		for (const lines3d_point& p : c.points)
			lines.add_point(p.data());
		lines.plot();
		const std::vector<lines3d_draw> got = draws();
		// Empty indices in the table mean that no draw may be recorded at all, not a draw of zero
		// indices.
		if (c.indices.empty())
		{
			EXPECT_TRUE(got.empty()) << c.what;
			continue;
		}
		ASSERT_EQ(got.size(), 1u) << c.what;
		EXPECT_EQ(got[0].indices, c.indices) << c.what;
		ASSERT_EQ(got[0].vertices.size(), c.vertices.size()) << c.what;
		for (size_t i = 0; i < c.vertices.size(); ++i)
		{
			const vertex& v = c.vertices[i];
			const std::array<float, 10> want{v.p[0], v.p[1], v.p[2], v.side, v.r0[0], v.r0[1], v.r0[2], v.r1[0],
				v.r1[1], v.r1[2]};
			EXPECT_EQ(got[0].vertices[i], want) << c.what << " vertex " << i;
		}
	}
}

// Culling is switched off once before the first run and back on after the last, while shader,
// blend, depth and descriptor set are bound again for each run.
TEST_F(OglLines3d, EachRunBindsItsStateAndBlockWithCullingOffMeanwhile)
{
	init();
	cb.viewports() = {gfx_viewport{0, 0, 640, 480, 0.0f, 1.0f}, gfx_viewport{640, 0, 320, 480, 0.0f, 1.0f}};
	OGL_lines3d lines(OGL_lines3d::k_strip, gfx_depth_test_and_write);
	lines.set_line_width(3);
	lines.add_point(0, 0, 0);
	lines.add_point(1, 0, 0);
	// Opens the second run, which inherits width 3; both blocks therefore end in 3.
	lines.set_tint(1, 0, 0, 0.5f);
	lines.add_point(2, 0, 0);
	lines.add_point(3, 0, 0);
	lines.plot();

	std::vector<std::string> order;
	// Only state, set and draw commands enter the list. Others, such as mesh binds, fall to the
	// default and don't affect the order compared.
	for (size_t i = 0; i < cb.records.size(); ++i)
		switch (cb.records[i][0])
		{
		case gfx_op_cull_enable:
			order.push_back(cb.record<gfx_command_set_cull_enabled>(i).enabled ? "cull on" : "cull off");
			break;
		case gfx_op_bind_shader: order.push_back("shader"); break;
		case gfx_op_blend_mode: order.push_back("blend " + std::to_string(cb.record<gfx_command_set_blend_mode>(i).value)); break;
		case gfx_op_blend_enable:
			order.push_back(cb.record<gfx_command_set_blend_enabled>(i).enabled ? "blend on" : "blend off");
			break;
		case gfx_op_depth_mode: order.push_back("depth " + std::to_string(cb.record<gfx_command_set_depth_mode>(i).value)); break;
		case gfx_op_bind_descriptor_set: order.push_back("set"); break;
		case gfx_op_draw_indexed: order.push_back("draw"); break;
		default: break;
		}
	// "depth 2" is the recorded value of gfx_depth_test_and_write, the mode given to the
	// constructor.
	const std::vector<std::string> run{"shader", "blend 1", "blend on", "depth 2", "set", "draw"};
	std::vector<std::string> want{"cull off"};
	want.insert(want.end(), run.begin(), run.end());
	want.insert(want.end(), run.begin(), run.end());
	want.push_back("cull on");
	EXPECT_EQ(order, want);
	ASSERT_FALSE(module()->shader_lookups.empty());
	EXPECT_EQ(module()->shader_lookups.back().specializations, std::vector<uint32_t>{0});

	const std::vector<std::array<float, 13>> b = blocks();
	ASSERT_EQ(b.size(), 2u);
	// Floats 0 to 3 are the tint. Each viewport then takes four: width, height, width / height and
	// a 1, so 640 x 480 gives 1.333 and 320 x 480 gives 0.667. Float 12 is the line width.
	const std::array<float, 13> first{1, 1, 1, 1, 640, 480, 640.0f / 480, 1, 320, 480, 320.0f / 480, 1, 3};
	const std::array<float, 13> second{1, 0, 0, 0.5f, 640, 480, 640.0f / 480, 1, 320, 480, 320.0f / 480, 1, 3};
	EXPECT_EQ(b[0], first);
	EXPECT_EQ(b[1], second);
}

TEST_F(OglLines3d, TheBlockLeavesInactiveViewportsAndItsTailAsTheyWere)
{
	init();
	// The constant memory that the block is mapped from next holds a marker byte everywhere.
	gfx_constant_buffer_streaming earlier(&device, gfx_buffer_usage_constant);
	// With the memory marked beforehand, a byte that still reads 0x5A afterwards was not written
	// by plot().
	std::memset(earlier.map_internal(4096), 0x5A, 4096);
	earlier.unmap_contract(1);
	OGL_lines3d lines(OGL_lines3d::k_strip, gfx_depth_none);
	lines.set_line_width(2);
	lines.add_point(0, 0, 0);
	lines.add_point(1, 0, 0);
	lines.plot();

	auto* t = static_cast<fake_update_template*>(
		module()->get_pipeline_layout(gfx_shader_specialization_info{{0}}, nullptr).templates[1].get());
	ASSERT_TRUE(t && t->buffer_refs.size() == 1);
	const gfx_memory_ref ref = t->buffer_refs[0].at(0);
	std::array<uint8_t, 128> bytes;
	std::memcpy(bytes.data(), reinterpret_cast<const uint8_t*>(uintptr_t(ref.buffer)) + ref.offset, bytes.size());
	// Floats 8 to 11 are only placeholders; the loop below skips them because one viewport is
	// active.
	const float written[13] = {1, 1, 1, 1, 640, 480, 640.0f / 480, 1, 0, 0, 0, 0, 2};
	for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 12})
	{
		float f;
		std::memcpy(&f, &bytes[4 * i], 4);
		EXPECT_EQ(f, written[i]) << "float " << i;
	}
	// Bytes 32 to 47 are floats 8 to 11, the second viewport's slot. The written block ends at 13
	// x 4 = 52, where the next loop takes over.
	for (size_t i = 32; i < 48; ++i)
		EXPECT_EQ(bytes[i], 0x5A) << "byte " << i;
	for (size_t i = 52; i < bytes.size(); ++i)
		EXPECT_EQ(bytes[i], 0x5A) << "byte " << i;
}

// Three passes are registered, but only the ui and solid ones belong to subscribed categories, so
// the tonemap pass must not cause a request.
TEST_F(OglLines3d, InitBuildsTheTrianglePipelinesForUiAnd3dPasses)
{
	auto ui = gfx_object_handle<gfx_render_pass>::adopt(new gfx_render_pass(&device, "ui", 0x0300000000000001ull));
	auto solid = gfx_object_handle<gfx_render_pass>::adopt(new gfx_render_pass(&device, "solid", 0x0300000000000002ull));
	auto tonemap =
		gfx_object_handle<gfx_render_pass>::adopt(new gfx_render_pass(&device, "tonemap", 0x0300000000000003ull));
	init({{offscreen_category_ui, ui.get()}, {offscreen_category_hdr_3d_solid, solid.get()},
		{offscreen_category_tonemap, tonemap.get()}});

	ASSERT_EQ(s_lines3d_subscriptions.size(), 1u);
	EXPECT_EQ(s_lines3d_subscriptions[0].mask, 0x301u);
	EXPECT_EQ(s_lines3d_subscriptions[0].name, "3d line shader");
	EXPECT_EQ(module()->get_module_name(), "line3d");

	using f = gfx_graphics_pipeline_desc;
	std::vector<uint64_t> want;
	// One pipeline for each depth mode a line set can be given. The order matters because the
	// descriptor values are compared as a list.
	for (uint32_t depth : {gfx_depth_none, gfx_depth_test, gfx_depth_test_and_write})
	{
		gfx_graphics_pipeline_desc d;
		d.set(f::f_primitive_type, gfx_prim_triangles);
		d.set(f::f_cull_face, gfx_cull_none);
		d.set(f::f_blend_mode, gfx_blend_blend);
		d.set(f::f_depth_mode, depth);
		d.set(f::f_stencil_op, gfx_stencil_none);
		d.set(f::f_polygon_mode, 0);
		d.set(f::f_color_mask, gfx_color_mask_rgba);
		d.set(f::f_alpha_mask, 0);
		want.push_back(d.value);
	}
	// One request per pass of the two subscribed categories.
	ASSERT_EQ(module()->requests.size(), 2u);
	for (const auto& r : module()->requests)
	{
		std::vector<uint64_t> got;
		for (const gfx_graphics_pipeline_desc& d : r.pipelines)
			got.push_back(d.value);
		EXPECT_EQ(got, want);
		EXPECT_EQ(r.rendering_infos.size(), 1u);
		EXPECT_EQ(r.specialization.specializations, std::vector<uint32_t>{0});
		EXPECT_EQ(r.owner, nullptr);
	}
}

// The block has room for two viewports, so a third has to stop the program instead of being
// dropped or written past the slots.
TEST_F(OglLines3d, MoreThanTwoViewportsIsFatal)
{
	// This style runs the binary again for the child process instead of continuing from a plain
	// fork.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	init();
	cb.viewports().assign(3, gfx_viewport{0, 0, 100, 100, 0.0f, 1.0f});
	OGL_lines3d lines(OGL_lines3d::k_strip, gfx_depth_none);
	// Two points are needed, because a strip of one draws nothing.
	lines.add_point(0, 0, 0);
	lines.add_point(1, 0, 0);
	// The alert is sent to stderr inside the child, since that is the stream EXPECT_DEATH matches
	// against. The parent never runs plot() here.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			lines.plot();
		},
		"Viewport count out of range for line drawing!");
}

} // namespace
