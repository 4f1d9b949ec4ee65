#pragma once
// Raw-array raster helpers: one radix-sort pass, mask painting, mask erosion down to lines
// one pixel wide, and noise normalisation.
//
// Masks are width x height bytes, row after row; 0 is background. Neighbours of index i:
// west i - 1, east i + 1, south i - width, north i + width.
#include <cstddef>
#include <cstdint>
#include <vector>

// One stable counting pass: dst gets src ordered by the byte (key >> shift) & 255. The shift
// is taken modulo 64 on the key widened to 64 bits. Four passes (0, 8, 16, 24) sort fully.
void UTL_radix_sort(const uint32_t* src, uint32_t* dst, size_t count, unsigned shift);

// Every non-zero byte becomes value.
void UTL_set_paint_to(int width, int height, uint8_t* mask, uint8_t value);

// Peels the mask from its edges inwards, keeping the pixels whose removal would cut a line or
// open a loop; survivors carry values that grow with their distance from the first edge.
// Appends, in decision order, the indices of the pixels that stopped the erosion. Pixels
// beyond the array or across a row edge count as background.
void UTL_erode_buffer(int width, int height, uint8_t* mask, std::vector<uint32_t>& kept);

struct noise_normalization
{
	float scale;
	float offset;
	float minimum;
	float maximum;
	float mean;
	float normalized_mean;
};

// Maps the values into 0..1 (v * scale + offset, clamped). When all values are equal they are
// left alone and the record is (0, 0.5, v, v, v, 0.5).
noise_normalization normalize_noise(float* values, size_t count);
