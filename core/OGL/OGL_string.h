#pragma once
// Text helpers for code that draws straight away rather than through a draw context: strings in
// the GUI fonts, measuring and fitting, single characters and numbers.
#include <string>

#include "core/OGL/OGL_text_layout.h"
#include "core/OGL/colr.h"
#include "core/types/hl_string.h"

class OGL_font;

typedef int gui_font_type;
// Character sets: 0 is GUI font 5, 2 GUI font 15, anything else GUI font 6; 4 also draws
// numbers as fixed-pitch digits.
enum charset_t : int
{
	charset_small = 0,
	charset_bold = 2,
	charset_digits = 4,
};

// Where the helpers find the GUI fonts (the GUI installs its font table at start-up; null
// uninstalls). Without one every font is null and the helpers draw nothing and measure 0.
void OGL_set_gui_font_source(OGL_font* (*source)(gui_font_type));
OGL_font* OGL_gui_font(gui_font_type type);
OGL_font* OGL_charset_font(charset_t charset);

// Every font these helpers looked up, by type.
extern OGL_font* tt_font[17];

// With the window's offsets added to the position (and taken off the result).
float OGL_string(colr_enum color, float x, float y, const std::string& text, float wrap_width, gui_font_type font,
	int advance, just_t just, float alpha);
float OGL_string(colr_enum color, float x, float y, const std::string& text, float wrap_width, charset_t charset,
	just_t just, float alpha);
// Without the offsets.
float OGL_string_gui(colr_enum color, float x, float y, const std::string& text, float wrap_width,
	gui_font_type font, int advance, just_t just, float alpha);
float OGL_string_gui(colr_enum color, float x, float y, const std::string& text, float wrap_width,
	charset_t charset, just_t just, float alpha);

OGL_font* OGL_get_font_obj();
float OGL_line_height(gui_font_type font);
float OGL_measure_string(const std::string& text, gui_font_type font);
float OGL_measure_range(const char8_t* begin, const char8_t* end, gui_font_type font);
float OGL_measure_range(const char8_t* begin, const char8_t* end, charset_t charset);
const char8_t* OGL_fit_forward(const char8_t* begin, const char8_t* end, float width, gui_font_type font);
const char8_t* OGL_fit_reverse(const char8_t* begin, const char8_t* end, float width, gui_font_type font);
void OGL_gray_string(float, float, std::string);
// The character of c's low byte in GUI font 6; a zero byte draws nothing and returns 0.
float OGL_char(colr_enum color, float x, float y, int c);
// A number as text in the character set's font, or (character set 4) as fixed-pitch digits.
void OGL_number(colr_enum color, float x, float y, float value, int digits, int decimals, charset_t charset,
	str_format_type format, just_t just);
