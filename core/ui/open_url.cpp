#include "core/ui/open_url.h"

#include "core/types/log.h"
#include "core/ui/launch_app.h"

namespace {

WIN_open_url_handler& handler()
{
	static WIN_open_url_handler h;
	return h;
}

bool web_address(const std::string& url)
{
	return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

} // namespace

bool WIN_open_url(const std::string& url)
{
	// Addresses can come from a server: anything but a web page (file:, custom schemes)
	// is not passed to the desktop's opener.
	if (!web_address(url))
	{
		skyvane_log_write(LOG_WARN, "SYS", "Not opening an address that is not a web page: %s", url.c_str());
		return false;
	}
	if (handler())
		return handler()(url);
	const char* args[] = {"xdg-open", url.c_str(), nullptr};
	return WIN_launch_app("/usr/bin/env", args);
}

WIN_open_url_handler WIN_set_open_url_handler(WIN_open_url_handler h)
{
	WIN_open_url_handler old = std::move(handler());
	handler() = std::move(h);
	return old;
}
