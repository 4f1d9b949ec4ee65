// Drawing through command records on Mesa's software driver under validation: the test module's
// coloured shader, its pipelines built for the pass, vertices bound and drawn by records, the
// target read back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_environment.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_query.h"
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_immediate.h"
#include "core/thread/UTL_runloop.h"
#include "kit/drawing_state.h"
#include "kit/runloop_owner.h"
#include "shaders/vk_record_digest.h"
#include "vk_breadcrumbs.h"
#include "vk_raw_objects.h"
#include "vk_device_test.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Half a target is 8 x 16 = 128 samples, a number the occlusion tests count on, and the halves and
// quarters drawn below end on whole texels.
constexpr uint32_t k_size = 16;

// Shader modules keep their pipelines and driver objects for the life of the process; the leak
// check must not count what the driver allocates for them.
struct driver_objects_kept
{
#if defined(__SANITIZE_ADDRESS__)
	// Allocations this thread makes between the two calls are not reported as leaks. The calls
	// have to stay paired.
	driver_objects_kept() { __lsan_disable(); }
	~driver_objects_kept() { __lsan_enable(); }
#endif
};

template <class R>
void encode(gfx_vk_command_buffer* cb, gfx_opcode op, R record)
{
	// The record is a copy, so a caller can change its own struct and encode it again. Nothing
	// ties the opcode to the record type; the caller must pass a matching pair.
	record.opcode = op;
	cb->encode_command(record, sizeof(record));
}

struct vertex
{
	// Seven floats without padding, 28 bytes, in the order of the gfx_v3_c4 format that begin()
	// binds: position first, then colour.
	float x, y, z;
	float r, g, b, a;
};

