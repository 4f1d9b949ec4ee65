#pragma once
// Runs a piece of a test in a forked child with its own environment and command line,
// so process-wide settings (environment, options, language lists) stay out of the
// other tests. The child's body returns a text that the parent gets back.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/types/UTL_cmdline.h"

namespace skv_test {

struct child_result
{
	bool exited_normally = false;
	std::string out;
};

// env: variables to set (an empty value is set, not removed); LC_ALL, LC_MESSAGES and
// LANG are removed first. args: command-line options given to the global cmdline.
inline child_result run_in_child(const std::vector<std::pair<std::string, std::string>>& env,
	const std::vector<std::string>& args, const std::function<std::string()>& body)
{
	int fds[2];
	child_result r;
	if (pipe(fds) != 0)
		return r;
	const pid_t pid = fork();
	if (pid < 0)
		return r;
	if (pid == 0)
	{
		close(fds[0]);
		for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
			unsetenv(name);
		for (const auto& [name, value] : env)
			setenv(name.c_str(), value.c_str(), 1);
		std::vector<const char*> argv = {"test"};
		for (const std::string& a : args)
			argv.push_back(a.c_str());
		cmdline.init_unix((int)argv.size(), argv.data());
		const std::string out = body();
		size_t done = 0;
		while (done < out.size())
		{
			const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
			if (n <= 0)
				_exit(3);
			done += (size_t)n;
		}
		_exit(0);
	}
	close(fds[1]);
	char buf[4096];
	ssize_t n;
	while ((n = read(fds[0], buf, sizeof buf)) > 0)
		r.out.append(buf, (size_t)n);
	close(fds[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	r.exited_normally = WIFEXITED(status) && WEXITSTATUS(status) == 0;
	return r;
}

} // namespace skv_test
