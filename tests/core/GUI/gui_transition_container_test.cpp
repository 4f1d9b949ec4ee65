// The transition container on a hand-driven UI clock: progress, the queue while locked, halting,
// placement by the slide and push strategies, clicks during a slide and the cut.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/GUI/gui_transition_container.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/ytim.h"
#include "kit/gui_reset.h"

namespace {

// The completion functions are free functions with no captures, so they record into this shared
// log. Entries read "tag:name" in call order, and SetUp empties it for each test.
std::vector<std::string> g_xon_done;

struct xon_page : gui_widget
{
	explicit xon_page(std::string n) : gui_widget(nullptr, 0), name(std::move(n)) {}
	std::string debug_name() override { return name; }
	std::string name;
};

void xon_log(const char* tag, gui_xon_content c)
{
	// The name logged is that of the content passed in, which is the one being replaced: replacing
	// a with b logs "c1:a". The cast holds only while every content replaced under these functions
	// is an xon_page.
	g_xon_done.push_back(std::string(tag) + ":" + static_cast<xon_page*>(c.first)->name);
}
void xon_c1(gui_xon_content c) { xon_log("c1", c); }
void xon_c2(gui_xon_content c) { xon_log("c2", c); }
void xon_c3(gui_xon_content c) { xon_log("c3", c); }

std::array<int, 4> xon_bounds(const gui_widget* w)
{
	std::array<int, 4> b;
	w->get_bounds(b.data());
	return b;
}

// A container 200 x 100 at the origin showing page "a"; the UI clock starts at 10 s.
class GuiTransitionContainer : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		skv_test::gui_test::SetUp();
		g_xon_done.clear();
		saved_time = ytim.real_time;
		// Tests give absolute times, so a one-second transition queued now ends at 11.0. The clock
		// is global, hence the saved value put back in TearDown.
		ytim.real_time = 10.0;
		box.set_bounds(0, 0, 200, 100);
		a = new xon_page("a");
		box.init_contents({a, nullptr});
		owned.push_back(a);
	}
	void TearDown() override
	{
		ytim.real_time = saved_time;
		skv_test::gui_test::TearDown();
	}
	void layout()
	{
		box.reval_repack(gui_repack_all);
		box.repack();
	}
	// One frame at t: timers, layout, end-of-frame work.
	void frame_at(double t)
	{
		// The clock moves first so that the timers and the layout both see time t. Layout follows
		// the timers so it places whatever they left in the container, and deferred work comes
		// last, as at the end of a real frame.
		ytim.real_time = t;
		gui_timer::timers_per_frame();
		layout();
		gui_defer::do_all_deferred_work();
	}
	// Makes a page with no parent and records it, so that one which is skipped, refused or already
	// replaced still gets deleted.
	xon_page* page(const char* n)
	{
		auto* p = new xon_page(n);
		owned.push_back(p);
		return p;
	}
	// The body runs before the members are destroyed, so box still holds its current children
	// here. Those have a parent and are left to the container; only detached pages are deleted,
	// which keeps each page from being freed twice.
	~GuiTransitionContainer() override
	{
		for (xon_page* p : owned)
			if (!p->get_parent())
				delete p;
	}

	double saved_time = 0;
	gui_transition_container box{7, nullptr};
	xon_page* a = nullptr;
	std::vector<xon_page*> owned;
};

TEST_F(GuiTransitionContainer, KeepsTheWidgetsDefaultName)
{
	char want[256];
	// The class name and the pointer format depend on the platform, so the expected text is built
	// at run time rather than written out.
	snprintf(want, sizeof want, "Widget class %s:%d-%p ", typeid(box).name(), box.get_id(), (void*)&box);
	EXPECT_EQ(box.debug_name(), want);
	EXPECT_EQ(box.command_debug_name(), want);
}

TEST_F(GuiTransitionContainer, ZeroDurationSitsAtHalfThenTheTimerHalts)
{
	xon_page* b = page("b");
	box.queue_xon({b, nullptr}, {1, 0.0f}, xon_c1);
	EXPECT_FLOAT_EQ(box.get_xon_ratio(), 0.5f);
	layout();
	// Kind 1 slides in from the right edge: the left side is 200 * (1 - 0.5) = 100.
	EXPECT_EQ(xon_bounds(b)[0], 100) << "placed at ratio 0.5";
	EXPECT_TRUE(box.is_running());
	EXPECT_TRUE(g_xon_done.empty());
	// Layout alone left the transition running; the timer step halts it and calls the completion
	// directly, with no deferred work needed.
	gui_timer::timers_per_frame();
	EXPECT_FALSE(box.is_running());
	EXPECT_EQ(g_xon_done, std::vector<std::string>{"c1:a"});
	EXPECT_EQ(box.count_children(), 1);
	EXPECT_EQ(box.get_child().first, b);
}

