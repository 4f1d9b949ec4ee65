// The immediate 2D and 3D shape classes and the diagnostics overlay on the recording backend:
// transforms, the vertices each shape sends, the states they pick; the geodesic sphere.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_string.h"
#include "core/OGL/OGL_texture_atlas.h"
#include "core/OGL/kz_draw.h"
#include "core/TEX/TEX_obj.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_draw_state.h"
#include "core/gfx/gfx_immediate.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_drain.h"
#include "core/ui/rp_watch.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"

namespace {

void kz_no_subscriptions(OGL_offscreen_category, OGL_offscreen_watcher, const char*, UTL_continuation_group*) {}

using matrix = std::array<double, 16>;

// The recording command buffer, keeping the thread's modelview at each draw as a backend streams
// it with the draw: text and icons are placed by it.
class kz_recording : public skv_test::fake_command_buffer
{
public:
	using fake_command_buffer::fake_command_buffer;
	void encode_command(const gfx_command& record, size_t size) override
	{
		if (record.opcode >= gfx_op_draw && record.opcode <= gfx_op_draw_indexed_indirect)
			if (const gfx_draw_state* state = GFX_get_draw_state())
				modelviews[records.size()] = std::to_array(state->modelview);
		fake_command_buffer::encode_command(record, size);
	}
	void clear()
	{
		records.clear();
		modelviews.clear();
	}

	std::map<size_t, matrix> modelviews;
};

// One draw: its primitive, the vertices sent for it in order, the modelview it was drawn under
// and the depth mode last set before it (-1: none set).
struct kz_sent
{
	uint32_t primitive;
	std::vector<std::vector<float>> vertices;
	matrix modelview{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	int64_t depth = -1;

	// Vertex v's position on the screen.
	std::pair<double, double> placed(size_t v) const
	{
		const double x = vertices[v][0], y = vertices[v][1];
		return {modelview[0] * x + modelview[4] * y + modelview[12], modelview[1] * x + modelview[5] * y + modelview[13]};
	}
};

// Where the class, then a call at (x, y) turned by angle, put the call's local point (px, py):
// the class origin, plus (x, y) turned by the class angle, plus the point turned by both.
// Positive angles turn clockwise with y up.
std::pair<double, double> placed_by(const kz_vulk2D_class& k, float x, float y, float angle, double px, double py)
{
	const auto turn = [](double degrees, double u, double v) {
		const double a = degrees * 3.14159265358979 / 180.0;
		return std::pair{std::cos(a) * u + std::sin(a) * v, std::cos(a) * v - std::sin(a) * u};
	};
	const auto [cx, cy] = turn(k.angle, x, y);
	const auto [qx, qy] = turn(double(k.angle) + angle, px, py);
	return {k.origin_x + cx + qx, k.origin_y + cy + qy};
}

class KzDraw : public testing::Test
{
protected:
	void SetUp() override
	{
		rp_watch_reset_for_tests();
		m_saved = OGL_set_offscreen_subscriber(&kz_no_subscriptions);
		gfx_logical_device::set_tls_device(&device);
		using F = gfx_render_surface_format;
		for (F f : {F::r8, F::rg8, F::rgba8})
			device.formats.set_capabilities(f, gfx_texcap_sampling | gfx_texcap_sampling_linear);
		device.m_max_texture_size = 16384;
		GFX_immediate_mode_init();
		device.push_command_buffer(&cb);
		OGL_immediate_reset_for_tests();
		UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
		OGL_legacy_shader_init(group.get());
		UTL_drain_until_group_done_and_release(std::move(group));
		k.kz_pop();
	}
	void TearDown() override
	{
		for (gfx_shader_module* m : {OGL_legacy_2d_module(), OGL_legacy_3d_module()})
			m->release();
		OGL_legacy_shader_reset_for_tests();
		OGL_immediate_reset_for_tests();
		while (device.get_active_command_buffer())
			device.pop_command_buffer();
		GFX_immediate_mode_shutdown();
		gfx_logical_device::set_tls_device(nullptr);
		OGL_set_offscreen_subscriber(m_saved);
		rp_watch_reset_for_tests();
	}

