// The command buffer's draw path on Mesa's software driver under validation: pipelines and sets
// bound only on change, dynamic state, dispatches, dynamic rendering and pass interruption, with
// pixels read back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_draw_state.h"
#include "core/gfx/Vulkan/gfx_vk_dynamic_rendering.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_graphics.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "kit/death.h"
#include "kit/drawing_state.h"
#include "shaders/vk_draw_digest.h"
#include "shaders/vk_fill_digest.h"
#include "vk_breadcrumbs.h"
#include "vk_raw_objects.h"
#include "vk_device_test.h"
#include "vk_module_release.h"
#include "vk_fill_shader.h"

namespace {

// Checks what a command buffer really sends to Vulkan while it draws, dispatches, begins and ends
// rendering and is interrupted. The fixture swaps Vulkan function pointers for recorders that log
// into one global record and then forward to the driver, so a test can compare both the calls and
// the resulting pixels. A subclass of the command buffer lets tests set tracked state directly and
// raise the matching dirty flags. Tests begin a command buffer, record into it, inspect the log,
// and submit; mapped results are read after submission. The pointers are global, so each test must
// leave them restored.
typedef gfx_graphics_pipeline_desc D;

// Holds copies of the attachment infos, because the pointers in VkRenderingInfo are good only
// during the call. When has_depth or has_stencil is false, the matching info is zeroed.
struct rendering_record
{
	VkRect2D area;
	uint32_t layers;
	std::vector<VkRenderingAttachmentInfo> colors;
	bool has_depth;
	VkRenderingAttachmentInfo depth;
	bool has_stencil;
	VkRenderingAttachmentInfo stencil;
};

// Accumulates from SetUp to the end of a test, across all its command buffers, unless a test
// resets a counter itself. Indices and counts in later parts of a test therefore include the
// earlier parts.
struct recorded
{
	int pipeline_binds = 0;
	std::vector<std::pair<uint32_t, uint32_t>> set_binds;  // first set, count
	// One inner vector per call, so the outer size counts calls and the inner size counts
	// viewports in that call.
	std::vector<std::vector<VkViewport>> viewports;
	std::vector<std::vector<VkRect2D>> scissors;
	std::vector<VkStencilFaceFlags> stencil_ops;
	std::vector<rendering_record> renderings;
	int ends = 0;
	int blits = 0;
};
// Global because the Vulkan entry points take no user pointer through which a recorder could find
// its test.
recorded g_rec;

// The real entry points, saved by SetUp before it installs the recorders and used by them to
// forward.
PFN_vkCmdBindPipeline s_bind_pipeline;
PFN_vkCmdBindDescriptorSets s_bind_sets;
PFN_vkCmdSetViewport s_set_viewport;
PFN_vkCmdSetScissor s_set_scissor;
PFN_vkCmdSetStencilOp s_set_stencil_op;
PFN_vkCmdBeginRendering s_begin_rendering;
PFN_vkCmdEndRendering s_end_rendering;
PFN_vkCmdBlitImage s_blit;

// Like the other recorders, it notes the call and passes it on unchanged, so the driver and the
// validation layer still see a normal command stream.
VKAPI_ATTR void VKAPI_CALL record_bind_pipeline(VkCommandBuffer cb, VkPipelineBindPoint point, VkPipeline p)
{
	++g_rec.pipeline_binds;
	s_bind_pipeline(cb, point, p);
}
VKAPI_ATTR void VKAPI_CALL record_bind_sets(VkCommandBuffer cb, VkPipelineBindPoint point, VkPipelineLayout layout,
	uint32_t first, uint32_t count, const VkDescriptorSet* sets, uint32_t offset_count, const uint32_t* offsets)
{
	g_rec.set_binds.emplace_back(first, count);
	s_bind_sets(cb, point, layout, first, count, sets, offset_count, offsets);
}
VKAPI_ATTR void VKAPI_CALL record_viewport(VkCommandBuffer cb, uint32_t first, uint32_t count, const VkViewport* v)
{
	// Copies the array, which belongs to the caller and may be gone after the call.
	g_rec.viewports.emplace_back(v, v + count);
	s_set_viewport(cb, first, count, v);
}
VKAPI_ATTR void VKAPI_CALL record_scissor(VkCommandBuffer cb, uint32_t first, uint32_t count, const VkRect2D* r)
{
	g_rec.scissors.emplace_back(r, r + count);
	s_set_scissor(cb, first, count, r);
}
VKAPI_ATTR void VKAPI_CALL record_stencil_op(VkCommandBuffer cb, VkStencilFaceFlags faces, VkStencilOp fail,
	VkStencilOp pass, VkStencilOp depth_fail, VkCompareOp compare)
{
	// Keeps just the faces; tests look at how the call is split between front and back, not at the
	// operations.
	g_rec.stencil_ops.push_back(faces);
	s_set_stencil_op(cb, faces, fail, pass, depth_fail, compare);
}
VKAPI_ATTR void VKAPI_CALL record_begin_rendering(VkCommandBuffer cb, const VkRenderingInfo* info)
{
	// Members are filled in declaration order. The colours are copied as a pointer range, and the
	// optional attachments are dereferenced only when present.
	rendering_record r{info->renderArea, info->layerCount,
		{info->pColorAttachments, info->pColorAttachments + info->colorAttachmentCount}, info->pDepthAttachment != nullptr,
		info->pDepthAttachment ? *info->pDepthAttachment : VkRenderingAttachmentInfo{},
		info->pStencilAttachment != nullptr,
		info->pStencilAttachment ? *info->pStencilAttachment : VkRenderingAttachmentInfo{}};
	g_rec.renderings.push_back(r);
	s_begin_rendering(cb, info);
}
VKAPI_ATTR void VKAPI_CALL record_end_rendering(VkCommandBuffer cb)
{
	++g_rec.ends;
	s_end_rendering(cb);
}
VKAPI_ATTR void VKAPI_CALL record_blit(VkCommandBuffer cb, VkImage src, VkImageLayout src_layout, VkImage dst,
	VkImageLayout dst_layout, uint32_t count, const VkImageBlit* regions, VkFilter filter)
{
	++g_rec.blits;
	s_blit(cb, src, src_layout, dst, dst_layout, count, regions, filter);
}

// A command buffer whose tracked state the test sets as the command records would.
class drawing_cb : public gfx_vk_command_buffer
{
public:
	using gfx_vk_command_buffer::gfx_vk_command_buffer;

