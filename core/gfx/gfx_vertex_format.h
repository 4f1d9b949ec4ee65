#pragma once
// Vertex streams described by one 64-bit value: per attribute (position v, normal n, colour c,
// texture sets t0 and t1) a 4-bit component count in the low word and a 4-bit element type in
// the high word. Element types: 0 float32, 1 int16.
#include <cstdint>
#include <string>

enum gfx_vertex_attribute : unsigned
{
	gfx_attr_v = 0,
	gfx_attr_n = 1,
	gfx_attr_c = 2,
	gfx_attr_t0 = 3,
	gfx_attr_t1 = 4,
	gfx_attr_count = 5,
};

enum gfx_vertex_element_type : unsigned
{
	gfx_element_float32 = 0,
	gfx_element_int16 = 1,
};

// The count half of a format: what a shader's vertex inputs expect.
struct gfx_vertex_layout
{
	uint32_t value = 0;

	constexpr gfx_vertex_layout() = default;
	constexpr explicit gfx_vertex_layout(uint32_t v) : value(v) {}
	constexpr unsigned count(gfx_vertex_attribute a) const { return (value >> (4 * a)) & 0xF; }
	constexpr bool operator==(const gfx_vertex_layout& o) const { return value == o.value; }

	// "<none>" or e.g. "v3_n3_t2".
	std::string to_string() const;
};

// The type half of a format, moved down to bits 0-19.
struct gfx_vertex_components
{
	uint32_t value = 0;

	constexpr gfx_vertex_components() = default;
	constexpr explicit gfx_vertex_components(uint32_t v) : value(v) {}
	constexpr unsigned type(gfx_vertex_attribute a) const { return (value >> (4 * a)) & 0xF; }
	constexpr bool operator==(const gfx_vertex_components& o) const { return value == o.value; }

	// e.g. "v=float32/n=float32/c=float32/t0=float32/t1=float32".
	std::string to_string() const;
};

struct gfx_vertex_format
{
	uint64_t value = 0;

	constexpr gfx_vertex_format() = default;
	constexpr explicit gfx_vertex_format(uint64_t v) : value(v) {}
	constexpr bool operator==(const gfx_vertex_format& o) const { return value == o.value; }

	constexpr unsigned count(gfx_vertex_attribute a) const { return (value >> (4 * a)) & 0xF; }
	constexpr unsigned type(gfx_vertex_attribute a) const { return (value >> (32 + 4 * a)) & 0xF; }
	constexpr gfx_vertex_layout layout() const { return gfx_vertex_layout(uint32_t(value)); }
	constexpr gfx_vertex_components components() const { return gfx_vertex_components(uint32_t(value >> 32)); }

	// Bytes per vertex: every attribute starts on a 4-byte boundary.
	uint32_t stride() const;
	// e.g. "v=float32[3]_t0=float32[2]_".
	std::string to_string() const;
};

// Bytes of one element of the type code (1 for codes without a name).
uint32_t gfx_vertex_element_size(unsigned type);
// "float32", "int16", or "?" for other codes.
const char* gfx_vertex_element_type_to_str(unsigned type);

inline constexpr gfx_vertex_format gfx_fmt_none{0};
inline constexpr gfx_vertex_format gfx_v2{0x2};
inline constexpr gfx_vertex_format gfx_v2_t2{0x2002};
inline constexpr gfx_vertex_format gfx_v2_c4{0x402};
inline constexpr gfx_vertex_format gfx_v2_c4_t2{0x2402};
inline constexpr gfx_vertex_format gfx_v3{0x3};
inline constexpr gfx_vertex_format gfx_v3_t2{0x2003};
inline constexpr gfx_vertex_format gfx_v3_c3{0x303};
inline constexpr gfx_vertex_format gfx_v3_c4{0x403};
inline constexpr gfx_vertex_format gfx_v3_c4_t2{0x2403};
inline constexpr gfx_vertex_format gfx_v3_n2_t2{0x2023};
inline constexpr gfx_vertex_format gfx_v3_n3{0x33};
inline constexpr gfx_vertex_format gfx_v3_n3_c4{0x433};
inline constexpr gfx_vertex_format gfx_v3_n3_t2{0x2033};
inline constexpr gfx_vertex_format gfx_16_v3_n2_t2{0x1111100002023};
inline constexpr gfx_vertex_format gfx_16_v3_n3_t2{0x1111100002033};