// A test uploads its vertices, calls begin() to open a pass with the shader bound, encodes its own
// records and calls finish() for the pixels. begin() makes the command buffer current on the
// device and read_back() takes it off again, so each begin() needs one finish() or read_back().
class VkRecordDraw : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		if (!device)
			return;
		// Without a device nothing below is set up, and TearDown() skips the matching steps.
		bring_to_life();
		// Uploads finish on the main run loop.
		runloop.start();
		raw = std::make_unique<skv_test::vk_raw_objects>(device);
		// The per-draw data: the drawing state's transform (identity matrices), the immediate
		// attributes and an environment block.
		// Earlier tests may have left the thread without a current device.
		gfx_logical_device::set_tls_device(device);
		gl = std::make_unique<skv_test::drawing_state>();
		GFX_immediate_mode_init();
		OGL_environment_ubo_init();
		gfx_render_pass_desc desc;
		desc.color[0] = {gfx_render_surface_format::rgba8, 1, 2, 0, 0};
		pass = gfx_object_handle<gfx_vk_render_pass>::adopt(
			static_cast<gfx_vk_render_pass*>(device->create_render_pass(desc, "record pass").detach()));
		gfx_texture_desc target;
		target.format = gfx_render_surface_format::rgba8;
		target.width = target.height = k_size;
		// The copy-source usage is what lets read_back() copy the target into a buffer.
		target.usage = gfx_texusage_render_target | gfx_texusage_copy_source;
		gfx_framebuffer_desc fb_desc;
		fb_desc.color(0) = skv_test::framebuffer_slot(target);
		fb = committed_framebuffer(fb_desc);

		// Shader modules and their pipelines live as long as the process, as the program keeps them.
		static gfx_shader_module* s_module = nullptr;
		// The first test to get here creates the module and the later ones reuse it. Its detached
		// reference is never released, so the module outlives each fixture.
		if (!s_module)
		{
			gfx_shader_module_desc module_desc;
			module_desc.name = "vk_record";
			module_desc.expected_mapping_digest = k_vk_record_mapping_digest;
			module_desc.stages = {1, 2};
			s_module = GFX_vk_create_shader_module(device, module_desc, nullptr).detach();
		}
		module = s_module;
		// The pass is new for each test, so pipelines are built against it every time even though
		// the module is shared. That happens before the shader for the pass is asked for.
		gfx_graphics_pipeline_desc state;
		state.set(gfx_graphics_pipeline_desc::f_primitive_type, gfx_prim_triangles);
		state.set(gfx_graphics_pipeline_desc::f_color_mask, gfx_color_mask_rgba);
		// The upper 32 bits of the state hold the components of the vertex format, which must be
		// the format bound in begin(). The value is widened before the shift, because shifting a
		// 32-bit value by 32 is undefined.
		state.value |= uint64_t(gfx_v3_c4.components().value) << 32;
		static_cast<gfx_vk_shader_module*>(module)->build_pipelines_SYNC(state, pass.get(),
			gfx_shader_specialization_info{});
		shader = module->get_shader(gfx_shader_specialization_info{}, pass.get());
	}

	// Vertices in a new static buffer.
	gfx_memory_ref vertices(const std::vector<vertex>& v)
	{
		// The fixture keeps a handle to the buffer, so the memory behind the returned reference
		// stays alive while the GPU reads it, also when a test uploads several times.
		auto buffer = device->create_buffer(v.size() * sizeof(vertex), gfx_buffer_usage_vertex, 0, "record vertices",
			gfx_allocation_device);
		std::memcpy(buffer->begin_specify(), v.data(), v.size() * sizeof(vertex));
		buffer->end_specify();
		buffers.push_back(buffer);
		return buffer->fetch_ref();
	}

	// Begins the pass (the fixture's unless given) with a black clear and binds the shader and the
	// vertices.
	gfx_object_handle<gfx_vk_command_buffer> begin(const gfx_memory_ref& ref, int32_t mode = 0,
		gfx_vk_render_pass* other_pass = nullptr, gfx_vk_framebuffer* other_fb = nullptr,
		gfx_shader* other_shader = nullptr)
	{
		auto cb = recording("record draw");
		device->push_command_buffer(cb.get());
		gfx_render_pass_begin_desc begin;
		// Tests that interrupt and resume the pass give mode 2; the others leave it at 0.
		begin.mode = mode;
		cb->begin_render_pass(other_pass ? other_pass : pass.get(), other_fb ? other_fb : fb.get(), begin,
			"record pass");
		encode(cb.get(), gfx_op_blend_enable, gfx_command_set_blend_enabled{});
		encode(cb.get(), gfx_op_cull_enable, gfx_command_set_cull_enabled{});
		// The shader must have pipelines built for the pass begun above, so a test that passes
		// another pass passes its framebuffer and shader too.
		gfx_command_bind_shader bind{};
		bind.shader = other_shader ? other_shader : shader;
		encode(cb.get(), gfx_op_bind_shader, bind);
		gfx_command_bind_vertices v{};
		v.format = gfx_v3_c4;
		v.vertices = ref;
		encode(cb.get(), gfx_op_bind_vertices, v);
		return cb;
	}

	// Ends the pass, reads the colour target (the fixture's unless given) back and finishes the
	// command buffer.
	std::vector<uint32_t> finish(gfx_vk_command_buffer* cb, gfx_vk_framebuffer* other_fb = nullptr)
	{
		// The pass has to end before the readback, because Vulkan allows no image copy inside a
		// render pass.
		gfx_command_end_render_pass end{};
		encode(cb, gfx_op_end_render_pass, end);
		cb->pop_marker();
		const void* mapped = read_back(cb, (other_fb ? other_fb : fb.get())->get_attachment(0)->get_image_object(),
			k_size * k_size * 4, VK_IMAGE_ASPECT_COLOR_BIT);
		// The pixels are copied out of the mapped buffer, so the result does not depend on the
		// lifetime of raw.
		std::vector<uint32_t> pixels(k_size * k_size);
		std::memcpy(pixels.data(), mapped, pixels.size() * 4);
		return pixels;
	}

	// Copies one aspect of the image into a mapped buffer of that many bytes, then finishes and
	// submits the command buffer and waits for it.
	const void* read_back(gfx_vk_command_buffer* cb, gfx_vk_image* image, VkDeviceSize bytes, VkImageAspectFlags aspect)
	{
		void* mapped = nullptr;
		VkBuffer buffer = raw->make_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &mapped);
		// The transition starts from the layout the image is tracked in, so this works whatever
		// layout the pass left it in.
		gfx_vk_layout_subresource_transition t;
		t.old_layout = image->get_layout();
		t.new_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
		image->perform_subresource_transition(cb, t);
		// The barrier has to be recorded before the copy, which expects the image in the transfer
		// source layout.
		cb->flush_barriers();
		VkBufferImageCopy copy{};
		// Mip level 0 of the first layer. The row length is left at 0, which means tightly packed
		// rows, so the texel at column x of row y is element y * k_size + x.
		copy.imageSubresource = {aspect, 0, 0, 1};
		copy.imageExtent = {k_size, k_size, 1};
		vkCmdCopyImageToBuffer(cb->get_command_buffer(), image->get_image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
			buffer, 1, &copy);
		// Undoes the push in begin() before the command buffer is ended and submitted.
		device->pop_command_buffer();
		cb->end();
		cb->submit();
		// The mapped bytes mean nothing until the copy has run on the GPU, so the wait comes
		// before the return.
		drain();
		return mapped;
	}

	// A pass and framebuffer of a colour and a stencil8 target (stencil cleared to 0 at the
	// start), and the test shader with its pipelines built for each stencil operation given.
	struct stencil_target
	{
		// The handles keep the pass and framebuffer alive, so the struct must outlast the command
		// buffers that use them. The shader is a plain pointer obtained from the module for this
		// pass.
		gfx_object_handle<gfx_vk_render_pass> pass;
		gfx_object_handle<gfx_vk_framebuffer> fb;
		gfx_shader* shader = nullptr;
	};
	stencil_target make_stencil_target(std::initializer_list<gfx_stencil_op> ops)
	{
		stencil_target t;
		gfx_render_pass_desc desc;
		desc.color[0] = {gfx_render_surface_format::rgba8, 1, 2, 0, 0};
		desc.depth = {gfx_render_surface_format::stencil8, 1, 1, 1, 1};
		t.pass = gfx_object_handle<gfx_vk_render_pass>::adopt(
			static_cast<gfx_vk_render_pass*>(device->create_render_pass(desc, "stencil pass").detach()));
		const gfx_texture_desc colour = skv_test::target_desc(gfx_render_surface_format::rgba8, k_size, k_size,
			gfx_texusage_render_target | gfx_texusage_copy_source);
		// The stencil image needs the copy-source usage as well, since a test reads its values
		// back.
		const gfx_texture_desc stencil = skv_test::target_desc(gfx_render_surface_format::stencil8, k_size, k_size,
			gfx_texusage_render_target | gfx_texusage_copy_source);
		gfx_framebuffer_desc fb_desc;
		fb_desc.color(0) = skv_test::framebuffer_slot(colour);
		fb_desc.depth() = skv_test::framebuffer_slot(stencil);
		t.fb = committed_framebuffer(fb_desc);
		// The stencil operation is part of the pipeline state, so each one needs its own pipeline.
		// The reference and the two masks are not; they arrive by records while drawing.
		for (gfx_stencil_op op : ops)
		{
			gfx_graphics_pipeline_desc state;
			state.set(gfx_graphics_pipeline_desc::f_primitive_type, gfx_prim_triangles);
			state.set(gfx_graphics_pipeline_desc::f_color_mask, gfx_color_mask_rgba);
			state.set(gfx_graphics_pipeline_desc::f_stencil_op, op);
			state.value |= uint64_t(gfx_v3_c4.components().value) << 32;
			static_cast<gfx_vk_shader_module*>(module)->build_pipelines_SYNC(state, t.pass.get(),
				gfx_shader_specialization_info{});
		}
		t.shader = module->get_shader(gfx_shader_specialization_info{}, t.pass.get());
		return t;
	}

	static void stencil_op(gfx_vk_command_buffer* cb, gfx_stencil_op which, uint32_t reference, uint32_t compare_mask)
	{
		// The operation must be one that make_stencil_target() was given, or no pipeline was built
		// for it there. The write mask is not part of this record and is set separately.
		gfx_command_set_stencil_op op{};
		op.op = which;
		op.reference = reference;
		op.compare_mask = compare_mask;
		encode(cb, gfx_op_stencil_op, op);
	}

	static void stencil_write_mask(gfx_vk_command_buffer* cb, uint32_t mask)
	{
		gfx_command_set_stencil_write_mask write{};
		write.value = mask;
		encode(cb, gfx_op_stencil_write_mask, write);
	}

	static void draw_triangles(gfx_vk_command_buffer* cb, uint32_t first, uint32_t count)
	{
		// The first vertex counts from the start of the bound vertices, so one upload can hold
		// several shapes. The instance count has to be set, as a draw of 0 instances draws
		// nothing.
		gfx_command_draw draw{};
		draw.primitive = gfx_prim_triangles;
		draw.first_vertex = first;
		draw.vertex_count = count;
		draw.instance_count = 1;
		encode(cb, gfx_op_draw, draw);
	}

	void TearDown() override
	{
		if (device)
		{
			// The GPU must be idle and the queued run loop work done before the state they may use
			// is torn down. The environment and the immediate mode go in the reverse of their
			// order in SetUp().
			device->wait_idle();
			UTL_runloop_drain();
			OGL_environment_reset_for_tests();
			GFX_immediate_mode_shutdown();
		}
		// This part also runs when there was no device: gl is then null and the run loop was never
		// started. The raw objects, pass, framebuffer and buffers are not released here but with
		// the fixture object, before its base class.
		gl.reset();
		runloop.stop();
		vk_device_test::TearDown();
	}

	// Declared first, so it is constructed before the other members and destroyed after them; leak
	// tracking stays off from before SetUp() until they are gone.
	driver_objects_kept kept;
	skv_test::runloop_owner runloop;
	std::unique_ptr<skv_test::drawing_state> gl;
	std::unique_ptr<skv_test::vk_raw_objects> raw;
	gfx_object_handle<gfx_vk_render_pass> pass;
	gfx_object_handle<gfx_vk_framebuffer> fb;
	gfx_shader_module* module = nullptr;
	gfx_shader* shader = nullptr;
	std::vector<gfx_object_handle<gfx_buffer_static>> buffers;
};

