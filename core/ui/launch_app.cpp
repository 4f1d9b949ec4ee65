#include "core/ui/launch_app.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/types/log.h"

extern char** environ;

namespace {

std::mutex& launched_mutex()
{
	static std::mutex m;
	return m;
}

struct launched_child
{
	pid_t pid;
	std::string failure_line; // logged when the child ends unsuccessfully; empty: nothing
};

std::vector<launched_child>& launched()
{
	static std::vector<launched_child> children;
	return children;
}

void remember(pid_t pid, std::string failure_line = std::string())
{
	std::lock_guard<std::mutex> lock(launched_mutex());
	launched().push_back({pid, std::move(failure_line)});
}

// The exit codes xdg-open documents; other programs' codes are given as numbers only.
const char* opener_exit_reason(int code)
{
	switch (code)
	{
	case 1: return "bad arguments";
	case 2: return "a file it names does not exist";
	case 3: return "no program to open it was found";
	case 4: return "the program that opens it failed";
	default: return "unknown reason";
	}
}

void log_unsuccessful_end(const std::string& line, int status)
{
	if (line.empty())
		return;
	if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
		skyvane_log_write(LOG_ERROR, "SYS", "%s ended with status %d (%s)", line.c_str(), WEXITSTATUS(status),
			opener_exit_reason(WEXITSTATUS(status)));
	else if (WIFSIGNALED(status))
		skyvane_log_write(LOG_ERROR, "SYS", "%s was ended by signal %d", line.c_str(), WTERMSIG(status));
}

} // namespace

bool WIN_launch_app(const char* path, const char* const* args)
{
	// Build the argument vector before forking: the child of a threaded process
	// must not allocate.
	std::vector<char*> argv;
	argv.push_back(const_cast<char*>(path));
	for (const char* const* a = args; a && *a; ++a)
		argv.push_back(const_cast<char*>(*a));
	argv.push_back(nullptr);

	// A close-on-exec pipe tells the parent whether exec worked: a successful exec closes it
	// unwritten, a failed one writes errno into it.
	int report[2];
	if (pipe2(report, O_CLOEXEC) != 0)
	{
		std::printf("Fork fail: %d\n", errno);
		return false;
	}
	std::fflush(nullptr);
	const pid_t pid = fork();
	if (pid < 0)
	{
		const int err = errno;
		close(report[0]);
		close(report[1]);
		std::printf("Fork fail: %d\n", err);
		return false;
	}
	if (pid == 0)
	{
		close(report[0]);
		execv(path, argv.data());
		const int err = errno;
		if (write(report[1], &err, sizeof(err)) < 0) {}
		char line[48];
		const int len = std::snprintf(line, sizeof(line), "Execv error: %d\n", err);
		if (len > 0 && write(STDOUT_FILENO, line, (size_t)len) < 0) {}
		// _exit: the parent's stdio buffers and static destructors are not ours to run.
		_exit(err);
	}
	close(report[1]);
	int exec_err = 0;
	ssize_t got;
	do
		got = read(report[0], &exec_err, sizeof(exec_err));
	while (got < 0 && errno == EINTR);
	close(report[0]);
	if (got == (ssize_t)sizeof(exec_err))
	{
		// The program never ran: collect the child now and report the failure.
		while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
		errno = exec_err;
		return false;
	}
	remember(pid);
	std::printf("Launched PID: %d\n", (int)pid);
	return true;
}

pid_t WIN_spawn_detached(const char* file, const char* const* argv, std::string failure_line)
{
	std::fflush(nullptr);
	pid_t pid = -1;
	// posix_spawnp reports a program that cannot be run to us, not only to the child.
	const int err = posix_spawnp(&pid, file, nullptr, nullptr, const_cast<char* const*>(argv), environ);
	if (err != 0)
	{
		errno = err;
		return -1;
	}
	remember(pid, std::move(failure_line));
	return pid;
}

void WIN_reap_launched_apps()
{
	std::lock_guard<std::mutex> lock(launched_mutex());
	std::vector<launched_child>& children = launched();
	for (size_t i = 0; i < children.size();)
	{
		int status = 0;
		const pid_t r = waitpid(children[i].pid, &status, WNOHANG);
		// 0: still running. -1 (ECHILD): someone else collected it already.
		if (r == 0 || (r < 0 && errno == EINTR))
			++i;
		else
		{
			if (r > 0)
				log_unsuccessful_end(children[i].failure_line, status);
			children.erase(children.begin() + (long)i);
		}
	}
}

size_t WIN_launched_app_count()
{
	std::lock_guard<std::mutex> lock(launched_mutex());
	return launched().size();
}
