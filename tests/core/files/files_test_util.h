#pragma once
// Helpers for file tests: a private temporary folder and scoped environment changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/scoped_env.h"
#include "kit/temp_dir.h"

// A fresh temporary folder whose path ends in '/', as folder paths do here.
struct temp_dir
{
	skv_test::temp_dir dir;
	std::string path = dir.path() + "/";

	std::string operator/(const std::string& rel) const { return path + rel; }
};

inline void write_text(const std::string& path, const std::string& text)
{
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(f), {});
}

using skv_test::scoped_env;

inline int open_fd_count()
{
	int n = 0;
	for (auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
	{
		(void)e;
		++n;
	}
	return n;
}
