#include <gtest/gtest.h>

#include "kit/death.h"

#include <cmath>
#include <limits>

#include "core/types/pid_controller.h"

TEST(PidController, ProportionalOnlyAccumulatesIntegral)
{
	PID_controller pid;
	pid.setCoefficientsDirect(2, 0, 0);
	EXPECT_FLOAT_EQ(pid.control(1, 3, 0.1f), 4.0f);
	EXPECT_FLOAT_EQ(pid.integral, 0.2f);
	EXPECT_FLOAT_EQ(pid.lastMeasurement, 1.0f);
	EXPECT_FLOAT_EQ(pid.lastOutput, 4.0f);
}

TEST(PidController, SaturatedOutputIsClampedWithoutWindup)
{
	struct Case
	{
		float x, sp, expected;
	};
	// Kp 6: error 2 would give 12, error -1 would give -6.
	for (Case c : {Case{1, 3, 10}, Case{4, 3, 0}, Case{1, 2.5f, 9.575f}})
	{
		PID_controller pid;
		pid.setCoefficientsDirect(6, 0.5f, 0);
		pid.setPhysicalOutputLimits(0, 10, 0);
		pid.init(c.x);
		pid.integral = 1.0f;
		float u = pid.control(c.x, c.sp, 0.1f);
		EXPECT_FLOAT_EQ(u, c.expected) << c.x << " -> " << c.sp;
		if (c.expected == 10 || c.expected == 0)
			EXPECT_FLOAT_EQ(pid.integral, 1.0f) << "integral wound up while saturated";
		else
			EXPECT_FLOAT_EQ(pid.integral, 1.0f + 0.15f);
	}
}

TEST(PidController, RateLimitBoundsEachStep)
{
	struct Case
	{
		float x, sp, expected;
	};
	// Rate 5/s and dt 0.1 allow at most 0.5 either way from the last output of 0.
	for (Case c : {Case{0, 10, 0.5f}, Case{0, -10, -0.5f}, Case{0, 0.2f, 0.2f}})
	{
		PID_controller pid;
		pid.setCoefficientsDirect(1, 0, 0);
		pid.setPhysicalOutputLimits(-100, 100, 5);
		EXPECT_FLOAT_EQ(pid.control(c.x, c.sp, 0.1f), c.expected) << c.sp;
		EXPECT_FLOAT_EQ(pid.lastOutput, c.expected);
	}

	// A negative rate makes both bounds apply; the lower one wins.
	PID_controller pid;
	pid.setCoefficientsDirect(1, 0, 0);
	pid.setPhysicalOutputLimits(-100, 100, -5);
	EXPECT_FLOAT_EQ(pid.control(0, 0.2f, 0.1f), 0.5f);
}

TEST(PidController, DerivativeActsOnMeasurementAndNeedsTime)
{
	PID_controller pid;
	pid.setCoefficientsDirect(0, 0, 2);
	pid.init(1);
	EXPECT_FLOAT_EQ(pid.control(1.5f, 0, 0.5f), -2.0f); // -Kd * (1.5 - 1) / 0.5
	EXPECT_FLOAT_EQ(pid.control(9, 0, 0), 0.0f);       // no time step, no derivative
	EXPECT_FLOAT_EQ(pid.lastMeasurement, 9.0f);
}

TEST(PidController, BumplessStartKeepsTheOutput)
{
	PID_controller pid;
	pid.setCoefficientsDirect(2, 0.5f, 1);
	pid.initBumpless(7, 4, 6);
	EXPECT_NEAR(pid.control(4, 6, 1e-4f), 7.0f, 1e-3f);

	// Without an integral gain there is nothing to cancel the jump with; the integral stays usable.
	PID_controller p;
	p.setCoefficientsDirect(2, 0, 0);
	p.initBumpless(7, 4, 6);
	EXPECT_EQ(p.integral, 0.0f);
	EXPECT_FLOAT_EQ(p.control(4, 6, 0.1f), 11.0f);
}

TEST(PidController, CoefficientRules)
{
	PID_controller pid;
	pid.setCoefficientsTimeDependend(0.5f, 2, 4);
	EXPECT_FLOAT_EQ(pid.Kp, 2.0f);
	EXPECT_FLOAT_EQ(pid.Kd, 4.0f);
	EXPECT_FLOAT_EQ(pid.Ki, 0.5f);

	pid.setCoefficientsZieglerNichols(10, 2);
	EXPECT_FLOAT_EQ(pid.Kp, 6.0f);
	EXPECT_FLOAT_EQ(pid.Ki, 6.0f);
	EXPECT_FLOAT_EQ(pid.Kd, 1.5f);

	PID_controller fresh;
	EXPECT_EQ(fresh.upperLimit, std::numeric_limits<float>::max());
	EXPECT_EQ(fresh.lowerLimit, -std::numeric_limits<float>::max());
}

TEST(PidControllerDeathTest, NonFiniteIntegralEndsTheProcess)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	struct Case
	{
		float x, sp, dt;
	};
	for (Case c : {Case{nan, 0, 0.1f}, Case{0, nan, 0.1f}, Case{0, 1, inf}})
	{
		PID_controller pid;
		pid.setCoefficientsDirect(1, 1, 0);
		EXPECT_DEATH((skv_test::show_alerts_on_stderr(), pid.control(c.x, c.sp, c.dt)), "PID controller integral is NaN");
	}
}
