#pragma once
// Presentation: a window's surface owns one swapchain, acquires its next image at the start of
// the window's frame and queues the finished image on the presentation queue at its end. The
// swapchain is rebuilt lazily, at the next acquisition, when the size, the vsync wish or the
// presentation engine asks for it.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/gfx_sync.h"
#include "core/gfx/gfx_window.h"

class gfx_event;
class gfx_vk_command_buffer;
class gfx_vk_image;
class gfx_vk_logical_device;

// 3 without "--gfx_frames_in_flight"; otherwise its value clamped to 2..6 (below 3 gives 2).
int gfx_get_frames_in_flight();
// The preference of a present mode: higher is better.
int GFX_vk_present_mode_score(VkPresentModeKHR mode, bool vsync);
// max(min, min(max, 3 with vsync or 2 without)); max is already raised to min.
uint32_t GFX_vk_swapchain_image_count(uint32_t min_count, uint32_t max_count, bool vsync);
const char* GFX_vk_present_mode_name(VkPresentModeKHR mode);

// One frame in flight: the acquisition's semaphore, the render's semaphore and the event the GPU
// sets when the frame's command buffer is done.
class gfx_vk_swapchain_acquired_image
{
public:
	static constexpr uint32_t k_no_image = 0xFFFFFFFF;

	explicit gfx_vk_swapchain_acquired_image(gfx_vk_logical_device* device);
	~gfx_vk_swapchain_acquired_image();
	gfx_vk_swapchain_acquired_image(const gfx_vk_swapchain_acquired_image&) = delete;
	gfx_vk_swapchain_acquired_image& operator=(const gfx_vk_swapchain_acquired_image&) = delete;

	// True when the slot is free or its frame finished (then it is freed).
	bool try_reset();
	// Waits for the slot's frame to finish and frees it.
	void reset();
	void set_image_index(uint32_t index) { m_image_index = index; }
	uint32_t get_image_index() const { return m_image_index; }
	VkSemaphore get_image_available() const { return m_image_available; }
	VkSemaphore get_render_finished() const { return m_render_finished; }
	gfx_event* get_event() const { return m_event.get(); }

private:
	VkDevice m_device;
	VkSemaphore m_image_available = VK_NULL_HANDLE;
	VkSemaphore m_render_finished = VK_NULL_HANDLE;
	gfx_object_handle<gfx_event> m_event;
	uint32_t m_image_index = k_no_image;
};

// The render target over the swapchain's images, one of them active at a time.
class gfx_vk_swapchain_attachment : public gfx_vk_framebuffer_attachment
{
public:
	gfx_vk_swapchain_attachment(gfx_vk_logical_device* device, const gfx_texture_desc& desc,
		const std::vector<VkImage>& images);
	~gfx_vk_swapchain_attachment() override;

	bool has_storage() const override { return true; }
	void* get_shared_data() override;
	gfx_vk_image* get_image_object() const override { return m_images[m_active_image_index]; }
	uint32_t get_swapchain_image_count() const override { return m_image_count; }
	uint32_t get_active_image_index() const override { return m_active_image_index; }
	gfx_vk_image* get_swapchain_image(uint32_t index) const override { return m_images[index]; }

	void set_active_image(uint32_t index) { m_active_image_index = index; }
	VkImageView create_image_view(uint32_t image_index, uint32_t base_mip, uint32_t mip_count, uint32_t base_layer,
		uint32_t layer_count);

private:
	uint32_t m_active_image_index = 0;
	uint32_t m_image_count = 0;
	std::vector<gfx_vk_image*> m_images;
};

class gfx_vk_swapchain : public gfx_vk_presentation_target
{
public:
	gfx_vk_swapchain(gfx_vk_logical_device* device, gfx_window_style style, VkSurfaceKHR surface,
		VkSurfaceFormatKHR format, VkExtent2D extent, bool wants_vsync);
	~gfx_vk_swapchain() override;
	gfx_vk_swapchain(const gfx_vk_swapchain&) = delete;
	gfx_vk_swapchain& operator=(const gfx_vk_swapchain&) = delete;