	// Changes the shader and format without raising the pipeline dirty flag.
	void use(gfx_shader* shader, gfx_vertex_format format = gfx_vertex_format())
	{
		m_shader = shader;
		m_vertex_format = format;
		m_vertex_layout_marker = -1;
	}
	// Writes through this reference are not noticed by themselves; call state_changed() or
	// set_blending() afterwards so the next draw looks the pipeline up again.
	gfx_graphics_pipeline_desc& desc() { return m_pipeline_desc; }
	void set_blending(bool on)
	{
		m_blend_enabled = on;
		m_pipeline_dirty = true;
	}
	void state_changed() { m_pipeline_dirty = true; }
	// Records nothing; it stores the values and marks them dirty, and a later sync_viewport()
	// sends them.
	void set_view(const std::vector<gfx_viewport>& viewports, const std::vector<gfx_rect>& scissors, bool scissoring,
		bool flip)
	{
		m_viewports = viewports;
		m_scissors = scissors;
		m_scissor_enabled = scissoring;
		m_flip_y = flip;
		m_dynamic_dirty |= dirty_viewport;
	}
	// Raises only the stencil operation bit, which sync_stencil_state() then acts on.
	void set_stencil_op(uint32_t op)
	{
		m_pipeline_desc.set(D::f_stencil_op, op);
		m_dynamic_dirty |= dirty_stencil_op;
	}
	// What the device-neutral pass begin leaves for the backend.
	void begin_object_pass(gfx_vk_render_pass* pass, gfx_vk_framebuffer* fb, const gfx_render_pass_begin_desc& begin)
	{
		// The pass begins first, then the command buffer is told which pass, framebuffer and
		// description are current. Interrupting and resuming rely on that state; mode 2 is what
		// marks the pass as resumable.
		pass->begin_render_pass(this, fb, gfx_vk_render_pass_begin, begin);
		reset_render_pass(pass, fb, begin);
		m_begin_desc = begin;
		m_resumable = begin.mode == 2;
	}
};

using skv_test::target_desc;

class VkDrawPath : public skv_test::vk_device_test
{
protected:
	// Each real pointer is saved before its recorder is installed, since afterwards it could no
	// longer be read. Without a device nothing is swapped, and TearDown makes the same check.
	void SetUp() override
	{
		vk_device_test::SetUp();
		if (!device)
			return;
		raw = std::make_unique<skv_test::vk_raw_objects>(device);
		g_rec = recorded();
		s_bind_pipeline = vkCmdBindPipeline;
		s_bind_sets = vkCmdBindDescriptorSets;
		s_set_viewport = vkCmdSetViewport;
		s_set_scissor = vkCmdSetScissor;
		s_set_stencil_op = vkCmdSetStencilOp;
		s_begin_rendering = vkCmdBeginRendering;
		s_end_rendering = vkCmdEndRendering;
		s_blit = vkCmdBlitImage;
		vkCmdBindPipeline = record_bind_pipeline;
		vkCmdBindDescriptorSets = record_bind_sets;
		vkCmdSetViewport = record_viewport;
		vkCmdSetScissor = record_scissor;
		vkCmdSetStencilOp = record_stencil_op;
		vkCmdBeginRendering = record_begin_rendering;
		vkCmdEndRendering = record_end_rendering;
		vkCmdBlitImage = record_blit;
	}

	void TearDown() override
	{
		if (device)
		{
			// Releases queued in the resource pool are worked off while the device is idle, before
			// the raw objects and then the base fixture's device go away.
			for (int pass = 0; pass < 3; ++pass)
			{
				device->wait_idle();
				device->get_resource_pool()->clean_up();
			}
			raw.reset();
			// Leaving a recorder installed would make the next SetUp save it as the real function,
			// and the recorder would then call itself without end.
			vkCmdBindPipeline = s_bind_pipeline;
			vkCmdBindDescriptorSets = s_bind_sets;
			vkCmdSetViewport = s_set_viewport;
			vkCmdSetScissor = s_set_scissor;
			vkCmdSetStencilOp = s_set_stencil_op;
			vkCmdBeginRendering = s_begin_rendering;
			vkCmdEndRendering = s_end_rendering;
			vkCmdBlitImage = s_blit;
		}
		vk_device_test::TearDown();
	}

	// Returns a command buffer that is already recording; run() ends and submits it.
	gfx_object_handle<drawing_cb> drawing(const char* name)
	{
		auto cb = make_handle<drawing_cb>(device->get_thread_command_pool(queue, 195), name);
		cb->begin();
		return cb;
	}

	// Ends, submits and drains the queue. Mapped buffers written by the commands are meant to be
	// read after this returns.
	void run(gfx_vk_command_buffer* cb)
	{
		cb->end();
		cb->submit(false);
		drain();
	}

	gfx_object_handle<gfx_vk_render_pass> make_pass(const gfx_render_pass_desc& desc)
	{
		// The creation call returns a handle to the base type. Detaching and adopting moves that
		// one reference to the derived handle instead of adding another.
		gfx_object_handle<gfx_render_pass> pass = device->create_render_pass(desc, "test pass");
		return gfx_object_handle<gfx_vk_render_pass>::adopt(static_cast<gfx_vk_render_pass*>(pass.detach()));
	}

	// A committed framebuffer over one 16 x 16 rgba8 target with mips that shaders may sample.
	gfx_object_handle<gfx_vk_framebuffer> mipmapped_sampled_target()
	{
		gfx_texture_desc d = target_desc(gfx_render_surface_format::rgba8, 16, 16,
			gfx_texusage_sampler | gfx_texusage_render_target);
		d.mipmapped = 1;
		gfx_framebuffer_desc fb_desc;
		fb_desc.color(0) = skv_test::framebuffer_slot(d);
		return committed_framebuffer(fb_desc);
	}

