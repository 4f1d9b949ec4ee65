// The keyframe table: the three interpolation modes, insertion and erasure by time, evaluation
// around the keys, the one-line text form and the fatal checks on a bad mode or an empty curve.
#include <gtest/gtest.h>

#include "core/GUI/gui_keyframe_table.h"
#include "kit/death.h"

namespace {

typedef UTL_keyframe_table<2> kft_table;

// The mode is set before the first insert because inserting computes the curve coefficients, so
// they come out in the requested mode. Both channels get the same value.
kft_table kft_make(std::initializer_list<std::pair<float, float>> keys, int mode)
{
	kft_table t;
	t.interp_mode = mode;
	for (auto& k : keys)
	{
		const float v[2] = {k.second, k.second};
		t.insert_keyframe_at_time(k.first, v);
	}
	return t;
}

// Reads channel 0 only. The -1 it starts from matches no value these tests expect, so an output
// left unwritten shows up as a failure.
float kft_at(const kft_table& t, float time)
{
	float out[2] = {-1.0f, -1.0f};
	t.value_at_time(time, out);
	return out[0];
}

} // namespace

TEST(KeyframeTable, ModesOverTwoKeys)
{
	// With only two keys the cubic is flat at both ends: -2t³ + 3t². At t = 0.25 that is -0.03125
	// + 0.1875 = 0.15625.
	kft_table cubic = kft_make({{0.0f, 0.0f}, {1.0f, 1.0f}}, 0);
	const cspline& s = cubic.keyframes[0].segments[0];
	EXPECT_EQ(s.a, -2.0f);
	EXPECT_EQ(s.b, 3.0f);
	EXPECT_EQ(s.c, 0.0f);
	EXPECT_EQ(s.d, 0.0f);
	EXPECT_FLOAT_EQ(kft_at(cubic, 0.25f), 0.15625f);
	EXPECT_FLOAT_EQ(kft_at(cubic, 0.5f), 0.5f);

	// All three modes pass through 0.5 at the middle, so only the quarter point tells them apart.
	// Mode 2 gives 0.203125, the cubic with a slope of 0.5 at both ends.
	const struct
	{
		int mode;
		float at_quarter;
	} cases[] = {{1, 0.25f}, {2, 0.203125f}};
	for (const auto& c : cases)
	{
		kft_table t = kft_make({{0.0f, 0.0f}, {1.0f, 1.0f}}, c.mode);
		EXPECT_FLOAT_EQ(kft_at(t, 0.25f), c.at_quarter) << "mode " << c.mode;
		EXPECT_FLOAT_EQ(kft_at(t, 0.5f), 0.5f) << "mode " << c.mode;
	}
}

TEST(KeyframeTable, AveragedSlopesMeetPerUnitOfTime)
{
	kft_table t = kft_make({{0.0f, 0.0f}, {1.0f, 1.0f}, {3.0f, 1.0f}}, 0);
	const cspline& s0 = t.keyframes[0].segments[0];
	const cspline& s1 = t.keyframes[1].segments[0];
	// The derivative at t = 1, where t runs 0 to 1 within a segment whatever its length. The
	// neighbouring slopes are 1 and 0, averaging 0.5 per unit of time; segment 1 lasts 2 units, so
	// its own starting slope c is 1.
	const float end0 = 3.0f * s0.a + 2.0f * s0.b + s0.c;
	const float end1 = 3.0f * s1.a + 2.0f * s1.b + s1.c;
	EXPECT_FLOAT_EQ(end0, 0.5f);
	EXPECT_FLOAT_EQ(s1.c, 1.0f);
	EXPECT_FLOAT_EQ(end1, 0.0f);
	// Per unit of time: segment 0 spans 1, segment 1 spans 2.
	EXPECT_FLOAT_EQ(end0 / 1.0f, s1.c / 2.0f);
	// The last keyframe holds its constant.
	const cspline& last = t.keyframes[2].segments[0];
	EXPECT_EQ(last.a, 0.0f);
	EXPECT_EQ(last.b, 0.0f);
	EXPECT_EQ(last.c, 0.0f);
	EXPECT_EQ(last.d, 1.0f);
}

