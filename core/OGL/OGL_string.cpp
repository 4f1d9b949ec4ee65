/*
 * Looks up a font by GUI type or character set at each call and hands the text to it for drawing,
 * measuring or fitting. Strings, single characters and formatted numbers all reach the font
 * through draw_in, which also settles the result when there is no font or no text. The OGL_string
 * pair shifts into window coordinates and back, while the OGL_string_gui pair passes positions
 * through as given. The shared state is the installed source and the tt_font table filled from it,
 * so a source has to be set before anything can be drawn or measured.
 */
#include "core/OGL/OGL_string.h"

#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_viewport.h"

OGL_font* tt_font[17] = {};

namespace {

OGL_font* (*s_font_source)(gui_font_type) = nullptr;

const char8_t* as_u8(const std::string& s) { return reinterpret_cast<const char8_t*>(s.data()); }

float draw_in(OGL_font* f, colr_enum color, float x, float y, const std::string& text, float wrap_width,
	float advance, just_t just, float alpha)
{
	// Handing y back unchanged lets a caller that stacks lines from the result carry on from the
	// same place when nothing was drawn.
	if (!f || text.empty())
		return y;
	return f->draw_range(color, color, x, y, as_u8(text), as_u8(text) + text.size(), advance, wrap_width, just, alpha);
}

} // namespace

void OGL_set_gui_font_source(OGL_font* (*source)(gui_font_type)) { s_font_source = source; }

OGL_font* OGL_gui_font(gui_font_type type)
{
	if (type < 0 || type >= 17 || !s_font_source)
		return nullptr;
	// The source is asked again on each call and its answer, null included, overwrites the slot,
	// so a newly installed source takes effect at the next lookup.
	return tt_font[type] = s_font_source(type);
}

OGL_font* OGL_charset_font(charset_t charset)
{
	return OGL_gui_font(charset == charset_small ? 5 : charset == charset_bold ? 15 : 6);
}

float OGL_string(colr_enum color, float x, float y, const std::string& text, float wrap_width, gui_font_type font,
	int advance, just_t just, float alpha)
{
	const float ox = OGL_window_x_offset(), oy = OGL_window_y_offset();
	// The offset comes off again so that the result is in the caller's coordinates: with an offset
	// of 20, y 100 is drawn at 120, and 136 from the font is returned as 116.
	return draw_in(OGL_gui_font(font), color, x + ox, y + oy, text, wrap_width, (float)advance, just, alpha) - oy;
}

float OGL_string(colr_enum color, float x, float y, const std::string& text, float wrap_width, charset_t charset,
	just_t just, float alpha)
{
	if (text.empty())
		return y;
	const float ox = OGL_window_x_offset(), oy = OGL_window_y_offset();
	return draw_in(OGL_charset_font(charset), color, x + ox, y + oy, text, wrap_width, 0.0f, just, alpha) - oy;
}

float OGL_string_gui(colr_enum color, float x, float y, const std::string& text, float wrap_width,
	gui_font_type font, int advance, just_t just, float alpha)
{
	return draw_in(OGL_gui_font(font), color, x, y, text, wrap_width, (float)advance, just, alpha);
}

float OGL_string_gui(colr_enum color, float x, float y, const std::string& text, float wrap_width,
	charset_t charset, just_t just, float alpha)
{
	if (text.empty())
		return y;
	return draw_in(OGL_charset_font(charset), color, x, y, text, wrap_width, 0.0f, just, alpha);
}

OGL_font* OGL_get_font_obj() { return OGL_gui_font(0); }

float OGL_line_height(gui_font_type font)
{
	OGL_font* f = OGL_gui_font(font);
	return f ? f->get_line_height() : 0.0f;
}

float OGL_measure_string(const std::string& text, gui_font_type font)
{
	OGL_font* f = OGL_gui_font(font);
	return f ? f->measure_string(text) : 0.0f;
}

float OGL_measure_range(const char8_t* begin, const char8_t* end, gui_font_type font)
{
	OGL_font* f = OGL_gui_font(font);
	return f ? f->measure_range(begin, end) : 0.0f;
}

float OGL_measure_range(const char8_t* begin, const char8_t* end, charset_t charset)
{
	OGL_font* f = OGL_charset_font(charset);
	return f ? f->measure_range(begin, end) : 0.0f;
}

const char8_t* OGL_fit_forward(const char8_t* begin, const char8_t* end, float width, gui_font_type font)
{
	OGL_font* f = OGL_gui_font(font);
	// Without a font nothing fits, so the cut falls at begin; OGL_fit_reverse likewise answers
	// end, an empty tail.
	return f ? f->fit_forward(begin, end, width, false) : begin;
}

const char8_t* OGL_fit_reverse(const char8_t* begin, const char8_t* end, float width, gui_font_type font)
{
	OGL_font* f = OGL_gui_font(font);
	return f ? f->fit_reverse(begin, end, width) : end;
}

void OGL_gray_string(float, float, std::string) {}

float OGL_char(colr_enum color, float x, float y, int c)
{
	const char byte = (char)(c & 0xFF);
	if (byte == 0)
		return 0.0f;
	return draw_in(OGL_gui_font(6), color, x, y, std::string(1, byte), k_ogl_no_wrap, 0.0f, 0, 1.0f);
}

void OGL_number(colr_enum color, float x, float y, float value, int digits, int decimals, charset_t charset,
	str_format_type format, just_t just)
{
	if (charset != charset_digits)
	{
		const std::string text = flt_to_str(value, digits, decimals, format);
		if (!text.empty())
			draw_in(OGL_charset_font(charset), color, x, y, text, k_ogl_no_wrap, 0.0f, just, 1.0f);
		return;
	}
	// This path ignores format and just. For x 100, value 12.5, digits 4 and decimals 1, the cells
	// are 0, 1, 2, 5 at x 100, 110, 120, 130 and the point at 127.
	for (const OGL_number_cell& cell : OGL_number_cells(x, y, value, digits, decimals))
		OGL_char(color, cell.x, cell.y, (unsigned char)cell.c);
}
