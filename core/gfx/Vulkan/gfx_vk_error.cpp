/*
 * Sorts failed Vulkan calls into two kinds. The check passes anything but VK_SUCCESS to the
 * handler, which logs positive results and returns, but for negative ones logs, enters the error
 * state, dumps memory statistics when it can, and ends the process through an alert. Device loss
 * takes a longer path: if the device records checkpoints, each queue's checkpoints are logged
 * first and decide which alert appears. Separately, a per-thread counter answers whether errors
 * are silenced; the result checks here do not consult it.
 */
#include "core/gfx/Vulkan/gfx_vk_error.h"

#include <cstdlib>
#include <string>

#include "core/files/translate.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/gfx_error_state.h"
#include "core/types/log.h"
#include "core/types/alert.h"

namespace {

// Nesting depth of the disable calls on this thread; zero means errors are on. Other threads keep
// their own count, so silencing one leaves the rest unaffected.
thread_local int t_error_suppression = 0;

[[noreturn]] void fatal(const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4,
	const char* file, unsigned line)
{
	__MACIBM_alert(t1, t2, t3, t4, 5, file, static_cast<int>(line));
	// The abort keeps the noreturn promise even when the alert comes back after being dismissed.
	// Callers rely on that and have no code for continuing.
	std::abort();
}

[[noreturn]] void critical_error(VkResult result, const char* expression, const char* file, unsigned line)
{
	fatal(UTL_translate_string("Encountered critical Vulkan error!"), string_VkResult(result), expression,
		UTL_translate_string("Please report this to Orrinth."), file, line);
}

}  // namespace