TEST_F(VkRecordDraw, ATriangleDrawnByRecordsReadsBack)
{
	ASSERT_NE(shader, nullptr);
	// The triangle reaches twice as far as the target on both axes. Its long edge runs through the
	// corner (1, 1), so the whole square is covered and the first and last pixels must both be
	// red.
	const gfx_memory_ref ref = vertices({{-1, -1, 0, 1, 0, 0, 1}, {3, -1, 0, 1, 0, 0, 1}, {-1, 3, 0, 1, 0, 0, 1}});
	auto cb = begin(ref);
	gfx_command_draw draw{};
	draw.primitive = gfx_prim_triangles;
	draw.vertex_count = 3;
	draw.instance_count = 1;
	encode(cb.get(), gfx_op_draw, draw);
	EXPECT_EQ(cb->m_draw_count, 1u);
	const std::vector<uint32_t> pixels = finish(cb.get());
	// The bytes in memory are R, G, B, A; read as a little-endian word, opaque red is 0xFF0000FF
	// and opaque green 0xFF00FF00. A pixel nobody drew is 0, alpha included.
	EXPECT_EQ(pixels[0], 0xFF0000FFu);
	EXPECT_EQ(pixels[k_size * k_size - 1], 0xFF0000FFu);
}

TEST_F(VkRecordDraw, QuadsAndFansDrawWholeShapesOnly)
{
	ASSERT_NE(shader, nullptr);
	const vertex red_left[4] = {{-1, -1, 0, 1, 0, 0, 1}, {0, -1, 0, 1, 0, 0, 1}, {0, 1, 0, 1, 0, 0, 1}, {-1, 1, 0, 1, 0, 0, 1}};
	// Four red vertices for the left half, then the same four moved right by 1 and coloured green.
	std::vector<vertex> quads(red_left, red_left + 4);
	for (vertex v : red_left)
		quads.push_back({v.x + 1, v.y, v.z, 0, 1, 0, 1});
	// Two more that would make a blue quad over everything if they were drawn.
	quads.push_back({-1, -1, 0, 0, 0, 1, 1});
	quads.push_back({1, -1, 0, 0, 0, 1, 1});
	// Five fan vertices make three triangles: 0 1 2, 0 2 3 and 0 3 4. The first two fill the
	// target; the last has no area, because vertex 4 repeats vertex 0.
	const std::vector<vertex> fan = {{-1, -1, 0, 0, 0, 1, 1}, {1, -1, 0, 0, 0, 1, 1}, {1, 1, 0, 0, 0, 1, 1},
		{-1, 1, 0, 0, 0, 1, 1}, {-1, -1, 0, 0, 0, 1, 1}};
	const struct
	{
		// Ten quad vertices make two whole quads and the two left over are dropped. Three quad
		// vertices or two fan vertices make no shape at all, so the clear colour must remain.
		const char* what;
		std::vector<vertex> v;
		uint32_t primitive, count;
		uint32_t left, right;  // pixels in the middle row
	} rows[] = {
		{"ten quad vertices", quads, gfx_prim_quads, 10, 0xFF0000FFu, 0xFF00FF00u},
		{"three quad vertices", quads, gfx_prim_quads, 3, 0u, 0u},
		{"five fan vertices", fan, gfx_prim_triangle_fan, 5, 0xFFFF0000u, 0xFFFF0000u},
		{"two fan vertices", fan, gfx_prim_triangle_fan, 2, 0u, 0u},
	};
	for (const auto& r : rows)
	{
		auto cb = begin(vertices(r.v));
		gfx_command_draw draw{};
		draw.primitive = r.primitive;
		draw.vertex_count = r.count;
		draw.instance_count = 1;
		encode(cb.get(), gfx_op_draw, draw);
		const std::vector<uint32_t> pixels = finish(cb.get());
		// Row 8, column 2 lies in the left half and column 13 in the right, both well away from
		// the edge between them.
		EXPECT_EQ(pixels[k_size * 8 + 2], r.left) << r.what;
		EXPECT_EQ(pixels[k_size * 8 + 13], r.right) << r.what;
	}
}

