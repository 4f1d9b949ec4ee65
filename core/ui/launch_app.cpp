#include "core/ui/launch_app.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


namespace {

std::mutex& launched_mutex()
{
	static std::mutex m;
	return m;
}

struct launched_child
{
	pid_t pid;
};

std::vector<launched_child>& launched()
{
	static std::vector<launched_child> children;
	return children;
}

void remember(pid_t pid)
{
	std::lock_guard<std::mutex> lock(launched_mutex());
	launched().push_back({pid});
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

void WIN_reap_launched_apps()
{
	std::lock_guard<std::mutex> lock(launched_mutex());
	std::vector<launched_child>& children = launched();
	for (size_t i = 0; i < children.size();)
	{
		const pid_t r = waitpid(children[i].pid, nullptr, WNOHANG);
		// 0: still running. -1 (ECHILD): someone else collected it already.
		if (r == 0 || (r < 0 && errno == EINTR))
			++i;
		else
			children.erase(children.begin() + (long)i);
	}
}

size_t WIN_launched_app_count()
{
	std::lock_guard<std::mutex> lock(launched_mutex());
	return launched().size();
}
