#pragma once
// Counts the image, image-view and buffer destructions that go through volk while it lives,
// passing each call on to the driver. One at a time per process.
#include <atomic>

#include "core/gfx/Vulkan/gfx_vk.h"

namespace skv_test {

class vk_destroy_counter
{
public:
	vk_destroy_counter()
	{
		images = views = buffers = 0;
		s_image = vkDestroyImage;
		s_view = vkDestroyImageView;
		s_buffer = vkDestroyBuffer;
		vkDestroyImage = &count_image;
		vkDestroyImageView = &count_view;
		vkDestroyBuffer = &count_buffer;
	}
	~vk_destroy_counter()
	{
		vkDestroyImage = s_image;
		vkDestroyImageView = s_view;
		vkDestroyBuffer = s_buffer;
	}
	vk_destroy_counter(const vk_destroy_counter&) = delete;
	vk_destroy_counter& operator=(const vk_destroy_counter&) = delete;

	static inline std::atomic<int> images{0};
	static inline std::atomic<int> views{0};
	static inline std::atomic<int> buffers{0};

private:
	static void VKAPI_PTR count_image(VkDevice d, VkImage h, const VkAllocationCallbacks* a)
	{
		if (h)
			++images;
		s_image(d, h, a);
	}
	static void VKAPI_PTR count_view(VkDevice d, VkImageView h, const VkAllocationCallbacks* a)
	{
		if (h)
			++views;
		s_view(d, h, a);
	}
	static void VKAPI_PTR count_buffer(VkDevice d, VkBuffer h, const VkAllocationCallbacks* a)
	{
		if (h)
			++buffers;
		s_buffer(d, h, a);
	}

	static inline PFN_vkDestroyImage s_image = nullptr;
	static inline PFN_vkDestroyImageView s_view = nullptr;
	static inline PFN_vkDestroyBuffer s_buffer = nullptr;
};

} // namespace skv_test
