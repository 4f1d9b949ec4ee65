// The streamed sub-VBO and immediate mode on the recording device, whose host-memory streaming
// allocators decide where chunks land: merges, in-place growth, give-backs and the index lists
// each immediate-mode primitive turns into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_sub_vbo.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_immediate.h"
#include "core/types/alert.h"
#include "kit/death.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"

namespace {

struct subvbo_draw
{
	bool indexed;
	uint32_t primitive, first, count;

	bool operator==(const subvbo_draw&) const = default;
};

std::ostream& operator<<(std::ostream& os, const subvbo_draw& d)
{
	return os << (d.indexed ? "indexed " : "") << d.primitive << " first " << d.first << " count " << d.count;
}

// The recording device current with an active command buffer, streaming allocations aligned to 4
// bytes so that chunks land back to back; immediate mode and g_vbo start fresh.
struct subvbo_fixture : testing::Test
{
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	bool device_current = (gfx_logical_device::set_tls_device(&device), device.streaming_alignment = 4, true);
	skv_test::drawing_state gl;
	OGL_sub_vbo vbo;

	subvbo_fixture()
	{
		device.push_command_buffer(&cb);
		OGL_immediate_reset_for_tests();
		GFX_immediate_blast_cache();
	}
	~subvbo_fixture() override
	{
		vbo.reset();
		OGL_immediate_reset_for_tests();
		while (device.get_active_command_buffer())
			device.pop_command_buffer();
		gfx_logical_device::set_tls_device(nullptr);
	}

	std::vector<subvbo_draw> draws() const
	{
		std::vector<subvbo_draw> out;
		for (size_t i = 0; i < cb.records.size(); ++i)
		{
			if (cb.records[i][0] == gfx_op_draw)
			{
				const auto r = cb.record<gfx_command_draw>(i);
				out.push_back({false, r.primitive, r.first_vertex, r.vertex_count});
			}
			else if (cb.records[i][0] == gfx_op_draw_indexed)
			{
				const auto r = cb.record<gfx_command_draw_indexed>(i);
				out.push_back({true, r.primitive, r.first_index, r.index_count});
			}
		}
		return out;
	}

	// The index list of every indexed draw, relative to the vertices bound for it.
	std::vector<std::vector<uint32_t>> index_lists() const
	{
		std::vector<std::vector<uint32_t>> out;
		gfx_memory_ref indices;
		for (size_t i = 0; i < cb.records.size(); ++i)
		{
			if (cb.records[i][0] == gfx_op_bind_mesh)
				indices = cb.record<gfx_command_bind_mesh>(i).indices;
			else if (cb.records[i][0] == gfx_op_draw_indexed)
			{
				const auto r = cb.record<gfx_command_draw_indexed>(i);
				const auto* p = reinterpret_cast<const uint32_t*>(uintptr_t(indices.buffer + indices.offset));
				out.emplace_back(p + r.first_index, p + r.first_index + r.index_count);
			}
		}
		return out;
	}

	// Vertex v of the mesh bound for indexed draw d, as floats of the format's stride.
	std::vector<float> vertex_of_draw(size_t d, uint32_t v, int floats) const
	{
		size_t seen = 0;
		gfx_memory_ref vertices;
		for (size_t i = 0; i < cb.records.size(); ++i)
		{
			if (cb.records[i][0] == gfx_op_bind_mesh)
				vertices = cb.record<gfx_command_bind_mesh>(i).vertices;
			else if (cb.records[i][0] == gfx_op_draw_indexed && seen++ == d)
			{
				const auto* p = reinterpret_cast<const float*>(uintptr_t(vertices.buffer + vertices.offset));
				return std::vector<float>(p + v * floats, p + (v + 1) * floats);
			}
		}
		return {};
	}

	// Takes bytes from the vertex allocator, as another stream drawing in between would.
	void take_vertex_bytes(int vertices_of_v2)
	{
		gfx_vertex_buffer_streaming other(gfx_v2, &device, gfx_buffer_usage_vertex | gfx_buffer_usage_storage);
		other.map_internal(uint64_t(vertices_of_v2));
	}

