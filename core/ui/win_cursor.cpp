/*
 * Hides, shows and replaces the mouse cursor on the existing X11 windows, and builds cursors from
 * RGBA pixels whose rows run from bottom to top. A cursor made by WIN_create_custom_cursor belongs
 * to the caller, who passes it to WIN_set_cursor_custom and at the end to
 * WIN_destroy_custom_cursor. Windows opened later are not covered by an earlier call. Without a
 * display the drawing calls do nothing, but the hide count still changes.
 */
#include "core/ui/win_cursor.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/gfx/gfx_window_init.h"
#include "core/gfx/gfx_window_x11.h"

namespace {

// Hides minus shows. The cursor counts as visible only at exactly 0, so each hide needs its own
// show.
int s_cursor_hidden_count = 0;

template <class F>
void for_each_x11_window(F&& f)
{
	for (gfx_window* w : gfx_window::get_all_windows()) {
		auto* x11 = dynamic_cast<gfx_window_x11*>(w);
		// A window whose X window was not made yet has nothing to show a cursor on.
		if (x11 && x11->get_handle() != 0 && x11->get_handle() != (unsigned long)-1)
			f(x11);
	}
}

const uint8_t* row_of(const uint8_t* pixels, int width, int row_padding, int row)
{
	// The padding is in bytes: width 3 with padding 4 makes rows of 16 bytes, so row 2 starts at
	// 32. Widening before the multiplication keeps large images from overflowing an int.
	return pixels + (size_t)row * ((size_t)width * 4 + (size_t)row_padding);
}

}  // namespace

bool WIN_cursor_is_visible() { return s_cursor_hidden_count == 0; }

void WIN_hide_cursor()
{
	if (g_gfx_display) {
		for_each_x11_window([](gfx_window_x11* w) { XDefineCursor(g_gfx_display, w->get_handle(), w->get_blank_cursor()); });
		// Xlib queues requests; without the flush the change could wait until something else sends
		// the queue.
		XFlush(g_gfx_display);
	}
	++s_cursor_hidden_count;
}

void WIN_show_cursor()
{
	if (g_gfx_display) {
		// An undefined cursor means the parent window's, so a custom cursor used before hiding has
		// to be set again.
		for_each_x11_window([](gfx_window_x11* w) { XUndefineCursor(g_gfx_display, w->get_handle()); });
		XFlush(g_gfx_display);
	}
	--s_cursor_hidden_count;
}

void WIN_cursor_argb_pixels(int width, int height, int row_padding, const uint8_t* pixels, uint32_t* out)
{
	for (int y = 0; y < height; ++y) {
		// Xcursor wants the top row first, so the source is walked from its last row.
		const uint8_t* src = row_of(pixels, width, row_padding, height - 1 - y);
		for (int x = 0; x < width; ++x, src += 4) {
			const uint32_t a = src[3];
			// Xcursor takes colours already multiplied by alpha: red 200 at alpha 128 becomes 200
			// * 128 / 255 = 100.
			const uint32_t r = src[0] * a / 255, g = src[1] * a / 255, b = src[2] * a / 255;
			*out++ = (a << 24) | (r << 16) | (g << 8) | b;
		}
	}
}

// Reduces the image to two colours for servers without ARGB cursors, each being the average of the
// pixels assigned to it. Bits are only ever set, so both buffers must arrive zeroed, with rows
// rounded up to whole bytes.
win_cursor_colours WIN_cursor_two_colour(int width, int height, int row_padding, const uint8_t* pixels,
	uint8_t* source, uint8_t* mask)
{
	const int bytes_per_row = (width + 7) / 8;
	uint64_t fg_sum[3] = {}, bg_sum[3] = {};
	uint64_t fg_count = 0, bg_count = 0;
	for (int y = 0; y < height; ++y) {
		const uint8_t* src = row_of(pixels, width, row_padding, height - 1 - y);
		for (int x = 0; x < width; ++x, src += 4) {
			// Pixels at or below half opacity stay out of the mask and are transparent.
			if (src[3] <= 128)
				continue;
			const size_t byte = (size_t)y * bytes_per_row + x / 8;
			// X bitmaps put the leftmost pixel in the lowest bit: x = 9 is bit 1 of the row's
			// second byte.
			const uint8_t bit = (uint8_t)(1u << (x % 8));
			mask[byte] |= bit;
			// The three channels are added up, so grey 50 (150) is foreground and grey 40 (120) is
			// background.
			if (src[0] + src[1] + src[2] > 128) {
				source[byte] |= bit;
				for (int c = 0; c < 3; ++c)
					fg_sum[c] += src[c];
				++fg_count;
			} else {
				for (int c = 0; c < 3; ++c)
					bg_sum[c] += src[c];
				++bg_count;
			}
		}
	}
	win_cursor_colours colours{};
	for (int c = 0; c < 3; ++c) {
		// 257 stretches 8 bits to 16, as 255 * 257 = 65535. A colour without pixels stays black,
		// which also avoids dividing by zero.
		colours.foreground[c] = fg_count ? (uint16_t)(fg_sum[c] / fg_count * 257) : 0;
		colours.background[c] = bg_count ? (uint16_t)(bg_sum[c] / bg_count * 257) : 0;
	}
	return colours;
}

