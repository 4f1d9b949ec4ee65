#pragma once
// A curve of N channels over time given by keyframes. Between two neighbouring keyframes each
// channel is one cubic segment; the segments are recomputed after every change under one of three
// interpolation modes. Kept sorted by time. The table is held by value by its owner; editors keep
// plain pointers to it.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/algo/cspline.h"
#include "core/types/assert.h"
#include "core/types/hl_string.h"

template <int N>
class UTL_keyframe_table
{
public:
	enum : int32_t
	{
		mode_cubic_avg = 0,
		mode_linear = 1,
		mode_catmull_rom = 2,
	};

	struct keyframe
	{
		float time = 0.0f;
		std::array<cspline, N> segments{};	// towards the next keyframe; constant on the last one
		std::array<float, N> values{};
	};

	// Time against time, nothing else compared.
	static bool pair_sort_by_first(const keyframe& a, const keyframe& b) { return a.time < b.time; }

	virtual void clear() { keyframes.clear(); }

	// Replaces the values of a keyframe at exactly this time, else inserts one at its sorted place.
	virtual int insert_keyframe_at_time(float time, const float* values)
	{
		const int i = find_time(time);
		if (i < (int)keyframes.size() && keyframes[i].time == time)
			std::copy(values, values + N, keyframes[i].values.begin());
		else
		{
			keyframe k;
			k.time = time;
			std::copy(values, values + N, k.values.begin());
			keyframes.insert(keyframes.begin() + i, k);
		}
		recalc_coefficients();
		return i;
	}

	virtual bool erase_keyframe_at_time(float time)
	{
		const int i = find_time(time);
		if (i >= (int)keyframes.size() || keyframes[i].time != time)
			return false;
		keyframes.erase(keyframes.begin() + i);
		recalc_coefficients();
		return true;
	}

	virtual void change_nth_keyframe(int n, const float* values)
	{
		std::copy(values, values + N, keyframes[n].values.begin());
		recalc_coefficients();
	}

	// "INTERP_MODE <name>" and per keyframe " | " with time and values each as "%f ".
	virtual std::string serialize() const
	{
		std::string s = stl_printf("INTERP_MODE %s%s", mode_name(interp_mode), " | ");
		for (const keyframe& k : keyframes)
		{
			s += stl_printf("%f ", k.time);
			for (int c = 0; c < N; ++c)
				s += stl_printf("%f ", k.values[c]);
			s += " | ";
		}
		s.resize(s.size() - 3);
		return s;
	}

	virtual void pre_recalc() {}

	void recalc_coefficients()
	{
		const int n = (int)keyframes.size();
		if (n == 0)
			return;
		// An unknown mode would otherwise leave stale segments behind without a word.
		YQ_ASSERT_MSG(interp_mode >= 0 && interp_mode <= 2, "Bad keyframe interpolation mode %d", (int)interp_mode);
		pre_recalc();
		for (int c = 0; c < N; ++c)
		{
			auto v = [&](int k) { return keyframes[std::clamp(k, 0, n - 1)].values[c]; };
			auto t = [&](int k) { return keyframes[k].time; };
			for (int k = 0; k + 1 < n; ++k)
			{
				cspline& seg = keyframes[k].segments[c];
				if (interp_mode == mode_catmull_rom)
					seg.set_coeff_catmull_rom(v(k - 1), v(k), v(k + 1), v(k + 2));
				else if (interp_mode == mode_linear)
				{
					const float d = v(k + 1) - v(k);
					seg.set_coeff_with_slope(v(k), d, v(k + 1), d);
				}
				else
				{
					float m0 = 0.0f, m1 = 0.0f;
					if (k > 0)
						m0 = 0.5f * ((v(k + 1) - v(k)) + (v(k) - v(k - 1)) * (t(k + 1) - t(k)) / (t(k) - t(k - 1)));
					if (k < n - 2)
						m1 = 0.5f *
							((v(k + 1) - v(k)) + (v(k + 2) - v(k + 1)) * (t(k + 1) - t(k)) / (t(k + 2) - t(k + 1)));
					seg.set_coeff_with_slope(v(k), m0, v(k + 1), m1);
				}
			}
			keyframes[n - 1].segments[c].set_coeff_with_slope(v(n - 1), 0.0f, v(n - 1), 0.0f);
		}
	}

	// The curve at time t; the table must not be empty.
	void value_at_time(float t, float* out) const
	{
		YQ_ASSERT_MSG(!keyframes.empty(), "Keyframe curve evaluated with no keyframes");
		const int n = (int)keyframes.size();
		const keyframe* hit = nullptr;
		if (!(t > keyframes[0].time))
			hit = &keyframes[0];
		else
		{
			int k = 1;
			while (k < n && t > keyframes[k].time)
				++k;
			if (k == n)
				hit = &keyframes[n - 1];
			else if (keyframes[k].time == t)
				hit = &keyframes[k];
			else
			{
				const keyframe& a = keyframes[k - 1];
				const float s = (t - a.time) / (keyframes[k].time - a.time);
				for (int c = 0; c < N; ++c)
				{
					const cspline& seg = a.segments[c];
					out[c] = ((seg.a * s + seg.b) * s + seg.c) * s + seg.d;
				}
				return;
			}
		}
		std::copy(hit->values.begin(), hit->values.end(), out);
	}

	// The first keyframe whose time is not below t (the count when there is none).
	int find_time(float t) const
	{
		return (int)(std::lower_bound(keyframes.begin(), keyframes.end(), t,
						 [](const keyframe& k, float x) { return k.time < x; }) -
			keyframes.begin());
	}

	// After times were written directly.
	void sort_by_time() { std::stable_sort(keyframes.begin(), keyframes.end(), pair_sort_by_first); }

	int size() const { return (int)keyframes.size(); }

	static const char* mode_name(int mode)
	{
		static const char* const names[3] = {"CUBIC_AVG", "LINEAR", "CATMULL_ROM"};
		YQ_ASSERT_MSG(mode >= 0 && mode <= 2, "Bad keyframe interpolation mode %d", mode);
		return names[mode];
	}

	std::vector<keyframe> keyframes;
	int32_t interp_mode = mode_cubic_avg;
};

typedef UTL_keyframe_table<2> UTL_keyframe_table2;
