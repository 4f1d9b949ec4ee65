#include "core/OGL/OGL_text_layout.h"

#include <algorithm>

char32_t OGL_utf8_decode(const char8_t*& p, const char8_t* end)
{
	const char8_t* at = p;
	p = OGL_utf8_next(at, end);
	const unsigned lead = *at;
	if (lead < 0x80)
		return lead;
	int extra;
	char32_t c;
	if ((lead & 0xE0) == 0xC0)
	{
		extra = 1;
		c = lead & 0x1F;
	}
	else if ((lead & 0xF0) == 0xE0)
	{
		extra = 2;
		c = lead & 0x0F;
	}
	else if ((lead & 0xF8) == 0xF0)
	{
		extra = 3;
		c = lead & 0x07;
	}
	else
		return 0;
	// The bytes a sequence takes may lie past the end of the range: those are not read.
	if (end - at <= extra)
		return 0;
	for (int i = 1; i <= extra; ++i)
		c = (c << 6) | (at[i] & 0x3F);
	return c;
}

std::vector<OGL_number_cell> OGL_number_cells(float x, float y, float value, int digits, int decimals)
{
	std::vector<OGL_number_cell> cells;
	const float x0 = std::round(x) - 10.0f;
	const float y0 = std::round(y);
	double m = 1.0;
	for (int i = 0; i < decimals; ++i)
		m *= 10.0;
	double v = std::fabs((double)value) * m;
	if (value < 0.0f && v > 0.1)
		cells.push_back({x0, y0, '-'});
	const int n = digits - decimals;
	if (decimals > 0)
		cells.push_back({x0 + 10.0f * (float)n + 7.0f, y0 - 1.0f, '.'});
	for (int group = 3; group <= 9; group += 3)
		if (n > group)
			cells.push_back({x0 + 10.0f * (float)(n - group) + 7.0f, y0, ','});
	v += 0.5;
	const int k = std::min(digits, 11);
	for (int p = k - 1; p >= 0; --p)
	{
		const double place = std::pow(10.0, p);
		// Floor and fmod in double: an int of an eleven-digit quotient would overflow.
		const int digit = (int)std::fmod(std::floor(v / place), 10.0);
		cells.push_back({x0 + 10.0f * (float)(k - p), y0, (char)('0' + digit)});
	}
	return cells;
}
