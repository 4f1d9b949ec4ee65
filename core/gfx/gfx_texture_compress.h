#pragma once
// Compression of plain 8-bit images into BC1, BC3, BC4 and BC5 blocks when a compress-on-upload
// texture is filled, and the reordering of PVRTC1 blocks into row-major order.
#include <cstdint>

#include "core/gfx/gfx_texture_format.h"

// pixels: width x height texels of upload_format, tightly packed. The pairs accepted are r8 to
// r_bc4, rg8 to rg_bc5, rgb8/srgb8 to rgb_bc1/srgb_bc1 and rgba8/srgba8 to rgba_bc3/srgba_bc3;
// anything else ends the program. Returns ceil(width / 4) x ceil(height / 4) blocks, row by row
// from the top; release with delete[].
uint8_t* gfx_texture_compress(const uint8_t* pixels, uint32_t width, uint32_t height,
	gfx_render_surface_format upload_format, gfx_render_surface_format stored_format);

// Gather the 4x4 block whose top-left texel is src; stride is the image width in texels and the
// remaining counts run from src to the image's right and bottom edge. Texels outside the image
// are zero (never copies of the edge). 32-, 16- and 8-bit texels.
void extract_block(const uint8_t* src, uint32_t stride, uint32_t remaining_columns, uint32_t remaining_rows,
	uint8_t out[64]);
void extract_block_rg(const uint8_t* src, uint32_t stride, uint32_t remaining_columns, uint32_t remaining_rows,
	uint8_t out[32]);
void extract_block_r(const uint8_t* src, uint32_t stride, uint32_t remaining_columns, uint32_t remaining_rows,
	uint8_t out[16]);

// PVRTC1 keeps its 8-byte blocks in Morton order; this writes them row-major. Only a square
// power-of-two grid of whole blocks is reordered; any other grid has its whole blocks copied in
// order. Partial block columns and rows are left out.
void gfx_shuffle_pvrtc1_to_linear(void* dst, const void* src, uint32_t width, uint32_t height,
	const gfx_texture_format_info& info);
