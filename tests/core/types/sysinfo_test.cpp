#include <gtest/gtest.h>

#include <thread>

#include "core/types/sysinfo.h"
#include "core/types/ytim_state.h"
#include "kit/temp_dir.h"

TEST(SystemInfo, DescribesTheCpuFromCpuinfo)
{
	skv_test::temp_dir dir;
	struct
	{
		std::string cpuinfo;
		int cores;
		const char* name;
		const char* desc;
	} cases[] = {
		{"model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\ncpu MHz\t\t: 3192.000\n", 12,
			"Intel Core i7-8700 CPU", "Intel Core i7-8700 CPU - Speed: 2.8-3.2 GHz - Cores: 12"},
		{"model name\t: AMD Ryzen 7 5800X 8-Core Processor\ncpu MHz\t\t: 400.5\n", 16,
			"AMD Ryzen 7 5800X 8-Core Processor", "AMD Ryzen 7 5800X 8-Core Processor - Speed: 0.4-0.8 GHz - Cores: 16"},
		{"model name\t: Old\nmodel name\t: New\ncpu MHz\t\t: 399\n", 2, "New", "New - Speed: 0.0-0.4 GHz - Cores: 2"},
		{"flags\t: fpu\n", 1, "Unknown", "Unknown - Speed: 0.0-0.4 GHz - Cores: 1"},
	};
	for (auto& c : cases)
	{
		dir.write("cpuinfo", c.cpuinfo);
		system_info_writable info;
		info.describe_cpu((dir / "cpuinfo").c_str(), c.cores);
		EXPECT_STREQ(info.cpu_name, c.name);
		EXPECT_STREQ(info.machine_desc, c.desc);
	}
	system_info_writable missing;
	missing.describe_cpu((dir / "none").c_str(), 1);
	EXPECT_STREQ(missing.machine_desc, "Unknown - Speed: 0.0-0.4 GHz - Cores: 1");
	EXPECT_EQ(missing.language, -1);
	EXPECT_TRUE(missing.case_sensitive);
	EXPECT_STREQ(missing.platform, "");
}

TEST(SystemInfo, CpuNameCleaning)
{
	EXPECT_EQ(UTL_clean_cpu_name("@ 3.2GHz"), "");
	EXPECT_EQ(UTL_clean_cpu_name(" Xeon(R)(TM) E5 @ 2.0GHz"), "Xeon E5");
}

TEST(PolarWrap, WrapsOverThePolesAndAroundTheWorld)
{
	struct { int lon, lat, want_lon, want_lat; } cases[] = {
		{170, 95, -10, 84},
		{0, -90, 0, -90},
		{0, 90, 180 - 360, 89},
		{10, -95, -170, -85},
		{540, 0, 180 - 360, 0},
		{-181, 0, 179, 0},
	};
	for (auto& c : cases)
	{
		int lon = c.lon, lat = c.lat;
		polar_wrap<int>(lon, lat);
		EXPECT_EQ(lon, c.want_lon) << c.lon << "," << c.lat;
		EXPECT_EQ(lat, c.want_lat) << c.lon << "," << c.lat;
	}
}

TEST(RandGen, EveryThreadHasItsOwnEngine)
{
	std::mt19937* main_engine = &rand_gen();
	std::mt19937* other = nullptr;
	std::thread t([&] { other = &rand_gen(); });
	t.join();
	EXPECT_NE(main_engine, other);
	EXPECT_EQ(&rand_gen(), main_engine);
}

TEST(SimHelpers, DeltaVAndDragFollowTheirFormulas)
{
	EXPECT_EQ(system_device_model_name(), "Unknown/Desktop");

	// M = max(1, |d|, |v|/2), r = a / max(|d + e|, M) * max(b, 0.001) * c, then a blend with the old value.
	struct dv { float a, b, c, d, v, e, blend, want; } dv_cases[] = {
		{2, 0.5f, 3, 1, 4, 1, 0.5f, 2.75f},  // M 2, s 2: r 1.5, halfway from 4
		{1, 0, 1, 0, 0, 0, 2, 0.001f},       // b raised to 0.001, blend limited to 1
		{6, 1, 1, 3, 8, -9, -1, 8},          // blend limited to 0: the old value stays
	};
	for (auto& c : dv_cases)
	{
		float v = c.v;
		get_delta_v_aft_of_disc(c.a, c.b, c.c, c.d, &v, c.e, c.blend);
		EXPECT_FLOAT_EQ(v, c.want) << c.a << " " << c.b;
	}

	// u = (v - c) * b / 0.025, R = d below d else min(e, a + u), f = a - R, limited to |u| in mode 0;
	// v grows by the sim period times f / b.
	ytim_prd_sim_glue::set_global_prd_sim(0.1);
	struct ds { float a, v, d, e; sync_to_road_enum mode; float want_r, want_v; } ds_cases[] = {
		{5, 1.05f, 0, 1, sync_to_road_limited, 1, 1.25f},  // f 4 limited to |u| = 1
		{5, 1.05f, 0, 1, sync_to_road_free, 1, 1.85f},
		{1, 1.05f, 10, 20, sync_to_road_limited, 10, 0.85f},  // below d: R = d, f -9 limited to -1
	};
	for (auto& c : ds_cases)
	{
		float v = c.v;
		EXPECT_FLOAT_EQ(drag_sys(c.a, 0.5f, &v, 1, c.d, c.e, c.mode), c.want_r) << c.a << " " << c.mode;
		EXPECT_NEAR(v, c.want_v, 1e-5) << c.a << " " << c.mode;
	}
	ytim_prd_sim_glue::set_global_prd_sim(ytim_state::k_min_prd);
}
