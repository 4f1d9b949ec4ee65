// ymap_class: opening, binary reading and the text scanners.
#include "core/files/ymap.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdio>
#include <sys/stat.h>

#include "core/files/FILE_paths.h"
#include "core/files/UTL_resource.h"
#include "core/files/UTL_zip_archive.h"
#include "core/files/translate.h"
#include "core/types/log.h"
#include "core/types/alert.h"

namespace {
constexpr const char* k_support_url = "https://www.skyvane.example/support";
}

// An empty path opens nothing and leaves all three pointers null. A failed open does the same
// without throwing, so callers have to ask exists() afterwards.
ymap_class::ymap_class(const std::string& p, long offset, long length)
{
	if (!p.empty())
		retry(p, offset, length);
}

// The bytes are borrowed: store stays empty, so the caller must keep the block alive as long as
// this object reads from it.
ymap_class::ymap_class(unsigned char* data, unsigned long size) : begin(data), cursor(data), end(data + size) {}

ymap_class::ymap_class(ymap_class&& other) noexcept
	: byte_swap(other.byte_swap), path(std::move(other.path)), begin(other.begin), cursor(other.cursor),
	  end(other.end), store(std::move(other.store))
{
	// The pointers were copied as they stood and now belong to the new object. Clearing them here
	// makes exists() false on the old one and keeps it from reading bytes it no longer holds.
	other.path.clear();
	other.store = std::monostate{};
	other.begin = other.cursor = other.end = nullptr;
}

ymap_class::~ymap_class() { close(); }

ymap_class ymap_class::from_memory(unsigned char* data, unsigned long size) { return ymap_class(data, size); }

ymap_class ymap_class::from_memory(const std::string& text)
{
	// The range points straight into the string's characters, so the string must outlive the
	// result and stay unchanged; a temporary would leave it dangling.
	return ymap_class((unsigned char*)text.data(), (unsigned long)text.size());
}

void ymap_class::release_store()
{
	// Dropping the store may free or unmap the bytes, so the pointers must go with it. path and
	// byte_swap keep their values.
	store = std::monostate{};
	begin = cursor = end = nullptr;
}

void ymap_class::close() { release_store(); }

// Reopens this object on a resource or a file and returns begin, or null on failure. The bytes
// held before are given up in either case, and byte_swap is left as it was.
const unsigned char* ymap_class::retry(const std::string& p, long offset, long length)
{
	path = p;
	std::string work = p;

	// For a resource the offset and length are ignored: the range is the whole block, and it is
	// borrowed, not stored.
	if (UTL_path_is_resource(work))
	{
		release_store();
		int len = 0;
		const char* mem = UTL_resource_get_memory(work, len);
		if (mem)
		{
			begin = cursor = (const unsigned char*)mem;
			end = begin + len;
		}
		return begin;
	}

	if (!is_path_full(work))
	{
		for (char c : work)
			if (c == '\\' || c == ':')
				MACIBM_alert("Skyvane received a bad directory character. Skyvane only uses '/'!",
					"The path in question is:", work, "", 5);
	}

	release_store();
	set_path_to_full(work);

	// A length of 0 asks for everything from offset on, passed down as the largest unsigned long.
	auto mapped = UTL_memory_map::open_path(work, (unsigned long)offset, length == 0 ? (unsigned long)-1 : (unsigned long)length);
	if (auto* map = std::get_if<UTL_memory_map>(&mapped))
	{
		const unsigned char* base = (const unsigned char*)map->base();
		uint64_t mapped_len = map->map_length();
		// A range asked for beyond the end of the file is cut at the end: touching mapped
		// pages past it would end the program with SIGBUS.
		struct stat st;
		// Example: a file of 5000 bytes, offset 4100, length 2000 and an in-page offset of 4 leave
		// avail at 900, so mapped_len becomes 904 and the range ends 900 bytes after begin.
		if (length != 0 && ::fstat(map->descriptor(), &st) == 0)
		{
			uint64_t size = (uint64_t)st.st_size;
			uint64_t avail = size > (uint64_t)offset ? size - (uint64_t)offset : 0;
			// An offset exactly at the end of the file counts as outside too. The view is already
			// empty here, and the local map goes away on return.
			if (avail == 0)
			{
				xer_locked() << "Warning: Cannot map '" << work << "': requested range " << offset << " +" << length
					<< " is outside the file\n";
				return nullptr;
			}
			mapped_len = std::min<uint64_t>(mapped_len, map->in_page_offset() + avail);
		}
		// The mapping starts before the requested offset by the in-page part, which must not show
		// up in the range. Both pointers are taken before the map is moved into store.
		begin = cursor = base + map->in_page_offset();
		end = base + mapped_len;
		store = std::move(*map);
		return begin;
	}

	switch (std::get<UTL_memory_map::error_t>(mapped))
	{
	case UTL_memory_map::error_t(2):
		std::printf("Failed to map file %s\n", work.c_str());
		break;
	case UTL_memory_map::error_t(3):
		xer_locked() << "Warning: Cannot map '" << work << "': requested range " << offset << " +" << length
			<< " is outside the file\n";
		break;
	// Other errors print nothing; the caller learns of them only from the null result.
	default:
		break;
	}
	return nullptr;
}

