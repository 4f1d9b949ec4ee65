// Chunky buffers and display lists: region offsets, reading across chunks, the bounding sphere;
// strips and fans turned into indices, runs sharing a vertex base, draw fractions, the CPU block
// byte for byte and static buffers on the fake device.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/OGL/OGL_chunkybuffer.h"
#include "core/OGL/OGL_memory_controller.h"
#include "core/OGL/OGL_registrations.h"
#include "core/OGL/ydl.h"
#include "core/gfx/gfx_command.h"
#include "core/types/UTL_stat.h"
#include "core/types/alert.h"
#include "kit/gfx_fake.h"

namespace {

// Reserves the bytes with a single append and copies them in one go, relying on append returning
// one unbroken piece of memory however full the current chunk is.
void ydl_fill_region(OGL_chunkybuffer::subregion_t* r, const std::vector<float>& words)
{
	std::memcpy(OGL_chunkybuffer::append(r, int(words.size() * 4)), words.data(), words.size() * 4);
}

TEST(OglChunkyBuffer, OffsetsIteratorAndSphere)
{
	OGL_chunkybuffer b;
	unsigned out[3][2] = {};
	int sizes[3] = {10, 0, 7};
	for (int i = 0; i < 3; ++i)
	{
		// The region keeps the addresses of the two output variables, and calc_offsets fills them
		// in later with byte offset and size. They must therefore live until the offsets have been
		// calculated.
		auto* r = b.new_subregion(0, &out[i][0], &out[i][1], 4);
		OGL_chunkybuffer::append(r, sizes[i]);
	}
	b.calc_offsets();
	EXPECT_EQ(out[0][0], 0u);
	EXPECT_EQ(out[1][0], 12u);
	EXPECT_EQ(out[2][0], 12u) << "an empty region takes no room beyond its alignment";
	EXPECT_EQ(out[1][1], 0u);
	// The first region's 10 bytes are rounded up to 12 for the next start, but the end of the last
	// is not rounded: 12 + 7 = 19.
	EXPECT_EQ(b.total_size(), 19);

	// Vertices of 4 words (take 3, skip 1) across three chunks, the middle one under a word.
	unsigned o = 0, s = 0;
	auto* r = b.new_subregion(0, &o, &s, 0);
	ydl_fill_region(r, {1, 2, 3, 99, 4});
	// Shrinks the chunk to the bytes in use, so the next append has to open a new one. The
	// capacity must be reduced before free is set to 0, as it is worked out from free.
	r->last->capacity -= r->last->free;	 // close the chunk here
	r->last->free = 0;
	// Two bytes hold no whole float, so the iterator has to pass over this chunk and give no value
	// for it.
	OGL_chunkybuffer::append(r, 2);
	r->last->capacity = 2;
	r->last->free = 0;
	ydl_fill_region(r, {5, 6, 99, 7, 8, 9, 99});
	std::vector<float> seen;
	for (wrapping_iterator<OGL_chunkybuffer::chunky_iterator> it(OGL_chunkybuffer::chunky_iterator(r), 3, 1);
		 !it.done(); ++it)
		seen.push_back(*it);
	// The 99s are the skipped fourth words. The second vertex begins with 4 in the first chunk and
	// goes on with 5 and 6 in the third, so the count of words taken and skipped must carry on
	// across chunks.
	EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

	unsigned po = 0, ps = 0;
	auto* p = b.new_subregion(0, &po, &ps, 0);
	ydl_fill_region(p, {0, 0, 0, 2, 0, 0, 100, 0, 0});
	float sphere[4];
	// The range ends before the third position, which would grow the sphere.
	wrapping_iterator<OGL_chunkybuffer::chunky_iterator> first(OGL_chunkybuffer::chunky_iterator(p), 3, 0), last = first;
	// Six words are two positions, (0,0,0) and (2,0,0), which give centre 1 and radius 1.
	for (int i = 0; i < 6; ++i)
		++last;
	bounding_sphere(first, last, sphere);
	EXPECT_EQ(std::vector<float>(sphere, sphere + 4), (std::vector<float>{1, 0, 0, 1}));
	// A default-made iterator stands for the end of the data. All three positions then count, and
	// the span from 0 to 100 gives centre 50 and radius 50.
	bounding_sphere(first, {}, sphere);
	EXPECT_FLOAT_EQ(sphere[0], 50.0f);
	EXPECT_FLOAT_EQ(sphere[3], 50.0f);
	// An empty range is reported by a radius of -1, which no real sphere has.
	bounding_sphere(first, first, sphere);
	EXPECT_EQ(sphere[3], -1.0f);

	// Nothing at all: no block and no buffer, and no device is needed.
	OGL_chunkybuffer empty;
	// Start values other than 0 show that finalising writes both outputs even when there is no
	// data.
	unsigned eo = 5, es = 5;
	empty.new_subregion(0, &eo, &es, 4);
	empty.finalize_vbo(0, false, gfx_index_32, "");
	EXPECT_EQ(empty.memory(), nullptr);
	EXPECT_EQ(empty.vertex_buffer(), nullptr);
	EXPECT_EQ(eo + es, 0u);
}

// For lists in CPU storage whose group has been finalised. The offset and size are in bytes, hence
// the division by 4 for the count.
std::vector<unsigned> ydl_indices(const ydl* l)
{
	const auto* p = reinterpret_cast<const unsigned*>(l->group->indices.memory() + l->index_offset);
	return std::vector<unsigned>(p, p + l->index_bytes / 4);
}

// A list's indices in its group's static index buffer on the fake device.
std::vector<unsigned> ydl_indices_of(const ydl_group* g, const ydl* l)
{
	// Unlike CPU storage, the block now lives in a device buffer. The cast holds because the fake
	// device made that buffer.
	const auto* b = static_cast<skv_test::fake_buffer_static*>(g->indices.index_buffer());
	const auto* p = reinterpret_cast<const unsigned*>(b->bytes.data() + l->index_offset);
	return std::vector<unsigned>(p, p + l->index_bytes / 4);
}

// Counts upwards, so vertex i is (3i, 3i + 1, 3i + 2) and a misplaced vertex can be told by its
// values.
std::vector<float> ydl_positions(int n)
{
	std::vector<float> v;
	for (int i = 0; i < 3 * n; ++i)
		v.push_back(float(i));
	return v;
}

// A list of positions only, recorded with one command of n vertices (none for n = 0).
ydl* ydl_recorded(ydl_group* g, int primitive, int type, int n, int unindexed = 0)
{
	// The four zeros leave out normal, colour and both texture coordinates, so a vertex takes 12
	// bytes. The last argument makes a list without indices.
	ydl* l = ydl_allocate(g, primitive, 0, 0, 0, 0, unindexed);
	const std::vector<float> pos = ydl_positions(n);
	if (n > 0)
		ydl_add_command(l, type, n, pos.data(), nullptr, nullptr, nullptr, nullptr);
	return l;
}

TEST(OglDisplayList, StripsFansAndShortCallsOnTheCpu)
{
	ydl_group* g = ydl_allocate_group(ydl_storage_cpu);
	const std::vector<float> pos = ydl_positions(10);
	ydl* strip = ydl_allocate(g, 4, 0, 0, 0, 0, 0);
	// The call returns the bytes it added, indices first: a strip of 5 vertices makes 3 triangles,
	// so 9 indices of 4 bytes and 5 vertices of 12, or 96 bytes.
	EXPECT_EQ(ydl_add_command(strip, 5, 5, pos.data(), nullptr, nullptr, nullptr, nullptr), 9 * 4 + 5 * 12);
	// Each list of its own stride, so each keeps its own vertex base and its indices stay as recorded.
	ydl* fan = ydl_allocate(g, 4, 1, 0, 0, 0, 0);
	// All ten vertices are stored although they make just three whole triangles, so the fan
	// recorded next starts at index 10.
	ydl_add_command(fan, 4, 10, pos.data(), nullptr, nullptr, nullptr, nullptr);
	ydl_add_command(fan, 6, 4, pos.data(), nullptr, nullptr, nullptr, nullptr);
	ydl* lines = ydl_allocate(g, 1, 0, 1, 0, 0, 0);
	ydl_add_command(lines, 3, 3, pos.data(), nullptr, nullptr, nullptr, nullptr);
	// Too short for one primitive, and a quad call of 6: nothing, nothing, one whole quad.
	ydl* quads = ydl_allocate(g, 7, 0, 0, 1, 0, 0);
	// The type numbers are those of OpenGL: 3 is a line strip, 5 a triangle strip, 6 a fan, 7
	// quads and 8 a quad strip. Each count here falls short of one primitive.
	for (auto [type, n] : {std::pair{3, 1}, {5, 2}, {6, 2}, {8, 0}, {7, 3}, {4, 0}})
		EXPECT_EQ(ydl_add_command(quads, type, n, pos.data(), nullptr, nullptr, nullptr, nullptr), 0);
	// Two of the six vertices are left over and dropped. The quad becomes two triangles with 6
	// indices, and its vertices are 20 bytes each because the list has texture coordinates: 24 +
	// 80 = 104.
	EXPECT_EQ(ydl_add_command(quads, 7, 6, pos.data(), nullptr, nullptr, nullptr, nullptr), 6 * 4 + 4 * 20);
	EXPECT_EQ(quads->vertex_count, 4);
	for (ydl* l : {strip, fan, lines, quads})
		ydl_finish(l, nullptr);
	ASSERT_EQ(ydl_finalize_group(g), g);

	// The second triangle is 1, 3, 2 and not 1, 2, 3: every other triangle of a strip is turned
	// round so that all face the same way.
	EXPECT_EQ(ydl_indices(strip), (std::vector<unsigned>{0, 1, 2, 1, 3, 2, 2, 3, 4}));
	const std::vector<unsigned> fan_all = ydl_indices(fan);
	EXPECT_EQ(std::vector<unsigned>(fan_all.end() - 6, fan_all.end()), (std::vector<unsigned>{10, 11, 12, 10, 12, 13}));
	EXPECT_EQ(ydl_indices(lines), (std::vector<unsigned>{0, 1, 1, 2}));
	EXPECT_EQ(ydl_indices(quads), (std::vector<unsigned>{0, 1, 2, 0, 2, 3}));
	EXPECT_EQ(quads->vertex_bytes, 4u * 20u) << "the vertices of the whole quad only";
	for (ydl* l : {strip, fan, lines, quads})
		ydl_destroy(l);
}

TEST(OglDisplayList, RunsShareAVertexBaseAndTheBlockIsExact)
{
	ydl_group* g = ydl_allocate_group(ydl_storage_cpu);
	const std::vector<float> pos = ydl_positions(4);
	const float colours[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
	ydl* a = ydl_allocate(g, 4, 0, 0, 0, 0, 0);
	ydl_add_command(a, 4, 3, pos.data(), nullptr, nullptr, nullptr, nullptr);
	ydl* b = ydl_allocate(g, 4, 0, 0, 0, 0, 0);
	ydl_add_command(b, 4, 3, pos.data(), nullptr, nullptr, nullptr, nullptr);
	ydl* c = ydl_allocate(g, 0, 0, 1, 0, 0, 0);
	ydl_add_command(c, 0, 2, pos.data(), nullptr, colours, nullptr, nullptr);
	ydl* d = ydl_allocate(g, 4, 0, 0, 0, 0, 0);
	ydl_add_command(d, 4, 3, pos.data(), nullptr, nullptr, nullptr, nullptr);
	// One quad joining d's run: all six of its indices are raised, not a multiple of 4 of them.
	ydl* e = ydl_allocate(g, 7, 0, 0, 0, 0, 0);
	ydl_add_command(e, 7, 4, pos.data(), nullptr, nullptr, nullptr, nullptr);
	// The lists are finished in another order than they were allocated, yet the offsets checked
	// below follow the order of allocation.
	ydl_finish(e, nullptr);
	float sphere[4];
	ydl_finish(a, sphere);
	EXPECT_GT(sphere[3], 0.0f);
	for (ydl* l : {b, c, d})
		ydl_finish(l, nullptr);
	// A list without commands may be finished as well. It gets the radius of an empty range and
	// does not keep the group from being finalised.
	ydl* never = ydl_allocate(g, 4, 0, 0, 0, 0, 0);
	ydl_finish(never, sphere);
	EXPECT_EQ(sphere[3], -1.0f) << "no vertex data";
	ASSERT_EQ(ydl_finalize_group(g), g);
	EXPECT_TRUE(ydl_is_empty(never));

	EXPECT_EQ(b->vertex_offset, a->vertex_offset);
	// Both lists have 12-byte vertices, so b shares a's base and its indices are raised by a's
	// three vertices.
	EXPECT_EQ(ydl_indices(b), (std::vector<unsigned>{3, 4, 5}));
	// The two lists before fill 72 bytes, and the next multiple of 28 is 84.
	EXPECT_EQ(c->vertex_offset, 84u) << "another stride, its own base (aligned to 28)";
	// The two coloured points end at 84 + 56 = 140, and the next multiple of 12 is 144. The stride
	// is that of a and b again, but c lies between, so the base is not shared with them.
	EXPECT_EQ(d->vertex_offset, 144u) << "after it a new run";
	EXPECT_EQ(ydl_indices(d), (std::vector<unsigned>{0, 1, 2}));
	EXPECT_EQ(e->vertex_offset, d->vertex_offset);
	EXPECT_EQ(ydl_indices(e), (std::vector<unsigned>{3, 4, 5, 3, 5, 6}));

	// The coloured points byte for byte: position then colour, per vertex.
	const float expected[14] = {0, 1, 2, 0.1f, 0.2f, 0.3f, 0.4f, 3, 4, 5, 0.5f, 0.6f, 0.7f, 0.8f};
	ASSERT_EQ(c->vertex_bytes, sizeof(expected));
	EXPECT_EQ(std::memcmp(g->vertices.memory() + c->vertex_offset, expected, sizeof(expected)), 0);
	for (ydl* l : {a, b, c, d, e, never})
		ydl_destroy(l);
}

TEST(OglDisplayList, LayoutTablesAndUnfinishedGroups)
{
	const unsigned formats[16] = {0x3, 0x33, 0x403, 0x433, 0x2003, 0x2033, 0x2403, 0x2433, 0x20003, 0x20033,
		0x20403, 0x20433, 0x22003, 0x22033, 0x22403, 0x22433};
	for (int f = 0; f < 16; ++f)
	{
		// The bits of the index add normal, colour, first and second texture coordinate to a
		// 12-byte position: index 5 is 12 + 12 + 8 = 32 bytes, index 15 is 56.
		EXPECT_EQ(vertex_size_table[f], 12 + 12 * (f & 1) + 16 * ((f >> 1) & 1) + 8 * ((f >> 2) & 1) + 8 * (f >> 3))
			<< f;
		EXPECT_EQ(k_gfx_formats[f].value, formats[f]) << f;
	}
	ydl_group* g = ydl_allocate_group(ydl_storage_cpu);
	const std::vector<float> pos = ydl_positions(3);
	ydl* l = ydl_allocate(g, 4, 1, 1, 1, 1, 0);
	ydl_add_command(l, 4, 3, pos.data(), nullptr, nullptr, nullptr, nullptr);
	// The list was never finished. A null result means that neither pointer may be used or
	// destroyed afterwards.
	EXPECT_EQ(ydl_finalize_group(g), nullptr) << "group and list are freed (the leak checker watches)";

	// Reserved room is the caller's to fill; the pointers follow the layout.
	ydl_group* r = ydl_allocate_group(ydl_storage_cpu);
	ydl* rl = ydl_allocate(r, 4, 1, 0, 1, 0, 0);
	float *p = nullptr, *n = nullptr, *c = nullptr, *t = nullptr, *t2 = nullptr;
	unsigned* idx = nullptr;
	unsigned base = 9;
	int stride = 0;
	// Counts vertex bytes alone, unlike recording a command: position, normal and one texture
	// coordinate are 32 bytes, and the three indices are not in the sum.
	EXPECT_EQ(ydl_reserve_command(rl, 2, 3, &p, &n, &c, &t, &t2, &idx, &base, &stride), 2 * 32);
	EXPECT_EQ(base, 0u);
	// The stride is given in floats, 32 / 4 = 8, with the normal 3 and the texture coordinate 6
	// floats after the position.
	EXPECT_EQ(stride, 8);
	EXPECT_EQ(n - p, 3);
	EXPECT_EQ(t - p, 6);
	EXPECT_EQ(rl->vertex_count, 2);
	ydl_destroy(rl);

	// The last finished list takes the group with it; a list never finished outlives it.
	ydl_group* h = ydl_allocate_group(ydl_storage_cpu);
	ydl* done = ydl_recorded(h, 4, 4, 3);
	// Recorded without data and never finished, so it does not stop the group from being
	// finalised.
	ydl* left = ydl_recorded(h, 4, 4, 0);
	ydl_finish(done, nullptr);
	ASSERT_EQ(ydl_finalize_group(h), h);
	ydl_destroy(done);
	EXPECT_EQ(left->group, nullptr) << "the group is gone (the address checker watches)";
	// It must still be destroyed on its own, which works with its group pointer already cleared.
	ydl_destroy(left);
}

// The fake device with a command buffer; static buffers and draws are recorded.
class OglDisplayListDraw : public testing::Test
{
protected:
	void SetUp() override
	{
		gfx_logical_device::set_tls_device(&device);
		device.push_command_buffer(&cb);
		// These settings and counters are global and would carry over from one test to the next.
		// At 0 the first leaves the choice of memory to the storage option.
		vb_in_vram.m_value = 0.0f;
		num_ydl_draw.m_value = 0.0f;
		num_ydl_vert.m_value = 0.0f;
	}
	void TearDown() override
	{
		vb_in_vram.m_value = 0.0f;
		num_ydl_draw.m_value = 0.0f;
		num_ydl_vert.m_value = 0.0f;
		// Pops until none is left, so a buffer a test pushed and did not pop cannot stay active.
		while (device.get_active_command_buffer())
			device.pop_command_buffer();
		gfx_logical_device::set_tls_device(nullptr);
	}
	// A group of one indexed triangle list of 300 indices.
	ydl* triangles(ydl_storage_option option, const char* label)
	{
		ydl_group* g = ydl_allocate_group(option);
		// The label has to be set before finalising, which is when the static buffers are made and
		// named.
		ydl_group_set_debug_label(g, label);
		std::vector<float> pos = ydl_positions(300);
		ydl* l = ydl_allocate(g, 4, 0, 0, 0, 0, 0);
		ydl_add_command(l, 4, 300, pos.data(), nullptr, nullptr, nullptr, nullptr);
		ydl_finish(l, nullptr);
		EXPECT_EQ(ydl_finalize_group(g), g);
		return l;
	}
	std::vector<gfx_command_draw_indexed> draws() const
	{
		std::vector<gfx_command_draw_indexed> out;
		for (size_t i = 0; i < cb.records.size(); ++i)
			if (cb.records[i][0] == gfx_op_draw_indexed)
				out.push_back(cb.record<gfx_command_draw_indexed>(i));
		return out;
	}
	std::vector<gfx_command_draw> plain_draws() const
	{
		std::vector<gfx_command_draw> out;
		for (size_t i = 0; i < cb.records.size(); ++i)
			if (cb.records[i][0] == gfx_op_draw)
				out.push_back(cb.record<gfx_command_draw>(i));
		return out;
	}

	// Must come before the command buffer, whose initialiser uses it.
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
};

TEST_F(OglDisplayListDraw, FractionsAreClampedAndCounted)
{
	ydl* l = triangles(ydl_storage_buffers, "tris");
	const struct
	{
		float fraction;
		uint32_t count;
	} rows[] = {{0.5f, 150}, {0.0f, 300}, {2.0f, 300}, {-1.0f, 300}};
	for (const auto& r : rows)
		ydl_draw(l, r.fraction);
	const auto d = draws();
	ASSERT_EQ(d.size(), 4u);
	for (size_t i = 0; i < d.size(); ++i)
	{
		EXPECT_EQ(d[i].index_count, rows[i].count) << rows[i].fraction;
		EXPECT_EQ(d[i].primitive, uint32_t(gfx_prim_triangles));
	}
	EXPECT_EQ(num_ydl_draw.m_value, 4.0f);
	// The counter takes each list's full 300 indices, also for the draw that was cut to 150: 4 *
	// 300.
	EXPECT_EQ(num_ydl_vert.m_value, 1200.0f);
	gfx_primitive_type prim;
	unsigned first = 1, count = 0;
	unsigned long offset = 1;
	ydl_get_drawcall(l, 0.25f, &prim, &first, &count, &offset);
	EXPECT_EQ(count, 75u);
	// Both are unsigned and start at 1, so a sum of 0 shows that each has been set to 0.
	EXPECT_EQ(first + offset, 0u);
	ydl_destroy(l);
}

TEST_F(OglDisplayListDraw, StaticBuffersFollowTheStorageOption)
{
	OGL_memory_controller controller(&device);
	skv_test::fake_memory_backend backend;
	controller.set_backend(&backend);
	const struct
	{
		ydl_storage_option option;
		// When set to 1, this forces device memory even for the plain storage option, as the third
		// row expects.
		float always_vram;
		gfx_allocation_behavior behavior;
	} rows[] = {
		{ydl_storage_buffers, 0.0f, controller.get_preferred_allocation_behaviour(gfx_allocation_type_scenery)},
		{ydl_storage_fast_buffers, 0.0f, gfx_allocation_device},
		{ydl_storage_buffers, 1.0f, gfx_allocation_device},
	};
	// If the preferred behaviour were device memory too, the three rows would expect the same and
	// prove nothing.
	ASSERT_NE(rows[0].behavior, gfx_allocation_device) << "the rows must tell the cases apart";
	for (const auto& r : rows)
	{
		vb_in_vram.m_value = r.always_vram;
		// Drops the pointers to the previous round's buffers, so that indices 0 and 1 are this
		// round's vertex and index buffer.
		device.buffers_made.clear();
		ydl* l = triangles(r.option, "");
		ASSERT_EQ(device.buffers_made.size(), 2u);
		// With an empty label the buffers get these default names.
		EXPECT_EQ(device.buffers_made[0]->get_name(), "Chunkybuffer vbo");
		EXPECT_EQ(device.buffers_made[1]->get_name(), "Chunkybuffer ibo");
		for (auto* b : device.buffers_made)
			EXPECT_EQ(b->behavior, r.behavior);
		// 3600 bytes cross three chunk boundaries, one of them inside a vertex.
		const std::vector<float> pos = ydl_positions(300);
		ASSERT_EQ(device.buffers_made[0]->bytes.size(), 300u * 12u);
		EXPECT_EQ(std::memcmp(device.buffers_made[0]->bytes.data(), pos.data(), 3600), 0);
		const auto* idx = reinterpret_cast<const unsigned*>(device.buffers_made[1]->bytes.data());
		EXPECT_EQ(idx[299], 299u);
		EXPECT_TRUE(ydl_group_is_finalized(l->group));
		ydl_destroy(l);
	}
	// The backend is declared after the controller and so is destroyed first; it must be detached
	// before the scope ends.
	controller.set_backend(nullptr);
}

TEST_F(OglDisplayListDraw, CpuListsDrawFromACopyOfTheirBlock)
{
	ydl* l = triangles(ydl_storage_cpu, "cpu");
	ydl_draw(l, 0.0f);
	gfx_memory_ref indices;
	for (size_t i = 0; i < cb.records.size(); ++i)
		if (cb.records[i][0] == gfx_op_bind_mesh)
			indices = cb.record<gfx_command_bind_mesh>(i).indices;
	ASSERT_FALSE(indices.empty());
	const auto* p = reinterpret_cast<const unsigned*>(uintptr_t(indices.buffer + indices.offset));
	EXPECT_EQ(std::memcmp(p, l->group->indices.memory(), 300 * 4), 0);
	ASSERT_EQ(draws().size(), 1u);
	EXPECT_EQ(draws()[0].index_count, 300u);
	ydl_destroy(l);
}

TEST_F(OglDisplayListDraw, CpuPointsWithoutIndicesDrawFromACopyOfTheirVertices)
{
	ydl_group* g = ydl_allocate_group(ydl_storage_cpu);
	ydl* points = ydl_recorded(g, 0, 0, 5, 1);
	ydl_finish(points, nullptr);
	ASSERT_EQ(ydl_finalize_group(g), g);
	ydl_draw(points, 0.0f);
	gfx_memory_ref vertices;
	std::vector<gfx_command_draw> drawn;
	for (size_t i = 0; i < cb.records.size(); ++i)
	{
		// A list without indices binds vertices alone and uses the plain draw, so both opcodes
		// differ from those of an indexed list.
		if (cb.records[i][0] == gfx_op_bind_vertices)
			vertices = cb.record<gfx_command_bind_vertices>(i).vertices;
		if (cb.records[i][0] == gfx_op_draw)
			drawn.push_back(cb.record<gfx_command_draw>(i));
	}
	ASSERT_EQ(drawn.size(), 1u);
	EXPECT_EQ(drawn[0].primitive, uint32_t(gfx_prim_points));
	EXPECT_EQ(drawn[0].vertex_count, 5u);
	ASSERT_FALSE(vertices.empty());
	EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(uintptr_t(vertices.buffer + vertices.offset)),
				  g->vertices.memory(), 5 * 12),
		0);
	ydl_destroy(points);
}

