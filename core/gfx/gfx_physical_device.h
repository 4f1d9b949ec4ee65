#pragma once
// One GPU as the backend found it: its identity and the minimum-VRAM check.
#include <cstdint>
#include <string>

#include "core/gfx/gfx_capabilities.h"

class gfx_physical_device
{
public:
	gfx_physical_device() = default;
	virtual ~gfx_physical_device() = default;
	gfx_physical_device(const gfx_physical_device&) = delete;
	gfx_physical_device& operator=(const gfx_physical_device&) = delete;

	virtual std::string get_name() const = 0;
	virtual std::string get_renderer() const = 0;
	// The UUID in hex, "-", the LUID in hex and "-" when valid, then the name; no white space.
	virtual std::string get_unique_identifier() const;
	virtual gfx_capability_report generate_capability_report() = 0;

	int compute_distance_to_bridge() const { return 0; }
	// Level 2 with an explanation when the card has less than the VRAM the program needs.
	gfx_capability_report verify_minimum_vram(uint64_t bytes) const;

	uint8_t m_uuid[16] = {};
	uint8_t m_luid[8] = {};
	bool m_luid_valid = false;
};

// "%.2f %s" in the largest unit of b, kb, mb, gb, tb, pb that keeps the value at most 1024.
std::string gfx_format_memory_size(uint64_t bytes);