const unsigned char* ymap_class::retry(const std::string& p, UTL_zip_archive* archive)
{
	// Must be reset here, because the fallback to the path form does not touch it.
	byte_swap = 0;
	begin = cursor = end = nullptr;
	if (!archive)
		return retry(p, 0, 0);
	unsigned char* buffer = nullptr;
	const unsigned long size = archive->read_file_into_buffer(p, &buffer);
	if (size != 0 && buffer)
	{
		// Replaces whatever was held before. The deleter calls std::free, so the archive's buffer
		// has to come from the malloc family.
		store = std::unique_ptr<unsigned char, ymap_free_deleter>(buffer);
		begin = cursor = buffer;
		end = buffer + size;
		path = archive->path() + "/" + p;
		return begin;
	}
	// An empty entry still comes with a buffer of its own.
	std::free(buffer);
	return retry(p, 0, 0);
}

// Never moves the cursor. Without an open range the distance is 0, so only n == 0 passes.
bool ymap_class::confirm_n_bytes_readable(long n)
{
	// Compared as a distance so that huge or negative counts cannot overflow the pointer.
	if (n >= 0 && (unsigned long)n <= (unsigned long)(end - cursor))
		return true;
	// The text is translated before the address is filled in, so the lookup key stays the fixed
	// English sentence.
	MACIBM_alert(UTL_translate_string("Trying to scan beyond the end of the file!"), path,
		UTL_string_sub(UTL_translate_string("Please report this to Skyvane technical support via %1:url%."),
			k_support_url),
		UTL_translate_string("Be sure to include the file you were trying to read."), 1);
	return false;
}

void ymap_class::read_n_rev(void* destination, long n)
{
	if (n < 0 || (unsigned long)n > (unsigned long)(end - cursor))
		MACIBM_alert("Invalid read_n_rev read!", "", "", "", 5);
	if (n == 0)
		return;
	unsigned char* d = (unsigned char*)destination;
	std::memcpy(d, cursor, (size_t)n);
	cursor += n;
	// Swaps whole groups of four bytes, so the data must be 32-bit values. With n = 10, bytes 0-3
	// and 4-7 are reversed while 8 and 9 stay as read.
	if (byte_swap == 1 && n >= 4)
		for (long i = 0; i + 4 <= n; i += 4)
		{
			std::swap(d[i], d[i + 3]);
			std::swap(d[i + 1], d[i + 2]);
		}
}

// Ends one line: a CR, then an LF, each when present. A NUL stays.
static inline void consume_one_eoln(const unsigned char*& c, const unsigned char* end)
{
	// CR LF, a lone CR and a lone LF each end one line, so an empty line that follows is left for
	// the next call.
	if (c < end && *c == '\r')
		++c;
	if (c < end && *c == '\n')
		++c;
}

