/*
 * Checks how a memory budget becomes thresholds and pressure levels, and how the backend's
 * allocation handler serves requests under that pressure. The first part links a recording
 * controller to a fake backend, sets budget and allocation by hand and compares thresholds, levels
 * and printed text. The second part queues allocation requests and runs the handler step by step
 * through a thread pool without workers. Linking the two prints the thresholds, so tests capture
 * standard output around it. The last test lets child processes run out of memory and inspects the
 * report they leave behind.
 */
#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/types/alert.h"
#include "core/thread/UTL_threadpool.h"
#include "kit/alerts.h"
#include "kit/death.h"
#include "kit/frame_loop.h"
#include "kit/gfx_fake.h"
#include "kit/command_line.h"
#include "kit/temp_dir.h"
#include "kit/sizes.h"

namespace {

using skv_test::MiB;
using skv_test::GiB;

// Records the levels it is told about; its memory report is one small text entry written
// into the working folder's diagnostic-reports folder.
class recording_controller : public gfx_memory_controller
{
public:
	using gfx_memory_controller::gfx_memory_controller;

	void receive_memory_pressure_notification(gfx_memory_pressure pressure) override { levels.push_back(pressure); }
	gfx_object_handle<gfx_perf_report_container> create_memory_report() override
	{
		gfx_object_handle<gfx_perf_report_container> c = gfx_perf_report_factory().create_perf_report("");
		static const char text[] = "heap 0: full\n";
		// The size leaves out the terminating null, so the entry holds the text alone.
		auto entry = make_handle<gfx_binary_perf_report>("Heaps", "txt", text, sizeof(text) - 1);
		c->add_report(entry.get());
		return c;
	}

	std::vector<gfx_memory_pressure> levels;
};

// A device, a controller and a backend already joined. The order of the members matters: the
// controller is built from the device, and the backend, which refers to the controller, is
// destroyed first.
struct linked
{
	explicit linked(uint64_t budget, gfx_physical_device* physical = nullptr) : device(false, false, physical)
	{
		// The budget has to be in place before the link, because linking calculates the limits
		// from it.
		backend.budget = budget;
		backend.set_client_controller(&controller);
	}
	skv_test::fake_device device;
	recording_controller controller{&device};
	skv_test::fake_memory_backend backend;
};

// All in bytes. The first four are levels that do not increase from heavy to negative, while
// hysteresis is a width added to a level.
struct thresholds
{
	uint64_t heavy, slight, none, negative, hysteresis;
	bool operator==(const thresholds&) const = default;
};

thresholds get(gfx_memory_controller& c)
{
	thresholds t{};
	c.get_thresholds(&t.heavy, &t.slight, &t.none, &t.negative, &t.hysteresis);
	return t;
}

} // namespace

TEST(GfxMemoryController, ThresholdsFollowTheBudgetAndSaturateOnSmallOnes)
{
	// Fixed amounts are taken off the budget, and smaller budgets lose less. At 8 and 6 GiB heavy
	// lies 512 MiB and slight 768 MiB below it, while at 1 GiB and less it is 128 and 192 MiB. For
	// none, 256 MiB less 320 MiB would fall below zero, so the unsigned result is held at 0
	// instead of wrapping round.
	struct row
	{
		uint64_t budget;
		thresholds expected;
	} rows[] = {
		{8 * GiB, {7 * GiB + GiB / 2, 7 * GiB + GiB / 4, 6 * GiB + 3 * GiB / 4, 6 * GiB + GiB / 4, 256 * MiB}},
		{6 * GiB, {5 * GiB + GiB / 2, 5 * GiB + GiB / 4, 4 * GiB + 3 * GiB / 4, 4 * GiB + GiB / 4, 256 * MiB}},
		{4 * GiB, {3 * GiB + 3 * GiB / 4, 3 * GiB + GiB / 4, 3 * GiB, 2 * GiB + 3 * GiB / 4, 128 * MiB}},
		{1 * GiB, {896 * MiB, 832 * MiB, 704 * MiB, 576 * MiB, 64 * MiB}},
		{256 * MiB, {128 * MiB, 64 * MiB, 0, 0, 64 * MiB}},
		{100 * MiB, {0, 0, 0, 0, 64 * MiB}},
	};
	testing::internal::CaptureStdout();
	for (const row& r : rows)
	{
		linked l(r.budget);
		// Limits count as valid even when the budget is so small that all four levels are 0.
		EXPECT_TRUE(l.controller.limits_valid());
		EXPECT_EQ(get(l.controller), r.expected) << r.budget;
	}
	testing::internal::GetCapturedStdout();
}

