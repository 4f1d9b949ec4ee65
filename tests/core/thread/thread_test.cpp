#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/types/UTL_thread.h"
#include "kit/death.h"
#include "kit/scoped_env.h"

using namespace std::chrono;

namespace {
std::string write_temp(const std::string& text)
{
	char path[] = "/tmp/skv_cpuinfo_XXXXXX";
	int fd = mkstemp(path);
	EXPECT_GE(fd, 0);
	EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
	close(fd);
	return path;
}
} // namespace

TEST(Processors, CountsModelNameLines)
{
	std::string eight;
	for (int i = 0; i < 8; ++i)
		eight += "processor\t: " + std::to_string(i) + "\nmodel name\t: Some CPU\ncpu MHz\t\t: 3192.000\n\n";
	struct { std::string text; int expected; } cases[] = {
		{eight, 8},
		{"processor\t: 0\nflags\t: fpu\n", 1},
		{"", 1},
	};
	for (auto& c : cases)
	{
		std::string path = write_temp(c.text);
		EXPECT_EQ(UTL_count_processors_from(path.c_str()), c.expected);
		unlink(path.c_str());
	}
	EXPECT_EQ(UTL_count_processors_from("/nonexistent/cpuinfo"), 1);
	// The kernel lists each online processor with its model name.
	EXPECT_EQ(UTL_count_processors(), sysconf(_SC_NPROCESSORS_ONLN));
}

TEST(Threads, CreateJoinNameAndKeys)
{
	static int key = UTL_tls_allocate();
	UTL_tls_set(key, (void*)0x10);
	unsigned long t = 0, t2 = 0, t3 = 0;
	UTL_thread_create(
		[](void*) -> void* {
			// A fresh thread sees its own, empty slot of the key.
			return UTL_tls_get(key) == nullptr ? (void*)0x2a : nullptr;
		},
		nullptr, &t, &t2, &t3);
	EXPECT_EQ(t, t2);
	EXPECT_EQ(t, t3);
	EXPECT_EQ(UTL_thread_join(&t, nullptr), (void*)0x2a);
	EXPECT_EQ(UTL_tls_get(key), (void*)0x10);

	// A thread that ends itself early hands its result to the join all the same.
	UTL_thread_create(
		[](void*) -> void* {
			UTL_thread_exit((void*)0x7);
			return nullptr;
		},
		nullptr, &t, nullptr, nullptr);
	EXPECT_EQ(UTL_thread_join(&t, nullptr), (void*)0x7);
}

TEST(Threads, NameIsCutToWhatTheOsKeeps)
{
	std::string seen;
	unsigned long t = 0;
	UTL_thread_create(
		[](void* arg) -> void* {
			UTL_thread_set_name("a_rather_long_worker_name");
			char name[32] = {};
			pthread_getname_np(pthread_self(), name, sizeof(name));
			*(std::string*)arg = name;
			return nullptr;
		},
		&seen, &t, nullptr, nullptr);
	UTL_thread_join(&t, nullptr);
	EXPECT_EQ(seen, "a_rather_long_w");
}

TEST(CriticalSection, DestroyingAHeldSectionIsFatal)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// ThreadSanitizer would report the destruction itself and stop the child before the alert:
	// the child, started with this environment, leaves that to the alert.
	const char* tsan = std::getenv("TSAN_OPTIONS");
	skv_test::scoped_env tsan_options("TSAN_OPTIONS", std::string(tsan ? tsan : "") + ":report_destroy_locked=0");
	// The alert names the call, the error (EBUSY) as a real number, and the place.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			UTL_critical_section cs;
			UTL_critical_section_create(&cs);
			UTL_critical_section_lock(&cs);
			UTL_critical_section_destroy(&cs);
		},
		"MACIBM_alert: \"::pthread_mutex_destroy\" OS error\n.*MACIBM_alert: err=16\\.000000\n"
		".*MACIBM_alert: core/thread/UTL_thread:340\n");
}

