/*
 * Keeps one controller registered on a graphics device while the controller lives, and answers the
 * device's memory events. Pressure changes go to the console and, for three of the states, to the
 * log. A report request returns one container that gathers the device's, the resource and the
 * texture reports.
 */
#include "core/OGL/OGL_memory_controller.h"

#include <cstdio>

#include "core/TEX/tman.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/types/log.h"

OGL_memory_controller::OGL_memory_controller(gfx_logical_device* device) : gfx_memory_controller(device)
{
	if (device)
		device->set_memory_controller(this);
}

OGL_memory_controller::~OGL_memory_controller()
{
	// Another controller may have taken the place on the device since; clearing it without this
	// comparison would uninstall that one.
	if (m_device && m_device->get_memory_controller() == this)
		m_device->set_memory_controller(nullptr);
}

void OGL_memory_controller::receive_memory_pressure_notification(gfx_memory_pressure pressure)
{
	std::printf("Memory pressure changed to %s\n", gfx_memory_pressure_to_str(pressure));
	switch (pressure)
	{
	case gfx_memory_pressure_negative:
		skyvane_log_write(LOG_INFO, "MEM", "Entered negative memory pressure state\n");
		break;
	case gfx_memory_pressure_none:
		skyvane_log_write(LOG_INFO, "MEM", "Entered regular memory pressure state\n");
		break;
	case gfx_memory_pressure_heavy:
		skyvane_log_write(LOG_WARN, "MEM", "Entered heavy memory pressure state\n");
		break;
	default:
		return;  // slight pressure and unknown values are only printed
	}
	skyvane_log_flush();
}

gfx_object_handle<gfx_perf_report_container> OGL_memory_controller::create_memory_report()
{
	// The controller must have been built with a device, because the container itself comes from
	// it.
	gfx_object_handle<gfx_perf_report_container> report = m_device->create_perf_report("");
	if (m_device->m_diagnostics & gfx_diagnostic_memory_report)
		if (gfx_object_handle<gfx_perf_report> own = m_device->create_memory_perf_report())
			report->add_report(own.get());
	gfx_object_handle<gfx_memory_resource_perf_report> resources = GFX_create_resource_report();
	report->add_report(resources.get());
	gfx_object_handle<gfx_perf_report> textures = tman_create_perf_report();
	if (textures)
		report->add_report(textures.get());
	return report;
}