TEST_F(VkRecordDraw, IndexRangesOfOneBufferShareOneBind)
{
	ASSERT_NE(shader, nullptr);
	const gfx_memory_ref ref = vertices({{-1, -1, 0, 1, 0, 0, 1}, {3, -1, 0, 1, 0, 0, 1}, {-1, 3, 0, 1, 0, 0, 1}});
	// Indices 10..12 are degenerate; 310..312 are the triangle.
	std::vector<uint16_t> indices(400, 0);
	// With index 310 left at 0, the entries 310..312 read 0, 1, 2. Every other run of three holds
	// at least two equal indices and draws nothing.
	indices[311] = 1;
	indices[312] = 2;
	auto index_buffer = device->create_buffer(indices.size() * 2, gfx_buffer_usage_index, 0, "record indices",
		gfx_allocation_device);
	std::memcpy(index_buffer->begin_specify(), indices.data(), indices.size() * 2);
	index_buffer->end_specify();
	buffers.push_back(index_buffer);
	auto cb = begin(ref);
	// Counted from here, because the test is about the binds its own two records add.
	const uint32_t binds = cb->m_index_buffer_binds;
	gfx_command_bind_indices bind{};
	bind.indices = index_buffer->fetch_ref();
	bind.index_type = gfx_index_16;
	encode(cb.get(), gfx_op_bind_indices, bind);
	// 600 bytes are 300 16-bit indices, so first_index 10 below has to read entry 310. If the
	// shared bind lost that distance, the draw would use entries 10..12, which are all 0, and the
	// centre pixel would stay black.
	bind.indices.offset += 600;
	encode(cb.get(), gfx_op_bind_indices, bind);
	EXPECT_EQ(cb->m_index_buffer_binds, binds + 1);
	gfx_command_draw_indexed draw{};
	draw.primitive = gfx_prim_triangles;
	draw.first_index = 10;
	draw.index_count = 3;
	draw.instance_count = 1;
	encode(cb.get(), gfx_op_draw_indexed, draw);
	const std::vector<uint32_t> pixels = finish(cb.get());
	EXPECT_EQ(pixels[k_size * 8 + 8], 0xFF0000FFu);
}

