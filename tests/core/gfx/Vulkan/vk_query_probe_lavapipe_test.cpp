// Query sets and the depth probe on Mesa's software driver under validation: timestamps written
// around passes by the command records and read back, the once-per-frame readback, the query
// assertions; depth blocks copied at the end of a pass, read under a pixel and unprojected.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/gfx/OGL_project.h"
#include "core/gfx/Vulkan/gfx_vk_depth_probe.h"
#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_query.h"
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/gfx_shader_module.h"
#include "kit/death.h"
#include "kit/drawing_state.h"
#include "vk_device_test.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Copy-source usage is included because a single-sample depth image is copied straight into the
// probe's buffer. Callers that need the resolve pass add sampler usage themselves.
gfx_texture_desc attachment_desc(gfx_render_surface_format format, uint32_t w, uint32_t h)
{
	gfx_texture_desc d;
	d.format = format;
	d.width = w;
	d.height = h;
	d.usage = gfx_texusage_render_target | gfx_texusage_copy_source;
	return d;
}

// Holds the pass and framebuffer that make_target creates and begin_pass uses, so a test must call
// make_target, or fill both itself, before begin_pass. Tests that render without a pass object
// need neither.
class VkQueryProbe : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		// The base setup can end without a device, and then nothing below may touch it.
		if (!device)
			return;
		// Earlier tests may have left the thread without a current device.
		gfx_logical_device::set_tls_device(device);
		bring_to_life();
	}

	// A colour and depth32f pass of w x h that clears depth to 1 - clear_depth.
	void make_target(uint32_t w, uint32_t h)
	{
		gfx_render_pass_desc desc;
		desc.color[0] = {gfx_render_surface_format::rgba8, 1, 2, 0, 0};
		desc.depth = {gfx_render_surface_format::depth32f, 1, 2, 0, 0};
		// The object moves from the device-neutral handle into one of the Vulkan type, which is
		// what begin_pass and the Vulkan-only calls need.
		pass = gfx_object_handle<gfx_vk_render_pass>::adopt(
			static_cast<gfx_vk_render_pass*>(device->create_render_pass(desc, "probe pass").detach()));
		gfx_framebuffer_desc fb_desc;
		fb_desc.color(0) = skv_test::framebuffer_slot(attachment_desc(gfx_render_surface_format::rgba8, w, h));
		fb_desc.depth() = skv_test::framebuffer_slot(attachment_desc(gfx_render_surface_format::depth32f, w, h));
		fb = committed_framebuffer(fb_desc);
	}

	// The default description asks for no timestamps. A test that needs them, or its own clear
	// depth, passes a description.
	void begin_pass(gfx_vk_command_buffer* cb, gfx_render_pass_begin_desc begin = {})
	{
		cb->begin_render_pass(pass.get(), fb.get(), begin, "probe pass");
	}

	// Inside a pass: clears depth within `region` through the viewport, then sets `full` again.
	static void clear_depth_inside(gfx_vk_command_buffer* cb, gfx_viewport region, gfx_viewport full)
	{
		// The clear record carries no rectangle, so the viewport set just before it is what limits
		// the clear. The same viewport record is then reused with the full size, or later commands
		// would stay confined to the region.
		gfx_command_set_viewport viewport{};
		viewport.opcode = gfx_op_viewport;
		viewport.viewport = region;
		cb->encode_command(viewport, sizeof(viewport));
		gfx_command_clear_depth clear{};
		clear.opcode = gfx_op_clear_depth;
		cb->encode_command(clear, sizeof(clear));
		viewport.viewport = full;
		cb->encode_command(viewport, sizeof(viewport));
	}

	void end_pass(gfx_vk_command_buffer* cb)
	{
		gfx_command_end_render_pass end{};
		end.opcode = gfx_op_end_render_pass;
		cb->encode_command(end, sizeof(end));
		// The end record does not take the name's marker off, so it is popped by hand. The test
		// that ends its pass with a resume record has to do the same.
		cb->pop_marker();
	}

	// Ends, submits and waits, so on return the commands have run and query results can be read.
	// The probe tests that call readback submit by themselves, to read before they drain.
	void run(gfx_vk_command_buffer* cb)
	{
		cb->end();
		cb->submit();
		drain();
	}

	// Deleted objects go once the device is idle and the resource pool has run.
	void settle()
	{
		for (int pass = 0; pass < 3; ++pass)
		{
			device->wait_idle();
			device->get_resource_pool()->clean_up();
		}
	}

	// The first resolve makes what then stays for the life of the process: the resolve module and
	// its pipelines, the streaming memory and descriptor pools it draws from, with what the driver
	// allocates for them. It runs once with the leak check off; later resolves are checked.
	void warm_up_resolve()
	{
		// The flag is static because the shared pieces belong to the process and not to one
		// fixture. It is set before the work, so the resolve is tried once only.
		static bool s_done = false;
		if (s_done)
			return;
		s_done = true;
#if defined(__SANITIZE_ADDRESS__)
		// The leak checker ignores what is allocated between this call and the matching enable.
		// The pair must stay balanced, or leaks in later tests would go unseen.
		__lsan_disable();
#endif
		gfx_render_pass_desc desc;
		// A multisampled depth image cannot be copied to a buffer directly, so four samples force
		// the resolve path, which in turn needs sampler usage on the image.
		desc.sample_count = 4;
		desc.depth = {gfx_render_surface_format::depth32f, 1, 2, 0, 0};
		auto msaa_pass = device->create_render_pass(desc, "warm-up pass");
		gfx_texture_desc depth = attachment_desc(gfx_render_surface_format::depth32f, 4, 4);
		depth.samples = 4;
		depth.usage |= gfx_texusage_sampler;
		gfx_framebuffer_desc fb_desc;
		fb_desc.depth() = skv_test::framebuffer_slot(depth);
		auto target = committed_framebuffer(fb_desc);
		auto probe = device->create_depth_probe(1, gfx_render_surface_format::depth32f);
		auto cb = recording("warm-up");
		// The grab below is given no command buffer, so the one being recorded is pushed on the
		// device first and popped once the pass has ended.
		device->push_command_buffer(cb.get());
		cb->begin_render_pass(msaa_pass.get(), target.get(), {}, "warm-up");
		probe->grab(1, 1);
		end_pass(cb.get());
		device->pop_command_buffer();
		run(cb.get());
		// The probe and target go while the leak check is still off, and settle then lets the pool
		// free them.
		probe = {};
		target = {};
		settle();
#if defined(__SANITIZE_ADDRESS__)
		__lsan_enable();
#endif
	}

	// Slots start unwritten; whether their reset is recorded at once depends on the device's
	// current command buffer, as a later test shows.
	gfx_object_handle<gfx_vk_query> make_query(gfx_query_type type, uint32_t slots)
	{
		return gfx_object_handle<gfx_vk_query>::adopt(
			static_cast<gfx_vk_query*>(device->create_query("test query", type, slots).detach()));
	}

	gfx_object_handle<gfx_vk_render_pass> pass;
	gfx_object_handle<gfx_vk_framebuffer> fb;
};

