#pragma once
#include <string>

// "scheme://host[:port]" in lower case with the scheme's default port dropped; "" when the URL
// has no scheme or host.
std::string yq_url_origin(const std::string& url);
