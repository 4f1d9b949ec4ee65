// A whole install from a content server on 127.0.0.1 beside a plain baseline on the same
// release and server: parallel curl downloads, unzip and md5sum of every file.
//
// The release is generated once in the temporary folder: SKV_INSTALL_BENCH_FILES files
// (default 500) of SKV_INSTALL_BENCH_MB in all (default 1024), each in its own zip. The
// install reads the server list and the manifest, scans the (empty) install folder, chooses,
// creates folders and runs the install driver with SKV_INSTALL_BENCH_READERS download
// readers (the server listed that many times, default 4), polling every millisecond. The
// baseline runs `xargs -P<cpus>` over curl, unzip and md5sum -c. Each side runs in a child
// process started by a small launcher forked before the release is made, so that the peak
// resident memory reported is that side's own (for the baseline, its largest process);
// both start from a warm page cache and an empty destination.
//
// rerun_beside_md5sum runs a second install over a finished one beside a parallel md5sum of
// the installed tree (see there). SKV_INSTALL_BENCH_PHASES names a file that each engine run
// appends its phase times to.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/Installer-f/ins_checksum.h"
#include "app/Installer-f/ins_choose.h"
#include "core/installer/ins_paths.h"
#include "core/installer/stg.h"
#include "core/installer/download_directory.h"
#include "core/installer/http_download.h"
#include "core/installer/install_driver.h"
#include "core/installer/service_config.h"
#include "core/installer/sim_info.h"
#include "core/types/UTL_thread.h"
#include "core/types/log.h"
#include "core/types/md5.h"
#include "kit/install_release.h"

namespace fs = std::filesystem;