	void triangles(int n)
	{
		float volatile* v = nullptr;
		vbo.get_chunk(gfx_prim_triangles, n, &v);
		vbo.end_chunk(0);
	}
	int indexed(int nv, int ni)
	{
		float volatile* v = nullptr;
		unsigned volatile* i = nullptr;
		const int base = vbo.get_chunk_indexed(gfx_prim_triangles, nv, ni, &v, &i);
		vbo.end_chunk_indexed(0, 0);
		return base;
	}
};

using OGLSubVbo = subvbo_fixture;

TEST_F(OGLSubVbo, ListChunksMergeWhenTheirDataMeetAndNeverOtherwise)
{
	vbo.set_format(gfx_v2_t2);	// 16 bytes a vertex
	triangles(3);
	triangles(3);
	ASSERT_EQ(vbo.pending().size(), 1u);
	EXPECT_EQ(vbo.pending()[0].vertex_count, 6u);

	// A gap of one whole vertex: the next call is addressed from the same base, past the gap.
	take_vertex_bytes(2);
	triangles(3);
	ASSERT_EQ(vbo.pending().size(), 2u);
	EXPECT_EQ(vbo.pending()[1].vertices.offset, vbo.pending()[0].vertices.offset);
	EXPECT_EQ(vbo.pending()[1].first, 7u);
	EXPECT_EQ(vbo.base_index(), 0);

	// Half a vertex in between cannot be addressed from the base: a new base.
	take_vertex_bytes(1);
	triangles(3);
	ASSERT_EQ(vbo.pending().size(), 3u);
	EXPECT_EQ(vbo.base_index(), 2);
	EXPECT_EQ(vbo.pending()[2].first, 0u);

	vbo.flush();
	EXPECT_EQ(draws(), (std::vector<subvbo_draw>{{false, 3, 0, 6}, {false, 3, 7, 3}, {false, 3, 0, 3}}));
	EXPECT_TRUE(vbo.pending().empty());

	// Strips are drawn as they were written.
	cb.records.clear();
	for (int i = 0; i < 2; ++i)
	{
		float volatile* v = nullptr;
		vbo.get_chunk(gfx_prim_line_strip, 4, &v);
		vbo.end_chunk(0);
	}
	vbo.flush();
	EXPECT_EQ(draws(), (std::vector<subvbo_draw>{{false, 2, 0, 4}, {false, 2, 4, 4}}));
}

TEST_F(OGLSubVbo, SixteenBitFormatsMergeOnTheirTrueStride)
{
	// Position 3 and texture coordinate 2 of 16 bits, normal 2 of 16 bits: 8 + 4 + 4 = 16 bytes.
	vbo.set_format(gfx_16_v3_n2_t2);
	ASSERT_EQ(gfx_16_v3_n2_t2.stride(), 16u);
	triangles(3);
	triangles(3);
	ASSERT_EQ(vbo.pending().size(), 1u);
	EXPECT_EQ(vbo.pending()[0].vertex_count, 6u);
}

TEST_F(OGLSubVbo, AnIndexedChunkGrowsInPlaceOnlyOverItsOwnMappings)
{
	vbo.set_format(gfx_v2_t2);
	EXPECT_EQ(indexed(4, 6), 0);
	EXPECT_EQ(indexed(4, 6), 4);  // grown in place: its base is the first chunk's vertex count
	ASSERT_EQ(vbo.pending().size(), 1u);
	EXPECT_EQ(vbo.pending()[0].vertex_count, 8u);
	EXPECT_EQ(vbo.pending()[0].index_count, 12u);

	struct
	{
		const char* what;
		std::function<void(subvbo_fixture&)> between;
		int base;  // of the third chunk: where its vertices really are
	} cases[] = {
		// The first chunk gave a vertex back; its mapping still holds it.
		{"after a give-back", [](subvbo_fixture& f) {
			 float volatile* v = nullptr;
			 unsigned volatile* i = nullptr;
			 f.vbo.get_chunk_indexed(gfx_prim_triangles, 4, 6, &v, &i);
			 f.vbo.put_back_chunk_indexed(1, 0);
			 f.indexed(3, 3);
		 }, 7},
		// The second chunk merged into the first from a mapping of its own, past a gap.
		{"after a merge across a gap", [](subvbo_fixture& f) {
			 f.indexed(3, 3);
			 f.take_vertex_bytes(2);
			 f.indexed(3, 3);
		 }, 7},
		// Half a vertex in between: not addressable from the base, so a base of its own.
		{"after half a vertex of another stream", [](subvbo_fixture& f) {
			 f.indexed(3, 3);
			 f.take_vertex_bytes(1);
		 }, 0},
	};
	for (const auto& c : cases)
	{
		vbo.flush();
		c.between(*this);
		EXPECT_EQ(indexed(3, 3), c.base) << c.what;
		ASSERT_FALSE(vbo.pending().empty()) << c.what;
	}
}

TEST_F(OGLSubVbo, ClosingKeepsOrCutsTheMostRecentCall)
{
	vbo.set_format(gfx_v2_t2);
	float volatile* v = nullptr;
	unsigned volatile* i = nullptr;
	// An indexed chunk of lines closed with the given counts: the last call's counts.
	const auto closed_lines = [&](int nv, int ni, int end_nv, int end_ni) {
		vbo.get_chunk_indexed(gfx_prim_lines, nv, ni, &v, &i);
		vbo.end_chunk_indexed(end_nv, end_ni);
		return std::vector<uint32_t>{vbo.pending().back().vertex_count, vbo.pending().back().index_count};
	};
	vbo.get_chunk(gfx_prim_triangles, 6, &v);
	vbo.end_chunk(0);
	EXPECT_EQ(vbo.pending().back().vertex_count, 6u);
	EXPECT_EQ(closed_lines(5, 8, 0, 0), (std::vector<uint32_t>{5, 8}));
	vbo.get_chunk_indexed(gfx_prim_triangle_strip, 5, 9, &v, &i);
	vbo.put_back_chunk_indexed(2, 9);
	EXPECT_EQ(vbo.pending().size(), 2u);  // no indices left: the call is gone
	vbo.get_chunk(gfx_prim_points, 4, &v);
	vbo.put_back_chunk(4);
	EXPECT_EQ(vbo.pending().size(), 2u);

	// Closing with counts: three of six vertices kept, the rest go back, so the next chunk lands
	// right after them; an indexed chunk takes its final counts, a count of 0 keeping its own.
	vbo.flush();
	vbo.get_chunk(gfx_prim_triangles, 6, &v);
	vbo.end_chunk(3);
	ASSERT_EQ(vbo.pending().size(), 1u);
	EXPECT_EQ(vbo.pending()[0].vertex_count, 3u);
	triangles(3);
	ASSERT_EQ(vbo.pending().size(), 1u);
	EXPECT_EQ(vbo.pending()[0].vertex_count, 6u);
	EXPECT_EQ(closed_lines(6, 9, 4, 6), (std::vector<uint32_t>{4, 6}));
	EXPECT_EQ(closed_lines(5, 8, 0, 2), (std::vector<uint32_t>{5, 2}));

	// A call of no vertices is bound but not drawn.
	vbo.flush();
	cb.records.clear();
	vbo.get_chunk(gfx_prim_points, 0, &v);
	vbo.end_chunk(0);
	ASSERT_EQ(vbo.pending().size(), 1u);
	vbo.flush();
	EXPECT_EQ(cb.count_records(gfx_op_bind_mesh) + cb.count_records(gfx_op_bind_vertices), 1u);
	EXPECT_TRUE(draws().empty());

	// With nothing recorded every closing does nothing.
	vbo.flush();
	vbo.end_chunk(3);
	vbo.put_back_chunk(3);
	vbo.end_chunk_indexed(3, 3);
	vbo.put_back_chunk_indexed(3, 3);
	EXPECT_TRUE(vbo.pending().empty());
}

TEST_F(OGLSubVbo, ADestroyedSubVboDrawsItsCallsOnlyWhereItCan)
{
	const auto record = [](OGL_sub_vbo& v) {
		v.set_format(gfx_v2_t2);
		float volatile* out = nullptr;
		v.get_chunk(gfx_prim_triangles, 3, &out);
		v.end_chunk(0);
	};
	{
		OGL_sub_vbo local;
		record(local);
	}
	EXPECT_EQ(draws(), (std::vector<subvbo_draw>{{false, 3, 0, 3}}));
	// Outside any command buffer (the process-wide one at exit) its calls are dropped.
	cb.records.clear();
	{
		OGL_sub_vbo local;
		record(local);
		device.pop_command_buffer();
	}
	device.push_command_buffer(&cb);
	EXPECT_TRUE(cb.records.empty());

	// Without a device there are no streams: chunks are written aside and nothing is recorded.
	gfx_logical_device::set_tls_device(nullptr);
	{
		OGL_sub_vbo lone;
		lone.set_format(gfx_v2_t2);
		float volatile* out = nullptr;
		unsigned volatile* idx = nullptr;
		lone.get_chunk(gfx_prim_triangles, 3, &out);
		for (int k = 0; k < 12; ++k)
			out[k] = 1.0f;
		lone.end_chunk(0);
		EXPECT_EQ(lone.get_chunk_indexed(gfx_prim_triangles, 4, 6, &out, &idx), 0);
		for (int k = 0; k < 16; ++k)
			out[k] = 1.0f;
		for (int k = 0; k < 6; ++k)
			idx[k] = 1;
		lone.end_chunk_indexed(0, 0);
		EXPECT_TRUE(lone.pending().empty());
		lone.flush();
	}
	gfx_logical_device::set_tls_device(&device);
	EXPECT_TRUE(cb.records.empty());
}

TEST_F(OGLSubVbo, PendingCallsKeepTheirFormatAcrossAFormatChange)
{
	vbo.set_format(gfx_v2_t2);
	triangles(3);
	vbo.set_format(gfx_v3_c4);
	triangles(3);
	triangles(3);
	// The base is still the first call, in the old format: every chunk is a call of its own.
	EXPECT_EQ(vbo.base_index(), 0);
	EXPECT_EQ(vbo.pending().size(), 3u);
	vbo.flush();
	std::vector<uint64_t> formats;
	for (size_t i = 0; i < cb.records.size(); ++i)
		if (cb.records[i][0] == gfx_op_bind_vertices)
			formats.push_back(cb.record<gfx_command_bind_vertices>(i).format.value);
	EXPECT_EQ(formats, (std::vector<uint64_t>{gfx_v2_t2.value, gfx_v3_c4.value, gfx_v3_c4.value}));
	EXPECT_EQ(draws().size(), 3u);
}

TEST_F(OGLSubVbo, AFlushedQuadIsOneClosedStripInTheCurrentFormat)
{
	vbo.set_format(gfx_v2_t2);
	vbo.flush_quad(1, 2, 3, 4, 0.25f, 0.5f, 0.75f, 1);
	ASSERT_EQ(draws(), (std::vector<subvbo_draw>{{false, 4, 0, 4}}));
	const auto& syncs = device.streaming_allocators(true).front()->syncs;
	ASSERT_FALSE(syncs.empty());  // closed before the draw
	const auto* f = reinterpret_cast<const float*>(uintptr_t(syncs.back().first.buffer + syncs.back().first.offset));
	EXPECT_EQ(std::vector<float>(f, f + 16),
		(std::vector<float>{1, 2, 0.25f, 0.5f, 1, 4, 0.25f, 1, 3, 2, 0.75f, 0.5f, 3, 4, 0.75f, 1}));
}

using OGLSubVboDeathTest = subvbo_fixture;

TEST_F(OGLSubVboDeathTest, MisuseAndAFailedGrowthEndTheProgram)
{
	vbo.set_format(gfx_v2_t2);
	auto grow_without_host_memory = [this](bool vertices) {
		skv_test::show_alerts_on_stderr();
		MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
			std::fprintf(stderr, "alert %s: %s;%s:%d\n", r.text[0].c_str(), r.text[1].c_str(), r.file.c_str(), r.line);
		});
		indexed(3, 3);
		// A chunk the CPU cannot write: the allocator hands out no pointer for the growth.
		for (auto* a : device.streaming_allocators(true))
			if (((a->get_usage() & gfx_buffer_usage_vertex) != 0) == vertices)
				a->get_current()->m_host_base = nullptr;
		indexed(3, 3);
	};
	EXPECT_DEATH(grow_without_host_memory(true), "alert Assertion failed: vptr;core/OGL/OGL_sub_vbo:");
	EXPECT_DEATH(grow_without_host_memory(false), "alert Assertion failed: iptr;core/OGL/OGL_sub_vbo:");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			float volatile* v = nullptr;
			vbo.get_chunk(gfx_prim_triangles, 3, &v);
			vbo.put_back_chunk(4);
		},
		"past the open chunk");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			vbo.set_format(gfx_v3_c4);
			vbo.flush_quad(0, 0, 1, 1, 0, 0, 1, 1);
		},
		"four floats");
}

