/*
 * Starts the graphics layer through function pointers that a backend registers, so registration
 * has to come before GFX_init(). The backend's entry probes the machine and returns a report. An
 * accepted report leads to come_to_life_once() on the calling thread's device; a refused one is
 * logged and ends the process through GFX_die_with_message().
 */
#include "core/gfx/gfx_init.h"

#include <cstdio>
#include <unistd.h>
#include <utility>

#include "core/files/translate.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/UTL_stat.h"
#include "core/types/log.h"

namespace {

GFX_backend_init_fn s_backend_init = nullptr;
GFX_backend_devices_fn s_backend_devices = nullptr;
bool s_checked_for_gfx_fail = false;
GFX_message_box_fn s_message_box = nullptr;

// Kept for the developer console; nothing reads it.
UTL_stat s_kill_counters("perf/kill_counters", UTL_stat_tunable, 0.0f);

}  // namespace

void GFX_set_backend_init(GFX_backend_init_fn init) { s_backend_init = init; }

void GFX_set_backend_devices(GFX_backend_devices_fn devices) { s_backend_devices = devices; }

GFX_message_box_fn GFX_set_message_box(GFX_message_box_fn box)
{
	return std::exchange(s_message_box, box);
}

void GFX_init(const char*)
{
	GFX_ASSERT_MSG(s_backend_init != nullptr, "No graphics backend to start");
	const gfx_capability_report report = s_backend_init();
	if (report.can_run())
	{
		// The backend must have initialised its device on this same thread, because the lines
		// below fetch it from thread-local storage.
		GFX_ASSERT_MSG(GFX_is_inited(), "The graphics backend accepted the device but made none");
		skyvane_log_flush();
		gfx_logical_device::get_tls_device()->come_to_life_once();
		return;
	}

	skyvane_log_write(LOG_ERROR, "GFX", "Failed to initialize Vulkan");
	skyvane_log_write(LOG_ERROR, "GFX", "Vulkan layer reported: %s", report.get_message().c_str());
	if (!report.get_help_url().empty())
		skyvane_log_write(LOG_ERROR, "GFX", "For more information, please visit: %s", report.get_help_url().c_str());
	// The box shows the alert text when the report has one and the plain message otherwise; the
	// log has the message either way.
	GFX_die_with_message(UTL_translate_string("Skyvane failed to initialize Vulkan and can't run.", 0, ""),
		report.get_alert_message().empty() ? report.get_message() : report.get_alert_message(),
		UTL_translate_string("See the Log.txt file for detailed error information.", 0, ""), report.get_help_url());
}

void GFX_die_with_message(const std::string& title, const std::string& message, const std::string& hint,
	const std::string& link)
{
	std::string joined = title;
	for (const std::string* part : {&message, &hint, &link})
		if (!part->empty())
		{
			if (!joined.empty())
				joined += '\n';
			joined += *part;
		}
	for (const std::string* part : {&title, &message, &hint, &link})
		skyvane_log_write(LOG_ERROR, "SYS", "MACIBM_alert: %s", part->c_str());
	// Flushed before the box is shown, so the log does not depend on the box returning.
	skyvane_log_flush();
	if (s_message_box)
		s_message_box(joined);
	else
		std::fprintf(stderr, "%s\n", joined.c_str());
	skyvane_log_flush();
	// _exit() skips the stdio flush that exit() would do, so both streams are flushed by hand.
	std::fflush(stderr);
	std::fflush(stdout);
	// No destructors and no at-exit handlers: the layer may be half built. Status 1 so that a
	// refused start never looks like success to whoever started the program.
	_exit(1);
}

void GFX_mark_stabilized() { s_checked_for_gfx_fail = true; }

std::vector<gfx_physical_device*> GFX_get_all_devices()
{
	return s_backend_devices ? s_backend_devices() : std::vector<gfx_physical_device*>();
}

std::string GFX_get_preferred_device_id() { return cmdline.get_option("--device"); }

// Capabilities come first so that they are in place for the diagnostics and the backend's
// come_to_life(). The root queue and the transfer coordinator must exist by the time that call
// returns.
void gfx_logical_device::come_to_life_once()
{
	GFX_ASSERT_MSG(m_has_come_to_life == false, "come_to_life_once() called multiple times!");
	m_has_come_to_life = true;

	initialize_capabilities(this);
	log_diagnostics();
	come_to_life();
	skyvane_log_flush();

	GFX_ASSERT_MSG(m_root_queue, "No root queue created for logical device!");
	GFX_ASSERT_MSG(get_transfer_coordinator() != nullptr, "No transfer coordinator created for logical device");

	if (m_coarse_timer)
		for (frame_query_data& entry : m_frame_queries)
		{
			entry.query = create_query("GFX device query", gfx_query_timestamp, frame_query_data::k_slot_count);
			entry.slots_used = 0;
			entry.passes.clear();
			entry.pending_resolve = false;
		}

	// Unlike the root queue, the async compute queue is not asserted and may be null here.
	set_queues(m_root_queue, m_async_compute_queue);
}
