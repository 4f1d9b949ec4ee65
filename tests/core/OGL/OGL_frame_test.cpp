// Per-frame streams, the end of frame and the framebuffer descriptions on the recording device.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/OGL/OGL_environment.h"
#include "core/OGL/OGL_frame.h"
#include "core/OGL/OGL_graph_builder.h"
#include "core/OGL/OGL_graph_builder_internal.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_streams.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_immediate.h"
#include "core/thread/UTL_continuation.h"
#include "core/types/profiler.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"

namespace {

// Logs the frame calls with what the profiler and the immediate colour held at each.
struct frame_log_device : skv_test::fake_device
{
	void mark_end_of_frame() override
	{
		// Logged before the base call, so the entry shows what had been recorded by the time the
		// frame was about to change.
		log.push_back("end " + state());
		fake_device::mark_end_of_frame();
	}
	void mark_start_of_frame(gfx_frame_capture* capture) override
	{
		log.push_back("start " + state());
		fake_device::mark_start_of_frame(capture);
	}
	// Joins the names of the recorded events, with a comma after each. A scope shows up twice,
	// once for its start and once for its end, as in "swap,swap,frame,".
	std::string state() const
	{
		std::string s;
		std::vector<pfx_record_buffer*> buffers;
		pfx_get_recording(buffers);
		for (const pfx_record_buffer* b : buffers)
			for (int i = 0; i < b->count; ++i)
				s += std::string(b->events()[i].name) + ",";
		return s;
	}
	std::vector<std::string> log;
};

struct frame_fixture : testing::Test
{
	frame_log_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	// Declared between the command buffer and gl so that the device is current and alive before
	// the drawing state is built; members are initialised in this order. The comma expression
	// exists for its effects and simply yields true.
	bool device_current = (gfx_logical_device::set_tls_device(&device), device.come_to_life_once(), true);
	skv_test::drawing_state gl;

	frame_fixture()
	{
		device.push_command_buffer(&cb);
		GFX_immediate_blast_cache();
	}
	// Ends the pass before the command buffers are popped. The loop copes with a test that has
	// already popped its own, and the thread forgets the device while the member still exists.
	~frame_fixture() override
	{
		cb.set_pass(false, false);
		while (device.get_active_command_buffer())
			device.pop_command_buffer();
		gfx_logical_device::set_tls_device(nullptr);
	}

