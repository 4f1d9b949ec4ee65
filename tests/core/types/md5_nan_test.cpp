#include "core/algo/dobwrap.h"
#include "core/types/md5_utils.h"
#include "core/types/nan_guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>

#include "kit/death.h"

TEST(Md5Wrappers, DigestAndText)
{
	EXPECT_EQ(md5_it(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
	std::string big(70000, '\0');
	for (size_t i = 0; i < big.size(); ++i)
		big[i] = static_cast<char>(i * 31 + 7);
	const unsigned char* p = reinterpret_cast<const unsigned char*>(big.data());
	std::string text = md5_it(p, big.size());
	md5_digest d = md5sum(p, big.size());
	char hex[33];
	for (int i = 0; i < 16; ++i)
		std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
	EXPECT_EQ(text, std::string(hex, 32));
	EXPECT_EQ(md5_it(reinterpret_cast<const unsigned char*>("abc"), 3), "900150983cd24fb0d6963f7d28e17f72");
}

// A finite value returns without an alert: the fatal one would end the process, so the calls run
// in a child that must reach its own clean exit.
TEST(NanGuardDeathTest, ReturnsForFiniteValues)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			skv_test::show_alerts_on_stderr();
			for (float v : {0.0f, -0.0f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
					 std::numeric_limits<float>::denorm_min()})
				__rel_exit_nan(v, "finite", __FILE__, __LINE__);
			std::fputs("every finite value returned\n", stderr);
			std::_Exit(0);
		},
		testing::ExitedWithCode(0), "every finite value returned");
}


TEST(NanGuardDeathTest, AbortsForNonFinite)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The alert shows each text on its own line; the second is "v=NaN" whatever the value was.
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), __rel_exit_nan(std::numeric_limits<float>::quiet_NaN(), "guard msg", __FILE__, __LINE__)), "guard msg\nv=NaN\n");
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), __rel_exit_nan(std::numeric_limits<float>::infinity(), "pos inf", __FILE__, __LINE__)), "pos inf\nv=NaN\n");
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), __rel_exit_nan(-std::numeric_limits<float>::infinity(), "neg inf", __FILE__, __LINE__)), "neg inf\nv=NaN\n");
}

TEST(Dobwrap, WrapsIntoRange)
{
	struct Case { double v, lo, hi, del, want; };
	const Case cases[] = {
		{50000, -43200, 43200, 86400, 50000 - 86400.0},
		{-100000, -43200, 43200, 86400, -100000 + 86400.0},
		{43200, -43200, 43200, 86400, 43200},
		{-190, -180, 180, 360, 170},
		{540, -180, 180, 360, 180},
		{400000, 0, 356400, 356400, 400000 - 356400.0},
		{5, 0, 1, 0, 5},  // no period: left alone
	};
	for (const Case& c : cases)
		EXPECT_DOUBLE_EQ(dobwrap(c.v, c.lo, c.hi, c.del), c.want) << c.v;
}

// Values far out of range, or so large that a period is below their precision, also arrive.
TEST(Dobwrap, FarValuesComeIntoRange)
{
	struct Case { double v, lo, hi, del, want; };
	const Case cases[] = {
		{360.0 * 5000 + 10, -180, 180, 360, 10},
		{-360.0 * 5000 - 10, -180, 180, 360, -10},
		{86400.0 * 1e6 + 100, -43200, 43200, 86400, 100},
		{1e17 + 0.0, 0, 1, 1, 0},
		{-1e17 + 0.0, 0, 1, 1, 0},
	};
	const double huge[] = {1e30, -1e30, 3e38};
	// A wrap that steps a period at a time would never return for some of these: each is first
	// wrapped in a child under a timer, so such a fault fails the test in seconds.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	ASSERT_EXIT(
		{
			signal(SIGALRM, SIG_DFL);
			alarm(5);
			for (const Case& c : cases)
				dobwrap(c.v, c.lo, c.hi, c.del);
			for (const double v : huge)
				dobwrap(v, -180, 180, 360);
			std::_Exit(0);
		},
		testing::ExitedWithCode(0), "");
	for (const Case& c : cases)
		EXPECT_DOUBLE_EQ(dobwrap(c.v, c.lo, c.hi, c.del), c.want) << c.v;
	for (const double v : huge)
	{
		const double w = dobwrap(v, -180, 180, 360);
		EXPECT_GE(w, -180.0) << v;
		EXPECT_LE(w, 180.0) << v;
	}
}

TEST(DobwrapDeathTest, NonFiniteInputsEndTheProgram)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const double nan = std::numeric_limits<double>::quiet_NaN();
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), dobwrap(nan, 0, 1, 1)), "dobwrap NAN in");
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), dobwrap(0, 0, nan, 1)), "dobwrap NAN max");
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), dobwrap(0, 0, 1, INFINITY)), "dobwrap NAN del");
}