	// An 8 x 8 rgba8 colour pass, its committed framebuffer and the description that begins it.
	std::tuple<gfx_object_handle<gfx_vk_render_pass>, gfx_object_handle<gfx_vk_framebuffer>, gfx_render_pass_begin_desc>
	small_colour_pass()
	{
		gfx_render_pass_desc desc;
		desc.color[0] = {gfx_render_surface_format::rgba8, 1, 1, 0};
		gfx_framebuffer_desc fb_desc;
		fb_desc.color(0) = skv_test::framebuffer_slot(target_desc(gfx_render_surface_format::rgba8, 8, 8));
		gfx_render_pass_begin_desc begin;
		// The mode keeps its default here; a test that wants a resumable pass sets it to 2 itself.
		begin.width = begin.height = 8;
		return {make_pass(desc), committed_framebuffer(fb_desc), begin};
	}

	// Copies level 0 of the image into a host buffer (after the command buffer ran).
	const uint8_t* read_back(gfx_vk_command_buffer* cb, gfx_vk_image* image, VkDeviceSize bytes)
	{
		void* mapped = nullptr;
		VkBuffer buffer = raw->make_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &mapped);
		gfx_vk_layout_subresource_transition t;
		// Starts from the layout the image tracks, so this works whatever the store action left
		// behind.
		t.old_layout = image->get_layout();
		t.new_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
		image->perform_subresource_transition(cb, t);
		// Transitions are batched, while the copy below goes straight to Vulkan. Without the flush
		// the copy would be recorded ahead of its own barrier.
		cb->flush_barriers();
		VkBufferImageCopy copy{};
		copy.imageSubresource = {image->get_aspect(), 0, 0, 1};
		copy.imageExtent = {uint32_t(image->get_desc().width), uint32_t(image->get_desc().height), 1};
		vkCmdCopyImageToBuffer(cb->get_command_buffer(), image->get_image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
			buffer, 1, &copy);
		return static_cast<const uint8_t*>(mapped);
	}

	// Clears to opaque blue by setting channels 2 and 3, so untouched pixels differ clearly from
	// the red triangle.
	static gfx_rendering_info colour_info(gfx_bindable_image* image, uint32_t load, uint32_t store)
	{
		gfx_rendering_info info;
		info.color[0].image = image;
		info.color[0].load_action = load;
		info.color[0].store_action = store;
		info.color[0].clear_value.color[2] = 1.0f;
		info.color[0].clear_value.color[3] = 1.0f;
		return info;
	}

	std::unique_ptr<skv_test::vk_raw_objects> raw;
};

// A separate suite name because GoogleTest runs suites ending in DeathTest before the others.
class VkDrawPathDeathTest : public VkDrawPath
{
};

gfx_shader_module_desc draw_desc()
{
	gfx_shader_module_desc desc;
	desc.name = "vk_draw";
	desc.expected_mapping_digest = k_vk_draw_mapping_digest;
	desc.stages = {1, 2};
	return desc;
}

} // namespace

TEST_F(VkDrawPath, TriangleBindsOnceAndReadsBack)
{
	gfx_vk_shader_module module(device, draw_desc(), nullptr);
	skv_test::released release_module{module};
	gfx_framebuffer_desc fb_desc;
	fb_desc.color(0) = skv_test::framebuffer_slot(target_desc(gfx_render_surface_format::rgba8, 64, 64));
	auto fb = committed_framebuffer(fb_desc);
	gfx_vk_framebuffer_attachment* target = fb->get_attachment(0);
	const gfx_rendering_info info = colour_info(target, gfx_load_action_clear, 2);
	const gfx_rendering_pipeline_info pipeline_info = info.get_rendering_pipeline_info();

	// Whether the fat block is needed depends on the device and the attachments. The shader build,
	// the buffer size and the transform writer must all use this same answer, or the shader would
	// read a block laid out differently.
	const bool fat = gfx_render_pass::needs_fat_transform_ubo(device, pipeline_info);
	auto* shader = static_cast<gfx_vk_graphics_shader*>(module.build_shader({}, 0, fat));
	gfx_graphics_pipeline_desc state;
	state.set(D::f_primitive_type, gfx_prim_triangles);
	state.set(D::f_color_mask, 0xF);
	// Pipelines are built ahead of the draw, under a key made from the same state the command
	// buffer gets below. A draw that finds no pipeline is fatal, as the last death case shows.
	shader->get_mappings()[0].pipeline_set->build_pipelines(nullptr, {GFX_vk_draw_pipeline_key(state, false, false, 0)},
		{pipeline_info}, nullptr);
	ASSERT_NE(shader->get_mappings()[0].pipeline_set->get_pipeline(GFX_vk_draw_pipeline_key(state, false, false, 0),
				  pipeline_info),
		VK_NULL_HANDLE);

	// The transform in an ordinary set: a fresh drawing state's block, identity matrices.
	const unsigned block = fat ? k_ogl_transform_block_fat_bytes : k_ogl_transform_block_bytes;
	void* ubo_memory = nullptr;
	VkBuffer ubo = raw->make_buffer(block, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, &ubo_memory);
	{
		skv_test::drawing_state gl;
		OGL_write_transform_data(fat, ubo_memory);
	}
	// Wraps the raw Vulkan buffer so that it can be written through the engine's descriptor
	// template; raw still owns the buffer.
	gfx_memory_ref ubo_ref;
	ubo_ref.buffer = reinterpret_cast<uint64_t>(ubo);
	ubo_ref.size = block;
	gfx_buffer_wrapper transform(ubo_ref, gfx_buffer_usage_constant);
	const gfx_descriptor_set_pipeline_layout* layout = shader->get_pipeline_layout_desc(0);
	auto set = device->create_descriptor_set(layout->m_layout.get(), 0);
	gfx_buffer* data = &transform;
	// The template takes an array of resource pointers; with a single binding, the address of one
	// pointer serves as that array.
	layout->m_templates[0]->write_descriptor_set(set.get(), &data);

	const float vertices[3][7] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0, 1}, {0.5f, -0.5f, 0.5f, 1, 0, 0, 1},
		{0.0f, 0.5f, 0.5f, 1, 0, 0, 1}};
	void* vb_memory = nullptr;
	VkBuffer vb = raw->make_buffer(sizeof(vertices), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &vb_memory);
	std::memcpy(vb_memory, vertices, sizeof(vertices));

	auto cb = drawing("triangle");
	cb->begin_rendering(info, "triangle");
	// Beginning to render sets the viewport to the whole target, so the test never sets one.
	EXPECT_EQ(cb->get_viewports(), (std::vector<gfx_viewport>{{0, 0, 64, 64, 0.0f, 1.0f}}));
	cb->use(shader, gfx_vertex_format(0x403));
	cb->desc() = state;
	// Also raises the dirty flag, which covers the description assigned just above.
	cb->set_blending(false);
	cb->bind_descriptor_set(set.get());
	const VkDeviceSize offset = 0;
	// Bound directly through Vulkan, outside the tracked state; the binding stays in place for
	// both draws.
	vkCmdBindVertexBuffers(cb->get_command_buffer(), 0, 1, &vb, &offset);
	// Nothing changes between the two draws, so the second must record neither a pipeline bind nor
	// a set bind.
	for (int draw = 0; draw < 2; ++draw)
	{
		cb->prep_drawing(gfx_prim_triangles);
		vkCmdDraw(cb->get_command_buffer(), 3, 1, 0, 0);
	}
	EXPECT_EQ(g_rec.pipeline_binds, 1);
	EXPECT_EQ(g_rec.set_binds.size(), 1u);
	// Blending is off: another blend mode finds the same pipeline.
	cb->desc().set(D::f_blend_mode, gfx_blend_blend);
	cb->state_changed();
	cb->prep_drawing(gfx_prim_triangles);
	// The dirty flag forces a new lookup, and a bind happens only if its result differs from the
	// bound pipeline.
	EXPECT_EQ(g_rec.pipeline_binds, 1);
	cb->end_rendering();
	// Recorded between the end of rendering and run(), so the draw and the copy go out in one
	// submission.
	const uint8_t* pixels = read_back(cb.get(), target->get_image_object(), 64 * 64 * 4);
	run(cb.get());

	auto pixel = [&](uint32_t x, uint32_t y) {
		const uint8_t* p = pixels + 4 * (y * 64 + x);
		return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
	};
	EXPECT_EQ(pixel(32, 32), 0xFF0000FFu) << "red inside";
	EXPECT_EQ(pixel(2, 2), 0xFFFF0000u) << "clear colour outside";
	EXPECT_EQ(pixel(61, 61), 0xFFFF0000u);
}

