/*
 * Converts texels between 8-bit unorm, half and float storage. The scalar functions define the
 * rounding: values are truncated, not rounded to nearest, and the table and SSE2 paths are built
 * to give the same bits. Bulk copies map each format to one of ten classes and pick a loop from a
 * 10 by 10 table compiled for each source and destination pair. Identical formats skip all this
 * and are copied as blocks, apart from PVRTC1, which is reordered on the way.
 */
#include "core/gfx/gfx_texel_convert.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_texture_compress.h"

uint8_t gfx_unorm8_from_float(float v)
{
#if defined(__SSE2__)
	// maxss returns its second operand when either is a NaN, so a NaN becomes 0 without a branch.
	__m128 c = _mm_max_ss(_mm_set_ss(v), _mm_setzero_ps());
	c = _mm_min_ss(c, _mm_set_ss(1.0f));
	// Truncates, so 0.5 gives 127.5 and then 127, and 255 is reached only from 1.0 upwards. The
	// clamp has to come first, as a float too large for the integer has no usable conversion.
	return static_cast<uint8_t>(_mm_cvttss_si32(_mm_mul_ss(c, _mm_set_ss(255.0f))));
#else
	float c = v > 0.0f ? v : 0.0f;	// a NaN fails the comparison and becomes 0
	c = c < 1.0f ? c : 1.0f;
	return static_cast<uint8_t>(static_cast<int32_t>(c * 255.0f));
#endif
}

// Works on the bit pattern and cuts surplus mantissa bits, so finite results move towards zero.
// The sign is split off first, which lets plain integer comparisons order the magnitudes below.
uint16_t gfx_half_from_float(float v)
{
	const uint32_t f = std::bit_cast<uint32_t>(v);
	const uint32_t sign = (f >> 16) & 0x8000;
	const uint32_t a = f & 0x7FFFFFFF;
	if (a > 0x7F800000)
	{
		// A NaN stays a NaN even when its payload lies only in the bits cut off.
		const uint32_t payload = (a >> 13) & 0x3FF;
		return static_cast<uint16_t>(sign | 0x7C00 | (payload ? payload : 1));
	}
	if (a > 0x477FE000)	 // above 65504, infinity included
		return static_cast<uint16_t>(sign | 0x7C00);
	// Subtracting 0x38000000 takes 112 off the exponent, the difference between the biases 127 and
	// 15. For 1.0, 0x3F800000 becomes 0x07800000, and shifted by 13 it is 0x3C00.
	if (a >= 0x38800000)  // 2^-14 and up: rebias the exponent, cut the mantissa
		return static_cast<uint16_t>(sign | ((a - 0x38000000) >> 13));
	// Subnormal: whole multiples of 2^-24, truncated; scaling by a power of two is exact.
	return static_cast<uint16_t>(sign | static_cast<uint32_t>(std::bit_cast<float>(a) * 16777216.0f));
}

// Exact for finite values, since a float can hold every half.
float gfx_float_from_half(uint16_t h)
{
	const uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
	const uint32_t e = (h >> 10) & 0x1F;
	const uint32_t m = h & 0x3FF;
	// The all-ones exponent stays all ones, so infinity remains infinity and a NaN keeps its
	// payload bits.
	if (e == 0x1F)
		return std::bit_cast<float>(sign | 0x7F800000 | (m << 13));
	if (e == 0)
	{
		// Zero and subnormals have no implicit leading bit, so the value is simply m times 2^-24.
		// Negating also turns zero into negative zero.
		const float v = static_cast<float>(m) * (1.0f / 16777216.0f);
		return sign ? -v : v;
	}
	// Restores the bias: 0x3C00 has e = 15, which becomes 127, the exponent of 1.0.
	return std::bit_cast<float>(sign | ((e + 112) << 23) | (m << 13));
}

