/*
 * Reads the 4-bit count and type fields of the packed vertex values and turns them into a byte
 * stride or readable text. The loops visit attributes in enum order, from the lowest bits up, so
 * k_attr_names and k_forms must keep the same order as gfx_vertex_attribute.
 */
#include "core/gfx/gfx_vertex_format.h"

#include <cstdio>

namespace {
const char* const k_attr_names[gfx_attr_count] = {"v", "n", "c", "t0", "t1"};
}

uint32_t gfx_vertex_element_size(unsigned type)
{
	switch (type)
	{
	case gfx_element_float32: return 4;
	case gfx_element_int16: return 2;
	default: return 1;
	}
}

const char* gfx_vertex_element_type_to_str(unsigned type)
{
	switch (type)
	{
	case gfx_element_float32: return "float32";
	case gfx_element_int16: return "int16";
	default: return "?";
	}
}

uint32_t gfx_vertex_format::stride() const
{
	uint32_t total = 0;
	for (unsigned a = 0; a < gfx_attr_count; ++a)
	{
		const auto attr = gfx_vertex_attribute(a);
		// Adding 3 and clearing the low two bits rounds each attribute up to 4 bytes. In
		// gfx_16_v3_n2_t2 the 6 position bytes become 8, and the normal and texture set take 4
		// each, giving 16. An absent attribute adds 0.
		total += (count(attr) * gfx_vertex_element_size(type(attr)) + 3) & ~3u;
	}
	return total;
}

std::string gfx_vertex_format::to_string() const
{
	std::string out;
	for (unsigned a = 0; a < gfx_attr_count; ++a)
	{
		const auto attr = gfx_vertex_attribute(a);
		std::string part;
		if (count(attr))
		{
			char buf[64];
			std::snprintf(buf, sizeof(buf), "%s=%s[%d]", k_attr_names[a], gfx_vertex_element_type_to_str(type(attr)),
				int(count(attr)));
			part = buf;
		}
		// Parts after the first are joined by one underscore, also before an empty part.
		if (a > 0 && !out.empty() && out.back() != '_')
			out += '_';
		out += part;
	}
	return out;
}

std::string gfx_vertex_components::to_string() const
{
	std::string out;
	for (unsigned a = 0; a < gfx_attr_count; ++a)
	{
		if (a)
			out += '/';
		out += k_attr_names[a];
		out += '=';
		out += gfx_vertex_element_type_to_str(type(gfx_vertex_attribute(a)));
	}
	return out;
}

std::string gfx_vertex_layout::to_string() const
{
	if (value == 0)
		return "<none>";
	char buf[96];
	// The position is printed even with a count of 0, so 0x30 gives "v0_n3"; absent later
	// attributes are skipped. Counts stop at 15, so the longest text is 20 characters and n stays
	// inside buf.
	int n = std::snprintf(buf, sizeof(buf), "v%u", count(gfx_attr_v));
	static const char* const k_forms[] = {"", "_n%d", "_c%d", "_t%d", "_tt%d"};
	for (unsigned a = 1; a < gfx_attr_count; ++a)
		if (unsigned c = count(gfx_vertex_attribute(a)))
			n += std::snprintf(buf + n, sizeof(buf) - n, k_forms[a], int(c));
	return buf;
}
