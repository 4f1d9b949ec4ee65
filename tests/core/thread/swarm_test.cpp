// Pool barrier, swarm and worker-thread set.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sched.h>
#include <vector>

#include "core/thread/UTL_swarm.h"
#include "core/types/UTL_stat.h"
#include "core/types/profiler.h"
#include "kit/frame_loop.h"
#include "kit/tunable.h"

using skv_test::frame_loop;

namespace {

// A swarm task that counts its runs; deleted by the pool machinery after running.
struct counting_task : UTL_pool_task
{
	std::atomic<int>* runs;
	std::atomic<int>* alive;
	int spin;
	counting_task(std::atomic<int>* r, std::atomic<int>* a, int s) : runs(r), alive(a), spin(s) { ++*alive; }
	~counting_task() override { --*alive; }
	int do_it() override
	{
		for (int i = 0; i < spin; ++i)
			sched_yield();
		++*runs;
		return 1;
	}
};

} // namespace

TEST(PoolBarrier, HoldsEveryWorkerIncludingRealtimeUntilRestart)
{
	frame_loop loop(5, 2);
	UTL_threadpool_barrier barrier(loop.pool(), "barrier");
	barrier.halt_pool_start();
	barrier.halt_pool_finish();	// hangs unless the realtime workers took copies too

	std::atomic<int> ran{0};
	UTL_run_continuation(ctx_pool_background, [&] { ran++; });
	UTL_run_continuation(ctx_pool_realtime, [&] { ran++; });
	for (int i = 0; i < 2000; ++i)
		sched_yield();
	EXPECT_EQ(ran, 0);
	EXPECT_TRUE(loop.pool()->is_loading());

	barrier.restart_pool();
	EXPECT_FALSE(loop.pool()->is_loading());
	ASSERT_TRUE(frame_loop::wait_pool_idle());
	EXPECT_EQ(ran, 2);
}

TEST(Swarm, RunsEveryTaskOnceAndIsSafeToDestroyAtOnce)
{
	frame_loop loop(5, 2);
	const float waited = s_stat_thread_sync_wait.m_value;
	std::atomic<int> alive{0};
	for (int round = 0; round < 30; ++round)
	{
		std::atomic<int> runs{0};
		{
			auto swarm = std::make_unique<UTL_threadpool_swarm>("swarm");
			for (int i = 0; i < 100; ++i)
				swarm->add_task(new counting_task(&runs, &alive, i % 7));
			swarm->launch_workers(loop.pool(), UTL_threadpool::prio_background);
			EXPECT_EQ(swarm->workers_launched(), 7);
			swarm->help_and_wait();
			EXPECT_EQ(runs, 100);
			EXPECT_EQ(alive, 0);
			EXPECT_EQ(swarm->tasks_added(), 0);
			EXPECT_EQ(swarm->workers_launched(), 0);
		}	// worker copies may still be on their way out (AddressSanitizer watches)
	}
	EXPECT_GE(s_stat_thread_sync_wait.m_value, waited);
	ASSERT_TRUE(frame_loop::wait_pool_idle());
}

TEST(Swarm, ReusedSwarmAndEmptySwarm)
{
	frame_loop loop(3, 1);
	UTL_threadpool_swarm swarm("reuse");
	swarm.help_and_wait();	// nothing added, nothing launched
	swarm.launch_workers(loop.pool(), UTL_threadpool::prio_background_first);
	swarm.help_and_wait();	// launched but no tasks

	std::atomic<int> runs{0}, alive{0};
	for (int round = 1; round <= 5; ++round)
	{
		for (int i = 0; i < 10; ++i)
			swarm.add_task(new counting_task(&runs, &alive, 0));
		swarm.launch_workers(loop.pool(), UTL_threadpool::prio_background);
		swarm.help_and_wait();
		EXPECT_EQ(runs, 10 * round);
	}
	ASSERT_TRUE(frame_loop::wait_pool_idle());
}

// A pool without workers gets no copies: the launching thread runs every task itself.
TEST(Swarm, PoolWithoutWorkersLeavesTheTasksToTheLauncher)
{
	UTL_threadpool pool(0, 0, 1);
	std::atomic<int> runs{0}, alive{0};
	UTL_threadpool_swarm swarm("alone");
	for (int i = 0; i < 5; ++i)
		swarm.add_task(new counting_task(&runs, &alive, 0));
	swarm.launch_workers(&pool, UTL_threadpool::prio_background);
	EXPECT_EQ(swarm.workers_launched(), 0);
	EXPECT_TRUE(pool.empty());
	swarm.help_and_wait();
	EXPECT_EQ(runs, 5);
	EXPECT_EQ(alive, 0);
}

