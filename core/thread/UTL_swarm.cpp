// Pool barrier, swarm and worker-thread set.
#include "core/thread/UTL_swarm.h"

#include "core/types/UTL_stat.h"
#include "core/types/profiler.h"
#include "core/thread/app_threads.h"

UTL_stat s_stat_thread_sync_wait("time/thread_sync_wait", UTL_stat_wait_time, 0.0f);
UTL_stat s_stat_wait_workers("time/wait_workers", UTL_stat_tunable, 0.0f);

namespace {

constexpr int k_wait_slice_ms = 5000;

// Alerts of workers are shown only by the main thread.
void report_worker_exceptions()
{
	// The argument 0 asks for quitting alerts alone; warnings from workers stay queued for a later
	// check.
	if (THREAD_is_main_thread())
		THREAD_check_exception(0);
}

// Takes one unit, waiting 5 s at a time and reporting worker alerts between the waits.
void take_reporting(UTL_semaphore* s)
{
	while (!UTL_semaphore_dec(s, k_wait_slice_ms))
		report_worker_exceptions();
	// A task can send an alert and still finish within the first slice, so the queue is checked
	// once more after the unit arrives.
	report_worker_exceptions();
}

} // namespace

// ---- Barrier ----

UTL_threadpool_barrier::UTL_threadpool_barrier(UTL_threadpool* pool, const char* name) : m_pool(pool), m_name(name)
{
	UTL_semaphore_create(&m_release, 0);
	UTL_semaphore_create(&m_arrival, 0);
}

UTL_threadpool_barrier::~UTL_threadpool_barrier()
{
	UTL_semaphore_destroy(m_release);
	UTL_semaphore_destroy(m_arrival);
}

void UTL_threadpool_barrier::halt_pool_start()
{
	m_held = m_pool->get_num_threads();
	// The copies go to the background queue, which realtime workers read only while the loading
	// flag is up. With 3 background workers and 1 realtime worker, 4 copies are posted; without
	// the flag the fourth would find no taker and halt_pool_finish would never return.
	m_pool->begin_loading();
	m_pool->queue_task_multi(this, m_held, UTL_threadpool::prio_background_first);
}

void UTL_threadpool_barrier::halt_pool_finish()
{
	for (int i = 0; i < m_held; ++i)
		UTL_semaphore_dec(m_arrival, -1);
}

void UTL_threadpool_barrier::restart_pool()
{
	for (int i = 0; i < m_held; ++i)
		UTL_semaphore_inc(m_release);
	// m_arrival now counts departures. With 4 workers it is raised 8 times: halt_pool_finish takes
	// the first 4 and this loop the rest, leaving zero for the next halt. halt_pool_finish must
	// therefore have run first.
	for (int i = 0; i < m_held; ++i)
		UTL_semaphore_dec(m_arrival, -1);
	m_pool->end_loading();
	m_held = 0;
}

// A worker blocked on m_release cannot take a second copy, so m_held arrivals mean m_held
// different workers. Returning 0 keeps the pool from deleting the barrier.
int UTL_threadpool_barrier::do_it()
{
	UTL_semaphore_inc(m_arrival);
	UTL_semaphore_dec(m_release, -1);
	UTL_semaphore_inc(m_arrival);
	return 0;
}

// ---- Swarm ----

// What worker copies touch. Each launched copy holds a reference, so a copy that runs late
// (or is still leaving) never touches a swarm that has been reused or destroyed.
struct UTL_threadpool_swarm::shared : UTL_pool_task
{
	explicit shared(const std::string& n) : name(n)
	{
		UTL_semaphore_create(&task_done, 0);
		UTL_semaphore_create(&worker_done, 0);
	}
	~shared() override
	{
		UTL_semaphore_destroy(task_done);
		UTL_semaphore_destroy(worker_done);
	}

	void run_tasks()
	{
		::resume_base* r = nullptr;
		// An empty queue ends the loop, though tasks taken by other threads may still be running;
		// task_done tells when those finish.
		while (UTL_message_queue_read(&tasks, 0, r))
		{
			// This may delete the task, so r is not touched afterwards.
			r->m_resume(r);
			UTL_semaphore_inc(task_done);
		}
	}

	void release()
	{
		if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
			delete this;
	}

	int do_it() override
	{
		run_tasks();
		if (wait_workers)
			UTL_semaphore_inc(worker_done);
		// This may free the object, so it comes after the last use of a member. The 0 returned
		// next keeps resume_pool_task from deleting it again.
		release();
		return 0;
	}
	const char* get_debug_name() override { return name.c_str(); }
	bool is_group_task() const override { return true; }

	// One reference for the swarm and one per posted copy: a launch on 3 workers makes 4.
	std::atomic<int32_t> refs{1};
	UTL_message_queue<::resume_base*> tasks;
	UTL_semaphore* task_done = nullptr;
	UTL_semaphore* worker_done = nullptr;
	std::atomic<bool> wait_workers{false};	// set at launch, before the copies are posted
	std::string name;
};

UTL_threadpool_swarm::UTL_threadpool_swarm(const std::string& name) : m_name(name) {}

UTL_threadpool_swarm::~UTL_threadpool_swarm()
{
	if (m_shared)
		m_shared->release();
}

