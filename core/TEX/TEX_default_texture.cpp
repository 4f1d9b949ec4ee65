/*
 * Builds the blank grey texture and keeps the process-wide image bound in place of a missing one.
 * That image sits in an atomic pointer holding one reference; while it is null, lookups fall back
 * to the placeholder of TEX_obj.
 */
#include "core/TEX/TEX_default_texture.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/TEX/TEX_obj.h"
#include "core/gfx/gfx_texture.h"

namespace {

std::atomic<gfx_bindable_image*> s_default_bindable{nullptr};

}  // namespace

std::array<uint8_t, 16> TEX_blank_texels()
{
	std::array<uint8_t, 16> texels;
	for (size_t i = 0; i < texels.size(); i += 4)
	{
		texels[i] = texels[i + 1] = texels[i + 2] = 192;
		texels[i + 3] = 255;
	}
	return texels;
}

TEX_obj* TEX_make_blank_texture(int index)
{
	const std::array<uint8_t, 16> texels = TEX_blank_texels();
	auto* pixels = static_cast<unsigned char*>(std::malloc(texels.size()));
	std::memcpy(pixels, texels.data(), texels.size());
	// Colour code 2: RGBA, 8 bits a channel.
	return new TEX_obj(index, 2 | tex_filter_keep_size | tex_filter_nearest, pixels, 2, 2, 1, 0, 0, "blank");
}

gfx_bindable_image* TEX_get_default_bindable()
{
	if (gfx_bindable_image* image = s_default_bindable.load())
		return image;
	return TEX_obj::get_placeholder();
}

void TEX_set_default_bindable(gfx_bindable_image* image)
{
	// Retained before the exchange, so installing the current image again cannot drop its last
	// reference.
	if (image)
		image->retain();
	// The exchange hands each old pointer to one caller, so it is released once.
	if (gfx_bindable_image* previous = s_default_bindable.exchange(image))
		previous->release();
}
