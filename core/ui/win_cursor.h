#pragma once
// The mouse pointer over the program's windows: hiding and showing it, and cursors made from
// images. Images are width x height pixels of four bytes (red, green, blue, alpha), bottom row
// first, each row followed by row_padding bytes.
#include <cstdint>

// The pointer counts as visible while hides and shows balance exactly.
bool WIN_cursor_is_visible();
void WIN_hide_cursor();
void WIN_show_cursor();

// An X cursor id, or 0 when none could be made.
unsigned long WIN_create_custom_cursor(int width, int height, int row_padding, const void* pixels, int hot_x,
	int hot_y);
void WIN_destroy_custom_cursor(unsigned long cursor);
// 0 means the arrow.
void WIN_set_cursor_custom(unsigned long cursor);
void WIN_set_cursor_to_arrow();

// The pixels of an ARGB cursor image (0xAARRGGBB, colour premultiplied by alpha), top row first.
void WIN_cursor_argb_pixels(int width, int height, int row_padding, const uint8_t* pixels, uint32_t* out);

// A two-colour cursor for servers without ARGB cursors: source and mask bitmaps of
// (width + 7) / 8 zeroed bytes per row, least significant bit first, top row first; the colours
// are 16-bit red, green, blue.
struct win_cursor_colours
{
	uint16_t foreground[3];
	uint16_t background[3];
};
win_cursor_colours WIN_cursor_two_colour(int width, int height, int row_padding, const uint8_t* pixels,
	uint8_t* source, uint8_t* mask);
