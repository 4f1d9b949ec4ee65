/*
 * Builds a text identity for a GPU from its UUID, optional LUID and name, and reports cards whose
 * video memory is too small.
 */
#include "core/gfx/gfx_physical_device.h"

#include <cctype>
#include <cstdio>

#include "core/files/translate.h"

std::string gfx_physical_device::get_unique_identifier() const
{
	std::string id;
	char hex[3];
	for (uint8_t b : m_device_uuid)
	{
		std::snprintf(hex, sizeof(hex), "%02x", b);
		id += hex;
	}
	id += '-';
	if (m_luid_valid)
	{
		for (uint8_t b : m_luid)
		{
			std::snprintf(hex, sizeof(hex), "%02x", b);
			id += hex;
		}
		id += '-';
	}
	id += get_name();
	std::string out;
	// Hex digits and dashes pass unchanged, so only the name can lose characters. The cast matters
	// because isspace is undefined for negative char values.
	for (char c : id)
		if (!std::isspace(static_cast<unsigned char>(c)))
			out += c;
	return out;
}

gfx_capability_report gfx_physical_device::verify_minimum_vram(uint64_t bytes)
{
	gfx_capability_report report;
	if (bytes > 1799999999ull)
		return report;
	static const char* const k_units[] = {"b", "kb", "mb", "gb", "tb", "pb"};
	double value = static_cast<double>(bytes);
	int unit = 0;
	// Exactly 1024 is not divided again: 1073741824 bytes give "1024.00 mb", while 1610612736 give
	// "1.50 gb".
	while (value > 1024.0 && unit < 5)
	{
		value /= 1024.0;
		++unit;
	}
	char size[64];
	std::snprintf(size, sizeof(size), "%.2f %s", value, k_units[unit]);
	report.set_device_support(gfx_device_below_requirements);
	report.add_message(UTL_translate_string("Your graphics card does not have enough VRAM."));
	report.add_message(UTL_string_sub(
		UTL_translate_string("Skyvane needs a graphics card with at least %1:minimum% of VRAM, your card reports %2:available%"),
		"2 gb", size));
	return report;
}
