/*
 * Collects what a graphics device can do, logs it, and tells the user when the device falls short.
 * Reports gather a support level, where higher is worse, along with log and alert texts, and can
 * be merged into one. Initialization reads the capabilities, picks a bucket, logs the table and
 * then turns the report's level into at most one alert. Diagnostics are logged separately, with
 * memory budgets only when that flag is set.
 */
#include "core/gfx/gfx_capabilities.h"

#include <cstdio>

#include "core/files/translate.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/log.h"
#include "core/types/alert.h"

namespace {

constexpr const char* k_web_site = "www.skyvane.example";
constexpr const char* k_support_page = "https://www.skyvane.example/support";

void append_line(std::string& to, const std::string& text)
{
	if (!to.empty())
		to += '\n';
	to += text;
}

void merge_text(std::string& to, const std::string& other, const std::string& prefix)
{
	if (other.empty())
		return;
	if (!to.empty())
		to += '\n';
	// The prefix goes in once, before the whole text, so in a text of several lines only the first
	// carries it.
	if (!prefix.empty())
		to += prefix + ": ";
	to += other;
}

void label(std::string& out, const char* name)
{
	char buf[128];
	// Names are padded to 20 characters to line the columns up; snprintf cuts anything that would
	// overrun the buffer.
	std::snprintf(buf, sizeof(buf), "%-20s: ", name);
	out += buf;
}

void flag(std::string& out, const char* name, bool value)
{
	label(out, name);
	out += value ? "1\t" : "0\t";
}

void number(std::string& out, const char* name, unsigned long long value, const char* after = "\n")
{
	label(out, name);
	out += std::to_string(value);
	out += after;
}

}  // namespace

void gfx_capability_report::set_device_support(gfx_device_support level)
{
	// The level only ever rises, so a later, milder finding cannot hide an earlier serious one.
	if (level > m_device_support)
		m_device_support = level;
}

void gfx_capability_report::add_message(const std::string& text) { append_line(m_message, text); }

void gfx_capability_report::add_alert_message(const std::string& text) { append_line(m_alert_message, text); }

void gfx_capability_report::merge(const gfx_capability_report& other, const std::string& prefix)
{
	// The first help address found is kept, while the level takes the worse of the two and the
	// texts add up.
	if (m_help_url.empty())
		m_help_url = other.m_help_url;
	set_device_support(other.m_device_support);
	merge_text(m_message, other.m_message, prefix);
	merge_text(m_alert_message, other.m_alert_message, prefix);
}

bool gfx_capability_report::can_run() const
{
	// Levels 0 and 1 can run. The option raises the limit by one, so level 2 runs as well, but
	// level 3 is refused either way.
	const gfx_device_support limit = cmdline.has_option("--force_run") ? 3 : 2;
	return m_device_support < limit;
}

const char* gfx_device_bucket_name(int32_t bucket)
{
	static const char* const k_names[] = {"Apple Silicon", "Vulkan", "Vulkan with async compute"};
	// Any bucket outside 0 to 2 gives "?" instead of reading past the table.
	return bucket >= 0 && bucket < 3 ? k_names[bucket] : "?";
}

void gfx_device_capabilities::calculate_device_bucket(gfx_logical_device*)
{
	// Yields only 1 or 2; index 0 of the name table is not chosen here.
	m_device_bucket = m_async_compute ? 2 : 1;
}

