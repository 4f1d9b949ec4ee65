/*
 * Runs posted entries on background and realtime workers, each kind fed by its own queue. An entry
 * is a resume_base whose m_resume function is called with the entry itself; for pool tasks that
 * function records a profiler event around do_it and deletes the task when it reports being
 * finished. Posting raises m_pending before the queue is written, and whoever runs the entry, a
 * worker or a helping thread, lowers it afterwards. The pool ends either by its destructor, which
 * stops and joins the workers, or by hang_pool, which parks them for good.
 */
#include "core/thread/UTL_threadpool.h"

#include <cstdio>
#include <sched.h>

#include "core/types/assert.h"
#include "core/types/profiler.h"
#include "core/thread/app_threads.h"

UTL_threadpool* g_threadpool = nullptr;

resume_base* const UTL_threadpool::k_shutdown_sentinel = reinterpret_cast<resume_base*>(0xDEAD0000DEAD0001ull);

namespace {

constexpr const char* k_source = "core/thread/UTL_threadpool";
// Category pointer of the pool's profile tokens.
const char k_pool_domain[] = "pool";

}  // namespace

// Allocated on the heap and deleted by thread_func, because THREAD_create may return before the
// new thread has read it.
struct UTL_threadpool::worker_start
{
	UTL_threadpool* pool;
	int index;
	bool realtime;
};

pfx_profile_token* UTL_pool_task::get_profile_token()
{
	if (!m_profile_token)
		m_profile_token = pfx_find_profile_token(get_debug_name(), k_pool_domain, 1);
	return m_profile_token;
}

void UTL_pool_task::resume_pool_task(resume_base* r)
{
	UTL_pool_task* task = from_resume_base(r);
	if (!task)
		return;
	const pfx_profile_token* token = task->get_profile_token();
	// The event keeps the token's copy of the name: a task's own text (a swarm's name) goes with
	// the task, long before the recording is dumped.
	pfx_record_event* event = pfx_is_recording()
		? pfx_record_start(task->is_group_task() ? pfx_type_swarm : pfx_type_task, task, token->name.c_str())
		: nullptr;
	// A task that returns 0 may already be freed or reused by its owner, so it is not touched
	// after this call; the token and event were fetched before it.
	const int finished = task->do_it();
	if (event)
		pfx_record_end(event);
	if (finished)
		delete task;
}

UTL_threadpool::UTL_threadpool(int n_background, int n_realtime, int first_index)
	: m_n_background(n_background < 0 ? 0 : n_background), m_n_realtime(n_realtime < 0 ? 0 : n_realtime)
{
	// Makes the pool itself an entry that can be queued: a worker that runs it parks in hang_me.
	m_resume = &UTL_threadpool::resume_hang;
	m_background = UTL_message_queue_create<resume_base*>();
	m_realtime = UTL_message_queue_create<resume_base*>();
	UTL_semaphore_create(&m_release, 0);
	UTL_semaphore_create(&m_parked, 0);

	const int total = m_n_background + m_n_realtime;
	m_threads.assign(total, 0);
	m_threads2.assign(total, 0);
	m_threads3.assign(total, 0);
	for (int i = 0; i < total; ++i)
	{
		// Background workers come first: with 3 background, 1 realtime and first_index 10, workers
		// 10 to 12 are background and 13 is realtime.
		const bool realtime = i >= m_n_background;
		auto* record = new worker_start{this, first_index + i, realtime};
		THREAD_create(&UTL_threadpool::thread_func, record, &m_threads[i], &m_threads2[i], &m_threads3[i], 1);
		if (realtime && m_threads[i] != 0)
			UTL_thread_set_priority(m_threads[i], 1);
	}
}

UTL_threadpool::~UTL_threadpool()
{
	m_quit.store(1, std::memory_order_release);
	const int total = get_num_threads();
	// Each queue gets a sentinel for every worker, because a realtime worker may also take one
	// from the background queue while loading. With 3 and 1 workers, 4 sentinels there still leave
	// one for each background worker. They go in front and wake workers that wait without a
	// timeout; the quit flag stops the others after their current entry.
	std::vector<resume_base*> sentinels(total, k_shutdown_sentinel);
	UTL_message_queue_multi_write(m_realtime, sentinels.data(), total, 1);
	UTL_message_queue_multi_write(m_background, sentinels.data(), total, 1);
	for (int i = 0; i < total; ++i)
		UTL_thread_join(&m_threads[i], &m_threads2[i]);
	UTL_message_queue_destroy(m_background);
	UTL_message_queue_destroy(m_realtime);
	UTL_semaphore_destroy(m_release);
	UTL_semaphore_destroy(m_parked);
}

void* UTL_threadpool::thread_func(void* arg)
{
	auto* record = static_cast<worker_start*>(arg);
	UTL_threadpool* pool = record->pool;
	const int index = record->index;
	const bool realtime = record->realtime;
	delete record;

	char name[64];
	std::snprintf(name, sizeof(name), "Pool worker (%s - %d)", realtime ? "realtime" : "background", index);
	UTL_thread_set_name(name);
	pool->worker_loop(realtime);
	return nullptr;
}

bool UTL_threadpool::take(UTL_message_queue<resume_base*>* q, int timeout, resume_base*& out)
{
	out = nullptr;
	return UTL_message_queue_read(q, timeout, out) != 0;
}