namespace {

std::string s_self; // this program
std::string s_root; // ends in "/"
int s_port = 0;
int s_cpus = 1;
std::vector<std::pair<std::string, std::string>> s_expected; // path, md5

int env_int(const char* name, int def)
{
	const char* v = getenv(name);
	return v && *v ? atoi(v) : def;
}

// Half of each file is text of a small vocabulary, half random bytes: it packs to about
// 60 % like the simulator's mix of text, meshes and textures.
std::string file_bytes(std::mt19937_64& gen, size_t size)
{
	static const char* words[] = {"runway", "taxiway", "apron", "heading", "altitude", "vector", "glide", "slope",
		"marker", "beacon", "localizer", "tower", "ground", "approach", "departure", "clearance"};
	std::string s;
	s.reserve(size);
	while (s.size() < size / 2)
	{
		s += words[gen() % 16];
		s += (gen() % 8) ? ' ' : '\n';
	}
	while (s.size() + 8 <= size)
	{
		const uint64_t r = gen();
		s.append(reinterpret_cast<const char*>(&r), 8);
	}
	s.resize(size, 'x');
	return s;
}

void make_release(int files, long long total_mb, int readers)
{
	s_root = (fs::temp_directory_path() / ("skv_install_bench_" + std::to_string(getpid()))).string() + "/";
	fs::create_directories(s_root);
	skv_test::install_release rel;
	std::mt19937_64 gen(4242);
	const size_t each = (size_t)(total_mb * 1024 * 1024 / files);
	for (int i = 0; i < files; ++i)
	{
		const std::string path = "Data/pack" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".bin";
		rel.add(path, file_bytes(gen, each));
		s_expected.emplace_back(path, skv_test::md5_hex(rel.files.back().content));
	}
	std::vector<std::pair<std::string, std::string>> servers;
	for (int r = 0; r < readers; ++r)
		servers.push_back({"127.0.0.1:" + std::to_string(s_port), "local " + std::to_string(r)});
	rel.write_to(s_root + "www", servers);

	// The baseline's inputs: what to fetch, where to unpack, and the sums to check.
	std::ofstream urls(s_root + "urls.txt"), zips(s_root + "zips.txt"), sums(s_root + "sums.md5");
	for (const auto& f : rel.files)
	{
		const std::string url_path = rel.package_url_path(f);
		urls << url_path.substr(1) << " http://127.0.0.1:" << s_port << url_path << "\n";
		zips << url_path.substr(1) << "\n";
	}
	for (const auto& [path, md5] : s_expected)
		sums << md5 << "  " << path << "\n";
}

// Seconds on a steady clock.
double now_seconds()
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The main loop's pace between two polls: a frame of 1/60 s (SKV_RERUN_FRAME_US; the work
// of the frame is counted in it), or a millisecond to measure the pipeline alone.
class poll_pace
{
public:
	explicit poll_pace(bool frames) : m_frames(frames), m_next(now_seconds()) {}
	void next()
	{
		if (!m_frames)
		{
			usleep(1000);
			return;
		}
		static const double frame = env_int("SKV_RERUN_FRAME_US", 16667) / 1e6;
		m_next += frame;
		const double wait = m_next - now_seconds();
		if (wait > 0)
			usleep((useconds_t)(wait * 1e6));
		else
			m_next = now_seconds();
	}

private:
	bool m_frames;
	double m_next;
};

// Appends a phase's seconds to the child's timing file, when one is named.
void note_phase(const char* name, double& since)
{
	const double t = now_seconds();
	if (const char* file = getenv("SKV_INSTALL_BENCH_PHASES"))
		if (FILE* f = fopen(file, "a"))
		{
			fprintf(f, "%s %.4f\n", name, t - since);
			fclose(f);
		}
	since = t;
}

// The install, as the wizard runs it. Exit status 0 when it ended with every file.
// `frames`: poll once a frame, as the wizard does; otherwise every millisecond.
// `rerun`: the install is complete already, so nothing may be marked for fetching.
int engine_child(bool frames, bool rerun)
{
	double since = now_seconds();
	poll_pace pace(frames);
	setenv("SKYVANE_LOOKUP_URL", ("http://127.0.0.1:" + std::to_string(s_port)).c_str(), 1);
	ins_services_reload();
	skyvane_log_start(s_root + "log", 0);
	curl_global_init(CURL_GLOBAL_ALL);
	UTL_http_init();
	UTL_http_download_init();
	temp_path = s_root + "tmp/";
	dest_dir_path = s_root + "dest/";
	fs::create_directories(temp_path);

	download_directory task(install_method_net, false, std::nullopt);
	note_phase("start", since);
	for (int state = task.get_state();;)
	{
		task.do_work();
		if (task.get_state() >= download_directory::state_done)
			break;
		if (task.get_state() != state)
		{
			state = task.get_state();
			note_phase(state == download_directory::state_manifest ? "server_list" : "fetch_start", since);
		}
		pace.next();
	}
	if (task.get_state() != download_directory::state_done)
		return 2;
	note_phase("manifest", since);
	set_install_filter(1, 1, 0);
	int next = 0;
	float progress = 0;
	int r;
	while ((r = checksum_directory(next, 0, progress)) == 0)
		pace.next();
	note_phase("scan", since);
	if (r != 1 || choose_files(0) != 1 || !make_dirs().ok())
		return 3;
	delete_files();
	note_phase("choice", since);
	if (rerun)
		for (int i = 0; i < (int)sim_info.file_list.size(); ++i)
			if (sim_info.nth_file_selected(i).want_download)
				return 5;
	int done = 0;
	next = 0;
	while ((r = install_files(next, -1, done)) == install_running || r == install_net_waiting)
		pace.next();
	note_phase("install", since);
	UTL_http_download_cleanup();
	note_phase("end", since);
	return r == install_done ? 0 : 4;
}

bool installed_correctly(const std::string& folder)
{
	for (const auto& [path, md5] : s_expected)
	{
		std::ifstream in(folder + path, std::ios::binary);
		const std::string bytes((std::istreambuf_iterator<char>(in)), {});
		if (skv_test::md5_hex(bytes) != md5)
			return false;
	}
	return true;
}

// The launcher: a process forked while the benchmark is still small. It runs each shell
// command it is sent and answers with the exit status, the wall time and the peak resident
// memory of what ran (a process's peak carries over from the image it was forked from).
int s_to_launcher = -1, s_from_launcher = -1;

void launcher_loop(int in, int out)
{
	FILE* cmds = fdopen(in, "r");
	char line[8192];
	while (fgets(line, sizeof line, cmds))
	{
		line[strcspn(line, "\n")] = 0;
		const auto t0 = std::chrono::steady_clock::now();
		const pid_t pid = fork();
		if (pid == 0)
		{
			execl("/bin/sh", "sh", "-c", line, (char*)nullptr);
			_exit(127);
		}
		int status = 0;
		rusage use{};
		wait4(pid, &status, 0, &use);
		const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		const std::string answer = std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128) + " " +
			std::to_string(seconds) + " " + std::to_string(use.ru_maxrss) + "\n";
		if (write(out, answer.data(), answer.size()) < 0)
			break;
	}
	_exit(0);
}