namespace {

enum channel_type
{
	ct_u8,
	ct_f16,
	ct_f32,
};

struct texel_class
{
	channel_type type;
	unsigned channels;
};

// The position in this array is the class number, so the order must match the values class_of
// returns. The count of ten is also built into the loop table.
constexpr texel_class k_classes[10] = {{ct_u8, 1}, {ct_u8, 2}, {ct_u8, 3}, {ct_u8, 4}, {ct_f16, 1}, {ct_f16, 2},
	{ct_f16, 4}, {ct_f32, 1}, {ct_f32, 2}, {ct_f32, 4}};

// Formats that differ only in channel order or sRGB encoding share a class, and channels are
// handled in stored order. Returns -1 for formats the loops cannot convert.
int class_of(gfx_render_surface_format format)
{
	using F = gfx_render_surface_format;
	switch (format)
	{
	case F::r8:
	case F::alpha8: return 0;
	case F::rg8: return 1;
	case F::rgb8:
	case F::srgb8:
	case F::bgr8:
	case F::sbgr8: return 2;
	case F::rgba8:
	case F::srgba8:
	case F::bridge_rgba:
	case F::bridge_srgba:
	case F::bgra8:
	case F::sbgra8: return 3;
	case F::r16f: return 4;
	case F::rg16f: return 5;
	case F::rgba16f: return 6;
	case F::r32f: return 7;
	case F::rg32f: return 8;
	case F::rgba32f: return 9;
	default: return -1;
	}
}

// Maps a channel type to its C++ type and to its encoding of 1.0, which fills a missing alpha.
template <channel_type T>
struct storage;
template <>
struct storage<ct_u8>
{
	using type = uint8_t;
	static constexpr uint8_t one = 255;
};
template <>
struct storage<ct_f16>
{
	using type = uint16_t;
	static constexpr uint16_t one = 0x3C00;
};
template <>
struct storage<ct_f32>
{
	using type = float;
	static constexpr float one = 1.0f;
};

// v / 255 in single precision, and the same narrowed to a half.
struct unorm_tables
{
	float to_f32[256];
	uint16_t to_f16[256];