TEST_F(GuiTransitionContainer, RequestsQueuedWhileLockedAnimateOnlyTheLastAndOweEveryCompletion)
{
	xon_page *b = page("b"), *c = page("c"), *d = page("d");
	box.lock_xon();
	// While locked, a request neither starts nor changes the shown content. Each one still owes
	// its completion for the content it would have replaced: a, then b, then c.
	box.queue_xon({b, nullptr}, {1, 1.0f}, xon_c1);
	box.queue_xon({c, nullptr}, {1, 1.0f}, xon_c2);
	box.queue_xon({d, nullptr}, {1, 1.0f}, xon_c3);
	EXPECT_FALSE(box.is_running());
	EXPECT_EQ(box.get_child().first, a);
	box.unlock_xon();
	ASSERT_TRUE(box.is_running());
	EXPECT_EQ(box.count_children(), 2);
	// Child 0 is the content that moves, here the arriving one, and child 1 is the one that stays
	// still.
	EXPECT_EQ(box.get_nth_child(0), d);
	EXPECT_EQ(box.get_nth_child(1), a) << "animates from the content before the lock";
	EXPECT_EQ(b->get_parent(), nullptr);
	EXPECT_EQ(c->get_parent(), nullptr);
	frame_at(10.5);
	EXPECT_TRUE(g_xon_done.empty());
	frame_at(11.0);
	EXPECT_EQ(g_xon_done, (std::vector<std::string>{"c1:a", "c2:b", "c3:c"}));
	EXPECT_EQ(box.count_children(), 1);
	EXPECT_EQ(a->get_parent(), nullptr);
}

TEST_F(GuiTransitionContainer, RequestDuringARunHaltsItAndStartsFromTheArrivingContent)
{
	xon_page *b = page("b"), *c = page("c");
	box.queue_xon({b, nullptr}, {1, 1.0f}, xon_c1);
	frame_at(10.3);
	box.queue_xon({c, nullptr}, {2, 1.0f}, xon_c2);
	EXPECT_EQ(g_xon_done, std::vector<std::string>{"c1:a"}) << "the halt called it at once";
	EXPECT_EQ(a->get_parent(), nullptr);
	EXPECT_EQ(box.get_nth_child(0), c);
	EXPECT_EQ(box.get_nth_child(1), b);
	// The second run began at 10.3, when it was queued, so its one second ends at 11.3 and not at
	// 11.0.
	frame_at(11.3);
	EXPECT_EQ(g_xon_done, (std::vector<std::string>{"c1:a", "c2:b"}));
}

TEST_F(GuiTransitionContainer, FinishedPastTheEndBeforeTheRepackRemovesTheOldContent)
{
	box.queue_xon({page("b"), nullptr}, {1, 1.0f}, nullptr);
	ytim.real_time = 10.5;
	EXPECT_FALSE(box.finished());
	ytim.real_time = 11.01;
	// finished() only compares the clock with the end time. It halts nothing, so the run and both
	// children are still there afterwards.
	EXPECT_TRUE(box.finished());
	EXPECT_TRUE(box.is_running());
	EXPECT_EQ(box.count_children(), 2);
}

TEST_F(GuiTransitionContainer, SlideMovesOnlyChildZeroAndTheOldContentTakesNoClicks)
{
	xon_page* b = page("b");
	box.queue_xon({b, nullptr}, {1, 1.0f}, nullptr);
	frame_at(10.25);
	// A quarter of the way in, the left side is 200 * (1 - 0.25) = 150 and the width stays 200.
	EXPECT_EQ(xon_bounds(b), (std::array<int, 4>{150, 0, 350, 100}));
	EXPECT_EQ(xon_bounds(a), (std::array<int, 4>{0, 0, 200, 100}));
	std::vector<gui_widget*> hits;
	box.get_all_click_eligible_widgets_recursive(50, 50, 0, 1, hits);
	EXPECT_EQ(hits, std::vector<gui_widget*>{&box}) << "a lies under the point but is leaving";
	hits.clear();
	box.get_all_click_eligible_widgets_recursive(160, 50, 0, 1, hits);
	// The child comes before its container in the hit list.
	EXPECT_EQ(hits, (std::vector<gui_widget*>{b, &box}));
}

