#pragma once
// The thin layer over POSIX threads: processor count, threads and their names, thread-local
// keys, critical sections whose OS failures are fatal, a counting semaphore that only enters
// the kernel under contention, spin locks and the thread-safe message queue.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <list>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <type_traits>

// ---- Processors and threads ----

// Number of "model name" lines in /proc/cpuinfo, at least 1.
int UTL_count_processors();
// The same over another file; the failure messages name /proc/cpuinfo regardless.
int UTL_count_processors_from(const char* cpuinfo_path);

typedef void* (*UTL_thread_entry)(void*);

// Starts a thread with default attributes; every non-null output receives its identifier.
void UTL_thread_create(UTL_thread_entry entry, void* arg, unsigned long* thread, unsigned long* out2,
	unsigned long* out3);
// Waits for the thread and returns its result; the second argument is not used.
void* UTL_thread_join(unsigned long* thread, unsigned long* second);
[[noreturn]] void UTL_thread_exit(void* result);
// Names the calling thread (the OS keeps the first 15 bytes).
void UTL_thread_set_name(const char* name);
// p < 0: lowest priority of the thread's policy, p > 0: highest, 0: unchanged.
void UTL_thread_set_priority(unsigned long thread, int p);
unsigned long UTL_get_current_thread();

// ---- Thread-local keys ----

int UTL_tls_allocate();
void* UTL_tls_get(int key);
void UTL_tls_set(int key, void* value);

// ---- Critical sections ----

// A normal (non-recursive) mutex embedded by its owner. Locking it twice on one thread deadlocks.
typedef pthread_mutex_t UTL_critical_section;

void UTL_critical_section_create(UTL_critical_section* cs);
void UTL_critical_section_lock(UTL_critical_section* cs);
void UTL_critical_section_unlock(UTL_critical_section* cs);
void UTL_critical_section_destroy(UTL_critical_section* cs);

// Holds a critical section for its scope; a null section is allowed and does nothing.
class StLocker
{
public:
	explicit StLocker(UTL_critical_section* cs) : m_cs(cs)
	{
		if (m_cs)
			UTL_critical_section_lock(m_cs);
	}
	~StLocker()
	{
		if (m_cs)
			UTL_critical_section_unlock(m_cs);
	}
	StLocker(const StLocker&) = delete;
	StLocker& operator=(const StLocker&) = delete;

private:
	UTL_critical_section* m_cs;
};

// ---- Spin locks ----

inline void UTL_cpu_pause()
{
#if defined(__x86_64__) || defined(__i386__)
	__builtin_ia32_pause();
#elif defined(__aarch64__)
	asm volatile("yield");
#endif
}

// Compare-and-swap 0 -> 1 with a pause after each failure and a yield after every 101 failures.
inline void UTL_spin_lock(std::atomic<int32_t>& word)
{
	int failures = 0;
	for (;;)
	{
		int32_t expected = 0;
		if (word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
			return;
		UTL_cpu_pause();
		if (++failures == 101)
		{
			sched_yield();
			failures = 0;
		}
	}
}

inline bool UTL_spin_try_lock(std::atomic<int32_t>& word)
{
	int32_t expected = 0;
	return word.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

inline void UTL_spin_unlock(std::atomic<int32_t>& word) { word.store(0, std::memory_order_release); }

class UTL_spin_locker
{
public:
	explicit UTL_spin_locker(std::atomic<int32_t>& word) : m_word(word) { UTL_spin_lock(m_word); }
	~UTL_spin_locker() { UTL_spin_unlock(m_word); }
	UTL_spin_locker(const UTL_spin_locker&) = delete;
	UTL_spin_locker& operator=(const UTL_spin_locker&) = delete;

private:
	std::atomic<int32_t>& m_word;
};

// ---- Semaphores ----

// count > 0: units free; count < 0: number of takers blocked (or about to block) on sem.
// sem is posted only when an increment finds takers, so uncontended use stays in user space.
struct UTL_semaphore
{
	std::atomic<int32_t> count;
	sem_t sem;
};

void __UTL_semaphore_create(UTL_semaphore** out, int initial, const char* name);
#define UTL_semaphore_create(out, initial) __UTL_semaphore_create((out), (initial), #out)
void UTL_semaphore_destroy(UTL_semaphore* s);
void UTL_semaphore_inc(UTL_semaphore* s);
// Takes one unit: timeout 0 only tries, a negative timeout waits without limit, otherwise
// waits up to timeout milliseconds. 1 when a unit was taken, 0 when not.
int UTL_semaphore_dec(UTL_semaphore* s, int timeout);
// The end of a timed-out UTL_semaphore_dec: gives up the caller's place as a waiter (0), or
// takes the post an increment already owes it (1).
int UTL_semaphore_withdraw(UTL_semaphore* s);
// Blocks on the OS semaphore, without limit (ms < 0) or up to ms milliseconds; 1 when posted.
// A signal ends a timed wait early, as its time-out does.
int UTL_platform_semaphore_dec(UTL_semaphore* s, int ms);
void UTL_semaphore_set_name(UTL_semaphore* s, const char* name);

// Adds ms milliseconds to a time, carrying nanoseconds into seconds.
timespec UTL_timespec_add_ms(timespec t, int ms);
// The deadline of a timed wait: the time of day plus ms milliseconds.
timespec UTL_semaphore_deadline(int ms);

// ---- Message queues ----

// Thread-safe FIFO: the lock is held only while a node is linked or unlinked; the semaphore
// counts the messages.
template <class T>
struct UTL_message_queue
{
	UTL_message_queue()
	{
		UTL_critical_section_create(&lock);
		UTL_semaphore_create(&count, 0);
	}
	~UTL_message_queue()
	{
		UTL_critical_section_destroy(&lock);
		UTL_semaphore_destroy(count);
	}
	UTL_message_queue(const UTL_message_queue&) = delete;
	UTL_message_queue& operator=(const UTL_message_queue&) = delete;

	UTL_critical_section lock;
	UTL_semaphore* count = nullptr;
	std::list<T> list;
};

template <class T>
UTL_message_queue<T>* UTL_message_queue_create()
{
	return new UTL_message_queue<T>();
}

// Drops messages still queued.
template <class T>
void UTL_message_queue_destroy(UTL_message_queue<T>* q)
{
	delete q;
}

// The message converts to T at the call, so a derived task pointer is stored as its base part.
template <class T>
void UTL_message_queue_write(UTL_message_queue<T>* q, std::type_identity_t<T> message)
{
	{
		StLocker guard(&q->lock);
		q->list.push_back(std::move(message));
	}
	UTL_semaphore_inc(q->count);
}

template <class T>
void UTL_message_queue_multi_write(UTL_message_queue<T>* q, const std::type_identity_t<T>* messages, int count,
	int at_front)
{
	if (count <= 0)
		return;
	{
		StLocker guard(&q->lock);
		q->list.insert(at_front ? q->list.begin() : q->list.end(), messages, messages + count);
	}
	for (int i = 0; i < count; ++i)
		UTL_semaphore_inc(q->count);
}

// Takes the oldest message: timeout as for UTL_semaphore_dec. 1 when one was taken.
template <class T>
int UTL_message_queue_read(UTL_message_queue<T>* q, int timeout, T& out)
{
	for (;;)
	{
		if (!UTL_semaphore_dec(q->count, timeout))
			return 0;
		StLocker guard(&q->lock);
		if (q->list.empty())
		{
			if (timeout >= 0)
				return 0;
			continue;
		}
		out = std::move(q->list.front());
		q->list.pop_front();
		return 1;
	}
}
