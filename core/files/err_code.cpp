/*
 * Packs an error's domain and number into one 32-bit code and turns such codes into text for the
 * user. The constructor and from_code build values, make_errno captures errno, and error_str adds
 * the detail to the text error_str_ finds. error_str_ tries k_rows first, then falls back by
 * domain to libcurl's text, the HTTP table or strerror_r, and finally to the bare numbers. Table
 * texts are translated at lookup, so they follow the language loaded at that moment.
 */
#include "core/files/err_code.h"

#include <cerrno>
#include <cstring>
#include <string.h>

#include <curl/curl.h>

#include "core/files/translate.h"
#include "core/types/hl_string.h"

// constinit guarantees the value is set before any dynamic initialisation, so static constructors
// in other files can already compare with it or return it.
constinit const err_code_t err_code_ok;

namespace {

struct row
{
	// The two numbers are compared with what domain() and number() return, so a negative result is
	// listed with its sign, as in 5, -103.
	unsigned domain;
	int number;
	const char* text;
};

// A row takes precedence over the fallbacks in error_str_, so listing a number here replaces the
// system's wording. The errno rows use Linux numbering (11 is EAGAIN, 35 is EDEADLK), and an errno
// without a row, such as 15, gets strerror_r's text. The English text is also the lookup key for
// the language tables, so rewording it here without changing the language files loses its
// translation.
const row k_rows[] = {
	{4, 1, "Operation not permitted. Perhaps you do not have access to a directory or file system"},
	{4, 2, "No such file or directory"},
	{4, 3, "No such process"},
	{4, 4, "Interrupted system call"},
	{4, 5, "Input/output error"},
	{4, 6, "Device not configured"},
	{4, 7, "Argument list too long"},
	{4, 8, "Exec format error"},
	{4, 9, "Bad file descriptor"},
	{4, 10, "No child processes"},
	{4, 11, "Resource temporarily unavailable"},
	{4, 12, "Out of memory"},
	{4, 13, "Permission denied. Perhaps you do not have access to a directory or file system"},
	{4, 14, "Bad address"},
	{4, 16, "Device busy"},
	{4, 17, "File exists"},
	{4, 18, "Cross-device link"},
	{4, 19, "Operation not supported by device"},
	{4, 20, "Not a directory"},
	{4, 21, "Is a directory"},
	{4, 22, "Invalid argument"},
	{4, 23, "Too many open files in system"},
	{4, 24, "Too many open files"},
	{4, 25, "Inappropriate ioctl for device"},
	{4, 27, "File too large"},
	{4, 28, "No space left on device. Perhaps your hard drive is full"},
	{4, 29, "Illegal seek"},
	{4, 30, "The destination file system is read-only"},
	{4, 31, "Too many links"},
	{4, 32, "Broken pipe"},
	{4, 33, "Numerical argument out of domain"},
	{4, 34, "Result too large"},
	{4, 35, "Resource deadlock avoided"},
	{4, 36, "File name too long"},
	{4, 37, "No locks available"},
	{4, 38, "Function not implemented"},
	{4, 39, "Directory not empty"},
	{4, 84, "Wide character encoding error"},

	{5, -100, "End of zip archive"},
	{5, -102, "zlib Param error"},
	{5, -103, "Bad zip file"},
	{5, -104, "zlib internal error"},
	{5, -105, "zip CRC error"},

	{6, 1, "7-Zip data error"},
	{6, 3, "7-Zip CRC error"},
	{6, 6, "7-Zip archive error"},
	{6, 16385, "7-Zip unimplemented operation"},
	{6, 16389, "7-Zip failure"},
	{6, 458766, "7-Zip is out of memory"},
	{6, 458839, "7-Zip internal invalid argument"},

	{7, 20001, "Unable to open a .zip file. It may be missing or damaged"},
	{7, 20002, "Unable to read from a .zip file (short-read error). It may be missing or damaged"},
	{7, 20003, "Unable to create a .zip file"},
	{7, 20004, "Unable to write to a .zip file. It may be missing or damaged"},
	{7, 20005, "Skyvane cannot compress a .zip file because its source file resource fork is more than 2 GB. The source file is probably damaged"},
	{7, 20006, "Skyvane could not open a file to read from it"},
	{7, 20007, "Unable to connect to the network due to an internal reconnect error"},
	{7, 20008, "Unable to connect to the network due to a bad state error"},
	{7, 20009, "Could not allocate a connection to the network"},
	{7, 20010, "Could not write the incoming file to disk"},
	{7, 20011, "Could not find the server over the network"},
	{7, 20012, "Part of the downloaded .zip file is corrupted. The resource fork header is bad"},
	{7, 20016, "The downloaded file has corrupt contents"},
	{7, 20017, "Too many HTTP requests in progress"},
	{7, 20018, "Invalid JSON file"},
	{7, 20019, "JWT signature verification failed"},
	{7, 20020, "JWT token verification failed"},
	{7, 20021, "JWT unhandled exception"},
	{7, 20022, "JWT not found"},
	{7, 20023, "JWT has expired"},
	{7, 20024, "JWT claim could not be found in payload"},
	{7, 20025, "JWT claim has invalid type"},
	{7, 20026, "JWKS json is not valid"},
	{7, 20027, "JWKS not found"},
	{7, 20028, "JWT sub claim is invalid"},
	{7, 20029, "JWT mid claim is invalid"},
	{7, 20030, "There is no logged in user"},
	{7, 20031, "AUTH cache on disk is corrupted"},
	{7, 20036, "The server answered with a redirect, which this request does not follow"},
	{7, 20035, "An error occurred while fetching data from the network"},
	{7, 20050, "The list of download servers could not be read"},
	{7, 20051, "The list of files to install could not be read"},
	{7, 20052, "While reading the directory text file, Skyvane found a path that cannot be used in the installer"},
	{7, 20053, "The requested branch was not found on the download server"},
	{7, 200041, "Unexpected nonce value received"},
	{7, 200042, "Malformed OAuth2 response"},

	{8, 2, "The authentication server rejected the download request"},
	{8, 3, "The authentication server refused access to the download. Please sign in again"},
	{8, 7, "The authentication server could not be reached"},
	{8, 8, "There was a problem with the authentication server"},
	{8, 9, "There was a problem processing data from the authentication server"},
};

const struct
{
	int status;
	const char* text;
} k_http[] = {
	{200, "OK"}, {301, "Moved Permanently"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
	{404, "File Not Found"}, {405, "Method Not Allowed"}, {408, "Request Timeout"}, {410, "Gone"},
	{426, "Upgrade Required"}, {429, "Too Many Requests"}, {500, "Internal Server Error"}, {502, "Bad Gateway"},
	{503, "Service Unavailable"}, {504, "Gateway Timeout"},
};

} // namespace

err_code_t::err_code_t(unsigned domain, int number, std::string detail_)
{
	if (number == 0)
		return;
	// Masking keeps a negative number from spilling into the domain bits: domain 5 with -102 gives
	// 0x50000000 | 0x0FFFFF9A = 0x5FFFFF9A. The domain has to fit in four bits, since higher ones
	// are shifted out. From domain 8 up the stored code is negative, which is why domain()
	// converts to unsigned before shifting.
	code = static_cast<int32_t>((domain << 28) | (static_cast<uint32_t>(number) & 0x0FFFFFFFu));
	detail = std::move(detail_);
}

err_code_t err_code_t::from_code(uint32_t code, std::string detail)
{
	// The number is passed on without its sign, which does no harm because the constructor masks
	// it to the same 28 bits: 0x5FFFFF9A splits into 5 and 0x0FFFFF9A and is put together again
	// unchanged.
	return err_code_t(code >> 28, static_cast<int>(code & 0x0FFFFFFFu), std::move(detail));
}

bool err_code_t::ok() const
{
	return code == err_code_ok.code;
}

std::string error_str_(const err_code_t& e)
{
	// Success leaves first; otherwise code 0 would fall through to the last line and read "Error
	// 0:0".
	if (e.ok())
		return std::string();
	const unsigned d = e.domain();
	const int n = e.number();
	for (const row& r : k_rows)
		if (r.domain == d && r.number == n)
			return UTL_translate_string(r.text, 0, std::string());

	// libcurl's own text is returned as it is, without a translation lookup.
	if (d == err_domain_curl)
		return curl_easy_strerror(static_cast<CURLcode>(n));
	if (d == err_domain_http)
	{
		std::string why;
		for (const auto& h : k_http)
			if (h.status == n)
				why = UTL_translate_string(h.text, 0, std::string());
		// 404 becomes "HTTP Error 404 (File Not Found)". A status missing from k_http leaves the
		// explanation empty, so 418 gives "HTTP Error 418 ()".
		return UTL_string_sub(UTL_translate_string("HTTP Error %1:cryptic error number% (%2:explanation%)", 0, std::string()),
			std::to_string(n), why);
	}
	if (d == err_domain_errno)
	{
		// strerror's text through its thread-safe form: texts are made on worker threads too.
		char buf[256];
		// This is the GNU form of strerror_r, which may return a pointer to a fixed string and
		// leave buf untouched, so the returned pointer is used and not buf.
		const char* sys = strerror_r(n, buf, sizeof buf);
		return UTL_string_sub(UTL_translate_string("System error %1:errno% (%2:detail%)", 0, std::string()),
			std::to_string(n), sys && *sys ? sys : "unknown");
	}
	// Reached by the remaining domains when no row matches: own number 20013 reads "Error
	// 7:20013".
	return stl_printf("Error %d:%d", static_cast<int>(d), n);
}

std::string error_str(const err_code_t& e)
{
	std::string text = error_str_(e);
	if (e.detail.empty())
		return text;
	return stl_printf("%s : %s", text.c_str(), e.detail.c_str());
}

err_code_t make_errno(const std::string& detail)
{
	// errno is copied before anything else runs, since later library calls may overwrite it. For
	// the same reason this function belongs directly after the call that failed. An errno of 2
	// yields the code 0x40000002.
	int err = errno;
	if (err == 0)
		return err_code_ok;
	return err_code_t(err_domain_errno, err, detail);
}
