/*
 * Reads a DDS header and describes the image without copying it: the pixel pointer handed back
 * lies inside the view. The signature, header length, pixel format and dimensions are checked in
 * that order, and the outputs are written only after all of them pass.
 */
#include <cstring>

#include "core/TEX/TEX_decoders.h"
#include "core/files/ymap.h"
#include "core/types/log.h"

namespace {

constexpr size_t k_dds_header_bytes = 128;

constexpr uint32_t k_flag_mipmap_count = 0x20000;
constexpr uint32_t k_pf_alpha = 0x1;
constexpr uint32_t k_pf_fourcc = 0x4;
constexpr uint32_t k_pf_rgb = 0x40;
constexpr uint32_t k_caps_complex = 0x8;
constexpr uint32_t k_caps_mipmap = 0x400000;

uint32_t rd32(const unsigned char* p)
{
	uint32_t v;
	std::memcpy(&v, p, 4);
	return v;
}

}  // namespace

int TEX_load_dds(const std::string& path, ymap_class* view, unsigned char*& pixels, TEX_image_desc& image,
	int* mip_count, float& gamma)
{
	using F = gfx_render_surface_format;
	// A null view or null data counts as size 0 and fails the signature test below.
	const unsigned char* file = view ? view->begin : nullptr;
	const size_t size = file ? (size_t)(view->end - view->begin) : 0;
	// Another kind of file is turned away without a log line, unlike a short header or an
	// unsupported format.
	if (size < 4 || std::memcmp(file, "DDS ", 4) != 0)
		return 0;
	if (size < k_dds_header_bytes)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "DDS file %s is too short for its header", path.c_str());
		return 0;
	}

	// Offsets count from the start of the file, so they include the 4-byte signature; height comes
	// before width.
	const uint32_t flags = rd32(file + 8), height = rd32(file + 12), width = rd32(file + 16);
	const uint32_t count = rd32(file + 28), pf_flags = rd32(file + 80), caps = rd32(file + 108);
	F format = F::none;
	if (pf_flags & k_pf_fourcc)
	{
		const unsigned char* code = file + 84;
		if (std::memcmp(code, "DXT1", 4) == 0)
			format = F::rgb_bc1;
		else if (std::memcmp(code, "DXT3", 4) == 0)
			format = F::rgba_bc2;
		else if (std::memcmp(code, "DXT5", 4) == 0)
			format = F::rgba_bc3;
		else
		{
			skyvane_log_write(LOG_ERROR, "TEX", "DDS file %s has an unsupported pixel format", path.c_str());
			return 0;
		}
	}
	if (pf_flags & k_pf_rgb)  // wins over a known code, never over an unknown one
		format = (pf_flags & k_pf_alpha) ? F::bgra8 : F::bgr8;
	if (format == F::none)
	{
		skyvane_log_write(LOG_ERROR, "TEX", "DDS file %s has an unsupported pixel format", path.c_str());
		return 0;
	}
	// The header's fields are unsigned; anything above the cap reads as too large.
	if (!TEX_check_image_size(path.c_str(), (int64_t)width, (int64_t)height))
		return 0;

	image.format = format;
	image.width = (int)width;
	image.height = (int)height;
	image.row_padding = 0;
	image.mip_flag = (flags & k_flag_mipmap_count) && (caps & k_caps_mipmap) && count != 0;
	// Valid only as long as the view is, and not to be freed.
	pixels = const_cast<unsigned char*>(file + k_dds_header_bytes);
	if (mip_count)
		*mip_count = (int)count;
	// Files written by TEX_save_dds carry the complex bit, so they come back with 1.8.
	gamma = (caps & k_caps_complex) ? 1.8f : 2.2f;
	return 1;
}