	// Every draw since the records were last cleared, each vertex as `floats` floats.
	std::vector<kz_sent> sent(int floats) const
	{
		std::vector<kz_sent> out;
		gfx_memory_ref vertices, indices;
		auto vertex = [&](uint64_t i) {
			const auto* p = reinterpret_cast<const float*>(uintptr_t(vertices.buffer + vertices.offset)) + i * floats;
			return std::vector<float>(p, p + floats);
		};
		int64_t depth = -1;
		const auto drawn = [&](kz_sent s, size_t i) {
			if (auto m = cb.modelviews.find(i); m != cb.modelviews.end())
				s.modelview = m->second;
			s.depth = depth;
			out.push_back(std::move(s));
		};
		for (size_t i = 0; i < cb.records.size(); ++i)
		{
			const uint8_t op = cb.records[i][0];
			if (op == gfx_op_depth_mode)
				depth = cb.record<gfx_command_set_depth_mode>(i).value;
			else if (op == gfx_op_bind_mesh)
			{
				vertices = cb.record<gfx_command_bind_mesh>(i).vertices;
				indices = cb.record<gfx_command_bind_mesh>(i).indices;
			}
			else if (op == gfx_op_bind_vertices)
				vertices = cb.record<gfx_command_bind_vertices>(i).vertices;
			else if (op == gfx_op_draw_indexed)
			{
				const auto r = cb.record<gfx_command_draw_indexed>(i);
				const auto* ip = reinterpret_cast<const uint32_t*>(uintptr_t(indices.buffer + indices.offset));
				uint32_t lo = ~0u, hi = 0;
				for (uint32_t k = 0; k < r.index_count; ++k)
				{
					lo = std::min(lo, ip[r.first_index + k]);
					hi = std::max(hi, ip[r.first_index + k]);
				}
				kz_sent s{r.primitive, {}};
				for (uint32_t v = lo; v <= hi; ++v)
					s.vertices.push_back(vertex(uint64_t(r.vertex_offset) + v));
				drawn(std::move(s), i);
			}
			else if (op == gfx_op_draw)
			{
				const auto r = cb.record<gfx_command_draw>(i);
				kz_sent s{r.primitive, {}};
				for (uint32_t v = 0; v < r.vertex_count; ++v)
					s.vertices.push_back(vertex(r.first_vertex + v));
				drawn(std::move(s), i);
			}
		}
		return out;
	}

	skv_test::fake_device device;
	kz_recording cb{device.get_root_queue(), &device};
	skv_test::drawing_state gl;
	OGL_offscreen_subscribe_fn m_saved = nullptr;
	kz_vulk2D_class k;
};

TEST(KzTransform, TranslationsTurnWithTheAngleAndRotationsApplyCThenBThenA)
{
	kz_vulk2D_class k;
	k.kz_translate2D(3, 4);
	k.kz_pop();
	k.kz_rotate2D(90);
	k.kz_translate2D(5, 0);
	EXPECT_NEAR(k.origin_x, 0.0f, 1e-5f);
	EXPECT_NEAR(k.origin_y, -5.0f, 1e-5f);
	k.kz_translate2D(0, 0);
	EXPECT_NEAR(k.origin_y, -5.0f, 1e-5f);
	k.kz_rotate2D(0);
	EXPECT_EQ(k.angle, 0.0f) << "absolute, not added";

	const struct
	{
		float a, b, c;
		float in[3];
		float out[3];
	} rows[] = {
		{0, 0, 90, {1, 0, 0}, {0, -1, 0}},
		{0, 90, 0, {0, 1, 0}, {0, 0, 1}},
		{90, 0, 0, {1, 0, 0}, {0, 0, 1}},
		{90, 0, 90, {1, 0, 0}, {0, -1, 0}},	// c first: a then has nothing to turn
		{0, 90, 90, {1, 0, 0}, {0, 0, -1}},	// c, then b turns the result
	};
	for (const auto& r : rows)
	{
		kz_vulk3D_class t;
		t.kz_rotate3D(r.a, r.b, r.c);
		float p[3];
		t.transform(r.in[0], r.in[1], r.in[2], p);
		for (int i = 0; i < 3; ++i)
			EXPECT_NEAR(p[i], r.out[i], 1e-5f) << r.a << " " << r.b << " " << r.c << " axis " << i;
	}
	kz_vulk3D_class t;
	t.kz_rotate3D(0, 0, 90);
	t.kz_translate3D(1, 0, 0);
	t.kz_pop();
	float p[3];
	t.transform(1, 2, 3, p);
	EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{1, 2, 3}));
}