TEST_F(OglDisplayListDraw, DrawsOfNoElementsAreIssued)
{
	ydl* tris = triangles(ydl_storage_buffers, "tris");
	// An empty list beside one with data, an unindexed list, and a group of nothing at all.
	ydl_group* g = ydl_allocate_group(ydl_storage_buffers);
	ydl* full = ydl_recorded(g, 4, 4, 6);
	ydl* empty = ydl_recorded(g, 4, 4, 0);
	ydl* plain = ydl_recorded(g, 4, 4, 3, 1);
	ydl_group* none = ydl_allocate_group(ydl_storage_buffers);
	ydl* nothing = ydl_recorded(none, 4, 4, 0);
	for (ydl* l : {full, empty, plain, nothing})
		ydl_finish(l, nullptr);
	ASSERT_EQ(ydl_finalize_group(g), g);
	ASSERT_EQ(ydl_finalize_group(none), none);

	// 0.001 of 300 is 0.3 and rounds down to 0. The draw is still recorded, with a count of 0;
	// just a fraction of exactly 0 or less stands for the whole list.
	ydl_draw(tris, 0.001f);
	ydl_draw(empty, 0.0f);
	ydl_draw(plain, 0.1f);
	const auto d = draws();
	ASSERT_EQ(d.size(), 2u);
	EXPECT_EQ(d[0].index_count, 0u) << "0.3 of an index";
	EXPECT_EQ(d[1].index_count, 0u) << "the empty list";
	// The list's offset is in bytes and the draw's is in indices, so it is divided by 4.
	EXPECT_EQ(d[1].first_index, empty->index_offset / 4);
	const auto unindexed = plain_draws();
	ASSERT_EQ(unindexed.size(), 1u);
	EXPECT_EQ(unindexed[0].vertex_count, 0u);
	EXPECT_EQ(num_ydl_draw.m_value, 3.0f);
	EXPECT_EQ(num_ydl_vert.m_value, 300.0f + 3.0f) << "the full counts";

	// No buffer exists to draw from: the bind is recorded, no draw.
	const size_t before = cb.records.size();
	ydl_draw(nothing, 0.0f);
	EXPECT_EQ(cb.count_records(gfx_op_draw_indexed), 2u);
	// One more record than before: the bind without a draw after it.
	EXPECT_EQ(cb.records.size(), before + 1);
	for (ydl* l : {tris, full, empty, plain, nothing})
		ydl_destroy(l);
}