using VkQueryProbeDeathTest = VkQueryProbe;

TEST_F(VkQueryProbe, PassTimestampsComeBackInOrderAndTheirSlotsAreResetOnTheGpu)
{
	make_target(8, 8);
	auto query = make_query(gfx_query_timestamp, 4);
	EXPECT_GT(query->get_tick_period(), 0.0f);
	auto cb = recording("timestamps");
	gfx_render_pass_begin_desc begin;
	// The four numbers are slots of the query, in two begin and end pairs: 0 with 1, and 2 with 3.
	begin.timestamps.push_back({query.get(), 0, 1, 2, 3});
	begin_pass(cb.get(), begin);
	end_pass(cb.get());
	// A slot is taken as soon as its write is recorded, before the buffer is submitted, so a
	// second write in the same recording is refused too.
	for (uint32_t slot = 0; slot < 4; ++slot)
		EXPECT_FALSE(query->can_write(slot)) << slot;
	run(cb.get());

	auto reader = recording("timestamp readback");
	// A buffer that begins may already have read the queries for this frame; the explicit call
	// makes the result independent of that. It is handed the reader's command buffer, so the
	// reader has to be submitted as well.
	query->readback_data(reader->get_command_buffer());
	for (uint32_t slot = 0; slot < 4; ++slot)
		ASSERT_TRUE(query->has_result(slot)) << slot;
	// Ticks are compared within a pair only, and equal values are allowed because an empty pass
	// may take less than one tick.
	EXPECT_LE(query->get_value(0), query->get_value(1));
	EXPECT_LE(query->get_value(2), query->get_value(3));
	EXPECT_GE(query->get_duration(0, 1).first, 0.0);
	// Reading does not free the slots. Without this reset the second pass below would stop on its
	// unread results.
	query->reset_query(0, 4);
	run(reader.get());

	// The slots are free again and can be written in a new pass.
	auto again = recording("timestamps again");
	begin_pass(again.get(), begin);
	end_pass(again.get());
	run(again.get());
}

TEST_F(VkQueryProbe, AQueryMadeWhileRecordingOutsideAPassIsResetInThatCommandBuffer)
{
	make_target(8, 8);
	auto cb = recording("queries made while recording");
	// With a recording buffer pushed and no pass open, the new query can record its pool reset
	// there at once, and so has none pending.
	device->push_command_buffer(cb.get());
	auto outside = make_query(gfx_query_timestamp, 2);
	EXPECT_FALSE(outside->reset_pending());
	// A pool reset is not allowed inside a pass: that one waits for the query's first use.
	begin_pass(cb.get());
	auto inside = make_query(gfx_query_timestamp, 2);
	EXPECT_TRUE(inside->reset_pending());
	end_pass(cb.get());
	device->pop_command_buffer();
	run(cb.get());
}