UTL_threadpool_swarm::shared* UTL_threadpool_swarm::state()
{
	if (!m_shared)
		m_shared = new shared(m_name);
	return m_shared;
}

void UTL_threadpool_swarm::add_task(UTL_pool_task* t)
{
	UTL_message_queue_write<::resume_base*>(&state()->tasks, t->as_resume_base());
	// help_and_wait takes one task_done unit per count. The counter is a plain int, so tasks are
	// added on the thread that waits.
	++m_added;
}

void UTL_threadpool_swarm::launch_workers(UTL_threadpool* pool, UTL_threadpool::priority p)
{
	shared* s = state();
	// Named by the token's copy of the name, which outlives this swarm and the recording.
	if (pfx_is_recording())
		m_event = pfx_record_start(pfx_type_swarm, this, get_profile_token()->name.c_str());
	const int n = pool->get_num_threads();
	m_launched += n;
	s->wait_workers = s_stat_wait_workers.m_value != 0.0f;
	if (n <= 0)
		return;
	// Taken before posting, because a copy may run and release at once; without its own reference
	// it would free the state under the swarm and the other copies.
	s->refs.fetch_add(n, std::memory_order_relaxed);
	pool->queue_task_multi(s, n, p);
}

int UTL_threadpool_swarm::do_it()
{
	state()->run_tasks();
	return 0;
}

void UTL_threadpool_swarm::help_and_wait()
{
	shared* s = state();
	s->run_tasks();
	// The clock starts after this thread's own share of the tasks, so the stat covers waiting
	// only.
	const int64_t start = UTL_stat_clock_usec();
	// Tasks run on this thread raised the semaphore too: with 5 added and 3 run here, the other 2
	// units come from workers.
	for (int i = 0; i < m_added; ++i)
		take_reporting(s->task_done);
	if (s->wait_workers)
		for (int i = 0; i < m_launched; ++i)
			take_reporting(s->worker_done);
	m_added = 0;
	m_launched = 0;
	s_stat_thread_sync_wait.m_value += (float)((double)(UTL_stat_clock_usec() - start) / 1000000.0);
	if (m_event)
	{
		pfx_record_end(m_event);
		m_event = nullptr;
	}
	// A fresh state for the next round: late copies of this one find its queue empty.
	s->release();
	// The next call of state() makes a new one.
	m_shared = nullptr;
}

// ---- Worker-thread set ----

UTL_worker_threads::UTL_worker_threads(int n_threads, int max_tasks)
	: m_work(UTL_message_queue_create<void*>()), m_finished(UTL_message_queue_create<void*>()), m_max_tasks(max_tasks)
{
	if (n_threads < 0)
		n_threads = 0;
	// The vectors get their full size before a thread starts, since each creation is handed
	// addresses inside them.
	m_threads.assign((size_t)n_threads, 0);
	m_threads2.assign((size_t)n_threads, 0);
	m_threads3.assign((size_t)n_threads, 0);
	for (int i = 0; i < n_threads; ++i)
		UTL_thread_create(&UTL_worker_threads::thread_func, this, &m_threads[i], &m_threads2[i], &m_threads3[i]);
}

UTL_worker_threads::~UTL_worker_threads()
{
	// A thread ends on the first null it reads, so one is written per thread. The queues are
	// destroyed only after the joins, as a thread finishing a task still writes to m_finished.
	for (size_t i = 0; i < m_threads.size(); ++i)
		UTL_message_queue_write<void*>(m_work, nullptr);
	for (size_t i = 0; i < m_threads.size(); ++i)
		UTL_thread_join(&m_threads[i], nullptr);
	UTL_message_queue_destroy(m_work);
	UTL_message_queue_destroy(m_finished);
}

void* UTL_worker_threads::thread_func(void* arg)
{
	auto* self = (UTL_worker_threads*)arg;
	for (;;)
	{
		void* message = nullptr;
		UTL_message_queue_read(self->m_work, -1, message);
		if (!message)
			return nullptr;
		auto* task = (UTL_work_task*)message;
		task->do_work();
		UTL_message_queue_write<void*>(self->m_finished, task);
	}
}

void UTL_worker_threads::enqueue_task(UTL_work_task* t)
{
	// A task counts until the owner collects it, not until its work ends: with max_tasks 4, four
	// finished but uncollected tasks leave no free slot. The limit is not enforced here, so
	// callers ask has_free_slot first. A null task would be read as the stop message.
	++m_in_flight;
	UTL_message_queue_write<void*>(m_work, t);
}

UTL_work_task* UTL_worker_threads::check_retired_tasks()
{
	void* message = nullptr;
	if (!UTL_message_queue_read(m_finished, 0, message))
		return nullptr;
	--m_in_flight;
	return (UTL_work_task*)message;
}

UTL_work_task* UTL_worker_threads::wait_retired_tasks()
{
	// With nothing in flight no task could arrive, and the wait below has no timeout.
	if (m_in_flight <= 0)
		return nullptr;
	void* message = nullptr;
	UTL_message_queue_read(m_finished, -1, message);
	--m_in_flight;
	return (UTL_work_task*)message;
}