TEST_F(OglDisplayListDraw, ListsWithoutIndicesDrawTheirVerticesAndEndARun)
{
	ydl_group* g = ydl_allocate_group(ydl_storage_buffers);
	ydl* a = ydl_recorded(g, 4, 4, 3);
	// Without indices every vertex is stored as given: the byte counts come back.
	const std::vector<float> pos = ydl_positions(8);
	ydl* tris = ydl_allocate(g, 4, 0, 0, 0, 0, 1);
	EXPECT_EQ(ydl_add_command(tris, 4, 6, pos.data(), nullptr, nullptr, nullptr, nullptr), 6 * 12);
	ydl* quads = ydl_allocate(g, 7, 0, 0, 0, 0, 1);
	EXPECT_EQ(ydl_add_command(quads, 7, 8, pos.data(), nullptr, nullptr, nullptr, nullptr), 8 * 12);
	// The count serves to number vertices for indices, so it stays 0 here, while vertex_bytes
	// still tells how much was stored.
	EXPECT_EQ(tris->vertex_count + quads->vertex_count, 0) << "no indices refer to them";
	ydl* d = ydl_recorded(g, 4, 4, 3);
	for (ydl* l : {a, tris, quads, d})
		ydl_finish(l, nullptr);
	ASSERT_EQ(ydl_finalize_group(g), g);
	EXPECT_EQ(tris->index_bytes + quads->index_bytes, 0u);
	EXPECT_EQ(quads->vertex_bytes, 8u * 12u);
	EXPECT_EQ(tris->vertex_offset, 36u);
	// Three lists lie before it: 3, 6 and 8 vertices of 12 bytes. Its indices start at 0 again
	// because it has its own base.
	EXPECT_EQ(d->vertex_offset, 36u + 72u + 96u) << "one stride, but the lists without indices end the run";
	EXPECT_EQ(ydl_indices_of(g, d), (std::vector<unsigned>{0, 1, 2}));

	ydl_draw(tris, 0.0f);
	ydl_draw(quads, 0.5f);
	std::vector<gfx_command_draw> drawn;
	std::vector<gfx_command_bind_vertices> bound;
	for (size_t i = 0; i < cb.records.size(); ++i)
	{
		if (cb.records[i][0] == gfx_op_draw)
			drawn.push_back(cb.record<gfx_command_draw>(i));
		if (cb.records[i][0] == gfx_op_bind_vertices)
			bound.push_back(cb.record<gfx_command_bind_vertices>(i));
	}
	ASSERT_EQ(drawn.size(), 2u);
	ASSERT_EQ(bound.size(), 2u);
	EXPECT_EQ(cb.count_records(gfx_op_draw_indexed), 0u);
	const struct
	{
		// The vertex offset becomes a first vertex: 36 / 12 = 3 for the triangles and 108 / 12 = 9
		// for the quads. The quads are drawn with fraction 0.5, so 4 of 8 vertices.
		uint32_t primitive, first, count;
	} want[] = {{gfx_prim_triangles, 3, 6}, {gfx_prim_quads, 9, 4}};
	for (size_t i = 0; i < 2; ++i)
	{
		EXPECT_EQ(drawn[i].primitive, want[i].primitive) << i;
		EXPECT_EQ(drawn[i].first_vertex, want[i].first) << i;
		EXPECT_EQ(drawn[i].vertex_count, want[i].count) << i;
		EXPECT_EQ(drawn[i].instance_count, 1u) << i;
		EXPECT_EQ(bound[i].format.value, k_gfx_formats[0].value) << i;
		// Both binds name the same buffer; the draws find their list through the first vertex.
		EXPECT_EQ(bound[i].vertices.buffer, g->vertices.vertex_buffer()->fetch_ref().buffer) << i;
	}
	gfx_primitive_type prim;
	unsigned first = 0, count = 0;
	unsigned long offset = 1;
	ydl_get_drawcall(quads, 0.0f, &prim, &first, &count, &offset);
	EXPECT_EQ(count, 8u);
	EXPECT_EQ(offset, 0u);
	for (ydl* l : {a, tris, quads, d})
		ydl_destroy(l);
}

