#pragma once
// One GPU as the device-neutral layer sees it: its identity and the video-memory minimum.
// The backend fills the fields.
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
	// Device UUID ("%02x" per byte), "-", the LUID the same way and "-" when valid, the name;
	// white space removed.
	virtual std::string get_unique_identifier() const;
	virtual gfx_capability_report generate_capability_report() const = 0;

	uint32_t compute_distance_to_bridge() const { return 0; }

	// Level 2 with two messages when bytes is below 1.8 GB (decimal).
	static gfx_capability_report verify_minimum_vram(uint64_t bytes);

	uint8_t m_device_uuid[16] = {};
	uint8_t m_driver_uuid[16] = {};
	uint8_t m_luid[8] = {};
	bool m_luid_valid = false;
	bool m_vr_adapter = false;
	int32_t m_device_class = 0;
	int32_t m_vendor = 0;
};