TEST(KzGeoDome, LevelsAndNegativeLevels)
{
	const struct
	{
		int level;
		size_t points;
	} rows[] = {{0, 60}, {1, 240}, {2, 960}, {-3, 60}};
	for (const auto& r : rows)
	{
		std::vector<vec_geo_dome> out;
		init_geo_dome(out, r.level);
		EXPECT_EQ(out.size(), r.points) << r.level;
		for (const vec_geo_dome& v : out)
			ASSERT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0f, 1e-5f);
	}
}

TEST_F(KzDraw, RectanglesCirclesAndFramesSendTheirVertices)
{
	k.kz_rotate2D(90);
	k.kz_fillrect2D(20, 1.0f, 0, 0, 10, 4);
	auto d = sent(6);
	ASSERT_EQ(d.size(), 1u);
	// A quarter turn clockwise: +x goes to -y, +y to +x.
	const float turned[4][2] = {{0, 0}, {4, 0}, {4, -10}, {0, -10}};
	ASSERT_EQ(d[0].vertices.size(), 4u);
	for (int i = 0; i < 4; ++i)
	{
		EXPECT_NEAR(d[0].vertices[i][0], turned[i][0], 1e-5f) << i;
		EXPECT_NEAR(d[0].vertices[i][1], turned[i][1], 1e-5f) << i;
	}
	k.kz_pop();

	// The frame of (5, 10) 20 x 10: thin, four lines along the edges; thick, four bars twice the
	// thickness wide centred on the edges, the side bars between the top and bottom ones.
	const struct
	{
		float t;
		uint32_t primitive;
		float boxes[4][4];	// left, bottom, right, top of each draw's vertices
	} frames[] = {
		{1.5f, gfx_prim_lines, {{5, 10, 5, 20}, {5, 20, 25, 20}, {25, 10, 25, 20}, {5, 10, 25, 10}}},
		{1.6f, gfx_prim_triangles,
			{{3.4f, 8.4f, 26.6f, 11.6f}, {3.4f, 18.4f, 26.6f, 21.6f}, {3.4f, 11.6f, 6.6f, 18.4f},
				{23.4f, 11.6f, 26.6f, 18.4f}}},
	};
	for (const auto& f : frames)
	{
		cb.clear();
		k.kz_framerect2D(20, 1.0f, 5, 10, 20, 10, f.t);
		d = sent(6);
		ASSERT_EQ(d.size(), 4u) << f.t;
		for (size_t i = 0; i < d.size(); ++i)
		{
			EXPECT_EQ(d[i].primitive, f.primitive) << f.t;
			float box[4] = {1e9f, 1e9f, -1e9f, -1e9f};
			for (const auto& v : d[i].vertices)
			{
				box[0] = std::min(box[0], v[0]);
				box[1] = std::min(box[1], v[1]);
				box[2] = std::max(box[2], v[0]);
				box[3] = std::max(box[3], v[1]);
			}
			for (int c = 0; c < 4; ++c)
				EXPECT_NEAR(box[c], f.boxes[i][c], 1e-4f) << "thickness " << f.t << ", draw " << i << ", side " << c;
		}
	}

	cb.clear();
	k.kz_fillcircle(20, 1.0f, 10, 20, 2.5f);
	d = sent(6);
	ASSERT_EQ(d.size(), 6u);
	for (size_t i = 0; i < d.size(); ++i)
	{
		ASSERT_EQ(d[i].vertices.size(), 2u);
		const float m = -2.5f + float(i);
		EXPECT_FLOAT_EQ(d[i].vertices[0][1], 17.5f + float(i));
		// Each row reaches the circle: half its length is the square root of r^2 - m^2.
		const float half = std::sqrt(2.5f * 2.5f - m * m);
		EXPECT_NEAR(d[i].vertices[0][0], 10.0f - half, 1e-4f) << "row " << m;
		EXPECT_NEAR(d[i].vertices[1][0], 10.0f + half, 1e-4f) << "row " << m;
	}
	EXPECT_FLOAT_EQ(d[0].vertices[0][0], d[0].vertices[1][0]) << "the outermost rows have no length";
	EXPECT_FLOAT_EQ(d[5].vertices[0][0], d[5].vertices[1][0]);
	cb.clear();
	k.kz_fillcircle(20, 1.0f, 10, 20, -1.0f);
	EXPECT_TRUE(sent(6).empty());
}

