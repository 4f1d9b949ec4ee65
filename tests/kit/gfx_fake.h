#pragma once
// A recording stand-in for the graphics backend, for tests that need no display and no GPU.
// Each fake derives from the layer's real abstract class and lets the test set what a real
// device would report.
#include <cstdint>
#include <string>

#include "core/gfx/gfx_capabilities.h"
#include "core/gfx/gfx_texture_format.h"

namespace skv_test {

// The format records of a device: the known formats with their channels, block sizes and bytes
// per block; capability bits are 0 until the test sets them. Asking for any other format ends
// the process like the backend does.
class fake_texture_formats : public gfx_texture_factory
{
public:
	fake_texture_formats();

	const gfx_texture_format_info& get_texture_format_info(gfx_render_surface_format format) const override;

	void set_capabilities(gfx_render_surface_format format, gfx_texture_capability caps);
	static bool is_known(gfx_render_surface_format format);

private:
	gfx_texture_format_info m_info[256];
};

// A device's capabilities and diagnostics with every answer settable. The fields of
// gfx_device_capabilities are set directly; parse_device_capabilities only records that it ran
// and sets the shader-cache flag the way a backend does without "--no_shader_cache".
class fake_device_capabilities : public gfx_device_capabilities, public gfx_device_diagnostics
{
public:
	explicit fake_device_capabilities(gfx_diagnostic diagnostics = gfx_diagnostic_none)
		: gfx_device_diagnostics(diagnostics)
	{
	}

	uint64_t get_alignment_for_buffer_usage(gfx_buffer_usage) const override { return alignment; }
	std::string get_vendor() const override { return vendor; }
	std::string get_renderer() const override { return renderer; }
	std::string get_version() const override { return version; }
	void parse_device_capabilities() override
	{
		++parse_calls;
		m_keep_shader_cache = true;
	}
	gfx_capability_report generate_capability_report() override { return report; }
	gfx_memory_diagnostics calculate_memory_diagnostics() const override { return memory; }

	gfx_capability_report report;
	gfx_memory_diagnostics memory;
	uint64_t alignment = 256;
	std::string vendor = "Fakeworks";
	std::string renderer = "Fake Renderer 1";
	std::string version = "1.0.0";
	uint64_t fingerprint = 0;
	int parse_calls = 0;
};

} // namespace skv_test
