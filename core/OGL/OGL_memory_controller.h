#pragma once
// The drawing layer's memory controller: installed on the device once it exists, it reports
// changes of the device's memory pressure and assembles the report the device writes when it
// runs out of memory.
#include "core/gfx/gfx_memory_controller.h"

class OGL_memory_controller : public gfx_memory_controller
{
public:
	// Installs itself on the device.
	explicit OGL_memory_controller(gfx_logical_device* device);
	// Uninstalls itself when it is still the device's controller.
	~OGL_memory_controller() override;

	void receive_memory_pressure_notification(gfx_memory_pressure pressure) override;
	gfx_object_handle<gfx_perf_report_container> create_memory_report() override;

	gfx_logical_device* device() const { return m_device; }
};