TEST_F(OglDisplayListDraw, SetupGroupAndDrawcallsRepeatTheListsDraws)
{
	ydl_group* g = ydl_allocate_group(ydl_storage_buffers);
	ydl* a = ydl_recorded(g, 4, 4, 3);
	ydl* b = ydl_recorded(g, 1, 3, 4);	// a line strip: 6 indices
	ydl* c = ydl_recorded(g, 4, 4, 6, 1);
	for (ydl* l : {a, b, c})
		ydl_finish(l, nullptr);
	ASSERT_EQ(ydl_finalize_group(g), g);

	for (ydl* l : {a, b, c})
		ydl_draw(l, 0.5f);
	// Marks where the lists' own draws end, so the records can be split into two halves and
	// compared.
	const size_t own = cb.records.size();
	// One bind can serve all three lists because they have the same vertex format, and each draw
	// call carries its own start.
	ydl_setup_group(g, int(a->flags));
	for (ydl* l : {a, b, c})
	{
		gfx_primitive_type prim;
		unsigned first = 0, count = 0;
		unsigned long offset = 0;
		ydl_get_drawcall(l, 0.5f, &prim, &first, &count, &offset);
		ydl_drawcall(int(l->flags), prim, first, count, offset);
	}
	// Compares whole records byte for byte and leaves out the binds, which differ on purpose: one
	// per list against one for the group.
	const auto draw_records = [&](size_t from, size_t to) {
		std::vector<std::vector<uint8_t>> out;
		for (size_t i = from; i < to; ++i)
			if (cb.records[i][0] == gfx_op_draw || cb.records[i][0] == gfx_op_draw_indexed)
				out.push_back(cb.records[i]);
		return out;
	};
	const auto by_list = draw_records(0, own);
	ASSERT_EQ(by_list.size(), 3u);
	EXPECT_EQ(draw_records(own, cb.records.size()), by_list);
	// The list without indices was drawn last and left two records, a bind and a draw, so b's draw
	// is the third from the end.
	EXPECT_EQ(cb.record<gfx_command_draw_indexed>(own - 3).first_index, 3u) << "b's indices follow a's";

	// The one bind covers both blocks with the flags' format.
	ASSERT_EQ(cb.records[own][0], gfx_op_bind_mesh);
	const auto mesh = cb.record<gfx_command_bind_mesh>(own);
	EXPECT_EQ(mesh.format.value, k_gfx_formats[0].value);
	EXPECT_EQ(mesh.vertices.buffer, g->vertices.vertex_buffer()->fetch_ref().buffer);
	EXPECT_EQ(mesh.indices.buffer, g->indices.index_buffer()->fetch_ref().buffer);
	for (ydl* l : {a, b, c})
		ydl_destroy(l);
}