	// Waits for the next frame slot and acquires an image into it; null when none was acquired.
	gfx_vk_swapchain_acquired_image* acquire_image();
	void rebuild();
	void rebuild_if_needed();
	void update_size(VkExtent2D extent);
	void set_wants_vsync(bool vsync);
	void set_style(gfx_window_style style);
	void invalidate() { m_needs_rebuild = true; }
	void read_available_modes();
	void read_and_validate_surface_caps();

	VkSwapchainKHR get_vk_swapchain() const override { return m_swapchain; }
	void finish_present_with_result(VkResult result) override;

	VkExtent2D get_extent() const { return m_extent; }
	gfx_vk_swapchain_attachment* get_attachment() const { return m_attachment.get(); }
	const std::vector<VkPresentModeKHR>& get_present_modes() const { return m_present_modes; }
	size_t get_frame_slot_count() const { return m_frames.size(); }
	bool needs_rebuild() const { return m_needs_rebuild; }
	bool suboptimal_reported() const { return m_suboptimal_reported; }

	// Sorts by preference, best first.
	static void sort_present_modes(std::vector<VkPresentModeKHR>& modes, bool vsync);

private:
	// The device's asynchronous work while a frame slot is still busy.
	void wait_for_slot(gfx_vk_swapchain_acquired_image* slot);

	VkExtent2D m_extent;
	gfx_vk_logical_device* m_vk_device;
	VkDevice m_device;
	VkPhysicalDevice m_physical_device;
	gfx_window_style m_style;
	VkSurfaceKHR m_surface;
	VkSurfaceFormatKHR m_format;
	std::vector<VkPresentModeKHR> m_present_modes;
	VkSurfaceCapabilitiesKHR m_capabilities{};
	VkSurfaceTransformFlagBitsKHR m_pre_transform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
	VkImageUsageFlags m_usage_flags =
		VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
	VkSwapchainKHR m_swapchain = VK_NULL_HANDLE;
	gfx_object_handle<gfx_vk_swapchain_attachment> m_attachment;
	std::vector<gfx_vk_swapchain_acquired_image*> m_frames;
	uint32_t m_next_frame = 0;
	bool m_wants_vsync;
	bool m_needs_rebuild = true;
	bool m_suboptimal_reported = false;
};

// The presentation half of a window.
class gfx_vk_surface
{
public:
	explicit gfx_vk_surface(gfx_vk_logical_device* device) : m_vk_device(device) {}
	virtual ~gfx_vk_surface();

	virtual VkExtent2D get_extent() = 0;

	void create_swapchain(gfx_window_style style, VkSurfaceKHR surface, VkSurfaceFormatKHR format, bool vsync);
	// Acquires this frame's image and records its wait and transition; holds none when none came.
	void acquire(gfx_vk_command_buffer* cb);
	// Records the move to presentation and queues it; nothing without a held image.
	void present(gfx_vk_command_buffer* cb);

	gfx_vk_swapchain* get_swapchain() const { return m_swapchain; }
	gfx_vk_swapchain_acquired_image* get_acquired_image() const { return m_acquired; }

protected:
	// Records the "Present" command buffer that takes the image over on a presentation queue of
	// its own; returns its submission, which must follow the window's command buffer's.
	std::function<void()> record_ownership_acquisition(gfx_vk_command_buffer* cb, gfx_vk_queue* generic,
		gfx_vk_queue* queue, VkImage image);

	// Performs a pending presentation of this swapchain, waits for the device and drops the
	// swapchain (the window destroys the VkSurfaceKHR after this).
	void destroy_swapchain();

	gfx_vk_swapchain* m_swapchain = nullptr;
	gfx_vk_swapchain_acquired_image* m_acquired = nullptr;
	gfx_vk_logical_device* m_vk_device;
	// With a presentation queue of its own: the window's command buffer signals the next value,
	// the "Present" command buffer waits for it. Made on first use.
	gfx_object_handle<gfx_timeline_semaphore> m_handoff;
};
