#pragma once
// DXT (BC1-BC3) block layouts and the block operations the texture code needs: flipping blocks
// upside down, gamma-correcting their end colours, and stepping 5:6:5 colours.
#include <cstdint>

struct DXTColBlock
{
	uint16_t col0;
	uint16_t col1;
	uint8_t row[4];	 // 2-bit indices, one byte a texel row
};

struct DXT3AlphaBlock
{
	uint16_t row[4];  // 4-bit alphas, one 16-bit word a texel row
};

struct DXT5AlphaBlock
{
	uint8_t alpha0;
	uint8_t alpha1;
	uint8_t bits[6];  // 3-bit indices, 12 bits a texel row
};

static_assert(sizeof(DXTColBlock) == 8 && sizeof(DXT3AlphaBlock) == 8 && sizeof(DXT5AlphaBlock) == 8);

// One step darker (green, then blue, then red); false and unchanged for black.
bool DecColor565(unsigned short& colour);
// One step brighter (green, then blue, then red); false and unchanged for white.
bool IncColor565(unsigned short& colour);

void nv_flip_dxt5_alpha(DXT5AlphaBlock* block);
// Passes both end colours through a 256-entry table, keeping the block's colour mode.
void nv_gamma_correct(DXTColBlock* block, const unsigned char* gamma);

// Reverse the four texel rows of every block; gamma (if given) corrects the colours. The BC1 form
// returns has_alpha, or 1 once a three-colour block uses its transparent index.
int nv_flip_blocks_dxtc1(DXTColBlock* blocks, int count, int has_alpha, unsigned char* gamma);
int nv_flip_blocks_dxtc3(DXTColBlock* blocks, int count, int ignored, unsigned char* gamma);
int nv_flip_blocks_dxtc5(DXTColBlock* blocks, int count, int ignored, unsigned char* gamma);

// The same for blocks of which only the first two texel rows exist (levels two texels high):
// rows 0 and 1 are swapped.
int nv_flip_blocks_dxtc1_two_rows(DXTColBlock* blocks, int count, int has_alpha, unsigned char* gamma);
int nv_flip_blocks_dxtc3_two_rows(DXTColBlock* blocks, int count, int ignored, unsigned char* gamma);
int nv_flip_blocks_dxtc5_two_rows(DXTColBlock* blocks, int count, int ignored, unsigned char* gamma);
