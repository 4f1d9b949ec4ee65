#include "core/types/UTL_thread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/time.h>

#include "core/types/assert.h"
#include "core/types/log.h"
#include "core/types/profiler.h"
#include "core/types/alert.h"

namespace {
const char* const k_src = "core/thread/UTL_thread";

[[noreturn]] void os_fatal(const char* what, int err, int line)
{
	char buf[64];
	snprintf(buf, sizeof(buf), "err=%f", (double)err);
	__MACIBM_alert(what, buf, "", "", 5, k_src, line);
	abort(); // mode 5 never returns
}

void check(int ret, const char* what, int line)
{
	if (ret != 0)
		os_fatal(what, ret, line);
}

// Waits on the OS semaphore without limit. A signal interrupting the wait is not a post.
// Any other failure means a broken semaphore: going on as if a unit were taken would let two
// takers into what it guards, so it is fatal like every other thread-primitive failure.
void sem_wait_forever(UTL_semaphore* s)
{
	while (sem_wait(&s->sem) != 0)
	{
		int err = errno;
		if (err == EINTR)
			continue;
		printf("sem_wait: %d\n", err);
		os_fatal("\"sem_wait\" OS error", err, __LINE__);
	}
}
} // namespace

// ---- Processors and threads ----

int UTL_count_processors_from(const char* cpuinfo_path)
{
	FILE* f = fopen(cpuinfo_path, "r");
	if (!f)
	{
		int err = errno;
		fprintf(stderr,
			"LINUX: I could not open /proc/cpuinfo to determine how many CPUs you have!\n"
			"Please make sure that I have read access to that file if you want SMP\n"
			"support. I'll assume for right now that you have one CPU. The error that\n"
			"I got was:\n"
			"\t%s\n",
			strerror(err));
		skyvane_log_xer("Linux CPU detect failed -- /proc/cpuinfo couldn't be opened\n");
		return 1;
	}
	int count = 0;
	char line[512];
	bool at_line_start = true;
	while (fgets(line, sizeof(line), f))
	{
		// A line longer than the buffer arrives in pieces; only its first piece starts a line.
		if (at_line_start && strncmp(line, "model name", 10) == 0)
			++count;
		size_t len = strlen(line);
		at_line_start = len > 0 && line[len - 1] == '\n';
	}
	fclose(f);
	if (count > 0)
		return count;
	fprintf(stderr,
		"LINUX: I searched /proc/cpuinfo for processors, and did not find any. I\n"
		"have no idea how your computer is working right now. Please e-mail this\n"
		"message to linux-support@orrinth.example. In the mean time, I'll assume for right now\n"
		"that you have one CPU.\n");
	skyvane_log_xer("Linux CPU detect failed -- no processors in /proc/cpuinfo\n");
	return 1;
}

int UTL_count_processors() { return UTL_count_processors_from("/proc/cpuinfo"); }

void UTL_thread_create(UTL_thread_entry entry, void* arg, unsigned long* thread, unsigned long* out2,
	unsigned long* out3)
{
	pthread_t t;
	check(pthread_create(&t, nullptr, entry, arg), "\"pthread_create\" OS error", 138);
	for (unsigned long* out : {thread, out2, out3})
		if (out)
			*out = (unsigned long)t;
}

void* UTL_thread_join(unsigned long* thread, unsigned long*)
{
	void* result = nullptr;
	int err = pthread_join((pthread_t)*thread, &result);
	if (err != 0)
		skyvane_log_xer("Warning: wait on thread cleanup failed with error %d\n", err);
	return result;
}

void UTL_thread_exit(void* result) { pthread_exit(result); }

void UTL_thread_set_name(const char* name)
{
	char short_name[16];
	snprintf(short_name, sizeof(short_name), "%s", name ? name : "");
	pthread_setname_np(pthread_self(), short_name);
	pfx_set_thread_name(name);
}

void UTL_thread_set_priority(unsigned long thread, int p)
{
	if (p == 0)
		return;
	int policy;
	sched_param param;
	if (pthread_getschedparam((pthread_t)thread, &policy, &param) != 0)
		return;
	param.sched_priority = p < 0 ? sched_get_priority_min(policy) : sched_get_priority_max(policy);
	pthread_setschedparam((pthread_t)thread, policy, &param);
}

unsigned long UTL_get_current_thread() { return (unsigned long)pthread_self(); }

// ---- Thread-local keys ----

int UTL_tls_allocate()
{
	pthread_key_t key;
	int ret = pthread_key_create(&key, nullptr);
	if (ret != 0)
		__yq_assert_handler("ret == 0", k_src, 187);
	return (int)key;
}