TEST(GfxMemoryController, PressureWalksWithHysteresisAndNotifiesBothSides)
{
	testing::internal::CaptureStdout();
	linked l(8 * GiB);
	testing::internal::GetCapturedStdout();
	// Going up, 7.3 GiB passes slight at 7.25 and 7.6 GiB passes heavy at 7.5. Going down, heavy
	// holds until the allocation is no more than none + hysteresis, 6.75 + 0.25 = 7 GiB. That is
	// why 7.1 GiB stays at 3 although it is below slight.
	struct step
	{
		uint64_t allocated;
		gfx_memory_pressure level;
	} walk[] = {
		{6 * GiB + GiB / 2, 0},           // below none + hysteresis
		{7 * GiB, 1},
		{7 * GiB + 3 * GiB / 10, 2},
		{7 * GiB + 6 * GiB / 10, 3},
		{7 * GiB + GiB / 10, 3},           // still above none + hysteresis
		{7 * GiB, 1},
		{6 * GiB + GiB / 4, 0},
	};
	for (const step& s : walk)
	{
		l.backend.allocated = s.allocated;
		EXPECT_EQ(l.backend.memory_did_change(), s.level) << s.allocated;
	}
	// Seven steps give five notifications: the first step and the second 3 change nothing and are
	// not reported.
	const std::vector<gfx_memory_pressure> changes{1, 2, 3, 1, 0};
	EXPECT_EQ(l.controller.levels, changes);
	EXPECT_EQ(l.backend.notifications, changes);
}

TEST(GfxMemoryController, SmallBudgetStillRaisesPressure)
{
	testing::internal::CaptureStdout();
	linked l(256 * MiB);
	testing::internal::GetCapturedStdout();
	// Slight is 64 MiB and heavy 128 MiB here, so 100 MiB gives 2 and 200 MiB gives 3. The none
	// level is 0, so 10 MiB comes down to 1 and not to 0.
	struct step
	{
		uint64_t allocated;
		gfx_memory_pressure level;
	} walk[] = {{0, 0}, {100 * MiB, 2}, {200 * MiB, 3}, {10 * MiB, 1}};
	for (const step& s : walk)
	{
		l.backend.allocated = s.allocated;
		EXPECT_EQ(l.backend.memory_did_change(), s.level) << s.allocated;
	}
}

TEST(GfxMemoryController, BudgetMovesOf128MiBRecomputeAndPrint)
{
	testing::internal::CaptureStdout();
	linked l(8 * GiB);
	const std::string first = testing::internal::GetCapturedStdout();
	EXPECT_EQ(first, "Device budget changed to 8.00 gb. Memory thresholds are now: heavy: 7.50 gb, slight: 7.25 gb, "
					 "none: 6.75 gb, negative: 6.25 gb. Current: 0.00 b\n");
	const thresholds at8 = get(l.controller);

	testing::internal::CaptureStdout();
	// 100 MiB is less than the 128 MiB step, so the old thresholds stay and nothing is printed.
	l.backend.budget = 8 * GiB + 100 * MiB;
	l.backend.update_limits();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(get(l.controller), at8);

	testing::internal::CaptureStdout();
	// The move is measured from the budget last used for the limits, 8 GiB. Against the value set
	// just before, it would be 28 MiB and change nothing.
	l.backend.budget = 8 * GiB + 128 * MiB;
	l.backend.allocated = 3 * GiB;
	l.backend.update_limits();
	// 8.125 lies exactly between two printable values and rounds to the even digit, 8.12. In the
	// same way 7.375 becomes 7.38.
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"Device budget changed to 8.12 gb. Memory thresholds are now: heavy: 7.62 gb, slight: 7.38 gb, "
		"none: 6.88 gb, negative: 6.38 gb. Current: 3.00 gb\n");
	// The heavy level moves along with the budget: 8.125 - 0.5 = 7.625 GiB.
	EXPECT_EQ(get(l.controller).heavy, 7 * GiB + 5 * GiB / 8);
}

