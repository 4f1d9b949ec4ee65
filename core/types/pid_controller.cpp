#include "core/types/pid_controller.h"

#include "core/types/nan_guard.h"

void PID_controller::init(float measurement)
{
	integral = 0.0f;
	lastMeasurement = measurement;
	outputOffset = 0.0f;
}

void PID_controller::initBumpless(float output, float measurement, float setpoint)
{
	// The offset carries the output; the integral cancels the proportional jump. With no
	// integral gain the division would leave an infinite or NaN integral, and the next control()
	// would end the program; the integral stays empty instead.
	integral = Ki != 0.0f ? -Kp * (setpoint - measurement) / Ki : 0.0f;
	lastMeasurement = measurement;
	outputOffset = output;
	lastOutput = output;
}

void PID_controller::setCoefficientsDirect(float kp, float ki, float kd)
{
	Kp = kp;
	Ki = ki;
	Kd = kd;
}

void PID_controller::setCoefficientsTimeDependend(float band, float derivative_time, float integral_time)
{
	Kp = 1.0f / band;
	Kd = derivative_time * Kp;
	Ki = Kp / integral_time;
}

void PID_controller::setCoefficientsZieglerNichols(float ku, float tu)
{
	Kp = (float)(0.6 * ku);
	Ki = (float)(1.2 * ku / tu);
	Kd = 3.0f * ku * tu / 40.0f;
}

void PID_controller::setPhysicalOutputLimits(float lower, float upper, float max_rate)
{
	lowerLimit = lower;
	upperLimit = upper;
	maxRate = max_rate;
}

float PID_controller::control(float x, float sp, float dt)
{
	const float e = sp - x;
	const float step = e * dt;
	integral += step;
	__rel_exit_nan(integral, "PID controller integral is NaN!", "core/types/pid_controller", 65);

	// The derivative acts on the measurement so that a setpoint jump gives no kick.
	const float d = dt > 0.0f ? (x - lastMeasurement) / dt : 0.0f;
	float u = Kp * e + outputOffset + Ki * integral - Kd * d;

	// No wind-up while saturated.
	if (u > upperLimit)
	{
		u = upperLimit;
		integral -= step;
	}
	else if (u < lowerLimit)
	{
		u = lowerLimit;
		integral -= step;
	}
	lastMeasurement = x;

	if (maxRate != 0.0f)
	{
		const float wanted = u;
		if (wanted > lastOutput + maxRate * dt)
			u = lastOutput + maxRate * dt;
		if (wanted < lastOutput - maxRate * dt)
			u = lastOutput - maxRate * dt;
	}
	lastOutput = u;
	return u;
}
