#include "core/gfx/gfx_logical_device.h"

#include <bit>
#include <cmath>

namespace {
thread_local gfx_logical_device* t_device = nullptr;
}

gfx_logical_device* gfx_logical_device::get_tls_device() { return t_device; }

void gfx_logical_device::set_tls_device(gfx_logical_device* device) { t_device = device; }

gfx_render_surface_format gfx_logical_device::get_non_bridged_format(gfx_render_surface_format format) const
{
	switch (format)
	{
	case gfx_render_surface_format::bridge_rgba: return gfx_render_surface_format::rgba8;
	case gfx_render_surface_format::bridge_srgba: return gfx_render_surface_format::srgba8;
	default: return format;
	}
}

namespace {

uint32_t to_half(float x)
{
	const uint32_t f = std::bit_cast<uint32_t>(x);
	const uint32_t sign = (f >> 16) & 0x8000;
	const uint32_t exponent = (f >> 23) & 0xFF;
	const uint32_t mantissa = f & 0x7FFFFF;
	if (exponent == 0xFF)
	{
		if (mantissa == 0)
			return sign | 0x7C00;
		// A NaN stays a NaN even when its payload lies only in the bits cut off.
		const uint32_t payload = mantissa >> 13;
		return sign | 0x7C00 | (payload ? payload : 1);
	}
	const float magnitude = std::fabs(x);
	if (magnitude > 65504.0f)
		return sign | 0x7C00;
	if (exponent >= 127 - 14)
		return sign | ((exponent - 127 + 15) << 10) | (mantissa >> 13);
	// Subnormal: whole multiples of 2^-24, truncated.
	return sign | static_cast<uint32_t>(magnitude * 16777216.0f);
}

}  // namespace

uint32_t gfx_pack_half2x16(float a, float b) { return to_half(a) | (to_half(b) << 16); }