TEST(GfxMemoryController, WithoutBackendEverythingIsZero)
{
	skv_test::fake_device device;
	recording_controller c(&device);
	// Without a backend both calculations must return quietly, leaving the limits invalid and
	// sending no notification.
	c.calculate_limits();
	c.calculate_pressure();
	EXPECT_FALSE(c.limits_valid());
	EXPECT_EQ(c.get_memory_budget(), 0u);
	EXPECT_EQ(c.get_allocated_memory(), 0u);
	EXPECT_EQ(c.get_total_device_memory(), 0u);
	EXPECT_EQ(c.calculate_change_to_equal_pressure(), 0);
	EXPECT_TRUE(c.levels.empty());

	// The same from the other side: a backend without a client reports level 0 and has nobody to
	// update.
	skv_test::fake_memory_backend unlinked;
	EXPECT_EQ(unlinked.memory_did_change(), 0u);
	unlinked.update_limits();
}

TEST(GfxMemoryController, CarvedOutSpaceCountsAgainstTheNoPressureBand)
{
	testing::internal::CaptureStdout();
	linked l(8 * GiB);
	testing::internal::GetCapturedStdout();
	l.backend.allocated = 6 * GiB;
	l.backend.total = 12 * GiB;
	// The room left below the none level: 6.75 - 6 = 0.75 GiB.
	EXPECT_EQ(l.controller.calculate_change_to_equal_pressure(), int64_t(3 * GiB / 4));
	l.controller.carve_out_space(GiB);
	// Carved-out space is treated as used, so 0.75 - 1 = -0.25 GiB. The cast comes before the
	// minus sign because negating the unsigned value would wrap.
	EXPECT_EQ(l.controller.calculate_change_to_equal_pressure(), -int64_t(GiB / 4));
	l.controller.return_carved_out_space(GiB);
	EXPECT_EQ(l.controller.get_carved_out_space(), 0u);
	EXPECT_EQ(l.controller.get_total_device_memory(), 12 * GiB);
}

TEST(GfxMemoryController, PreferredBehaviourFollowsOptionsAndDeviceKind)
{
	// Each option moves its own kind of allocation to device memory and leaves the other alone.
	// Device class 3 does so for objects without an option, and allocations of the device type go
	// there in all rows.
	struct row
	{
		std::vector<const char*> options;
		int32_t device_class;
		gfx_allocation_behavior objects, scenery;
	} rows[] = {
		{{}, 4, gfx_allocation_managed, gfx_allocation_managed},
		{{}, 3, gfx_allocation_device, gfx_allocation_managed},
		{{"--gfx_tile_in_vram"}, 4, gfx_allocation_managed, gfx_allocation_device},
		{{"--gfx_obj_in_vram"}, 4, gfx_allocation_device, gfx_allocation_managed},
		{{"--gfx_obj_in_vram", "--gfx_tile_in_vram"}, 4, gfx_allocation_device, gfx_allocation_device},
	};
	testing::internal::CaptureStdout();
	for (const row& r : rows)
	{
		skv_test::set_command_line(r.options);
		skv_test::fake_physical_device gpu;
		gpu.m_device_class = r.device_class;
		linked l(8 * GiB, &gpu);
		EXPECT_EQ(l.controller.get_preferred_allocation_behaviour(gfx_allocation_type_object), r.objects);
		EXPECT_EQ(l.controller.get_preferred_allocation_behaviour(gfx_allocation_type_scenery), r.scenery);
		EXPECT_EQ(l.controller.get_preferred_allocation_behaviour(gfx_allocation_type_device), gfx_allocation_device);
	}
	testing::internal::GetCapturedStdout();
	// The command line is global, so the options of the last row must not reach later tests.
	skv_test::set_command_line({});
}

TEST(GfxMemoryController, AllocationExceptionsArePerThreadAndNest)
{
	skv_test::fake_device device;
	recording_controller c(&device);
	EXPECT_FALSE(c.has_allocation_exception());
	{
		gfx_allocation_exception_handle outer = c.make_allocation_exception();
		{
			gfx_allocation_exception_handle inner = c.make_allocation_exception();
			// The count moves with the handle. When both inner handles die, one exception is given
			// back and not two, so the outer one is still in force.
			gfx_allocation_exception_handle moved = std::move(inner);
		}
		EXPECT_TRUE(c.has_allocation_exception());
		// Starts as true, so that the expected false can only come from the other thread.
		bool other = true;
		std::thread([&] { other = c.has_allocation_exception(); }).join();
		EXPECT_FALSE(other);

		// Assigning over a live handle gives its count back first.
		gfx_allocation_exception_handle second = c.make_allocation_exception();
		// The exception outer held is given back and the one from second takes its place. Moving
		// it on to taken leaves one count for the end of the block. A count lost or returned twice
		// would show in the check after it.
		outer = std::move(second);
		gfx_allocation_exception_handle taken = std::move(outer);
	}
	EXPECT_FALSE(c.has_allocation_exception());
}