// Immediate mode

using OGLImmediate = subvbo_fixture;

// Sends n vertices on a zigzag, each with its number as x.
void imm_send(unsigned mode, int n)
{
	OGL_glBegin(mode);
	for (int i = 0; i < n; ++i)
		OGL_Vertex2f(float(i), float(i % 2));
	OGL_glEnd();
}

TEST_F(OGLImmediate, EachModeTurnsItsVerticesIntoListPrimitivesAtBothFrontFaces)
{
	using idx = std::vector<uint32_t>;
	const struct
	{
		unsigned mode;
		int n;
		std::vector<idx> cw;  // one list per draw; counter-clockwise reverses each triangle
	} cases[] = {
		{OGL_LINES, 5, {{0, 1, 2, 3}}},
		{OGL_LINE_LOOP, 3, {{0, 1, 1, 2, 2, 0}}},
		{OGL_LINE_LOOP, 1, {{0, 0}}},
		{OGL_LINE_STRIP, 3, {{0, 1, 1, 2}}},
		{OGL_LINE_STRIP, 1, {}},
		{OGL_TRIANGLES, 2, {}},
		{OGL_TRIANGLES, 5, {{0, 1, 2}}},
		{OGL_TRIANGLE_STRIP, 5, {{0, 1, 2, 2, 1, 3, 2, 3, 4}}},
		{OGL_TRIANGLE_STRIP, 2, {}},
		{OGL_TRIANGLE_FAN, 4, {{0, 1, 2, 0, 2, 3}}},
		{OGL_TRIANGLE_FAN, 2, {}},
		{OGL_QUADS, 7, {{0, 1, 2, 0, 2, 3}}},
		{OGL_QUADS, 3, {}},
		{OGL_QUAD_STRIP, 6, {{0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4}}},
		{OGL_QUAD_STRIP, 3, {}},
		{OGL_POLYGON, 5, {}},
	};
	for (unsigned face : {OGL_CW, OGL_CCW})
	{
		OGL_glFrontFace(face);
		for (const auto& c : cases)
		{
			cb.records.clear();
			imm_send(c.mode, c.n);
			std::vector<idx> expected = c.cw;
			const bool lines = c.mode <= OGL_LINE_STRIP;
			if (face == OGL_CCW && !lines)
				for (idx& list : expected)
					for (size_t t = 0; t + 2 < list.size(); t += 3)
						std::swap(list[t], list[t + 2]);
			EXPECT_EQ(index_lists(), expected) << "mode " << c.mode << " n " << c.n << " face " << face;
			for (const subvbo_draw& d : draws())
				EXPECT_EQ(d.primitive, lines ? 1u : 3u) << "mode " << c.mode;
		}
	}
	// Points draw what was sent, without indices.
	cb.records.clear();
	imm_send(OGL_POINTS, 5);
	EXPECT_EQ(draws(), (std::vector<subvbo_draw>{{false, 0, 0, 5}}));
	EXPECT_TRUE(g_vbo.pending().empty());
}

