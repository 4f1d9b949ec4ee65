/*
 * Reduces a URL to its origin in one normal spelling, so that origins can be compared as plain
 * strings.
 */
#include "core/web/yq_url_origin.h"

#include <cctype>

std::string yq_url_origin(const std::string& url)
{
	const size_t sep = url.find("://");
	if (sep == std::string::npos || sep == 0)
		return "";
	std::string scheme = url.substr(0, sep);
	for (char& c : scheme)
		c = char(std::tolower((unsigned char)c));
	size_t end = url.find_first_of("/?#", sep + 3);
	std::string authority = url.substr(sep + 3, end == std::string::npos ? std::string::npos : end - sep - 3);
	// Text up to the last '@' is user information, not host.
	const size_t at = authority.rfind('@');
	if (at != std::string::npos)
		authority = authority.substr(at + 1);
	std::string host = authority, port;
	const size_t colon = authority.rfind(':');
	const size_t bracket = authority.rfind(']');
	// Colons inside an IPv6 literal's brackets separate no port: "[::1]" stays whole, while
	// "[::1]:8080" splits into "[::1]" and "8080".
	if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket))
	{
		host = authority.substr(0, colon);
		port = authority.substr(colon + 1);
	}
	if (host.empty())
		return "";
	for (char& c : host)
		c = char(std::tolower((unsigned char)c));
	if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443"))
		port.clear();
	return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}
