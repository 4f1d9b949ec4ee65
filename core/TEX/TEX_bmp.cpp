/*
 * Turns an uncompressed 24-bit BMP held in a view into alpha8, rgb8 or rgba8 pixels. The header is
 * read and the size checked first, then the padded row length is settled and the image description
 * filled in, and only then is a buffer allocated or the caller's taken. The copy loop checks each
 * texel's place against the file size, so a truncated file still loads with the texels it has.
 */
#include <cstdlib>
#include <cstring>

#include "core/TEX/TEX_decoders.h"
#include "core/files/translate.h"
#include "core/files/ymap.h"
#include "core/types/log.h"
#include "core/types/reserve.h"
#include "core/types/alert.h"

namespace {

constexpr uint64_t k_bmp_header_bytes = 54;

uint32_t rd32(const unsigned char* p)
{
	// Header fields such as the width at offset 18 are not 4-byte aligned, so they are copied out
	// rather than read through a cast pointer.
	uint32_t v;
	std::memcpy(&v, p, 4);
	return v;
}

uint16_t rd16(const unsigned char* p)
{
	uint16_t v;
	std::memcpy(&v, p, 2);
	return v;
}

void unusable_bitmap_alert(const char* first, const char* second, const std::string& path)
{
	MACIBM_alert(UTL_translate_string(first), UTL_translate_string(second),
		UTL_translate_string(
			"You may need to remove the third-party add-on that caused this, or rerun the Skyvane installer."),
		UTL_string_sub(UTL_translate_string("The problem file was: %1:file%"), path), 4);
}

}  // namespace

int TEX_load_bmp(const std::string& path, ymap_class* view, unsigned char*& pixels, gfx_render_surface_format format,
	int padded_width, int pad_to_power_of_two, TEX_image_desc& image)
{
	using F = gfx_render_surface_format;
	if (!view || !view->begin || view->end == view->begin)
		return 0;

	int bpp;
	switch (format)
	{
	case F::alpha8: bpp = 1; break;
	case F::rgba8: bpp = 4; break;
	case F::rgb8: bpp = 3; break;
	default:
		MACIBM_alert(UTL_translate_string("Illegal desired format for bmp."), path, "", "", 4);
		bpp = 1;  // when the alert returns, decode grey
		break;
	}

	const unsigned char* file = view->begin;
	const uint64_t size = (uint64_t)(view->end - view->begin);
	if (size < k_bmp_header_bytes)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "BMP file %s is too short for its header", path.c_str());
		return 0;
	}
	// File header: type, file size, two reserved words, pixel-data offset. Info header: its size,
	// width, height, planes, bit count, compression, then five words nobody needs.
	const uint64_t data_offset = rd32(file + 10);
	// Both are signed, so a negative height reaches the size check as a negative number and is
	// refused there.
	const int32_t width = (int32_t)rd32(file + 18), height = (int32_t)rd32(file + 22);
	const uint16_t bits = rd16(file + 28);
	const uint32_t compression = rd32(file + 30);

	if (bits != 24)
		unusable_bitmap_alert("Skyvane attempted to load a bitmap texture with the wrong color depth.",
			"We need 24-bit color.", path);
	if (compression != 0)
		unusable_bitmap_alert(
			"Skyvane attempted to load a compressed bitmap texture.", "We do not support compressed bitmaps.", path);
	if (!TEX_check_image_size(path.c_str(), width, height))
		return 0;

	uint64_t row_texels = (uint64_t)width, buffer_rows = (uint64_t)height;
	if (pad_to_power_of_two)
	{
		// A 100 x 50 image becomes 128 texels by 64 rows; as rgb8 that is a stride of 384 bytes
		// with 84 bytes of row padding.
		row_texels = (uint64_t)TEX_next_power_of_two(width);
		buffer_rows = (uint64_t)TEX_next_power_of_two(height);
	}
	else if (padded_width)
	{
		if (padded_width < width || padded_width > k_tex_max_dimension)
		{
			skyvane_log_write(LOG_ERROR, "TEX", "Padded width %d does not fit file %s", padded_width, path.c_str());
			return 0;
		}
		// Only the rows get longer here; the row count stays at the image height.
		row_texels = (uint64_t)padded_width;
	}
	const uint64_t stride = row_texels * bpp;
	const int row_padding = (int)((row_texels - (uint64_t)width) * bpp);

	image.format = format;
	image.width = width;
	image.height = height;
	image.mip_flag = 0;
	image.row_padding = row_padding;

	bool allocated = false;
	if (!pixels)
	{
		// A buffer passed in by the caller must hold this same stride times buffer_rows, padding
		// included.
		pixels = static_cast<unsigned char*>(malloc_retry(stride * buffer_rows));
		if (!pixels)
			return 0;
		allocated = true;
	}
	// Texels the file is too short for are skipped: a buffer of our own starts out black then.
	if (allocated || (pad_to_power_of_two && (row_padding || buffer_rows > (uint64_t)height)))
		std::memset(pixels, 0, stride * buffer_rows);

	// File rows: 3 bytes a texel, padded to 4 bytes, bottom row first like ours.
	const uint64_t file_stride = ((uint64_t)width * 3 + 3) & ~uint64_t(3);
	for (uint64_t y = 0; y < (uint64_t)height; ++y)
	{
		unsigned char* out = pixels + y * stride;
		for (uint64_t x = 0; x < (uint64_t)width; ++x, out += bpp)
		{
			const uint64_t at = data_offset + y * file_stride + x * 3;
			// The first test keeps the unsigned subtraction in the second from wrapping when the
			// data offset points beyond the file.
			if (at > size || size - at < 3)
				continue;  // past the end of the file
			const unsigned char b = file[at], g = file[at + 1], r = file[at + 2];
			if (bpp == 1)
				out[0] = (unsigned char)(((int)b + g + r) / 3);
			else
			{
				// The file stores blue first, the output red first.
				out[0] = r;
				out[1] = g;
				out[2] = b;
				if (bpp == 4)
				{
					// Pure magenta is the colour key: it becomes transparent black, and only in
					// rgba8, the one format here with both colour and alpha.
					out[3] = 255;
					if (b == 255 && g == 0 && r == 255)
						std::memset(out, 0, 4);
				}
			}
		}
	}
	return 1;
}