TEST_F(VkRecordDraw, AStencilOpRecordWritesItsReferenceWhereTheTriangleCovers)
{
	ASSERT_NE(shader, nullptr);
	const stencil_target target = make_stencil_target({gfx_stencil_always});
	ASSERT_NE(target.shader, nullptr);

	// The triangle covers half of the target.
	const gfx_memory_ref ref = vertices({{-1, -1, 0, 1, 0, 0, 1}, {1, -1, 0, 1, 0, 0, 1}, {-1, 1, 0, 1, 0, 0, 1}});
	auto cb = begin(ref, 0, target.pass.get(), target.fb.get(), target.shader);
	// Both masks are 0xFF, so the whole byte takes part and the reference 5 is stored unchanged.
	stencil_op(cb.get(), gfx_stencil_always, 5, 0xFF);
	stencil_write_mask(cb.get(), 0xFF);
	draw_triangles(cb.get(), 0, 3);
	// A stencil clear over a quarter of the target, taken from the viewport.
	gfx_command_set_viewport quarter{};
	// The viewport is now 8 x 8 texels. The clear record carries no rectangle, so the viewport has
	// to be set just before it.
	quarter.viewport = {0, 0, k_size / 2, k_size / 2, 0.0f, 1.0f};
	encode(cb.get(), gfx_op_viewport, quarter);
	encode(cb.get(), gfx_op_clear_stencil, gfx_command_clear_stencil{});
	gfx_command_end_render_pass end{};
	encode(cb.get(), gfx_op_end_render_pass, end);
	cb->pop_marker();

	const auto* values = static_cast<const uint8_t*>(read_back(cb.get(),
		target.fb->get_attachment(gfx_vk_framebuffer::k_depth_index)->get_image_object(), k_size * k_size,
		VK_IMAGE_ASPECT_STENCIL_BIT));
	// The triangle's right angle lands in the first row in memory: texels along that row take the
	// reference, those by the opposite corner keep the pass's clear value, and the quarter cleared
	// afterwards is 0 again.
	EXPECT_EQ(values[1 * k_size + (k_size - 6)], 5);
	// The long edge runs where row and column add up to about 16. Row 1, column 10 is inside the
	// triangle and right of the cleared quarter; row 14, column 14 is beyond the edge; row 1,
	// column 1 was drawn and then cleared.
	EXPECT_EQ(values[(k_size - 2) * k_size + (k_size - 2)], 0);
	EXPECT_EQ(values[1 * k_size + 1], 0);
}

TEST_F(VkRecordDraw, StencilTestsCompareOnlyTheBitsOfTheCompareMask)
{
	ASSERT_NE(shader, nullptr);
	const stencil_target target = make_stencil_target(
		{gfx_stencil_always, gfx_stencil_test_ref_is_eq, gfx_stencil_test_ref_is_less, gfx_stencil_test_ref_is_neq});
	ASSERT_NE(target.shader, nullptr);
	// A red left half (two triangles), then a green triangle over the whole target.
	const vertex red[4] = {{-1, -1, 0, 1, 0, 0, 1}, {0, -1, 0, 1, 0, 0, 1}, {0, 1, 0, 1, 0, 0, 1}, {-1, 1, 0, 1, 0, 0, 1}};
	// Vertices 0..5 are the red half as two triangles and 6..8 the green one, which is why the
	// draws below start at 0 and at 6.
	const gfx_memory_ref ref = vertices({red[0], red[1], red[2], red[0], red[2], red[3], {-1, -1, 0, 0, 1, 0, 1},
		{3, -1, 0, 0, 1, 0, 1}, {-1, 3, 0, 0, 1, 0, 1}});
	constexpr uint32_t k_red = 0xFF0000FFu, k_green = 0xFF00FF00u, k_black = 0u;
	// The left half holds 0x0F, the right half 0. Each reference differs from the stored value
	// and from the write mask outside the compare mask 0x0F, so a mask that let those bits
	// through (or one of 0, which lets none) changes what passes.
	const struct
	{
		// The reference stands on the left of each comparison, after masking. 0x3F & 0x0F is 0x0F:
		// equal to the left half's 0x0F, unequal to the right half's 0. 0x30 & 0x0F is 0: less
		// than 0x0F on the left, not less than 0 on the right. Where the test fails, the earlier
		// red or black stays.
		const char* what;
		gfx_stencil_op op;
		uint32_t reference;
		uint32_t left, right;
	} rows[] = {
		{"equal", gfx_stencil_test_ref_is_eq, 0x3F, k_green, k_black},
		{"less", gfx_stencil_test_ref_is_less, 0x30, k_green, k_black},
		{"not equal", gfx_stencil_test_ref_is_neq, 0x3F, k_red, k_green},
	};
	for (const auto& r : rows)
	{
		// Each row starts a new pass, which clears the stencil to 0, so values written for the
		// previous row cannot leak into this one.
		auto cb = begin(ref, 0, target.pass.get(), target.fb.get(), target.shader);
		stencil_write_mask(cb.get(), 0xFF);
		stencil_op(cb.get(), gfx_stencil_always, 0x0F, 0xFF);
		draw_triangles(cb.get(), 0, 6);
		stencil_op(cb.get(), r.op, r.reference, 0x0F);
		draw_triangles(cb.get(), 6, 3);
		// The framebuffer has to be named here, otherwise finish() would read the fixture's own
		// target.
		const std::vector<uint32_t> pixels = finish(cb.get(), target.fb.get());
		EXPECT_EQ(pixels[k_size * 8 + 2], r.left) << r.what;
		EXPECT_EQ(pixels[k_size * 8 + 13], r.right) << r.what;
	}
}