// Reads the rest of the line and ends just that line, so empty lines come back as empty strings.
// Trailing blanks are kept; a null s skips the line.
void ymap_class::TXT_str_scan_one_eoln(std::string* s)
{
	skip_blanks();
	const unsigned char* start = cursor;
	skip_to_line_end();
	if (s)
		s->assign((const char*)start, (size_t)(cursor - start));
	consume_one_eoln(cursor, end);
}

void ymap_class::TXT_chr_scan_one_eoln(char* buffer, int size)
{
	skip_blanks();
	int n = 0;
	while (cursor < end && !is_line_end(*cursor))
	{
		// One place is kept for the terminator. Surplus characters are still consumed: size 4 on
		// "abcdef" stores "abc" and moves past the whole line.
		if (n + 1 < size)
			buffer[n++] = (char)*cursor;
		++cursor;
	}
	if (size > 0)
		buffer[n] = 0;
	consume_one_eoln(cursor, end);
}

void ymap_class::TXT_str_scan_eoln(std::string* s)
{
	skip_blanks();
	const unsigned char* start = cursor;
	skip_to_line_end();
	if (s)
		s->assign((const char*)start, (size_t)(cursor - start));
	// Unlike TXT_str_scan_one_eoln, this also swallows empty lines and the indentation of the next
	// text.
	skip_white();
}

// Stops on the white space without consuming it. At a line end the result is empty and the cursor
// stays there, so a loop over words needs its own way past the line.
void ymap_class::TXT_str_scan_space(std::string* s)
{
	skip_blanks();
	const unsigned char* start = cursor;
	while (cursor < end && !is_white(*cursor))
		++cursor;
	if (s)
		s->assign((const char*)start, (size_t)(cursor - start));
}

// True only when the delimiter itself ended the field, and then it is consumed. With ',' the text
// "a,b" gives "a" and true, while "a ,b" gives "a" and false with the cursor on the blank.
bool ymap_class::TXT_str_scan_any(std::string* s, char delimiter)
{
	skip_blanks();
	const unsigned char* start = cursor;
	while (cursor < end && !is_white(*cursor) && *cursor != (unsigned char)delimiter)
		++cursor;
	if (s)
		s->assign((const char*)start, (size_t)(cursor - start));
	if (cursor < end && *cursor == (unsigned char)delimiter)
	{
		++cursor;
		return true;
	}
	return false;
}

// Matches a whole word, so "foo" does not match "foot". On failure the cursor goes back to the
// word's start, past the skipped blanks; on success it stops right after the word, with the
// delimiter unread.
bool ymap_class::TXT_str_scan_match(const char* word, int line_end_ok, char delimiter)
{
	skip_blanks();
	const unsigned char* start = cursor;
	const unsigned char* c = cursor;
	for (const char* w = word; *w; ++w, ++c)
		if (c >= end || *c != (unsigned char)*w)
		{
			cursor = start;
			return false;
		}
	bool ok;
	if (c >= end)
		ok = line_end_ok != 0;
	else
		ok = is_blank(*c) || (line_end_ok && is_line_end(*c)) || (delimiter != 0 && *c == (unsigned char)delimiter);
	cursor = ok ? c : start;
	return ok;
}

bool ymap_class::TXT_str_scan_match_no_inline(const char* word, int line_end_ok, char delimiter)
{
	return TXT_str_scan_match(word, line_end_ok, delimiter);
}