void start_launcher()
{
	int to[2], from[2];
	if (pipe(to) != 0 || pipe(from) != 0)
		exit(1);
	if (fork() == 0)
	{
		close(to[1]);
		close(from[0]);
		launcher_loop(to[0], from[1]);
	}
	close(to[0]);
	close(from[1]);
	s_to_launcher = to[1];
	s_from_launcher = from[0];
}

// Runs a shell command through the launcher; its wall time and peak resident memory.
bool run_command(const std::string& command, double& seconds, long& peak_kb)
{
	const std::string line = command + "\n";
	if (write(s_to_launcher, line.data(), line.size()) < 0)
		return false;
	char answer[256];
	size_t n = 0;
	while (n < sizeof answer - 1 && read(s_from_launcher, answer + n, 1) == 1 && answer[n] != '\n')
		++n;
	answer[n] = 0;
	int status = 1;
	sscanf(answer, "%d %lf %ld", &status, &seconds, &peak_kb);
	return status == 0;
}

void report(benchmark::State& state, double seconds, long peak_kb, long long mb)
{
	state.SetIterationTime(seconds);
	state.counters["peak_rss_MB"] = (double)peak_kb / 1024.0;
	state.counters["cpus"] = s_cpus;
	state.counters["MB_per_s"] = (double)mb / seconds;
}

void BM_engine_install(benchmark::State& state)
{
	for (auto _ : state)
	{
		fs::remove_all(s_root + "dest");
		fs::remove_all(s_root + "tmp");
		double seconds = 0;
		long peak = 0;
		const std::string cmd = "'" + s_self + "' --engine-child '" + s_root + "' " + std::to_string(s_port);
		if (!run_command(cmd, seconds, peak))
			state.SkipWithError("the install failed");
		else if (!installed_correctly(s_root + "dest/"))
			state.SkipWithError("the installed files differ from the release");
		report(state, seconds, peak, state.range(0));
	}
}