TEST_F(GuiTransitionContainer, AntonymsPairUp)
{
	// Indexed by kind, giving the opposite kind. The table is its own inverse (1 gives 6 and 6
	// gives 1), and the cut, 0, maps to itself.
	const int pairs[13] = {0, 6, 5, 8, 7, 2, 1, 4, 3, 10, 9, 12, 11};
	for (int k = 0; k <= 12; ++k)
	{
		const xon_info_t back = create_xon_antonym({k, 0.3f});
		EXPECT_EQ(back.kind, pairs[k]) << k;
		EXPECT_FLOAT_EQ(back.duration, 0.3f);
		EXPECT_EQ(create_xon_antonym(back).kind, k);
	}
}

TEST_F(GuiTransitionContainer, PushPlacesBothContentsAtTheEnds)
{
	struct row
	{
		int kind;
		double t;
		std::array<int, 4> incoming, outgoing;
	};
	const row rows[] = {
		{9, 10.0, {200, 0, 400, 100}, {0, 0, 200, 100}},
		{9, 11.0, {0, 0, 200, 100}, {-200, 0, 0, 100}},
		{12, 10.0, {0, -100, 200, 0}, {0, 0, 200, 100}},
		{12, 11.0, {0, 0, 200, 100}, {0, 100, 200, 200}},
	};
	for (const row& r : rows)
	{
		xon_page* b = page("b");
		// Each row starts again at 10.0, and the halt below leaves this row's b as the old content
		// of the next row.
		ytim.real_time = 10.0;
		box.queue_xon({b, nullptr}, {r.kind, 1.0f}, nullptr);
		gui_widget* old = box.get_nth_child(1);
		// The clock is moved without a timer step, so the row at 11.0 can still measure both
		// contents at the end position before the run is halted.
		ytim.real_time = r.t;
		layout();
		EXPECT_EQ(xon_bounds(b), r.incoming) << r.kind << " " << r.t;
		EXPECT_EQ(xon_bounds(old), r.outgoing) << r.kind << " " << r.t;
		box.halt();
		gui_defer::do_all_deferred_work();
	}
}

TEST_F(GuiTransitionContainer, SlidesAlongYCoverOrUncover)
{
	struct row
	{
		int kind;
		bool old_moves;  // child 0 is the old content
		std::array<int, 4> moving;
	};
	// At a quarter of the way.
	const row rows[] = {
		{3, false, {0, 75, 200, 175}},  // in from the top
		{4, false, {0, -75, 200, 25}},  // in from the bottom
		{7, true, {0, -25, 200, 75}},   // out downward
		{8, true, {0, 25, 200, 125}},   // out upward
	};
	for (const row& r : rows)
	{
		xon_page* b = page("b");
		ytim.real_time = 10.0;
		// Fetched before queueing, because afterwards the old content may be child 0 or child 1
		// depending on the kind.
		gui_widget* old = box.get_child().first;
		box.queue_xon({b, nullptr}, {r.kind, 1.0f}, nullptr);
		ytim.real_time = 10.25;
		layout();
		gui_widget* moving = r.old_moves ? old : b;
		gui_widget* still = r.old_moves ? b : old;
		EXPECT_EQ(box.get_nth_child(0), moving) << r.kind;
		// Arriving contents cover the remaining 75 of 100 units: kind 3 sits at 100 - 25 = 75 and
		// kind 4 at -100 + 25 = -75. Leaving ones have gone 25 units, down for kind 7 and up for
		// kind 8.
		EXPECT_EQ(xon_bounds(moving), r.moving) << r.kind;
		EXPECT_EQ(xon_bounds(still), (std::array<int, 4>{0, 0, 200, 100})) << r.kind;
		// The strategies keep the draw hooks that change nothing.
		int cb[4] = {0, 0, 200, 100};
		box.pre_composite_child(nullptr, 0, moving, cb);
		box.post_composite_child(nullptr, 0, moving, cb);
		box.halt();
		gui_defer::do_all_deferred_work();
	}
}

// A widget that ends the click search for its container.
struct xon_stopper : xon_page
{
	xon_stopper() : xon_page("stop") {}
	int get_all_click_eligible_widgets_recursive(float, float, int, int, std::vector<gui_widget*>&) override
	{
		// Returns without adding itself to the list, so a hit can only come from the container.
		return -1;
	}
};