TEST_F(KzDraw, QuadsTrianglesAndLinesSendTheirPointsAndColours)
{
	k.kz_translate2D(100, 0);
	kz_vulk3D_class t;
	t.kz_translate3D(0, 0, 10);
	const colr_class::rgba c20 = colr.resolve(20, 0.5f), c30 = colr.resolve(30, 1.0f);
	const struct
	{
		const char* what;
		std::function<void()> draw;
		int floats;
		uint32_t primitive;
		std::vector<std::vector<float>> vertices;
	} cases[] = {
		{"quad", [&] { k.kz_quad2D(20, 0.5f, 0, 0, 0, 1, 1, 1, 1, 0); }, 6, gfx_prim_triangles,
			{{100, 0, c20.r, c20.g, c20.b, 0.5f}, {100, 1, c20.r, c20.g, c20.b, 0.5f},
				{101, 1, c20.r, c20.g, c20.b, 0.5f}, {101, 0, c20.r, c20.g, c20.b, 0.5f}}},
		{"quad of four colours", [&] { k.kz_quad_col_2D(0, 0, 20, 0.5f, 0, 1, 30, 1, 1, 1, 20, 0.5f, 1, 0, 30, 0.995f); },
			6, gfx_prim_triangles,
			{{100, 0, c20.r, c20.g, c20.b, 0.5f}, {100, 1, c30.r, c30.g, c30.b, 1}, {101, 1, c20.r, c20.g, c20.b, 0.5f},
				{101, 0, c30.r, c30.g, c30.b, 1}}},
		{"triangle", [&] { k.kz_tri2D(30, 1, 0, 0, 2, 0, 0, 2); }, 6, gfx_prim_triangles,
			{{100, 0, c30.r, c30.g, c30.b, 1}, {102, 0, c30.r, c30.g, c30.b, 1}, {100, 2, c30.r, c30.g, c30.b, 1}}},
		{"3D line of given colours", [&] { t.kz_line3D(1, 2, 3, 0.1f, 0.2f, 0.3f, 0.995f, 4, 5, 6, 0.4f, 0.5f, 0.6f, 0.5f); },
			7, gfx_prim_lines, {{1, 2, 13, 0.1f, 0.2f, 0.3f, 1}, {4, 5, 16, 0.4f, 0.5f, 0.6f, 0.5f}}},
		{"3D line of a table colour", [&] { t.kz_line3D(20, 1, 2, 3, 0.5f, 4, 5, 6, 1); }, 7, gfx_prim_lines,
			{{1, 2, 13, c20.r, c20.g, c20.b, 0.5f}, {4, 5, 16, c20.r, c20.g, c20.b, 1}}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		cb.clear();
		c.draw();
		const auto d = sent(c.floats);
		ASSERT_EQ(d.size(), 1u);
		EXPECT_EQ(d[0].primitive, c.primitive);
		ASSERT_EQ(d[0].vertices.size(), c.vertices.size());
		for (size_t v = 0; v < c.vertices.size(); ++v)
			for (size_t i = 0; i < c.vertices[v].size(); ++i)
				EXPECT_NEAR(d[0].vertices[v][i], c.vertices[v][i], 1e-5f) << "vertex " << v << ", float " << i;
	}

	// Culling and scissors go straight to the device.
	cb.clear();
	cb.set_pass(true, false);
	t.kz_cull(1);
	t.kz_cull(0);
	k.kz_scissors_modelview(0, 0, 10, 10);
	k.kz_scissors_end();
	cb.set_pass(false, false);
	std::vector<bool> culling, scissoring;
	for (size_t i = 0; i < cb.records.size(); ++i)
	{
		if (cb.records[i][0] == gfx_op_cull_enable)
			culling.push_back(cb.record<gfx_command_set_cull_enabled>(i).enabled);
		if (cb.records[i][0] == gfx_op_scissor_enable)
			scissoring.push_back(cb.record<gfx_command_set_scissor_enabled>(i).enabled);
	}
	EXPECT_EQ(culling, (std::vector<bool>{true, false}));
	EXPECT_EQ(scissoring, (std::vector<bool>{true, false}));
	EXPECT_EQ(cb.count_records(gfx_op_scissor), 1u);

	// Text in a font that does not exist draws nothing and leaves the modelview alone.
	cb.clear();
	k.kz_string(20, 1, 0, 0, "text", 99, 0, 0);
	EXPECT_TRUE(cb.records.empty());
	EXPECT_EQ(gl->mv_stack_top, 0);
}

TEST_F(KzDraw, RingsAndSectorsIgnoreTheClassTransform)
{
	k.kz_rotate2D(30);
	k.kz_translate2D(100, 100);
	k.kz_framecircle(20, 1.0f, 10, 20, 5);
	auto d = sent(6);
	ASSERT_EQ(d.size(), 1u);
	ASSERT_EQ(d[0].vertices.size(), 73u);
	EXPECT_NEAR(d[0].vertices[0][0], 10.0f, 1e-5f);
	EXPECT_NEAR(d[0].vertices[0][1], 25.0f, 1e-5f);
	EXPECT_NEAR(d[0].vertices[18][0], 15.0f, 1e-5f) << "90 degrees is to the right";

	cb.clear();
	k.kz_engine_pie(20, 1.0f, 10, 20, 1, 2, 30, -25);
	d = sent(6);
	ASSERT_EQ(d.size(), 1u);
	const float angles[4] = {5, 15, 25, 30};
	ASSERT_EQ(d[0].vertices.size(), 8u);
	for (int i = 0; i < 4; ++i)
		for (int ring = 0; ring < 2; ++ring)
		{
			const float r = ring ? 2.0f : 1.0f;
			const float a = angles[i] * 0.017453294f;
			EXPECT_NEAR(d[0].vertices[2 * i + ring][0], 10.0f + std::sin(a) * r, 1e-5f) << angles[i];
			EXPECT_NEAR(d[0].vertices[2 * i + ring][1], 20.0f + std::cos(a) * r, 1e-5f) << angles[i];
		}
}

TEST_F(KzDraw, IconsAreDividedByTheTextureSizeAndPlacedByTheClassThenTheCall)
{
	auto* pixels = static_cast<unsigned char*>(std::calloc(4 * 8 * 4, 1));
	TEX_obj* tex = new TEX_obj(-1, 2, pixels, 4, 8, 1, 0, 0, "icon");
	ASSERT_EQ(tex->load_now_sync(), 1);
	k.kz_translate2D(100, 40);
	k.kz_rotate2D(30);
	k.kz_icon(tex, 20, 1.0f, 50, 60, 1, 2, 3, 6, 45);
	// Position 2, colour 4, texture coordinate 2; a 2 x 4 quad about the origin, which the
	// modelview places.
	auto d = sent(8);
	ASSERT_EQ(d.size(), 1u);
	ASSERT_EQ(d[0].vertices.size(), 4u);
	const float expected[4][4] = {{-1, -2, 0.25f, 0.25f}, {-1, 2, 0.25f, 0.75f}, {1, 2, 0.75f, 0.75f},
		{1, -2, 0.75f, 0.25f}};
	for (int i = 0; i < 4; ++i)
	{
		EXPECT_NEAR(d[0].vertices[i][0], expected[i][0], 1e-4f) << i;
		EXPECT_NEAR(d[0].vertices[i][1], expected[i][1], 1e-4f) << i;
		EXPECT_FLOAT_EQ(d[0].vertices[i][6], expected[i][2]) << i;
		EXPECT_FLOAT_EQ(d[0].vertices[i][7], expected[i][3]) << i;
		const auto [x, y] = d[0].placed(size_t(i));
		const auto [ex, ey] = placed_by(k, 50, 60, 45, expected[i][0], expected[i][1]);
		EXPECT_NEAR(x, ex, 1e-3) << i;
		EXPECT_NEAR(y, ey, 1e-3) << i;
	}
	EXPECT_EQ(gl->mv_stack_top, 0) << "the modelview is restored";

	// A texture whose load has not run reports no size: the coordinates stay finite.
	auto* waiting_pixels = static_cast<unsigned char*>(std::calloc(4 * 8 * 4, 1));
	TEX_obj* waiting = new TEX_obj(-1, 2, waiting_pixels, 4, 8, 1, 0, 0, "waiting icon");
	cb.clear();
	k.kz_icon(waiting, 20, 1.0f, 50, 60, 1, 2, 3, 6, 0);
	d = sent(8);
	ASSERT_EQ(d.size(), 1u);
	ASSERT_EQ(d[0].vertices.size(), 4u);
	EXPECT_EQ(d[0].vertices[0][6], 1.0f);
	EXPECT_EQ(d[0].vertices[2][7], 6.0f);
	delete waiting;
	delete tex;
}

TEST_F(KzDraw, TextIsPlacedByTheClassThenTheCall)
{
	OGL_font font(2);
	font.clear("RESOURCE:DejaVuSans.ttf", 20.0f, 1.0f);
	static OGL_font* s_font = nullptr;
	s_font = &font;
	OGL_set_gui_font_source([](gui_font_type) { return s_font; });
	k.kz_translate2D(100, 40);
	k.kz_rotate2D(30);
	k.kz_string(20, 1.0f, 50, 60, "H", 3, 0, 45);
	const auto d = sent(4);
	OGL_set_gui_font_source(nullptr);
	OGL_font::reset_text_for_tests();
	ASSERT_EQ(d.size(), 1u);
	ASSERT_EQ(d[0].vertices.size(), 4u);
	// The glyph is laid out at the local origin; the modelview alone places it.
	EXPECT_LT(std::abs(d[0].vertices[0][0]), 20.0f);
	for (size_t i = 0; i < 4; ++i)
	{
		const auto [x, y] = d[0].placed(i);
		const auto [ex, ey] = placed_by(k, 50, 60, 45, d[0].vertices[i][0], d[0].vertices[i][1]);
		EXPECT_NEAR(x, ex, 1e-3) << i;
		EXPECT_NEAR(y, ey, 1e-3) << i;
	}
	EXPECT_EQ(gl->mv_stack_top, 0) << "the modelview is restored";
}

TEST_F(KzDraw, ThreeDShapesAndTheAtlasLayout)
{
	kz_vulk3D_class t;
	t.kz_translate3D(10, 0, 0);
	t.kz_rotate3D(0, 0, 90);
	t.kz_quad3D(20, 1.0f, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1);
	// Position 3, colour 4; (1, 0, 0) turned about z to (0, -1, 0), then moved by the origin.
	auto d = sent(7);
	ASSERT_EQ(d.size(), 1u);
	ASSERT_EQ(d[0].vertices.size(), 4u);
	EXPECT_NEAR(d[0].vertices[0][0], 10.0f, 1e-5f);
	EXPECT_NEAR(d[0].vertices[0][1], -1.0f, 1e-5f);
	EXPECT_NEAR(d[0].vertices[1][0], 11.0f, 1e-5f);

	// The page, its used area and one inset quad per slot of that texture.
	OGL_texture_atlas a;
	a.reserve_slot(10, 10, 1, 0);
	a.reserve_slot(10, 10, 2, 0);
	a.calculate_locations();
	cb.clear();
	OGL_setstate_2d_notex();  // the caller's state
	a.debug_draw_tex(0);
	d = sent(6);
	ASSERT_EQ(d.size(), 4u);
	EXPECT_EQ(d[0].vertices[2][0], 1024.0f);
	EXPECT_EQ(d[1].vertices[2][0], 22.0f);
	for (int i = 2; i < 4; ++i)
		EXPECT_EQ(d[i].vertices[2][0] - d[i].vertices[0][0], 8.0f);
}

TEST_F(KzDraw, DiagnosticsDrawOnceAndForgetTheirStrings)
{
	kz_diag_class diag;
	diag.add_sphere(1, 2, 3, 2, 1, 0, 0);
	EXPECT_EQ(diag.ztest.count(), 480);
	EXPECT_EQ(diag.no_ztest.count(), 0);
	diag.add_string(0, 0, 0, "label", 1, 1, 1);
	OGL_setstate_2d_notex();  // the caller's state, without depth test
	diag.plot_lines();
	size_t draws = 0, vertices = 0;
	for (const kz_sent& s : sent(7))
	{
		++draws;
		vertices += s.vertices.size();
		EXPECT_EQ(s.primitive, uint32_t(gfx_prim_lines));
		EXPECT_EQ(s.depth, int64_t(gfx_depth_test)) << "the sphere's stream is depth-tested";
		// Every end lies on the sphere of radius 2 about (1, 2, 3), in the given colour.
		for (const auto& v : s.vertices)
		{
			ASSERT_NEAR(std::hypot(v[0] - 1.0f, v[1] - 2.0f, v[2] - 3.0f), 2.0f, 1e-4f);
			ASSERT_EQ(std::vector<float>(v.begin() + 3, v.end()), (std::vector<float>{1, 0, 0, 1}));
		}
	}
	EXPECT_EQ(draws, 1u);
	EXPECT_EQ(vertices, 480u);
	EXPECT_TRUE(diag.strings.empty());
	EXPECT_TRUE(diag.string_records.empty());
	cb.clear();
	diag.plot_lines();
	EXPECT_TRUE(cb.records.empty()) << "nothing left, not even a state change";

	// Lines of the stream without depth test are drawn with the untested state, then forgotten.
	for (float x : {1.0f, 2.0f})
	{
		float volatile* v = diag.no_ztest.fill();
		for (int i = 0; i < 7; ++i)
			v[i] = i == 0 ? x : 1.0f;
	}
	diag.plot_lines();
	const auto d = sent(7);
	ASSERT_EQ(d.size(), 1u);
	EXPECT_EQ(d[0].primitive, uint32_t(gfx_prim_lines));
	ASSERT_EQ(d[0].vertices.size(), 2u);
	EXPECT_EQ(d[0].vertices[1][0], 2.0f);
	int64_t depth = -1;
	for (size_t i = 0; i < cb.records.size(); ++i)
		if (cb.records[i][0] == gfx_op_depth_mode)
			depth = cb.record<gfx_command_set_depth_mode>(i).value;
	EXPECT_EQ(depth, int64_t(gfx_depth_none));
	EXPECT_EQ(diag.no_ztest.count(), 0);
}

} // namespace