TEST_F(VkQueryProbe, ComputePassRecordsWriteTheirTimestampsAtBeginAndEnd)
{
	auto query = make_query(gfx_query_timestamp, 2);
	auto cb = recording("compute timestamps");
	gfx_command_begin_compute_pass begin{};
	begin.opcode = gfx_op_begin_compute_pass;
	// The first slot is written by the begin record and the second by the end record, so each is
	// checked right after its own command.
	begin.desc.timestamps.push_back({query.get(), 0, 1});
	cb->encode_command(begin, sizeof(begin));
	EXPECT_TRUE(cb->in_compute_pass());
	EXPECT_FALSE(query->can_write(0));
	gfx_command_end_compute_pass end{};
	end.opcode = gfx_op_end_compute_pass;
	cb->encode_command(end, sizeof(end));
	EXPECT_FALSE(cb->in_compute_pass());
	EXPECT_FALSE(query->can_write(1));
	run(cb.get());

	auto reader = recording("compute timestamp readback");
	query->readback_data(reader->get_command_buffer());
	ASSERT_TRUE(query->has_result(0));
	ASSERT_TRUE(query->has_result(1));
	EXPECT_LE(query->get_value(0), query->get_value(1));
	query->reset_query(0, 2);
	run(reader.get());
}

TEST_F(VkQueryProbe, DynamicRenderingWritesItsPassTimestamps)
{
	make_target(8, 8);
	auto query = make_query(gfx_query_timestamp, 4);
	gfx_rendering_info info;
	// Only the framebuffer's image is used here; the pass object from make_target is not begun.
	info.color[0].image = fb->get_attachment(0);
	info.color[0].load_action = gfx_load_action_clear;
	info.color[0].store_action = 2;
	info.timestamps.push_back({query.get(), 0, 1, 2, 3});
	auto cb = recording("dynamic timestamps");
	// The timestamps come with the rendering description instead of a pass description, yet they
	// must take and fill the same four slots.
	cb->begin_rendering(info, "dynamic timestamps");
	cb->end_rendering();
	for (uint32_t slot = 0; slot < 4; ++slot)
		EXPECT_FALSE(query->can_write(slot)) << slot;
	run(cb.get());

	auto reader = recording("dynamic timestamp readback");
	query->readback_data(reader->get_command_buffer());
	for (uint32_t slot = 0; slot < 4; ++slot)
		EXPECT_TRUE(query->has_result(slot)) << slot;
	EXPECT_LE(query->get_value(0), query->get_value(1));
	query->reset_query(0, 4);
	run(reader.get());
}

TEST_F(VkQueryProbe, OcclusionOfAPassWithoutDrawsCountsNothing)
{
	make_target(8, 8);
	auto query = make_query(gfx_query_occlusion, 2);
	auto cb = recording("occlusion");
	begin_pass(cb.get());
	// Slot 1 is used and slot 0 left alone, to show that results are kept for each slot and not
	// for the whole query.
	query->begin_query(cb.get(), 1);
	query->end_query(cb.get(), 1);
	// No slot: nothing recorded.
	query->begin_query(cb.get(), gfx_vk_query::k_no_slot);
	end_pass(cb.get());
	run(cb.get());
	auto reader = recording("occlusion readback");
	query->readback_data(reader->get_command_buffer());
	// Slot 0 was never begun, so it stays unwritten. Slot 1 has a result whose value is 0, which
	// is why callers must ask has_result before they trust a zero.
	EXPECT_FALSE(query->get_result(0).written);
	ASSERT_TRUE(query->has_result(1));
	EXPECT_EQ(query->get_value(1), 0u);
	run(reader.get());
}

TEST_F(VkQueryProbe, ResultsAreReadOncePerFrame)
{
	make_target(8, 8);
	auto query = make_query(gfx_query_timestamp, 2);
	auto cb = recording("per frame");
	gfx_render_pass_begin_desc begin;
	begin.timestamps.push_back({query.get(), 0, 1, gfx_vk_query::k_no_slot, gfx_vk_query::k_no_slot});
	begin_pass(cb.get(), begin);
	end_pass(cb.get());
	run(cb.get());

	const uint64_t frame = device->get_frame();
	// The frame number is shared by all queries. Setting it to the current frame makes the next
	// buffer believe that the readback is done, so the finished result stays unread.
	gfx_vk_query::set_last_readback_frame(frame);
	auto same_frame = recording("same frame");
	EXPECT_FALSE(query->has_result(0));
	run(same_frame.get());
	// At frame 0 the unsigned subtraction below would wrap round, so this half runs only from
	// frame 1 on.
	if (frame > 0)
	{
		// A new frame: the first generic command buffer to begin reads every query.
		gfx_vk_query::set_last_readback_frame(frame - 1);
		auto next = recording("next frame");
		EXPECT_TRUE(query->has_result(0));
		EXPECT_TRUE(query->has_result(1));
		// The buffer that did the reading also stores the frame, which keeps later buffers of that
		// frame from reading again.
		EXPECT_EQ(gfx_vk_query::last_readback_frame(), frame);
		run(next.get());
	}
}

