#pragma once
// The one way into Vulkan: volk's function pointers over the Xlib platform headers, the result
// values newer than the installed headers, and the checked-call macro.
#include <volk.h>

// Results the installed headers do not know yet; the name tables cover them.
#if VK_HEADER_VERSION < 246
inline constexpr VkResult VK_INCOMPATIBLE_SHADER_BINARY_EXT = static_cast<VkResult>(1000482000);
#endif
#if VK_HEADER_VERSION < 274
inline constexpr VkResult VK_ERROR_INVALID_VIDEO_STD_PARAMETERS_KHR = static_cast<VkResult>(-1000299000);
#endif
#if VK_HEADER_VERSION < 296
inline constexpr VkResult VK_PIPELINE_BINARY_MISSING_KHR = static_cast<VkResult>(1000483000);
inline constexpr VkResult VK_ERROR_NOT_ENOUGH_SPACE_KHR = static_cast<VkResult>(-1000483000);
#endif
#if VK_HEADER_VERSION < 303
inline constexpr VkResult VK_ERROR_NOT_PERMITTED = static_cast<VkResult>(-1000174001);
#endif

void __GFX_vk_error_check(VkResult result, const char* expression, const char* file, unsigned line);

// Checks a call's result; the call's source text goes into the log and the alert.
#define GFX_VK_CHECK(call) __GFX_vk_error_check((call), #call, __FILE__, __LINE__)
