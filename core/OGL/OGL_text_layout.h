#pragma once
// UTF-8 walking and the font-independent half of text layout: measuring, fitting, counting
// wrapped lines and breaking a range into drawn lines. Every function takes the advance of a
// character in pixels from the caller and the font's scale (pixels per interface unit), so a
// font only supplies its glyph advances.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Text justification: 0 left, 1 centre, 2 right (anything else reads as left).
typedef int32_t just_t;

// Wrap widths at or beyond this one never wrap.
inline constexpr float k_ogl_no_wrap = 9999.0f;

// The character at p (p < end) and, through p, the start of the next one: the first following
// byte that is not a continuation byte, never past end. A lead byte 110xxxxx takes one following
// byte, 1110xxxx two and 11110xxx three, each giving its low six bits whatever its top bits; any
// other lead byte (10xxxxxx, 11111xxx) decodes as U+0000, and so does a sequence cut by end
// (the bytes past end are not read).
char32_t OGL_utf8_decode(const char8_t*& p, const char8_t* end);

// The start of the character after the one at p, never past end.
inline const char8_t* OGL_utf8_next(const char8_t* p, const char8_t* end)
{
	if (p < end)
		++p;
	while (p < end && (*p & 0xC0) == 0x80)
		++p;
	return p;
}

// The first byte of the character that ends at p, never before begin.
inline const char8_t* OGL_utf8_prev(const char8_t* p, const char8_t* begin)
{
	if (p > begin)
		--p;
	while (p > begin && (*p & 0xC0) == 0x80)
		--p;
	return p;
}

// The end of a zero-terminated text when end is null.
inline const char8_t* OGL_text_end(const char8_t* begin, const char8_t* end)
{
	if (end || !begin)
		return end;
	return begin + std::strlen(reinterpret_cast<const char*>(begin));
}

// Wrap widths outside (0, 9999) mean no wrapping.
inline float OGL_normal_wrap_width(float w) { return (w > 0.0f && w < k_ogl_no_wrap) ? w : k_ogl_no_wrap; }

// Width of the widest line (a line feed ends a line), in interface units.
template <class Advance>
float OGL_text_measure(const char8_t* begin, const char8_t* end, float scale, Advance&& advance)
{
	if (!begin || !end || begin >= end)
		return 0.0f;
	float widest = 0.0f, line = 0.0f;
	for (const char8_t* p = begin; p < end;)
	{
		const char32_t c = OGL_utf8_decode(p, end);
		if (c == U'\n')
		{
			widest = std::fmax(widest, line);
			line = 0.0f;
			continue;
		}
		line += advance(c);
	}
	widest = std::fmax(widest, line);
	return widest / scale;
}

// Where to cut [begin, end) so that the front part fits width.
template <class Advance>
const char8_t* OGL_text_fit_forward(
	const char8_t* begin, const char8_t* end, float width, bool break_at_space, float scale, Advance&& advance)
{
	if (begin == end)
		return begin;
	const float limit = width * scale;
	float sum = 0.0f;
	const char8_t* space = nullptr;
	for (const char8_t* p = begin; p < end;)
	{
		const char8_t* at = p;
		const char32_t c = OGL_utf8_decode(p, end);
		if (c == U' ')
			space = at;
		sum += advance(c);
		if (sum > limit)
		{
			if (break_at_space && space && space + 1 != end)
				return space + 1;
			return at;
		}
	}
	return end;
}

// The start of the longest tail of [begin, end) that fits width.
template <class Advance>
const char8_t* OGL_text_fit_reverse(const char8_t* begin, const char8_t* end, float width, float scale, Advance&& advance)
{
	if (begin == end)
		return begin;
	const float limit = width * scale;
	float sum = 0.0f;
	const char8_t* cursor = end;
	while (cursor > begin)
	{
		const char8_t* first = OGL_utf8_prev(cursor, begin);
		const char8_t* p = first;
		sum += advance(OGL_utf8_decode(p, end));
		if (sum > limit)
			return cursor;
		cursor = first;
	}
	return begin;
}

