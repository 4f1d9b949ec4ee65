/*
 * Packs 32-bit texels into run-length packets and decodes windows of them in three ways: plain
 * copy, blending over a destination, and scaling by a second stream. The decoders share one
 * scheme: skip_texels moves to the window's first texel, a row function consumes packets and
 * yields the position after them, and skip_texels then crosses the gap to the next row. A 0 word
 * is left unread, so the position stays on it and later rows see the end as well.
 */
#include "core/TEX/TEX_rle.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/types/log.h"
#include "core/types/reserve.h"

namespace {

// Texels a packet covers; a run's count can be INT_MIN, so this is done in 64 bits.
int64_t packet_texels(int n) { return n > 0 ? (int64_t)n : -(int64_t)n; }

// A literal of 3 takes four words, its count and three texels; a run takes two whatever its
// length.
const int* next_packet(const int* p, int n) { return n > 0 ? p + (size_t)n + 1 : p + 2; }

// Passes whole packets until at least `texels` texels are behind; stops on a 0 word, unread.
const int* skip_texels(const int* p, int64_t texels)
{
	while (texels > 0)
	{
		const int n = *p;
		if (n == 0)
			break;
		texels -= packet_texels(n);
		p = next_packet(p, n);
	}
	return p;
}

// Copies the value as bytes, so out need not be aligned for ints.
void fill_texels(unsigned char* out, uint32_t value, int64_t count)
{
	for (int64_t i = 0; i < count; ++i)
		std::memcpy(out + i * 4, &value, 4);
}

const int* decode_row(const int* p, unsigned char* out, int count)
{
	int64_t left = count;
	while (left > 0)
	{
		const int n = *p;
		if (n == 0)
		{
			// p stays on the 0 word, so the rows that follow come out as zeros too.
			std::memset(out, 0, (size_t)left * 4);
			break;
		}
		// A packet reaching past the row is cut to what is left, yet p moves past the whole packet
		// below.
		const int64_t k = std::min(packet_texels(n), left);
		if (n > 0)
			std::memcpy(out, p + 1, (size_t)k * 4);
		else
			fill_texels(out, (uint32_t)p[1], k);
		p = next_packet(p, n);
		out += k * 4;
		left -= k;
	}
	return p;
}

// l is the source's share out of 256. With d = 100, s = 200 and l = 128 a channel becomes (12800 +
// 25600) >> 8 = 150; l = 256 gives s exactly. Alpha is the sum of both alphas, held at 255.
uint32_t blend_channels(uint32_t d, uint32_t s, uint32_t a, int64_t l)
{
	uint32_t out = 0;
	for (int c = 0; c < 24; c += 8)
	{
		const int64_t dc = (d >> c) & 0xFF, sc = (s >> c) & 0xFF;
		out |= (uint32_t)(((dc * (256 - l) + sc * l) >> 8) & 0xFF) << c;
	}
	return out | (std::min<uint32_t>(255, a + (d >> 24)) << 24);
}

// The + 1 lets full alpha reach full weight: opacity 256 and alpha 255 give 256 * 256 >> 8 = 256,
// while opacity 128 gives 128.
int64_t blend_weight(int opacity, uint32_t a) { return ((int64_t)opacity * (a + 1)) >> 8; }

// Scales the texel q by factors computed from the mix texel z; coeffs[i][k] is what mix channel i
// adds to the factor of output channel k. A q of 0 stays 0 whatever the mix says.
uint32_t mix_texel(uint32_t q, uint32_t z, const int* const coeffs[4], const int* offsets)
{
	if (q == 0)
		return 0;
	const int64_t zc[4] = {z & 0xFF, (z >> 8) & 0xFF, (z >> 16) & 0xFF, z >> 24};
	uint32_t out = 0;
	for (int k = 0; k < 4; ++k)
	{
		int64_t v = offsets[k];
		for (int i = 0; i < 4; ++i)
			v += ((int64_t)coeffs[i][k] * zc[i]) >> 8;
		// Anything above 255 becomes 256, so the shift by 8 returns the channel intact; a factor
		// of 128 turns 200 into 100.
		v = v > 255 ? 256 : v < 0 ? 0 : v;
		const int64_t qk = (q >> (8 * k)) & 0xFF;
		out |= (uint32_t)((qk * v) >> 8) << (8 * k);
	}
	return out;
}

// Where a stream stands inside a row: the packet being read and how many of its texels are left.
struct row_cursor
{
	// Refers to the caller's own position, which refill() moves past a packet as soon as it is
	// loaded. Texels left over at the row's end are therefore dropped with the cursor.
	const int*& p;
	const int* literal = nullptr;  // null inside a run
	uint32_t run = 0;
	int64_t left = 0;
	bool ended = false;

