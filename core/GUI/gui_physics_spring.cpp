/*
 * Moves a value by a velocity that decays exponentially, so the stopping point is known in advance
 * as value plus velocity over decay rate. The animate and set_velocity calls use this in reverse,
 * choosing the velocity that ends at the wanted place. The per-frame step then handles bounds,
 * moves the value and checks the bounds again.
 */
#include "core/GUI/gui_physics_spring.h"

#include <algorithm>
#include <cmath>

gui_physics_spring::gui_physics_spring(std::string name, bool elastic, bool wrap)
	: m_name(std::move(name)), m_elastic(elastic), m_wrap(wrap)
{
}

// The decay rate must not be 0, since the resting point and the frame step divide by it.
void gui_physics_spring::set_spring_constants(float decay_rate, float bound_damping_rate, float bound_stiffness)
{
	m_decay_rate = decay_rate;
	m_bound_damping_rate = bound_damping_rate;
	m_bound_stiffness = bound_stiffness;
}

float gui_physics_spring::wrap_into(float v, float lo, float hi)
{
	// An empty, reversed or endless span would step forever.
	const float span = hi - lo;
	if (!(span > 0.0f) || !std::isfinite(span) || !std::isfinite(v) || !std::isfinite(lo))
		return v;
	// Far out a turn is lost to rounding and the steps below would never end: come within a turn first.
	if (std::fabs(v - lo) > span * 4096.0f)
		v = lo + std::fmod(v - lo, span);
	// A turn at a time, so a value a whole number of turns past hi lands on hi, not lo.
	while (v < lo)
		v += span;
	while (v > hi)
		v -= span;
	return v;
}

// With decay rate 3, going from 2 to 5 needs velocity 9, as 2 + 9 / 3 = 5.
void gui_physics_spring::animate_to_value(float target) { m_velocity = (target - m_value) * m_decay_rate; }

void gui_physics_spring::animate_to_value_wrap(float target, float lo, float hi)
{
	// The distance is wrapped, not the target: with bounds -180 and 180, going from -170 to 170
	// turns 340 into -20.
	m_velocity = wrap_into(target - m_value, lo, hi) * m_decay_rate;
}

void gui_physics_spring::set_velocity(float v, float step)
{
	if (step == 0.0f)
	{
		m_velocity = v;
		return;
	}
	// With decay rate 3, value 4, velocity 30 and step 10 the resting point 14 snaps to 10, so the
	// velocity becomes 18.
	const float n = std::roundf((v / m_decay_rate + m_value) / step);
	m_velocity = (n * step - m_value) * m_decay_rate;
}

bool gui_physics_spring::jump_to_value_and_stop(float x)
{
	const bool changed = x != m_value;
	m_value = x;
	m_velocity = 0.0f;
	return changed;
}

bool gui_physics_spring::jump_to_value_and_stop_with_slippage(float x, float lo, float hi)
{
	float to = x;
	if (x < lo || x > hi)
		to = (float)((double)m_value + 0.2 * ((double)x - (double)m_value));
	return jump_to_value_and_stop(to);
}

bool gui_physics_spring::do_physics_per_frame(float lo, float hi, float dt)
{
	const float old = m_value;
	if (m_wrap)
	{
		// wrap_into leaves an empty span alone, so equal bounds are handled here.
		if (lo == hi)
			m_value = lo;
		else
			m_value = wrap_into(m_value, lo, hi);
	}
	const float x = m_value;
	const float c = std::clamp(std::exp(-m_bound_damping_rate * dt), 0.0f, 1.0f);
	if (lo - x > 0.0f)
	{
		// Within 0.25 of the bound even an elastic spring snaps to it and stops.
		if (m_elastic && lo - x > 0.25f)
			m_velocity = c * (lo - x) * m_bound_stiffness + (1.0f - c) * m_velocity;
		else
		{
			m_velocity = 0.0f;
			m_value = lo;
		}
	}
	if (x - hi > 0.0f)
	{
		if (m_elastic && x - hi > 0.25f)
			m_velocity = (1.0f - c) * m_velocity - c * (x - hi) * m_bound_stiffness;
		else
		{
			m_velocity = 0.0f;
			m_value = hi;
		}
	}
	const double k = m_decay_rate;
	const double e = std::exp(-k * (double)dt);
	// The exact integral of the decaying velocity over dt, so the free path does not depend on the
	// frame rate.
	m_value = m_value + (float)(((1.0 - e) / k) * (double)m_velocity);
	m_velocity = (float)(e * (double)m_velocity);
	if (m_value < lo || m_value > hi)
	{
		if (m_wrap)
			m_value = lo == hi ? lo : wrap_into(m_value, lo, hi);
		else if (!m_elastic)
		{
			m_velocity = 0.0f;
			m_value = m_value < lo ? lo : hi;
		}
	}
	return m_value != old;
}
