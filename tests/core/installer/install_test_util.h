#pragma once
// Shared by the install driver's tests: polling the driver, the stage threads alive, and
// checking an install folder against the release it came from.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "core/installer/install_driver.h"
#include "kit/install_release.h"

namespace install_test {

// Polls install_files like the wizard, once per "frame", until it returns neither 0 nor 4.
// `frame` runs before every call. -1 when it did not end within `seconds`.
inline int poll(int& next_file, int disc, int& done_file, const std::function<void()>& frame = {},
	double seconds = 60)
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
	while (std::chrono::steady_clock::now() < end)
	{
		if (frame)
			frame();
		const int r = install_files(next_file, disc, done_file);
		if (r != install_running && r != install_net_waiting)
			return r;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return -1;
}

// Threads of this process named like a pipeline stage.
inline int stage_threads()
{
	static const std::set<std::string> names = {"signer", "Net Read", "DVD Read", "Decompress", "HDD Writer"};
	int n = 0;
	DIR* d = opendir("/proc/self/task");
	if (!d)
		return -1;
	while (dirent* e = readdir(d))
	{
		if (e->d_name[0] == '.')
			continue;
		std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
		std::string name;
		std::getline(comm, name);
		n += names.count(name) ? 1 : 0;
	}
	closedir(d);
	return n;
}

inline std::string read_file(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether a file of the release belongs in an install for Linux with this tile selected
// (or none): not gone, of this platform, and not scenery elsewhere.
inline bool belongs(const skv_test::release_file& f, int col = -1, int row = -1)
{
	if (f.gone || (f.os != 0 && f.os != 3))
		return false;
	return !f.scenery || (f.col == col && f.row == row);
}

// The file is in the install with its bytes, link target, permission bits and time.
inline void expect_file(const std::string& dest, const skv_test::release_file& f)
{
	SCOPED_TRACE(f.path);
	const std::string full = dest + f.path;
	struct stat st;
	ASSERT_EQ(lstat(full.c_str(), &st), 0) << "missing";
	if (f.link)
	{
		ASSERT_TRUE(S_ISLNK(st.st_mode));
		char buf[4096];
		const ssize_t n = readlink(full.c_str(), buf, sizeof buf);
		EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), f.content);
		return;
	}
	ASSERT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(read_file(full), f.content);
	if (f.packaging == 0)
	{
		// A plain package carries no mode or time: the default bits and the time of writing.
		EXPECT_EQ(st.st_mode & 0777, 0644u);
		EXPECT_LT(std::abs((double)(time(nullptr) - st.st_mtime)), 600.0);
	}
	else
	{
		EXPECT_EQ(st.st_mode & 0777, f.mode);
		EXPECT_EQ(st.st_mtime, f.mtime);
	}
}

inline bool exists(const std::string& path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

} // namespace install_test