void gfx_device_capabilities::log_capabilities()
{
	// The leading newline puts the first row on a line of its own, below whatever the log writes
	// in front of the message.
	std::string t = "\n";
	flag(t, "anisotropic_avail", m_anisotropic_filtering);
	flag(t, "coarse_timer_avail", m_coarse_timer);
	flag(t, "precise_timer_avail", m_precise_timer);
	flag(t, "tess_avail", m_tessellation);
	flag(t, "geom_avail", m_geometry_shaders);
	t += '\n';
	flag(t, "viewport_arr", m_viewport_arrays);
	flag(t, "layer_arr", m_layer_arrays);
	flag(t, "native_reverse_z", m_native_reverse_z);
	flag(t, "has_reverse_z", m_reverse_z);
	t += '\n';
	flag(t, "persistent map", m_persistent_mapping);
	flag(t, "msaa shader write", m_msaa_shader_write);
	flag(t, "shader float16", m_shader_float16);
	flag(t, "shader int16", m_shader_int16);
	t += '\n';
	flag(t, "rebar_avail", m_resizable_bar);
	flag(t, "alpha_to_one_avail", m_alpha_to_one);
	flag(t, "msaa_storage_image_avail", m_msaa_storage_images);
	t += '\n';
	flag(t, "sparse bindings", m_sparse_bindings);
	number(t, "sparse page size", m_sparse_page_size, "\t");
	t += '\n';
	number(t, "max iso filtering", static_cast<long long>(m_max_anisotropy));
	number(t, "max samples", m_max_samples);
	number(t, "max texture size", m_max_texture_size, " (hardware limit)\n");
	number(t, "max tex units", m_max_texture_units);
	t += '\n';
	t += "This video card is bucketed as: ";
	t += gfx_device_bucket_name(m_device_bucket);
	t += '\n';
	skyvane_log_write(LOG_INFO, "GFX", "%s", t.c_str());
	// Flushed so that the table is out before initialize_capabilities goes on to show an alert.
	skyvane_log_flush();
}

void gfx_device_capabilities::initialize_capabilities(gfx_logical_device* device)
{
	// The order matters: the bucket is derived from the capability fields, and the log prints
	// both.
	parse_device_capabilities();
	calculate_device_bucket(device);
	log_capabilities();
	// No pipeline cache is kept, whatever the command line asked for.
	m_keep_shader_cache = false;

	const gfx_capability_report report = generate_capability_report();
	// The alert text is preferred; the ordinary message stands in when there is none.
	const std::string& text = report.get_alert_message().empty() ? report.get_message() : report.get_alert_message();
	const gfx_device_support level = report.get_device_support();
	if (level >= gfx_device_below_requirements)
	{
		// The option softens exactly this one level to a mode 1 alert. Any level above it gets the
		// mode 4 alert even when the option is given.
		if (level == gfx_device_below_requirements && cmdline.has_option("--force_run"))
			MACIBM_alert(text, UTL_translate_string("Your system does not meet Skyvane's hardware requirements."),
				UTL_translate_string(
					"You have used the force-run command inline option to run Skyvane anyway, but it may crash."),
				UTL_string_sub(UTL_translate_string(
								   "Go to %1:site% for system requirements and tech support information."),
					k_web_site),
				1);
		else
			MACIBM_alert(text, UTL_translate_string("First, try updating or re-installing your graphics drivers."),
				UTL_translate_string("If this does not help, check your graphics card specifications."),
				UTL_string_sub(UTL_translate_string("For tech support go to %1:url%"), k_support_page), 4);
	}
	else if (level == gfx_device_with_problems)
	{
		// Here the report's text is the second line, under a fixed headline, whereas the branches
		// above lead with it. Levels below this one show no alert at all.
		MACIBM_alert(UTL_translate_string("Failed to properly initialize the graphics system!"), text,
			UTL_translate_string("You can still run the simulator, but it might be unstable or have graphical issues."),
			UTL_string_sub(UTL_translate_string("See %1:site% for the minimum system requirements for running Skyvane."),
				k_web_site),
			1);
	}
}

void gfx_device_diagnostics::log_diagnostics() const
{
	std::string t;
	label(t, "Diagnostics");
	if (m_diagnostics == gfx_diagnostic_none)
		t += "none\n";
	else
	{
		// The flag is tested twice because the first line lists the names of the active
		// diagnostics and the figures follow beneath it.
		if (m_diagnostics & gfx_diagnostic_memory)
			t += "memory\t";
		t += '\n';
		if (m_diagnostics & gfx_diagnostic_memory)
		{
			// Calculated only when the memory flag is set, so nothing is queried for a report that
			// would not show it.
			const gfx_memory_diagnostics d = calculate_memory_diagnostics();
			number(t, "Device memory", d.device_budget);
			number(t, "Host memory", d.host_budget);
			t += '\n';
		}
	}
	t += '\n';
	skyvane_log_write(LOG_INFO, "GFX", "%s", t.c_str());
}
