#include <gtest/gtest.h>

#include <vector>

#include "core/gfx/gfx_queue.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"

namespace {

UTL_continuation note(std::vector<int>& log, int value)
{
	return UTL_make_continuation(ctx_inline, [&log, value] { log.push_back(value); });
}

} // namespace

TEST(GfxQueue, ClassesAcceptTheirTypes)
{
	EXPECT_EQ(gfx_queue(gfx_queue_class_generic).get_accepted_types(), 14u);
	EXPECT_EQ(gfx_queue(gfx_queue_class_async_compute).get_accepted_types(), 8u);
	EXPECT_EQ(gfx_queue(gfx_queue_class_transfer).get_accepted_types(), 2u);
}

TEST(GfxQueue, GenerationsRetireInOrder)
{
	gfx_queue queue(gfx_queue_class_generic);
	std::vector<int> ran;
	auto first = make_handle<skv_test::fake_command_buffer>(&queue);
	auto second = make_handle<skv_test::fake_command_buffer>(&queue);
	EXPECT_EQ(first->get_generation(), ~uint64_t(0));
	first->begin();
	EXPECT_EQ(first->get_generation(), 1u);
	EXPECT_EQ(first->get_state(), gfx_cb_recording);
	EXPECT_EQ(first->get_ref_count(), 2);  // the queue holds it while in flight
	second->begin();
	EXPECT_EQ(second->get_generation(), 2u);

	queue.add_generation_callback(0, note(ran, 0));
	EXPECT_EQ(ran, std::vector<int>{0});
	queue.add_generation_callback(1, note(ran, 1));
	queue.add_generation_callback(2, note(ran, 2));
	queue.add_generation_callback(2, note(ran, 22));
	queue.add_generation_callback(3, note(ran, 3));

	EXPECT_EQ(first->end(), gfx_cb_recording);
	second->end();
	first->submit();
	second->submit();
	EXPECT_TRUE(queue.has_executing_buffers());

	// The second completes first: nothing retires behind the first.
	second->complete();
	queue.complete_inflight_buffers();
	EXPECT_EQ(queue.get_committed_generation(), 0u);
	EXPECT_EQ(ran, std::vector<int>{0});
	EXPECT_TRUE(queue.has_executing_buffers());

	first->complete();
	queue.complete_inflight_buffers();
	EXPECT_EQ(queue.get_committed_generation(), 2u);
	EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 22}));
	EXPECT_EQ(first->get_ref_count(), 1);
	EXPECT_EQ(second->get_ref_count(), 1);
	EXPECT_FALSE(queue.has_executing_buffers());

	// Reusing a command buffer gives it the next generation.
	first->begin();
	EXPECT_EQ(first->get_generation(), 3u);
	first->end();
	first->complete();
	queue.complete_inflight_buffers();
	EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 22, 3}));
}

TEST(GfxCommandBuffer, BeginResetsRenderStateAndSubmitSignals)
{
	gfx_queue queue(gfx_queue_class_generic);
	skv_test::fake_command_buffer cb(&queue);
	EXPECT_EQ(cb.get_state(), gfx_cb_initial);
	EXPECT_EQ(cb.pipeline_desc().value, 0x1E0000u);
	bool submitted = false;
	cb.add_submit_continuation(UTL_make_continuation(ctx_inline, [&] { submitted = true; }));
	cb.begin();
	EXPECT_EQ(cb.pipeline_desc().value, 0x1E0033u);
	EXPECT_EQ(cb.syncs, 1);
	EXPECT_FALSE(cb.in_render_pass());
	EXPECT_EQ(cb.end(), gfx_cb_recording);
	EXPECT_EQ(cb.get_state(), gfx_cb_ended);
	EXPECT_FALSE(submitted);
	cb.submit();
	EXPECT_TRUE(submitted);
	cb.complete();
	queue.complete_inflight_buffers();
}

TEST(GfxQueueDeathTest, OutOfOrderGenerationEndsTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			gfx_queue queue(gfx_queue_class_generic);
			auto cb = make_handle<skv_test::fake_command_buffer>(&queue);
			cb->begin();
			cb->begin();  // tracked twice: generations 1 and 2 for one buffer
			cb->complete();
			queue.complete_inflight_buffers();
		},
		"next == committed \\+ 1");
}