TEST_F(VkQueryProbeDeathTest, QueriesRefuseUnreadSlotsAndWritesOutsidePasses)
{
	// In this style the child starts the test program afresh instead of only forking, which
	// matters because the driver may have threads running.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	make_target(8, 8);
	auto timestamps = make_query(gfx_query_timestamp, 2);
	auto occlusion = make_query(gfx_query_occlusion, 2);
	auto cb = recording("assertions");
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), occlusion->begin_query(cb.get(), 0)),
		"Command buffer must be in a render pass");
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), timestamps->write_timestamp(cb.get(), 0, false)),
		"Command buffer must be in either compute or render pass");
	begin_pass(cb.get());
	// The slot now has an unread result. The next write to it dies in the child and names slot 1,
	// while the parent goes on and closes the pass as usual.
	timestamps->write_timestamp(cb.get(), 1, true);
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), timestamps->write_timestamp(cb.get(), 1, true)),
		"Query can't have unread results \\(1\\)");
	end_pass(cb.get());
	run(cb.get());
}

TEST_F(VkQueryProbe, TheSharedResolvePiecesAreMadeWithTheirPipelinesAtInit)
{
	gfx_vk_depth_probe_init(device);
	uint32_t pipelines = 0;
	int modules = 0;
	// Counts by name over all the modules in the process, so a second initialisation that built
	// the module again would show up as 2.
	gfx_shader_module::for_each_module([&](gfx_shader_module* m) {
		if (m->get_module_name() != "depth_resolve")
			return;
		++modules;
		pipelines += m->get_pipeline_count(nullptr);
	});
	EXPECT_EQ(modules, 1);
	EXPECT_GE(pipelines, 1u) << "built before any probe resolves";
	// This holds only as long as nothing in the process has resolved yet, so the test has to run
	// before those that call warm_up_resolve.
	EXPECT_EQ(GFX_vk_depth_resolve_set(), nullptr) << "the streaming set waits for the first resolve";
}

// What the end of a probed pass records, in order: 'd' a barrier that moves an image to the
// read-only depth layout, 'c' a copy of an image into a buffer.
std::string g_probe_end_events;
// The real entry points are kept here so that the two hooks below can pass each call on; they must
// be set before the hooks go in.
PFN_vkCmdPipelineBarrier s_probe_barrier;
PFN_vkCmdCopyImageToBuffer s_probe_copy;

VKAPI_ATTR void VKAPI_CALL note_probe_barrier(VkCommandBuffer cb, VkPipelineStageFlags src, VkPipelineStageFlags dst,
	VkDependencyFlags flags, uint32_t memory_count, const VkMemoryBarrier* memory, uint32_t buffer_count,
	const VkBufferMemoryBarrier* buffers, uint32_t image_count, const VkImageMemoryBarrier* images)
{
	// One call may carry several image barriers, and each that moves to the read-only depth layout
	// adds its own letter. Other barriers leave no trace but are still forwarded.
	for (uint32_t i = 0; i < image_count; ++i)
		if (images[i].newLayout == VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL)
			g_probe_end_events += 'd';
	s_probe_barrier(cb, src, dst, flags, memory_count, memory, buffer_count, buffers, image_count, images);
}

VKAPI_ATTR void VKAPI_CALL note_probe_copy(VkCommandBuffer cb, VkImage image, VkImageLayout layout, VkBuffer buffer,
	uint32_t count, const VkBufferImageCopy* regions)
{
	g_probe_end_events += 'c';
	s_probe_copy(cb, image, layout, buffer, count, regions);
}

TEST_F(VkQueryProbe, TheProbeCopiesAfterThePassMovedItsDepth)
{
	make_target(8, 8);
	auto probe = gfx_object_handle<gfx_vk_depth_probe>::adopt(static_cast<gfx_vk_depth_probe*>(
		device->create_depth_probe(1, gfx_render_surface_format::depth32f).detach()));
	auto cb = recording("probe order");
	device->push_command_buffer(cb.get());
	begin_pass(cb.get());
	probe->grab(1, 1);
	// The hooks go in after the grab and come out right after the end of the pass, so the string
	// holds only what that end records, and later tests call the driver directly.
	g_probe_end_events.clear();
	s_probe_barrier = vkCmdPipelineBarrier;
	s_probe_copy = vkCmdCopyImageToBuffer;
	vkCmdPipelineBarrier = note_probe_barrier;
	vkCmdCopyImageToBuffer = note_probe_copy;
	end_pass(cb.get());
	vkCmdPipelineBarrier = s_probe_barrier;
	vkCmdCopyImageToBuffer = s_probe_copy;
	device->pop_command_buffer();
	run(cb.get());
	// Only the first two events count: the depth must change layout before the copy reads it.
	// Later transitions may add more letters.
	EXPECT_EQ(g_probe_end_events.substr(0, 2), "dc") << g_probe_end_events;
	EXPECT_EQ(probe->get_slot(0).state, uint32_t(gfx_vk_depth_probe::slot_copied));
}

