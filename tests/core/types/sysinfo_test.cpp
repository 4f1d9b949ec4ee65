#include <gtest/gtest.h>

#include <thread>

#include "core/types/sysinfo.h"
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
