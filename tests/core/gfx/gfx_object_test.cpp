/*
 * Exercises the reference counting of gfx_object, the handles built on it, the registry of live
 * memory resources and hook_list. The probe type reports through an int that the test owns and
 * that has to outlive it, so a destruction can still be counted once the object is gone. A count
 * reaching its end goes through will_delete, which may turn the deletion down once. The registry
 * test instead relies on threads that are stopped and joined before the final listing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_object.h"

namespace {

// Counts its destruction; can refuse deletion the way a GPU-owned object does.
class probe : public gfx_object
{
public:
	probe(int* deaths, bool defer = false) : gfx_object("probe"), m_deaths(deaths), m_defer(defer) {}
	~probe() override { ++*m_deaths; }

	bool will_delete() override
	{
		++asked;
		count_inside = get_ref_count();
		// The count goes 1, 2, 1 here while deletion is being decided. The inner release must not
		// ask will_delete again, or the two would call each other without end.
		if (poke_inside)
		{
			retain();
			count_after_retain = get_ref_count();
			release();
		}
		if (m_defer)
		{
			// Hand over: the next release finds nothing left to wait for.
			m_defer = false;
			return false;
		}
		return true;
	}

	int asked = 0;
	int count_inside = 0;
	int count_after_retain = 0;
	bool poke_inside = false;

private:
	int* m_deaths;
	bool m_defer;
};

struct throws_on_make : gfx_object
{
	// The base is fully built when this throws, so the language runs its destructor and frees the
	// memory, but no handle ever receives the object.
	throws_on_make() : gfx_object("bad") { throw 7; }
};

} // namespace

TEST(GfxObject, CountsAndDeferredDeletion)
{
	int deaths = 0;
	auto* p = new probe(&deaths);
	EXPECT_EQ(p->get_ref_count(), 1);
	EXPECT_EQ(p->get_name(), "probe");
	p->retain();
	p->release();
	EXPECT_EQ(p->get_ref_count(), 1);
	EXPECT_EQ(deaths, 0);

	// will_delete sees 1; a retain/release made there does not start a second deletion.
	p->poke_inside = true;
	p->release();
	EXPECT_EQ(deaths, 1);

	auto* d = new probe(&deaths, true);
	// The first release is refused and leaves the count at 1. It also clears m_defer, so the
	// second release is accepted.
	d->poke_inside = true;
	d->release();
	EXPECT_EQ(deaths, 1);  // deferred: alive, count 1, destructor not run
	EXPECT_EQ(d->asked, 1);
	EXPECT_EQ(d->count_inside, 1);
	EXPECT_EQ(d->count_after_retain, 2);
	EXPECT_EQ(d->get_ref_count(), 1);
	d->release();  // whoever accepted it ends it
	EXPECT_EQ(deaths, 2);
}

TEST(GfxObject, HandlesOwnOneReference)
{
	int deaths = 0;
	{
		auto h = make_handle<probe>(&deaths);
		EXPECT_EQ(h->get_ref_count(), 1);
		auto copy = h;
		EXPECT_EQ(h->get_ref_count(), 2);
		auto moved = std::move(copy);
		EXPECT_FALSE(copy);
		EXPECT_EQ(moved->get_ref_count(), 2);
	}
	EXPECT_EQ(deaths, 1);

	auto* raw = new probe(&deaths);
	{
		// A handle made from a raw pointer adds its own reference, giving 2, while make_handle
		// takes over the one the object is born with.
		gfx_object_handle<probe> h(raw);
		EXPECT_EQ(raw->get_ref_count(), 2);
	}
	EXPECT_EQ(raw->get_ref_count(), 1);
	gfx_object_handle<gfx_object> base(raw);
	raw->release();
	EXPECT_EQ(deaths, 1);
	base.reset();
	EXPECT_EQ(deaths, 2);

	gfx_object_handle<probe> empty;
	empty.reset();
	empty = nullptr;
	EXPECT_FALSE(empty);

	gfx_object_handle<throws_on_make> bad;
	EXPECT_THROW(bad = make_handle<throws_on_make>(), int);
	EXPECT_FALSE(bad);
}

TEST(GfxResourceRegistry, WalksWhileOtherThreadsCreateAndDestroy)
{
	int calls = 0;
	GFX_get_all_resources([&](gfx_memory_resource*) { ++calls; });
	EXPECT_EQ(calls, 0);

	auto keep = make_handle<gfx_memory_resource>(nullptr, "kept", nullptr, gfx_memory_region_host,
		gfx_memory_resource_buffer);
	std::atomic<bool> stop{false};
	std::vector<std::thread> churn;
	for (int t = 0; t < 2; ++t)
		churn.emplace_back([&] {
			while (!stop.load())
			{
				auto r = make_handle<gfx_memory_resource>(nullptr, "churn", keep.get(), gfx_memory_region_device,
					gfx_memory_resource_image);
				r->set_size(64);
			}
		});
	bool saw_kept = true;
	for (int i = 0; i < 2000; ++i)
	{
		// Reset for each walk, while saw_kept stays false after a single miss in the 2000 walks.
		bool found = false;
		GFX_get_all_resources([&](gfx_memory_resource* r) {
			if (r == keep.get())
				found = true;
			else
				EXPECT_EQ(r->get_name(), "churn");  // never a half-built or freed one
		});
		saw_kept = saw_kept && found;
	}
	stop = true;
	// Both threads must end before the listing below, or a resource of theirs could still be
	// registered. They also use keep, which is reset only afterwards.
	for (auto& t : churn)
		t.join();
	EXPECT_TRUE(saw_kept);

	std::set<gfx_memory_resource*> left;
	GFX_get_all_resources([&](gfx_memory_resource* r) { left.insert(r); });
	EXPECT_EQ(left, std::set<gfx_memory_resource*>{keep.get()});
	keep.reset();
	calls = 0;
	GFX_get_all_resources([&](gfx_memory_resource*) { ++calls; });
	EXPECT_EQ(calls, 0);
}

TEST(GfxHookList, HooksSeeTheArgumentCurrentWhenTheyRun)
{
	hook_list<UTL_continuation_group*> hooks;
	std::vector<UTL_continuation_group*> seen;
	hooks.add_hook(job_system::job_inline, [&](UTL_continuation_group* g) { seen.push_back(g); });
	hooks.add_hook(job_system::job_on_run_thread, [&](UTL_continuation_group* g) { seen.push_back(g); });

	auto first = UTL_continuation_group::create();
	auto second = UTL_continuation_group::create();
	hooks.set_arguments(first.get());
	hooks.run();
	hooks.set_arguments(second.get());
	hooks.run();
	EXPECT_EQ(seen, (std::vector<UTL_continuation_group*>{first.get(), first.get(), second.get(), second.get()}));
}