TEST_F(OGLImmediate, BatchesLongerThanAChunkStayContinuous)
{
	constexpr int floats = 12;	// the default format, 0x2433, with no shader bound
	// A strip of 2000: the second draw starts again at the 1024th vertex.
	imm_send(OGL_LINE_STRIP, 2000);
	ASSERT_EQ(draws().size(), 2u);
	EXPECT_EQ(draws()[0].count, 2u * 1023);
	EXPECT_EQ(draws()[1].count, 2u * (2000 - 1023 - 1));
	EXPECT_EQ(vertex_of_draw(1, 0, floats)[0], 1023.0f);

	// A fan of 1500 keeps its centre: the second chunk starts with vertex 0, then the 1024th. A
	// triangle strip goes on from the first chunk's last two vertices.
	const struct
	{
		unsigned mode;
		float carried[2];
	} carries[] = {{OGL_TRIANGLE_FAN, {0, 1023}}, {OGL_TRIANGLE_STRIP, {1022, 1023}}};
	for (const auto& c : carries)
	{
		cb.records.clear();
		imm_send(c.mode, 1500);
		ASSERT_EQ(draws().size(), 2u) << c.mode;
		EXPECT_EQ(vertex_of_draw(1, 0, floats)[0], c.carried[0]) << c.mode;
		EXPECT_EQ(vertex_of_draw(1, 1, floats)[0], c.carried[1]) << c.mode;
		EXPECT_EQ(draws()[0].count + draws()[1].count, 3u * (1500 - 2)) << c.mode;
	}

	// Triangles fill chunks of 1023 and carry nothing over.
	cb.records.clear();
	imm_send(OGL_TRIANGLES, 2100);
	ASSERT_EQ(draws().size(), 3u);
	EXPECT_EQ(draws()[2].count, 3u * 18);
	EXPECT_EQ(vertex_of_draw(1, 0, floats)[0], 1023.0f);

	// A loop of 1500 is one loop: 1500 segments, the last back to vertex 0.
	cb.records.clear();
	imm_send(OGL_LINE_LOOP, 1500);
	const auto lists = index_lists();
	ASSERT_EQ(lists.size(), 2u);
	EXPECT_EQ(lists[0].size() + lists[1].size(), 2u * 1500);
	EXPECT_EQ(vertex_of_draw(1, lists[1][lists[1].size() - 2], floats)[0], 1499.0f);
	EXPECT_EQ(vertex_of_draw(1, lists[1].back(), floats)[0], 0.0f);
	EXPECT_EQ(vertex_of_draw(1, lists[1][0], floats)[0], 1023.0f);	 // goes on where the first chunk ended
}

