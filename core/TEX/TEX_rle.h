#pragma once
// Run-length streams of 32-bit RGBA texels (red in the lowest byte), for images made largely of
// flat colour or transparency. The image is cut into vertical tiles; each row of a tile is a
// series of packets that never cross the tile's edge, so a window starting on tile edges can be
// decoded without decoding what lies before it.
//
// A stream is a series of host-order 32-bit words: n > 0 is a literal of the next n texels,
// n < 0 a run of the next word repeated -n times, 0 the end (every texel after it is 0).
// Streams carry no header: whoever keeps one keeps the image size, tile width and row length.
// Streams and the blending and mixing destinations are read and written as ints, so they must be
// 4-byte aligned (as malloc'd buffers are).
//
// The decoders never write outside their window. Windows whose skip, width and gap fall on tile
// edges decode exactly; elsewhere a packet crossing the row's end is cut there and skipping passes
// whole packets, so such windows may come out shifted, but stay in bounds.
#include "core/TEX/TEX_image_desc.h"

// Packs an image of 4-byte texels (size and row padding from desc) into rows of
// row_length / tile_width tiles of tile_width texels; texels beyond the image width are zero.
// When the image has fewer rows than `rows`, a 0 word ends the stream. `out` receives a buffer
// the caller frees with free(), or null when it cannot be allocated.
void TEX_pack_image_rle(const TEX_image_desc& desc, const unsigned char* pixels, int row_length, int rows,
	int tile_width, unsigned char*& out);

// Decodes a window of width x height texels into out (rows of width texels). `skip` texels are
// passed over before the first row, `gap` texels between rows. Returns the position after the
// last word read.
const unsigned char* TEX_unpack_image_rle(const unsigned char* stream, int skip, int gap, int width, int height,
	unsigned char* out);

// Blends a window of the stream over dst (rows of width texels) with opacity 0..256; texels of
// alpha 0 leave dst alone. Stops at the end of the stream. Opacity 0 does nothing.
void TEX_unpack_composite_rle(const unsigned char* stream, int skip, int gap, int width, int height,
	unsigned char* dst, int opacity);
// Blends one row of `count` texels; returns the position after the words read (a 0 word is left
// unread and leaves the rest of the row unchanged).
const int* unpack_composite(const int* stream, int* dst, int count, int opacity);

// Decodes a window of two streams of one layout together: each colour texel's channel k is scaled
// by offsets[k] + the mix texel's red, green, blue and alpha times red_coeffs[k] ... alpha_coeffs[k]
// (each / 256), clamped to 0..256 (256 keeps the channel). Where the mix stream has ended the colour
// passes unchanged; after the colour stream's end the output is 0.
void TEX_unpack_multi_mix_rle(const unsigned char* colour_stream, const unsigned char* mix_stream, int skip, int gap,
	int width, int height, unsigned char* dst, int* red_coeffs, int* green_coeffs, int* blue_coeffs,
	int* alpha_coeffs, int* offsets);
// One row of the above; advances both positions. Returns 1 when the colour stream's 0 word ended
// the row (the word stays unread), else 0.
int unpack_mix(const int*& colour, const int*& mix, int* dst, int count, int* red_coeffs, int* green_coeffs,
	int* blue_coeffs, int* alpha_coeffs, int* offsets);
