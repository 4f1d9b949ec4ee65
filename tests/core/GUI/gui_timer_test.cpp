// Timers, one-shot scheduled calls and deferred work on the frame clock of the test kit's frame
// loop (each frame advances the fake clock, then runs the timer step).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_defer.h"
#include "core/ui/gui_hacked_mode.h"
#include "core/GUI/gui_scheduled_call.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/ytim.h"
#include "kit/frame_loop.h"
#include "kit/gui_reset.h"

namespace {

std::vector<std::string> g_timer_log;

// Logs its name at each firing and runs an optional action.
class log_timer : public gui_timer
{
public:
	log_timer(std::string name, float interval) : gui_timer(interval), m_name(std::move(name)) {}
	~log_timer() override { g_timer_log.push_back("~" + m_name); }
	void timer_fired() override
	{
		g_timer_log.push_back(m_name);
		if (action)
			action();
	}
	std::function<void()> action;
	void rename(std::string name) { m_name = std::move(name); }

private:
	std::string m_name;
};

class GuiTimers : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		gui_test::SetUp();
		g_timer_log.clear();
	}
	void TearDown() override
	{
		gui_test::TearDown();
		g_timer_log.clear();
	}
	skv_test::frame_loop loop{0, 0};
};

}  // namespace

TEST_F(GuiTimers, PeriodicTimerKeepsItsStartAndPhase)
{
	log_timer t("t", 1.0f);
	t.timer_start();
	const float start = t.get_start();
	// Starting again every frame never delays the firing.
	for (int i = 0; i < 3; ++i)
	{
		loop.frame(0.25);
		t.timer_start();
	}
	EXPECT_EQ(t.get_start(), start);
	EXPECT_TRUE(g_timer_log.empty());
	loop.frame(0.25);
	EXPECT_EQ(g_timer_log, std::vector<std::string>{"t"});
	// The start advances by one interval, not to now: 2.5 s late, it catches up one firing a frame.
	EXPECT_FLOAT_EQ(t.get_start(), start + 1.0f);
	loop.frame(2.5);
	loop.frame(0.0);
	loop.frame(0.0);
	EXPECT_EQ(g_timer_log.size(), 3u);
	EXPECT_FLOAT_EQ(t.get_start(), start + 3.0f);
	t.timer_stop();
}

TEST_F(GuiTimers, ScheduleForAPastTimeFiresAtTheNextStep)
{
	log_timer t("t", 5.0f);
	t.schedule_for((float)ytim.real_time - 10.0f);
	EXPECT_EQ(t.get_interval(), 0.0f);
	loop.frame(0.0);
	EXPECT_EQ(g_timer_log, std::vector<std::string>{"t"});
	t.timer_stop();
}

TEST_F(GuiTimers, FiringsStopAndStartOthersInTheSamePass)
{
	// Two timers in address order: the first stops the second, which was due as well.
	log_timer* a = new log_timer("a", 0.0f);
	log_timer* b = new log_timer("b", 0.0f);
	if (b < a)
	{
		// The names follow the address order whichever way the heap handed them out.
		std::swap(a, b);
		a->rename("a");
		b->rename("b");
	}
	log_timer late("late", 0.0f);
	a->action = [&] {
		b->timer_stop();
		late.timer_start();  // waits for the next frame
	};
	a->timer_start();
	b->timer_start();
	loop.frame(0.1);
	EXPECT_EQ(g_timer_log, std::vector<std::string>{"a"});
	a->action = nullptr;
	loop.frame(0.1);
	EXPECT_EQ(g_timer_log, (std::vector<std::string>{"a", "a", "late"}));
	late.timer_stop();
	delete a;
	delete b;
}

