/*
 * Checks the state that a command buffer keeps while a pass is recorded: the begin records and
 * markers, the snapshots that can be put back, and the render area that viewports and scissors
 * must fit into. A shared fixture supplies a fake device, a 100 x 50 framebuffer and a buffer, and
 * finishes whatever was begun. Checks that end the process run in child processes, where the alert
 * text on stderr is matched. The last tests look at where the barrier lists are stored and, at
 * compile time, at the value types.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "core/OGL/OGL_context.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_queue.h"
#include "core/types/UTL_stat.h"
#include "kit/death.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"

namespace {

struct pass_fixture : testing::Test
{
	// Declared first and so destroyed last: the pass, the framebuffer and the command buffer are
	// all given its address.
	skv_test::fake_device device;
	gfx_render_pass render_pass{&device, "main pass", 0x0100000000000010ull};
	skv_test::fake_framebuffer framebuffer{&device, "scene", gfx_rect{0, 0, 100, 50}};
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};

	// Resets the buffer into the pass over the whole 100 x 50 framebuffer; its description.
	gfx_render_pass_begin_desc reset_into_whole_area()
	{
		gfx_render_pass_begin_desc desc;
		desc.width = 100;
		desc.height = 50;
		cb.reset_render_pass(&render_pass, &framebuffer, desc);
		return desc;
	}

	~pass_fixture() override
	{
		// A buffer that left the initial state is completed, and the queue then completes its
		// in-flight buffers, before the members are destroyed. An untouched buffer has nothing to
		// complete and skips this.
		if (cb.get_state() != gfx_cb_initial)
		{
			cb.complete();
			device.get_root_queue()->complete_inflight_buffers();
		}
	}
};

// Two names for one fixture. GoogleTest runs suites whose name ends in DeathTest ahead of the
// others, before those can start threads.
typedef pass_fixture GfxCommandBufferPass;
typedef pass_fixture GfxCommandBufferPassDeathTest;

} // namespace

TEST_F(GfxCommandBufferPass, BeginSetsDefaultsAndEndReturnsThePreviousState)
{
	cb.begin();
	EXPECT_EQ(cb.get_state(), gfx_cb_recording);
	auto s = cb.get_command_buffer_state();
	EXPECT_TRUE(s->blend_enabled);
	EXPECT_TRUE(s->cull_enabled);
	EXPECT_FALSE(s->scissor_enabled);
	EXPECT_EQ(s->pipeline_desc.value, 0x1E0033u);
	// end() returns the state it found, not the one it sets, so recording comes back while the
	// buffer is already ended.
	EXPECT_EQ(cb.end(), gfx_cb_recording);
	EXPECT_EQ(cb.get_state(), gfx_cb_ended);
	EXPECT_EQ(cb.get_capabilities(), static_cast<gfx_device_capabilities*>(&device));
	// A buffer made without a device has no capabilities to offer.
	EXPECT_EQ(skv_test::fake_command_buffer(device.get_root_queue()).get_capabilities(), nullptr);
}

TEST_F(GfxCommandBufferPass, BeginRenderPassRecord)
{
	UTL_stat* passes = UTL_stat::find("gfx/stat/num_render_passes");
	ASSERT_NE(passes, nullptr);
	// The counter is found by name and can already hold passes from other tests, so the increase
	// is measured, not the value.
	const float before = passes->m_value;

	gfx_render_pass_begin_desc desc;
	// A width of 0 makes the area zero, so both sides are taken from the framebuffer: the height
	// becomes 50 and the 30 is dropped.
	desc.width = 0;
	desc.height = 30;
	desc.mode = 2;
	cb.will_begin_render_pass("scene pass", desc);
	EXPECT_EQ(passes->m_value, before + 1.0f);
	EXPECT_EQ(cb.get_pass_name(), "scene pass");
	// 31 + 9 = 40 characters. The record keeps the first 31, while the debug marker gets the whole
	// name.
	const std::string forty = std::string(31, 'a') + "bcdefghij";
	cb.begin_render_pass(&render_pass, &framebuffer, desc, forty);
	ASSERT_EQ(cb.opcodes(), std::vector<uint8_t>{gfx_op_begin_render_pass});
	const auto rec = cb.record<gfx_command_begin_render_pass>(0);
	EXPECT_EQ(rec.render_pass, &render_pass);
	EXPECT_EQ(rec.framebuffer, &framebuffer);
	EXPECT_EQ(rec.desc.width, 100u);  // a zero-area pass covers the framebuffer
	EXPECT_EQ(rec.desc.height, 50u);
	EXPECT_EQ(rec.mode, 2);
	EXPECT_EQ(std::string(rec.name.text), std::string(31, 'a'));
	// Follows from the mode: 2 makes the pass resumable, and the second pass, with mode 0, is not.
	EXPECT_TRUE(cb.is_resumable());
	EXPECT_EQ(cb.markers, std::vector<std::string>{"push " + forty});

	// Neither side is 0 now, so 64 x 30 is kept as asked.
	desc.width = 64;
	desc.mode = 0;
	cb.begin_render_pass(&render_pass, &framebuffer, desc, "small");
	EXPECT_EQ(cb.record<gfx_command_begin_render_pass>(1).desc.width, 64u);
	EXPECT_EQ(cb.record<gfx_command_begin_render_pass>(1).desc.height, 30u);
	EXPECT_FALSE(cb.is_resumable());
}

TEST_F(GfxCommandBufferPass, ResetRenderPassAndSnapshots)
{
	skv_test::drawing_state ogl;
	// Known values that differ from what the reset writes, so that the -999 and the flag seen
	// below must come from it.
	ogl->flags = 0;
	ogl->scissor_l = 5;
	gfx_render_pass_begin_desc desc;
	desc.width = 80;
	desc.height = 40;
	cb.reset_render_pass(&render_pass, &framebuffer, desc);
	EXPECT_TRUE(cb.in_render_pass());
	EXPECT_EQ(cb.get_rendering_pipeline_info(), 0x0100000000000010ull);
	// Viewport, scissor and render area all start out as the pass's 80 x 40, not as the
	// framebuffer's 100 x 50.
	EXPECT_EQ(cb.get_viewports(), (std::vector<gfx_viewport>{{0, 0, 80, 40, 0.0f, 1.0f}}));
	EXPECT_EQ(cb.get_scissors(), (std::vector<gfx_rect>{{0, 0, 80, 40}}));
	EXPECT_EQ(cb.get_render_area(), (gfx_rect{0, 0, 80, 40}));
	EXPECT_EQ(ogl->scissor_l, -999);
	EXPECT_EQ(ogl->scissor_t, -999);
	EXPECT_EQ(ogl->flags, 8u);

	// The second viewport and the enabled scissor come after the snapshot, so applying it has to
	// take both back.
	auto saved = cb.get_command_buffer_state();
	cb.viewports().push_back({1, 2, 3, 4, 0.5f, 0.6f});
	cb.set_scissor_enabled(true);
	cb.apply_command_buffer_state(saved.get());
	auto again = cb.get_command_buffer_state();
	EXPECT_EQ(again->viewports, saved->viewports);
	EXPECT_EQ(again->scissor_enabled, saved->scissor_enabled);
	EXPECT_EQ(again->render_pass, &render_pass);
	EXPECT_EQ(again->framebuffer, &framebuffer);
	EXPECT_EQ(again->pipeline_desc, saved->pipeline_desc);
}

TEST_F(GfxCommandBufferPass, BarriersAndCaptureAroundAComputePass)
{
	gfx_barrier_data barriers;
	barriers.shader_reads.push_back(nullptr);
	barriers.buffers.resize(2);
	cb.execute_barriers(std::move(barriers));
	ASSERT_EQ(cb.barriers.size(), 1u);
	EXPECT_EQ(cb.barriers[0].shader_reads.size(), 1u);
	EXPECT_EQ(cb.barriers[0].buffers.size(), 2u);

	// No capture armed: the producer is not even asked.
	bool asked = false;
	// The description is passed as a function so that it is built only when a capture wants it.
	cb.produce_frame_capture_data([&] {
		asked = true;
		return gfx_frame_capture_operation_desc{};
	});
	EXPECT_FALSE(asked);

	// Records what reaches the capture.
	struct recording_capture : gfx_generic_frame_capture
	{
		using gfx_generic_frame_capture::gfx_generic_frame_capture;
		void capture_data(gfx_command_buffer*, gfx_frame_capture_operation_desc&& desc) override
		{
			names.push_back(desc.name);
		}
		std::vector<std::string> names;
	};
	auto capture = make_handle<recording_capture>(&device, 0u);
	// Starting a frame with this capture is what arms it; from here on the producer is called.
	device.mark_start_of_frame(capture.get());
	// Sets the pass flags without recording anything, which is why the expected records hold an
	// end with no begin before it.
	cb.set_pass(false, true);
	cb.produce_frame_capture_data([&] {
		gfx_frame_capture_operation_desc d;
		d.kind = 1;
		d.name = "blur";
		return d;
	});
	// The open compute pass is closed and one named after the operation is opened, so that the
	// captured work has a pass of its own. The barrier record is left from the start of the test.
	EXPECT_EQ(cb.opcodes(), (std::vector<uint8_t>{gfx_op_execute_barriers, gfx_op_end_compute_pass,
								gfx_op_begin_compute_pass}));
	EXPECT_STREQ(cb.record<gfx_command_begin_compute_pass>(2).name.text, "blur");
	EXPECT_EQ(cb.markers, (std::vector<std::string>{"pop", "push blur"}));
	EXPECT_TRUE(cb.in_compute_pass());
	EXPECT_EQ(capture->names, (std::vector<std::string>{"blur"}));
	// Ends the frame while the capture handle is still in scope.
	device.mark_end_of_frame();
}

// A scissor past the area passes while scissoring is off, as does a viewport that fills the area
// exactly; the same scissor ends the process once scissoring is on. A failed check ends the
// process, so the passing checks run in a child that must reach its own clean exit.
TEST_F(GfxCommandBufferPassDeathTest, ScissorsAreNotCheckedWhileDisabled)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The threadsafe style runs the test again from its start in the child, so this set-up is
	// there as well.
	reset_into_whole_area();
	// 90 + 20 = 110, which is 10 past the area's width.
	cb.scissors().assign(1, gfx_rect{90, 0, 20, 10});
	cb.viewports().assign(1, gfx_viewport{0, 0, 100, 50, 0.0f, 1.0f});
	ASSERT_FALSE(cb.get_command_buffer_state()->scissor_enabled);
	EXPECT_EXIT(
		{
			skv_test::show_alerts_on_stderr();
			cb.validate_render_area();
			std::fputs("the area passed\n", stderr);
			std::_Exit(0);
		},
		testing::ExitedWithCode(0), "the area passed");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			cb.set_scissor_enabled(true);
			cb.validate_render_area();
		},
		"Scissors: x=90 y=0 width=20 height=10\n.*Scissor outside of render area!\n.*"
		"scissor.x \\+ scissor.width <= m_render_area.width");
}

TEST_F(GfxCommandBufferPassDeathTest, ResetInAPassAndViewportsOutsideTheAreaEndTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	gfx_render_pass_begin_desc desc = reset_into_whole_area();
	// Supplies the name that the report prints as Rendering=scene pass.
	cb.will_begin_render_pass("scene pass", desc);
	// reset_into_whole_area() has left the buffer in a render pass, where a reset is refused.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			cb.reset_state();
		},
		"m_in_render_pass == false");
	// One past the width is enough to fail. The report lists the viewport, the area, the
	// framebuffer and the pass ahead of the failed condition.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			cb.viewports().assign(1, gfx_viewport{0, 0, 101, 50, 0.0f, 1.0f});
			cb.validate_render_area();
		},
		"Viewport: x=0 y=0 width=101 height=50\n.*Rendering area: 100 x 50\n.*FBO=scene\n.*"
		"FBO x=0 y=0 width=100 height=50\n.*RP=main pass\n.*Rendering=scene pass\n.*"
		"Viewport outside of render area!\n.*viewport.x \\+ viewport.width <= m_render_area.width");
	// The x side fits, but 45 + 10 = 55 goes past the height of 50, so the height condition is the
	// one that fails.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			cb.set_scissor_enabled(true);
			cb.scissors().assign(1, gfx_rect{0, 45, 10, 10});
			cb.validate_render_area();
		},
		"Scissors: x=0 y=45 width=10 height=10\n.*Scissor outside of render area!\n.*"
		"scissor.y \\+ scissor.height <= m_render_area.height");
}

// Eight entries of every barrier list live in the record itself, without a heap allocation.
TEST(GfxBarrierData, EightEntriesOfEachListNeedNoAllocation)
{
	gfx_barrier_data b;
	// Exactly eight in each list, the most that has to fit inside the record.
	for (int i = 0; i < 8; ++i)
	{
		b.transitions.push_back({nullptr, 0});
		b.compute_reads.push_back(nullptr);
		b.storage_writes.push_back(nullptr);
		b.storage_read_writes.push_back(nullptr);
		b.shader_reads.push_back(nullptr);
		b.buffers.push_back(nullptr);
	}
	// True for an address within the bytes of b itself; storage on the heap lies outside that
	// range.
	const auto inside = [&](const void* p) {
		return p >= static_cast<const void*>(&b) && p < static_cast<const void*>(&b + 1);
	};
	EXPECT_TRUE(inside(b.transitions.data()));
	for (const void* list : {static_cast<const void*>(b.compute_reads.data()), static_cast<const void*>(b.storage_writes.data()),
			 static_cast<const void*>(b.storage_read_writes.data()), static_cast<const void*>(b.shader_reads.data()),
			 static_cast<const void*>(b.buffers.data())})
		EXPECT_TRUE(inside(list));
}

// The device layer's value types by the names its callers use.
TEST(GfxValueTypes, TheyHaveTheirNames)
{
	// Checked by the compiler: a renamed or resized type stops the build, not a running test.
	static_assert(std::is_same_v<decltype(gfx_rendering_attachment::store_action), gfx_store_action>);
	static_assert(std::is_same_v<decltype(gfx_binding_desc::type), gfx_binding_type>);
	static_assert(std::is_unsigned_v<gfx_pipeline_stage> && sizeof(gfx_pipeline_stage) == 4);
}