TEST_F(VkRecordDraw, IndirectDrawsStartAtTheirFirstArgumentRecord)
{
	ASSERT_NE(shader, nullptr);
	const gfx_memory_ref ref = vertices({{-1, -1, 0, 1, 0, 0, 1}, {3, -1, 0, 1, 0, 0, 1}, {-1, 3, 0, 1, 0, 0, 1}});
	const std::vector<uint16_t> indices = {0, 1, 2, 0};
	auto index_buffer = device->create_buffer(indices.size() * 2, gfx_buffer_usage_index, 0, "indirect indices",
		gfx_allocation_device);
	std::memcpy(index_buffer->begin_specify(), indices.data(), indices.size() * 2);
	index_buffer->end_specify();
	buffers.push_back(index_buffer);
	// Three argument records each: an empty one, the whole triangle, another empty one. Only the
	// middle one is drawn, so a record read from the wrong place leaves the target black.
	const auto arguments = [&](const void* records, size_t size) {
		// The records sit behind 64 zero bytes. A draw that ignored the offset of the reference
		// would find zero counts there and draw nothing.
		auto buffer = device->create_buffer(64 + size, gfx_buffer_usage_indirect, 0, "indirect arguments",
			gfx_allocation_device);
		auto* bytes = static_cast<uint8_t*>(buffer->begin_specify());
		std::memset(bytes, 0, 64 + size);
		std::memcpy(bytes + 64, records, size);
		buffer->end_specify();
		buffers.push_back(buffer);
		gfx_memory_ref r = buffer->fetch_ref();
		r.offset += 64;
		r.size = size;
		return r;
	};
	// A plain record is 16 bytes and an indexed one 20, so record 1 starts at byte 80 or 84 of its
	// buffer. The empty records have a vertex or index count of 0.
	const VkDrawIndirectCommand plain[3] = {{0, 1, 0, 0}, {3, 1, 0, 0}, {0, 1, 0, 0}};
	const VkDrawIndexedIndirectCommand indexed[3] = {{0, 1, 0, 0, 0}, {3, 1, 0, 0, 0}, {0, 1, 0, 0, 0}};
	const struct
	{
		const char* what;
		gfx_opcode op;
		gfx_memory_ref records;
	} rows[] = {
		{"draw indirect", gfx_op_draw_indirect, arguments(plain, sizeof(plain))},
		{"draw indexed indirect", gfx_op_draw_indexed_indirect, arguments(indexed, sizeof(indexed))},
	};
	for (const auto& r : rows)
	{
		auto cb = begin(ref);
		// Bound for both rows, though only the indexed draw reads it.
		gfx_command_bind_indices bind{};
		bind.indices = index_buffer->fetch_ref();
		bind.index_type = gfx_index_16;
		encode(cb.get(), gfx_op_bind_indices, bind);
		// Both opcodes take this same struct; the opcode alone says which of the two layouts the
		// argument records have.
		gfx_command_draw_indirect draw{};
		draw.primitive = gfx_prim_triangles;
		draw.records = r.records;
		draw.first_record = 1;
		draw.record_count = 1;
		encode(cb.get(), r.op, draw);
		EXPECT_EQ(cb->m_draw_count, 1u) << r.what;
		const std::vector<uint32_t> pixels = finish(cb.get());
		EXPECT_EQ(pixels[k_size * 8 + 8], 0xFF0000FFu) << r.what;
	}
}

TEST_F(VkRecordDraw, OcclusionCountsTheSamplesOfAKnownQuad)
{
	ASSERT_NE(shader, nullptr);
	// The left half of the target: 8 x 16 samples.
	const gfx_memory_ref ref = vertices({{-1, -1, 0, 1, 0, 0, 1}, {0, -1, 0, 1, 0, 0, 1}, {0, 1, 0, 1, 0, 0, 1},
		{-1, 1, 0, 1, 0, 0, 1}});
	auto query = device->create_query("record occlusion", gfx_query_occlusion, 1);
	auto cb = begin(ref);
	// The query begins and ends inside the pass, around the one draw. Vulkan requires a query
	// begun within a subpass to end in that same subpass.
	query->begin_query(cb.get(), 0);
	gfx_command_draw draw{};
	draw.primitive = gfx_prim_quads;
	draw.vertex_count = 4;
	draw.instance_count = 1;
	encode(cb.get(), gfx_op_draw, draw);
	query->end_query(cb.get(), 0);
	// The returned pixels are not needed, but the call submits the draw and waits for it, so the
	// count is ready when it is read back.
	finish(cb.get());
	auto reader = recording("occlusion readback");
	static_cast<gfx_vk_query*>(query.get())->readback_data(reader->get_command_buffer());
	// The result has to be there before the reader is submitted, so it cannot come from commands
	// recorded in it. The reader is still submitted and drained, which finishes it while the query
	// is alive.
	ASSERT_TRUE(query->has_result(0));
	EXPECT_EQ(query->get_value(0), uint64_t(k_size / 2 * k_size));
	reader->end();
	reader->submit();
	drain();
}