TEST(SpinLock, GuardsAPlainCounter)
{
	std::atomic<int32_t> word{0};
	long counter = 0;
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([&] {
			for (int i = 0; i < 20000; ++i)
			{
				UTL_spin_locker g(word);
				++counter;
			}
		});
	for (auto& t : threads)
		t.join();
	EXPECT_EQ(counter, 80000);
	EXPECT_TRUE(UTL_spin_try_lock(word));
	EXPECT_FALSE(UTL_spin_try_lock(word));
	UTL_spin_unlock(word);
}

TEST(Semaphore, TryOnlyTakesFreeUnits)
{
	UTL_semaphore* s;
	UTL_semaphore_create(&s, 2);
	EXPECT_EQ(UTL_semaphore_dec(s, 0), 1);
	EXPECT_EQ(UTL_semaphore_dec(s, 0), 1);
	EXPECT_EQ(UTL_semaphore_dec(s, 0), 0);
	EXPECT_EQ(s->count.load(), 0);
	UTL_semaphore_destroy(s);

	// A free unit is taken at once whatever the time-out.
	UTL_semaphore_create(&s, 2);
	EXPECT_EQ(UTL_semaphore_dec(s, 60000), 1);
	EXPECT_EQ(UTL_semaphore_dec(s, -1), 1);
	EXPECT_EQ(s->count.load(), 0);
	// The platform wait without limit returns once the semaphore was posted.
	s->count.store(-1);
	UTL_semaphore_inc(s);
	EXPECT_EQ(UTL_platform_semaphore_dec(s, -1), 1);
	UTL_semaphore_destroy(s);
}

TEST(Semaphore, TimedWaitTimesOutAndRestoresTheCount)
{
	UTL_semaphore* s;
	UTL_semaphore_create(&s, 0);
	auto t0 = steady_clock::now();
	EXPECT_EQ(UTL_semaphore_dec(s, 50), 0);
	EXPECT_GE(steady_clock::now() - t0, milliseconds(45));
	EXPECT_EQ(s->count.load(), 0);

	std::thread giver([&] {
		std::this_thread::sleep_for(milliseconds(20));
		UTL_semaphore_inc(s);
	});
	EXPECT_EQ(UTL_semaphore_dec(s, 10000), 1);
	giver.join();
	EXPECT_EQ(s->count.load(), 0);
	UTL_semaphore_destroy(s);
}

// Timed takers that give up race increments; no unit may be lost or taken twice.
TEST(Semaphore, TimeoutsRacingIncrementsLoseNoUnit)
{
	UTL_semaphore* s;
	UTL_semaphore_create(&s, 0);
	const int units = 4000;
	std::atomic<int> taken{0};
	std::atomic<bool> stop{false};
	std::vector<std::thread> takers;
	for (int t = 0; t < 4; ++t)
		takers.emplace_back([&] {
			while (!stop.load())
				if (UTL_semaphore_dec(s, 1))
					taken.fetch_add(1);
		});
	std::thread giver([&] {
		for (int i = 0; i < units; ++i)
		{
			UTL_semaphore_inc(s);
			if (i % 64 == 0)
				std::this_thread::sleep_for(microseconds(200));
		}
	});
	giver.join();
	while (taken.load() < units && s->count.load() > 0)
		std::this_thread::sleep_for(milliseconds(1));
	stop.store(true);
	for (auto& t : takers)
		t.join();
	int left = 0;
	while (UTL_semaphore_dec(s, 0))
		++left;
	EXPECT_EQ(taken.load() + left, units);
	EXPECT_EQ(s->count.load(), 0);
	UTL_semaphore_destroy(s);
}