TEST_F(GuiTransitionContainer, HaltingPaysOwedCompletionsAndFocusFollowsTheContent)
{
	// Skipped while locked, then overtaken while running: the halt pays every completion at once.
	xon_page *b = page("b"), *c = page("c"), *d = page("d");
	box.lock_xon();
	box.queue_xon({b, nullptr}, {1, 1.0f}, xon_c1);
	box.queue_xon({c, nullptr}, {1, 1.0f}, xon_c2);
	box.unlock_xon();
	// Queueing d halts the running move from a to c, which pays both completions in request order,
	// including the one for b, which was never shown. This request has no completion of its own.
	box.queue_xon({d, nullptr}, {1, 1.0f}, nullptr);
	EXPECT_EQ(g_xon_done, (std::vector<std::string>{"c1:a", "c2:b"}));
	box.halt();
	gui_defer::do_all_deferred_work();

	// A content with a controller leaves the command chain when halted out.
	struct xon_controller : gui_widget_controller
	{
		xon_controller() : gui_widget_controller("xon page") { set_this_as_my_root_widget(new xon_page("e")); }
		bool can_take_focus() override { return takes; }
		bool takes = true;
	} ctrl;
	box.queue_xon({ctrl.get_root_widget(), &ctrl}, {1, 1.0f}, nullptr);
	// The controller joins the command chain as soon as its content is queued, not when the
	// transition ends.
	EXPECT_EQ(ctrl.get_command_parent(), &box);
	EXPECT_TRUE(box.can_take_focus()) << "the content's controller decides";
	ctrl.takes = false;
	EXPECT_FALSE(box.can_take_focus());
	// From here the arriving page answers for focus, although the controller's content is still on
	// its way out. Moving that content out also matters for lifetime, since ctrl is destroyed
	// before the fixture's box.
	box.queue_xon({page("f"), nullptr}, {1, 1.0f}, nullptr);
	EXPECT_FALSE(box.can_take_focus()) << "a plain widget's own answer";
	box.halt();
	EXPECT_EQ(ctrl.get_command_parent(), nullptr);
	EXPECT_EQ(ctrl.get_root_widget()->get_parent(), nullptr);
	gui_defer::do_all_deferred_work();

	// Nothing shown: no child, no focus; an empty first content installs nothing.
	gui_transition_container empty(9, nullptr);
	empty.init_contents({nullptr, nullptr});
	EXPECT_EQ(empty.count_children(), 0);
	EXPECT_EQ(empty.get_child().first, nullptr);
	EXPECT_FALSE(empty.can_take_focus());
}

TEST_F(GuiTransitionContainer, ClicksMissAHiddenOrDistantContainerAndStopWhereAChildSays)
{
	std::vector<gui_widget*> hits;
	EXPECT_EQ(box.get_all_click_eligible_widgets_recursive(300, 50, 0, 1, hits), 0) << "outside";
	box.set_opacity(0.0f);
	EXPECT_EQ(box.get_all_click_eligible_widgets_recursive(50, 50, 0, 1, hits), 0) << "invisible";
	box.set_opacity(1.0f);
	EXPECT_TRUE(hits.empty());
	auto* stop = new xon_stopper;
	owned.push_back(stop);
	box.queue_xon({stop, nullptr}, {0, 0.0f}, nullptr);
	gui_defer::do_all_deferred_work();
	layout();
	// The child's -1 is passed on as the container's own result, and the container leaves itself
	// out of the list too.
	EXPECT_EQ(box.get_all_click_eligible_widgets_recursive(50, 50, 0, 1, hits), -1);
	EXPECT_TRUE(hits.empty());
}

TEST_F(GuiTransitionContainer, CutReplacesAtOnceAndACutOnAnEmptyContainerRemovesNothing)
{
	gui_transition_container empty(8, nullptr);
	// Not added to owned: the local container is gone before the fixture's destructor runs, which
	// would then read a deleted page.
	auto* b = new xon_page("b"); // empty deletes it
	EXPECT_TRUE(empty.queue_xon({b, nullptr}, {0, 0.0f}, xon_c1));
	gui_defer::do_all_deferred_work();
	EXPECT_EQ(empty.get_child().first, b);
	// With no old content there is nothing to complete, so c1 stays uncalled even after the
	// deferred work has run.
	EXPECT_TRUE(g_xon_done.empty());

	xon_page* c = page("c");
	box.queue_xon({c, nullptr}, {0, 0.0f}, xon_c1);
	EXPECT_EQ(a->get_parent(), nullptr);
	EXPECT_EQ(box.get_child().first, c);
	EXPECT_TRUE(g_xon_done.empty()) << "the old content's completion waits for the end of the frame";
	gui_defer::do_all_deferred_work();
	EXPECT_EQ(g_xon_done, std::vector<std::string>{"c1:a"});

	// The refused page never gets a parent, so the fixture deletes it, and the shown content stays
	// as it was.
	EXPECT_FALSE(box.queue_xon({page("d"), nullptr}, {13, 1.0f}, nullptr)) << "kinds above 12 are refused";
	EXPECT_EQ(box.get_child().first, c);
}

} // namespace