	// Loads the next packet when the current one is used up; false at the 0 word (left unread).
	bool refill()
	{
		if (left > 0)
			return true;
		const int n = *p;
		if (n == 0)
		{
			ended = true;
			return false;
		}
		literal = n > 0 ? p + 1 : nullptr;
		run = n > 0 ? 0 : (uint32_t)p[1];
		left = packet_texels(n);
		p = next_packet(p, n);
		return true;
	}
	uint32_t at(int64_t i) const { return literal ? (uint32_t)literal[i] : run; }
	void advance(int64_t k)
	{
		left -= k;
		if (literal)
			literal += k;
	}
};

}  // namespace

void TEX_pack_image_rle(const TEX_image_desc& desc, const unsigned char* pixels, int row_length, int rows,
	int tile_width, unsigned char*& out)
{
	out = nullptr;
	if (tile_width < 1)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "Cannot pack an image in tiles %d texels wide", tile_width);
		return;
	}
	const int tiles = row_length / tile_width;
	const int width = std::max(desc.width, 0), height = std::max(desc.height, 0);
	const size_t stride = ((size_t)width + (size_t)std::max(desc.row_padding, 0) / 4) * 4;

	std::vector<int32_t> words;
	// Sized for the widest part a tile can take from the image, and at least one texel. The clamp
	// relies on tile_width being 1 or more, as checked above.
	std::vector<uint32_t> tile((size_t)std::clamp(width, 1, tile_width));
	for (int y = 0; y < height; ++y)
	{
		const unsigned char* row = pixels + (size_t)y * stride;
		for (int t = 0; t < tiles; ++t)
		{
			const int64_t x = (int64_t)t * tile_width;
			// Image texels that fall in this tile: for width 6 and tiles of 4 the second tile has
			// W = 2, and tiles beyond the image have 0.
			const int W = (int)std::clamp<int64_t>(width - x, 0, tile_width);
			if (W > 0)
				std::memcpy(tile.data(), row + x * 4, (size_t)W * 4);
			int p = 0;
			while (p < W)
			{
				// Runs start at three equal texels; anything shorter stays in a literal.
				int i = p;
				// The texels A A B B B stop the search at i = 2 and give the words 2, A, A, -3, B.
				while (i + 2 < W && !(tile[i] == tile[i + 1] && tile[i] == tile[i + 2]))
					++i;
				// With fewer than three texels left no run can start, so the literal takes all the
				// rest.
				if (i + 2 >= W)
					i = W;
				if (i > p)
				{
					words.push_back(i - p);
					words.insert(words.end(), tile.begin() + p, tile.begin() + i);
				}
				if (i == W)
					break;
				int e = i + 3;
				while (e < W && tile[e] == tile[i])
					++e;
				words.push_back(-(e - i));
				words.push_back((int32_t)tile[i]);
				p = e;
			}
			// Fills the tile to its full width with a run of zeros, so that each row covers the
			// same number of texels and skip and gap can be computed from the layout.
			if (W < tile_width)
			{
				words.push_back(-(tile_width - W));
				words.push_back(0);
			}
		}
	}
	if (height < rows)
		words.push_back(0);

	// One word more than needed (a 0) so an empty stream still gets a buffer of its own.
	void* buffer = malloc_retry((words.size() + 1) * sizeof(int32_t));
	if (!buffer)
		return;
	std::memcpy(buffer, words.data(), words.size() * sizeof(int32_t));
	std::memset(static_cast<int32_t*>(buffer) + words.size(), 0, sizeof(int32_t));
	out = static_cast<unsigned char*>(buffer);
}

const unsigned char* TEX_unpack_image_rle(const unsigned char* stream, int skip, int gap, int width, int height,
	unsigned char* out)
{
	const int* p = reinterpret_cast<const int*>(stream);
	if (width <= 0 || height <= 0)
		return stream;
	// For rows of 256 texels in tiles of 64, a 64-wide window at column 128 of the first row has
	// skip 128 and gap 192.
	p = skip_texels(p, skip);
	for (int y = 0; y < height; ++y)
	{
		if (y > 0)
			p = skip_texels(p, gap);
		p = decode_row(p, out + (size_t)y * width * 4, width);
	}
	return reinterpret_cast<const unsigned char*>(p);
}