TEST(OglDisplayList, AppendingWithTheCallersIndices)
{
	ydl_group* g = ydl_allocate_group(ydl_storage_cpu);
	ydl* l = ydl_allocate(g, 4, 0, 1, 0, 0, 0);
	const std::vector<float> pos = ydl_positions(3);
	ydl_add_command(l, 4, 3, pos.data(), nullptr, nullptr, nullptr, nullptr);
	// Four vertices interleaved as position and colour, 7 floats apart.
	std::vector<float> packed;
	for (int v = 0; v < 4; ++v)
		for (int k = 0; k < 7; ++k)
			packed.push_back(float(10 * v + k));
	const unsigned idx[6] = {0, 1, 2, 0, 2, 3};
	// The 7 is the caller's stride in floats. Colours are read from the same array, starting 3
	// floats in, so one interleaved block serves both.
	ydl_add_command_indexed(l, 4, 4, 6, packed.data(), nullptr, packed.data() + 3, nullptr, nullptr, idx, 7);
	EXPECT_EQ(l->vertex_count, 7);
	ydl_finish(l, nullptr);
	ASSERT_EQ(ydl_finalize_group(g), g);
	EXPECT_EQ(ydl_indices(l), (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 3, 5, 6})) << "raised by the 3 before";
	ASSERT_EQ(l->vertex_bytes, 7u * 28u);
	// Skips the three vertices recorded first, 3 * 28 = 84 bytes. The list's layout is the same as
	// the caller's, so the 28 floats match one for one.
	const auto* v = reinterpret_cast<const float*>(g->vertices.memory() + l->vertex_offset + 3 * 28);
	EXPECT_EQ(std::vector<float>(v, v + 28), packed) << "read with the caller's stride";
	ydl_destroy(l);
}

