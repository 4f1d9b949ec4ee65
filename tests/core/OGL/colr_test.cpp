// The colour table: its load-time values exist before any code runs, tinting touches only
// entries 0..9, and the lit copies.
#include <gtest/gtest.h>

#include "core/OGL/colr.h"

namespace {

// Built at compile time: a static initialiser elsewhere never reads a table still zeroed.
constexpr colr_class k_load_time;
static_assert(k_load_time.get(23).g == 129.0f / 255.0f);
static_assert(k_load_time.get(0).r == 1.0f && k_load_time.get(89).r == 0.0f);

TEST(ColrTable, LoadValuesTintAndLitCopies)
{
	const struct
	{
		colr_enum e;
		colr_class::rgb want;
	} rows[] = {
		{0, {1, 1, 1}}, {8, {0.7f, 0.7f, 0.7f}}, {22, {14 / 255.f, 16 / 255.f, 16 / 255.f}},
		{50, {0, 0, 0}}, {75, {0, 0, 0}}, {88, {216 / 255.f, 199 / 255.f, 1}}, {99, {0.95f, 0.4f, 0.16f}},
	};
	for (const auto& r : rows)
	{
		const colr_class::rgb c = colr.get(r.e);
		EXPECT_EQ(c.r, r.want.r) << r.e;
		EXPECT_EQ(c.g, r.want.g) << r.e;
		EXPECT_EQ(c.b, r.want.b) << r.e;
	}

	colr_class t;
	t.header[0] = 0.5f;
	t.header[2] = 0.25f;
	t.col_assign(9, 1, 1, 1);
	t.col_assign(10, 1, 1, 1);
	const colr_class::rgba tinted = t.resolve(9, 0.5f), plain = t.resolve(10, 0.5f);
	EXPECT_EQ(tinted.r, 0.5f);
	EXPECT_EQ(tinted.g, 0.25f);
	EXPECT_EQ(tinted.a, 0.5f);
	EXPECT_EQ(plain.r, 1.0f) << "entries from 10 on ignore the tint";

	t.col_assign(21, 1, 0.5f, 0);
	for (colr_enum e : {5, 6, 7})
		t.col_assign(e, 1, 1, 1);
	t.set_lit_arc();
	for (colr_enum e : {48, 49, 50})
	{
		EXPECT_EQ(t.get(e).g, 0.5f) << e;
		EXPECT_EQ(t.get(e).b, 0.0f) << e;
	}
}

} // namespace
