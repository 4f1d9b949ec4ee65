#pragma once
// Opening a web address or a file with the desktop's default handler.
#include <functional>
#include <string>

// Hands an http, https or file address to "xdg-open" as its own argument (no shell) and waits
// for it to end, whatever its status. False when the address has another scheme or the opener
// cannot be started (logged with the reason).
bool WIN_open_url(const std::string& url);

// Replaces how addresses are opened (tests record them instead); an empty function
// restores the desktop's opener. Returns the handler it replaces.
typedef std::function<bool(const std::string&)> WIN_open_url_handler;
WIN_open_url_handler WIN_set_open_url_handler(WIN_open_url_handler handler);
