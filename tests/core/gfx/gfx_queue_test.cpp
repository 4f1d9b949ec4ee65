/*
 * Checks how a gfx_queue numbers command buffers and retires them. A buffer takes the next
 * generation in begin and is held by the queue until complete_inflight_buffers finds it complete
 * with nothing unfinished ahead of it. Retiring moves the committed generation forward and runs
 * the callbacks that have become due. The file also replaces operator new for the whole program,
 * so that one test can count allocations made during a retire.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "core/gfx/gfx_queue.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"

// Counts the calling thread's calls of operator new while a counter is set; the allocation itself
// is left to the operator this one replaces (the sanitizer's or the library's).
thread_local int* t_gfx_queue_news = nullptr;

void* operator new(std::size_t n)
{
	// _Znwm is the mangled name of operator new taking an unsigned long. RTLD_NEXT finds the
	// definition after this one, and the static keeps the lookup to the first call.
	static auto* const next = reinterpret_cast<void* (*)(std::size_t)>(dlsym(RTLD_NEXT, "_Znwm"));
	if (t_gfx_queue_news)
		++*t_gfx_queue_news;
	return next(n);
}

namespace {

UTL_continuation note(std::vector<int>& log, int value)
{
	// The log is captured by reference and has to outlive the continuation. Running inline means
	// the value is there as soon as the triggering call returns.
	return UTL_make_continuation(ctx_inline, [&log, value] { log.push_back(value); });
}

} // namespace

TEST(GfxQueue, ClassesAcceptTheirTypes)
{
	// The accepted types form a bit mask: 14 is 8 + 4 + 2, so the generic class covers what the
	// other two accept.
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
	// All bits set stands for no generation until begin assigns one.
	EXPECT_EQ(first->get_generation(), ~uint64_t(0));
	first->begin();
	EXPECT_EQ(first->get_generation(), 1u);
	EXPECT_EQ(first->get_state(), gfx_cb_recording);
	EXPECT_EQ(first->get_ref_count(), 2);  // the queue holds it while in flight
	second->begin();
	EXPECT_EQ(second->get_generation(), 2u);

	// The committed generation starts at 0, so this callback is already due and runs within the
	// call.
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
	// One call retires both buffers, since the second was only waiting for the first. The callback
	// for generation 3 stays queued.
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

TEST(GfxQueue, RetiringUpToEightDueCallbacksAllocatesNothing)
{
	for (const int due : {1, 8, 9})
	{
		gfx_queue queue(gfx_queue_class_generic);
		std::vector<gfx_object_handle<skv_test::fake_command_buffer>> cbs;
		// Makes one buffer more than will complete, so that one callback is not yet due.
		for (int i = 0; i <= due; ++i)
		{
			cbs.push_back(make_handle<skv_test::fake_command_buffer>(&queue));
			cbs.back()->begin();
			cbs.back()->end();
		}
		std::vector<int> ran;
		// Without the reserve, the push_back calls inside the callbacks would count as allocations
		// of the retire.
		ran.reserve(size_t(due) + 1);
		// Added from the highest generation down, so that the order of adding differs from the
		// order of generations. With 8 due, 9 is added first and stays, and the rest run as 8 down
		// to 1.
		for (int g = due + 1; g >= 1; --g)
			queue.add_generation_callback(uint64_t(g), note(ran, g));
		for (int i = 0; i < due; ++i)
			cbs[size_t(i)]->complete();

		int news = 0;
		t_gfx_queue_news = &news;
		queue.complete_inflight_buffers();
		// Cleared before the checks below, which may allocate on this thread themselves.
		t_gfx_queue_news = nullptr;
		if (due <= 8)
		{
			EXPECT_EQ(news, 0) << due << " due";
		}
		// Due entries run in the order they were added; the one not yet due stays.
		std::vector<int> want;
		for (int g = due; g >= 1; --g)
			want.push_back(g);
		EXPECT_EQ(ran, want) << due << " due";
		cbs.back()->complete();
		queue.complete_inflight_buffers();
		EXPECT_EQ(ran.back(), due + 1);
	}
}

TEST(GfxCommandBuffer, BeginResetsRenderStateAndSubmitSignals)
{
	gfx_queue queue(gfx_queue_class_generic);
	skv_test::fake_command_buffer cb(&queue);
	EXPECT_EQ(cb.get_state(), gfx_cb_initial);
	EXPECT_EQ(cb.pipeline_desc().value, 0x1E0000u);
	bool submitted = false;
	// Added before begin, so it has to survive the reset there; end must not run it, only submit.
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
	// The buffer lives on the stack, so the queue has to retire it and drop its reference before
	// the scope ends.
	cb.complete();
	queue.complete_inflight_buffers();
}

TEST(GfxQueueDeathTest, OutOfOrderGenerationEndsTheProcess)
{
	// Nothing has retired in the child, so the committed generation is 0 and the first buffer to
	// retire has to carry 1.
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

// A retire whose committed generation moves while it walks the in-flight list, as a second
// retire of the queue bypassing its lock would, ends the process.
class gfx_queue_raced : public gfx_queue
{
public:
	using gfx_queue::gfx_queue;
	void bump() { m_committed_generation.store(7); }
};

// The retire asks each buffer for its state, which makes get_state a place to change the
// generation in the middle of the walk, on one thread and without timing.
class gfx_raced_command_buffer : public skv_test::fake_command_buffer
{
public:
	using fake_command_buffer::fake_command_buffer;
	int32_t get_state() const override
	{
		// The cast holds only for buffers created on a gfx_queue_raced.
		static_cast<gfx_queue_raced*>(get_queue())->bump();
		return fake_command_buffer::get_state();
	}
};

TEST(GfxQueueDeathTest, AGenerationChangedDuringARetireEndsTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			gfx_queue_raced queue(gfx_queue_class_generic);
			auto cb = make_handle<gfx_raced_command_buffer>(&queue);
			cb->begin();
			cb->complete();
			queue.complete_inflight_buffers();
		},
		"Queue generation changed under us, what happened\\?");
}
