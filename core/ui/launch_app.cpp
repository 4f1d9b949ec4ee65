#include "core/ui/launch_app.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <vector>

bool WIN_launch_app(const char* path, const char* const* args)
{
	// Build the argument vector before forking: the child of a threaded process
	// must not allocate.
	std::vector<char*> argv;
	argv.push_back(const_cast<char*>(path));
	for (const char* const* a = args; a && *a; ++a)
		argv.push_back(const_cast<char*>(*a));
	argv.push_back(nullptr);

	std::fflush(nullptr);
	const pid_t pid = fork();
	if (pid < 0)
	{
		std::printf("Fork fail: %d\n", errno);
		return false;
	}
	if (pid == 0)
	{
		execv(path, argv.data());
		const int err = errno;
		char line[48];
		const int len = std::snprintf(line, sizeof(line), "Execv error: %d\n", err);
		if (len > 0 && write(STDOUT_FILENO, line, (size_t)len) < 0) {}
		// _exit: the parent's stdio buffers and static destructors are not ours to run.
		_exit(err);
	}
	std::printf("Launched PID: %d\n", (int)pid);
	return true;
}