// The caller holds the device-neutral probe: each grab tells it the slot to read back.
TEST_F(VkQueryProbe, ProbeSlotsGoRoundTheRing)
{
	make_target(8, 8);
	gfx_object_handle<gfx_depth_probe> probe = device->create_depth_probe(3, gfx_render_surface_format::depth32f);
	const auto& vk_probe = static_cast<const gfx_vk_depth_probe&>(*probe);
	// The aspect is a Vulkan mask: 2 is depth alone, and 6 is depth with stencil, as for the
	// combined format at the end.
	EXPECT_EQ(vk_probe.get_aspect(), 2u);
	auto cb = recording("ring");
	device->push_command_buffer(cb.get());
	begin_pass(cb.get());
	EXPECT_EQ(probe->grab(1, 1), 0u);
	EXPECT_EQ(probe->grab(1, 1), 1u);
	EXPECT_EQ(probe->grab(1, 1), 2u);
	// The fourth grab wraps round the ring of three and takes slot 0 again, although its first
	// grab was never read. A caller that lets the ring go full circle loses the older result.
	EXPECT_EQ(probe->grab(1, 1), 0u);
	// A grab only arms the slot; the copy is recorded when the pass ends, and the state changes
	// then.
	EXPECT_EQ(vk_probe.get_slot(0).state, uint32_t(gfx_vk_depth_probe::slot_armed));
	end_pass(cb.get());
	device->pop_command_buffer();
	run(cb.get());
	EXPECT_EQ(vk_probe.get_slot(0).state, uint32_t(gfx_vk_depth_probe::slot_copied));
	auto combined = device->create_depth_probe(1, gfx_render_surface_format::depth32f_stencil8);
	EXPECT_EQ(static_cast<gfx_vk_depth_probe*>(combined.get())->get_aspect(), 6u);
}

// Depth cleared to 0.25 everywhere and to 0 in column 9 of a 10-pixel-wide target; with reversed
// depth a grab reads 0.75 or 1 and unprojects through identity matrices.
TEST_F(VkQueryProbe, ProbeReadsTheGrabbedTexelNearTheEdge)
{
	// A width that is not a multiple of four leaves the last 4 x 4 block hanging over the edge,
	// which is the case under test.
	make_target(10, 16);
	auto probe = gfx_object_handle<gfx_vk_depth_probe>::adopt(static_cast<gfx_vk_depth_probe*>(
		device->create_depth_probe(2, gfx_render_surface_format::depth32f).detach()));
	// Identity matrices: the unprojected point is the normalised device position.
	skv_test::drawing_state ctx;  // identity matrices
	ctx->native_reverse_z = 1;
	const struct
	{
		int x;
		float depth;
	} rows[] = {{9, 1.0f}, {8, 0.75f}};
	for (const auto& r : rows)
	{
		auto cb = recording("probe");
		device->push_command_buffer(cb.get());
		gfx_render_pass_begin_desc begin;
		// The pass clears depth to 1 minus this value, so 0.25 is stored, and the reversed reading
		// turns it back into 0.75.
		begin.clear_depth = 0.75f;
		begin_pass(cb.get(), begin);
		clear_depth_inside(cb.get(), gfx_viewport{9, 0, 1, 16, 0.0f, 1.0f}, gfx_viewport{0, 0, 10, 16, 0.0f, 1.0f});
		const unsigned slot = probe->grab(r.x, 5);
		end_pass(cb.get());
		device->pop_command_buffer();
		cb->end();
		cb->submit();
		// Both columns lie in the block that starts at 8, and 8 + 4 passes the width of 10, so the
		// copy moves back to 6. Row 5 lies in the block at 4, which fits.
		EXPECT_EQ(probe->get_slot(uint32_t(slot)).copy_origin[0], 6) << r.x;
		EXPECT_EQ(probe->get_slot(uint32_t(slot)).copy_origin[1], 4) << r.x;
		float point[3] = {};
		// There is no drain before this call, so the readback itself has to cope with a copy that
		// the GPU may not have finished.
		probe->readback(uint32_t(slot), point);
		// Under identity matrices column 9 gives 2 * 9 / 10 - 1 = 0.8, row 5 of 16 gives -0.375,
		// and depth 0.75 gives 0.5.
		EXPECT_NEAR(point[0], 2.0f * float(r.x) / 10.0f - 1.0f, 1e-5f) << r.x;
		EXPECT_NEAR(point[1], 2.0f * 5.0f / 16.0f - 1.0f, 1e-5f) << r.x;
		EXPECT_NEAR(point[2], 2.0f * r.depth - 1.0f, 1e-5f) << r.x;
		// Reading gives the slot back, so a result can be fetched once.
		EXPECT_EQ(probe->get_slot(uint32_t(slot)).state, uint32_t(gfx_vk_depth_probe::slot_idle));
		drain();
	}
	probe = {};
	settle();
}