// A taker timed out just as an increment made the count 0 and committed a post to it; a later
// taker then decremented. The timed-out taker finds the count no longer negative and waits for
// a post without limit, even when the later taker took the first one.
TEST(Semaphore, TimedOutTakerWaitsForTheCommittedPost)
{
	UTL_semaphore* s;
	UTL_semaphore_create(&s, 0);
	s->count.store(0);
	std::atomic<pid_t> taker_id{0};
	auto result = std::async(std::launch::async, [&] {
		taker_id.store(gettid());
		return UTL_semaphore_withdraw(s);
	});
	// The later taker comes only once the timed-out one sleeps in its wait: before that, the
	// timed-out taker would still see the later one's decrement and rightly withdraw.
	while (taker_id.load() == 0)
		std::this_thread::yield();
	const std::string stat = "/proc/self/task/" + std::to_string(taker_id.load()) + "/stat";
	auto sleeping = [&] {
		std::ifstream in(stat);
		std::string line;
		std::getline(in, line);
		const auto end = line.rfind(')');
		return end != std::string::npos && line.size() > end + 2 && line[end + 2] == 'S';
	};
	for (int i = 0; i < 10000 && !sleeping(); ++i)
		std::this_thread::sleep_for(milliseconds(1));
	ASSERT_TRUE(sleeping());
	s->count.fetch_sub(1); // the later taker
	EXPECT_EQ(result.wait_for(milliseconds(50)), std::future_status::timeout);
	sem_post(&s->sem);
	EXPECT_EQ(result.get(), 1);
	EXPECT_EQ(s->count.load(), -1);
	UTL_semaphore_destroy(s);
}

// Timed waits end at a time of day, as sem_timedwait measures it.
TEST(Semaphore, DeadlineIsTheTimeOfDayPlusTheWait)
{
	timespec before;
	clock_gettime(CLOCK_REALTIME, &before);
	const timespec d = UTL_semaphore_deadline(1500);
	timespec after;
	clock_gettime(CLOCK_REALTIME, &after);
	auto ms = [](const timespec& t) { return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000; };
	EXPECT_GE(ms(d), ms(before) + 1500 - 1);
	EXPECT_LE(ms(d), ms(after) + 1500);
}

namespace {
void on_usr1(int) {}

// SIGUSR1 handled without SA_RESTART for the test's length, so a wait it interrupts sees EINTR.
struct usr1_interrupts
{
	usr1_interrupts()
	{
		struct sigaction sa = {};
		sa.sa_handler = &on_usr1;
		sigaction(SIGUSR1, &sa, &old);
	}
	~usr1_interrupts() { sigaction(SIGUSR1, &old, nullptr); }
	struct sigaction old = {};
};
} // namespace

TEST(Semaphore, SignalDuringWaitIsNotAUnit)
{
	usr1_interrupts interrupts;

	// The wait without limit goes on waiting after the signal.
	UTL_semaphore* s;
	UTL_semaphore_create(&s, 0);
	std::atomic<int> done{0};
	std::thread waiter([&] {
		done.store(UTL_semaphore_dec(s, -1) ? 1 : 2);
	});
	while (s->count.load() >= 0)
		std::this_thread::sleep_for(milliseconds(1));
	for (int i = 0; i < 5; ++i)
	{
		std::this_thread::sleep_for(milliseconds(5));
		pthread_kill(waiter.native_handle(), SIGUSR1);
	}
	std::this_thread::sleep_for(milliseconds(30));
	EXPECT_EQ(done.load(), 0);
	UTL_semaphore_inc(s);
	waiter.join();
	EXPECT_EQ(done.load(), 1);
	EXPECT_EQ(s->count.load(), 0);
	UTL_semaphore_destroy(s);
}

// A signal ends a timed wait early, reported, with nothing taken: the taker withdraws, and a unit
// given later is whole for the next taker.
TEST(Semaphore, SignalEndsATimedWaitWithNothingTaken)
{
	usr1_interrupts interrupts;

	UTL_semaphore* s;
	UTL_semaphore_create(&s, 0);
	std::atomic<int> result{-1};
	testing::internal::CaptureStdout();
	std::thread waiter([&] { result.store(UTL_semaphore_dec(s, 60000)); });
	while (s->count.load() >= 0)
		std::this_thread::sleep_for(milliseconds(1));
	// A signal that comes before the waiter sleeps in the wait does not end it: signal again.
	for (int i = 0; i < 500 && result.load() < 0; ++i)
	{
		pthread_kill(waiter.native_handle(), SIGUSR1);
		std::this_thread::sleep_for(milliseconds(10));
	}
	if (result.load() < 0)
		UTL_semaphore_inc(s); // the wait outlasted every signal
	waiter.join();
	const std::string out = testing::internal::GetCapturedStdout();

	EXPECT_EQ(result.load(), 0);
	EXPECT_EQ(out, "sem_timedwait: " + std::to_string(EINTR) + "\n");
	EXPECT_EQ(s->count.load(), 0);
	UTL_semaphore_inc(s);
	EXPECT_EQ(UTL_semaphore_dec(s, 0), 1);
	EXPECT_EQ(s->count.load(), 0);
	UTL_semaphore_destroy(s);
}

