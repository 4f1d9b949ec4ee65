#include "core/ui/open_url.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/types/log.h"
#include "core/ui/launch_app.h"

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
	// The opener runs on: a browser it cannot find shows only in its exit status, logged when reaped.
	if (WIN_spawn_detached("xdg-open", argv, "Could not open " + url + ": xdg-open") < 0)
	{
		// The spawn fails as well when the opener is found but cannot be run.
		const int err = errno;
		std::printf("Open URL %s failed: %d\n", url.c_str(), err);
		skyvane_log_write(LOG_ERROR, "SYS", "Could not open %s: xdg-open could not be run: %s", url.c_str(),
			std::strerror(err));
		return false;
	}
	return true;
}

WIN_open_url_handler WIN_set_open_url_handler(WIN_open_url_handler h)
{
	WIN_open_url_handler old = std::move(handler());
	handler() = std::move(h);
	return old;
}
