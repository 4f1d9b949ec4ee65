/*
 * Turns a glyph's coverage bitmap, and for outlines its stroke bitmap, into the pixels of one
 * atlas cell. Each effect works in three steps on the same record: configure derives strength and
 * padding from the pixel size, compute_bounds sizes the cell, and composite fills it. Composite
 * relies on values that configure stored, so configure has to run first. The composites write only
 * where a bitmap lies before they process the whole cell, so the cell must be zeroed beforehand.
 */
#include "core/OGL/OGL_font_fx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Bitmap rows are pitch bytes apart (FreeType may pad them); width bytes of each are coverage.
void copy_coverage(const FT_Bitmap* bitmap, int bx, int by, unsigned char* dest, int step, int stride, int channel)
{
	// A null bitmap or buffer, such as an absent stroke, leaves the cell untouched.
	if (!bitmap || !bitmap->buffer)
		return;
	const int pitch = std::abs(bitmap->pitch);
	for (int r = 0; r < int(bitmap->rows); ++r)
	{
		const unsigned char* src = bitmap->buffer + size_t(r) * pitch;
		// With step 2 and channel 1 this lands on the second byte of each pixel, leaving the first
		// alone.
		unsigned char* row = dest + size_t(by + r) * stride + size_t(bx) * step + channel;
		for (int c = 0; c < int(bitmap->width); ++c)
			row[size_t(c) * step] = src[c];
	}
}

}  // namespace

// Indexed by font_fx_type, so the order must match that enum. The first value must be 1 for the
// effects whose composite writes p[1]; with one-byte pixels that would hit the neighbouring pixel.
const OGL_font_fx g_font_fx[font_fx_count] = {
	{0, 0.0f, 0.0f, 0, 0, fx_solid_configure_for_ratio, fx_solid_compute_bounds, fx_solid_composite_bitmap},
	{1, 0.0f, 0.0f, 0, 0, fx_outline_configure_for_ratio, fx_outline_compute_bounds, fx_outline_composite_bitmap},
	{0, 0.0f, 0.0f, 0, 0, fx_blur_configure_for_ratio, fx_blur_compute_bounds, fx_blur_composite_bitmap},
	{1, 0.0f, 0.0f, 0, 0, fx_shiny_configure_for_ratio, fx_shiny_compute_bounds, fx_shiny_composite_bitmap},
};

// Solid: the glyph's coverage as it is.
void fx_solid_configure_for_ratio(OGL_font_fx*, float, int) {}

void fx_solid_compute_bounds(OGL_font_fx*, const int* glyph, const int*, int* cell)
{
	std::copy(glyph, glyph + 4, cell);
}

void fx_solid_composite_bitmap(OGL_font_fx*, const FT_Bitmap* glyph, int gx, int gy, const FT_Bitmap*, int, int,
	unsigned char* dest, int step, int stride, int, int)
{
	copy_coverage(glyph, gx, gy, dest, step, stride, 0);
}

// Outline: the stroke in channel 1, the fill in channel 0 cut out where the stroke covers it.
void fx_outline_configure_for_ratio(OGL_font_fx* fx, float ratio, int pixel_size)
{
	fx->strength = fx->stroke_ratio = ratio;
	// Rounded up so a partial pixel still gets room: ratio 0.05 at 32 pixels is 1.6, giving 2.
	fx->padding_h = fx->padding_v = int(std::ceil(ratio * float(pixel_size)));
}

void fx_outline_compute_bounds(OGL_font_fx*, const int* glyph, const int* stroke, int* cell)
{
	// The union of both boxes. An all-zero stroke box still counts, so a glyph spanning 3 to 9
	// then gets a cell from 0 to 9.
	cell[0] = std::min(glyph[0], stroke[0]);
	cell[1] = std::min(glyph[1], stroke[1]);
	cell[2] = std::max(glyph[2], stroke[2]);
	cell[3] = std::max(glyph[3], stroke[3]);
}

void fx_outline_composite_bitmap(OGL_font_fx*, const FT_Bitmap* glyph, int gx, int gy, const FT_Bitmap* stroke,
	int sx, int sy, unsigned char* dest, int step, int stride, int w, int h)
{
	copy_coverage(glyph, gx, gy, dest, step, stride, 0);
	copy_coverage(stroke, sx, sy, dest, step, stride, 1);
	// Runs after both copies because it needs the finished stroke: fill 255 under stroke 51
	// becomes 204, and under stroke 255 it becomes 0.
	for (int y = 0; y < h; ++y)
	{
		unsigned char* p = dest + size_t(y) * stride;
		for (int x = 0; x < w; ++x, p += step)
			if (int o = p[1]; o != 0)
				p[0] = (unsigned char)((255 - o) * p[0] / 255);
	}
}

