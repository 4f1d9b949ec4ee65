// The checksum scan over a generated install beside `find | xargs -P<cpus> md5sum` on the
// same tree, both from a warm page cache. SKV_SCAN_BENCH_FILES and SKV_SCAN_BENCH_MB size the
// tree (default 2000 files, 2048 MB); it is made in the temporary folder and removed after.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "app/Installer-f/ins_checksum.h"
#include "core/installer/ins_paths.h"
#include "core/installer/sim_info.h"
#include "core/types/UTL_thread.h"

namespace fs = std::filesystem;

namespace {

std::string s_root;

// CPU seconds (user + system) of this process or of its waited-for children.
double cpu_seconds(int who)
{
	rusage u;
	getrusage(who, &u);
	return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int env_int(const char* name, int def)
{
	const char* v = getenv(name);
	return v && *v ? atoi(v) : def;
}

// Sizes spread from a few KB to twice the mean, with a few large files that are hashed
// while read; the total is close to the requested size.
void make_tree(int files, long long total_mb)
{
	s_root = (fs::temp_directory_path() / ("skv_scan_bench_" + std::to_string(getpid()))).string() + "/";
	fs::create_directories(s_root);
	std::mt19937_64 gen(12345);
	const long long total = total_mb * 1024 * 1024;
	const long long big = 32ll * 1024 * 1024;
	const int big_count = std::min(files / 100, (int)(total / 4 / big));
	const long long rest = total - big_count * big;
	const long long mean = rest / std::max(1, files - big_count);
	std::vector<char> block(1 << 20);
	for (auto& b : block)
		b = (char)gen();
	for (int i = 0; i < files; ++i)
	{
		const long long size = i < big_count ? big : (long long)(gen() % (uint64_t)(2 * mean)) + 1;
		const std::string rel = "pack" + std::to_string(i % 37) + "/sub" + std::to_string(i % 5) + "/file" + std::to_string(i) + ".dat";
		fs::create_directories(fs::path(s_root + rel).parent_path());
		std::ofstream out(s_root + rel, std::ios::binary);
		block[0] = (char)i; // no two files alike
		for (long long left = size; left > 0; left -= (long long)block.size())
			out.write(block.data(), (std::streamsize)std::min<long long>(left, (long long)block.size()));
		file_history_struct h;
		h.versions.emplace_back();
		h.versions.back().path = rel;
		h.versions.back().sig_want = "0123456789abcdef0123456789abcdef";
		sim_info.file_list.push_back(std::move(h));
	}
}

void BM_checksum_scan(benchmark::State& state)
{
	dest_dir_path = s_root;
	const double cpu0 = cpu_seconds(RUSAGE_SELF);
	for (auto _ : state)
	{
		int next = 0;
		float progress = 0;
		int r;
		while ((r = checksum_directory(next, 0, progress)) == 0)
			usleep(1000); // about once a frame would be 16 ms; poll faster to measure the stages
		if (r != 1)
			state.SkipWithError("scan failed");
	}
	state.counters["cpu_s"] = (cpu_seconds(RUSAGE_SELF) - cpu0) / (double)state.iterations();
	state.SetBytesProcessed(state.iterations() * (int64_t)state.range(0) * 1024 * 1024);
}

void BM_find_xargs_md5sum(benchmark::State& state)
{
	// -n keeps every process busy; without it xargs hands all 2000 names to one md5sum.
	const std::string cmd = "find '" + s_root + "' -type f -print0 | xargs -0 -n " + std::to_string(state.range(1)) +
		" -P" + std::to_string(UTL_count_processors()) + " md5sum > /dev/null";
	const double cpu0 = cpu_seconds(RUSAGE_CHILDREN);
	for (auto _ : state)
		if (system(cmd.c_str()) != 0)
			state.SkipWithError("md5sum failed");
	state.counters["cpu_s"] = (cpu_seconds(RUSAGE_CHILDREN) - cpu0) / (double)state.iterations();
	state.SetBytesProcessed(state.iterations() * (int64_t)state.range(0) * 1024 * 1024);
}

} // namespace

int main(int argc, char** argv)
{
	const int files = env_int("SKV_SCAN_BENCH_FILES", 2000);
	const int mb = env_int("SKV_SCAN_BENCH_MB", 2048);
	make_tree(files, mb);
	// Both sides start from a warm page cache.
	system(("cat $(find '" + s_root + "' -type f) > /dev/null").c_str());

	benchmark::RegisterBenchmark("checksum_scan", BM_checksum_scan)->Arg(mb)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
	for (int n : {16, 5000})
		benchmark::RegisterBenchmark("find_xargs_md5sum", BM_find_xargs_md5sum)->Args({mb, n})->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	fs::remove_all(s_root);
	return 0;
}
