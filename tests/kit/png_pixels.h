#pragma once
// A PNG read back as RGBA rows (top row first), for tests that check written screenshots, and
// written from such rows.
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ui_test {

struct png_pixels
{
	bool ok = false;
	int width = 0;
	int height = 0;
	std::vector<uint8_t> rgba;
};

inline png_pixels read_png(const std::string& path)
{
	png_pixels out;
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&image, path.c_str()))
		return out;
	image.format = PNG_FORMAT_RGBA;
	out.rgba.resize(PNG_IMAGE_SIZE(image));
	out.ok = png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
	out.width = int(image.width);
	out.height = int(image.height);
	return out;
}

// Writes rgba (width x height, top row first) as a PNG; false when it could not.
inline bool write_png(const std::string& path, const png_pixels& p)
{
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	image.width = uint32_t(p.width);
	image.height = uint32_t(p.height);
	image.format = PNG_FORMAT_RGBA;
	return png_image_write_to_file(&image, path.c_str(), 0, p.rgba.data(), 0, nullptr) != 0;
}

} // namespace ui_test