TEST(GfxMemoryController, PoolsAreForwardedToTheBackend)
{
	testing::internal::CaptureStdout();
	linked l(8 * GiB);
	testing::internal::GetCapturedStdout();
	l.controller.clear_memory_pool(2);
	l.controller.destroy_memory_pool(3);
	// Clearing and destroying are recorded in separate lists, so a pool passed to the wrong call
	// would be noticed.
	EXPECT_EQ(l.backend.cleared_pools, std::vector<gfx_memory_pool>{2});
	EXPECT_EQ(l.backend.destroyed_pools, std::vector<gfx_memory_pool>{3});
}

TEST(GfxMemoryControllerDeathTest, MisuseEndsTheProcess)
{
	// In this style the child runs the test again from its start up to its own death statement, so
	// the 10 bytes carved out below exist there too.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	skv_test::fake_device device;
	recording_controller c(&device);
	skv_test::fake_memory_backend backend;
	c.carve_out_space(10);
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			c.return_carved_out_space(11);
		},
		"size <= m_carved_out_space");
	// 3 is not an allocation type the function handles, so it ends in the assertion that always
	// fails.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			c.get_preferred_allocation_behaviour(3);
		},
		"true == false");
	// The main pool may be neither cleared nor destroyed, and each call has its own message.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			backend.clear_memory_pool(gfx_memory_pool_main);
		},
		"can't clear the main memory pool");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			backend.destroy_memory_pool(gfx_memory_pool_main);
		},
		"pool != gfx_memory_pool_main");
}

// ---- the allocation handler ----

namespace {

// A pool without workers installed as the program's pool: the test runs each queued handler
// run itself, so that the runs can be told apart.
struct manual_pool
{
	// The pool member is complete before this body publishes it, and the destructor withdraws the
	// pointer before the member is destroyed.
	manual_pool() { g_threadpool = &pool; }
	~manual_pool() { g_threadpool = nullptr; }
	// Runs the one queued entry; false when nothing was queued.
	bool run() { return pool.help_a_bit_loading() == 1; }

	UTL_threadpool pool{0, 0, 1};
};

// Members are destroyed in reverse order, so the pool and the device outlive the backend that
// queues work and the controller it reports to.
struct handler_setup
{
	handler_setup()
	{
		testing::internal::CaptureStdout();
		backend.budget = 8 * GiB;
		backend.set_client_controller(&controller);
		testing::internal::GetCapturedStdout();
	}
	skv_test::frame_loop loop{0, 0};
	manual_pool pool;
	recording_controller controller{&loop.device()};
	skv_test::fake_memory_backend backend;
};

} // namespace

TEST(GfxMemoryHandler, ServesFiftyRequestsPerRun)
{
	handler_setup h;
	const uint64_t started = h.backend.get_progress_time();
	skv_test::frame_loop::advance_usec(5000);
	h.backend.add_requests(120);
	// However many requests arrive, a single handler task is queued for them.
	EXPECT_EQ(h.pool.pool.pending(), 1);
	// A run serves at most 50 requests: 50, then 50, then the remaining 20. The third run empties
	// the queue and does not queue another.
	struct run
	{
		int served;
		bool queued_after;
	} runs[] = {{50, true}, {100, true}, {120, false}};
	for (const run& r : runs)
	{
		ASSERT_TRUE(h.pool.run());
		EXPECT_EQ(h.backend.served, r.served);
		EXPECT_EQ(h.backend.is_handler_queued(), r.queued_after);
		EXPECT_EQ(h.pool.pool.pending(), r.queued_after ? 1 : 0);
	}
	EXPECT_FALSE(h.pool.run());
	// Serving requests stamps the progress time with the current clock, which was advanced by 5000
	// microseconds before they were added.
	EXPECT_EQ(h.backend.get_progress_time(), started + 5000);
}

