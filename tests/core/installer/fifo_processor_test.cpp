/*
 * Tests a bounded ring shared between threads and the worker stage that takes job pointers from
 * one ring and puts results in another. The rings carry pointers only, so a job has to outlive the
 * work done on it. A null pointer in the input ring is a terminator, and each one ends one worker.
 * Destroying a stage joins its workers and prints how their time was split, which the tests
 * capture from stdout.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <cstdio>
#include <regex>
#include <set>
#include <thread>

#include "core/installer/UTL_fifo_processor.h"

namespace {

TEST(atomic_fifo, zero_timeouts_fail_on_full_and_empty_without_changing_the_ring)
{
	UTL_atomic_fifo<int*> ring(2);
	int a = 1, b = 2, c = 3;
	int* got = nullptr;
	EXPECT_FALSE(ring.pop(got, 0));
	ASSERT_TRUE(ring.push(&a, 0));
	ASSERT_TRUE(ring.push(&b, 0));
	EXPECT_FALSE(ring.push(&c, 0));
	// With no other thread popping, waiting a little changes nothing: the push still fails and
	// must leave the two stored items as they were.
	EXPECT_FALSE(ring.push(&c, 5));
	ASSERT_TRUE(ring.pop(got, 0));
	EXPECT_EQ(got, &a);
	ASSERT_TRUE(ring.push(&c, 0)); // wraps around
	ASSERT_TRUE(ring.pop(got, 0));
	EXPECT_EQ(got, &b);
	ASSERT_TRUE(ring.pop(got, 0));
	EXPECT_EQ(got, &c);
	EXPECT_FALSE(ring.pop(got, 0));
}

TEST(atomic_fifo, many_producers_and_consumers_hand_over_every_item_once)
{
	constexpr int k_producers = 4, k_per_producer = 2000;
	// Eight slots for 8000 items make producers and consumers block on each other over and over.
	UTL_atomic_fifo<intptr_t> ring(8);
	std::vector<std::thread> threads;
	std::vector<std::vector<intptr_t>> seen(3);
	for (int p = 0; p < k_producers; ++p)
		threads.emplace_back([&ring, p] {
			// Values run from 1 to 8000 without overlap, so producer 1 pushes 2001 to 4000. Zero
			// stays free as the stop value.
			for (int i = 0; i < k_per_producer; ++i)
				ring.push((intptr_t)(p * k_per_producer + i + 1), -1);
		});
	for (auto& out : seen)
		threads.emplace_back([&ring, &out] {
			for (;;)
			{
				intptr_t v = 0;
				// The result is not checked: -1 has to mean waiting until an item comes, since a
				// return without one would leave v at 0 and end this consumer early.
				ring.pop(v, -1);
				if (v == 0)
					return;
				out.push_back(v);
			}
		});
	// The producers are the first four threads. They must be done before the zeros go in, or a
	// consumer could stop with items still queued behind its zero.
	for (int p = 0; p < k_producers; ++p)
		threads[(size_t)p].join();
	for (size_t i = 0; i < seen.size(); ++i)
		ring.push(0, -1);
	for (size_t i = k_producers; i < threads.size(); ++i)
		threads[i].join();

	std::vector<intptr_t> all;
	for (auto& out : seen)
	{
		// One consumer sees each producer's items in the order they were pushed.
		for (int p = 0; p < k_producers; ++p)
		{
			std::vector<intptr_t> mine;
			// Undoes the numbering: 2001 and 4000 both give (v - 1) / 2000 = 1.
			for (intptr_t v : out)
				if ((v - 1) / k_per_producer == p)
					mine.push_back(v);
			EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
		}
		all.insert(all.end(), out.begin(), out.end());
	}
	// Once sorted, a lost item breaks the count and a repeated one breaks the match with i + 1.
	std::sort(all.begin(), all.end());
	ASSERT_EQ(all.size(), (size_t)(k_producers * k_per_producer));
	for (size_t i = 0; i < all.size(); ++i)
		ASSERT_EQ(all[i], (intptr_t)i + 1);
}

struct job
{
	int value = 0;
	float penalty = 0;
	std::string thread_name;
};

// Doubles each value; records the worker's thread name.
class doubler : public UTL_fifo_processor<job*, job*>
{
public:
	doubler(int threads, in_fifo* in, out_fifo* out, const std::string& name = "Doubler")
		: UTL_fifo_processor(0, in, out, nullptr, name)
	{
		// Workers start here and not in the base constructor, where one could call process before
		// the doubler part exists.
		add_threads(threads);
	}
	// The workers must end while process and cleanup can still be called; in the base destructor
	// these overrides are already gone.
	~doubler() { stop_workers(); }

	float process(job* const& item, job*& out) override
	{
		char name[32] = {};
		pthread_getname_np(pthread_self(), name, sizeof(name));
		item->thread_name = name;
		item->value *= 2;
		out = item;
		return item->penalty;
	}
	void cleanup() override { ++m_cleanups; }

	// Workers of one stage may count up at the same time, hence the atomic.
	std::atomic<int> m_cleanups{0};
};

// Destroys the stage and returns what it printed.
template <class S>
std::string destroy_capturing(std::unique_ptr<S>& stage)
{
	// The split is printed during destruction, so capture has to start before the reset.
	// Googletest allows one stdout capture at a time.
	testing::internal::CaptureStdout();
	stage.reset();
	return testing::internal::GetCapturedStdout();
}

TEST(fifo_processor, every_item_yields_one_output_and_terminators_stop_without_being_forwarded)
{
	UTL_atomic_fifo<job*> in(16), out(16);
	auto stage = std::make_unique<doubler>(3, &in, &out);
	EXPECT_EQ(stage->m_threads.size(), 3u);

	std::vector<std::unique_ptr<job>> jobs;
	std::set<int> got;
	for (int i = 1; i <= 100; ++i)
	{
		jobs.push_back(std::make_unique<job>());
		jobs.back()->value = i;
		ASSERT_TRUE(in.push(jobs.back().get(), 10000));
		job* j = nullptr;
		// Draining while feeding keeps the 16 output slots from filling up, which would stall the
		// workers and then the pushes.
		while (out.pop(j, 0))
			got.insert(j->value);
	}
	// The set counts distinct results, so a lost or repeated job ends in a pop that times out.
	while (got.size() < 100)
	{
		job* j = nullptr;
		ASSERT_TRUE(out.pop(j, 10000));
		got.insert(j->value);
	}
	EXPECT_EQ(*got.begin(), 2);
	EXPECT_EQ(*got.rbegin(), 200);
	EXPECT_EQ(jobs[0]->thread_name, "Doubler");

	const std::string line = destroy_capturing(stage);
	float in_share = -1, work_share = -1, out_share = -1;
	ASSERT_EQ(sscanf(line.c_str(), "Doubler: %f%% wait input, %f%% work, %f%% wait output.\n", &in_share, &work_share,
				  &out_share),
		3)
		<< line;
	// sscanf returns 3 once the last number is read, whatever text follows, so the line end is
	// checked separately.
	EXPECT_EQ(line.back(), '\n');
	// Each share is rounded to one decimal and may be 0.05 off, so three can miss 100 by 0.15; the
	// tolerance of 0.2 covers that.
	const float sum = in_share + work_share + out_share;
	// A run too short to measure has no split (NaN shares).
	EXPECT_TRUE(std::isnan(sum) || std::abs(sum - 100.0f) < 0.2f) << line;
	job* j = nullptr;
	EXPECT_FALSE(out.pop(j, 0)) << "a terminator was passed on";
	EXPECT_FALSE(in.pop(j, 0)) << "more terminators than workers";
}

TEST(fifo_processor, time_split_shares_and_a_stage_that_never_ran)
{
	// The times add up to 4, so 1, 2 and 1 become 25, 50 and 25 percent.
	EXPECT_EQ(UTL_fifo_time_split_line("HDD Writer", 1, 2, 1),
		"HDD Writer: 25.0% wait input, 50.0% work, 25.0% wait output.\n");
	// Without any measured time every share is 0 / 0.
	const std::regex no_split("[A-Za-z]+: -?nan% wait input, -?nan% work, -?nan% wait output\\.\n");
	EXPECT_TRUE(std::regex_match(UTL_fifo_time_split_line("X", 0, 0, 0), no_split));

	// No workers: nothing processed, no terminators put, nothing joined.
	UTL_atomic_fifo<job*> in(1), out(1);
	job j;
	ASSERT_TRUE(in.push(&j, 0)); // full: a terminator push would block
	auto stage = std::make_unique<doubler>(0, &in, &out, "Idle");
	const std::string idle = destroy_capturing(stage);
	EXPECT_TRUE(std::regex_match(idle, no_split)) << idle;
	EXPECT_EQ(idle.rfind("Idle: ", 0), 0u);
	job* left = nullptr;
	ASSERT_TRUE(in.pop(left, 0));
	EXPECT_EQ(left, &j);
	EXPECT_EQ(j.value, 0);
}

TEST(fifo_processor, stages_sharing_one_input_ring_stop_on_terminators_sent_first)
{
	UTL_atomic_fifo<job*> in(8), out(8);
	auto a = std::make_unique<doubler>(2, &in, &out, "A");
	auto b = std::make_unique<doubler>(3, &in, &out, "B");
	for (auto* s : {static_cast<doubler*>(a.get()), static_cast<doubler*>(b.get())})
	{
		for (size_t i = 0; i < s->m_threads.size(); ++i)
			ASSERT_TRUE(in.push(nullptr, 10000));
		// Keeps stop_workers from sending terminators again. Both stages need theirs in the ring
		// before either is joined: if B's workers took A's two, joining A would hang.
		s->m_terminators_sent = true;
	}
	// Workers of either stage may take either stage's terminators; each still ends.
	a->stop_workers();
	b->stop_workers();
	EXPECT_EQ(a->m_cleanups + b->m_cleanups, 5);
	destroy_capturing(a);
	destroy_capturing(b);
	job* j = nullptr;
	EXPECT_FALSE(in.pop(j, 0));
	EXPECT_FALSE(out.pop(j, 0));
}

TEST(fifo_processor, one_worker_at_a_time_sits_in_the_penalty_box_and_destruction_wakes_it)
{
	UTL_atomic_fifo<job*> in(8), out(8);
	auto stage = std::make_unique<doubler>(2, &in, &out, "Penalised");
	job first, second, third;
	first.penalty = second.penalty = 600.0f;
	first.value = 1;
	second.value = 2;
	third.value = 3;

	job* j = nullptr;
	ASSERT_TRUE(in.push(&first, 0));
	ASSERT_TRUE(out.pop(j, 10000));
	// The result comes out before the penalty is served, so popping it does not prove that the
	// worker is in the box yet.
	for (int i = 0; i < 10000 && !stage->in_penalty_box(); ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_TRUE(stage->in_penalty_box());

	// The other worker asks for a penalty too but the box is taken: it goes straight on.
	ASSERT_TRUE(in.push(&second, 0));
	ASSERT_TRUE(out.pop(j, 10000));
	EXPECT_EQ(j, &second);
	ASSERT_TRUE(in.push(&third, 0));
	ASSERT_TRUE(out.pop(j, 10000));
	EXPECT_EQ(j, &third);
	EXPECT_TRUE(stage->in_penalty_box());

	// The limit of 60 s is far below the 600 asked for, yet leaves room for a slow machine.
	const auto start = std::chrono::steady_clock::now();
	destroy_capturing(stage);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "the penalty was waited out";
}

// Holds each item in process until opened.
class gated : public doubler
{
public:
	// The worker starts in the doubler constructor, before entered and open exist, so jobs may be
	// pushed only after construction.
	gated(in_fifo* in, out_fifo* out) : doubler(1, in, out, "Gated") {}
	~gated() { stop_workers(); }

	float process(job* const& item, job*& out) override
	{
		entered = true;
		while (!open)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		return doubler::process(item, out);
	}

	std::atomic<bool> entered{false}, open{false};
};

// A worker that asks for a penalty after the stage's destruction has begun still serves it;
// the sleep shows in the time split as waiting for input.
TEST(fifo_processor, a_penalty_asked_during_destruction_is_served)
{
	UTL_atomic_fifo<job*> in(8), out(8);
	auto stage = std::make_unique<gated>(&in, &out);
	job item;
	item.penalty = 0.5f;
	ASSERT_TRUE(in.push(&item, 0));
	for (int i = 0; i < 10000 && !stage->entered; ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_TRUE(stage->entered);

	gated* raw = stage.get(); // alive until its worker has left process
	testing::internal::CaptureStdout();
	// The reset blocks until the gated worker ends, so it needs its own thread; this one has to
	// open the gate.
	std::thread destroyer([&] { stage.reset(); });
	// One job and one terminator make two pushes. The index is read under the ring's own lock
	// because the destroyer writes it.
	auto terminator_sent = [&] {
		StLocker guard(&in.m_lock);
		return in.m_write_index == 2;
	};
	for (int i = 0; i < 10000 && !terminator_sent(); ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	// Not an ASSERT: returning here would leave the gate shut and destroy a thread that was not
	// joined, which terminates the program.
	EXPECT_TRUE(terminator_sent());
	raw->open = true;
	destroyer.join();
	const std::string split = testing::internal::GetCapturedStdout();

	float wait_input = -1;
	ASSERT_EQ(std::sscanf(split.c_str(), "Gated: %f%% wait input", &wait_input), 1) << split;
	// The half second of penalty outweighs the few milliseconds spent at the gate, which count as
	// work.
	EXPECT_GT(wait_input, 50.0f) << split;
	job* j = nullptr;
	EXPECT_TRUE(out.pop(j, 0));
}

} // namespace
