#pragma once
// Companions of the thread pool for bulk work:
// - UTL_threadpool_barrier holds every pool worker at a known point and lets them go again;
// - UTL_threadpool_swarm runs a set of independent tasks on every worker, the launching thread
//   helping, and waits for all of them;
// - UTL_worker_threads is a small set of plain threads with a work queue and a queue of
//   finished tasks that the owner collects.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/types/UTL_thread.h"
#include "core/thread/UTL_threadpool.h"

struct pfx_record_event;
class UTL_stat;

// Seconds the launching threads of swarms spent waiting; and the switch that makes every
// swarm also wait for each worker copy to report.
extern UTL_stat s_stat_thread_sync_wait;
extern UTL_stat s_stat_wait_workers;

class UTL_threadpool_barrier : public UTL_pool_task
{
public:
	UTL_threadpool_barrier(UTL_threadpool* pool, const char* name);
	~UTL_threadpool_barrier() override;

	// Lets the realtime workers take background work and posts one copy per worker in front
	// of the background queue.
	void halt_pool_start();
	// Returns when every worker is held inside the barrier.
	void halt_pool_finish();
	// Lets every worker go and returns when all have left the barrier.
	void restart_pool();

	int do_it() override;
	const char* get_debug_name() override { return m_name; }
	bool is_group_task() const override { return true; }

private:
	UTL_semaphore* m_release = nullptr;
	UTL_semaphore* m_arrival = nullptr;
	UTL_threadpool* m_pool;
	const char* m_name;
	int m_held = 0;	// workers posted for, between halt_pool_start and restart_pool
};

class UTL_threadpool_swarm : public UTL_pool_task
{
public:
	explicit UTL_threadpool_swarm(const std::string& name);
	~UTL_threadpool_swarm() override;

	// Queues a task (run through its resume function: do_it, deleted when that returns
	// non-zero). Tasks may be added before or after launching.
	void add_task(UTL_pool_task* t);
	// Posts one worker copy per pool worker.
	void launch_workers(UTL_threadpool* pool, UTL_threadpool::priority p);
	// Runs tasks on this thread too and returns when every task added has finished. Worker
	// copies that are still on their way out (or never got to run) work on a shared state of
	// their own, so the swarm may be reused or destroyed as soon as this returns.
	void help_and_wait();

	// Runs queued tasks until none is left; returns 0 (the swarm is not deleted).
	int do_it() override;
	const char* get_debug_name() override { return m_name.c_str(); }
	bool is_group_task() const override { return true; }

	int tasks_added() const { return m_added; }
	int workers_launched() const { return m_launched; }

	struct shared;	// the task queue and semaphores the worker copies use

private:
	shared* state();

	std::string m_name;
	int m_launched = 0;
	int m_added = 0;
	shared* m_shared = nullptr;
	pfx_record_event* m_event = nullptr;
};

class UTL_work_task
{
public:
	virtual ~UTL_work_task() {}
	// The work, on one of the set's threads.
	virtual void do_work() = 0;
	// For the owner's own bookkeeping; the worker set never calls it.
	virtual void retire_work() = 0;
};

class UTL_worker_threads
{
public:
	UTL_worker_threads(int n_threads, int max_tasks);
	// Ends and joins every thread; tasks queued before are run first.
	~UTL_worker_threads();
	UTL_worker_threads(const UTL_worker_threads&) = delete;
	UTL_worker_threads& operator=(const UTL_worker_threads&) = delete;

	void enqueue_task(UTL_work_task* t);
	bool has_free_slot() const { return m_in_flight < m_max_tasks; }
	int count_total_tasks() const { return m_in_flight; }
	// A finished task, or null when none is waiting.
	UTL_work_task* check_retired_tasks();
	// Waits for a finished task; null at once when nothing is in flight.
	UTL_work_task* wait_retired_tasks();

private:
	static void* thread_func(void* arg);

	UTL_message_queue<void*>* m_work;
	UTL_message_queue<void*>* m_finished;
	int m_max_tasks;
	int m_in_flight = 0;
	std::vector<unsigned long> m_threads;
	std::vector<unsigned long> m_threads2;
	std::vector<unsigned long> m_threads3;
};