// Lines one paragraph (no line breaks inside) needs at width. A character wider than the width
// takes a line of its own.
template <class Advance>
int OGL_text_count_wrapped_lines(const char8_t* begin, const char8_t* end, float width, float scale, Advance&& advance)
{
	if (!begin || !end)
		return 0;
	if (begin >= end)
		return 1;
	const float limit = width * scale;
	int count = 1;
	const char8_t* start = begin;
	while (start < end)
	{
		float sum = 0.0f;
		// Where the next line may start: after the last space.
		const char8_t* resume = nullptr;
		const char8_t* stop = end;
		for (const char8_t* p = start; p < end;)
		{
			const char8_t* at = p;
			const char32_t c = OGL_utf8_decode(p, end);
			if (c == U' ')
				resume = at + 1;
			sum += advance(c);
			if (sum > limit)
			{
				// A line holds at least its first character, stepped over whole: a step of one byte
				// would split a multi-byte character and count the line of a final overwide one twice.
				stop = at == start ? p : at;
				break;
			}
		}
		if (stop >= end)
			return count;
		const char8_t* next = (resume && resume != end && resume > start) ? resume : stop;
		if (next >= end)
			return count;
		++count;
		start = next;
	}
	return count;
}

// Lines a text needs: every line feed and every carriage return separates; a separator that is
// the last byte starts no further line.
template <class Advance>
int OGL_text_line_count(const char8_t* begin, const char8_t* end, float width, float scale, Advance&& advance)
{
	if (!begin || !end)
		return 0;
	if (begin >= end)
		return 1;
	int count = 0;
	const char8_t* piece = begin;
	for (const char8_t* p = begin;; ++p)
	{
		if (p == end || *p == u8'\n' || *p == u8'\r')
		{
			count += OGL_text_count_wrapped_lines(piece, p, width, scale, advance);
			if (p == end || p + 1 == end)
				break;
			piece = p + 1;
		}
	}
	return count;
}

// One drawn line of a range: [begin, end) is drawn, width (pixels) places it, next is where the
// following line starts. An empty line (a line break at its start) draws nothing.
struct OGL_text_line
{
	const char8_t* begin;
	const char8_t* end;
	float width;
	const char8_t* next;
};

// Breaks the line starting at start (< end). limit is the wrap width in pixels; fixed_px, when
// not 0, replaces every character's advance. Breaks come before spaces and after '/' and '\\';
// LF and CR each end a line.
template <class Advance>
OGL_text_line OGL_text_next_line(const char8_t* start, const char8_t* end, float limit, float fixed_px, Advance&& advance)
{
	OGL_text_line line{start, end, 0.0f, end};
	float sum = 0.0f;
	const char8_t* brk = nullptr;
	float brk_sum = 0.0f;
	char32_t prev = 0;
	for (const char8_t* p = start; p < end;)
	{
		const char8_t* at = p;
		const char32_t c = OGL_utf8_decode(p, end);
		if (c == U'\n' || c == U'\r')
		{
			line.end = at;
			line.width = sum;
			line.next = p;
			return line;
		}
		if (c == U' ' || prev == U'/' || prev == U'\\')
		{
			brk = at;
			brk_sum = sum;
		}
		const float a = fixed_px != 0.0f ? fixed_px : advance(c);
		if (sum + a > limit)
		{
			if (brk && brk > start)
			{
				line.end = brk;
				line.width = brk_sum;
			}
			else if (at == start)
			{
				// One character wider than the line: it stands alone.
				line.end = p;
				line.width = 0.0f;
				line.next = p;
				return line;
			}
			else
			{
				line.end = at;
				line.width = sum;
			}
			break;
		}
		sum += a;
		prev = c;
		if (p >= end)
		{
			line.end = end;
			line.width = sum;
		}
	}
	// A line that ended at a space drops it and the spaces after it.
	const char8_t* next = line.end;
	if (next < end && *next == u8' ')
		while (next < end && *next == u8' ')
			++next;
	line.next = next;
	return line;
}

// The pen step of one drawn character: advances within 0.001 of a whole unit are rounded so
// that digits stay aligned.
inline float OGL_text_pen_step(float a)
{
	const float r = std::round(a);
	return std::fabs(a - r) > 0.001f ? a : r;
}

// One cell of OGL_number's fixed-pitch form: the character c drawn at (x, y).
struct OGL_number_cell
{
	float x;
	float y;
	char c;
};

// The cells of a number drawn as fixed-pitch digits 10 units apart, with a sign, a decimal point
// and thousands separators.
std::vector<OGL_number_cell> OGL_number_cells(float x, float y, float value, int digits, int decimals);