	unorm_tables()
	{
		for (unsigned v = 0; v < 256; ++v)
		{
			to_f32[v] = static_cast<float>(v) / 255.0f;
			to_f16[v] = gfx_half_from_float(to_f32[v]);
		}
	}
};
// Filled during static initialisation, so 8-bit conversions called from another source file's
// static initialisers may read zeros.
const unorm_tables k_unorm;

// The rule for one channel, chosen at compile time. Equal types pass through untouched, and half
// to 8-bit goes through float so that it shares the clamp and truncation.
template <channel_type S, channel_type D>
inline typename storage<D>::type convert(typename storage<S>::type v)
{
	if constexpr (S == D)
		return v;
	else if constexpr (S == ct_u8 && D == ct_f32)
		return k_unorm.to_f32[v];
	else if constexpr (S == ct_u8 && D == ct_f16)
		return k_unorm.to_f16[v];
	else if constexpr (S == ct_f16 && D == ct_f32)
		return gfx_float_from_half(v);
	else if constexpr (S == ct_f16 && D == ct_u8)
		return gfx_unorm8_from_float(gfx_float_from_half(v));
	else if constexpr (S == ct_f32 && D == ct_f16)
		return gfx_half_from_float(v);
	else
		return gfx_unorm8_from_float(v);
}

// Here n counts texels, not bytes or channels.
typedef void (*convert_fn)(const uint8_t* src, uint8_t* dst, size_t n);

// One loop per class pair, the per-channel rule fixed at compile time.
template <int SC, int DC>
void convert_loop(const uint8_t* src, uint8_t* dst, size_t n)
{
	constexpr texel_class s = k_classes[SC];
	constexpr texel_class d = k_classes[DC];
	using ST = typename storage<s.type>::type;
	using DT = typename storage<d.type>::type;
	constexpr size_t src_size = sizeof(ST) * s.channels;
	constexpr size_t dst_size = sizeof(DT) * d.channels;
	if constexpr (SC == DC)
	{
		std::memcpy(dst, src, n * src_size);
	}
	else if constexpr (s.channels == d.channels)
	{
#if defined(__SSE2__)
		if constexpr (s.type == ct_f32 && d.type == ct_u8)
		{
			// Four floats at a time with the same clamp, scale and truncation as the scalar rule.
			const size_t count = n * s.channels;
			const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f);
			size_t i = 0;
			for (; i + 4 <= count; i += 4)
			{
				// Zero has to stay the second operand: as in the scalar version, that is what
				// turns a NaN into 0.
				__m128 c = _mm_max_ps(_mm_loadu_ps(reinterpret_cast<const float*>(src) + i), zero);
				c = _mm_min_ps(c, one);
				const __m128i q = _mm_cvttps_epi32(_mm_mul_ps(c, scale));
				// The values already lie in 0 to 255, so neither saturating pack changes them. The
				// four results end up in the low 32 bits.
				const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q, q), _mm_setzero_si128());
				const int32_t packed = _mm_cvtsi128_si32(bytes);
				std::memcpy(dst + i, &packed, 4);
			}
			// The last one to three channels go through the scalar rule.
			for (; i < count; ++i)
			{
				float in;
				std::memcpy(&in, src + i * 4, 4);
				dst[i] = gfx_unorm8_from_float(in);
			}
			return;
		}
		if constexpr (s.type == ct_u8 && d.type == ct_f16)
		{
			// v / 255 is 0 or at least 1/255, always a normal half: rebias and cut the mantissa,
			// as the scalar rule does. Division (not a multiply by 1/255) keeps the rounding equal.
			const size_t count = n * s.channels;
			const __m128 divisor = _mm_set1_ps(255.0f);
			const __m128i bias = _mm_set1_epi32(0x38000000);
			size_t i = 0;
			for (; i + 8 <= count; i += 8)
			{
				int64_t eight;
				std::memcpy(&eight, src + i, 8);
				const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi64_si128(eight), _mm_setzero_si128());
				__m128i halves[2];
				for (int part = 0; part < 2; ++part)
				{
					const __m128i v = part ? _mm_unpackhi_epi16(wide, _mm_setzero_si128())
										   : _mm_unpacklo_epi16(wide, _mm_setzero_si128());
					const __m128 f = _mm_div_ps(_mm_cvtepi32_ps(v), divisor);
					// The same rebias and shift as in gfx_half_from_float: 255 / 255 is 1.0 and
					// gives 0x3C00.
					const __m128i h = _mm_srli_epi32(_mm_sub_epi32(_mm_castps_si128(f), bias), 13);
					// Zero has no exponent to rebias, so the subtraction wraps and leaves 0x64000
					// after the shift. The mask forces that lane back to 0.
					halves[part] = _mm_and_si128(h, _mm_cmpgt_epi32(v, _mm_setzero_si128()));
				}
				// No half here exceeds 0x3C00, so the signed saturation of the pack never applies.
				_mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 2), _mm_packs_epi32(halves[0], halves[1]));
			}
			for (; i < count; ++i)
			{
				const uint16_t h = k_unorm.to_f16[src[i]];
				std::memcpy(dst + i * 2, &h, 2);
			}
			return;
		}
#endif
		// Channel for channel: one flat run the compiler can vectorise.
		const size_t count = n * s.channels;
		for (size_t i = 0; i < count; ++i)
		{
			ST in;
			// Copied through a local because the byte pointers need not be aligned for the channel
			// type.
			std::memcpy(&in, src + i * sizeof(ST), sizeof(ST));
			const DT out = convert<s.type, d.type>(in);
			std::memcpy(dst + i * sizeof(DT), &out, sizeof(DT));
		}
	}
	else
	{
		for (size_t k = 0; k < n; ++k)
		{
			ST in[s.channels];
			DT out[d.channels];
			std::memcpy(in, src + k * src_size, src_size);
			// Surplus source channels are dropped. Missing ones become 0, except the fourth, which
			// becomes 1.0: an r8 value of 200 turns into 200, 0, 0, 255 in rgba8.
			for (unsigned i = 0; i < d.channels; ++i)
			{
				if (i < s.channels)
					out[i] = convert<s.type, d.type>(in[i]);
				else
					out[i] = i == 3 ? storage<d.type>::one : DT(0);
			}
			std::memcpy(dst + k * dst_size, out, dst_size);
		}
	}
}

