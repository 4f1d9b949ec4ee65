/*
 * Flips DXT1, DXT3 and DXT5 blocks vertically without decompressing them, by reordering the index
 * rows inside each block, and can gamma-correct the colour endpoints on the way. The order of the
 * blocks themselves is left alone. A DXT3 or DXT5 block is handled as two consecutive DXTColBlock
 * entries, alpha first and colour second. The two-row variants swap only rows 0 and 1.
 */
#include "core/TEX/TEX_dxt.h"

#include <cstring>
#include <utility>

namespace {

unsigned red(unsigned short c) { return (c >> 11) & 31; }
unsigned green(unsigned short c) { return (c >> 5) & 63; }
unsigned blue(unsigned short c) { return c & 31; }
unsigned short pack(unsigned r, unsigned g, unsigned b) { return (unsigned short)((r << 11) | (g << 5) | b); }

// Repeats the top bits at the bottom so the full range is reached: 31 becomes 255 and 16 becomes
// 132.
unsigned widen5(unsigned v) { return (v << 3) | (v >> 2); }
unsigned widen6(unsigned v) { return (v << 2) | (v >> 4); }

// Whether a three-colour block uses index 3 (transparent) anywhere.
bool uses_transparency(const DXTColBlock& b)
{
	// With col0 greater the block has four colours, and index 3 is an ordinary one.
	if (b.col0 > b.col1)
		return false;
	for (uint8_t row : b.row)
		for (int i = 0; i < 4; ++i)
			if (((row >> (2 * i)) & 3) == 3)
				return true;
	return false;
}

uint64_t alpha_bits(const DXT5AlphaBlock* b)
{
	// The 16 three-bit indices fill 48 bits, 12 to a row, with row 0 lowest on a little-endian
	// host. The top 16 bits stay zero.
	uint64_t v = 0;
	std::memcpy(&v, b->bits, 6);
	return v;
}

void set_alpha_bits(DXT5AlphaBlock* b, uint64_t v) { std::memcpy(b->bits, &v, 6); }

void swap_dxt5_alpha_rows_01(DXT5AlphaBlock* b)
{
	const uint64_t v = alpha_bits(b);
	const uint64_t r0 = v & 0xFFF, r1 = (v >> 12) & 0xFFF;
	// Rows 2 and 3, above bit 23, are kept as they are.
	set_alpha_bits(b, (v & ~uint64_t(0xFFFFFF)) | (r0 << 12) | r1);
}

void flip_colour_rows(DXTColBlock* b)
{
	std::swap(b->row[0], b->row[3]);
	std::swap(b->row[1], b->row[2]);
}

void flip_dxt3_alpha(DXT3AlphaBlock* a)
{
	std::swap(a->row[0], a->row[3]);
	std::swap(a->row[1], a->row[2]);
}

}  // namespace

bool DecColor565(unsigned short& c)
{
	// Green goes first because its 6 bits make the smallest step. Whichever channel moves, the
	// packed value gets smaller; only 0 cannot, and it returns false unchanged.
	unsigned r = red(c), g = green(c), b = blue(c);
	if (g > 0)
		--g;
	else if (b > 0)
		--b;
	else if (r > 0)
		--r;
	else
		return false;
	c = pack(r, g, b);
	return true;
}

bool IncColor565(unsigned short& c)
{
	// The mirror of DecColor565: the packed value grows, and only 0xFFFF returns false.
	unsigned r = red(c), g = green(c), b = blue(c);
	if (g < 63)
		++g;
	else if (b < 31)
		++b;
	else if (r < 31)
		++r;
	else
		return false;
	c = pack(r, g, b);
	return true;
}

void nv_flip_dxt5_alpha(DXT5AlphaBlock* block)
{
	const uint64_t v = alpha_bits(block);
	const uint64_t r0 = v & 0xFFF, r1 = (v >> 12) & 0xFFF, r2 = (v >> 24) & 0xFFF, r3 = (v >> 36) & 0xFFF;
	// Only the index rows are reversed; the two alpha endpoints stay put.
	set_alpha_bits(block, r3 | (r2 << 12) | (r1 << 24) | (r0 << 36));
}

