#pragma once
// Start-up of the graphics layer: the backend probes the machine and makes the device, then the
// layer decides whether the program may run on it. A refusal ends the process with the plain
// message box, since no window exists yet to draw an alert in.
#include <string>
#include <vector>

#include "core/gfx/gfx_capabilities.h"
#include "core/gfx/gfx_error_state.h"

class gfx_physical_device;

// The backend's start-up entry: probes the driver and the devices and, when the chosen device may
// run, makes the logical device and initialises it (it becomes the calling thread's device).
typedef gfx_capability_report (*GFX_backend_init_fn)();
// The backend's ordered list of physical devices.
typedef std::vector<gfx_physical_device*> (*GFX_backend_devices_fn)();

// The Vulkan backend plugs in GFX_VK_init and GFX_VK_get_devices; tests plug in fakes. Null
// clears the entry.
void GFX_set_backend_init(GFX_backend_init_fn init);
void GFX_set_backend_devices(GFX_backend_devices_fn devices);

// Once during start-up: a living current device afterwards, or the process has ended.
void GFX_init(const char* name);

// Joins the texts (the title, then each non-empty one on its own line), logs them, shows them in
// the plain message box (printed framed in scripted runs) and ends the process at once with status 1.
[[noreturn]] void GFX_die_with_message(const std::string& title, const std::string& message,
	const std::string& hint, const std::string& link);
// The plain message box GFX_die_with_message shows; the platform layer installs it. Without one
// the text goes to standard error. Returns the box it replaces.
typedef void (*GFX_message_box_fn)(const std::string& text);
GFX_message_box_fn GFX_set_message_box(GFX_message_box_fn box);

// Called once a frame by the application; nothing reads it.
void GFX_mark_stabilized();
std::vector<gfx_physical_device*> GFX_get_all_devices();
// The value of "--device"; empty when absent.
std::string GFX_get_preferred_device_id();