TEST_F(VkRecordDraw, AnInterruptedPassKeepsWhatWasDrawnBeforeIt)
{
	ASSERT_NE(shader, nullptr);
	const gfx_memory_ref ref = vertices({{-1, -1, 0, 1, 0, 0, 1}, {0, -1, 0, 1, 0, 0, 1}, {0, 1, 0, 1, 0, 0, 1},
		{-1, 1, 0, 1, 0, 0, 1}, {0, -1, 0, 0, 1, 0, 1}, {1, -1, 0, 0, 1, 0, 1}, {1, 1, 0, 0, 1, 0, 1},
		{0, 1, 0, 0, 1, 0, 1}});
	auto cb = begin(ref, 2);
	gfx_command_draw draw{};
	draw.primitive = gfx_prim_quads;
	draw.vertex_count = 4;
	draw.instance_count = 1;
	encode(cb.get(), gfx_op_draw, draw);
	// The pass stops and goes on within one command buffer. A resume that cleared the target again
	// would turn the red left half black.
	encode(cb.get(), gfx_op_interrupt_render_pass, gfx_command_interrupt_render_pass{});
	encode(cb.get(), gfx_op_resume_render_pass, gfx_command_resume_render_pass{});
	EXPECT_TRUE(cb->in_render_pass());
	// Nothing is bound again after the resume, so the shader and vertices must survive the
	// interruption. Vertex 4 starts the green quad on the right.
	draw.first_vertex = 4;
	encode(cb.get(), gfx_op_draw, draw);
	const std::vector<uint32_t> pixels = finish(cb.get());
	EXPECT_EQ(pixels[k_size * 8 + 2], 0xFF0000FFu);
	EXPECT_EQ(pixels[k_size * 8 + 13], 0xFF00FF00u);
}

TEST_F(VkRecordDraw, DetailedCheckpointsDescribeEachDrawAndGoOnAfterAResume)
{
	ASSERT_NE(shader, nullptr);
	skv_test::vk_breadcrumbs crumbs(device, true);
	const gfx_memory_ref ref = vertices({{-1, -1, 0, 1, 0, 0, 1}, {0, -1, 0, 1, 0, 0, 1}, {0, 1, 0, 1, 0, 0, 1},
		{-1, 1, 0, 1, 0, 0, 1}});
	auto cb = begin(ref, 2);
	gfx_vk_checkpoint_allocator* checkpoints = cb->get_checkpoint_allocator();
	gfx_command_draw draw{};
	draw.primitive = gfx_prim_triangles;
	draw.vertex_count = 3;
	draw.instance_count = 1;
	encode(cb.get(), gfx_op_draw, draw);
	// The last checkpoint is fetched right after its draw, before the next one replaces it as the
	// last. The pointers are borrowed from the allocator and used here while the command buffer is
	// still recording.
	const auto* plain = dynamic_cast<gfx_vk_draw_checkpoint*>(checkpoints->get_last());
	ASSERT_NE(plain, nullptr);
	draw.primitive = gfx_prim_quads;
	draw.vertex_count = 4;
	encode(cb.get(), gfx_op_draw, draw);
	// Quads reach the GPU as indexed triangles: that is the draw their checkpoint shows.
	const auto* quads = dynamic_cast<gfx_vk_draw_checkpoint*>(checkpoints->get_last());
	ASSERT_NE(quads, nullptr);
	EXPECT_EQ(quads->m_sequence, plain->m_sequence + 1);

	// Builds the text expected for a buffer reference. The casts to pointers make the stream print
	// addresses as pointers and the offset and size as plain numbers. With address 0x1000, offset
	// 16 and size 112, the effective range runs from 0x1010 to 0x1080.
	const auto line = [](const char* name, const gfx_memory_ref& r) {
		std::ostringstream out;
		const auto p = [](uint64_t v) { return reinterpret_cast<const void*>(uintptr_t(v)); };
		out << name << " = " << p(r.buffer) << ", address: " << p(r.address) << ", offset: " << r.offset
			<< ", range: " << r.size << ". Effective range [" << p(r.address + r.offset) << ", "
			<< p(r.address + r.offset + r.size) << "]\n";
		return out.str();
	};
	// The core set is pushed; the layout has no other set.
	const std::string shader_and_sets =
		"Marker: ::record pass\nShader: vk_record, vertex layout: v3_c4\nVertex ID: 0, Fragment ID: 1\n\n"
		"Descriptor set info:\nPush descriptor 0\n"
		"\tbinding: u_transform bind_point: 0, template_index: 0, type: VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER\n"
		"\t\tbuffer: ";
	const std::string no_more_sets =
		"Descriptor set 1 = nullptr;\nDescriptor set 2 = nullptr;\nDescriptor set 3 = nullptr;\n\n"
		"Pipeline state:\nprimitive_type: triangles\n";
	for (const gfx_vk_draw_checkpoint* c : {plain, quads})
	{
		const std::string text = c->describe();
		SCOPED_TRACE(text);
		EXPECT_NE(text.find(shader_and_sets), std::string::npos);
		// The size of the transform block depends on the pass, so the expected range is chosen the
		// same way rather than fixed.
		const unsigned block = pass->needs_fat_transform_ubo() ? k_ogl_transform_block_fat_bytes
															   : k_ogl_transform_block_bytes;
		EXPECT_NE(text.find(", range: " + std::to_string(block) + ". Effective range ["), std::string::npos)
			<< "the transform block";
		EXPECT_NE(text.find(no_more_sets), std::string::npos);
	}
	const std::string plain_text = plain->describe();
	{
		// The shader block names the values the variant was built with.
		gfx_vk_graphics_shader_mapping& variant = plain->m_shader->get_mappings()[plain->m_variant];
		// The names come from the module and the values from the variant, matched by position: the
		// text must say quality = 2 and taps = -3, not the 3 and 0 stored beside the names. The
		// module outlives this test, so the changes are undone before the check, whether or not it
		// passes.
		const gfx_shader_specialization_info saved = variant.specialization;
		module->m_specializations = {{"quality", 3}};
		module->m_descriptor.spec_constants = {{"taps", 0}};
		variant.specialization.specializations = {2};
		variant.specialization.spec_constants = {-3};
		const std::string text = plain->describe();
		module->m_specializations.clear();
		module->m_descriptor.spec_constants.clear();
		variant.specialization = saved;
		EXPECT_NE(text.find("Fragment ID: 1\nSpecializations:\n\tquality = 2\nSpec constants:\n\ttaps = -3\n\n"
							"Descriptor set info:\n"),
			std::string::npos)
			<< text;
	}
	// Taken from the last vertex_buffer to the end of the text, so nothing may come between the
	// buffer line and the draw or follow it.
	EXPECT_EQ(plain_text.substr(plain_text.rfind("vertex_buffer")),
		line("vertex_buffer", ref) + "draw(triangles, first_vertex = 0, vertex_count = 3, instance_count = 1)");
	const std::string quads_text = quads->describe();
	EXPECT_EQ(quads_text.substr(quads_text.rfind("vertex_buffer"), line("vertex_buffer", ref).size()),
		line("vertex_buffer", ref));
	// The index buffer is not one the test made, so its address is unknown here and only its
	// presence is checked. One quad of four vertices becomes two triangles, hence the 6 indices.
	EXPECT_NE(quads_text.find("\nindex_buffer = "), std::string::npos);
	EXPECT_TRUE(quads_text.ends_with(
		"draw_indexed(triangles, first_index = 0, index_count = 6, vertex_offset = 0, instance_count = 1)"));

	encode(cb.get(), gfx_op_interrupt_render_pass, gfx_command_interrupt_render_pass{});
	const size_t before = crumbs.writes().size();
	encode(cb.get(), gfx_op_resume_render_pass, gfx_command_resume_render_pass{});
	ASSERT_EQ(crumbs.writes().size(), before + 2) << "the last checkpoint once more, top and bottom";
	EXPECT_EQ(crumbs.writes()[before].stage, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
	// The repeated write carries the sequence number of the quad draw, and the allocator's last
	// checkpoint is unchanged: a resume repeats the old checkpoint and makes no new one.
	EXPECT_EQ(crumbs.writes()[before].value, quads->m_sequence);
	EXPECT_EQ(checkpoints->get_last(), quads);
	const std::vector<uint32_t> pixels = finish(cb.get());
	EXPECT_EQ(pixels[k_size * 8 + 2], 0xFF0000FFu) << "the markers leave the drawing alone";
}

} // namespace