// A 4-sample depth target cleared to 0.25 with columns 6 to 15 cleared to 0: a grab reads the
// texel under the pixel through the resolve pass, near the edge too.
TEST_F(VkQueryProbe, MultisampledDepthIsResolvedBeforeTheCopy)
{
	warm_up_resolve();
	gfx_render_pass_desc desc;
	desc.sample_count = 4;
	desc.depth = {gfx_render_surface_format::depth32f, 1, 2, 0, 0};
	pass = gfx_object_handle<gfx_vk_render_pass>::adopt(
		static_cast<gfx_vk_render_pass*>(device->create_render_pass(desc, "msaa probe pass").detach()));
	gfx_texture_desc depth = attachment_desc(gfx_render_surface_format::depth32f, 16, 16);
	depth.samples = 4;
	depth.usage |= gfx_texusage_sampler;
	gfx_framebuffer_desc fb_desc;
	fb_desc.depth() = skv_test::framebuffer_slot(depth);
	fb = committed_framebuffer(fb_desc);
	auto probe = gfx_object_handle<gfx_vk_depth_probe>::adopt(static_cast<gfx_vk_depth_probe*>(
		device->create_depth_probe(1, gfx_render_surface_format::depth32f).detach()));
	skv_test::drawing_state ctx;  // identity matrices
	// Without reversed depth the stored value is returned as it is: 0.25 where only the pass
	// cleared, and 0 from column 6 on.
	ctx->native_reverse_z = 0;
	const struct
	{
		int x, y;
		float depth;
		// Columns 5 and 6 share the block at 4 but lie on either side of the clear's edge, so
		// reading a neighbouring texel would fail. The width of 16 is a multiple of four, so even
		// column 14 keeps its own block at 12.
		int copy_x;
	} rows[] = {{5, 9, 0.25f, 4}, {6, 9, 0.0f, 4}, {14, 2, 0.0f, 12}, {2, 15, 0.25f, 0}};
	for (const auto& r : rows)
	{
		auto cb = recording("msaa probe");
		device->push_command_buffer(cb.get());
		gfx_render_pass_begin_desc begin;
		begin.clear_depth = 0.75f;
		begin_pass(cb.get(), begin);
		clear_depth_inside(cb.get(), gfx_viewport{6, 0, 10, 16, 0.0f, 1.0f}, gfx_viewport{0, 0, 16, 16, 0.0f, 1.0f});
		const unsigned slot = probe->grab(r.x, r.y);
		end_pass(cb.get());
		// The resolve pass leaves the command buffer's render state as it found it.
		EXPECT_EQ(cb->get_bound_shader(), nullptr);
		device->pop_command_buffer();
		cb->end();
		cb->submit();
		EXPECT_EQ(probe->get_slot(uint32_t(slot)).copy_origin[0], r.copy_x) << r.x;
		float point[3] = {};
		probe->readback(uint32_t(slot), point);
		EXPECT_NEAR(point[0], 2.0f * float(r.x) / 16.0f - 1.0f, 1e-5f) << r.x;
		EXPECT_NEAR(point[1], 2.0f * float(r.y) / 16.0f - 1.0f, 1e-5f) << r.x;
		EXPECT_NEAR(point[2], 2.0f * r.depth - 1.0f, 1e-5f) << r.x;
		drain();
	}
	// The streaming set is made by the first resolve, so by now it must exist.
	EXPECT_NE(GFX_vk_depth_resolve_set(), nullptr);
	probe = {};
	settle();
}

// Dynamic rendering into a depth attachment cleared to 0.25: at its end the armed probe copies the
// block, directly from a single-sample image and through the resolve pass from a 4-sample one.
// Under validation a combined depth-stencil texture must be sampled through a depth-only view.
TEST_F(VkQueryProbe, DynamicRenderingEndCopiesTheBlockAtAnySampleCount)
{
	warm_up_resolve();
	auto probe = gfx_object_handle<gfx_vk_depth_probe>::adopt(static_cast<gfx_vk_depth_probe*>(
		device->create_depth_probe(1, gfx_render_surface_format::depth32f).detach()));
	skv_test::drawing_state ctx;  // identity matrices
	ctx->native_reverse_z = 1;
	// A texture is resolved through a view of its own, the same view for a second grab.
	using fmt = gfx_render_surface_format;
	const struct
	{
		int samples;
		bool texture;
		// The two depth32f texture rows are alike on purpose: the first makes the view and the
		// second must find it again.
		fmt format;
	} rows[] = {{1, false, fmt::depth32f}, {4, false, fmt::depth32f}, {4, true, fmt::depth32f},
		{4, true, fmt::depth32f}, {4, false, fmt::depth32f_stencil8}, {4, true, fmt::depth32f_stencil8},
		{4, false, fmt::depth24_stencil8}, {4, true, fmt::depth24_stencil8}};
	// Every row's image must exist on the test driver, or its row would prove nothing.
	for (fmt format : {fmt::depth32f, fmt::depth32f_stencil8, fmt::depth24_stencil8})
	{
		VkImageFormatProperties properties{};
		ASSERT_EQ(vkGetPhysicalDeviceImageFormatProperties(device->get_vk_physical_device()->get_device(),
					  GFX_vk_get_fmt_info(format).get_vk_format(), VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
					  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 0, &properties),
			VK_SUCCESS)
			<< gfx_render_surface_format_to_str(format);
		ASSERT_TRUE(properties.sampleCounts & VK_SAMPLE_COUNT_4_BIT) << gfx_render_surface_format_to_str(format);
	}
	// Lives outside the loop so that the texture, and with it the view made for it, lasts from one
	// row to the next.
	gfx_object_handle<gfx_vk_texture> texture;
	for (const auto& r : rows)
	{
		SCOPED_TRACE(gfx_render_surface_format_to_str(r.format));
		const int samples = r.samples;
		gfx_texture_desc depth = attachment_desc(r.format, 8, 8);
		depth.samples = samples;
		depth.usage |= gfx_texusage_sampler;
		gfx_framebuffer_desc fb_desc;
		fb_desc.depth() = skv_test::framebuffer_slot(depth);
		auto target = committed_framebuffer(fb_desc);
		// Makes a new texture only when the format changes. A fresh one for every row would never
		// test the reuse of its view.
		if (r.texture && (!texture || texture->get_desc().format != r.format))
		{
			texture = gfx_object_handle<gfx_vk_texture>::adopt(new gfx_vk_texture(device, "probed", nullptr, depth, {}));
			texture->allocate_storage(false, nullptr);
		}
		gfx_rendering_info info;
		// The image comes either from the texture or from the framebuffer's own depth attachment,
		// since the probe takes a different way to a sampled view for each.
		info.depth.image = r.texture ? static_cast<gfx_bindable_image*>(texture.get())
									 : target->get_attachment(gfx_vk_framebuffer::k_depth_index);
		info.depth.load_action = gfx_load_action_clear;
		info.depth.store_action = 1;
		info.depth.clear_value.depth = 0.75f;
		auto cb = recording("dynamic probe");
		device->push_command_buffer(cb.get());
		cb->begin_rendering(info, "dynamic probe");
		const unsigned slot = probe->grab(3, 6);
		cb->end_rendering();
		device->pop_command_buffer();
		cb->end();
		cb->submit();
		EXPECT_EQ(probe->get_slot(uint32_t(slot)).state, uint32_t(gfx_vk_depth_probe::slot_copied)) << samples;
		float point[3] = {};
		probe->readback(uint32_t(slot), point);
		// The stored 0.25 reads as 0.75 with reversed depth, and 2 * 0.75 - 1 gives 0.5.
		EXPECT_NEAR(point[2], 2.0f * 0.75f - 1.0f, 1e-5f) << samples;
		// The framebuffer is dropped at the end of each round, so the GPU must be done with it
		// first.
		drain();
	}
	probe = {};
	texture = {};
	settle();
}