// While the profiler records, the launch is one "swarm" event of the launching thread, closed
// when the wait ends, and every task run is a "task" event under its debug name. The recording is
// read after the swarm and its tasks are gone: the names must outlive them.
TEST(Swarm, ProfilerSeesTheLaunchAndEachPoolTask)
{
	frame_loop loop(2, 1);
	pfx_init_thread(64);
	pfx_clear_recording();
	pfx_start_recording(nullptr, nullptr);
	std::atomic<int> runs{0}, alive{0};
	const void* launched = nullptr;
	{
		UTL_threadpool_swarm swarm("recorded");
		launched = &swarm;
		for (int i = 0; i < 20; ++i)
			swarm.add_task(new counting_task(&runs, &alive, 50));
		swarm.launch_workers(loop.pool(), UTL_threadpool::prio_background);
		swarm.help_and_wait();
	}
	ASSERT_TRUE(frame_loop::wait_pool_idle());
	pfx_stop_recording();

	int launches = 0, copies = 0, tasks = 0;
	std::vector<pfx_record_buffer*> buffers;
	pfx_get_recording(buffers);
	for (const pfx_record_buffer* b : buffers)
		for (int i = 0; i < b->count; ++i)
		{
			const pfx_record_event& e = b->events()[i];
			if (e.event_class != pfx_class_start)
				continue;
			if (e.event_type == pfx_type_swarm && std::string(e.name) == "recorded")
			{
				// Launch (linked to its end) or a worker copy of the swarm.
				const auto* end = static_cast<const pfx_record_event*>(e.object);
				if (end && end->event_class == pfx_class_end && end->object == launched)
					++launches;
				else
					++copies;
			}
			else if (e.event_type == pfx_type_task && std::string(e.name) == "UTL_pool_task")
				++tasks;
		}
	pfx_clear_recording();
	EXPECT_EQ(launches, 1);
	EXPECT_LE(copies, 3);
	EXPECT_EQ(tasks, 20);
	EXPECT_EQ(runs, 20);
}

TEST(Swarm, WaitingForWorkersCollectsEveryCopy)
{
	frame_loop loop(4, 2);
	skv_test::scoped_tunable wait("time/wait_workers", 1.0f);
	std::atomic<int> runs{0}, alive{0};
	UTL_threadpool_swarm swarm("wait workers");
	for (int i = 0; i < 20; ++i)
		swarm.add_task(new counting_task(&runs, &alive, 3));
	swarm.launch_workers(loop.pool(), UTL_threadpool::prio_background);
	swarm.help_and_wait();
	EXPECT_EQ(runs, 20);
	// Every copy reported: only the copies' own return to the pool may still be in flight.
	ASSERT_TRUE(frame_loop::wait_pool_idle());
}

namespace {

struct echo_task : UTL_work_task
{
	std::atomic<unsigned long> ran_on{0};
	void do_work() override { ran_on = UTL_get_current_thread(); }
	void retire_work() override {}
};

} // namespace

TEST(WorkerThreads, SlotsFreeOnlyWhenFinishedTasksAreCollected)
{
	std::vector<echo_task> tasks(6);
	{
		UTL_worker_threads set(2, 4);
		EXPECT_EQ(set.wait_retired_tasks(), nullptr);	// nothing in flight: at once
		for (int i = 0; i < 4; ++i)
		{
			EXPECT_TRUE(set.has_free_slot());
			set.enqueue_task(&tasks[i]);
		}
		EXPECT_FALSE(set.has_free_slot());
		EXPECT_EQ(set.count_total_tasks(), 4);

		UTL_work_task* done = set.wait_retired_tasks();
		ASSERT_NE(done, nullptr);
		EXPECT_TRUE(set.has_free_slot());
		EXPECT_EQ(set.count_total_tasks(), 3);
		set.enqueue_task(&tasks[4]);

		std::vector<UTL_work_task*> collected{done};
		while (set.count_total_tasks() > 0)
			if (UTL_work_task* t = set.check_retired_tasks())
				collected.push_back(t);
			else
				sched_yield();
		EXPECT_EQ(collected.size(), 5u);
		EXPECT_EQ(set.check_retired_tasks(), nullptr);
		set.enqueue_task(&tasks[5]);	// still queued or running when the set ends: joined cleanly
	}
	for (int i = 0; i < 5; ++i)
	{
		EXPECT_NE(tasks[i].ran_on, 0u);
		EXPECT_NE(tasks[i].ran_on, UTL_get_current_thread());
	}
}
