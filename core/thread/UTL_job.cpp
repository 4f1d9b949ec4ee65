// The job graph, run_job_list and small thread helpers.
#include "core/thread/UTL_job.h"

#include <cstdio>

#include "core/thread/UTL_threadpool.h"
#include "core/types/assert.h"
#include "core/types/hl_string.h"
#include "core/thread/app_threads.h"

thread_local job* job::m_current_job = nullptr;

job::job() : m_kind(job_system::job_inline) { m_resume = &job::invoke_job; }

void job::start(job* j)
{
	if (j->m_start_count.fetch_sub(1, std::memory_order_acq_rel) != 1)
		return;
	switch (j->m_kind)
	{
	case job_system::job_inline:
		invoke_job(j);
		break;
	case job_system::job_on_run_thread:
		YQ_ASSERT(j->m_owner != nullptr);
		UTL_message_queue_write<resume_base*>(j->m_owner->m_queue, j);
		break;
	case job_system::job_pool_realtime:
		YQ_ASSERT(g_threadpool != nullptr);
		g_threadpool->queue_task_ll(j, UTL_threadpool::prio_realtime);
		break;
	case job_system::job_pool_realtime_first:
		YQ_ASSERT(g_threadpool != nullptr);
		g_threadpool->queue_task_ll(j, UTL_threadpool::prio_realtime_first);
		break;
	default:
		break;
	}
}

void job::invoke() { start(this); }

void job::invoke_job(resume_base* r)
{
	job* j = static_cast<job*>(r);
	// Re-armed for the next run of the graph.
	j->m_start_count.exchange(j->m_prerequisites + 1, std::memory_order_acq_rel);
	j->m_pending.fetch_add(1, std::memory_order_acq_rel);
	for (job* child : j->m_children)
	{
		j->m_pending.fetch_add(1, std::memory_order_acq_rel);
		start(child);
	}
	if (j->m_function)
	{
		job* previous = m_current_job;
		m_current_job = j;
		j->m_function();
		m_current_job = previous;
	}
	notify_pending_done(j);
}

void job::notify_pending_done(job* j)
{
	if (j->m_pending.fetch_sub(1, std::memory_order_acq_rel) != 1)
		return;
	for (job* c : j->m_continuations)
		start(c);
	if (j->m_parent)
		notify_pending_done(j->m_parent);
	else if (j->m_owner && j->m_owner->m_root == j)
		// The last touch of the graph by this thread: run() may return once it sees it.
		j->m_owner->m_finished.store(1, std::memory_order_release);
}

// ---- job_system ----

job_system::job_system() : m_root(new job()), m_queue(UTL_message_queue_create<resume_base*>())
{
	m_root->m_owner = this;
}

job_system::~job_system()
{
	for (job* j : m_jobs)
		delete j;
	delete m_root;
	UTL_message_queue_destroy(m_queue);
}

job* job_system::create_container_job()
{
	job* j = new job();
	j->m_owner = this;
	m_jobs.push_back(j);
	return j;
}

job* job_system::create_job(std::function<void()> fn, execution_context kind, const char* name)
{
	job* j = create_container_job();
	j->m_function = std::move(fn);
	j->m_kind = kind;
	j->m_name = name;
	return j;
}

void job_system::set_child_job(job* parent, job* child)
{
	child->m_parent = parent;
	parent->m_children.push_back(child);
}

void job_system::set_continuation(job* first, job* then)
{
	first->m_continuations.push_back(then);
	then->m_start_count.fetch_add(1, std::memory_order_acq_rel);
	then->m_prerequisites += 1;
}

void job_system::clear()
{
	for (job* j : m_jobs)
		delete j;
	m_jobs.clear();
	m_root->m_children.clear();
	m_root->m_continuations.clear();
}

void job_system::destroy_job(job* j)
{
	std::erase(m_root->m_children, j);
	std::erase(m_jobs, j);
	delete j;
}

