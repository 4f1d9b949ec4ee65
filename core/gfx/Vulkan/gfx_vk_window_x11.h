#pragma once
// An X11 window that is at the same time a Vulkan presentation surface.
#include "core/gfx/Vulkan/gfx_vk_swapchain.h"
#include "core/gfx/gfx_window_x11.h"

class gfx_vk_window_x11 : public gfx_window_x11, public gfx_vk_surface
{
public:
	// The events every window listens to: keys, buttons, motion, visibility, structure and focus.
	static constexpr long k_event_mask = 0x2B204F;

	gfx_vk_window_x11(gfx_vk_logical_device* device, int x, int y, int width, int height, int min_width,
		int min_height, int max_width, int max_height, gfx_window_style style, const char* title);
	~gfx_vk_window_x11() override;

	void create_surface(VkSurfaceKHR& surface);
	void set_vsync(int interval) override;
	gfx_framebuffer_attachment* get_color_attachment() override;
	void enable_events() override;
	void disable_events() override;
	VkExtent2D get_extent() override;

	VkSurfaceKHR get_surface() const { return m_surface; }

private:
	VkSurfaceKHR m_surface = VK_NULL_HANDLE;
};