void nv_gamma_correct(DXTColBlock* block, const unsigned char* gamma)
{
	auto correct = [gamma](unsigned short c) {
		// The table needs 256 entries, since channels are widened to 0..255 for the lookup and cut
		// back to 5 or 6 bits afterwards.
		return pack(gamma[widen5(red(c))] >> 3, gamma[widen6(green(c))] >> 2, gamma[widen5(blue(c))] >> 3);
	};
	// The order of the endpoints selects the block's mode, so it has to survive the correction.
	const bool four_colour = block->col0 > block->col1;
	unsigned short c0 = correct(block->col0), c1 = correct(block->col1);
	if ((c0 > c1) != four_colour)
	{
		// Equal endpoints get here only from a four-colour block and would turn it into a
		// three-colour one. Raising c1, or lowering c0 when c1 is already white, separates them,
		// and the swap then puts the larger first.
		if (c0 == c1 && !IncColor565(c1))
			DecColor565(c0);
		std::swap(c0, c1);
		for (uint8_t& row : block->row)
		{
			uint8_t out = 0;
			for (int i = 0; i < 4; ++i)
			{
				unsigned index = (row >> (2 * i)) & 3;
				// Swapped endpoints exchange 0 with 1 and, with four colours, 2 with 3. With three
				// colours 2 is the midpoint and 3 transparent, so both stay. Row 0xE4 becomes 0xB1
				// with four colours and 0xE1 with three.
				if (four_colour || index < 2)
					index ^= 1;
				out |= (uint8_t)(index << (2 * i));
			}
			row = out;
		}
	}
	block->col0 = c0;
	block->col1 = c1;
}

int nv_flip_blocks_dxtc1(DXTColBlock* blocks, int count, int has_alpha, unsigned char* gamma)
{
	for (int i = 0; i < count; ++i)
	{
		// Once set, the flag sticks and later blocks are not scanned; the caller can pass the
		// result into its next call.
		if (!has_alpha && uses_transparency(blocks[i]))
			has_alpha = 1;
		flip_colour_rows(&blocks[i]);
		if (gamma)
			nv_gamma_correct(&blocks[i], gamma);
	}
	return has_alpha;
}

int nv_flip_blocks_dxtc3(DXTColBlock* blocks, int count, int ignored, unsigned char* gamma)
{
	// count is in 16-byte alpha and colour pairs, so the array holds twice as many entries.
	for (int i = 0; i < count; ++i)
	{
		flip_dxt3_alpha(reinterpret_cast<DXT3AlphaBlock*>(&blocks[2 * i]));
		flip_colour_rows(&blocks[2 * i + 1]);
		if (gamma)
			nv_gamma_correct(&blocks[2 * i + 1], gamma);
	}
	return 0;
}

int nv_flip_blocks_dxtc5(DXTColBlock* blocks, int count, int ignored, unsigned char* gamma)
{
	for (int i = 0; i < count; ++i)
	{
		nv_flip_dxt5_alpha(reinterpret_cast<DXT5AlphaBlock*>(&blocks[2 * i]));
		flip_colour_rows(&blocks[2 * i + 1]);
		if (gamma)
			nv_gamma_correct(&blocks[2 * i + 1], gamma);
	}
	return 0;
}

int nv_flip_blocks_dxtc1_two_rows(DXTColBlock* blocks, int count, int has_alpha, unsigned char* gamma)
{
	for (int i = 0; i < count; ++i)
	{
		if (!has_alpha && uses_transparency(blocks[i]))
			has_alpha = 1;
		// For levels only two texels high, where rows 2 and 3 lie outside the image.
		std::swap(blocks[i].row[0], blocks[i].row[1]);
		if (gamma)
			nv_gamma_correct(&blocks[i], gamma);
	}
	return has_alpha;
}

int nv_flip_blocks_dxtc3_two_rows(DXTColBlock* blocks, int count, int ignored, unsigned char* gamma)
{
	for (int i = 0; i < count; ++i)
	{
		DXT3AlphaBlock* a = reinterpret_cast<DXT3AlphaBlock*>(&blocks[2 * i]);
		std::swap(a->row[0], a->row[1]);
		std::swap(blocks[2 * i + 1].row[0], blocks[2 * i + 1].row[1]);
		if (gamma)
			nv_gamma_correct(&blocks[2 * i + 1], gamma);
	}
	return 0;
}

int nv_flip_blocks_dxtc5_two_rows(DXTColBlock* blocks, int count, int ignored, unsigned char* gamma)
{
	for (int i = 0; i < count; ++i)
	{
		// The alpha rows share bytes, 12 bits each, so they cannot be swapped as array elements
		// the way the colour rows are.
		swap_dxt5_alpha_rows_01(reinterpret_cast<DXT5AlphaBlock*>(&blocks[2 * i]));
		std::swap(blocks[2 * i + 1].row[0], blocks[2 * i + 1].row[1]);
		if (gamma)
			nv_gamma_correct(&blocks[2 * i + 1], gamma);
	}
	return 0;
}