TEST_F(OGLImmediate, VerticesCarryTheCurrentAttributesInTheDefaultFormat)
{
	gl->imm_color[0] = 0.5f;
	gl->imm_color[3] = 1.0f;
	gl->imm_texcoord[1] = 0.25f;
	OGL_glBegin(OGL_TRIANGLES);
	OGL_Vertex3f(1, 2, 3);
	OGL_Vertex2i(4, 5);
	OGL_Vertex2fv(std::vector<float>{6, 7}.data());
	OGL_glEnd();
	EXPECT_EQ(g_vbo.get_format().value, 0x2433u);
	EXPECT_EQ(vertex_of_draw(0, 0, 12), (std::vector<float>{1, 2, 3, 0, 0, 0, 0.5f, 0, 0, 1, 0, 0.25f}));
	EXPECT_EQ(vertex_of_draw(0, 1, 12)[0], 4.0f);
	EXPECT_EQ(vertex_of_draw(0, 2, 12)[1], 7.0f);
}

// A format asking for more than the record holds: missing components are zeros, and the second
// texture coordinate is stepped over without being written.
TEST_F(OGLImmediate, WriteVertexPadsMissingComponentsAndSkipsTheSecondTexCoord)
{
	const float rec[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
	float out[14];
	std::fill(std::begin(out), std::end(out), -1.0f);
	// position 4, colour 4, first texture coordinate 3, second 2: 13 floats.
	const gfx_vertex_format f{0x23404};
	float volatile* end = write_vertex(f, out, rec);
	EXPECT_EQ(end, out + 13);
	EXPECT_EQ(std::vector<float>(out, out + 14),
		(std::vector<float>{1, 2, 3, 0, 7, 8, 9, 10, 11, 12, 0, -1, -1, -1}));
}

TEST_F(OGLImmediate, OutsideABatchNothingIsWrittenOrDrawn)
{
	OGL_glEnd();
	OGL_Vertex2f(1, 1);
	OGL_Vertex3fv(std::vector<float>{1, 2, 3}.data());
	EXPECT_TRUE(cb.records.empty());
	EXPECT_FALSE(OGL_in_immediate_batch());
	// A second begin draws what the first had sent.
	OGL_glBegin(OGL_TRIANGLES);
	for (int i = 0; i < 3; ++i)
		OGL_Vertex2f(float(i), 0);
	OGL_glBegin(OGL_LINES);
	OGL_glEnd();
	EXPECT_EQ(draws(), (std::vector<subvbo_draw>{{true, 3, 0, 3}}));
}

TEST_F(OGLImmediate, AttributesSendUnsetComponentsAsZeroAndRepeatsOnce)
{
	OGL_VertexAttrib3f(2, 0.5f, 0.25f, 1);
	OGL_VertexAttrib3f(2, 0.5f, 0.25f, 1);
	OGL_VertexAttrib1f(3, 2);
	OGL_VertexAttrib2fv(4, std::vector<float>{1, 2}.data());
	OGL_VertexAttrib4f(5, 1, 2, 3, 4);
	OGL_VertexAttrib3fv(6, std::vector<float>{7, 8, 9}.data());
	EXPECT_EQ(device.immediate_calls, (std::vector<std::vector<float>>{{3, 2, 0.5f, 0.25f, 1, 0}, {1, 3, 2, 0, 0, 0},
		{2, 4, 1, 2, 0, 0}, {4, 5, 1, 2, 3, 4}, {3, 6, 7, 8, 9, 0}}));
	EXPECT_NE(gl->flags & OGL_context::k_immediates_changed, 0u);
}

} // namespace