template <size_t... I>
constexpr std::array<convert_fn, 100> make_table(std::index_sequence<I...>)
{
	return {&convert_loop<int(I / 10), int(I % 10)>...};
}
constexpr std::array<convert_fn, 100> k_loops = make_table(std::make_index_sequence<100>());

template <class D, class S, unsigned N>
void assign4(D& dst, const S& src)
{
	// A texel type that is neither the 8-bit nor the half one is taken to be float.
	constexpr channel_type st = std::is_same_v<S, gfx_u8_unorm_texel<N>> ? ct_u8
		: std::is_same_v<S, gfx_f16_texel<N>>							  ? ct_f16
																		  : ct_f32;
	constexpr channel_type dt = std::is_same_v<D, gfx_u8_unorm_texel<N>> ? ct_u8
		: std::is_same_v<D, gfx_f16_texel<N>>							  ? ct_f16
																		  : ct_f32;
	for (unsigned i = 0; i < N; ++i)
		dst.c[i] = convert<st, dt>(src.c[i]);
}

}  // namespace

void gfx_assign_texel(gfx_f16_texel<4>& dst, const gfx_u8_unorm_texel<4>& src) { assign4<gfx_f16_texel<4>, gfx_u8_unorm_texel<4>, 4>(dst, src); }
void gfx_assign_texel(gfx_f16_texel<4>& dst, const gfx_f32_texel<4>& src) { assign4<gfx_f16_texel<4>, gfx_f32_texel<4>, 4>(dst, src); }
void gfx_assign_texel(gfx_u8_unorm_texel<4>& dst, const gfx_f16_texel<4>& src) { assign4<gfx_u8_unorm_texel<4>, gfx_f16_texel<4>, 4>(dst, src); }

// Both images are read and written as tightly packed, with no row pitch, and must not overlap.
void gfx_copy_texel_data(const void* src, const gfx_texture_format_info& src_info, void* dst,
	const gfx_texture_format_info& dst_info, uint32_t width, uint32_t height, uint32_t depth)
{
	if (src_info.format == dst_info.format)
	{
		const unsigned f = static_cast<unsigned>(src_info.format);
		if (f >= static_cast<unsigned>(gfx_render_surface_format::pvrtc1_first)
			&& f <= static_cast<unsigned>(gfx_render_surface_format::pvrtc1_last))
		{
			gfx_shuffle_pvrtc1_to_linear(dst, src, width, height, src_info);
			return;
		}
		// Partial blocks count as whole ones: a width of 5 with 4-wide blocks gives (5 + 3) / 4 =
		// 2. Widening before the addition keeps large sizes from wrapping.
		const uint64_t across = (uint64_t(width) + src_info.block_width - 1) / src_info.block_width;
		const uint64_t down = (uint64_t(height) + src_info.block_height - 1) / src_info.block_height;
		const uint64_t bytes = across * down * depth * src_info.bytes_per_block;
		// An empty image skips the call, as memcpy requires valid pointers even for zero bytes.
		if (bytes)
			std::memcpy(dst, src, bytes);
		return;
	}
	// Relies on GFX_ABORT not returning, since a class of -1 would index outside the loop table.
	const int sc = class_of(src_info.format);
	if (sc < 0)
		GFX_ABORT("Unsupported texture format %s!", gfx_render_surface_format_to_str(src_info.format));
	const int dc = class_of(dst_info.format);
	if (dc < 0)
		GFX_ABORT("Unsupported texture format %s!", gfx_render_surface_format_to_str(dst_info.format));
	const size_t n = size_t(width) * height * depth;
	if (n)
		k_loops[size_t(sc) * 10 + size_t(dc)](static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst), n);
}