// Blur: a separable Gaussian of the coverage; taps outside the cell are dropped, not made up
// for, so edges fade.
void fx_blur_configure_for_ratio(OGL_font_fx* fx, float ratio, int pixel_size)
{
	fx->strength = float(pixel_size) * ratio;
	fx->padding_h = fx->padding_v = int(std::ceil(2.0f * fx->strength));
}

void fx_blur_compute_bounds(OGL_font_fx* fx, const int* glyph, const int*, int* cell)
{
	// Equals the kernel radius used in the composite, so the blurred rim fits: strength 2.5 adds 5
	// pixels on each side.
	const int grow = std::max(0, int(std::ceil(2.0f * fx->strength)));
	cell[0] = glyph[0] - grow;
	cell[1] = glyph[1] - grow;
	cell[2] = glyph[2] + grow;
	cell[3] = glyph[3] + grow;
}

void fx_blur_composite_bitmap(OGL_font_fx* fx, const FT_Bitmap* glyph, int gx, int gy, const FT_Bitmap*, int, int,
	unsigned char* dest, int step, int stride, int w, int h)
{
	copy_coverage(glyph, gx, gy, dest, step, stride, 0);
	const float sigma = fx->strength;
	// The kernel divides by sigma: a font without blur radius gets the plain copy.
	if (!(sigma > 0.0f) || w <= 0 || h <= 0)
		return;
	const int r = int(std::ceil(2.0f * sigma));
	std::vector<double> k(2 * r + 1);
	double sum = 0.0;
	for (int j = 0; j <= 2 * r; ++j)
	{
		const double d = double(j - r);
		k[j] = std::exp(-d * d / (2.0 * sigma * sigma)) / std::sqrt(2.0 * M_PI * sigma * sigma);
		sum += k[j];
	}
	// Weights in 1/256 units, rounded down so their sum cannot pass 256. Sigma 1 gives 13, 62,
	// 103, 62, 13, or 253 in total, so solid 255 comes out as 252 after one pass and 249 after
	// two.
	std::vector<uint32_t> K(k.size());
	for (size_t j = 0; j < k.size(); ++j)
		K[j] = uint32_t(k[j] / sum * 256.0);

	// Holds the horizontal pass, so the vertical one can overwrite dest without reading pixels it
	// has already blurred.
	std::vector<uint32_t> tmp(size_t(w) * h);
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x)
		{
			uint32_t acc = 0;
			for (int j = 0; j <= 2 * r; ++j)
			{
				const int xx = x + j - r;
				if (xx >= 0 && xx < w)
					acc += K[j] * dest[size_t(y) * stride + size_t(xx) * step];
			}
			tmp[size_t(y) * w + x] = acc >> 8;
		}
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x)
		{
			uint32_t acc = 0;
			for (int j = 0; j <= 2 * r; ++j)
			{
				const int yy = y + j - r;
				if (yy >= 0 && yy < h)
					acc += K[j] * tmp[size_t(yy) * w + x];
			}
			dest[size_t(y) * stride + size_t(x) * step] = (unsigned char)std::min<uint32_t>(acc >> 8, 255);
		}
}

// Shiny: coverage moves from channel 0 to channel 1 the further a row is from the middle.
void fx_shiny_configure_for_ratio(OGL_font_fx* fx, float ratio, int pixel_size)
{
	// Coverage shifted per row of distance: ratio 0.5 at 51 pixels gives 5. The test avoids
	// dividing by zero.
	fx->strength = pixel_size > 0 ? ratio * 255.0f * 2.0f / float(pixel_size) : 0.0f;
	fx->padding_h = fx->padding_v = 0;
}

void fx_shiny_compute_bounds(OGL_font_fx*, const int* glyph, const int*, int* cell)
{
	std::copy(glyph, glyph + 4, cell);
}

void fx_shiny_composite_bitmap(OGL_font_fx* fx, const FT_Bitmap* glyph, int gx, int gy, const FT_Bitmap*, int, int,
	unsigned char* dest, int step, int stride, int w, int h)
{
	copy_coverage(glyph, gx, gy, dest, step, stride, 0);
	// The middle of this glyph's own cell, not of the text line.
	const int m = h / 2;
	for (int i = 0; i < h; ++i)
	{
		const int s = int(fx->strength * float(std::abs(i - m)));
		unsigned char* p = dest + size_t(i) * stride;
		for (int x = 0; x < w; ++x, p += step)
		{
			const int c = p[0];
			// With s at 50, coverage 200 splits into 150 and 50, while coverage 30 moves over
			// entirely. For s of zero or more the two channels add up to the original coverage.
			const int v = std::clamp(c - s, 0, 255);
			p[0] = (unsigned char)v;
			p[1] = (unsigned char)std::max(c - v, 0);
		}
	}
}