void UTL_threadpool::worker_loop(bool realtime)
{
	for (;;)
	{
		if (m_quit.load(std::memory_order_acquire))
			return;
		resume_base* entry = nullptr;
		if (realtime)
		{
			// While loading, neither queue is waited on, so the worker polls both and yields
			// between rounds. Otherwise it waits up to 1 ms on the realtime queue and then reads
			// the flag again.
			const bool loading = m_loading.load(std::memory_order_acquire) != 0;
			if (!take(m_realtime, loading ? 0 : 1, entry) && loading)
				take(m_background, 0, entry);
		}
		else
		{
			take(m_background, -1, entry);
		}
		if (!entry)
		{
			sched_yield();
			continue;
		}
		if (entry == k_shutdown_sentinel)
			return;
		entry->m_resume(entry);
		// Lowered only after the run, so empty() stays false while an entry runs, and work posted
		// by that entry is counted before its own count goes.
		m_pending.fetch_sub(1, std::memory_order_acq_rel);
	}
}

std::pair<UTL_message_queue<resume_base*>*, bool> UTL_threadpool::priority_to_queue_and_expedite(priority p)
{
	switch (p)
	{
	case prio_background: return {m_background, false};
	case prio_background_first: return {m_background, true};
	case prio_realtime: return {m_realtime, false};
	// prio_realtime_first lands here; the bool asks for insertion at the front.
	default: return {m_realtime, true};
	}
}

void UTL_threadpool::queue_task_ll(resume_base* r, priority p)
{
	// Counted before the write: a worker could otherwise finish the entry first and take the
	// counter below zero.
	m_pending.fetch_add(1, std::memory_order_acq_rel);
	auto [q, front] = priority_to_queue_and_expedite(p);
	UTL_message_queue_multi_write(q, &r, 1, front ? 1 : 0);
}

void UTL_threadpool::queue_tasks(UTL_pool_task** first, UTL_pool_task** last, priority p)
{
	std::vector<resume_base*> entries;
	entries.reserve(last - first);
	for (UTL_pool_task** t = first; t != last; ++t)
		entries.push_back(*t ? (*t)->as_resume_base() : nullptr);
	if (entries.empty())
		return;
	m_pending.fetch_add((int32_t)entries.size(), std::memory_order_acq_rel);
	auto [q, front] = priority_to_queue_and_expedite(p);
	UTL_message_queue_multi_write(q, entries.data(), (int)entries.size(), front ? 1 : 0);
}

void UTL_threadpool::queue_task_multi(UTL_pool_task* t, int n, priority p)
{
	// The task's profile token is looked up here: a null task would be dereferenced.
	if (!t)
		__yq_assert_handler("t != nullptr", k_source, 177, "Null work posted to the thread pool");
	if (n <= 0)
		return;
	m_pending.fetch_add(n, std::memory_order_acq_rel);
	// Caches the token before the copies are posted, so that workers running them at once only
	// read it.
	t->get_profile_token();
	std::vector<resume_base*> entries(n, t->as_resume_base());
	auto [q, front] = priority_to_queue_and_expedite(p);
	UTL_message_queue_multi_write(q, entries.data(), n, front ? 1 : 0);
}

int UTL_threadpool::help_a_bit_loading()
{
	resume_base* entry = nullptr;
	UTL_message_queue<resume_base*>* from = m_realtime;
	if (!take(m_realtime, 0, entry))
	{
		from = m_background;
		if (!take(m_background, 0, entry))
			return 0;
	}
	if (!entry)
		return 0;
	if (entry == k_shutdown_sentinel)
	{
		// The sentinel is meant for a worker, so it goes back to the queue it came from; keeping
		// it could leave that worker blocked and its join waiting.
		UTL_message_queue_write(from, entry);
		sched_yield();
		return -1;
	}
	entry->m_resume(entry);
	m_pending.fetch_sub(1, std::memory_order_acq_rel);
	return 1;
}

// Leaves the background queue alone, so the caller never picks up background work here.
void UTL_threadpool::help_a_bit_realtime()
{
	resume_base* entry = nullptr;
	if (!take(m_realtime, 0, entry) || !entry)
		return;
	if (entry == k_shutdown_sentinel)
		__yq_assert_handler("t != ((resume_base *) 0xDEAD0000DEAD0001)", k_source, 224);
	entry->m_resume(entry);
	m_pending.fetch_sub(1, std::memory_order_acq_rel);
}

void UTL_threadpool::begin_loading()
{
	// The flag goes up before the no-op entries are posted, so a worker woken by one finds it set.
	// It is a flag and not a count: one end_loading undoes several begins.
	m_loading.exchange(1, std::memory_order_acq_rel);
	for (int i = 0; i < m_n_realtime; ++i)
		queue_task_ll(&s_resume_base_no_op, prio_realtime_first);
}

int UTL_threadpool::end_loading() { return m_loading.exchange(0, std::memory_order_acq_rel); }

void UTL_threadpool::hang_pool()
{
	const int total = get_num_threads();
	for (int i = 0; i < total; ++i)
	{
		// Any worker may read either queue first, so each queue gets enough entries for all. They
		// bypass m_pending, since a parked worker never returns to lower it. Afterwards the
		// destructor's joins would not return, which is why THREAD_shutdown only clears
		// g_threadpool.
		UTL_message_queue_write<resume_base*>(m_background, this);
		UTL_message_queue_write<resume_base*>(m_realtime, this);
	}
	for (int i = 0; i < total; ++i)
		UTL_semaphore_dec(m_parked, -1);
}

void UTL_threadpool::hang_me()
{
	// Reports the thread as parked before it blocks; hang_pool waits for one such unit per worker.
	// No method raises m_release, so the loop below does not end.
	UTL_semaphore_inc(m_parked);
	for (;;)
		UTL_semaphore_dec(m_release, -1);
}

void UTL_threadpool::resume_hang(resume_base* r)
{
	static_cast<UTL_threadpool*>(r)->hang_me();
}