TEST_F(VkDrawPath, ComputeDispatchFillsABuffer)
{
	gfx_vk_shader_module module(device, skv_test::fill_module_desc(), nullptr);
	skv_test::released release_module{module};
	auto* shader = static_cast<gfx_vk_compute_shader*>(module.build_shader({}, 0, false));
	ASSERT_NE(shader, nullptr);

	constexpr uint32_t k_threads = 256;
	void* mapped = nullptr;
	VkBuffer buffer = raw->make_buffer(k_threads * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, &mapped);
	// Fills the buffer with 0xFFFFFFFF, which is not a valid index here, so an element the shader
	// skipped fails the check.
	std::memset(mapped, 0xFF, k_threads * 4);
	auto set = skv_test::fill_storage_set(device, shader, buffer, k_threads * 4);

	auto cb = drawing("fill");
	cb->use(shader);
	cb->bind_descriptor_set(set.get());
	// 256 threads in groups of 64 along x give 4 groups. The same dispatch is repeated below to
	// show that an unchanged shader and set are not bound again.
	cb->dispatch(GFX_vk_group_count(k_threads, shader->m_local_size[0]), 1, 1);
	cb->dispatch(GFX_vk_group_count(k_threads, shader->m_local_size[0]), 1, 1);
	EXPECT_EQ(g_rec.pipeline_binds, 1);
	EXPECT_EQ(g_rec.set_binds.size(), 1u);
	VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
	barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
	barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
	// The barrier is batched, so it needs the flush below before the command buffer ends. It makes
	// the shader's writes visible to the host.
	cb->encode_pipeline_barrier(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, barrier);
	cb->flush_barriers();
	run(cb.get());
	const auto* values = static_cast<const uint32_t*>(mapped);
	for (uint32_t i = 0; i < k_threads; ++i)
		ASSERT_EQ(values[i], i) << i;
}