TEST(KeyframeTable, InsertEraseAndEvaluateAtKeys)
{
	kft_table t = kft_make({{0.0f, 2.0f}, {1.0f, 4.0f}}, 1);
	const float repl[2] = {7.0f, 8.0f};
	// Inserting at an existing time replaces that key and returns its index; a new time before the
	// first key returns 0 and shifts the others up.
	EXPECT_EQ(t.insert_keyframe_at_time(1.0f, repl), 1);
	EXPECT_EQ(t.size(), 2);
	EXPECT_EQ(t.keyframes[1].values[1], 8.0f);
	const float before[2] = {1.0f, 1.0f};
	EXPECT_EQ(t.insert_keyframe_at_time(-1.0f, before), 0);
	EXPECT_EQ(t.size(), 3);
	EXPECT_EQ(t.keyframes[1].time, 0.0f);

	// Outside and at the keys: the keys' own values, no segment involved.
	const struct
	{
		float time;
		float value;
	} at[] = {{-5.0f, 1.0f}, {-1.0f, 1.0f}, {0.0f, 2.0f}, {1.0f, 7.0f}, {9.0f, 7.0f}, {0.5f, 4.5f}};
	for (const auto& a : at)
		EXPECT_FLOAT_EQ(kft_at(t, a.time), a.value) << a.time;

	// There is no key at 0.5, only a curve value, so nothing is erased.
	EXPECT_FALSE(t.erase_keyframe_at_time(0.5f));
	EXPECT_EQ(t.size(), 3);
	EXPECT_TRUE(t.erase_keyframe_at_time(0.0f));
	EXPECT_EQ(t.size(), 2);
	// Re-linked: now a line from 1 at -1 to 7 at 1.
	EXPECT_FLOAT_EQ(kft_at(t, 0.0f), 4.0f);
}

TEST(KeyframeTable, ErasingTheOnlyKeyLeavesAnEmptyTable)
{
	struct counted : UTL_keyframe_table<2>
	{
		// Counts recalculations through the table's virtual hook: one for the insert, none for the
		// erase that empties the table.
		void pre_recalc() override { ++recalcs; }
		int recalcs = 0;
	} t;
	const float v[2] = {1.0f, 2.0f};
	t.insert_keyframe_at_time(0.5f, v);
	EXPECT_EQ(t.recalcs, 1);
	EXPECT_TRUE(t.erase_keyframe_at_time(0.5f));
	EXPECT_EQ(t.size(), 0);
	EXPECT_EQ(t.recalcs, 1) << "nothing to compute for no keys";
}

TEST(KeyframeTable, SerializeExactly)
{
	kft_table t = kft_make({{0.0f, 0.5f}, {1.0f, 0.5f}}, 0);
	// Every value is followed by a space and each key is preceded by " | ", hence the double space
	// between keys.
	EXPECT_EQ(t.serialize(),
		"INTERP_MODE CUBIC_AVG | 0.000000 0.500000 0.500000  | 1.000000 0.500000 0.500000 ");
	t.clear();
	EXPECT_EQ(t.interp_mode, 0);
	t.interp_mode = 2;
	// Without keys only the mode is written, with no separator after it.
	EXPECT_EQ(t.serialize(), "INTERP_MODE CATMULL_ROM");
}

TEST(KeyframeTableDeathTest, BadModeAndEmptyCurveAreFatal)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	kft_table t = kft_make({{0.0f, 0.5f}, {1.0f, 0.5f}}, 0);
	// Assigning the field checks nothing; the bad mode is fatal once the table is serialized or
	// recalculated. Each death statement runs in a child process, so t is unchanged for the next
	// one.
	t.interp_mode = 3;
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			(void)t.serialize();
		},
		"Bad keyframe interpolation mode 3");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			t.recalc_coefficients();
		},
		"Bad keyframe interpolation mode 3");
	kft_table empty;
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			float out[2];
			empty.value_at_time(0.0f, out);
		},
		"no keyframes");
}
