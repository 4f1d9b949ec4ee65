#pragma once
// A one-dimensional animated value: a position and a velocity that decays exponentially, kept
// between two bounds each step. A plain spring stops dead at a bound; an elastic one may overshoot
// and is pulled back; a wrapping one lives on a circle.
#include <string>

class gui_physics_spring
{
public:
	gui_physics_spring(std::string name, bool elastic, bool wrap);

	void set_spring_constants(float decay_rate, float bound_damping_rate, float bound_stiffness);

	float get_value_now() const { return m_value; }
	float get_velocity() const { return m_velocity; }
	float get_decay_rate() const { return m_decay_rate; }
	const std::string& get_name() const { return m_name; }
	// Where the value stops without bounds.
	float get_predicted_resting_value() const { return m_velocity / m_decay_rate + m_value; }
	// Comes to rest exactly at target.
	void animate_to_value(float target);
	// The same the shorter way round the circle [lo, hi].
	void animate_to_value_wrap(float target, float lo, float hi);
	// step 0: the velocity as given; otherwise the resting point snaps to the grid of step.
	void set_velocity(float v, float step);
	bool jump_to_value_and_stop(float x);
	// Beyond [lo, hi] the value moves only a fifth of the way.
	bool jump_to_value_and_stop_with_slippage(float x, float lo, float hi);
	void stop() { m_velocity = 0.0f; }
	// One step of dt seconds; whether the value changed.
	bool do_physics_per_frame(float lo, float hi, float dt);

private:
	// Into [lo, hi] on the circle; nothing unless hi > lo and all are finite.
	static float wrap_into(float v, float lo, float hi);

	std::string m_name;
	float m_decay_rate = 3.0775976f;
	float m_bound_damping_rate = 4.0f;
	float m_bound_stiffness = 6.0f;
	float m_value = 0.0f;
	float m_velocity = 0.0f;
	int m_elastic;
	int m_wrap;
};
