#pragma once
// Proportional-integral-derivative controller with output limits, anti-windup,
// an optional output rate limit and a bumpless start.

class PID_controller
{
public:
	// Resets the integral and the output offset; the next derivative is taken from this measurement.
	void init(float measurement);
	// Starts so that the next control() with the same measurement and setpoint returns about output.
	void initBumpless(float output, float measurement, float setpoint);

	void setCoefficientsDirect(float kp, float ki, float kd);
	// From a proportional band, a derivative time and an integral time.
	void setCoefficientsTimeDependend(float band, float derivative_time, float integral_time);
	// From the ultimate gain and its oscillation period.
	void setCoefficientsZieglerNichols(float ku, float tu);
	// A max_rate of 0 means the output may change by any amount per second.
	void setPhysicalOutputLimits(float lower, float upper, float max_rate);

	// New output for measurement x, setpoint sp and a time step of dt seconds.
	float control(float x, float sp, float dt);

	float Kp = 0.0f;
	float Ki = 0.0f;
	float Kd = 0.0f;
	float lastMeasurement = 0.0f;
	float integral = 0.0f;
	float upperLimit = 3.40282347e+38f;
	float lowerLimit = -3.40282347e+38f;
	float maxRate = 0.0f;
	float lastOutput = 0.0f;
	float outputOffset = 0.0f;
};