// Static buffers that cannot be mapped.
class ydl_unmapped_buffer : public skv_test::fake_buffer_static
{
public:
	using fake_buffer_static::fake_buffer_static;

protected:
	// A null pointer is what the buffer code gets in place of memory to write to.
	void* begin_specify_internal() override { return nullptr; }
};
// Hands out the buffers above for each static buffer asked of it and leaves the rest of the fake
// device as it is.
class ydl_unmapped_device : public skv_test::fake_device
{
public:
	gfx_object_handle<gfx_buffer_static> create_buffer(uint64_t size, gfx_buffer_usage usage, gfx_memory_pool pool,
		std::string_view name, gfx_allocation_behavior behavior) override
	{
		return gfx_object_handle<gfx_buffer_static>::adopt(
			new ydl_unmapped_buffer(this, name, usage, size, pool, behavior));
	}
};

TEST(OglDisplayListDeathTest, UnsupportedTypesAndUnmappedBuffersAreFatal)
{
	// In this style the child process starts the test program again and runs the test from its
	// beginning up to the fatal statement.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const auto to_stderr = [] {
		// Writes alerts in the form the patterns below match: both texts, the mode, then file and
		// line. It is installed within each statement, so it takes effect in the child process.
		MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
			std::fprintf(stderr, "alert %s|%s mode %d;%s:%d\n", r.text[0].c_str(), r.text[1].c_str(), r.mode,
				r.file.c_str(), r.line);
		});
	};
	const float pos[12] = {};
	const unsigned idx[3] = {};
	EXPECT_DEATH(
		{
			to_stderr();
			ydl_add_command(ydl_allocate(ydl_allocate_group(ydl_storage_cpu), 4, 0, 0, 0, 0, 0), 2, 3, pos, nullptr,
				nullptr, nullptr, nullptr);
		},
		"Polygon or unknown command in YDL\\.\\| mode 5");
	// Type 5 is a strip, which the other call turns into indices itself. With the caller's own
	// indices just unstripped types are taken.
	EXPECT_DEATH(
		{
			to_stderr();
			ydl_add_command_indexed(ydl_allocate(ydl_allocate_group(ydl_storage_cpu), 4, 0, 0, 0, 0, 0), 5, 3, 3, pos,
				nullptr, nullptr, nullptr, nullptr, idx, 0);
		},
		"Polygon or stripped primitive or unknown command in indexed YDL\\.\\| mode 5");
	// Here 5 is the primitive of the list, not just the type of a command. Recording and
	// finalising go through, and the draw is what fails, because the list's primitive must be one
	// that can be drawn directly.
	EXPECT_DEATH(
		{
			to_stderr();
			ydl_group* g = ydl_allocate_group(ydl_storage_cpu);
			ydl* l = ydl_allocate(g, 5, 0, 0, 0, 0, 0);
			ydl_add_command(l, 5, 3, pos, nullptr, nullptr, nullptr, nullptr);
			ydl_finish(l, nullptr);
			ydl_finalize_group(g);
			ydl_draw(l, 0.0f);
		},
		"Assertion failed\\|!\"Bad type\" mode 5;core/OGL/ydl:");
	// One region of 4 bytes is enough to make a buffer; with no data at all none would be created
	// and the null mapping never reached.
	EXPECT_DEATH(
		{
			to_stderr();
			ydl_unmapped_device device;
			gfx_logical_device::set_tls_device(&device);
			OGL_chunkybuffer b;
			unsigned o = 0;
			unsigned s = 0;
			OGL_chunkybuffer::append(b.new_subregion(0, &o, &s, 0), 4);
			b.finalize_vbo(1, false, gfx_index_32, "x");
		},
		"Assertion failed\\|ptr mode 5;core/OGL/OGL_chunkybuffer:");
}

} // namespace