unsigned long WIN_create_custom_cursor(int width, int height, int row_padding, const void* pixels, int hot_x,
	int hot_y)
{
	Display* display = g_gfx_display;
	// 0 stands for no cursor in this interface; the setter treats it as the arrow and the
	// destroyer ignores it.
	if (!display || width <= 0 || height <= 0 || !pixels)
		return 0;
	const auto* bytes = static_cast<const uint8_t*>(pixels);
	// A hot spot outside the image is a protocol error, which ends the process.
	hot_x = std::clamp(hot_x, 0, width - 1);
	hot_y = std::clamp(hot_y, 0, height - 1);

	if (XcursorSupportsARGB(display)) {
		XcursorImage* image = XcursorImageCreate(width, height);
		if (!image) {
			printf("Out of memory!\n");
			return 0;
		}
		image->xhot = (XcursorDim)hot_x;
		image->yhot = (XcursorDim)hot_y;
		image->delay = 0;
		WIN_cursor_argb_pixels(width, height, row_padding, bytes, image->pixels);
		Cursor cursor = XcursorImageLoadCursor(display, image);
		XcursorImageDestroy(image);
		return cursor;
	}

	const size_t size = (size_t)((width + 7) / 8) * (size_t)height;
	// calloc supplies the zeroed buffers that WIN_cursor_two_colour relies on.
	auto* source = static_cast<uint8_t*>(calloc(size, 1));
	auto* mask = static_cast<uint8_t*>(calloc(size, 1));
	if (!source || !mask) {
		printf("ERROR: out of memory!\n");
		free(source);
		free(mask);
		return 0;
	}
	const win_cursor_colours colours = WIN_cursor_two_colour(width, height, row_padding, bytes, source, mask);
	XColor fg{}, bg{};
	fg.red = colours.foreground[0];
	fg.green = colours.foreground[1];
	fg.blue = colours.foreground[2];
	bg.red = colours.background[0];
	bg.green = colours.background[1];
	bg.blue = colours.background[2];
	fg.flags = bg.flags = DoRed | DoGreen | DoBlue;
	const Window root = DefaultRootWindow(display);
	Pixmap source_map = XCreateBitmapFromData(display, root, reinterpret_cast<char*>(source), width, height);
	Pixmap mask_map = XCreateBitmapFromData(display, root, reinterpret_cast<char*>(mask), width, height);
	Cursor cursor = XCreatePixmapCursor(display, source_map, mask_map, &fg, &bg, hot_x, hot_y);
	// The cursor does not need its pixmaps once it has been created, so they are released here.
	XFreePixmap(display, source_map);
	XFreePixmap(display, mask_map);
	free(source);
	free(mask);
	return cursor;
}

void WIN_destroy_custom_cursor(unsigned long cursor)
{
	// The X server keeps the cursor's storage while a window still uses it, so freeing the ID does
	// not disturb what is shown.
	if (cursor && g_gfx_display)
		XFreeCursor(g_gfx_display, cursor);
}

void WIN_set_cursor_custom(unsigned long cursor)
{
	// A failed creation returns 0, so its result can be passed straight in and gives the arrow.
	if (!cursor) {
		WIN_set_cursor_to_arrow();
		return;
	}
	if (!g_gfx_display)
		return;
	for_each_x11_window([cursor](gfx_window_x11* w) { XDefineCursor(g_gfx_display, w->get_handle(), cursor); });
	XFlush(g_gfx_display);
}

void WIN_set_cursor_to_arrow()
{
	if (!g_gfx_display)
		return;
	for_each_x11_window([](gfx_window_x11* w) { XUndefineCursor(g_gfx_display, w->get_handle()); });
	XFlush(g_gfx_display);
}