const char* string_VkResult(VkResult result)
{
	// Switching on the int lets values outside the enumerator list reach the default. Each value
	// may appear once, so adding an alias of a listed name would be a duplicate case and fail to
	// compile. The results are string literals, so callers may keep the pointer.
	switch (static_cast<int>(result))
	{
#define SKV_NAME(v) \
	case static_cast<int>(v): \
		return #v;
		SKV_NAME(VK_SUCCESS)
		SKV_NAME(VK_NOT_READY)
		SKV_NAME(VK_TIMEOUT)
		SKV_NAME(VK_EVENT_SET)
		SKV_NAME(VK_EVENT_RESET)
		SKV_NAME(VK_INCOMPLETE)
		SKV_NAME(VK_SUBOPTIMAL_KHR)
		SKV_NAME(VK_THREAD_IDLE_KHR)
		SKV_NAME(VK_THREAD_DONE_KHR)
		SKV_NAME(VK_OPERATION_DEFERRED_KHR)
		SKV_NAME(VK_OPERATION_NOT_DEFERRED_KHR)
		SKV_NAME(VK_PIPELINE_COMPILE_REQUIRED)
		SKV_NAME(VK_INCOMPATIBLE_SHADER_BINARY_EXT)
		SKV_NAME(VK_PIPELINE_BINARY_MISSING_KHR)
		SKV_NAME(VK_ERROR_NOT_ENOUGH_SPACE_KHR)
		SKV_NAME(VK_ERROR_COMPRESSION_EXHAUSTED_EXT)
		SKV_NAME(VK_ERROR_INVALID_VIDEO_STD_PARAMETERS_KHR)
		SKV_NAME(VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS)
		SKV_NAME(VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT)
		SKV_NAME(VK_ERROR_NOT_PERMITTED)
		SKV_NAME(VK_ERROR_FRAGMENTATION)
		SKV_NAME(VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT)
		SKV_NAME(VK_ERROR_INVALID_EXTERNAL_HANDLE)
		SKV_NAME(VK_ERROR_OUT_OF_POOL_MEMORY)
		SKV_NAME(VK_ERROR_VIDEO_STD_VERSION_NOT_SUPPORTED_KHR)
		SKV_NAME(VK_ERROR_VIDEO_PROFILE_CODEC_NOT_SUPPORTED_KHR)
		SKV_NAME(VK_ERROR_VIDEO_PROFILE_FORMAT_NOT_SUPPORTED_KHR)
		SKV_NAME(VK_ERROR_VIDEO_PROFILE_OPERATION_NOT_SUPPORTED_KHR)
		SKV_NAME(VK_ERROR_VIDEO_PICTURE_LAYOUT_NOT_SUPPORTED_KHR)
		SKV_NAME(VK_ERROR_IMAGE_USAGE_NOT_SUPPORTED_KHR)
		SKV_NAME(VK_ERROR_INVALID_SHADER_NV)
		SKV_NAME(VK_ERROR_VALIDATION_FAILED_EXT)
		SKV_NAME(VK_ERROR_INCOMPATIBLE_DISPLAY_KHR)
		SKV_NAME(VK_ERROR_OUT_OF_DATE_KHR)
		SKV_NAME(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
		SKV_NAME(VK_ERROR_SURFACE_LOST_KHR)
		SKV_NAME(VK_ERROR_UNKNOWN)
		SKV_NAME(VK_ERROR_FRAGMENTED_POOL)
		SKV_NAME(VK_ERROR_FORMAT_NOT_SUPPORTED)
		SKV_NAME(VK_ERROR_TOO_MANY_OBJECTS)
		SKV_NAME(VK_ERROR_INCOMPATIBLE_DRIVER)
		SKV_NAME(VK_ERROR_FEATURE_NOT_PRESENT)
		SKV_NAME(VK_ERROR_EXTENSION_NOT_PRESENT)
		SKV_NAME(VK_ERROR_LAYER_NOT_PRESENT)
		SKV_NAME(VK_ERROR_MEMORY_MAP_FAILED)
		SKV_NAME(VK_ERROR_DEVICE_LOST)
		SKV_NAME(VK_ERROR_INITIALIZATION_FAILED)
		SKV_NAME(VK_ERROR_OUT_OF_DEVICE_MEMORY)
		SKV_NAME(VK_ERROR_OUT_OF_HOST_MEMORY)
#undef SKV_NAME
	default:
		return "Unhandled VkResult";
	}
}

void __GFX_vk_error_check(VkResult result, const char* expression, const char* file, unsigned line)
{
	if (result != VK_SUCCESS)
		GFX_vk_handle_error(result, expression, file, line);
}

void GFX_vk_handle_error(VkResult result, const char* expression, const char* file, unsigned line)
{
	const char* name = string_VkResult(result);
	// Vulkan gives errors negative values and other statuses positive ones. VK_TIMEOUT, which is
	// 2, is logged as "signaled: 2 (VK_TIMEOUT)" and the caller carries on; VK_ERROR_DEVICE_LOST,
	// which is -4, goes on to the fatal part.
	if (result >= 0)
	{
		skyvane_log_write(LOG_ERROR, "GFX/VK", "Vulkan call (%s) signaled: %d (%s)\n", expression,
			static_cast<int>(result), name);
		skyvane_log_flush();
		return;
	}
	skyvane_log_write(LOG_ERROR, "GFX/VK", "Encountered Vulkan error %s. Expression: %s. %s:%s", name, expression,
		file, std::to_string(line).c_str());
	// Flushed now because the process ends by abort, which need not write out buffered text, and
	// the steps below could themselves fail.
	skyvane_log_flush();
	GFX_enter_error_state();

	// The cast gives null when this thread has no current device or it is not a Vulkan one. The
	// statistics are then skipped, and the device loss path below has to accept null as well. A
	// lost device is not asked for statistics either.
	gfx_vk_logical_device* device = dynamic_cast<gfx_vk_logical_device*>(gfx_logical_device::get_tls_device());
	if (device && result != VK_ERROR_DEVICE_LOST)
	{
		device->dump_memory_stats();
		skyvane_log_flush();
	}

	switch (result)
	{
	// No case needs a break: every function called in this switch is declared noreturn, so control
	// cannot fall into the next case. Making one of them return would run the following handlers
	// too.
	case VK_ERROR_OUT_OF_HOST_MEMORY:
		GFX_vk_out_of_host_memory(result, expression, file, line);
	case VK_ERROR_OUT_OF_DEVICE_MEMORY:
		GFX_vk_out_of_device_memory(result, expression, file, line);
	case VK_ERROR_DEVICE_LOST:
		GFX_vk_device_loss(device, result, expression, file, line);
	default:
		critical_error(result, expression, file, line);
	}
}

void GFX_vk_out_of_host_memory(VkResult result, const char* expression, const char* file, unsigned line)
{
	critical_error(result, expression, file, line);
}

void GFX_vk_out_of_device_memory(VkResult result, const char* expression, const char* file, unsigned line)
{
	critical_error(result, expression, file, line);
}

void GFX_vk_device_loss(gfx_vk_logical_device* device, VkResult result, const char* expression, const char* file,
	unsigned line)
{
	// This call comes back only when no queue had checkpoints to show. The general device loss
	// alert below then takes over, so the user sees exactly one alert.
	if (device && device->records_checkpoints())
		GFX_vk_device_loss_with_diagnostics(device, result, expression, file, line);
	fatal(UTL_translate_string("Encountered Vulkan device loss error!"),
		UTL_translate_string("Skyvane cannot continue running and will now quit."), expression,
		UTL_translate_string("Please report this to Orrinth."), file, line);
}

void GFX_vk_device_loss_with_diagnostics(gfx_vk_logical_device* device, VkResult, const char*, const char* file,
	unsigned line)
{
	if (!GFX_vk_device_loss_handle_diagnostics(device))
		return;
	fatal(UTL_translate_string("Encountered a GPU crash!"),
		UTL_translate_string("Skyvane cannot continue running and will now quit."), "",
		UTL_translate_string("Please report this to Orrinth."), file, line);
}

bool GFX_vk_device_loss_handle_diagnostics(gfx_vk_logical_device* device)
{
	bool reported = false;
	for (const gfx_vk_queue* queue : device->get_vk_queues())
	{
		const gfx_vk_executing_checkpoints found = queue->get_executing_checkpoints_really_bad_dont_use();
		const int family = static_cast<int>(queue->get_family_index());
		if (found.empty())
		{
			skyvane_log_write(LOG_ERROR, "GFX", "No diagnostics for queue %i", family);
			continue;
		}
		reported = true;
		skyvane_log_write(LOG_ERROR, "GFX", "Diagnostics for queue %i:", family);
		// 0xFFFFFFFF marks a stage for which no checkpoint was found, so one missing end still
		// leaves a readable line.
		skyvane_log_write(LOG_ERROR, "GFX", "Top of pipe: %u, bottom of pipe: %u",
			found.top_of_pipe ? found.top_of_pipe->m_sequence : 0xFFFFFFFFu,
			found.bottom_of_pipe ? found.bottom_of_pipe->m_sequence : 0xFFFFFFFFu);
		for (const gfx_vk_checkpoint* checkpoint : found.between)
			skyvane_log_write(LOG_ERROR, "GFX", "%s", checkpoint->describe().c_str());
		skyvane_log_write(LOG_ERROR, "GFX", "-----------------------------");
	}
	return reported;
}

void GFX_vk_disable_errors() { ++t_error_suppression; }

// Must pair with a disable on the same thread. Two disables and one enable leave 1, still
// silenced; an enable without a disable leaves -1, which also reads as silenced because the query
// tests for non-zero.
void GFX_vk_enable_errors() { --t_error_suppression; }

bool GFX_vk_errors_disabled() { return t_error_suppression != 0; }
