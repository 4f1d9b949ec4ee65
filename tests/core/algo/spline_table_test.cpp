/*
 * Checks cubic coefficients against hand-computed values, then string lookup in a table. A segment
 * is a*t^3 + b*t^2 + c*t + d for t from 0 to 1, so d is the start value and c the start slope.
 * Lookup returns the index of the first match, or the count it was given when there is none.
 */
#include "core/algo/cspline.h"
#include "core/algo/string_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

float eval(const cspline& s, float t) { return ((s.a * t + s.b) * t + s.c) * t + s.d; }

void expect_coeffs(const cspline& s, float a, float b, float c, float d)
{
	EXPECT_EQ(s.a, a);
	EXPECT_EQ(s.b, b);
	EXPECT_EQ(s.c, c);
	EXPECT_EQ(s.d, d);
}

}  // namespace

TEST(Cspline, DefaultIsZero)
{
	expect_coeffs(cspline(), 0, 0, 0, 0);
}

TEST(Cspline, Hermite)
{
	cspline s;
	s.set_coeff_with_slope(1, 0, 3, 0);
	// With both slopes 0, a = 2*1 - 2*3 = -4 and b = 3*3 - 3*1 = 6. Halfway, -0.5 + 1.5 + 1 gives
	// 2.
	expect_coeffs(s, -4, 6, 0, 1);
	EXPECT_EQ(eval(s, 0.5f), 2.0f);

	s.set_coeff_with_slope(2.5f, 0, 2.5f, 0);
	expect_coeffs(s, 0, 0, 0, 2.5f);

	// Ends and slopes are met.
	s.set_coeff_with_slope(-1.0f, 0.25f, 2.0f, -3.0f);
	EXPECT_FLOAT_EQ(eval(s, 0), -1.0f);
	EXPECT_FLOAT_EQ(eval(s, 1), 2.0f);
	EXPECT_FLOAT_EQ(s.c, 0.25f);
	// The derivative at t = 1 is 3a + 2b + c, which must equal the requested end slope.
	EXPECT_FLOAT_EQ(3 * s.a + 2 * s.b + s.c, -3.0f);
}

TEST(Cspline, HermiteWorksInDouble)
{
	// In float, 2 y0 - 2 y1 would lose the small slope sum to rounding; double keeps it
	// until the single rounding of the result.
	cspline s;
	// Floats from here up are at least 2 apart, so adding a slope of 0.75 to such a term in float
	// would vanish. The equal ends cancel, leaving a = 0.75 + 0.75 and b = -(2 * 0.75 + 0.75).
	const float big = 16777216.0f;  // 2^24
	s.set_coeff_with_slope(big, 0.75f, big, 0.75f);
	EXPECT_EQ(s.a, 1.5f);
	EXPECT_EQ(s.b, -2.25f);
}

TEST(Cspline, CatmullRom)
{
	cspline s;
	s.set_coeff_catmull_rom(0, 1, 2, 3);
	// The curve runs between the two middle points, from 1 to 2. Evenly spaced points give slope 1
	// at both ends, hence the straight line t + 1.
	expect_coeffs(s, 0, 0, 1, 1);

	s.set_coeff_catmull_rom(4, 4, 4, 4);
	expect_coeffs(s, 0, 0, 0, 4);

	s.set_coeff_catmull_rom(0, 1, 3, 2);
	EXPECT_FLOAT_EQ(eval(s, 0), 1.0f);
	EXPECT_FLOAT_EQ(eval(s, 1), 3.0f);
	EXPECT_FLOAT_EQ(s.c, 1.5f);                        // (p2 - p0) / 2
	EXPECT_FLOAT_EQ(3 * s.a + 2 * s.b + s.c, 0.5f);  // (p3 - p1) / 2
}

TEST(FindStringInTable, FirstMatchOrCount)
{
	const char* const table[] = {"a", "b", "b", ""};
	EXPECT_EQ(find_string_in_table("b", table, 3), 1);
	EXPECT_EQ(find_string_in_table(std::string("b"), table, 3), 1);
	EXPECT_EQ(find_string_in_table("c", table, 3), 3);
	// Here 3 means not found, as the empty string lies beyond the count; in the next check 3 is
	// its real index.
	EXPECT_EQ(find_string_in_table("", table, 3), 3);
	EXPECT_EQ(find_string_in_table("", table, 4), 3);
	EXPECT_EQ(find_string_in_table(std::string(), table, 4), 3);
	EXPECT_EQ(find_string_in_table("bb", table, 3), 3);
	// The string form stops at its first NUL.
	EXPECT_EQ(find_string_in_table(std::string("a\0z", 3), table, 3), 0);
}

TEST(FindStringInTable, EmptyOrNegativeCountReadsNothing)
{
	EXPECT_EQ(find_string_in_table("a", nullptr, 0), 0);
	// A count of zero or less comes back unchanged, and the null table is not touched.
	EXPECT_EQ(find_string_in_table("a", nullptr, -2), -2);
}