void job_system::run()
{
	m_finished.store(0, std::memory_order_relaxed);
	job::start(m_root);
	// Waits for the root's finish mark rather than its pending count: the count reaches 0 while the
	// finishing thread still reads the root's continuations and parent, and a caller that returned
	// then could free or re-run the graph under it.
	while (!m_finished.load(std::memory_order_acquire))
	{
		resume_base* r = nullptr;
		if (UTL_message_queue_read(m_queue, 0, r))
			r->m_resume(r);
		else if (g_threadpool)
			g_threadpool->help_a_bit_realtime();
		else
			// No pool (a graph run before the workers start or after they stop): there is none to
			// help, and asking it would follow a null pointer; the wait goes on with a pause.
			UTL_cpu_pause();
	}
}

void job_system::mermaid_job(std::string& out, const job* j) const
{
	if (j->m_children.empty())
	{
		out += j->m_name ? stl_printf("\t%p[%s]\n", (const void*)j, j->m_name) : stl_printf("\t%p\n", (const void*)j);
		return;
	}
	out += j->m_name ? stl_printf("\tsubgraph %p[%s]\n", (const void*)j, j->m_name)
					 : stl_printf("\tsubgraph %p\n", (const void*)j);
	for (const job* child : j->m_children)
		mermaid_job(out, child);
	out += "\tend\n";
}

std::string job_system::debug_make_mermaid() const
{
	std::string out = stl_printf("%%%%{init: {'theme': 'neutral'}}%%%%\n");
	out += "flowchart LR\n";
	out += "\tclassDef mto fill:#FFDDDD,stroke:#000,stroke-width:2px,color:#000\n";
	mermaid_job(out, m_root);
	for (const job* j : m_jobs)
	{
		if (j->m_kind == job_on_run_thread)
			out += stl_printf("\tstyle %p fill:#FDD\n", (const void*)j);
		for (const job* c : j->m_continuations)
			out += stl_printf("\t%p ---> %p\n", (const void*)j, (const void*)c);
	}
	return out;
}

// ---- run_job_list ----

namespace UTL_job_list_detail {

int pool_workers() { return g_threadpool ? g_threadpool->get_num_threads() : 0; }

void post_background(resume_base* r) { g_threadpool->queue_task_ll(r, UTL_threadpool::prio_background); }

void help_once()
{
	if (!g_threadpool)
	{
		UTL_cpu_pause();
		return;
	}
	int r = g_threadpool->help_a_bit_loading();
	if (r == -1)
		__yq_assert_handler("r != -1", "core/thread/UTL_thread", 1022);
	if (r == 0)
		UTL_cpu_pause();
}

} // namespace UTL_job_list_detail

void run_job_list(std::vector<UTL_continuation>&& list, UTL_job_list::run_mode mode)
{
	UTL_job_list::run(std::move(list), [](UTL_continuation& c) { c.call(); }, mode, 1.0f);
}

// ---- self-checks and helpers ----

timespec UTL_sleep_span(int ms)
{
	// Whole seconds and the rest apart: a wait counted in 32-bit microseconds would wrap round
	// past about 71 minutes and sleep a fraction of it.
	timespec t{};
	if (ms > 0)
	{
		t.tv_sec = ms / 1000;
		t.tv_nsec = long(ms % 1000) * 1000000L;
	}
	return t;
}

void UTL_sleep(int ms)
{
	if (ms > 0)
	{
		const timespec t = UTL_sleep_span(ms);
		nanosleep(&t, nullptr);
	}
}

void test_task(const char* name)
{
	UTL_sleep(500);
	std::printf("%p (%c): Foo: %s\n", (void*)UTL_get_current_thread(), THREAD_is_main_thread() ? 'y' : 'n', name);
	UTL_sleep(500);
}

void jl_test()
{
	static const char* const k_letters[15] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o"};
	std::vector<UTL_continuation> list;
	for (const char* letter : k_letters)
		list.push_back(UTL_make_continuation(ctx_inline, [letter] { test_task(letter); }));
	run_job_list(std::move(list), UTL_job_list::run_wait_spinning);
}
