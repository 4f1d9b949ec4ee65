#pragma once
// The pipeline building blocks: a bounded ring of item pointers shared by any number of
// producer and consumer threads, and the stage base that owns worker threads which take one
// item, turn it into exactly one item for the next ring, and stop on terminator items.
#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "core/types/UTL_thread.h"
#include "core/types/assert.h"

// ---- Ring ----

// Fixed capacity, never allocates after construction. The lock is held only while one slot
// is read or written; waiting happens on the two semaphores, outside it. Items still in the
// ring when it is destroyed belong to nobody: the owner drains it first.
template <class T>
class UTL_atomic_fifo
{
public:
	explicit UTL_atomic_fifo(int capacity) : m_slots(nullptr), m_capacity(capacity)
	{
		YQ_ASSERT(capacity > 0);
		UTL_critical_section_create(&m_lock);
		UTL_semaphore_create(&m_free, capacity);
		UTL_semaphore_create(&m_fill, 0);
		m_slots = new T[(size_t)capacity]();
	}
	~UTL_atomic_fifo()
	{
		UTL_semaphore_destroy(m_free);
		UTL_semaphore_destroy(m_fill);
		UTL_critical_section_destroy(&m_lock);
		delete[] m_slots;
	}
	UTL_atomic_fifo(const UTL_atomic_fifo&) = delete;
	UTL_atomic_fifo& operator=(const UTL_atomic_fifo&) = delete;

	// timeout_ms: -1 waits without limit, 0 only tries. False leaves the ring unchanged.
	bool push(const T& item, int timeout_ms)
	{
		if (!UTL_semaphore_dec(m_free, timeout_ms))
			return false;
		{
			StLocker guard(&m_lock);
			m_slots[m_write_index] = item;
			m_write_index = (m_write_index + 1) % m_capacity;
		}
		UTL_semaphore_inc(m_fill);
		return true;
	}

	bool pop(T& item, int timeout_ms)
	{
		if (!UTL_semaphore_dec(m_fill, timeout_ms))
			return false;
		{
			StLocker guard(&m_lock);
			item = m_slots[m_read_index];
			m_slots[m_read_index] = T();
			m_read_index = (m_read_index + 1) % m_capacity;
		}
		UTL_semaphore_inc(m_free);
		return true;
	}

	int capacity() const { return m_capacity; }

	UTL_critical_section m_lock;
	UTL_semaphore* m_free = nullptr; // empty slots
	UTL_semaphore* m_fill = nullptr; // filled slots
	int m_read_index = 0;
	int m_write_index = 0;
	T* m_slots;

private:
	int m_capacity;
};

// ---- Stage base ----

// Monotonic clock in microseconds; 0 when it cannot be read.
int64_t UTL_fifo_clock_usec();
// The stage's time split as printed when it is destroyed.
std::string UTL_fifo_time_split_line(const std::string& name, int wait_input_ms, int work_ms, int wait_output_ms);

// A stage: worker threads that take an In from m_in, call process and put the Out into m_out.
// Every item that is not the terminator yields exactly one output item; a terminator ends the
// one worker that takes it and is not passed on.
//
// Workers call virtual functions, so a derived stage starts them only once it is fully built
// (base built with 0 threads, add_threads at the end of its constructor) and stops them
// first thing in its own destructor (stop_workers), before its members go away.
template <class In, class Out>
class UTL_fifo_processor
{
public:
	typedef UTL_atomic_fifo<In> in_fifo;
	typedef UTL_atomic_fifo<Out> out_fifo;

	UTL_fifo_processor(int thread_count, in_fifo* in, out_fifo* out, const In& terminator, const std::string& name)
		: m_name(name), m_in(in), m_out(out), m_terminator(terminator)
	{
		UTL_semaphore_create(&m_penalty_box, 0);
		add_threads(thread_count);
	}

	virtual ~UTL_fifo_processor()
	{
		stop_workers();
		UTL_semaphore_destroy(m_penalty_box);
		const std::string line =
			UTL_fifo_time_split_line(m_name, m_wait_input_ms.load(), m_work_ms.load(), m_wait_output_ms.load());
		fputs(line.c_str(), stdout);
		fflush(stdout);
	}
	UTL_fifo_processor(const UTL_fifo_processor&) = delete;
	UTL_fifo_processor& operator=(const UTL_fifo_processor&) = delete;

