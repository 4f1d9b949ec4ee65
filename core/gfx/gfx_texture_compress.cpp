/*
 * Encodes plain 8-bit images into BC blocks with stb_dxt and puts PVRTC1 blocks into row-major
 * order. The compressor first checks that the two formats fit together, widens RGB input to RGBA,
 * then walks the image in 4x4 steps, gathering each block into a small buffer and encoding it
 * straight into the output. The gather helpers share one template and differ only in texel size.
 * Nothing is kept between calls.
 */
#include "core/gfx/gfx_texture_compress.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "core/gfx/gfx_assert.h"

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace {

// Output rows are always 4 texels wide, whatever the image stride. In a 6 x 6 RGBA image the
// second block of a row has 2 columns left, so 8 of each 16 output bytes are filled.
template <unsigned TexelBytes>
void gather(const uint8_t* src, uint32_t stride, uint32_t remaining_columns, uint32_t remaining_rows, uint8_t* out)
{
	constexpr unsigned row_bytes = 4 * TexelBytes;
	const size_t stride_bytes = size_t(stride) * TexelBytes;
	if (remaining_columns >= 4 && remaining_rows >= 4)
	{
		for (unsigned y = 0; y < 4; ++y)
			std::memcpy(out + y * row_bytes, src + y * stride_bytes, row_bytes);
		return;
	}
	// The caller reuses one buffer for all blocks, so without this clear an edge block would carry
	// texels of the block before it.
	std::memset(out, 0, 4 * row_bytes);
	// Only one direction may be short, so the other can still exceed 4 and must be capped.
	const unsigned columns = std::min(remaining_columns, 4u);
	const unsigned rows = std::min(remaining_rows, 4u);
	for (unsigned y = 0; y < rows; ++y)
		std::memcpy(out + y * row_bytes, src + y * stride_bytes, columns * TexelBytes);
}

enum class encoder
{
	bc1,
	bc3,
	bc4,
	bc5,
};

}  // namespace

void extract_block(const uint8_t* src, uint32_t stride, uint32_t remaining_columns, uint32_t remaining_rows,
	uint8_t out[64])
{
	gather<4>(src, stride, remaining_columns, remaining_rows, out);
}

void extract_block_rg(const uint8_t* src, uint32_t stride, uint32_t remaining_columns, uint32_t remaining_rows,
	uint8_t out[32])
{
	gather<2>(src, stride, remaining_columns, remaining_rows, out);
}

void extract_block_r(const uint8_t* src, uint32_t stride, uint32_t remaining_columns, uint32_t remaining_rows,
	uint8_t out[16])
{
	gather<1>(src, stride, remaining_columns, remaining_rows, out);
}