	// Picks the draws out of the recorded commands by their first word, the opcode, and returns
	// their vertex counts in recording order. Other commands are skipped.
	std::vector<uint32_t> draw_counts() const
	{
		std::vector<uint32_t> out;
		for (size_t i = 0; i < cb.records.size(); ++i)
			if (cb.records[i][0] == gfx_op_draw)
				out.push_back(cb.record<gfx_command_draw>(i).vertex_count);
		return out;
	}
};

using OGLStreams = frame_fixture;

TEST_F(OGLStreams, AVertexStreamDrawsOneCallPerBatchAndKeepsItsBatches)
{
	OGL_vertex_stream stream(gfx_v2_c4, 2048);
	for (int i = 0; i < 5000; ++i)
	{
		float volatile* v = stream.fill();
		for (int f = 0; f < stream.floats_per_vertex(); ++f)
			v[f] = float(i);
	}
	EXPECT_EQ(stream.count(), 5000);
	stream.plot_all(gfx_prim_points);
	stream.plot_all(gfx_prim_points);
	// 5000 vertices in batches of 2048 leave 904 for the third. The second plot_all repeats the
	// same three draws, which shows that plotting does not use the batches up.
	EXPECT_EQ(draw_counts(), (std::vector<uint32_t>{2048, 2048, 904, 2048, 2048, 904}));
	// The last vertex is where the third batch says.
	const gfx_memory_ref last = stream.batches()[2].ref;
	// The fake device's buffer addresses are ordinary memory and can be read back. A vertex has
	// six floats, and index 903 of the third batch is vertex 2 * 2048 + 903 = 4999, whose floats
	// were filled with that number.
	EXPECT_EQ(reinterpret_cast<const float*>(uintptr_t(last.buffer + last.offset))[903 * 6], 4999.0f);
	stream.reset();
	EXPECT_EQ(stream.count(), 0);
	EXPECT_TRUE(stream.batches().empty());
}

TEST_F(OGLStreams, AQuadStreamDrawsOncePerFullMappingAndNothingWhenEmpty)
{
	OGL_quad_stream quads;
	quads.begin();
	const gfx_memory_ref mapped = quads.fetch_ref();
	// Counted after begin has made its mapping, so an empty flush that asked for another one would
	// show up here.
	const size_t requests = device.allocator_requests.size();
	quads.flush();
	EXPECT_TRUE(cb.records.empty());
	EXPECT_EQ(device.allocator_requests.size(), requests);	// no new mapping
	EXPECT_EQ(quads.fetch_ref().offset, mapped.offset);

	const float q[16] = {};
	for (int i = 0; i < 1025; ++i)
		quads.add_quad(q);
	quads.end();
	// A mapping takes 1024 quads of four vertices. The 1025th does not fit, so the full mapping is
	// drawn as 4096 vertices and end draws the four that remain.
	EXPECT_EQ(draw_counts(), (std::vector<uint32_t>{4096, 4}));
	EXPECT_EQ(quads.quads(), 0);
	// Ended with nothing in it: nothing drawn.
	cb.records.clear();
	quads.begin();
	quads.end();
	EXPECT_TRUE(cb.records.empty());
}

TEST_F(OGLStreams, AStorageStreamFillsBatchesOfRecords)
{
	// Records of 8 bytes, two to a batch. Five records therefore fill two batches and leave one in
	// a third.
	OGL_ssbo_stream_base stream(8, 2);
	for (uint32_t i = 0; i < 5; ++i)
	{
		auto* r = static_cast<uint32_t*>(stream.__fill());
		r[0] = i;
		r[1] = 100 + i;
	}
	EXPECT_EQ(stream.count(), 5);
	ASSERT_EQ(stream.batches().size(), 3u);
	std::vector<int> counts;
	for (const auto& b : stream.batches())
		counts.push_back(b.second);
	EXPECT_EQ(counts, (std::vector<int>{2, 2, 1}));
	// The last record sits at the start of the last batch's mapping.
	stream.close_batch();
	const gfx_memory_ref last = stream.batches()[2].first->fetch_ref();
	// The fifth record has i = 4, so its second word is 104.
	EXPECT_EQ(reinterpret_cast<const uint32_t*>(uintptr_t(last.buffer + last.offset))[1], 104u);
	stream.reset();
	EXPECT_EQ(stream.count(), 0);
	EXPECT_TRUE(stream.batches().empty());
	EXPECT_TRUE(cb.records.empty()) << "storage records are not drawn";
}

TEST_F(OGLStreams, UniformBlocksAreMadeOnceAndTheClearedBufferWritesItsBlockOnChange)
{
	OGL_ubo_reset_for_tests();
	OGL_environment_reset_for_tests();
	OGL_ubo_init();
	EXPECT_NE(OGL_environment_get_ubo(), nullptr);
	// Resets the environment alone. The second OGL_ubo_init must then do nothing, and the missing
	// block proves it; resetting both would let it be built again.
	OGL_environment_reset_for_tests();
	OGL_ubo_init();
	EXPECT_EQ(OGL_environment_get_ubo(), nullptr);	// not made again
	OGL_ubo_reset_for_tests();

	// The group given waits for the buffer's storage.
	{
		auto group = UTL_continuation_group::create();
		OGL_swedish_device_memory waited(group.get());
		// One reference is the handle's own and the other is held until the buffer's storage is
		// ready, so signalling the buffer brings the count back to one.
		EXPECT_EQ(group->ref_count(), 2);
		waited.m_buffer->signal();
		EXPECT_EQ(group->ref_count(), 1);
	}
	// Forgets the buffer of the block above, so the counts that follow belong to the next object.
	device.buffers_made.clear();

	OGL_swedish_device_memory memory(nullptr);
	ASSERT_EQ(device.buffers_made.size(), 1u);
	EXPECT_EQ(device.buffers_made[0]->get_name(), "Swedish allocator");
	EXPECT_EQ(device.buffers_made[0]->storage_calls, 1);
	auto* transfers = static_cast<skv_test::fake_transfer_coordinator*>(device.get_transfer_coordinator());
	// Counts the writes to the first streaming allocator used for constants and gives 0 if there
	// is none yet. Later checks subtract the starting count, because other uniform blocks may
	// share the allocator.
	auto block_writes = [&] {
		for (auto* a : device.streaming_allocators(true))
			if (a->get_usage() == gfx_buffer_usage_constant)
				return a->syncs.size();
		return size_t(0);
	};
	const size_t before = block_writes();  // the environment block's
	memory.reset_and_update(&cb, 7);
	memory.reset_and_update(&cb, 7);
	EXPECT_EQ(transfers->command_buffer_records.size(), 2u);
	// Both calls recorded a clear, yet the block was written once: the second call had the same
	// value 7 in the same frame.
	EXPECT_EQ(block_writes() - before, 1u);
	const gfx_memory_ref block = memory.m_constants->fetch_ref();
	const auto* words = reinterpret_cast<const uint32_t*>(uintptr_t(block.buffer + block.offset));
	EXPECT_EQ(words[0], 1u);
	EXPECT_EQ(words[1], 7u);
	memory.reset_and_update(&cb, 8);
	EXPECT_EQ(block_writes() - before, 2u);
	device.mark_end_of_frame();	 // the block is of the last frame now
	memory.reset_and_update(&cb, 8);
	// The value is still 8, but a streamed block belongs to the frame it was written in. After the
	// frame turns it must be written again, so comparing values alone would not be enough.
	EXPECT_EQ(block_writes() - before, 3u);
	cb.submit();  // lets the clears' encoders go
}

using OGLFrame = frame_fixture;

TEST_F(OGLFrame, TheEndOfFrameWhitensTheColourThenRecordsAndTurnsTheFrame)
{
	// A static local, so the profiler is set up for this thread once even if the test is repeated
	// in the same process.
	static const bool s_profiled = (pfx_init_thread(16), true);
	(void)s_profiled;
	pfx_clear_recording();
	pfx_start_recording(nullptr, nullptr);
	// Any colour other than white will do: it lets the checks below tell a reset colour from one
	// that was left alone.
	gl->imm_color[0] = 0.5f;
	const uint64_t frame = device.get_frame();
	OGL_sbuff();
	// Recording stops before the buffers are read, and they are cleared only after the events have
	// been copied out.
	pfx_stop_recording();
	std::vector<pfx_record_buffer*> buffers;
	pfx_get_recording(buffers);
	std::vector<std::pair<int, int>> swap_events;
	for (const pfx_record_buffer* b : buffers)
		for (int i = 0; i < b->count; ++i)
			if (std::string(b->events()[i].name) == "swap")
				swap_events.emplace_back(b->events()[i].event_class, b->events()[i].event_type);
	pfx_clear_recording();
	// One zero-length scope of the frame end's wait, recorded as blocking.
	EXPECT_EQ(swap_events, (std::vector<std::pair<int, int>>{{pfx_class_start, pfx_type_blocking},
								{pfx_class_end, pfx_type_blocking}}));

	for (float c : gl->imm_color)
		EXPECT_EQ(c, 1.0f);
	EXPECT_EQ(device.immediate_calls, (std::vector<std::vector<float>>{{4, 2, 1, 1, 1, 1}}));
	// Both entries list the same events, so the swap and frame events are recorded before the old
	// frame ends and nothing is added before the new one starts.
	EXPECT_EQ(device.log, (std::vector<std::string>{"end swap,swap,frame,", "start swap,swap,frame,"}));
	EXPECT_EQ(device.get_frame(), frame + 1);
}

TEST_F(OGLFrame, FramebufferQuestionsFollowTheRenderingsFirstColourFormat)
{
	using F = gfx_render_surface_format;
	// The first row has a float format but no rendering in progress, and the answer is still sRGB:
	// outside a rendering the format is not looked at. Inside one, the sRGB formats and the float
	// formats each answer yes to one question, and plain rgba8 to neither.
	const struct
	{
		bool rendering;
		F format;
		bool srgb, hdr;
	} cases[] = {
		{false, F::rgba16f, true, false},
		{true, F::srgba8, true, false},
		{true, F::sbgra8, true, false},
		{true, F::rgba8, false, false},
		{true, F::rgba16f, false, true},
		{true, F::r16f, false, true},
	};
	for (const auto& c : cases)
	{
		gfx_rendering_pipeline_info info;
		info.set_format(0, uint8_t(c.format));
		auto pass = gfx_object_handle<gfx_render_pass>::adopt(new gfx_render_pass(&device, "pass", info));
		cb.reset_render_pass(pass.get(), nullptr, gfx_render_pass_begin_desc{});
		cb.set_pass(c.rendering, false);
		EXPECT_EQ(OGL_framebuffer_is_srgb(), c.srgb) << int(c.format);
		EXPECT_EQ(OGL_framebuffer_is_hdr(), c.hdr) << int(c.format);
		EXPECT_FALSE(OGL_framebuffer_is_gbuffer());
		// Detaches the pass from the command buffer before the handle of this round lets go of it.
		cb.reset_render_pass(nullptr, nullptr, gfx_render_pass_begin_desc{});
	}

	// A thread without a device asks the root device.
	gfx_rendering_pipeline_info info;
	info.set_format(0, uint8_t(F::rgba16f));
	auto pass = gfx_object_handle<gfx_render_pass>::adopt(new gfx_render_pass(&device, "pass", info));
	cb.reset_render_pass(pass.get(), nullptr, gfx_render_pass_begin_desc{});
	cb.set_pass(true, false);
	// Returns the former root device, which is put back below. With the thread's own device
	// cleared, a correct answer can come only from the root, and the float format makes it differ
	// from the default.
	gfx_logical_device* root = gfx_logical_device::exchange_root_device_for_tests(&device);
	gfx_logical_device::set_tls_device(nullptr);
	EXPECT_TRUE(OGL_framebuffer_is_hdr());
	EXPECT_FALSE(OGL_framebuffer_is_srgb());
	gfx_logical_device::set_tls_device(&device);
	gfx_logical_device::exchange_root_device_for_tests(root);
	cb.reset_render_pass(nullptr, nullptr, gfx_render_pass_begin_desc{});

	cb.set_pass(false, false);
	// Without an active command buffer the answers are the same as outside a rendering: sRGB and
	// not HDR.
	device.pop_command_buffer();
	EXPECT_TRUE(OGL_framebuffer_is_srgb());
	EXPECT_FALSE(OGL_framebuffer_is_hdr());
}

TEST(OGLFramebufferDescs, RequestsBecomeAttachmentsAndAPass)
{
	using F = gfx_render_surface_format;
	const gfx_texture_usage rt = gfx_texusage_render_target, smp = gfx_texusage_sampler;
	// Each row changes a few requests and lists what must follow. Four samples take the sampled
	// usage away from the colour image; a depth-only request has a depth image that can be
	// sampled. The expected depth use is 0 for a plain target, 1 when it is also sampled and 2
	// with readback.
	const struct
	{
		const char* what;
		OGL_fbo_desc d;
		gfx_texture_type color_type;
		gfx_texture_usage color_usage;
		int filter[2];
		gfx_texture_usage depth_usage;
		uint32_t depth_use;
	} cases[] = {
		{"4 samples", {F::rgba8, F::depth32f, 64, 32, 1, 0, 4, 0, 0, 0, 9}, gfx_texture_type_2d_msaa, rt, {1, 1}, rt, 0},
		{"depth only", {F::none, F::depth24_stencil8, 64, 32, 1, 0, 1, 0, 0, 0, 9}, gfx_texture_type_2d, 0, {0, 0},
			rt | smp, 1},
		{"volume", {F::rgba16f, F::none, 16, 16, 1, 4, 1, 0, 0, 0, 9}, gfx_texture_type_3d, rt | smp, {1, 1}, 0, 0},
		{"array", {F::rgba8, F::depth32f, 16, 16, 6, 0, 1, 1, 0, 1, 9}, gfx_texture_type_2d_array, rt | smp, {2, 1},
			rt | gfx_texusage_depth_readback, 2},
		{"point-sampled", {F::r8, F::none, 16, 16, 1, 0, 1, 0, 1, 0, 9}, gfx_texture_type_2d, rt | smp, {0, 0}, 0, 0},
	};
	for (const auto& c : cases)
	{
		const OGL_framebuffer_descs out = OGL_make_framebuffer_descs(c.d);
		const gfx_framebuffer_attachment_desc& color = out.framebuffer.color(0);
		const gfx_framebuffer_attachment_desc& depth = out.framebuffer.depth();
		const gfx_framebuffer_attachment_desc& resolve = out.framebuffer.resolve(0);
		EXPECT_EQ(color.texture_desc.format, c.d.color_format) << c.what;
		// Without a colour format just the format and the count are compared, as the other colour
		// expectations mean nothing for that row.
		if (c.d.color_format != F::none)
		{
			EXPECT_EQ(color.texture_desc.type, c.color_type) << c.what;
			EXPECT_EQ(color.texture_desc.usage, c.color_usage) << c.what;
			EXPECT_EQ(color.sampler_desc.min_filter, c.filter[0]) << c.what;
			EXPECT_EQ(color.sampler_desc.mag_filter, c.filter[1]) << c.what;
			EXPECT_EQ(color.sampler_desc.wrap_r, 1) << c.what;
			EXPECT_EQ(color.texture_desc.layers, uint32_t(c.d.layers)) << c.what;
			// A requested depth of 0 stands for a flat image, which still has a depth of 1 in its
			// description. The volume flag below is what tells it from a real volume.
			EXPECT_EQ(color.texture_desc.depth, c.d.depth > 1 ? c.d.depth : 1) << c.what;
			EXPECT_EQ(color.texture_desc.carried, 9u) << c.what;
		}
		EXPECT_EQ(out.color_count, c.d.color_format != F::none ? 1u : 0u) << c.what;
		EXPECT_EQ(out.volume, c.d.depth >= 1) << c.what;
		EXPECT_EQ(depth.texture_desc.format, c.d.depth_format) << c.what;
		if (c.d.depth_format != F::none)
		{
			EXPECT_EQ(depth.texture_desc.usage, c.depth_usage) << c.what;
			EXPECT_EQ(depth.texture_desc.samples, uint32_t(c.d.samples)) << c.what;
			// The comparing sampler is expected just when depth is the sole output; next to a
			// colour image the depth is sampled plainly.
			EXPECT_EQ(depth.sampler_desc.compare, c.d.color_format == F::none ? 1 : 0) << c.what;
			EXPECT_EQ(out.depth_use, c.depth_use) << c.what;
			EXPECT_EQ(depth.texture_desc.carried, 9u) << c.what;
		}
		EXPECT_EQ(out.depth_has_stencil, c.d.depth_format == F::depth24_stencil8) << c.what;
		// Multisampled colour resolves into a single-sampled copy that can be sampled.
		const bool resolves = c.d.samples >= 2;
		EXPECT_EQ(out.resolves, resolves) << c.what;
		EXPECT_EQ(out.render_pass.color[0].resolve, resolves ? 1 : 0) << c.what;
		EXPECT_EQ(resolve.texture_desc.format, resolves ? c.d.color_format : F::none) << c.what;
		if (resolves)
		{
			EXPECT_EQ(depth.texture_desc.type, gfx_texture_type_2d_msaa) << c.what;
			EXPECT_EQ(resolve.texture_desc.type, gfx_texture_type_2d) << c.what;
			EXPECT_EQ(resolve.texture_desc.samples, 1u) << c.what;
			EXPECT_EQ(resolve.texture_desc.usage, rt | smp) << c.what;
			EXPECT_EQ(color.flag, 1) << c.what;
		}
		EXPECT_EQ(out.render_pass.sample_count, uint32_t(c.d.samples)) << c.what;
	}
}

using OGLBlitNode = frame_fixture;

TEST_F(OGLBlitNode, PreparesPipelinesOnlyWithAModuleAndPicksTheImagesKind)
{
	const struct
	{
		gfx_texture_type type;
		uint32_t value;
	} kinds[] = {{gfx_texture_type_2d_array, 3}, {gfx_texture_type_3d, 1}, {gfx_texture_type_cube, 2},
		{gfx_texture_type_2d, 0}, {gfx_texture_type_2d_msaa, 0}};
	for (const auto& k : kinds)
		EXPECT_EQ(OGL_blit_specialization(k.type), k.value) << k.type;
	// The rect type is the one kind whose value depends on the device: bucket 1 treats it like a
	// plain 2D image, bucket 2 gives it a value of its own.
	for (int bucket : {1, 2})
	{
		device.m_device_bucket = bucket;
		EXPECT_EQ(OGL_blit_specialization(gfx_texture_type_rect), bucket == 1 ? 0u : 4u);
	}

	auto module = gfx_object_handle<skv_test::fake_shader_module>::adopt(new skv_test::fake_shader_module(&device, "blit"));
	// The null module comes first: the node must still be built, but without a render pass
	// callback, so no pipeline is requested.
	for (gfx_shader_module* set : {static_cast<gfx_shader_module*>(nullptr), static_cast<gfx_shader_module*>(module.get())})
	{
		OGL_set_blit_module(set);
		OGL_graph_builder builder;
		uint32_t node = 0;
		// The node number is assigned inside the lambda and read right after the call, so the
		// lambda has to run before encode_subgraph returns.
		builder.encode_subgraph("main", false, nullptr, [&] {
			OGL_image_desc desc;
			desc.image_type = gfx_texture_type_cube;
			desc.format = gfx_render_surface_format::rgba8;
			desc.width = desc.height = 8;
			const uint32_t image = builder.add_image(desc, "image");
			const uint32_t target = builder.add_image(desc, "target");
			node = OGL_build_pixel_transfer_node(builder, image, target, al_blend);
		});
		const auto& callbacks = builder.m_nodes[node]->get_rp_callbacks();
		ASSERT_EQ(callbacks.size(), set ? 1u : 0u);
		if (!set)
			continue;
		auto group = UTL_continuation_group::create();
		gfx_render_pass pass(&device, "pass", gfx_rendering_pipeline_info(0x0300000000000000ull));
		// Calls the callback by hand, as the graph would once the pass is known. The cube image
		// must give specialization 2, and al_blend must arrive as the blend mode of the single
		// pipeline.
		callbacks[0].second(&pass, group.get());
		ASSERT_EQ(module->requests.size(), 1u);
		const auto& request = module->requests[0];
		EXPECT_EQ(request.specialization.specializations, std::vector<uint32_t>{2});
		ASSERT_EQ(request.pipelines.size(), 1u);
		EXPECT_EQ(request.pipelines[0].get(gfx_graphics_pipeline_desc::f_blend_mode), uint32_t(gfx_blend_blend));
		EXPECT_EQ(request.pipelines[0].get(gfx_graphics_pipeline_desc::f_primitive_type), uint32_t(gfx_prim_triangles));
		module->finish_builds();
	}
	// The module is set globally while its handle is a local of this test, so it is unset before
	// the handle releases it.
	OGL_set_blit_module(nullptr);
}

} // namespace
