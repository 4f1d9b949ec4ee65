#pragma once
// Facts about the machine and the run, and a few small numeric helpers.
#include <cstdint>
#include <random>
#include <string>

// The record behind system_info. Built before main from /proc/cpuinfo; start-up fills in
// the rest on the main thread, after which other threads only read it.
struct system_info_writable
{
	system_info_writable();

	// Sets the CPU name and machine description from a cpuinfo text file and a processor count.
	void describe_cpu(const char* cpuinfo_path, int processors);

	bool case_sensitive = true;
	char platform[256] = {};  // "LIN_64bit" once the log header ran
	int32_t ram_class = 0;
	int32_t language = -1;    // -1: none chosen
	bool gui_alerts_ready = false;
	int32_t prefs_found = 0;
	char cpu_name[256] = {};
	char machine_desc[256] = {};
	bool is_64_bit = false;
	int32_t page_size = 0;
	bool app_path_known = false;  // set once the executable's path was asked for
};

// Writers (start-up, the log header, language pickers) use this one.
extern system_info_writable g_system_info;
// Everybody else reads through this.
extern const system_info_writable* const system_info;

// Cleans a cpuinfo model name: cut before " @", drop "(R)" and "(TM)", trim.
std::string UTL_clean_cpu_name(std::string name);
// The clock rounded down to 400 MHz steps as a GHz range, such as "2.8-3.2".
std::string UTL_cpu_speed_text(int mhz);

// The calling thread's generator, seeded once per thread from a random device.
std::mt19937& rand_gen();

const std::string& system_device_model_name();

enum sync_to_road_enum : int
{
	sync_to_road_limited = 0,
	sync_to_road_free = 1,
};

void get_delta_v_aft_of_disc(float a, float b, float c, float d, float* value, float e, float blend);
float drag_sys(float a, float b, float* value, float c, float d, float e, sync_to_road_enum mode);

// Wraps whole-degree coordinates over the poles and into longitudes -180..179.
template <class T>
void polar_wrap(T& longitude, T& latitude)
{
	if (latitude >= 90)
	{
		latitude = 179 - latitude;
		longitude += 180;
	}
	else if (latitude <= -91)
	{
		latitude = -180 - latitude;
		longitude += 180;
	}
	while (longitude < -180)
		longitude += 360;
	while (longitude > 179)
		longitude -= 360;
}
