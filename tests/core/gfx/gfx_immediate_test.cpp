/*
 * Checks that the GFX_ free functions reach the command buffer that is active on the current
 * thread's device, mostly by comparing the bytes of the records they append. The fixture makes the
 * fake device current, pushes a command buffer, opens a 100 x 100 pass and only then initialises
 * immediate mode. Other tests follow state kept between calls: viewports, scissors, the immediate
 * attribute cache, interrupted passes and debug markers. The last ones cover queries with no
 * device or command buffer, and the assertions on bad arguments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "core/OGL/OGL_context.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_immediate.h"
#include "kit/death.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"

namespace {

// One expected value inside a record: the low `width` bytes of `value`, found `offset` bytes from
// the start.
struct field
{
	size_t offset;
	uint64_t value;
	size_t width;
};

field u8(size_t offset, uint8_t v) { return {offset, v, 1}; }
field u32(size_t offset, uint32_t v) { return {offset, v, 4}; }
field u64(size_t offset, uint64_t v) { return {offset, v, 8}; }
field f32(size_t offset, float v)
{
	// Copying the bits keeps the float's representation, so 1.5f becomes 0x3FC00000; a plain
	// conversion to an integer would give 1.
	uint32_t bits;
	std::memcpy(&bits, &v, 4);
	return {offset, bits, 4};
}
template <class T>
field ptr(size_t offset, T* p)
{
	return {offset, uint64_t(reinterpret_cast<uintptr_t>(p)), 8};
}
// A memory reference takes 32 bytes in a record, as four 8-byte values. At offset 16 it fills
// bytes 16 to 47, which is why a vertex binding is 48 bytes long.
std::vector<field> ref_fields(size_t offset, const gfx_memory_ref& r)
{
	return {u64(offset, r.buffer), u64(offset + 8, r.size), u64(offset + 16, r.offset), u64(offset + 24, r.address)};
}

// Zero bytes except the opcode and the given fields (little endian).
std::vector<uint8_t> record_bytes(size_t size, uint8_t opcode, const std::vector<field>& fields)
{
	// The zero background makes the comparison strict: padding and arguments left out of the list
	// must be zero in the real record too.
	std::vector<uint8_t> out(size, 0);
	out[0] = opcode;
	for (const field& f : fields)
		std::memcpy(&out[f.offset], &f.value, f.width);
	return out;
}

// The left side is taken by value, so a temporary list can be extended with ref_fields() and
// returned without touching the caller's data.
std::vector<field> operator+(std::vector<field> a, const std::vector<field>& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// Makes a recognisable address with no object behind it. The tests only compare such a pointer and
// must not read through it.
template <class T>
T* fake_ptr(uintptr_t v)
{
	return reinterpret_cast<T*>(v);
}

// A device current on this thread with an active command buffer in a 100 x 100 pass.
struct immediate_fixture : testing::Test
{
	skv_test::fake_device device;
	skv_test::fake_framebuffer framebuffer{&device, "scene", gfx_rect{0, 0, 100, 100}};
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};

	// The device has to be current and hold an active command buffer before the GFX_ calls can
	// reach them, so immediate mode is initialised last.
	immediate_fixture()
	{
		gfx_logical_device::set_tls_device(&device);
		device.push_command_buffer(&cb);
		open_pass();
		GFX_immediate_mode_init();
	}
	// Some tests pop the command buffer themselves, so it is popped here only if one is still
	// active. The check goes through the member and works even after a test has cleared the
	// thread's device.
	~immediate_fixture() override
	{
		GFX_immediate_mode_shutdown();
		if (device.get_active_command_buffer())
			device.pop_command_buffer();
		gfx_logical_device::set_tls_device(nullptr);
	}
	// Sets the pass state directly on the command buffer and adds no record, so a test's first
	// GFX_ call is record 0.
	void open_pass()
	{
		gfx_render_pass_begin_desc d;
		d.width = 100;
		d.height = 100;
		cb.reset_render_pass(nullptr, &framebuffer, d);
	}
	// Needs at least one record, because back() on an empty container is undefined.
	const std::vector<uint8_t>& last() const { return cb.records.back(); }
};

typedef immediate_fixture GfxImmediate;
typedef immediate_fixture GfxImmediateDeathTest;

} // namespace

// Each case makes one call and compares the entire record, so a moved field, a changed size or a
// stray byte all show up. The layouts listed here have to change together with the command
// structures.
TEST_F(GfxImmediate, EveryCallEncodesItsRecord)
{
	// The two references differ in every member, so a mesh record that swapped vertices and
	// indices would not match.
	const gfx_memory_ref v{7, 64, 128, 0x1000};
	const gfx_memory_ref i{9, 12, 4, 0};
	auto* set = fake_ptr<gfx_descriptor_set>(0x1110);
	auto* shader = fake_ptr<gfx_shader>(0x2220);
	auto* image = fake_ptr<gfx_bindable_image>(0x3330);
	const gfx_vertex_format fmt(0x2403);
	// Arguments equal to zero are left out of `fields`: disabling blending lists nothing, and the
	// indirect indexed draw omits its 0 at offset 40. In the multi viewport record the viewports
	// are 24 bytes each from offset 4, so the second starts at 28, and room for four puts the
	// count at 4 + 4 * 24 = 100. The vertex offset of -5 is stored in two's complement, as
	// 0xFFFFFFFB.
	const struct
	{
		const char* what;
		std::function<void()> call;
		size_t size;
		uint8_t opcode;
		std::vector<field> fields;
	} cases[] = {
		{"bind vertices", [&] { GFX_bind_vertices(fmt, v); }, 48, 2, std::vector<field>{u64(8, 0x2403)} + ref_fields(16, v)},
		{"bind indices", [&] { GFX_bind_indices(i); }, 48, 3, ref_fields(8, i)},
		{"bind mesh", [&] { GFX_bind_mesh(fmt, gfx_index_16, v, i); }, 88, 4,
			std::vector<field>{u64(8, 0x2403), u32(16, 1)} + ref_fields(24, v) + ref_fields(56, i)},
		{"bind mesh, 32-bit", [&] { GFX_bind_mesh(fmt, v, i); }, 88, 4,
			std::vector<field>{u64(8, 0x2403)} + ref_fields(24, v) + ref_fields(56, i)},
		{"bind instances", [&] { GFX_bind_instances(v); }, 40, 5, ref_fields(8, v)},
		{"bind descriptor set", [&] { GFX_bind_descriptor_set(set, nullptr); }, 16, 6, {ptr(8, set)}},
		{"bind shader", [&] { GFX_bind_shader(shader, "sky"); }, 16, 7, {ptr(8, shader)}},
		{"bind texture", [&] { GFX_bind_texture(image, 3); }, 24, 8, {ptr(8, image), u32(16, 3)}},
		{"transition layout", [&] { GFX_transition_layout(image, 6); }, 24, 9, {ptr(8, image), u32(16, 6)}},
		{"dispatch", [] { GFX_dispatch(1, 2, 3); }, 16, 13, {u32(4, 1), u32(8, 2), u32(12, 3)}},
		{"dispatch threads", [] { GFX_dispatch_threads(64, 1, 9); }, 16, 14, {u32(4, 64), u32(8, 1), u32(12, 9)}},
		{"cull enable", [] { GFX_set_cull_enabled(true); }, 2, 17, {u8(1, 1)}},
		{"cull face", [] { GFX_set_cull_face(gfx_cull_face(2)); }, 8, 18, {u32(4, 2)}},
		{"alpha mask", [] { GFX_set_alpha_mask(gfx_alpha_mask(1)); }, 8, 19, {u32(4, 1)}},
		{"depth mode", [] { GFX_set_depth_mode(gfx_depth_mode(3)); }, 8, 20, {u32(4, 3)}},
		{"depth bias", [] { GFX_set_depth_bias(1.5f, -2.0f); }, 12, 21, {f32(4, 1.5f), f32(8, -2.0f)}},
		{"blend mode", [] { GFX_set_blend_mode(gfx_blend_mode(4)); }, 8, 22, {u32(4, 4)}},
		{"blend enable", [] { GFX_set_blend_enabled(false); }, 2, 23, {}},
		{"blend constants", [] { GFX_set_blend_constants(0.1f, 0.2f, 0.3f, 0.4f); }, 20, 24,
			{f32(4, 0.1f), f32(8, 0.2f), f32(12, 0.3f), f32(16, 0.4f)}},
		{"polygon mode", [] { GFX_set_polygon_mode(gfx_polygon_mode(1)); }, 8, 25, {u32(4, 1)}},
		{"stencil op", [] { GFX_set_stencil_op(gfx_stencil_op(2), 0x80, 0xFF); }, 16, 26,
			{u32(4, 2), u32(8, 0x80), u32(12, 0xFF)}},
		{"stencil write mask", [] { GFX_set_stencil_write_mask(0x0F); }, 8, 27, {u32(4, 0x0F)}},
		{"viewport", [] { GFX_set_viewport(gfx_viewport{10, 20, 30, 40, 0.25f, 0.75f}); }, 28, 28,
			{u32(4, 10), u32(8, 20), u32(12, 30), u32(16, 40), f32(20, 0.25f), f32(24, 0.75f)}},
		{"multi viewport",
			[] { GFX_set_multi_viewport({{0, 0, 50, 50, 0.0f, 1.0f}, {50, 0, 50, 100, 0.5f, 1.0f}}); }, 104, 29,
			{u32(12, 50), u32(16, 50), f32(24, 1.0f), u32(28, 50), u32(36, 50), u32(40, 100), f32(44, 0.5f),
				f32(48, 1.0f), u32(100, 2)}},
		{"scissor", [] { GFX_set_scissor(5, 6, 7, 8); }, 20, 30, {u32(4, 5), u32(8, 6), u32(12, 7), u32(16, 8)}},
		{"scissor enable", [] { GFX_set_scissor_enabled(true); }, 2, 31, {u8(1, 1)}},
		{"colour mask", [] { GFX_set_color_mask(0xE); }, 8, 32, {u32(4, 0xE)}},
		{"point size", [] { GFX_set_point_size(2.5f); }, 8, 33, {f32(4, 2.5f)}},
		{"clear stencil", [] { GFX_clear_stencil(); }, 1, 35, {}},
		{"clear depth", [] { GFX_clear_depth(); }, 1, 36, {}},
		{"draw", [] { GFX_draw(gfx_primitive_type(4), 3, 30, 2); }, 24, 37,
			{u32(4, 4), u32(8, 3), u32(12, 30), u32(16, 2)}},
		{"draw indexed", [] { GFX_draw_indexed(gfx_primitive_type(4), 6, 60, -5, 3, 1); }, 28, 38,
			{u32(4, 4), u32(8, 6), u32(12, 60), u32(16, uint32_t(-5)), u32(20, 3), u32(24, 1)}},
		{"draw indirect", [&] { GFX_draw_indirect(gfx_primitive_type(4), v, 2, 5); }, 48, 39,
			std::vector<field>{u32(4, 4), u32(40, 2), u32(44, 5)} + ref_fields(8, v)},
		{"draw indexed indirect", [&] { GFX_draw_indexed_indirect(gfx_primitive_type(1), i, 0, 7); }, 48, 40,
			std::vector<field>{u32(4, 1), u32(44, 7)} + ref_fields(8, i)},
		{"end render pass", [] { GFX_end_render_pass(); }, 2, 16, {}},
		{"interrupt render pass", [] { GFX_interrupt_render_pass(); }, 1, 43, {}},
		{"resume render pass", [] { GFX_resume_render_pass(); }, 1, 44, {}},
		{"end compute pass", [] { GFX_end_compute_pass(); }, 1, 11, {}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		const size_t before = cb.records.size();
		c.call();
		// This must stop the test on failure: without a new record, last() would show the previous
		// case's bytes.
		ASSERT_EQ(cb.records.size(), before + 1);
		EXPECT_EQ(last(), record_bytes(c.size, c.opcode, c.fields));
	}
	// The shader was bound early in the table, and none of the later calls, including the ends of
	// both passes, may unbind it.
	EXPECT_EQ(GFX_get_bound_shader(), shader);
}

TEST_F(GfxImmediate, BarriersGoToTheActiveCommandBuffer)
{
	gfx_barrier_data data;
	data.buffers.push_back(fake_ptr<gfx_buffer>(0x4440));
	data.shader_reads.push_back(fake_ptr<gfx_bindable_image>(0x5550));
	// The lists are moved away here, so the checks below rebuild the expected pointers instead of
	// reading `data` again.
	GFX_execute_barriers(std::move(data));
	ASSERT_EQ(cb.barriers.size(), 1u);
	EXPECT_EQ(cb.barriers[0].buffers.size(), 1u);
	EXPECT_EQ(cb.barriers[0].buffers[0], fake_ptr<gfx_buffer>(0x4440));
	ASSERT_EQ(cb.barriers[0].shader_reads.size(), 1u);
}

// Both edges of the rectangle are clamped to 0..100 and the size is what remains between them.
// From x = -10 with width 50 the edges are -10 and 40, giving 0 and width 40. A rectangle wholly
// outside collapses to zero size on the nearest border, so x = 150 gives 100 and width 0. In the
// last case 50 + 2147483600 exceeds the largest int32_t, so the far edge must be worked out
// without wrapping to a negative number.
TEST_F(GfxImmediate, ScissorIsClampedToTheRenderArea)
{
	const struct
	{
		int32_t x, y, w, h;
		gfx_rect expected;
	} cases[] = {
		{-10, -10, 50, 50, {0, 0, 40, 40}},
		{90, 90, 50, 50, {90, 90, 10, 10}},
		{150, 0, 10, 10, {100, 0, 0, 10}},
		{-20, 30, 10, 10, {0, 30, 0, 10}},
		{50, 2147483600, 2147483600, 100, {50, 100, 50, 0}},
	};
	GFX_set_scissor_enabled(true);
	for (const auto& c : cases)
	{
		GFX_set_scissor(c.x, c.y, c.w, c.h);
		EXPECT_EQ(cb.record<gfx_command_set_scissor>(cb.records.size() - 1).rect, c.expected);
		// The clamped rectangle must be stored on the command buffer as well as recorded, so later
		// queries agree with the record.
		EXPECT_EQ(cb.get_scissors(), std::vector<gfx_rect>{c.expected});
	}
}

TEST_F(GfxImmediate, MeshWithoutIndicesBindsVertices)
{
	// A default memory reference stands for no index buffer, and the call then writes the plain
	// vertex record, opcode 2 and 48 bytes, instead of the 88-byte mesh record.
	GFX_bind_mesh(gfx_v2_t2, gfx_memory_ref{3, 80, 0, 0}, gfx_memory_ref{});
	EXPECT_EQ(last(), record_bytes(48, 2, std::vector<field>{u64(8, 0x2002)} + ref_fields(16, {3, 80, 0, 0})));

	gfx_vertex_buffer_streaming vb(gfx_v2_c4, &device, gfx_buffer_usage_vertex);
	// The buffer is mapped and unmapped first so that it has a range to bind. The expected bytes
	// are fetched after the bind, which relies on fetch_ref() giving the same range again.
	vb.map_internal(4);
	vb.unmap();
	GFX_bind_vertices(&vb);
	EXPECT_EQ(last(), record_bytes(48, 2, std::vector<field>{u64(8, 0x402)} + ref_fields(16, vb.fetch_ref())));
}

TEST_F(GfxImmediate, ViewportsAndDepthRange)
{
	// The form with four numbers uses the full depth range, 0 to 1.
	GFX_set_viewport(0, 0, 100, 60);
	EXPECT_EQ(cb.record<gfx_command_set_viewport>(0).viewport, (gfx_viewport{0, 0, 100, 60, 0.0f, 1.0f}));
	// A depth range has no record of its own: the current viewport is sent again with its
	// rectangle unchanged and new depth limits.
	GFX_set_depth_range(0.5f, 1.0f);
	EXPECT_EQ(cb.opcodes().back(), gfx_op_viewport);
	EXPECT_EQ(cb.record<gfx_command_set_viewport>(1).viewport, (gfx_viewport{0, 0, 100, 60, 0.5f, 1.0f}));
	EXPECT_EQ(GFX_get_viewport(), (gfx_viewport{0, 0, 100, 60, 0.5f, 1.0f}));

	GFX_set_multi_viewport({{0, 0, 50, 50, 0.0f, 1.0f}, {50, 50, 50, 50, 0.0f, 1.0f}});
	EXPECT_EQ(GFX_get_viewport_count(), 2u);
	// With two viewports set, the same call sends a multi viewport record instead, and the second
	// viewport must get the new limits too.
	GFX_set_depth_range(0.0f, 0.25f);
	const auto multi = cb.record<gfx_command_set_multi_viewport>(cb.records.size() - 1);
	EXPECT_EQ(multi.opcode, gfx_op_multi_viewport);
	EXPECT_EQ(multi.count, 2u);
	EXPECT_EQ(multi.viewports[1], (gfx_viewport{50, 50, 50, 50, 0.0f, 0.25f}));
	EXPECT_EQ(GFX_get_viewports().size(), 2u);
}

TEST_F(GfxImmediate, ImmediateCacheSkipsUnchangedValues)
{
	skv_test::drawing_state gl;
	// Starting from a synced cache and cleared flags means that whatever is dirty below was caused
	// by the next call alone.
	GFX_sync_immediates();
	gl->flags = 0;
	GFX_set_immediate_attribute(4, 3, 1, 2, 3, 4);
	EXPECT_TRUE(GFX_immediates_dirty());
	EXPECT_EQ(gl->flags, 0x100u);
	ASSERT_EQ(device.immediate_calls.size(), 1u);
	EXPECT_EQ(device.immediate_calls[0], (std::vector<float>{4, 3, 1, 2, 3, 4}));
	// Attribute indices start at 1 while the data starts at 0, so attribute 3 is read at [2], and
	// [3] is its fourth component.
	EXPECT_EQ(GFX_get_immediate_attribute_data()[2][3], 4.0f);

	GFX_sync_immediates();
	// After a sync, setting the same values neither marks the cache dirty nor calls the device
	// again.
	GFX_set_immediate_attribute(4, 3, 1, 2, 3, 4);
	EXPECT_FALSE(GFX_immediates_dirty());
	EXPECT_EQ(device.immediate_calls.size(), 1u);

	// Unchanged values are skipped by comparison, and NaN equals nothing, not even itself. Filling
	// a slot with NaN therefore forces the next set through, even with the old values. The fill
	// reaches index 7 and stops short of index 8.
	GFX_immediate_blast_cache();
	EXPECT_TRUE(std::isnan(GFX_get_immediate_attribute_data()[7][0]));
	EXPECT_FALSE(std::isnan(GFX_get_immediate_attribute_data()[8][0]));
	GFX_set_immediate_attribute(4, 3, 1, 2, 3, 4);
	EXPECT_TRUE(GFX_immediates_dirty());
	EXPECT_EQ(device.immediate_calls.size(), 2u);

	// The quiet forms tell nobody; the point size lives in slot 11.
	EXPECT_TRUE(__GFX_immediate_set_attribute(12, 0, 0, 0, 1));
	// The return value says whether the cache changed, so an identical second call gives false.
	EXPECT_FALSE(__GFX_immediate_set_attribute(12, 0, 0, 0, 1));
	EXPECT_TRUE(__GFX_immediate_set_point_size(3.0f));
	EXPECT_FALSE(__GFX_immediate_set_point_size(3.0f));
	EXPECT_EQ(GFX_get_immediate_attribute_data()[10][0], 3.0f);
	// The quiet call above already put 3.0 in the cache, so the ordinary one finds nothing new and
	// writes no record.
	GFX_set_point_size(3.0f);
	EXPECT_TRUE(cb.records.empty());
	EXPECT_EQ(device.immediate_calls.size(), 2u);
}

TEST_F(GfxImmediate, ImmediateAttributesFollowTheFrame)
{
	GFX_set_immediate_attribute(4, 2, 0.5f, 0.25f, 1, 1);
	gfx_constant_buffer_streaming* buffer = GFX_get_immediate_attributes();
	const gfx_memory_ref first = buffer->fetch_ref();
	// 13 attributes of four floats take 13 * 16 = 208 bytes, which matches the valid indices 1 to
	// 13.
	EXPECT_EQ(first.size, 208u);
	// Getting the buffer uploads pending values, so the cache is clean afterwards.
	EXPECT_FALSE(GFX_immediates_dirty());
	// The reference's buffer value is used as a host address here. Attribute 2 is slot 1, and its
	// second component was set to 0.25.
	const auto* slots = reinterpret_cast<const float(*)[4]>(first.buffer + first.offset);
	EXPECT_EQ(slots[1][1], 0.25f);

	// Nothing changed: the same range.
	EXPECT_EQ(GFX_get_immediate_attributes()->fetch_ref().offset, first.offset);
	// A new frame makes the mapping stale: mapped again with the same contents.
	device.mark_end_of_frame();
	const gfx_memory_ref second = GFX_get_immediate_attributes()->fetch_ref();
	// The sum is compared because a new mapping may move to another buffer or merely to another
	// offset.
	EXPECT_NE(second.buffer + second.offset, first.buffer + first.offset);
	EXPECT_TRUE(buffer->is_valid());
	EXPECT_EQ(reinterpret_cast<const float(*)[4]>(second.buffer + second.offset)[1][1], 0.25f);
}

TEST_F(GfxImmediate, InterruptedPassResumesOrEndsForGood)
{
	// Pushed by hand, since open_pass() adds no marker and the later end of the pass has one to
	// pop.
	cb.push_marker("pass");
	GFX_interrupt_render_pass();
	EXPECT_EQ(GFX_get_framebuffer(), nullptr);
	GFX_resume_render_pass();
	EXPECT_EQ(cb.opcodes(), (std::vector<uint8_t>{gfx_op_interrupt_render_pass, gfx_op_resume_render_pass}));
	EXPECT_EQ(GFX_get_framebuffer(), nullptr);  // not resumable: the backend ended it
	EXPECT_FALSE(GFX_in_render_pass());
	// The pass is already gone, so ending it adds no record; the marker must still be popped to
	// keep pushes and pops balanced.
	GFX_end_render_pass();
	EXPECT_EQ(cb.records.size(), 2u);
	EXPECT_EQ(cb.markers, (std::vector<std::string>{"push pass", "pop"}));

	// A resumable pass comes back and is ended by a record.
	gfx_render_pass_begin_desc d;
	d.width = 100;
	d.height = 100;
	// The mode is what sets this pass apart from the first one, which could not be resumed.
	d.mode = 2;
	GFX_begin_render_pass(nullptr, &framebuffer, d, "resumable");
	open_pass();
	GFX_interrupt_render_pass();
	GFX_resume_render_pass();
	EXPECT_EQ(GFX_get_framebuffer(), &framebuffer);
	EXPECT_TRUE(GFX_in_render_pass());
	GFX_end_render_pass();
	EXPECT_EQ(cb.opcodes().back(), gfx_op_end_render_pass);
	EXPECT_FALSE(GFX_in_render_pass());
	EXPECT_EQ(cb.markers.back(), "pop");
}

TEST_F(GfxImmediate, ComputePassNameIsCut)
{
	const std::string forty(40, 'c');
	GFX_begin_compute_pass(forty);
	EXPECT_TRUE(GFX_in_compute_pass());
	const auto r = cb.record<gfx_command_begin_compute_pass>(0);
	EXPECT_EQ(r.opcode, gfx_op_begin_compute_pass);
	// The record holds a terminated name cut to 31 characters, so 40 letters lose the last nine,
	// while the debug marker below keeps all 40.
	EXPECT_EQ(std::string(r.name.text), forty.substr(0, 31));
	EXPECT_EQ(r.desc.timestamps.count, 0u);
	EXPECT_EQ(cb.records[0].size(), sizeof(gfx_command_begin_compute_pass));
	GFX_end_compute_pass();
	EXPECT_FALSE(GFX_in_compute_pass());
	EXPECT_EQ(cb.markers, (std::vector<std::string>{"push " + forty, "pop"}));
}

TEST_F(GfxImmediate, QueriesWithoutDeviceOrCommandBuffer)
{
	EXPECT_EQ(GFX_get_render_area(), (gfx_rect{0, 0, 100, 100}));
	GFX_bind_shader(nullptr, "water");
	// The cull call must stay on the line directly below this one, as its line number is what the
	// debug query is expected to report.
	const int line = __LINE__ + 1;
	GFX_set_cull_enabled(false);
	const char *file1, *file2;
	int line1, line2;
	std::string shader;
	GFX_debug_get_last_cull_mod_n_shader(file1, line1, file2, line2, shader);
	EXPECT_EQ(line1, line);
	EXPECT_STREQ(file1, __FILE__);
	EXPECT_EQ(shader, "water");

	// With no active command buffer the answers are fixed: a count of 1, an all-zero viewport and
	// an empty list. The count and the list therefore disagree here, and callers must not index
	// the list by the count.
	device.pop_command_buffer();
	EXPECT_EQ(GFX_get_viewport_count(), 1u);
	EXPECT_EQ(GFX_get_viewport(), (gfx_viewport{0, 0, 0, 0, 0.0f, 0.0f}));
	EXPECT_TRUE(GFX_get_viewports().empty());
	GFX_push_marker("nobody");
	GFX_pop_marker();
	// Clearing the thread's device must give the same answers, and markers pushed in either state
	// are dropped.
	gfx_logical_device::set_tls_device(nullptr);
	EXPECT_EQ(GFX_get_viewport_count(), 1u);
	EXPECT_EQ(GFX_get_viewport().width, 0u);
	EXPECT_TRUE(GFX_get_viewports().empty());
	GFX_push_marker("nobody");
	EXPECT_TRUE(cb.markers.empty());
}

TEST_F(GfxImmediateDeathTest, OutOfRangeCallsFailAssertions)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// One more than the four viewports a record has room for.
	const std::vector<gfx_viewport> five(5, gfx_viewport{0, 0, 10, 10, 0.0f, 1.0f});
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			GFX_set_multi_viewport(five);
		},
		"viewports.size\\(\\) <= 4");
	// The list is planted on the command buffer directly, going round the setter's own check, so
	// that the assertion in GFX_set_depth_range() is the one reached. It happens in the child
	// process and leaves the parent's command buffer alone.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			cb.viewports() = five;
			GFX_set_depth_range(0.0f, 0.5f);
		},
		"viewports.size\\(\\) <= 4");
	// 0 and 14 are the nearest values on either side of the valid range, 1 to 13.
	for (int index : {0, 14})
		EXPECT_DEATH(
			{
				skv_test::show_alerts_on_stderr();
				GFX_set_immediate_attribute(4, index, 1, 1, 1, 1);
			},
			"Immediate attribute index");
	// The fixture opens a pass, so it has to be ended before the query can fail.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			GFX_end_render_pass();
			GFX_get_render_pipeline_info();
		},
		"Must be in render pass to retrieve render pipeline info");
}