uint8_t* gfx_texture_compress(const uint8_t* pixels, uint32_t width, uint32_t height,
	gfx_render_surface_format upload_format, gfx_render_surface_format stored_format)
{
	using F = gfx_render_surface_format;
	unsigned channels = 0;
	switch (upload_format)
	{
	case F::r8: channels = 1; break;
	case F::rg8: channels = 2; break;
	case F::rgb8:
	case F::srgb8: channels = 3; break;
	case F::rgba8:
	case F::srgba8: channels = 4; break;
	default: GFX_ABORT("Unknown render surface format");
	}
	// The encoder follows the stored format; the input must have the channels it reads, or the
	// gather would walk the image with the wrong texel size (and BC3 would overrun 8-byte blocks).
	encoder enc = encoder::bc1;
	// BC1 and BC4 blocks take 8 bytes; the BC3 and BC5 cases raise this to 16.
	unsigned block_bytes = 8;
	bool matches = false;
	switch (stored_format)
	{
	case F::rgb_bc1:
	case F::srgb_bc1:
		enc = encoder::bc1;
		// Only the channel count is compared. Linear and sRGB variants are treated alike, and the
		// bytes are encoded without any colour conversion.
		matches = channels == 3;
		break;
	case F::rgba_bc3:
	case F::srgba_bc3:
		enc = encoder::bc3;
		block_bytes = 16;
		matches = channels == 4;
		break;
	case F::r_bc4:
		enc = encoder::bc4;
		matches = channels == 1;
		break;
	case F::rg_bc5:
		enc = encoder::bc5;
		block_bytes = 16;
		matches = channels == 2;
		break;
	default: break;	 // the other BC formats have no encoder here
	}
	if (!matches)
		GFX_ABORT("Invalid compressed texture format");

	// Rounds up so that partial blocks at the edges get a full block: 10 x 5 texels give 3 x 2
	// blocks, 48 bytes in BC1.
	const uint32_t across = (width + 3) / 4;
	const uint32_t down = (height + 3) / 4;
	auto* blocks = new uint8_t[size_t(across) * down * block_bytes];

	// RGB input goes to the encoder as RGBA with opaque alpha.
	std::unique_ptr<uint8_t[]> expanded;
	// Points at the caller's pixels or at the expanded copy, which has to outlive the block loop.
	const uint8_t* image = pixels;
	if (channels == 3)
	{
		const size_t n = size_t(width) * height;
		expanded.reset(new uint8_t[n * 4]);
		for (size_t k = 0; k < n; ++k)
		{
			expanded[k * 4 + 0] = pixels[k * 3 + 0];
			expanded[k * 4 + 1] = pixels[k * 3 + 1];
			expanded[k * 4 + 2] = pixels[k * 3 + 2];
			expanded[k * 4 + 3] = 255;
		}
		image = expanded.get();
	}
	// RGB counts as 4 bytes from here on, because image now refers to the expanded copy.
	const unsigned texel_bytes = channels == 3 ? 4 : channels;

	// Sized for 16 RGBA texels; the one- and two-channel gathers use the first 16 or 32 bytes.
	uint8_t gathered[64];
	uint8_t* out = blocks;
	for (uint32_t by = 0; by < down; ++by)
	{
		for (uint32_t bx = 0; bx < across; ++bx)
		{
			// For a 10-texel-wide RGBA image, block (2, 1) starts at (1 * 4 * 10 + 2 * 4) * 4 =
			// byte 192.
			const uint8_t* src = image + (size_t(by) * 4 * width + size_t(bx) * 4) * texel_bytes;
			// Cannot wrap below zero, since the rounded-up block counts keep 4 * bx under width
			// and 4 * by under height.
			const uint32_t columns = width - 4 * bx;
			const uint32_t rows = height - 4 * by;
			switch (enc)
			{
			case encoder::bc4:
				extract_block_r(src, width, columns, rows, gathered);
				stb_compress_bc4_block(out, gathered);
				break;
			case encoder::bc5:
				extract_block_rg(src, width, columns, rows, gathered);
				stb_compress_bc5_block(out, gathered);
				break;
			case encoder::bc1:
				extract_block(src, width, columns, rows, gathered);
				// The third argument turns alpha off, giving an 8-byte BC1 block; the BC3 case
				// passes 1 and gets an alpha block ahead of the colour block.
				stb_compress_dxt_block(out, gathered, 0, STB_DXT_HIGHQUAL);
				break;
			case encoder::bc3:
				extract_block(src, width, columns, rows, gathered);
				stb_compress_dxt_block(out, gathered, 1, STB_DXT_HIGHQUAL);
				break;
			}
			out += block_bytes;
		}
	}
	return blocks;
}

// Works out of place: dst and src must not overlap, as blocks are read in a different order from
// the one they are written in.
void gfx_shuffle_pvrtc1_to_linear(void* dst, const void* src, uint32_t width, uint32_t height,
	const gfx_texture_format_info& info)
{
	constexpr size_t block_bytes = 8;
	const uint32_t across = info.block_width ? width / info.block_width : 0;
	const uint32_t down = info.block_height ? height / info.block_height : 0;
	if (across == 0 || down == 0)
		return;
	auto* out = static_cast<uint8_t*>(dst);
	const auto* in = static_cast<const uint8_t*>(src);
	// Morton indices stay inside the grid only when it is a square of a power of two.
	if (across != down || !std::has_single_bit(across))
	{
		std::memcpy(out, in, size_t(across) * down * block_bytes);
		return;
	}
	for (uint32_t y = 0; y < down; ++y)
	{
		for (uint32_t x = 0; x < across; ++x)
		{
			uint64_t m = 0;
			for (unsigned k = 0; k < 16; ++k)
			{
				// Interleaves the coordinates with y in the even bits and x in the odd ones, so
				// block (1, 0) is read from index 2, (0, 1) from index 1 and (3, 1) from index 11.
				m |= uint64_t((y >> k) & 1) << (2 * k);
				m |= uint64_t((x >> k) & 1) << (2 * k + 1);
			}
			std::memcpy(out + (size_t(y) * across + x) * block_bytes, in + m * block_bytes, block_bytes);
		}
	}
}
