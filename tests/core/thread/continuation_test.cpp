/*
 * Checks how continuations are run, handed over and dropped. A continuation packs a target and an
 * execution context into one word; an event holds it until signal, then runs it inline or posts it
 * to the pool or the main run loop. A group completes when the last reference to it goes, be it a
 * handle or a continuation. The other tests cover shared cancel flags, counted handles and the
 * misuse that stops the program.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "kit/death.h"
#include "kit/frame_loop.h"

using skv_test::frame_loop;

namespace {

// Appends its tag to a shared record when run.
UTL_continuation recorder(std::vector<int>& out, int tag, execution_context ctx = ctx_inline)
{
	return UTL_make_continuation(ctx, [&out, tag] { out.push_back(tag); });
}

} // namespace

TEST(Continuation, WordKeepsPointerAndContext)
{
	// The eight contexts share the word with the pointer, in the three low bits that an address
	// aligned to 8 leaves zero; hence the alignas.
	alignas(8) static resume_base target{[](resume_base*) {}};
	for (int ctx = 0; ctx < 8; ++ctx)
	{
		UTL_continuation c(&target, execution_context(ctx));
		EXPECT_EQ(c.target(), &target);
		EXPECT_EQ(int(c.context()), ctx);

		// Moving leaves the context bits behind, nothing else.
		UTL_continuation moved(std::move(c));
		EXPECT_TRUE(c.empty());
		EXPECT_EQ(int(c.context()), ctx);
		EXPECT_EQ(moved.target(), &target);
	}
	// After no_op a call is allowed and does nothing, whereas calling a plain empty continuation
	// stops the program.
	UTL_continuation c;
	c.no_op();
	c.call();
	EXPECT_EQ(c.word(), 0u);

	UTL_continuation none((UTL_continuation_group*)nullptr);
	EXPECT_TRUE(none.empty());
}

TEST(Continuation, ContextsSixAndSevenGoNowhere)
{
	std::vector<int> ran;
	for (int ctx : {6, 7})
	{
		auto* w = new lambda_wrapper<std::function<void()>>([&ran] { ran.push_back(1); });
		UTL_continuation(w, execution_context(ctx)).call();
		EXPECT_TRUE(ran.empty());
		// For these contexts call neither runs nor frees the wrapper, so the test still owns it.
		delete w;
	}
}

TEST(Continuable, SignalDispatchesInOrderAndLateAdditionsRunAtOnce)
{
	std::vector<int> ran;
	UTL_continuable c;
	c.add_continuation(recorder(ran, 1));
	c.add_continuation(recorder(ran, 2));
	EXPECT_TRUE(ran.empty());
	c.signal();
	EXPECT_EQ(ran, (std::vector<int>{1, 2}));

	UTL_continuation late = recorder(ran, 3);
	c.add_continuation(std::move(late));
	EXPECT_TRUE(late.empty());
	EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

	// After unsignal only what is added later waits for the next signal.
	c.unsignal();
	c.add_continuation(recorder(ran, 4));
	c.add_continuation(recorder(ran, 5));
	EXPECT_EQ(ran.size(), 3u);
	c.signal();
	EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(Continuable, InlineContinuationMayReenterTheSameEvent)
{
	std::vector<int> ran;
	UTL_continuable c;
	// The event has to count as signalled before its continuations run, and its list must tolerate
	// changes meanwhile: 2 runs nested inside this lambda, while 3 stays queued. The unsignal also
	// makes the second signal legal.
	c.add_continuation(UTL_make_continuation(ctx_inline, [&] {
		ran.push_back(1);
		c.add_continuation(recorder(ran, 2));  // already signalled: runs at once
		c.unsignal();
		c.add_continuation(recorder(ran, 3));  // waits for the next signal
	}));
	c.signal();
	EXPECT_EQ(ran, (std::vector<int>{1, 2}));
	c.signal();
	EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(Continuable, PoolAndRunloopContextsArePosted)
{
	frame_loop loop(1, 1);
	std::atomic<int> pool_ran{0};
	std::vector<int> main_ran;
	UTL_continuable c;
	c.signal();
	c.add_continuation(UTL_make_continuation(ctx_pool_background, [&] { pool_ran++; }));
	UTL_continuation to_main = recorder(main_ran, 7, ctx_main_runloop);
	c.add_continuation(std::move(to_main));
	EXPECT_EQ(to_main.word(), 0u);  // taken whole, context bits included
	EXPECT_TRUE(main_ran.empty());  // waits for the run loop
	EXPECT_EQ(s_runloop_depth.load(), 1);
	EXPECT_TRUE(loop.frames_until([&] { return pool_ran == 1 && main_ran.size() == 1; }));
}

TEST(ContinuationGroup, CompletesOnceWhenCreatorAndEveryContinuationAreDone)
{
	std::vector<int> ran;
	auto group = UTL_continuation_group::create();
	group->add_continuation(recorder(ran, 1));
	UTL_continuation a(group);
	UTL_continuation b(group);
	// One for the handle and one for each continuation. The count then falls to 2 after reset, 1
	// after a and 0 after b, and reaching 0 completes the group.
	EXPECT_EQ(group->ref_count(), 3);
	group.reset();  // the creator lets go first
	a.call();
	EXPECT_TRUE(ran.empty());
	b.call();  // the last reference completes the group on this thread
	EXPECT_EQ(ran, (std::vector<int>{1}));
}

TEST(ContinuationGroup, HandleCopiesHoldTheGroupToo)
{
	std::vector<int> ran;
	auto group = UTL_continuation_group::create();
	group->add_continuation(recorder(ran, 1));
	auto copy = group;
	group.reset();
	EXPECT_TRUE(ran.empty());
	copy.reset();
	EXPECT_EQ(ran.size(), 1u);
}

TEST(CancelRequest, SharedFlagSeenThroughEveryHandle)
{
	auto a = UTL_cancel_request::make_handle();
	auto b = a;
	EXPECT_FALSE(b->is_cancelled());
	std::thread t([h = a] { h->request_cancel(); });
	t.join();
	EXPECT_TRUE(b->is_cancelled());
}

TEST(CountedHandle, MakeHandleConstructsWithItsArgumentsAndDeletesOnce)
{
	struct counted : UTL_counted<counted>
	{
		// Takes gone by reference, so the destructor's count lands in the test's variable; a copy
		// made on the way through make_handle would leave that at 0.
		counted(int v, int& gone) : value(v), gone(gone) {}
		~counted() { ++gone; }
		int value;
		int& gone;
	};
	int gone = 0;
	{
		auto h = UTL_counted_handle<counted>::make_handle(7, gone);
		EXPECT_EQ(h->value, 7);
		EXPECT_EQ(h->ref_count(), 1);
		auto copy = h;
		EXPECT_EQ(h->ref_count(), 2);
	}
	EXPECT_EQ(gone, 1);
}

TEST(ContinuationDeath, CallerErrorsStopTheProgram)
{
	// Runs each death statement in a freshly started test program instead of a bare fork, which
	// matters once other threads exist. Alerts go to stderr because that is the stream
	// EXPECT_DEATH matches.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			UTL_continuation c;
			c.call();
		},
		"Call of an empty continuation");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			UTL_continuable c;
			c.signal();
			c.signal();
		},
		"Assertion failed\n.*m_done_flag == false\n.*UTL_continuation:120");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			UTL_continuable c;
			c.add_continuation(UTL_continuation());
		},
		"An empty continuation cannot wait");
}

TEST(Continuable, DestroyedWithWaitingContinuationsDropsThemQuietly)
{
	skv_test::log_capture log;
	static int runs = 0;
	// The lambda captures nothing, so its counter has to be static. The target is static too, so
	// dropping the continuations must not free it.
	alignas(8) static resume_base target{[](resume_base*) { ++runs; }};
	{
		UTL_continuable c;
		c.add_continuation(UTL_continuation(&target, ctx_inline));
		c.add_continuation(UTL_continuation(&target, ctx_inline));
	}
	EXPECT_EQ(runs, 0);
	EXPECT_EQ(log.text(), "");
}
