#pragma once
// Opening a web address in the desktop's browser.
#include <functional>
#include <string>

// Hands an http or https address to "xdg-open"; false when the address has another
// scheme or the opener cannot be started.
bool WIN_open_url(const std::string& url);

// Replaces how addresses are opened (tests record them instead); an empty function
// restores the browser. Returns the handler it replaces.
typedef std::function<bool(const std::string&)> WIN_open_url_handler;
WIN_open_url_handler WIN_set_open_url_handler(WIN_open_url_handler handler);
