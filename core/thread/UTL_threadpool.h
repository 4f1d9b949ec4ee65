#pragma once
// The program's pool of worker threads. Background workers block on the background queue;
// realtime workers serve the realtime queue, waking at least every millisecond, and also take
// background work while the loading flag is raised (by the drains).
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/thread/UTL_continuation.h"
#include "core/types/UTL_thread.h"

struct pfx_profile_token;

// Work posted as an object. do_it returns non-zero when the task is finished (it is then
// deleted) and 0 when it lives on (it may be posted again).
class UTL_pool_task : private resume_base
{
public:
	UTL_pool_task() { m_resume = &UTL_pool_task::resume_pool_task; }
	virtual ~UTL_pool_task() = default;
	virtual int do_it() = 0;
	virtual const char* get_debug_name() { return "UTL_pool_task"; }
	virtual bool is_group_task() const { return false; }

	static void resume_pool_task(resume_base* r);
	pfx_profile_token* get_profile_token();

	// The part that queues carry; null stays null both ways.
	resume_base* as_resume_base() { return this; }
	static UTL_pool_task* from_resume_base(resume_base* r) { return r ? static_cast<UTL_pool_task*>(r) : nullptr; }

	pfx_profile_token* m_profile_token = nullptr;
};

class UTL_threadpool : public resume_base
{
public:
	enum priority : int
	{
		prio_background = 0,
		prio_background_first = 1,
		prio_realtime = 2,
		prio_realtime_first = 3,
	};

	// Taken by a worker, ends its thread; never a valid address.
	static resume_base* const k_shutdown_sentinel;

	UTL_threadpool(int n_background, int n_realtime, int first_index);
	// Stops and joins every worker; work still queued is dropped.
	~UTL_threadpool();
	UTL_threadpool(const UTL_threadpool&) = delete;
	UTL_threadpool& operator=(const UTL_threadpool&) = delete;

	// The one primitive that posts and counts work. Posting null asserts.
	void queue_task_ll(resume_base* r, priority p);
	void queue_task(UTL_pool_task* t, priority p) { queue_task_ll(t ? t->as_resume_base() : nullptr, p); }
	void queue_tasks(UTL_pool_task** first, UTL_pool_task** last, priority p);
	// n copies in one insertion, so that n workers may run the task at once (it must return 0).
	void queue_task_multi(UTL_pool_task* t, int n, priority p);
	std::pair<UTL_message_queue<resume_base*>*, bool> priority_to_queue_and_expedite(priority p);

	int get_num_threads() const { return m_n_background + m_n_realtime; }
	int get_num_background() const { return m_n_background; }
	int get_num_realtime() const { return m_n_realtime; }
	// True when nothing posted is queued or running.
	bool empty() const { return m_pending.load(std::memory_order_acquire) == 0; }
	int pending() const { return m_pending.load(std::memory_order_acquire); }
	bool is_loading() const { return m_loading.load(std::memory_order_acquire) != 0; }

	// Runs one queued entry on the calling thread: 1 when one ran, 0 when none was queued,
	// -1 when a shutdown sentinel was met (it stays queued).
	int help_a_bit_loading();
	void help_a_bit_realtime();

	// Lets the realtime workers take background work, waking each of them at once.
	void begin_loading();
	int end_loading();

	// Parks every worker for good and returns once all are parked.
	void hang_pool();
	// Parks the calling thread for good.
	void hang_me();
	static void resume_hang(resume_base* r);

private:
	struct worker_start;
	static void* thread_func(void* arg);
	void worker_loop(bool realtime);
	bool take(UTL_message_queue<resume_base*>* q, int timeout, resume_base*& out);

	std::vector<unsigned long> m_threads;
	std::vector<unsigned long> m_threads2;
	std::vector<unsigned long> m_threads3;
	int m_n_background = 0;
	int m_n_realtime = 0;
	UTL_message_queue<resume_base*>* m_background = nullptr;
	UTL_message_queue<resume_base*>* m_realtime = nullptr;
	std::atomic<int32_t> m_pending{0};
	std::atomic<int32_t> m_loading{0};
	std::atomic<uint8_t> m_quit{0};
	UTL_semaphore* m_release = nullptr;
	UTL_semaphore* m_parked = nullptr;
};

// The program's pool, made by THREAD_make_workers; null before that.
extern UTL_threadpool* g_threadpool;