const int* unpack_composite(const int* p, int* dst, int count, int opacity)
{
	int64_t left = count;
	while (left > 0)
	{
		const int n = *p;
		if (n == 0)
			break;
		const int64_t k = std::min(packet_texels(n), left);
		if (n > 0)
		{
			for (int64_t i = 0; i < k; ++i)
			{
				const uint32_t s = (uint32_t)p[1 + i];
				const uint32_t a = s >> 24;
				if (a != 0)
					dst[i] = (int)blend_channels((uint32_t)dst[i], s, a, blend_weight(opacity, a));
			}
		}
		else
		{
			const uint32_t s = (uint32_t)p[1];
			const uint32_t a = s >> 24;
			if (a != 0)
			{
				// The weight is the same along a run, so it is computed once.
				const int64_t l = blend_weight(opacity, a);
				for (int64_t i = 0; i < k; ++i)
					dst[i] = (int)blend_channels((uint32_t)dst[i], s, a, l);
			}
		}
		p = next_packet(p, n);
		dst += k;
		left -= k;
	}
	return p;
}

void TEX_unpack_composite_rle(const unsigned char* stream, int skip, int gap, int width, int height,
	unsigned char* dst, int opacity)
{
	if (opacity <= 0 || width <= 0 || height <= 0)
		return;
	const int* p = skip_texels(reinterpret_cast<const int*>(stream), skip);
	int* out = reinterpret_cast<int*>(dst);
	for (int y = 0; y < height; ++y)
	{
		if (y > 0)
			p = skip_texels(p, gap);
		// Nothing is left to blend once the stream has ended, so the remaining rows keep their
		// contents.
		if (*p == 0)
			return;
		p = unpack_composite(p, out + (size_t)y * width, width, opacity);
	}
}

int unpack_mix(const int*& colour, const int*& mix, int* dst, int count, int* red_coeffs, int* green_coeffs,
	int* blue_coeffs, int* alpha_coeffs, int* offsets)
{
	const int* const coeffs[4] = {red_coeffs, green_coeffs, blue_coeffs, alpha_coeffs};
	// Both cursors work directly on the caller's positions, so these are up to date at either
	// return.
	row_cursor c{colour}, m{mix};
	int64_t i = 0;
	while (i < count)
	{
		if (!c.refill())
		{
			std::memset(dst + i, 0, (size_t)(count - i) * sizeof(int));
			return 1;
		}
		if (!m.ended)
			m.refill();
		// The longest stretch in which neither stream changes packet; once the mix has ended, the
		// colour packet and the row alone limit it.
		int64_t k = std::min<int64_t>(c.left, count - i);
		if (!m.ended)
			k = std::min(k, m.left);
		if (m.ended)
		{
			if (c.literal)
				std::memcpy(dst + i, c.literal, (size_t)k * sizeof(int));
			else
				std::fill_n(dst + i, k, (int)c.run);
		}
		else if (!c.literal && !m.literal)
			std::fill_n(dst + i, k, (int)mix_texel(c.run, m.run, coeffs, offsets));
		else
			for (int64_t j = 0; j < k; ++j)
				dst[i + j] = (int)mix_texel(c.at(j), m.at(j), coeffs, offsets);
		c.advance(k);
		if (!m.ended)
			m.advance(k);
		i += k;
	}
	return 0;
}

void TEX_unpack_multi_mix_rle(const unsigned char* colour_stream, const unsigned char* mix_stream, int skip, int gap,
	int width, int height, unsigned char* dst, int* red_coeffs, int* green_coeffs, int* blue_coeffs,
	int* alpha_coeffs, int* offsets)
{
	if (width <= 0 || height <= 0)
		return;
	const int* colour = skip_texels(reinterpret_cast<const int*>(colour_stream), skip);
	const int* mix = skip_texels(reinterpret_cast<const int*>(mix_stream), skip);
	int* out = reinterpret_cast<int*>(dst);
	for (int y = 0; y < height; ++y)
	{
		if (y > 0)
		{
			colour = skip_texels(colour, gap);
			mix = skip_texels(mix, gap);
		}
		// The result can be ignored: after the colour stream's end its position stays on the 0
		// word, and later rows are zeroed by the same path.
		unpack_mix(colour, mix, out + (size_t)y * width, width, red_coeffs, green_coeffs, blue_coeffs,
			alpha_coeffs, offsets);
	}
}