TEST_F(VkDrawPath, ADetailedDispatchCheckpointNamesItsShaderSetsAndGroups)
{
	gfx_vk_shader_module module(device, skv_test::fill_module_desc(), nullptr);
	skv_test::released release_module{module};
	auto* shader = static_cast<gfx_vk_compute_shader*>(module.build_shader({}, 0, false));
	ASSERT_NE(shader, nullptr);
	void* mapped = nullptr;
	VkBuffer buffer = raw->make_buffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, &mapped);
	auto set = skv_test::fill_storage_set(device, shader, buffer, 256);
	// The set's opaque handle is really a pointer to this wrapper, whose Vulkan set the expected
	// text prints.
	const auto* wrapper = reinterpret_cast<gfx_vk_descriptor_set_wrapper*>(set->m_handle);

	for (const bool detailed : {false, true})
	{
		SCOPED_TRACE(detailed ? "--aftermath" : "markers only");
		// Lives for one pass of the loop, so each setting gets its own breadcrumb state and a
		// fresh command buffer.
		skv_test::vk_breadcrumbs crumbs(device, detailed);
		auto cb = drawing("fill");
		cb->use(shader);
		cb->bind_descriptor_set(set.get());
		cb->dispatch(4, 1, 1);
		gfx_vk_checkpoint* last = cb->get_checkpoint_allocator()->get_last();
		ASSERT_NE(last, nullptr);
		if (!detailed)
		{
			// Without detail the dispatch leaves no checkpoint, so the last one is still the
			// first, with sequence number 1.
			EXPECT_EQ(last->m_sequence, 1u) << "only the command buffer's name";
			run(cb.get());
			continue;
		}
		// The detailed case must end in a dispatch checkpoint; its description is compared as a
		// whole below.
		ASSERT_NE(dynamic_cast<gfx_vk_dispatch_checkpoint*>(last), nullptr);
		// The device's limits decide whether the storage buffer became a dynamic one.
		const bool dynamic = shader->get_pipeline_layout_desc(0)->m_templates[0]->m_bindings[0].type == 8;
		std::ostringstream sets;
		sets << "Descriptor set 0 = " << static_cast<const void*>(wrapper->m_set)
			 << "\n\tbinding: b_output bind_point: 0, template_index: 0, type: VK_DESCRIPTOR_TYPE_STORAGE_BUFFER"
			 << (dynamic ? "_DYNAMIC\n\t\tdynamic_buffer: " : "\n\t\tbuffer: ") << static_cast<const void*>(buffer)
			 << ", address: 0, offset: 0, range: 256. Effective range [0, 0x100]\n";
		const std::string text = last->describe();
		// Drops everything up to and including the marker line, which is 13 characters long with
		// its newline, so the comparison does not depend on what comes before it.
		const std::string body = text.substr(text.find("Marker: fill\n") + 13);
		// All four set slots are listed, and those with nothing bound appear as nullptr.
		EXPECT_EQ(body, "Shader: vk_fill\nShader ID: 0, local_size_x: 64, local_size_y: 1, local_size_z: 1\n\n"
						"Descriptor set info:\n" + sets.str() +
							"Descriptor set 1 = nullptr;\nDescriptor set 2 = nullptr;\nDescriptor set 3 = nullptr;\n\n"
							"dispatch(4, 1, 1)\n");
		run(cb.get());
	}
}

TEST_F(VkDrawPath, ViewportsFlipAndStencilOpsGoOutOnlyWhenDirty)
{
	gfx_framebuffer_desc fb_desc;
	fb_desc.color(0) = skv_test::framebuffer_slot(target_desc(gfx_render_surface_format::rgba8, 100, 200));
	auto fb = committed_framebuffer(fb_desc);
	auto cb = drawing("state");
	gfx_rendering_info info = colour_info(fb->get_attachment(0), gfx_load_action_clear, 2);
	info.y_direction = 0;
	cb->begin_rendering(info, "state");
	// When shaders can write both the viewport index and the layer, the command buffer sends each
	// viewport and scissor twice, so the expected counts depend on the device.
	const bool doubled = device->get_enabled_features12().shaderOutputViewportIndex &&
		device->get_enabled_features12().shaderOutputLayer;
	ASSERT_FALSE(g_rec.viewports.empty());
	EXPECT_EQ(g_rec.viewports.back().size(), doubled ? 2u : 1u);

	// With flipping off in the engine's terms, Vulkan's downward y has to be undone. On a 200-high
	// target the viewport becomes y = 200 with height -200, and a scissor at y = 10 of height 20
	// moves to 200 - 10 - 20 = 170.
	cb->set_view({{0, 0, 100, 200, 0.0f, 1.0f}}, {{0, 10, 100, 20}}, true, false);
	cb->sync_viewport();
	// Refers into the newest record, so it must be read before another viewport call can grow the
	// vector.
	const VkViewport& v = g_rec.viewports.back()[0];
	EXPECT_EQ(v.y, 200.0f);
	EXPECT_EQ(v.height, -200.0f);
	const VkRect2D& s = g_rec.scissors.back()[0];
	EXPECT_EQ(s.offset.y, 170);
	EXPECT_EQ(s.extent.height, 20u);
	EXPECT_EQ(g_rec.scissors.back().size(), doubled ? 2u : 1u);

	// Setting stencil operations on the command buffer belongs to extended dynamic state, so the
	// check is left out on devices without it.
	if (device->m_extended_dynamic_state)
	{
		cb->set_stencil_op(gfx_stencil_zfail_inc_dec);
		cb->sync_stencil_state();
		// The two faces need different operations here, increment on one and decrement on the
		// other, so they arrive as two calls, front first.
		EXPECT_EQ(g_rec.stencil_ops,
			(std::vector<VkStencilFaceFlags>{VK_STENCIL_FACE_FRONT_BIT, VK_STENCIL_FACE_BACK_BIT}));
	}
	cb->end_rendering();
	run(cb.get());
}