TEST_F(GuiTimers, ModalFramesFireNothingButStillDelete)
{
	log_timer* gone = new log_timer("gone", 0.0f);
	log_timer t("t", 0.0f);
	t.timer_start();
	gui_timer::schedule_delete(gone);
	running_gui_in_hacked_mode = true;
	loop.frame(1.0);
	running_gui_in_hacked_mode = false;
	EXPECT_EQ(g_timer_log, std::vector<std::string>{"~gone"});
	// A timer destroyed by its owner while queued leaves the list: no second delete.
	log_timer* owned = new log_timer("owned", 0.0f);
	gui_timer::schedule_delete(owned);
	delete owned;
	EXPECT_TRUE(get_delete_work_list().empty());
	t.timer_stop();
}

TEST_F(GuiTimers, ScheduledCallFiresOnceAndIsDeleted)
{
	auto token = std::make_shared<int>(0);
	int runs = 0;
	gui_scheduled_call_handle h = gui_scheduled_call::schedule_call([token, &runs] { ++runs; }, 0.5f);
	EXPECT_TRUE(h.pending());
	loop.frame(0.25);
	EXPECT_EQ(runs, 0);
	loop.frame(0.25);
	EXPECT_EQ(runs, 1);
	// Deleted in the step that fired it: the function and its captures are gone.
	EXPECT_EQ(token.use_count(), 1);
	EXPECT_FALSE(h.pending());
	h.fire();
	h.cancel();
	loop.frame(1.0);
	EXPECT_EQ(runs, 1);
	EXPECT_TRUE(get_timer_list().empty());
}

TEST_F(GuiTimers, HandlesFireAtOnceCancelAndIgnoreEmptyFunctions)
{
	int runs = 0;
	gui_scheduled_call_handle now = gui_scheduled_call::schedule_call([&] { ++runs; }, 10.0f);
	now.fire();
	EXPECT_EQ(runs, 1);
	now.fire();  // inert once run
	EXPECT_EQ(runs, 1);
	EXPECT_EQ(get_delete_work_list().size(), 1u);

	gui_scheduled_call_handle dropped = gui_scheduled_call::schedule_call([&] { runs += 10; }, 0.0f);
	dropped.cancel();
	gui_scheduled_call_handle empty = gui_scheduled_call::schedule_call(nullptr, 0.0f);
	EXPECT_FALSE(empty.pending());
	empty.fire();
	loop.frame(1.0);
	EXPECT_EQ(runs, 1);
	EXPECT_TRUE(get_timer_list().empty());
	EXPECT_TRUE(get_delete_work_list().empty());
}

namespace {

std::vector<std::string> g_defer_log;

class log_defer : public gui_defer
{
public:
	explicit log_defer(std::string name, std::function<void()> then = nullptr)
		: m_name(std::move(name)), m_then(std::move(then))
	{
	}
	~log_defer() override { g_defer_log.push_back("~" + m_name); }
	void do_deferred_work() override
	{
		g_defer_log.push_back(m_name);
		if (m_then)
			m_then();
	}

private:
	std::string m_name;
	std::function<void()> m_then;
};

using GuiDeferred = skv_test::gui_test;

}  // namespace

TEST_F(GuiDeferred, RunsInOrderWithLateItemsLastAndWaitsOutModalFrames)
{
	g_defer_log.clear();
	gui_defer::do_all_deferred_work();  // nothing queued
	const int bounds[4] = {0, 0, 100, 100};
	new log_defer("A", [] { new log_defer("D"); });
	new log_defer("B");
	new log_defer("C");
	// A modal frame leaves the queue alone.
	gui_widget_controller::disable_garbage_collection();
	gui_widget_controller::begin_widgets_per_frame(bounds);
	gui_widget_controller::end_widgets_per_frame();
	gui_widget_controller::reenable_garbage_collection();
	EXPECT_TRUE(g_defer_log.empty());
	gui_widget_controller::begin_widgets_per_frame(bounds);
	gui_widget_controller::end_widgets_per_frame();
	EXPECT_EQ(g_defer_log, (std::vector<std::string>{"A", "~A", "B", "~B", "C", "~C", "D", "~D"}));
	EXPECT_TRUE(deferred().empty());
	g_defer_log.clear();
}
