#pragma once
// The job graph: a dependency graph of jobs built once and run any number of times. A job
// starts when its parent has started and every job it waits for has finished; it starts its
// children (which run alongside it), runs its own function, and is finished when that function
// and all its children have finished. Then the jobs waiting for it are released and its parent
// is told. Also: run_job_list, a parallel loop over continuations, and small thread helpers.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/thread/UTL_continuation.h"
#include "core/types/UTL_thread.h"

class job_system;

struct job : resume_base
{
	job();
	job(const job&) = delete;
	job& operator=(const job&) = delete;

	std::function<void()> m_function;
	int32_t m_kind;	// a job_system::execution_context
	job_system* m_owner = nullptr;
	job* m_parent = nullptr;
	std::vector<job*> m_children;
	std::vector<job*> m_continuations;	// the jobs that wait for this one
	int32_t m_prerequisites = 0;		// how many jobs list this one among their continuations
	std::atomic<int32_t> m_pending{0};	// own function while it runs + unfinished children
	std::atomic<int32_t> m_start_count{1};
	const char* m_name = nullptr;

	// The job whose function runs on this thread.
	static thread_local job* m_current_job;

	static void invoke_job(resume_base* r);
	// Applies the start step to this job.
	void invoke();
	static void notify_pending_done(job* j);
	// Decrements the start count; at 0 the job runs or is queued as its kind says.
	static void start(job* j);
};

class job_system
{
public:
	enum execution_context : int32_t
	{
		job_inline = 0,				 // runs on the thread that made it startable
		job_on_run_thread = 1,		 // runs on the thread inside run()
		job_pool_realtime = 2,		 // pool, realtime queue, appended
		job_pool_realtime_first = 3, // pool, realtime queue, in front
	};

	job_system();
	~job_system();
	job_system(const job_system&) = delete;
	job_system& operator=(const job_system&) = delete;

	// A job without function that only groups children.
	job* create_container_job();
	// A job owned by this system (not yet linked into the graph).
	job* create_job(std::function<void()> fn, execution_context kind, const char* name = nullptr);

	void set_root_job(job* j) { set_child_job(m_root, j); }
	void set_child_job(job* parent, job* child);
	// `then` waits for `first`.
	void set_continuation(job* first, job* then);

	bool empty() const { return m_jobs.empty(); }
	void clear();
	// Only for direct children of the root.
	void destroy_job(job* j);

	// Runs the graph once and returns when it has finished: the calling thread runs the
	// on-run-thread jobs and otherwise helps the pool's realtime queue. When it returns no
	// thread touches the graph any more, so the system may be changed or destroyed at once.
	void run();

	std::string debug_make_mermaid() const;

	const std::vector<job*>& jobs() const { return m_jobs; }
	job* root() const { return m_root; }

private:
	friend struct job;
	void mermaid_job(std::string& out, const job* j) const;

	std::vector<job*> m_jobs;
	job* m_root;
	UTL_message_queue<resume_base*>* m_queue;
	std::atomic<int32_t> m_finished{0};
};

namespace UTL_job_list {

enum run_mode : int32_t
{
	run_wait_helping = 0,  // wait for every item, running pool entries meanwhile
	run_wait_spinning = 1, // wait for every item, spinning
	run_caller_only = 2,   // no co-workers: the caller does every item
};

// Items are handed out through one atomic counter: each is given to body exactly once, by the
// caller or by one of up to (pool workers x fraction) co-worker tasks.
template <class Item, class Body>
void run(std::vector<Item>&& items, Body body, run_mode mode, float fraction);

} // namespace UTL_job_list

// Dispatches every continuation once, in parallel on the pool. An item is done once dispatched.
void run_job_list(std::vector<UTL_continuation>&& list, UTL_job_list::run_mode mode);

// Self-checks of run_job_list that print from each item; slow (whole seconds).
void jl_test();
void test_task(const char* name);

// Sleeps ms milliseconds; nothing for ms <= 0.
void UTL_sleep(int ms);
// The time UTL_sleep(ms) waits; zero for ms <= 0.
timespec UTL_sleep_span(int ms);

// ---- implementation of the template ----

class UTL_threadpool;
namespace UTL_job_list_detail {
int pool_workers();
void post_background(resume_base* r);
// Runs one pool entry on this thread (a pause when none is queued); asserts on the pool's
// shutdown sentinel.
void help_once();
} // namespace UTL_job_list_detail

template <class Item, class Body>
void UTL_job_list::run(std::vector<Item>&& items, Body body, run_mode mode, float fraction)
{
	struct shared
	{
		std::atomic<int32_t> refs{1};
		int32_t total;
		std::atomic<int32_t> next{0};
		std::atomic<int32_t> done{0};
		std::vector<Item> items;
		Body body;

		shared(std::vector<Item>&& list, Body b) : total((int32_t)list.size()), items(std::move(list)), body(std::move(b)) {}

		void work()
		{
			for (int32_t i = next.fetch_add(1, std::memory_order_relaxed); i < total;
				 i = next.fetch_add(1, std::memory_order_relaxed))
			{
				Item item = std::move(items[(size_t)i]);
				body(item);
				done.fetch_add(1, std::memory_order_release);
			}
		}
		void release()
		{
			if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
				delete this;
		}
	};

	shared* block = new shared(std::move(items), std::move(body));
	const int32_t n = block->total;
	if (n > 0 && mode != run_caller_only)
	{
		int co_workers = (int)((float)UTL_job_list_detail::pool_workers() * fraction);
		if (co_workers > n - 1)
			co_workers = n - 1;
		for (int i = 0; i < co_workers; ++i)
		{
			block->refs.fetch_add(1, std::memory_order_relaxed);
			auto task = UTL_make_continuation(ctx_pool_background, [block] {
				block->work();
				block->release();
			});
			UTL_job_list_detail::post_background(task.take().ptr());
		}
	}
	block->work();
	if (mode == run_wait_helping)
		while (block->done.load(std::memory_order_acquire) != n)
			UTL_job_list_detail::help_once();
	else if (mode == run_wait_spinning)
		while (block->done.load(std::memory_order_acquire) != n)
			UTL_cpu_pause();
	block->release();
}