TEST(GfxMemoryHandler, FailureWithProgressPossibleRetriesNextRun)
{
	handler_setup h;
	h.backend.serve = false;
	h.backend.add_requests(1);
	h.backend.add_requests(1); // already queued: no second task
	EXPECT_EQ(h.pool.pool.pending(), 1);
	// A failed attempt ends the run: two requests are pending, yet attempts grows by one per run.
	// The handler stays queued so the next run can try again.
	for (int attempts = 1; attempts <= 2; ++attempts)
	{
		ASSERT_TRUE(h.pool.run());
		EXPECT_EQ(h.backend.attempts, attempts);
		EXPECT_TRUE(h.backend.is_handler_queued());
	}
	h.backend.serve = true;
	ASSERT_TRUE(h.pool.run());
	EXPECT_EQ(h.backend.served, 2);
	EXPECT_FALSE(h.backend.is_handler_queued());
}

TEST(GfxMemoryHandler, HeavyPressureAfterAFailureSkipsAttemptsUntilPressureEases)
{
	handler_setup h;
	// 7.6 GiB is above the heavy level of 7.5 GiB that belongs to an 8 GiB budget.
	h.backend.allocated = 7 * GiB + 6 * GiB / 10;
	EXPECT_EQ(h.backend.memory_did_change(), gfx_memory_pressure_heavy);
	EXPECT_TRUE(h.backend.is_heavy_pressure());
	EXPECT_FALSE(h.backend.is_handler_queued()); // heavy pressure never launches

	h.backend.serve = false;
	// A request launches the handler even under heavy pressure, and its first attempt is still
	// made. Once that has failed, runs go on without attempts until the pressure eases.
	h.backend.add_requests(1);
	ASSERT_TRUE(h.pool.run());
	EXPECT_EQ(h.backend.attempts, 1);
	for (int i = 0; i < 2; ++i)
	{
		ASSERT_TRUE(h.pool.run());
		EXPECT_EQ(h.backend.attempts, 1);
	}

	h.backend.serve = true;
	// 7 GiB is exactly none + hysteresis, which is low enough to leave the heavy level.
	h.backend.allocated = 7 * GiB;
	EXPECT_EQ(h.backend.memory_did_change(), gfx_memory_pressure_none);
	EXPECT_FALSE(h.backend.is_heavy_pressure());
	// The handler was already queued when the pressure eased, so the notification adds no second
	// task.
	EXPECT_EQ(h.pool.pool.pending(), 1);
	ASSERT_TRUE(h.pool.run());
	EXPECT_EQ(h.backend.attempts, 2);
	EXPECT_EQ(h.backend.served, 1);
}

TEST(GfxMemoryHandler, OnlyLevelsBelowHeavyLaunch)
{
	handler_setup h;
	// Heavy comes first, while the handler is idle. After level 0 it would be queued already and
	// the check would prove nothing.
	for (gfx_memory_pressure level : {3u, 0u})
	{
		h.backend.receive_memory_pressure_notification(level);
		EXPECT_EQ(h.backend.is_handler_queued(), level != 3) << level;
	}
	ASSERT_TRUE(h.pool.run()); // nothing pending: the run goes idle
	EXPECT_FALSE(h.backend.is_handler_queued());
}

// A request that arrives while the handler, finding nothing to do, lets the client recompute
// the pressure: the handler queues itself again instead of going idle.
TEST(GfxMemoryHandler, RequestArrivingWhileGoingIdleQueuesTheHandlerAgain)
{
	struct adding_controller : recording_controller
	{
		using recording_controller::recording_controller;
		skv_test::fake_memory_backend* backend = nullptr;
		void receive_memory_pressure_notification(gfx_memory_pressure pressure) override
		{
			recording_controller::receive_memory_pressure_notification(pressure);
			// The pointer is cleared before the call, so the request is added once even if further
			// notifications follow.
			if (backend)
				std::exchange(backend, nullptr)->add_requests(1);
		}
	};
	skv_test::frame_loop loop{0, 0};
	manual_pool pool;
	adding_controller controller{&loop.device()};
	skv_test::fake_memory_backend backend;
	testing::internal::CaptureStdout();
	backend.budget = 8 * GiB;
	backend.set_client_controller(&controller);
	testing::internal::GetCapturedStdout();

	backend.receive_memory_pressure_notification(gfx_memory_pressure_none); // launches the handler
	ASSERT_EQ(pool.pool.pending(), 1);
	// Set after linking and launching, so that the request is added by the notification sent
	// during the handler's run and by no earlier one.
	controller.backend = &backend;
	// 7.33 GiB is above the slight level of 7.25 GiB.
	backend.allocated = 7 * GiB + GiB / 3; // the next pressure pass changes the level
	ASSERT_TRUE(pool.run());
	// The request came in while the handler still counted as queued, so adding it launched
	// nothing. Unless the run looks again before going idle, the request would wait with no task
	// to serve it.
	EXPECT_TRUE(backend.is_handler_queued());
	EXPECT_EQ(pool.pool.pending(), 1);
	ASSERT_TRUE(pool.run());
	EXPECT_EQ(backend.served, 1);
	EXPECT_FALSE(backend.is_handler_queued());
}

