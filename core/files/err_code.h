#pragma once
// The one error value of the program: a 32-bit code whose top four bits name the
// domain (who reported it) and whose low 28 bits, read sign-extended, are the
// number, plus a free-form detail (usually the path or URL involved).
#include <cstdint>
#include <string>

#include <tl/expected.hpp>

enum err_domain_t : unsigned
{
	err_domain_curl = 1,   // libcurl CURLcode
	err_domain_http = 2,   // HTTP status
	err_domain_errno = 4,  // libc errno
	err_domain_zip = 5,    // minizip / zlib result (negative)
	err_domain_7z = 6,     // 7z decoder result
	err_domain_own = 7,    // the program's own numbers, 20001 and up
	err_domain_auth = 8,   // failures reported about the authentication server
};

struct err_code_t
{
	int32_t code = 0;
	std::string detail;

	constexpr err_code_t() = default;
	// (domain << 28) | (number & 0x0FFFFFFF); a number of 0 gives success and drops the detail
	// (only 0 itself: a non-zero result whose low 28 bits are 0 stays a failure).
	err_code_t(unsigned domain, int number, std::string detail = std::string());
	// From a whole code such as 0x40000002; a code whose number is 0 gives success.
	static err_code_t from_code(uint32_t code, std::string detail = std::string());

	unsigned domain() const { return static_cast<uint32_t>(code) >> 28; }
	// Sign-extended low 28 bits: minizip's -102 reads back as -102.
	int number() const { return static_cast<int32_t>(static_cast<uint32_t>(code) << 4) >> 4; }
	bool ok() const;

	// Success and equality look at codes only, never at details.
	bool operator==(const err_code_t& other) const { return code == other.code; }
};

extern constinit const err_code_t err_code_ok;

template <typename T> using err_expected = tl::expected<T, err_code_t>;

// The code's text, then " : " and the detail when there is one; never empty for a failure.
std::string error_str(const err_code_t& e);
// The code's text alone; "" for success.
std::string error_str_(const err_code_t& e);
// From the calling thread's errno; success (without the detail) when errno is 0.
err_code_t make_errno(const std::string& detail);
