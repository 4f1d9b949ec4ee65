#pragma once
// CPU conversion of tightly packed texels between the plain 8-bit, half and float formats, used
// while uploads fill staging memory. Equal formats are copied unchanged (PVRTC1 data is put into
// row-major block order on the way); any other pair outside the convertible formats ends the
// program.
#include <cstdint>

#include "core/gfx/gfx_texture_format.h"

// Channel values: u8 is unsigned normalised, f16 an IEEE binary16 bit pattern, f32 a float.
// Assigning from another type converts per channel; missing channels are filled with 0, and
// alpha (channel 3) with one.
template <unsigned N>
struct gfx_u8_unorm_texel
{
	uint8_t c[N];
};
template <unsigned N>
struct gfx_f16_texel
{
	uint16_t c[N];
};
template <unsigned N>
struct gfx_f32_texel
{
	float c[N];
};

// The per-channel rules; the f32 narrowings truncate toward zero.
uint8_t gfx_unorm8_from_float(float v);
uint16_t gfx_half_from_float(float v);
float gfx_float_from_half(uint16_t h);

// The out-of-line four-channel assignments.
void gfx_assign_texel(gfx_f16_texel<4>& dst, const gfx_u8_unorm_texel<4>& src);
void gfx_assign_texel(gfx_f16_texel<4>& dst, const gfx_f32_texel<4>& src);
void gfx_assign_texel(gfx_u8_unorm_texel<4>& dst, const gfx_f16_texel<4>& src);

// Converts width x height x depth texels from src (src_info's format) into dst (dst_info's
// format). The caller sizes dst; nothing is checked about either buffer.
void gfx_copy_texel_data(const void* src, const gfx_texture_format_info& src_info, void* dst,
	const gfx_texture_format_info& dst_info, uint32_t width, uint32_t height, uint32_t depth);
