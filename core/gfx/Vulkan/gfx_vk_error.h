#pragma once
// Every checked Vulkan call ends here when it did not succeed: positive results are logged,
// errors are logged and end the program through one of four fatal alerts.
#include "core/gfx/Vulkan/gfx_vk.h"

class gfx_vk_logical_device;

// The value's name as the headers spell it, or "Unhandled VkResult".
const char* string_VkResult(VkResult result);

// Returns only for results that are not errors.
void GFX_vk_handle_error(VkResult result, const char* expression, const char* file, unsigned line);

[[noreturn]] void GFX_vk_out_of_host_memory(VkResult result, const char* expression, const char* file, unsigned line);
[[noreturn]] void GFX_vk_out_of_device_memory(VkResult result, const char* expression, const char* file, unsigned line);
[[noreturn]] void GFX_vk_device_loss(gfx_vk_logical_device* device, VkResult result, const char* expression,
	const char* file, unsigned line);
// Shows the GPU-crash alert when any queue had checkpoints to report; else returns.
void GFX_vk_device_loss_with_diagnostics(gfx_vk_logical_device* device, VkResult result, const char* expression,
	const char* file, unsigned line);
// Logs each queue's executing checkpoints; true when any queue had some.
bool GFX_vk_device_loss_handle_diagnostics(gfx_vk_logical_device* device);

// Per-thread silencing of validation errors; calls nest.
void GFX_vk_disable_errors();
void GFX_vk_enable_errors();
bool GFX_vk_errors_disabled();
