#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/types/UTL_stat.h"
#include "core/types/log.h"
#include "core/types/ytim_state.h"
#include "kit/gfx_fake.h"
#include "kit/temp_dir.h"

TEST(Stat, SettersMarkOnlyRealChanges)
{
	UTL_stat s("test/stat/setter", UTL_stat_tunable, 2.0f);
	UTL_stat::SetFloat(&s, 2.0f);
	EXPECT_FALSE(s.is_modified());
	UTL_stat::SetFloat(&s, 3.0f);
	EXPECT_TRUE(s.is_modified());
	EXPECT_EQ(s.m_value, 3.0f);

	// Not a number: both marks go, the value stays.
	s.set_plugin(true);
	UTL_stat::SetFloat(&s, NAN);
	EXPECT_FALSE(s.is_modified());
	EXPECT_FALSE(s.is_plugin());
	EXPECT_EQ(s.m_value, 3.0f);

	// Changes made while reading preferences do not count as modifications.
	UTL_stat::s_set_from_prefs = true;
	UTL_stat::SetFloat(&s, 4.0f);
	UTL_stat::s_set_from_prefs = false;
	EXPECT_FALSE(s.is_modified());
	EXPECT_EQ(s.m_value, 4.0f);
}

TEST(Stat, FilterRunsBeforeTheComparison)
{
	auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
	UTL_stat fresh("test/stat/clamped", UTL_stat_tunable, 0.5f, clamp01, nullptr);
	fresh.set_float(5.0f);
	EXPECT_EQ(fresh.m_value, 1.0f);
	EXPECT_TRUE(fresh.is_modified());

	UTL_stat at_one("test/stat/clamped_at_one", UTL_stat_tunable, 1.0f, clamp01, nullptr);
	at_one.set_float(5.0f);
	EXPECT_FALSE(at_one.is_modified());
}

// Stats that plug-ins must not change use the write-protected setters, which set like the
// plain ones; a bound float stat runs its filter before the outside variable is written.
TEST(Stat, WriteProtectedSettersAndBoundFilteredFloat)
{
	float outside = 0.5f;
	UTL_stat bound(&outside, "test/stat/bound_clamped", UTL_stat_tunable, [](float v) { return std::min(v, 1.0f); },
		UTL_stat_float_plugin_write_protected);
	bound.set_float(5.0f);
	EXPECT_EQ(outside, 1.0f);
	EXPECT_TRUE(bound.is_modified());
	EXPECT_EQ(bound.m_value, 0.0f);  // its own field is not the value

	int count = 3;
	UTL_stat protected_int(&count, "test/stat/protected_int", UTL_stat_measure, UTL_stat_int_plugin_write_protect);
	protected_int.set_int(3);
	EXPECT_FALSE(protected_int.is_modified());
	protected_int.set_int(9);
	EXPECT_EQ(count, 9);
	EXPECT_TRUE(protected_int.is_modified());
}

// Per-frame amounts as per-second rates: divided by the smoothed frame period.
TEST(Stat, ScaledGettersDivideByTheSmoothedFramePeriod)
{
	ytim_state clock;
	clock.prd_smoothed = 0.5f;
	ytim_state* const saved = &ytim_clock();
	ytim_set_clock(&clock);
	int frames = 7;
	UTL_stat per_frame_f("test/stat/scaled_f", UTL_stat_per_frame, 3.0f);
	UTL_stat per_frame_i(&frames, "test/stat/scaled_i", UTL_stat_per_frame);
	EXPECT_EQ(UTL_stat::GetFloatScaled(&per_frame_f), 6.0f);
	EXPECT_EQ(UTL_stat::GetIntScaled(&per_frame_i), 14);
	EXPECT_EQ(UTL_stat::GetFloatScaled(&per_frame_i), 0.0f);
	EXPECT_EQ(UTL_stat::GetIntScaled(&per_frame_f), 0);
	ytim_set_clock(saved);
}

TEST(Stat, IntegerAndFloatStatsIgnoreTheOtherKind)
{
	int outside = 3;
	UTL_stat i(&outside, "test/stat/int", UTL_stat_measure, [](int v) { return v * 2; }, nullptr);
	UTL_stat f("test/stat/float", UTL_stat_measure, 1.5f);
	UTL_stat::SetFloat(&i, 9.0f);
	UTL_stat::SetInt(&f, 9);
	EXPECT_EQ(outside, 3);
	EXPECT_EQ(f.m_value, 1.5f);
	i.set_int(4);
	EXPECT_EQ(outside, 8);
	EXPECT_EQ(UTL_stat::GetInt(&i), 8);
	EXPECT_EQ(UTL_stat::GetFloat(&i), 0.0f);
	EXPECT_EQ(UTL_stat::GetInt(&f), 0);
}

TEST(Stat, ResetZeroesOwnValuesAndTellsSubscribers)
{
	struct listener : UTL_stat_subscriber
	{
		void on_stats_reset(UTL_stat_type type) override { told.push_back(type); }
		std::vector<UTL_stat_type> told;
	} l;
	float outside = 7.0f;
	UTL_stat own("test/stat/own", UTL_stat_measure, 5.0f);
	UTL_stat bound(&outside, "test/stat/bound", UTL_stat_measure);
	UTL_stat other_type("test/stat/other", UTL_stat_per_frame, 6.0f);
	UTL_stat::reset_stats(UTL_stat_measure);
	EXPECT_EQ(own.m_value, 0.0f);
	EXPECT_EQ(outside, 7.0f);
	EXPECT_EQ(other_type.m_value, 6.0f);
	EXPECT_EQ(l.told, std::vector<UTL_stat_type>{UTL_stat_measure});
}