TEST_F(VkQueryProbe, APassEndedByItsResumeStillCopiesTheProbedBlock)
{
	make_target(8, 8);
	auto probe = gfx_object_handle<gfx_vk_depth_probe>::adopt(static_cast<gfx_vk_depth_probe*>(
		device->create_depth_probe(1, gfx_render_surface_format::depth32f).detach()));
	skv_test::drawing_state ctx;  // identity matrices
	ctx->native_reverse_z = 1;
	auto cb = recording("cut pass");
	device->push_command_buffer(cb.get());
	gfx_render_pass_begin_desc begin;  // not resumable
	begin.clear_depth = 0.75f;
	begin_pass(cb.get(), begin);
	const unsigned slot = probe->grab(3, 4);
	// The pass was not begun as resumable, so the resume record finds nothing to continue and
	// leaves the buffer outside a pass. No end record follows, and the armed slot must still have
	// been copied by then.
	gfx_command_interrupt_render_pass interrupt{{gfx_op_interrupt_render_pass}};
	cb->encode_command(interrupt, sizeof(interrupt));
	gfx_command_resume_render_pass resume{{gfx_op_resume_render_pass}};
	cb->encode_command(resume, sizeof(resume));
	EXPECT_FALSE(cb->in_render_pass());
	cb->pop_marker();
	device->pop_command_buffer();
	cb->end();
	cb->submit();
	EXPECT_EQ(probe->get_slot(uint32_t(slot)).state, uint32_t(gfx_vk_depth_probe::slot_copied));
	float point[3] = {};
	probe->readback(uint32_t(slot), point);
	EXPECT_NEAR(point[2], 2.0f * 0.75f - 1.0f, 1e-5f);
	drain();
	probe = {};
	settle();
}

TEST_F(VkQueryProbeDeathTest, TextureViewsCannotBeProbed)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	auto probe = gfx_object_handle<gfx_vk_depth_probe>::adopt(static_cast<gfx_vk_depth_probe*>(
		device->create_depth_probe(1, gfx_render_surface_format::depth32f).detach()));
	// Only the kind of the image matters: the probe refuses views before it looks further.
	struct view_stand_in : gfx_bindable_image
	{
		explicit view_stand_in(gfx_logical_device* d)
			: gfx_bindable_image(d, "view", nullptr, attachment_desc(gfx_render_surface_format::depth32f, 4, 4),
				  gfx_image_type_texture_view, gfx_memory_region_device)
		{
		}
		// Claims to have storage, so that the kind of the image is what stops the probe and not a
		// missing allocation.
		bool has_storage() const override { return true; }
	};
	auto view = make_handle<view_stand_in>(device);
	auto cb = recording("view probe");
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), probe->post_resolve_grab(cb.get(), 0, 0, view.get(), 0)),
		"Texture views are not supported for depth readbacks!");
	// Only the child died; in the parent the buffer is still recording and has to be ended and
	// submitted.
	run(cb.get());
}

VKAPI_ATTR VkResult VKAPI_CALL refuse_buffer(VkDevice, const VkBufferCreateInfo*, const VkAllocationCallbacks*,
	VkBuffer*)
{
	return VK_ERROR_INITIALIZATION_FAILED;
}