	void add_threads(int count)
	{
		for (int i = 0; i < count; ++i)
		{
			unsigned long handle = 0;
			UTL_thread_create(&fifo_processor_worker_cb, this, &handle, nullptr, nullptr);
			m_threads.push_back(handle);
		}
	}

	// Must set `out` to a new item in every case and takes over `item`. The result is a penalty
	// in seconds: above 0 the worker sleeps that long (in the penalty box) before its next item.
	virtual float process(const In& item, Out& out) = 0;
	// Once per worker, as it leaves its loop.
	virtual void cleanup() {}

	virtual void fifo_processor_worker()
	{
		int64_t last = UTL_fifo_clock_usec();
		int64_t wait_input = 0, work = 0, wait_output = 0;
		for (;;)
		{
			In item{};
			m_in->pop(item, -1);
			const int64_t t1 = UTL_fifo_clock_usec();
			wait_input += t1 - last;
			if (item == m_terminator)
				break;

			Out out{};
			const float penalty = process(item, out);
			const int64_t t2 = UTL_fifo_clock_usec();
			m_out->push(out, -1);
			const int64_t t3 = UTL_fifo_clock_usec();
			work += t2 - t1;
			wait_output += t3 - t2;
			last = t3;

			if (penalty > 0.0f)
				sit_in_penalty_box(penalty);
		}
		add_times(wait_input, work, wait_output);
		cleanup();
	}

	static void* fifo_processor_worker_cb(void* stage)
	{
		auto* self = static_cast<UTL_fifo_processor*>(stage);
		UTL_thread_set_name(self->m_name.c_str());
		self->fifo_processor_worker();
		return nullptr;
	}

	// Ends a penalty sleep at once, sends one terminator per worker (unless somebody already
	// did) and joins the workers. Blocks until each worker has taken its terminator, so the
	// rest of the pipeline must be able to absorb what is still queued for this stage.
	// Safe to call more than once.
	void stop_workers()
	{
		if (m_in_penalty_box.load() == 1)
		{
			UTL_semaphore_inc(m_penalty_box);
			while (m_in_penalty_box.load() != 0)
				UTL_cpu_pause();
		}
		if (!m_terminators_sent)
		{
			for (size_t i = 0; i < m_threads.size(); ++i)
				m_in->push(m_terminator, -1);
			m_terminators_sent = true;
		}
		for (unsigned long& handle : m_threads)
			UTL_thread_join(&handle, nullptr);
		m_threads.clear();
	}

	// Whether a worker sleeps in the penalty box now; the flag is left as it is.
	bool in_penalty_box()
	{
		int expected = 1;
		return m_in_penalty_box.compare_exchange_strong(expected, 1);
	}

	std::string m_name;
	in_fifo* m_in;	 // not owned
	out_fifo* m_out; // not owned
	In m_terminator;
	std::vector<unsigned long> m_threads;
	bool m_terminators_sent = false;
	UTL_semaphore* m_penalty_box = nullptr;
	std::atomic<int> m_in_penalty_box{0};
	std::atomic<int> m_wait_input_ms{0};
	std::atomic<int> m_wait_output_ms{0};
	std::atomic<int> m_work_ms{0};

protected:
	// For stages with a loop of their own: the per-thread totals, in microseconds.
	void add_times(int64_t wait_input_usec, int64_t work_usec, int64_t wait_output_usec)
	{
		m_wait_input_ms.fetch_add((int)(wait_input_usec / 1000));
		m_work_ms.fetch_add((int)(work_usec / 1000));
		m_wait_output_ms.fetch_add((int)(wait_output_usec / 1000));
	}

	// One worker at a time sleeps; the others carry on.
	void sit_in_penalty_box(float seconds)
	{
		int expected = 0;
		if (!m_in_penalty_box.compare_exchange_strong(expected, 1))
			return;
		const double ms = (double)seconds * 1000.0;
		// A penalty past INT_MAX ms (about 24.8 days) has no int form: its conversion is undefined
		// and may come out negative, which the semaphore reads as a wait without limit. The longest
		// timed wait stands in for it; the stage's destruction still ends it early.
		UTL_semaphore_dec(m_penalty_box, ms >= (double)INT_MAX ? INT_MAX : (int)ms);
		expected = 1;
		m_in_penalty_box.compare_exchange_strong(expected, 0);
	}
};