TEST(Stat, DestroyedStatsLeaveTheRegistry)
{
	UTL_stat keep_before("test/stat/keep_before", UTL_stat_per_frame, 0.0f);
	{
		auto* runtime = new UTL_stat("test/stat/runtime", UTL_stat_per_frame, 0.0f);
		UTL_stat keep_after("test/stat/keep_after", UTL_stat_per_frame, 0.0f);
		keep_after.mark_as_changed();
		EXPECT_EQ(UTL_stat::find("test/stat/runtime"), runtime);
		delete runtime; // unlinked from the middle of the list
		EXPECT_EQ(UTL_stat::find("test/stat/runtime"), nullptr);
		EXPECT_EQ(UTL_stat::find("test/stat/keep_before"), &keep_before);
		EXPECT_TRUE(keep_after.is_modified());
	}
	EXPECT_EQ(UTL_stat::find("test/stat/keep_after"), nullptr);
	EXPECT_EQ(UTL_stat::first(UTL_stat_per_frame), &keep_before);
	EXPECT_NE(UTL_stat::find("debug/log_2_printf"), nullptr);
}

TEST(Stat, DumpListsModifiedTunablesBetweenHeaders)
{
	skv_test::temp_dir dir;
	skyvane_log_start(dir.path(), 0);
	UTL_stat::dump_modified(); // nothing modified: nothing written
	int value = 0;
	UTL_stat quiet(&value, "a/quiet", UTL_stat_tunable);
	UTL_stat ab(&value, "a/b", UTL_stat_tunable);
	ab.set_int(7);
	UTL_stat af("a/f", UTL_stat_tunable, 0.0f);  // newer: listed first
	af.set_float(2.5f);
	af.set_plugin(true);
	UTL_stat::dump_modified();
	skyvane_log_stop();
	std::ifstream in(dir / "Skyvane Installer Log.txt");
	std::stringstream text;
	text << in.rdbuf();
	const std::string header = "========= MODIFIED ART CONTROLS =========\n";
	EXPECT_EQ(text.str(), header + " PLG: a/f: 2.5\n SIM: a/b: 7\n" + header);
	EXPECT_FALSE(UTL_stat::has_user_modified_controls());
}

TEST(Stat, CpuTimerAddsConsecutiveIntervals)
{
	UTL_cpu_timer_stat t("test/stat/timer", UTL_stat_measure);
	t.start();
	t.stop();
	float first = t.m_value;
	EXPECT_GE(first, 0.0f);
	t.stop();
	EXPECT_GE(t.m_value, first);
	EXPECT_LT(t.m_value, 10.0f);

	// The averaging timer also keeps the last interval; the total is the sum of the intervals.
	UTL_avg_cpu_timer_stat avg("test/stat/avg_timer", UTL_stat_measure);
	avg.start();
	avg.stop();
	const float one = avg.m_last_interval;
	avg.stop();
	EXPECT_GE(one, 0.0f);
	EXPECT_GE(avg.m_last_interval, 0.0f);
	EXPECT_FLOAT_EQ(avg.m_value, one + avg.m_last_interval);
}

TEST(Stat, GpuTimerWaitsForWholeBatches)
{
	skv_test::fake_query q(4, 1000.0f); // 1 µs per tick
	UTL_gpu_timer_stat t("test/stat/gpu");
	t.m_query = &q;
	t.m_slot_count = 4;
	t.m_pending = {{2, 4}, {0, 0}};
	auto stamp = [&](unsigned slot, uint64_t ticks) {
		q.mark_written(slot);
		q.set_result(slot, ticks);
	};
	stamp(2, 100);
	stamp(3, 300); // first pair in, the pair across the wrap (0, 1) not yet
	t.collect_data();
	EXPECT_EQ(t.m_pending.size(), 2u);
	EXPECT_TRUE(q.has_result(2)); // nothing consumed yet
	stamp(0, 1000);
	stamp(1, 1500);
	t.collect_data();
	// The second, empty batch then sets the value to 0.
	EXPECT_TRUE(t.m_pending.empty());
	EXPECT_FALSE(q.has_result(2));
	EXPECT_FALSE(q.has_result(0));
	EXPECT_EQ(t.m_value, 0.0f);
	t.m_pending = {{2, 4}};
	stamp(2, 0);
	stamp(3, 200);
	stamp(0, 0);
	stamp(1, 300);
	t.collect_data();
	EXPECT_NEAR(t.m_value, 500e-6, 1e-9);

	// A pair split by the wrap is reset slot by slot; an unknown first slot is learnt from it.
	t.m_first_slot_known = false;
	t.m_pending = {{3, 2}};
	stamp(3, 100);
	stamp(0, 400);
	t.collect_data();
	EXPECT_NEAR(t.m_value, 300e-6, 1e-9);
	EXPECT_FALSE(q.has_result(3));
	EXPECT_FALSE(q.has_result(0));
	EXPECT_TRUE(q.can_write(3));
	EXPECT_TRUE(t.m_first_slot_known);
	EXPECT_EQ(t.m_first_slot, 3u);
}
