#include "core/algo/raster_mask.h"

#include <algorithm>

void UTL_radix_sort(const uint32_t* src, uint32_t* dst, size_t count, unsigned shift)
{
	const unsigned s = shift & 63;
	size_t start[256] = {};
	for (size_t i = 0; i < count; ++i)
		++start[(static_cast<uint64_t>(src[i]) >> s) & 255];
	size_t sum = 0;
	for (size_t& b : start)
	{
		size_t n = b;
		b = sum;
		sum += n;
	}
	for (size_t i = 0; i < count; ++i)
		dst[start[(static_cast<uint64_t>(src[i]) >> s) & 255]++] = src[i];
}

void UTL_set_paint_to(int width, int height, uint8_t* mask, uint8_t value)
{
	if (width <= 0 || height <= 0)
		return;
	const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
	// Blocks of 16 bytes, which the compiler turns into vector selects, then the tail.
	size_t i = 0;
	for (; i + 16 <= n; i += 16)
		for (size_t k = 0; k < 16; ++k)
			mask[i + k] = mask[i + k] ? value : 0;
	for (; i < n; ++i)
		mask[i] = mask[i] ? value : 0;
}

namespace {

// Bounds-checked view of the mask: anything off the array reads as background, so a mask
// without the two-pixel margin is eroded instead of read past its ends.
struct mask_view
{
	int w, h;
	uint8_t* m;

	bool inside(int c, int r) const { return c >= 0 && c < w && r >= 0 && r < h; }
	uint8_t* at(int c, int r) const { return inside(c, r) ? m + static_cast<size_t>(r) * w + c : nullptr; }
	bool set(int c, int r) const { return inside(c, r) && m[static_cast<size_t>(r) * w + c] != 0; }
	// A border pixel differs from at least one of its 4-neighbours.
	bool border(int c, int r) const
	{
		bool s = set(c, r);
		return set(c - 1, r) != s || set(c + 1, r) != s || set(c, r - 1) != s || set(c, r + 1) != s;
	}
};

bool must_stay(const mask_view& v, int c, int r)
{
	const bool C = v.set(c, r);
	const bool W = v.set(c - 1, r), E = v.set(c + 1, r), S = v.set(c, r - 1), N = v.set(c, r + 1);
	const bool SW = v.set(c - 1, r - 1), SE = v.set(c + 1, r - 1);
	const bool NW = v.set(c - 1, r + 1), NE = v.set(c + 1, r + 1);

	if (W == C && E == C && !(NW == W && N == W && NE == W) && !(SW == W && S == W && SE == W))
		return true;
	if (S == C && N == C && !(SW == S && W == S && NW == S) && !(SE == S && E == S && NE == S))
		return true;
	if (W == C && N == C && NW != C)
		return true;
	if (W == C && S == C && SW != C)
		return true;
	if (E == C && N == C && NE != C)
		return true;
	if (E == C && S == C && SE != C)
		return true;
	return false;
}

} // namespace

void UTL_erode_buffer(int width, int height, uint8_t* mask, std::vector<uint32_t>& kept)
{
	if (width <= 0 || height <= 0)
		return;
	const mask_view v{width, height, mask};
	const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);

	// A pixel is queued when it first becomes a border pixel, so it enters at most once.
	std::vector<uint32_t> queue;
	queue.reserve(n);
	for (int r = 0; r < height; ++r)
		for (int c = 0; c < width; ++c)
			if (v.set(c, r) && v.border(c, r))
				queue.push_back(static_cast<uint32_t>(static_cast<size_t>(r) * width + c));

	static const int side[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};  // west, east, south, north
	for (size_t q = 0; q < queue.size(); ++q)
	{
		const uint32_t p = queue[q];
		const int c = static_cast<int>(p % width);
		const int r = static_cast<int>(p / width);
		if (must_stay(v, c, r))
		{
			kept.push_back(p);
			continue;
		}

		bool was_border[4];
		for (int k = 0; k < 4; ++k)
			was_border[k] = v.border(c + side[k][0], r + side[k][1]);

		const uint8_t a = mask[p];
		mask[p] = 0;
		for (int dr = -1; dr <= 1; ++dr)
			for (int dc = -1; dc <= 1; ++dc)
			{
				uint8_t* nb = v.at(c + dc, r + dr);
				if (!nb || !*nb || (dc == 0 && dr == 0))
					continue;
				*nb = static_cast<uint8_t>(std::min(255, std::max(*nb + 1, static_cast<int>(a))));
			}
		for (int k = 0; k < 4; ++k)
		{
			const int nc = c + side[k][0];
			const int nr = r + side[k][1];
			if (v.set(nc, nr) && !was_border[k])
				queue.push_back(static_cast<uint32_t>(static_cast<size_t>(nr) * width + nc));
		}
	}
}

noise_normalization normalize_noise(float* values, size_t count)
{
	// Nothing to read: the record of equal values, with zeros.
	if (count == 0)
		return {0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f};
	float lo = values[0];
	float hi = values[0];
	float sum = 0.0f;
	for (size_t i = 0; i < count; ++i)
	{
		const float x = values[i];
		if (x < lo)
			lo = x;
		if (x > hi)
			hi = x;
		sum += x;
	}
	if (lo == hi)
		return {0.0f, 0.5f, lo, hi, lo, 0.5f};

	const float scale = 1.0f / (hi - lo);
	const float offset = -lo * scale;
	// Below 0 gives 0 and above 1 gives 1; NaN fails both tests and stays.
	auto map = [scale, offset](float v) {
		const float x = v * scale + offset;
		return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
	};
	// Blocks of 8 floats, then the tail.
	size_t i = 0;
	for (; i + 8 <= count; i += 8)
		for (size_t k = 0; k < 8; ++k)
			values[i + k] = map(values[i + k]);
	for (; i < count; ++i)
		values[i] = map(values[i]);
	const float mean = sum / static_cast<float>(count);
	return {scale, offset, lo, hi, mean, mean * scale + offset};
}