TEST(Semaphore, DeadlineCarriesIntoTheNextSecond)
{
	struct { timespec in; int ms; timespec out; } cases[] = {
		{{10, 500000000}, 999, {11, 499000000}},
		{{10, 0}, 2500, {12, 500000000}},
		{{10, 999999999}, 0, {10, 999999999}},
	};
	for (auto& c : cases)
	{
		timespec r = UTL_timespec_add_ms(c.in, c.ms);
		EXPECT_EQ(r.tv_sec, c.out.tv_sec) << c.ms;
		EXPECT_EQ(r.tv_nsec, c.out.tv_nsec) << c.ms;
	}
}

TEST(MessageQueue, ReadWaitsOnlyWhenAsked)
{
	auto* q = UTL_message_queue_create<int>();
	int out = -1;
	EXPECT_EQ(UTL_message_queue_read(q, 0, out), 0);
	EXPECT_EQ(UTL_message_queue_read(q, 20, out), 0);
	std::thread writer([&] {
		std::this_thread::sleep_for(milliseconds(20));
		UTL_message_queue_write(q, 7);
	});
	EXPECT_EQ(UTL_message_queue_read(q, -1, out), 1);
	EXPECT_EQ(out, 7);
	writer.join();
	UTL_message_queue_destroy(q);
}

TEST(MessageQueue, FrontInsertionOvertakesInArrayOrder)
{
	auto* q = UTL_message_queue_create<int>();
	UTL_message_queue_write(q, 1);
	const int front[] = {10, 11, 12};
	UTL_message_queue_multi_write(q, front, 3, 1);
	const int back[] = {20, 21};
	UTL_message_queue_multi_write(q, back, 2, 0);
	std::vector<int> got;
	int v;
	while (UTL_message_queue_read(q, 0, v))
		got.push_back(v);
	EXPECT_EQ(got, (std::vector<int>{10, 11, 12, 1, 20, 21}));
	UTL_message_queue_write(q, 99); // dropped with the queue
	UTL_message_queue_destroy(q);
}

TEST(MessageQueue, StoresTheBasePartOfDerivedPointers)
{
	struct base { int tag = 1; };
	struct other { virtual ~other() = default; int x = 0; };
	struct derived : other, base {};
	derived d;
	auto* q = UTL_message_queue_create<base*>();
	UTL_message_queue_write(q, &d);
	UTL_message_queue_write(q, (derived*)nullptr);
	base* b = nullptr;
	ASSERT_EQ(UTL_message_queue_read(q, 0, b), 1);
	EXPECT_EQ(b, static_cast<base*>(&d));
	ASSERT_EQ(UTL_message_queue_read(q, 0, b), 1);
	EXPECT_EQ(b, nullptr);
	UTL_message_queue_destroy(q);
}

TEST(MessageQueue, EveryMessageReachesExactlyOneReader)
{
	auto* q = UTL_message_queue_create<int>();
	const int per_writer = 2000, writers = 3;
	std::vector<std::atomic<int>> seen(per_writer * writers);
	std::vector<std::thread> threads;
	for (int r = 0; r < 3; ++r)
		threads.emplace_back([&] {
			int v;
			while (UTL_message_queue_read(q, -1, v) && v >= 0)
				seen[v].fetch_add(1);
		});
	std::vector<std::thread> producers;
	for (int w = 0; w < writers; ++w)
		producers.emplace_back([&, w] {
			for (int i = 0; i < per_writer; ++i)
				UTL_message_queue_write(q, w * per_writer + i);
		});
	for (auto& p : producers)
		p.join();
	for (int r = 0; r < 3; ++r)
		UTL_message_queue_write(q, -1);
	for (auto& t : threads)
		t.join();
	for (auto& s : seen)
		ASSERT_EQ(s.load(), 1);
	UTL_message_queue_destroy(q);
}
