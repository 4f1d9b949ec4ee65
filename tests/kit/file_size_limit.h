#pragma once
// Makes writes to regular files fail past a number of bytes for the scope (a full disk, as a
// writer sees it): a write that crosses the limit is short, the next one fails with EFBIG. The
// limit is the process's: keep the scope short.
#include <sys/resource.h>

#include <csignal>

namespace skv_test {

struct file_size_limit
{
	rlimit old{};
	sighandler_t old_handler;
	explicit file_size_limit(rlim_t limit)
	{
		getrlimit(RLIMIT_FSIZE, &old);
		old_handler = std::signal(SIGXFSZ, SIG_IGN);
		rlimit lim = old;
		lim.rlim_cur = limit;
		setrlimit(RLIMIT_FSIZE, &lim);
	}
	~file_size_limit()
	{
		setrlimit(RLIMIT_FSIZE, &old);
		std::signal(SIGXFSZ, old_handler);
	}
	file_size_limit(const file_size_limit&) = delete;
	file_size_limit& operator=(const file_size_limit&) = delete;
};

} // namespace skv_test