TEST(GfxMemoryHandler, ProgressCheckPassesWhileProgressIsPossible)
{
	handler_setup h;
	// Collects alerts in a list, so an empty list shows that the check raised none.
	skv_test::recorded_alerts alerts;
	h.backend.check_for_forward_progress();
	EXPECT_TRUE(alerts.seen.empty());
}

TEST(GfxMemoryHandlerDeathTest, ExhaustionWritesTheMemoryReportThenQuits)
{
	// Forked, not re-run: the child must write into this run's temporary folder.
	GTEST_FLAG_SET(death_test_style, "fast");
	skv_test::temp_dir dir;
	struct row
	{
		const char* name;
		// Called in the child on a fresh setup whose attempts all fail. It is expected not to
		// return, because the process should quit inside it.
		std::function<void(handler_setup&)> run;
		bool decided; // the handler's own line comes first
	} rows[] = {
		{"failed attempt", [](handler_setup& h) {
			 h.backend.progress = false;
			 h.backend.add_requests(1);
			 h.pool.run();
		 },
			true},
		{"heavy pressure", [](handler_setup& h) {
			 // The failed attempt happens while progress is still possible; the heavy pressure
			 // run that follows finds it is not.
			 h.backend.add_requests(1);
			 h.pool.run();
			 h.backend.allocated = 8 * GiB;
			 h.backend.memory_did_change();
			 h.backend.progress = false;
			 h.backend.add_requests(1);
			 h.pool.run();
		 },
			true},
		{"progress check", [](handler_setup& h) {
			 h.backend.progress = false;
			 h.backend.check_for_forward_progress();
		 },
			false},
		{"budget overstepped", [](handler_setup& h) { h.backend.has_overstepped_budget(false); }, false},
	};
	const std::string alert = "Saved a memory report in Output/diagnostic reports/+Report - .*\\.zip.*"
							  "Skyvane has failed to allocate sufficent GPU memory\\..*"
							  "There is not enough VRAM available on your system to run with the current settings\\..*"
							  "We can not finish loading and will quit\\..*"
							  "Try running Skyvane with lower rendering settings\\.";
	for (const row& r : rows)
	{
		// One folder per row, so the report counted below can only be the one from that row's
		// child.
		const std::string folder = dir / r.name;
		std::filesystem::create_directories(folder);
		// The child alone changes its working folder, since the report path is relative to it.
		// Exit code 1 is the expected quit, 2 means the scenario came back without quitting, and 3
		// means the folder could not be entered.
		EXPECT_EXIT(
			{
				skv_test::show_alerts_on_stderr();
				if (chdir(folder.c_str()) != 0)
					_exit(3);
				handler_setup h;
				h.backend.serve = false;
				r.run(h);
				_exit(2);
			},
			testing::ExitedWithCode(1),
			(r.decided ? "Decided that forward progress is no longer possible.*" : "") + alert)
			<< r.name;
		// The child has ended by now, but its files remain, so the parent can check that exactly
		// one archive with some content was written.
		int zips = 0;
		for (const auto& e : std::filesystem::directory_iterator(folder + "/Output/diagnostic reports"))
			if (e.path().filename().string().starts_with("Report - ") && e.path().extension() == ".zip")
			{
				++zips;
				EXPECT_GT(e.file_size(), 0u);
			}
		EXPECT_EQ(zips, 1) << r.name;
	}
}
