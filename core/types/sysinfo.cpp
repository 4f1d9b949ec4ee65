/*
 * Describes the processor and supplies a per-thread random generator and two numeric update steps.
 * Constructing g_system_info parses the cpuinfo text, cleans the model name and formats the
 * description; readers then see the same record through the const pointer system_info.
 */
#include "core/types/sysinfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/types/UTL_thread.h"
#include "core/types/hl_string.h"
#include "core/types/ytim_state.h"

system_info_writable g_system_info;
const system_info_writable* const system_info = &g_system_info;

namespace {
// Text after the first ':' of a line, or empty.
std::string after_colon(const char* line)
{
	const char* colon = strchr(line, ':');
	return colon ? std::string(colon + 1) : std::string();
}

void copy_text(char (&dst)[256], const std::string& src)
{
	// Text longer than 255 characters is cut, and the result stays terminated.
	snprintf(dst, sizeof(dst), "%s", src.c_str());
}
} // namespace

system_info_writable::system_info_writable() { describe_cpu("/proc/cpuinfo", UTL_count_processors()); }

std::string UTL_clean_cpu_name(std::string name)
{
	size_t at = name.find('@');
	// Also drops the character before '@', normally a space; the zero check keeps at - 1 from
	// wrapping.
	if (at != std::string::npos)
		name.resize(at == 0 ? 0 : at - 1);
	str_replace_all(name, "(R)", "");
	str_replace_all(name, "(TM)", "");
	return trim_whitespace(name);
}

std::string UTL_cpu_speed_text(int mhz)
{
	// Integer division picks the step: 2900 / 400 is 7, giving "2.8-3.2"; an unknown speed of 0
	// gives "0.0-0.4".
	int q = mhz / 400;
	return stl_printf("%0.1f-%0.1f", (q * 400) / 1000.0, (q * 400 + 400) / 1000.0);
}

void system_info_writable::describe_cpu(const char* cpuinfo_path, int processors)
{
	std::string model = "Unknown";
	int mhz = 0;
	if (FILE* f = fopen(cpuinfo_path, "r"))
	{
		char line[512];
		while (fgets(line, sizeof(line), f))
		{
			// Later matches overwrite earlier ones, so with an entry per processor the last one
			// counts.
			if (strncmp(line, "model name", 10) == 0)
				model = trim_whitespace(after_colon(line));
			else if (strncmp(line, "cpu MHz", 7) == 0)
				mhz = (int)strtod(after_colon(line).c_str(), nullptr);
		}
		fclose(f);
	}
	std::string name = UTL_clean_cpu_name(model);
	copy_text(cpu_name, name);
	copy_text(machine_desc,
		stl_printf("%s - Speed: %s GHz - Cores: %d", cpu_name, UTL_cpu_speed_text(mhz).c_str(), processors));
}

std::mt19937& rand_gen()
{
	thread_local std::random_device device;
	thread_local std::mt19937 engine(device());
	return engine;
}

const std::string& system_device_model_name()
{
	static const std::string name = "Unknown/Desktop";
	return name;
}

void get_delta_v_aft_of_disc(float a, float b, float c, float d, float* value, float e, float blend)
{
	// At least 1, which keeps the divisor below away from zero.
	float m = std::max({1.0f, std::fabs(d), std::fabs(*value) * 0.5f});
	float s = d + e;
	float r = a / std::max(std::fabs(s), m) * std::max(b, 0.001f) * c;
	// A blend of 0 keeps the old value, 1 replaces it with r.
	float w = std::clamp(blend, 0.0f, 1.0f);
	*value = w * r + (1.0f - w) * *value;
}

float drag_sys(float a, float b, float* value, float c, float d, float e, sync_to_road_enum mode)
{
	// While t lies between d and e, f equals -u, so b cancels and *value closes prd_sim / 0.025 of
	// its gap to c. Limited mode caps the step at that size.
	float u = (*value - c) * b / 0.025f;
	float t = a + u;
	float r = t < d ? d : std::min(e, t);
	float f = a - r;
	if (mode == sync_to_road_limited)
		f = std::clamp(f, -std::fabs(u), std::fabs(u));
	*value += (float)((double)ytim_clock().prd_sim * f / b);
	return r;
}
