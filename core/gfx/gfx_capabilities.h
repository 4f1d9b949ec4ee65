#pragma once
// Whether the graphics device may be used and what it can do: the capability report that the
// backend's probes fill, the device's feature flags and limits, and its diagnostics.
#include <cstdint>
#include <string>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_perf_report.h"

class gfx_logical_device;


// 0 supported; 1 usable with problems (warning); 2 below the requirements (runs only with
// "--force_run"); 3 cannot run. Levels are compared, so their order matters.
typedef int32_t gfx_device_support;
enum : gfx_device_support
{
	gfx_device_supported = 0,
	gfx_device_with_problems = 1,
	gfx_device_below_requirements = 2,
	gfx_device_cannot_run = 3,
};

class gfx_capability_report
{
public:
	// Raises the level; never lowers it.
	void set_device_support(gfx_device_support level);
	void add_message(const std::string& text);
	void add_alert_message(const std::string& text);
	void set_help_url(const std::string& url) { m_help_url = url; }
	// Takes the other's level and texts, its texts after "prefix: " when a prefix is given.
	void merge(const gfx_capability_report& other, const std::string& prefix);

	// Level below 2, or below 3 with "--force_run".
	bool can_run() const;

	gfx_device_support get_device_support() const { return m_device_support; }
	const std::string& get_message() const { return m_message; }
	const std::string& get_alert_message() const { return m_alert_message; }
	const std::string& get_help_url() const { return m_help_url; }

private:
	gfx_device_support m_device_support = gfx_device_supported;
	std::string m_message;
	std::string m_alert_message;
	std::string m_help_url;
};

// Feature flags and limits of the chosen device; the backend fills them.
class gfx_device_capabilities
{
public:
	gfx_device_capabilities() = default;
	virtual ~gfx_device_capabilities() = default;

	virtual uint64_t get_alignment_for_buffer_usage(gfx_buffer_usage usage) const = 0;
	virtual std::string get_vendor() const = 0;
	virtual std::string get_renderer() const = 0;
	virtual std::string get_version() const = 0;
	virtual void parse_device_capabilities() = 0;
	virtual void calculate_device_bucket(gfx_logical_device* device);
	virtual void log_capabilities();
	virtual gfx_capability_report generate_capability_report() = 0;

	// Once when the device comes to life: fill, classify and log the capabilities, then turn the
	// report into a warning or a fatal alert.
	void initialize_capabilities(gfx_logical_device* device);

	bool has_sparse_bindings() const { return m_sparse_bindings; }

	int32_t m_device_bucket = 0;
	bool m_overlay_layer_active = false;
	bool m_reserved_flag = false;
	bool m_viewport_arrays = false;
	bool m_layer_arrays = false;
	bool m_msaa_storage_images = false;
	bool m_native_reverse_z = true;
	bool m_reverse_z = true;
	bool m_coarse_timer = false;
	bool m_precise_timer = false;
	bool m_backend_flag_a = false;
	bool m_backend_flag_b = true;
	bool m_backend_flag_c = false;
	bool m_backend_flag_d = false;
	bool m_keep_shader_cache = false;
	bool m_resizable_bar = false;
	bool m_tessellation = false;
	bool m_geometry_shaders = false;
	bool m_backend_flag_e = false;
	bool m_anisotropic_filtering = false;
	float m_max_anisotropy = 1.0f;
	uint32_t m_max_samples = 1;  // exponent: 0 = 1x ... 3 = 8x
	uint32_t m_max_texture_size = 0;
	uint32_t m_max_texture_units = 0;
	bool m_backend_flag_f = false;
	bool m_persistent_mapping = true;
	bool m_msaa_shader_write = false;
	bool m_alpha_to_one = false;
	bool m_async_compute = false;
	bool m_shader_float16 = false;
	bool m_shader_int16 = false;
	bool m_format_feature_flag = false;
	bool m_backend_flag_g = false;
	bool m_push_descriptors = false;
	uint32_t m_max_dynamic_uniform_buffers = 0;
	uint32_t m_max_dynamic_storage_buffers = 0;
	bool m_sparse_bindings = false;
	uint32_t m_sparse_page_size = 0;
};

// "Apple Silicon", "Vulkan", "Vulkan with async compute"; "?" out of range.
const char* gfx_device_bucket_name(int32_t bucket);

// Bit 0: memory diagnostics; bit 1: a memory performance report.
typedef uint32_t gfx_diagnostic;
enum : gfx_diagnostic
{
	gfx_diagnostic_none = 0,
	gfx_diagnostic_memory = 0x1,
	gfx_diagnostic_memory_report = 0x2,
};

struct gfx_memory_diagnostics
{
	uint64_t device_budget = 0;
	uint64_t device_allocated = 0;
	uint64_t host_budget = 0;
	uint64_t host_in_use = 0;
};

class gfx_device_diagnostics
{
public:
	explicit gfx_device_diagnostics(gfx_diagnostic mode = gfx_diagnostic_none) : m_diagnostics(mode) {}
	virtual ~gfx_device_diagnostics() = default;

	virtual gfx_memory_diagnostics calculate_memory_diagnostics() const { return {}; }
	virtual gfx_object_handle<gfx_perf_report> create_memory_perf_report() const { return {}; }

	void log_diagnostics() const;

	gfx_diagnostic m_diagnostics;
};