TEST_F(VkDrawPath, DynamicRenderingCoversWhatEveryAttachmentCovers)
{
	gfx_framebuffer_desc fb_desc;
	fb_desc.color(0) = skv_test::framebuffer_slot(target_desc(gfx_render_surface_format::rgba8, 512, 512));
	fb_desc.depth() = skv_test::framebuffer_slot(target_desc(gfx_render_surface_format::depth32f, 256, 256));
	auto fb = committed_framebuffer(fb_desc);
	gfx_rendering_info info = colour_info(fb->get_attachment(0), gfx_load_action_clear, 2);
	info.depth.image = fb->get_attachment(gfx_vk_framebuffer::k_depth_index);
	info.depth.load_action = gfx_load_action_clear;
	info.depth.store_action = 2;
	info.depth.clear_value.depth = 0.0f;

	auto cb = drawing("sizes");
	cb->begin_rendering(info, "sizes");
	ASSERT_EQ(g_rec.renderings.size(), 1u);
	const rendering_record& r = g_rec.renderings[0];
	// The targets differ in size, 512 and 256, and the render area must fit inside both, so the
	// smaller one wins. The viewport and scissor follow it.
	EXPECT_EQ(r.area.extent.width, 256u);
	EXPECT_EQ(r.area.extent.height, 256u);
	EXPECT_EQ(cb->get_viewports(), (std::vector<gfx_viewport>{{0, 0, 256, 256, 0.0f, 1.0f}}));
	EXPECT_EQ(cb->get_scissors(), (std::vector<gfx_rect>{{0, 0, 256, 256}}));
	ASSERT_TRUE(r.has_depth);
	// The description asks for 0.0 and Vulkan receives 1.0: depth clear values are turned over on
	// the way.
	EXPECT_EQ(r.depth.clearValue.depthStencil.depth, 1.0f);
	EXPECT_EQ(r.depth.imageLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
	EXPECT_EQ(r.colors[0].loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
	cb->end_rendering();
	EXPECT_EQ(fb->get_attachment(0)->get_image_object()->get_layout(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
		<< "store action 2 leaves an attachment";

	// Resumed, a clear loads instead; read-only depth stores nothing.
	info.depth_read_only = info.stencil_read_only = true;
	// Begins through the free function to choose the resume mode directly, so the command buffer's
	// own begin is bypassed and the matching end below is the plain Vulkan call.
	GFX_vk_begin_rendering(cb.get(), info, gfx_vk_render_pass_resume);
	vkCmdEndRendering(cb->get_command_buffer());
	// The list is indexed afresh because the second record may have moved its storage and left r
	// dangling.
	ASSERT_EQ(g_rec.renderings.size(), 2u);
	// Clearing again on resume would wipe what was drawn before the interruption.
	EXPECT_EQ(g_rec.renderings[1].colors[0].loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
	EXPECT_EQ(g_rec.renderings[1].depth.loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
	EXPECT_EQ(g_rec.renderings[1].depth.imageLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
	EXPECT_EQ(g_rec.renderings[1].depth.storeOp, VK_ATTACHMENT_STORE_OP_NONE);
	run(cb.get());
}

TEST_F(VkDrawPath, DynamicRenderingResolvesAndRendersIntoViewsAndAStencilOfItsOwn)
{
	// A 4-sample colour entry cleared to blue with a single-sample resolve image: the resolve image
	// reads back blue.
	gfx_texture_desc msaa = target_desc(gfx_render_surface_format::rgba8, 8, 8);
	msaa.type = gfx_texture_type_2d_msaa;
	msaa.samples = 4;
	gfx_framebuffer_desc fb_desc;
	fb_desc.color(0) = skv_test::framebuffer_slot(msaa);
	auto fb = committed_framebuffer(fb_desc);
	gfx_framebuffer_desc resolve_desc;
	resolve_desc.color(0) = skv_test::framebuffer_slot(
		target_desc(gfx_render_surface_format::rgba8, 8, 8, gfx_texusage_render_target | gfx_texusage_copy_source));
	auto resolve_fb = committed_framebuffer(resolve_desc);
	gfx_vk_framebuffer_attachment* resolved = resolve_fb->get_attachment(0);
	gfx_rendering_info info = colour_info(fb->get_attachment(0), gfx_load_action_clear, 2);
	// Attached to the colour entry, so the resolve happens as part of rendering and needs no
	// separate command.
	info.color[0].resolve_image = resolved;
	auto cb = drawing("resolve");
	cb->begin_rendering(info, "resolve");
	ASSERT_EQ(g_rec.renderings.size(), 1u);
	ASSERT_EQ(g_rec.renderings[0].colors.size(), 1u);
	const VkRenderingAttachmentInfo& colour = g_rec.renderings[0].colors[0];
	EXPECT_EQ(colour.resolveMode, VK_RESOLVE_MODE_AVERAGE_BIT);
	EXPECT_EQ(colour.resolveImageView, resolved->get_image_view());
	EXPECT_EQ(colour.resolveImageLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	// The resolve image gets its own transition on begin, not just the multisampled one.
	EXPECT_EQ(resolved->get_image_object()->get_layout(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	cb->end_rendering();
	const uint8_t* pixels = read_back(cb.get(), resolved->get_image_object(), 8 * 8 * 4);
	run(cb.get());
	// Byte 0 is red and byte 2 is blue. The last of the 64 pixels starts at byte 252, so its blue
	// is byte 254 and its alpha byte 255.
	EXPECT_EQ(pixels[0], 0);
	EXPECT_EQ(pixels[2], 255);
	EXPECT_EQ(pixels[(8 * 8 - 1) * 4 + 2], 255);
	EXPECT_EQ(pixels[(8 * 8 - 1) * 4 + 3], 255);

	// A view of the second layer of a two-layer texture renders through its own view, one layer.
	gfx_texture_desc layered = target_desc(gfx_render_surface_format::rgba8, 8, 8, gfx_texusage_render_target);
	layered.type = gfx_texture_type_2d_array;
	layered.layers = 2;
	auto texture = gfx_object_handle<gfx_vk_texture>::adopt(new gfx_vk_texture(device, "layers", nullptr, layered, {}));
	texture->allocate_storage(false, nullptr);
	auto second = texture->create_texture_view(0, 1, 1, 1, false, 0);
	auto* view = dynamic_cast<gfx_vk_texture_view*>(second.get());
	ASSERT_NE(view, nullptr);
	auto into_view = drawing("view");
	into_view->begin_rendering(colour_info(view, gfx_load_action_clear, 2), "view");
	// The log was not cleared, so this rendering is the second entry, after the resolve.
	ASSERT_EQ(g_rec.renderings.size(), 2u);
	EXPECT_EQ(g_rec.renderings[1].layers, 1u);
	ASSERT_EQ(g_rec.renderings[1].colors.size(), 1u);
	// Rendering must go through the view's own handle; using the parent texture's view would write
	// to the wrong layer.
	EXPECT_EQ(g_rec.renderings[1].colors[0].imageView, view->get_view());
	into_view->end_rendering();
	run(into_view.get());

	// A stencil entry with no depth entry: stencil-only attachment, moved to its layout by the
	// stencil entry itself.
	gfx_framebuffer_desc stencil_desc;
	stencil_desc.depth() = skv_test::framebuffer_slot(target_desc(gfx_render_surface_format::stencil8, 8, 8));
	auto stencil_fb = committed_framebuffer(stencil_desc);
	gfx_vk_framebuffer_attachment* stencil = stencil_fb->get_attachment(gfx_vk_framebuffer::k_depth_index);
	gfx_rendering_info stencil_info;
	stencil_info.stencil.image = stencil;
	stencil_info.stencil.load_action = gfx_load_action_clear;
	stencil_info.stencil.store_action = 2;
	stencil_info.stencil.clear_value.stencil = 7;
	auto only_stencil = drawing("stencil");
	only_stencil->begin_rendering(stencil_info, "stencil");
	ASSERT_EQ(g_rec.renderings.size(), 3u);
	const rendering_record& r = g_rec.renderings[2];
	// A stencil-only format must not be passed as a depth attachment, so the depth pointer has to
	// be null.
	EXPECT_FALSE(r.has_depth);
	ASSERT_TRUE(r.has_stencil);
	EXPECT_EQ(r.stencil.imageView, stencil->get_image_view());
	EXPECT_EQ(r.stencil.imageLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
	EXPECT_EQ(r.stencil.loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
	EXPECT_EQ(r.stencil.clearValue.depthStencil.stencil, 7u);
	EXPECT_EQ(stencil->get_image_object()->get_layout(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
	EXPECT_EQ(r.area.extent.width, 8u);
	only_stencil->end_rendering();
	run(only_stencil.get());
}

TEST_F(VkDrawPath, StoreForSamplingFillsMipsOnlyWhenAsked)
{
	auto fb = mipmapped_sampled_target();
	gfx_vk_framebuffer_attachment* target = fb->get_attachment(0);

	// Each row gives a store action, whether mips are asked for, and the expected blits and final
	// layout. Blits need both store action 1 and the request: the first row asks for mips but
	// stores with action 2, and gets none.
	struct row
	{
		uint32_t store;
		uint8_t mips;
		// A 16 x 16 image has five levels (16, 8, 4, 2, 1), and filling each level from the one
		// above takes four blits.
		int blits;
		VkImageLayout after;
	} rows[] = {
		{2, 1, 0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
		{1, 0, 0, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
		{1, 1, 4, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
	};
	for (const row& r : rows)
	{
		// Reset per row because the log otherwise adds up over the whole test.
		g_rec.blits = 0;
		gfx_rendering_info info = colour_info(target, gfx_load_action_clear, r.store);
		info.color[0].generate_mipmaps = r.mips;
		auto cb = drawing("mips");
		cb->begin_rendering(info, "mips");
		cb->end_rendering();
		EXPECT_EQ(g_rec.blits, r.blits) << r.store << int(r.mips);
		// The tracked layout changes when the commands are recorded, so it can be checked before
		// they run.
		EXPECT_EQ(target->get_image_object()->get_layout(), r.after) << r.store << int(r.mips);
		run(cb.get());
	}
}

TEST_F(VkDrawPath, ResumingAPassThatCannotResumeEndsItOnce)
{
	auto [pass, fb, begin] = small_colour_pass();

	auto cb = drawing("interrupted");
	// The sequence is fixed: save the state, interrupt, restore, then resume. The restore reports
	// whether the pass can go on.
	cb->begin_object_pass(pass.get(), fb.get(), begin);
	cb->save_state_for_interrupt();
	cb->execute_interrupt_render_pass();
	EXPECT_EQ(g_rec.ends, 1);
	// The description's mode is not 2, so there is nothing to continue.
	EXPECT_FALSE(cb->restore_state_after_interrupt());
	// Neither begins nor ends rendering again. The command buffer counts as resumed but is no
	// longer in a pass; a second end would be invalid in Vulkan.
	cb->execute_resume_render_pass();
	EXPECT_EQ(g_rec.ends, 1) << "rendering was ended by the interruption";
	EXPECT_EQ(g_rec.renderings.size(), 1u);
	EXPECT_TRUE(cb->is_resumed());
	EXPECT_FALSE(cb->in_render_pass());
	run(cb.get());

	// A resumable pass begins again, loading what the first part drew.
	begin.mode = 2;
	auto again = drawing("resumed");
	again->begin_object_pass(pass.get(), fb.get(), begin);
	again->save_state_for_interrupt();
	again->execute_interrupt_render_pass();
	EXPECT_TRUE(again->restore_state_after_interrupt());
	again->execute_resume_render_pass();
	// One rendering from the first command buffer and two from this one, the begin and the resume.
	ASSERT_EQ(g_rec.renderings.size(), 3u);
	EXPECT_EQ(g_rec.renderings[2].colors[0].loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
	EXPECT_TRUE(again->in_render_pass());
	// Ended through the pass object because it was begun that way, which also closes the resumed
	// rendering.
	pass->end_render_pass(again.get(), fb.get(), begin, true);
	run(again.get());
}

// Saved and restored by the tests that hook barriers; the fixture does not handle this pointer.
PFN_vkCmdPipelineBarrier s_pipeline_barrier;
// One entry per barrier call, holding how many renderings had ended by then. This turns the order
// of two kinds of call into plain numbers.
std::vector<int> g_ends_at_barriers;

VKAPI_ATTR void VKAPI_CALL record_pipeline_barrier(VkCommandBuffer cb, VkPipelineStageFlags src,
	VkPipelineStageFlags dst, VkDependencyFlags flags, uint32_t memory_count, const VkMemoryBarrier* memory,
	uint32_t buffer_count, const VkBufferMemoryBarrier* buffers, uint32_t image_count,
	const VkImageMemoryBarrier* images)
{
	g_ends_at_barriers.push_back(g_rec.ends);
	s_pipeline_barrier(cb, src, dst, flags, memory_count, memory, buffer_count, buffers, image_count, images);
}

TEST_F(VkDrawPath, AnInterruptionEndsRenderingBeforeTheBatchedBarriersGoOut)
{
	auto [pass, fb, begin] = small_colour_pass();

	auto cb = drawing("interrupted with a barrier");
	cb->begin_object_pass(pass.get(), fb.get(), begin);
	g_ends_at_barriers.clear();
	// Installed after the pass has begun, so the barriers that prepare its attachments are not
	// counted.
	s_pipeline_barrier = vkCmdPipelineBarrier;
	vkCmdPipelineBarrier = record_pipeline_barrier;
	// Only batched at this point: a barrier recorded now would fall inside rendering.
	cb->encode_barrier(VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
		VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
	cb->save_state_for_interrupt();
	cb->execute_interrupt_render_pass();
	cb->flush_barriers();
	vkCmdPipelineBarrier = s_pipeline_barrier;
	// Exactly one barrier call, made when one rendering had ended. A 0 would mean it went out
	// while rendering was still open.
	EXPECT_EQ(g_ends_at_barriers, std::vector<int>{1}) << "the batched barrier goes out after rendering ended";
	EXPECT_FALSE(cb->restore_state_after_interrupt());
	cb->execute_resume_render_pass();
	run(cb.get());

	// The render pass's own interruption ends rendering and records nothing else.
	auto again = drawing("interrupted by its pass");
	again->begin_object_pass(pass.get(), fb.get(), begin);
	g_ends_at_barriers.clear();
	// The forwarding pointer still holds the real function from the first half, so it is not saved
	// again.
	vkCmdPipelineBarrier = record_pipeline_barrier;
	again->encode_barrier(VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
		VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
	again->save_state_for_interrupt();
	// Calls the pass directly instead of going through the command buffer, to show that the pass
	// leaves batched barriers alone.
	pass->interrupt_render_pass(again.get());
	vkCmdPipelineBarrier = s_pipeline_barrier;
	// Counts both halves of the test, one end each.
	EXPECT_EQ(g_rec.ends, 2);
	EXPECT_TRUE(g_ends_at_barriers.empty());
	EXPECT_FALSE(again->restore_state_after_interrupt());
	again->execute_resume_render_pass();
	run(again.get());
}

// Counts image barriers whose old and new layouts are both the shader read layout. Such a barrier
// changes no layout but still orders accesses.
int g_read_to_read_barriers = 0;

VKAPI_ATTR void VKAPI_CALL count_read_to_read(VkCommandBuffer cb, VkPipelineStageFlags src, VkPipelineStageFlags dst,
	VkDependencyFlags flags, uint32_t memory_count, const VkMemoryBarrier* memory, uint32_t buffer_count,
	const VkBufferMemoryBarrier* buffers, uint32_t image_count, const VkImageMemoryBarrier* images)
{
	// A single call can carry several image barriers, so each one is examined.
	for (uint32_t i = 0; i < image_count; ++i)
		if (images[i].oldLayout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL &&
			images[i].newLayout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
			++g_read_to_read_barriers;
	s_pipeline_barrier(cb, src, dst, flags, memory_count, memory, buffer_count, buffers, image_count, images);
}

TEST_F(VkDrawPath, AStoredTargetAlreadyInItsReadLayoutStillGetsItsBarrier)
{
	auto fb = mipmapped_sampled_target();
	gfx_render_pass_desc desc;
	desc.color[0].format = gfx_render_surface_format::rgba8;
	desc.color[0].load_action = 1;
	desc.color[0].store_action = 1;
	desc.color[0].mipmap = 1;
	auto pass = make_pass(desc);
	gfx_render_pass_begin_desc begin;
	begin.width = begin.height = 16;

	auto cb = drawing("stored with mips");
	cb->begin_object_pass(pass.get(), fb.get(), begin);
	g_read_to_read_barriers = 0;
	// Hooked after the pass begins, so only the barriers recorded while ending it are counted.
	s_pipeline_barrier = vkCmdPipelineBarrier;
	vkCmdPipelineBarrier = count_read_to_read;
	// The mip generation leaves the target in the read layout; the move to it is recorded anyway.
	pass->end_render_pass(cb.get(), fb.get(), begin, true);
	vkCmdPipelineBarrier = s_pipeline_barrier;
	// Skipping the barrier because the layout already matches would give 0 here and lose its
	// ordering of earlier writes against later reads.
	EXPECT_EQ(g_read_to_read_barriers, 1);
	EXPECT_EQ(fb->get_attachment(0)->get_image_object()->get_layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	run(cb.get());
}

TEST_F(VkDrawPathDeathTest, MisuseIsFatal)
{
	// Makes each death case start the test program anew for its child process. A plain fork would
	// copy just the calling thread, which is unreliable once a driver has started threads of its
	// own.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	gfx_vk_shader_module module(device, draw_desc(), nullptr);
	skv_test::released release_module{module};
	// Built without any pipelines, which the last case depends on.
	gfx_vk_shader* graphics = module.build_shader({}, 0, true);
	gfx_framebuffer_desc fb_desc;
	fb_desc.color(0) = skv_test::framebuffer_slot(target_desc(gfx_render_surface_format::rgba8, 8, 8));
	auto fb = committed_framebuffer(fb_desc);
	// The statement runs in a child process, so the command buffers begun in these cases never
	// touch the parent's state.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			auto cb = drawing("dispatch");
			cb->use(graphics);
			cb->dispatch(1, 1, 1);
		},
		"Can't dispatch with a non compute pipeline shader!.*"
		"vk_shader->get_type\\(\\) == gfx_pipeline_type::compute_pipeline");
	// Rendering begun without a pass object can be interrupted, but resuming it has no pass to
	// begin again.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			auto cb = drawing("resume");
			cb->begin_rendering(colour_info(fb->get_attachment(0), gfx_load_action_clear, 2), "bare");
			cb->save_state_for_interrupt();
			cb->execute_interrupt_render_pass();
			cb->restore_state_after_interrupt();
			cb->execute_resume_render_pass();
		},
		"Resuming a pass needs its render pass object");
	// This vertex format lacks the 0x400 bit that the accepted format 0x403 has, so the shader has
	// no mapping for it.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			auto cb = drawing("format");
			cb->begin_rendering(colour_info(fb->get_attachment(0), gfx_load_action_clear, 2), "format");
			cb->use(graphics, gfx_vertex_format(0x3));
			cb->prep_drawing(gfx_prim_triangles);
		},
		"Unsupported vertex format for shader");
	// The format is accepted this time, so the draw gets as far as the pipeline lookup, which
	// finds nothing because none was built for this shader.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			auto cb = drawing("pipeline");
			cb->begin_rendering(colour_info(fb->get_attachment(0), gfx_load_action_clear, 2), "pipeline");
			cb->use(graphics, gfx_vertex_format(0x403));
			cb->prep_drawing(gfx_prim_triangles);
		},
		"Pipeline must not be nullptr");
}
