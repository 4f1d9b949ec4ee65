#include "core/ui/open_url.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include "core/types/log.h"

extern char** environ;

namespace {

WIN_open_url_handler& handler()
{
	static WIN_open_url_handler h;
	return h;
}

bool has_scheme(const std::string& url, const char* scheme)
{
	const size_t n = std::char_traits<char>::length(scheme);
	return url.size() > n && strncasecmp(url.c_str(), scheme, n) == 0;
}

} // namespace

bool WIN_open_url(const std::string& url)
{
	// Addresses can come from a server: other schemes could start arbitrary handlers.
	if (!has_scheme(url, "http://") && !has_scheme(url, "https://") && !has_scheme(url, "file:"))
	{
		skyvane_log_write(LOG_WARN, "SYS", "Not opening an address of an unsupported kind: %s", url.c_str());
		return false;
	}
	if (handler())
		return handler()(url);
	const char* argv[] = {"xdg-open", url.c_str(), nullptr};
	std::fflush(nullptr);
	pid_t pid = -1;
	// posix_spawnp reports an opener that cannot be run to us, not only to the child.
	const int err = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
	if (err != 0)
	{
		std::printf("Open URL %s failed: %d\n", url.c_str(), err);
		skyvane_log_write(LOG_ERROR, "SYS", "Could not open %s: xdg-open could not be run: %s", url.c_str(),
			std::strerror(err));
		errno = err;
		return false;
	}
	// Waited for; its own exit status is not examined.
	while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
	{
	}
	return true;
}

WIN_open_url_handler WIN_set_open_url_handler(WIN_open_url_handler h)
{
	WIN_open_url_handler old = std::move(handler());
	handler() = std::move(h);
	return old;
}