TEST_F(VkRecordDraw, EachInstanceIsDrawnOncePerViewport)
{
	ASSERT_NE(shader, nullptr);
	// The left half of the target: every instance drawn adds its 8 x 16 samples.
	const gfx_memory_ref ref = vertices({{-1, -1, 0, 1, 0, 0, 1}, {0, -1, 0, 1, 0, 0, 1}, {0, 1, 0, 1, 0, 0, 1},
		{-1, 1, 0, 1, 0, 0, 1}});
	const gfx_viewport full{0, 0, k_size, k_size, 0.0f, 1.0f};
	const struct
	{
		// The last column is the number of times the quad must be drawn: 2 instances in 2
		// viewports give 4, and 1 instance with 3 context viewports gives 3. No row has both
		// viewport counts above 1, so the table does not settle how the two would combine.
		uint32_t viewports, context_viewports, instances, drawn;
	} rows[] = {
		{1, 1, 2, 2},
		{2, 1, 2, 4},
		{1, 3, 1, 3},
	};
	for (const auto& r : rows)
	{
		// Set before the draw is encoded. The drawing state is made anew in SetUp(), so the last
		// value does not reach other tests.
		gl->get()->view_count = int32_t(r.context_viewports);
		auto query = device->create_query("instances", gfx_query_occlusion, 1);
		auto cb = begin(ref);
		gfx_command_set_multi_viewport viewports{};
		viewports.count = r.viewports;
		// All viewports cover the full target, so each repeat adds the same 128 samples and the
		// total tells how many times the quad was drawn.
		for (uint32_t i = 0; i < r.viewports; ++i)
			viewports.viewports[i] = full;
		encode(cb.get(), gfx_op_multi_viewport, viewports);
		query->begin_query(cb.get(), 0);
		gfx_command_draw draw{};
		draw.primitive = gfx_prim_quads;
		draw.vertex_count = 4;
		draw.instance_count = r.instances;
		encode(cb.get(), gfx_op_draw, draw);
		query->end_query(cb.get(), 0);
		finish(cb.get());
		auto reader = recording("instance readback");
		static_cast<gfx_vk_query*>(query.get())->readback_data(reader->get_command_buffer());
		ASSERT_TRUE(query->has_result(0));
		// Evaluated from left to right: for 4 draws, 4 * 16 / 2 * 16 = 512, which is 4 times 128.
		EXPECT_EQ(query->get_value(0), uint64_t(r.drawn * k_size / 2 * k_size))
			<< r.viewports << " viewports, " << r.context_viewports << " in the context";
		reader->end();
		reader->submit();
		drain();
	}
}