void* UTL_tls_get(int key) { return pthread_getspecific((pthread_key_t)key); }
void UTL_tls_set(int key, void* value) { pthread_setspecific((pthread_key_t)key, value); }

// ---- Critical sections ----

void UTL_critical_section_create(UTL_critical_section* cs)
{
	pthread_mutexattr_t attr;
	check(pthread_mutexattr_init(&attr), "\"::pthread_mutexattr_init\" OS error", 320);
	check(pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_NORMAL), "\"::pthread_mutexattr_settype\" OS error", 322);
	check(pthread_mutex_init(cs, &attr), "\"::pthread_mutex_init\" OS error", 324);
	check(pthread_mutexattr_destroy(&attr), "\"::pthread_mutexattr_destroy\" OS error", 326);
}

void UTL_critical_section_destroy(UTL_critical_section* cs)
{
	check(pthread_mutex_destroy(cs), "\"::pthread_mutex_destroy\" OS error", 340);
}

void UTL_critical_section_lock(UTL_critical_section* cs)
{
	check(pthread_mutex_lock(cs), "\"pthread_mutex_lock\" OS error", 354);
}

void UTL_critical_section_unlock(UTL_critical_section* cs)
{
	check(pthread_mutex_unlock(cs), "\"pthread_mutex_unlock\" OS error", 368);
}

// ---- Semaphores ----

void __UTL_semaphore_create(UTL_semaphore** out, int initial, const char*)
{
	UTL_semaphore* s = new UTL_semaphore;
	s->count.store(initial);
	if (sem_init(&s->sem, 0, 0) != 0)
	{
		int err = errno;
		printf("init failed: %d\n", err);
		// Every later wait and post on it would be undefined: fatal, like a failing mutex.
		os_fatal("\"sem_init\" OS error", err, __LINE__);
	}
	*out = s;
}

void UTL_semaphore_destroy(UTL_semaphore* s)
{
	if (!s)
		return;
	if (sem_destroy(&s->sem) != 0)
		printf("destroy failed: %d\n", errno);
	delete s;
}

void UTL_semaphore_set_name(UTL_semaphore*, const char*) {}

void UTL_semaphore_inc(UTL_semaphore* s)
{
	if (s->count.fetch_add(1) < 0)
	{
		if (sem_post(&s->sem) != 0)
			printf("post failed: %d\n", errno);
	}
}

timespec UTL_semaphore_deadline(int ms)
{
	timeval now;
	gettimeofday(&now, nullptr);
	return UTL_timespec_add_ms(timespec{now.tv_sec, (long)now.tv_usec * 1000L}, ms);
}

timespec UTL_timespec_add_ms(timespec t, int ms)
{
	t.tv_sec += ms / 1000;
	t.tv_nsec += (long)(ms % 1000) * 1000000L;
	if (t.tv_nsec >= 1000000000L)
	{
		t.tv_sec += 1;
		t.tv_nsec -= 1000000000L;
	}
	return t;
}

int UTL_platform_semaphore_dec(UTL_semaphore* s, int ms)
{
	if (ms < 0)
	{
		sem_wait_forever(s);
		return 1;
	}
	const timespec deadline = UTL_semaphore_deadline(ms);
	if (sem_timedwait(&s->sem, &deadline) == 0)
		return 1;
	// A signal ends the wait early, as a time-out would: the taker withdraws without losing a
	// unit, and every timed taker either tries again or can do without.
	const int err = errno;
	if (err != ETIMEDOUT)
		printf("sem_timedwait: %d\n", err);
	return 0;
}

int UTL_semaphore_dec(UTL_semaphore* s, int timeout)
{
	if (timeout == 0)
	{
		int32_t c = s->count.load();
		while (c > 0)
			if (s->count.compare_exchange_weak(c, c - 1))
				return 1;
		return 0;
	}
	if (s->count.fetch_sub(1) - 1 >= 0)
		return 1;
	if (timeout < 0)
	{
		sem_wait_forever(s);
		return 1;
	}
	if (UTL_platform_semaphore_dec(s, timeout))
		return 1;
	return UTL_semaphore_withdraw(s);
}

int UTL_semaphore_withdraw(UTL_semaphore* s)
{
	// Withdraw as a waiter while the count still lists waiters. A count that is no longer
	// negative means an increment has committed a post to this taker: wait for it.
	int32_t c = s->count.load();
	while (c < 0)
		if (s->count.compare_exchange_weak(c, c + 1))
			return 0;
	sem_wait_forever(s);
	return 1;
}