void BM_curl_unzip_md5sum(benchmark::State& state)
{
	const std::string p = std::to_string(s_cpus);
	const std::string script = "cd '" + s_root + "'; rm -rf dl out; mkdir dl out; "
		"xargs -P" + p + " -n 2 sh -c 'curl -sf --create-dirs -o \"dl/$0\" \"$1\"' < urls.txt && "
		"xargs -P" + p + " -n 1 sh -c 'd=$(dirname \"$0\"); mkdir -p \"out/${d#*/}\"; unzip -q -o \"dl/$0\" -d \"out/${d#*/}\"' < zips.txt && "
		"rm -rf parts; mkdir parts; split -n l/" + p + " sums.md5 parts/s; "
		"cd out && ls ../parts/* | xargs -P" + p + " -n 1 md5sum -c --quiet";
	for (auto _ : state)
	{
		double seconds = 0;
		long peak = 0;
		if (!run_command(script, seconds, peak))
			state.SkipWithError("the baseline failed");
		report(state, seconds, peak, state.range(0));
	}
}

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	const size_t n = v.size();
	return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A second run over a finished install (server list, manifest, scan, choice, an install
// with nothing to fetch), polled once a frame as the wizard does, beside
// `find | xargs -0 -n16 -P<cpus> md5sum` over the same tree. The two alternate for
// SKV_RERUN_ROUNDS rounds (default 9) on a warm page cache; the reported time is the
// re-run's median, the counters give both medians and ranges.
void BM_rerun_beside_md5sum(benchmark::State& state)
{
	const int rounds = std::max(1, env_int("SKV_RERUN_ROUNDS", 9));
	const std::string dest = s_root + "dest/";
	double seconds = 0;
	long peak = 0;
	fs::remove_all(dest);
	fs::remove_all(s_root + "tmp");
	if (!run_command("'" + s_self + "' --engine-child '" + s_root + "' " + std::to_string(s_port), seconds, peak))
	{
		state.SkipWithError("the first install failed");
		return;
	}
	if (system(("find '" + dest + "' -type f -print0 | xargs -0 cat > /dev/null").c_str()) != 0) {}
	const std::string rerun = "'" + s_self + "' --engine-child '" + s_root + "' " + std::to_string(s_port) + " rerun";
	const std::string md5 = "find '" + dest + "' -type f -print0 | xargs -0 -n16 -P" + std::to_string(s_cpus) +
		" md5sum > /dev/null";
	for (auto _ : state)
	{
		std::vector<double> engine, tool;
		for (int i = 0; i < rounds; ++i)
		{
			// Alternate which goes first, so that neither always follows the other.
			for (int side = 0; side < 2; ++side)
			{
				const bool is_engine = (side == 0) == (i % 2 == 0);
				if (!run_command(is_engine ? rerun : md5, seconds, peak))
				{
					state.SkipWithError(is_engine ? "the re-run failed or fetched files" : "md5sum failed");
					return;
				}
				(is_engine ? engine : tool).push_back(seconds);
			}
		}
		const double em = median(engine), tm = median(tool);
		state.SetIterationTime(em);
		state.counters["rerun_med_s"] = em;
		state.counters["rerun_min_s"] = *std::min_element(engine.begin(), engine.end());
		state.counters["rerun_max_s"] = *std::max_element(engine.begin(), engine.end());
		state.counters["md5sum_med_s"] = tm;
		state.counters["md5sum_min_s"] = *std::min_element(tool.begin(), tool.end());
		state.counters["md5sum_max_s"] = *std::max_element(tool.begin(), tool.end());
		state.counters["ratio"] = em / tm;
	}
	if (!installed_correctly(dest))
		state.SkipWithError("the installed files differ from the release after the re-runs");
}

} // namespace

int main(int argc, char** argv)
{
	if (argc >= 4 && std::string(argv[1]) == "--engine-child")
	{
		s_root = argv[2];
		s_port = atoi(argv[3]);
		const std::string how = argc >= 5 ? argv[4] : "";
		return engine_child(how == "rerun", how == "rerun");
	}
	s_self = fs::canonical("/proc/self/exe").string();
	start_launcher();

	const int files = env_int("SKV_INSTALL_BENCH_FILES", 500);
	const int mb = env_int("SKV_INSTALL_BENCH_MB", 1024);
	const int readers = env_int("SKV_INSTALL_BENCH_READERS", 4);
	s_cpus = UTL_count_processors();

	httplib::Server server;
	server.set_tcp_nodelay(true); // as web servers do: no wait for a delayed ack between header and body
	const int port = server.bind_to_any_port("127.0.0.1");
	if (port <= 0)
		return 1;
	s_port = port;
	make_release(files, mb, readers);
	server.set_mount_point("/", s_root + "www");
	std::thread serving([&] { server.listen_after_bind(); });
	// Both sides start from a warm page cache.
	if (system(("cat $(find '" + s_root + "www' -type f) > /dev/null").c_str()) != 0)
		return 1;

	benchmark::RegisterBenchmark("engine_install", BM_engine_install)
		->Arg(mb)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("curl_unzip_md5sum", BM_curl_unzip_md5sum)
		->Arg(mb)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("rerun_beside_md5sum", BM_rerun_beside_md5sum)
		->Arg(mb)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	server.stop();
	serving.join();
	fs::remove_all(s_root);
	return 0;
}