TEST_F(VkQueryProbeDeathTest, ARefusedSlotBufferNamesItsCall)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The entry point is replaced inside the statement, so the change stays in the child process
	// and later tests in the parent still create buffers.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			vkCreateBuffer = refuse_buffer;
			device->create_depth_probe(1, gfx_render_surface_format::depth32f);
		},
		"Expression: vkCreateBuffer\\(device->get_device\\(\\), &buffer_info, g_vk_allocation_callbacks, "
		"&p.m_buffer\\)");
}

TEST(VkDepthProbeRules, BlocksMoveInwardsAndTheGrabbedTexelIsRead)
{
	int32_t origin[2];
	// Column 8 + 4 passes the width of 10 and moves back to 6, while row 12 + 4 just fits the
	// height of 16 and stays.
	gfx_vk_depth_probe::copy_origin(8, 12, 10, 16, origin);
	EXPECT_EQ(origin[0], 6);
	EXPECT_EQ(origin[1], 12);
	// An image smaller than a block would give 3 - 4 = -1, so the origin stops at 0.
	gfx_vk_depth_probe::copy_origin(0, 0, 3, 2, origin);
	EXPECT_EQ(origin[0], 0);
	EXPECT_EQ(origin[1], 0);

	float block[16];
	// Sixteen different values, so that a wrong index into the 4 x 4 block shows at once.
	for (int i = 0; i < 16; ++i)
		block[i] = float(i) / 16.0f;
	gfx_vk_depth_probe::slot s;
	s.block_origin[0] = 8;
	s.offset_in_block[0] = 1;  // x = 9
	s.block_row = 4;
	s.offset_in_block[1] = 2;  // row 6
	s.copy_origin[0] = 6;
	s.copy_origin[1] = 4;
	// The texel is found relative to where the copy began: 8 + 1 - 6 = 3 across and 4 + 2 - 4 = 2
	// down, which is index 3 + 4 * 2 = 11.
	EXPECT_FLOAT_EQ(gfx_vk_depth_probe::slot_depth(block, s), block[3 + 4 * 2]);
	block[11] = 0.25f;
	// Reversed depth is undone on reading: 1 - 0.25 = 0.75.
	s.reversed_depth = true;
	EXPECT_FLOAT_EQ(gfx_vk_depth_probe::slot_depth(block, s), 0.75f);
}

// A texture is resolved through a view the shader may sample: one of depth alone, over the same
// Vulkan format, for every format that has both depth and stencil; others keep their own format.
TEST(VkDepthProbeRules, CombinedFormatsAreResolvedThroughADepthOnlyView)
{
	const VkImageAspectFlags both = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
	int combined = 0;
	for (const gfx_vk_texture_format_info& row : k_gfx_vk_format_table)
	{
		const gfx_render_surface_format view = gfx_vk_depth_probe::depth_view_format(row.format);
		SCOPED_TRACE(gfx_render_surface_format_to_str(row.format));
		if (GFX_vk_aspect_for_format(row.format) != both)
		{
			// For formats without both aspects the answer is none, which tells the caller to keep
			// the image's own format.
			EXPECT_EQ(view, gfx_render_surface_format::none);
			continue;
		}
		++combined;
		ASSERT_NE(view, gfx_render_surface_format::none);
		// The view differs from the image only in its aspect. With the same Vulkan format, no
		// change of format is asked of the image.
		EXPECT_EQ(GFX_vk_get_fmt_info(view).get_vk_format(), row.get_vk_format());
		EXPECT_EQ(GFX_vk_aspect_for_format(view), VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
	}
	// Keeps the loop from passing without having met a combined format, and makes a newly added
	// one show up here.
	EXPECT_EQ(combined, 2) << "depth24_stencil8 and depth32f_stencil8";
}

TEST(VkDepthProbeRules, UnprojectionInvertsTheViewportAndMatrices)
{
	const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	const int viewport[4] = {100, 50, 200, 100};
	float x = 0, y = 0, z = 0;
	// The point is the viewport's far corner, 100 + 200 across and 50 + 100 up, at the greatest
	// depth, so it maps to 1 on all three axes.
	ASSERT_TRUE(OGL_unprojectf(300.0f, 150.0f, 1.0f, identity, identity, viewport, &x, &y, &z));
	EXPECT_FLOAT_EQ(x, 1.0f);
	EXPECT_FLOAT_EQ(y, 1.0f);
	EXPECT_FLOAT_EQ(z, 1.0f);
	// Scaled and moved model-view.
	const float model[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1};
	ASSERT_TRUE(OGL_unprojectf(200.0f, 100.0f, 0.5f, model, identity, viewport, &x, &y, &z));
	EXPECT_FLOAT_EQ(x, -0.5f);
	EXPECT_FLOAT_EQ(y, -0.5f);
	EXPECT_FLOAT_EQ(z, -0.5f);
	// A matrix of zeros has no inverse, so the function must report failure instead of dividing by
	// a zero determinant.
	const float singular[16] = {};
	EXPECT_FALSE(OGL_unprojectf(0, 0, 0, singular, identity, viewport, &x, &y, &z));
}

} // namespace