int ymap_class::TXT_int_scan()
{
	skip_blanks();
	// std::from_chars does not accept a leading '+'.
	while (cursor < end && *cursor == '+')
		++cursor;
	if (cursor >= end || *cursor == '\n' || *cursor == '\r')
		return 0;

	int value = 0;
	// Stops at the first byte that is no digit: "12abc" gives 12 with the cursor on 'a'. Failure,
	// from a missing digit or a value too large for int, leaves the cursor in place for the
	// lenient reading.
	auto r = std::from_chars((const char*)cursor, (const char*)end, value);
	if (r.ec == std::errc())
	{
		cursor = (const unsigned char*)r.ptr;
		return value;
	}

	// Lenient reading: every byte up to white space counts as a digit, in 32-bit wrap-around.
	skip_blanks();
	uint32_t sign = 1;
	if (cursor < end && *cursor == '-')
	{
		sign = (uint32_t)-1;
		++cursor;
	}
	if (cursor < end && *cursor == '+')
	{
		sign = 1;
		++cursor;
	}
	uint32_t v = 0;
	while (cursor < end && !is_white(*cursor))
	{
		// Example: "2147483648" does not fit an int, so it arrives here and comes back as
		// -2147483648.
		v = v * 10u + (uint32_t)(*cursor - '0');
		++cursor;
	}
	return (int32_t)(v * sign);
}

// Collects all digits as one whole number and divides once at the end: "-2.50" gives sum 250,
// divisor 100 and the result -2.5. The last sign seen counts, and exponents are not recognised.
double ymap_class::TXT_dob_scan()
{
	skip_blanks();
	if (cursor >= end)
		return 0;
	double sign = 1, sum = 0, divisor = 1;
	bool fraction = false;
	while (cursor < end && !is_white(*cursor))
	{
		unsigned char c = *cursor++;
		if (c == '+')
			sign = 1;
		else if (c == '-')
			sign = -1;
		else if (c == '.')
			fraction = true;
		else
		{
			sum = sum * 10 + (double)((int)c - '0');
			if (fraction)
				divisor *= 10;
		}
	}
	return sum / divisor * sign;
}

float ymap_class::TXT_flt_scan()
{
	double d = TXT_dob_scan();
	// Values beyond float's range become infinities rather than an undefined conversion.
	if (d > FLT_MAX)
		return __builtin_inff();
	if (d < -FLT_MAX)
		return -__builtin_inff();
	return (float)d;
}

float ymap_class::TXT_flt_scan_no_inline() { return TXT_flt_scan(); }

// Reads one comma-separated field, keeping blanks inside and after it. The comma is consumed but a
// line end is not, so further calls there give empty fields until the caller moves on.
std::string ymap_class::TXT_str_scan_FDR()
{
	skip_blanks();
	const unsigned char* start = cursor;
	while (cursor < end && *cursor != ',' && !is_line_end(*cursor))
		++cursor;
	std::string field((const char*)start, (size_t)(cursor - start));
	if (cursor < end && *cursor == ',')
		++cursor;
	return field;
}

double ymap_class::TXT_dob_scan_FDR()
{
	std::string field = TXT_str_scan_FDR();
	// strtod accepts exponents and gives 0 for an empty or non-numeric field; the field is
	// consumed either way.
	return std::strtod(field.c_str(), nullptr);
}

int ymap_class::TXT_line_num() const
{
	if (!begin || cursor <= begin)
		return 1;
	// With CR LF both counts agree, and with a single kind of line end the other count is 0, so
	// the larger one fits all three styles. The whole range before the cursor is counted on each
	// call.
	long lf = std::count(begin, cursor, (unsigned char)'\n');
	long cr = std::count(begin, cursor, (unsigned char)'\r');
	return 1 + (int)std::max(lf, cr);
}

void ymap_class::TXT_xer_line() const
{
	// Widens from the cursor to both sides to find its line. A NUL does not end the line here,
	// unlike in the scanners.
	const unsigned char* a = cursor;
	while (a > begin && a[-1] != '\n' && a[-1] != '\r')
		--a;
	const unsigned char* b = cursor;
	while (b < end && *b != '\n' && *b != '\r')
		++b;
	xer_locked() << path << ":" << TXT_line_num() << "\n" << std::string((const char*)a, (size_t)(b - a)) << "\n";
}
