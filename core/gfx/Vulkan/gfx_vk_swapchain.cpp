/*
 * Runs a window's presentation over a Vulkan swapchain. Acquiring performs a presentation still
 * queued, takes the current size, rebuilds the swapchain if flagged, waits for the next frame slot
 * and gets an image; presenting moves that image to the present layout, records the slot's event
 * and queues the presentation. Slots go round in order while the driver picks the image, so the
 * two numbers are unrelated. Setters and bad results just raise m_needs_rebuild, which the next
 * acquisition acts on. A slot with an image is freed once the GPU has set its event, so a
 * successful acquire has to be followed by present.
 */
#include "core/gfx/Vulkan/gfx_vk_swapchain.h"

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_event.h"
#include "core/gfx/Vulkan/gfx_vk_format_table.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_sync.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/log.h"

// Text that strtol can't read gives 0 and so 2, as negative numbers do; 4 stays 4 and 9 becomes 6.
// The swapchain makes this many slots in its constructor and keeps them through rebuilds.
int gfx_get_frames_in_flight()
{
	if (!cmdline.has_option("--gfx_frames_in_flight"))
		return 3;
	const int value = int(strtol(cmdline.get_option("--gfx_frames_in_flight").c_str(), nullptr, 10));
	if (value > 6)
		return 6;
	if (value < 3)
		return 2;
	return value;
}

// Scores count only against each other in sort_present_modes. A surface offering FIFO and
// immediate gets FIFO with vsync (5 against 0) and immediate without it (3 against 0). A score of
// 0 doesn't rule a mode out: if FIFO is the sole mode, it is used without vsync too.
int GFX_vk_present_mode_score(VkPresentModeKHR mode, bool vsync)
{
	switch (mode)
	{
	case VK_PRESENT_MODE_FIFO_KHR: return vsync ? 5 : 0;
	case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return vsync ? 3 : 0;
	case VK_PRESENT_MODE_MAILBOX_KHR: return vsync ? 2 : 5;
	case VK_PRESENT_MODE_IMMEDIATE_KHR: return vsync ? 0 : 3;
	default: return 0;
	}
}

// The surface's minimum wins over the wish: limits of 2 and 8 give 3 with vsync and 2 without,
// while limits of 4 and 8 give 4 either way. The driver may still make more images than asked for,
// so rebuild reads the real count back.
uint32_t GFX_vk_swapchain_image_count(uint32_t min_count, uint32_t max_count, bool vsync)
{
	return std::max(min_count, std::min(max_count, vsync ? 3u : 2u));
}

const char* GFX_vk_present_mode_name(VkPresentModeKHR mode)
{
	switch (mode)
	{
	case VK_PRESENT_MODE_IMMEDIATE_KHR: return "VK_PRESENT_MODE_IMMEDIATE_KHR";
	case VK_PRESENT_MODE_MAILBOX_KHR: return "VK_PRESENT_MODE_MAILBOX_KHR";
	case VK_PRESENT_MODE_FIFO_KHR: return "VK_PRESENT_MODE_FIFO_KHR";
	case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return "VK_PRESENT_MODE_FIFO_RELAXED_KHR";
	case VK_PRESENT_MODE_SHARED_DEMAND_REFRESH_KHR: return "VK_PRESENT_MODE_SHARED_DEMAND_REFRESH_KHR";
	case VK_PRESENT_MODE_SHARED_CONTINUOUS_REFRESH_KHR: return "VK_PRESENT_MODE_SHARED_CONTINUOUS_REFRESH_KHR";
	default:
		// Compared by number, so this also builds with Vulkan headers that lack the enumerator.
		if (int(mode) == 1000361000)
			return "VK_PRESENT_MODE_FIFO_LATEST_READY_KHR";
		return "Unhandled VkPresentModeKHR";
	}
}

namespace {

// Joins the names of the set bits with a bar, so 0x3 gives the identity and the rotate-90 name. A
// name's place in the table is its bit number, so the order must follow the Vulkan flags from bit
// 0 to bit 8.
std::string transform_flags_text(VkSurfaceTransformFlagsKHR flags)
{
	static const char* const names[] = {"VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR",
		"VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR", "VK_SURFACE_TRANSFORM_ROTATE_180_BIT_KHR",
		"VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR", "VK_SURFACE_TRANSFORM_HORIZONTAL_MIRROR_BIT_KHR",
		"VK_SURFACE_TRANSFORM_HORIZONTAL_MIRROR_ROTATE_90_BIT_KHR",
		"VK_SURFACE_TRANSFORM_HORIZONTAL_MIRROR_ROTATE_180_BIT_KHR",
		"VK_SURFACE_TRANSFORM_HORIZONTAL_MIRROR_ROTATE_270_BIT_KHR", "VK_SURFACE_TRANSFORM_INHERIT_BIT_KHR"};
	std::string text;
	for (unsigned bit = 0; bit < 9; ++bit)
		if (flags & (1u << bit))
		{
			if (!text.empty())
				text += "|";
			text += names[bit];
		}
	return text.empty() ? "VkSurfaceTransformFlagsKHR(0)" : text;
}

} // namespace

// ---------------------------------------------------------------------------------------------

gfx_vk_swapchain_acquired_image::gfx_vk_swapchain_acquired_image(gfx_vk_logical_device* device)
	: m_device(device->get_device())
{
	VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
	GFX_VK_CHECK(vkCreateSemaphore(m_device, &semaphore, nullptr, &m_image_available));
	GFX_VK_CHECK(vkCreateSemaphore(m_device, &semaphore, nullptr, &m_render_finished));
	m_event = device->create_event("Swapchain event");
}

gfx_vk_swapchain_acquired_image::~gfx_vk_swapchain_acquired_image()
{
	vkDestroySemaphore(m_device, m_image_available, nullptr);
	vkDestroySemaphore(m_device, m_render_finished, nullptr);
}

// A slot without an image is free at once, which covers the first round, when no event has been
// recorded yet. Otherwise the event that present recorded is polled; while it is unset the slot
// stays as it is, and the call can be repeated.
bool gfx_vk_swapchain_acquired_image::try_reset()
{
	if (m_image_index == k_no_image)
		return true;
	if (!m_event->is_set())
		return false;
	// Without this the slot's next frame would find the old signal and count as finished too
	// early.
	m_event->reset();
	m_image_index = k_no_image;
	return true;
}

void gfx_vk_swapchain_acquired_image::reset()
{
	if (m_image_index == k_no_image)
		return;
	while (!m_event->wait_until_set(100))
	{
	}
	m_event->reset();
	m_image_index = k_no_image;
}

// ---------------------------------------------------------------------------------------------

gfx_vk_swapchain_attachment::gfx_vk_swapchain_attachment(gfx_vk_logical_device* device,
	const gfx_texture_desc& desc, const std::vector<VkImage>& images)
	: gfx_vk_framebuffer_attachment(device, "Swapchain attachment", type_swapchain, desc, gfx_sampler_desc{}),
	  m_image_count(uint32_t(images.size()))
{
	// Each wrapper starts with one reference, which the destructor gives back. The VkImages
	// themselves belong to the swapchain and go with it.
	for (size_t i = 0; i < images.size(); ++i)
		m_images.push_back(new gfx_vk_image(device, "Swapchain Attachment (" + std::to_string(i) + ")", desc, this,
			images[i], VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED, false));
	// The memory reports count the swapchain by this size.
	const uint64_t image_bytes =
		gfx_texture_get_bytes_per_image(GFX_vk_get_fmt_info(desc.format), uint32_t(desc.width), uint32_t(desc.height));
	set_size(image_bytes * m_image_count);
}

gfx_vk_swapchain_attachment::~gfx_vk_swapchain_attachment()
{
	for (gfx_vk_image* image : m_images)
		image->release();
}

void* gfx_vk_swapchain_attachment::get_shared_data()
{
	GFX_ABORT("Swapchain attachments don't support image sharing");
	return nullptr;
}

// The index is not checked and must be below get_swapchain_image_count. The empty component
// mapping is Vulkan's identity swizzle. Nothing here keeps the view, so the caller has to destroy
// it.
VkImageView gfx_vk_swapchain_attachment::create_image_view(uint32_t image_index, uint32_t base_mip,
	uint32_t mip_count, uint32_t base_layer, uint32_t layer_count)
{
	gfx_vk_image* image = m_images[image_index];
	return GFX_vk_create_image_view(m_vk_device->get_device(), image->get_image(), image->get_aspect(),
		image->get_desc(), VkComponentMapping{}, base_layer, layer_count, base_mip, mip_count);
}

// ---------------------------------------------------------------------------------------------

gfx_vk_swapchain::gfx_vk_swapchain(gfx_vk_logical_device* device, gfx_window_style style, VkSurfaceKHR surface,
	VkSurfaceFormatKHR format, VkExtent2D extent, bool wants_vsync)
	: m_extent(extent), m_vk_device(device), m_device(device->get_device()),
	  m_physical_device(device->get_vk_physical_device()->get_device()), m_style(style), m_surface(surface),
	  m_format(format), m_wants_vsync(wants_vsync)
{
	const int frames = gfx_get_frames_in_flight();
	for (int i = 0; i < frames; ++i)
		m_frames.push_back(new gfx_vk_swapchain_acquired_image(device));
	// Comes before rebuild because it may replace m_pre_transform, which goes into the create
	// info.
	read_and_validate_surface_caps();
	rebuild();
}

gfx_vk_swapchain::~gfx_vk_swapchain()
{
	for (gfx_vk_swapchain_acquired_image* frame : m_frames)
		delete frame;
	// The attachment's wrappers refer to the swapchain's images, so they are let go before the
	// swapchain takes those images with it.
	m_attachment.reset();
	if (m_swapchain)
		vkDestroySwapchainKHR(m_device, m_swapchain, nullptr);
}

void gfx_vk_swapchain::sort_present_modes(std::vector<VkPresentModeKHR>& modes, bool vsync)
{
	std::sort(modes.begin(), modes.end(), [vsync](VkPresentModeKHR a, VkPresentModeKHR b) {
		return GFX_vk_present_mode_score(a, vsync) > GFX_vk_present_mode_score(b, vsync);
	});
}

// The first call gets the count and the second fills the list. The list is then cut to the second
// count, since leftover FIFO filler would look like supported modes. The order depends on the
// vsync wish at this moment, so rebuild reads the modes again.
void gfx_vk_swapchain::read_available_modes()
{
	uint32_t count = 0;
	vkGetPhysicalDeviceSurfacePresentModesKHR(m_physical_device, m_surface, &count, nullptr);
	m_present_modes.assign(count, VK_PRESENT_MODE_FIFO_KHR);
	vkGetPhysicalDeviceSurfacePresentModesKHR(m_physical_device, m_surface, &count, m_present_modes.data());
	m_present_modes.resize(count);
	sort_present_modes(m_present_modes, m_wants_vsync);
}

void gfx_vk_swapchain::read_and_validate_surface_caps()
{
	GFX_VK_CHECK(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_physical_device, m_surface, &m_capabilities));
	if (m_capabilities.maxImageCount < m_capabilities.minImageCount)
		m_capabilities.maxImageCount = m_capabilities.minImageCount;
	skyvane_log_write(LOG_INFO, "GFX/VK", "Surface %p:", (void*)m_surface);
	skyvane_log_write(LOG_INFO, "GFX/VK", "\tminImageCount %i:", int(m_capabilities.minImageCount));
	skyvane_log_write(LOG_INFO, "GFX/VK", "\tmaxImageCount %i:", int(m_capabilities.maxImageCount));
	skyvane_log_write(LOG_INFO, "GFX/VK", "\tsupportedUsageFlags %x:", unsigned(m_capabilities.supportedUsageFlags));
	skyvane_log_write(LOG_INFO, "GFX/VK", "\tsupportedTransforms: %s",
		transform_flags_text(m_capabilities.supportedTransforms).c_str());
	skyvane_log_write(LOG_INFO, "GFX/VK", "\tcurrentTransform: %s",
		transform_flags_text(m_capabilities.currentTransform).c_str());
	skyvane_log_write(LOG_INFO, "GFX/VK", "\tsupported modes:");
	read_available_modes();
	for (VkPresentModeKHR mode : m_present_modes)
		skyvane_log_write(LOG_INFO, "GFX/VK", "\t\t%s:", GFX_vk_present_mode_name(mode));
	GFX_ASSERT_MSG((m_capabilities.supportedUsageFlags & m_usage_flags) == m_usage_flags,
		"Swapchain doesn't support required usage flags!");
	GFX_ASSERT_MSG(m_capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR,
		"Swapchain doesn't support opaque alpha mode");
	// Identity is the default. Where the surface lacks it, the current transform is a value that
	// swapchain creation accepts, but nothing here turns the rendering to match, hence the logged
	// error.
	if (!(m_capabilities.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR))
	{
		m_pre_transform = m_capabilities.currentTransform;
		skyvane_log_write(LOG_ERROR, "GFX/VK", "\tSwapchain doesn't support transformation - display will be incorrect.");
	}
}

// Limits and modes are read afresh, as they can change with the window. The early returns leave
// the old swapchain, its attachment and m_extent as they were. On success m_extent becomes the
// clamped size: a wish of 5000 with a limit of 3840 is stored as 3840.
void gfx_vk_swapchain::rebuild()
{
	GFX_VK_CHECK(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_physical_device, m_surface, &m_capabilities));
	const uint32_t width = std::max(m_capabilities.minImageExtent.width,
		std::min(m_extent.width, m_capabilities.maxImageExtent.width));
	const uint32_t height = std::max(m_capabilities.minImageExtent.height,
		std::min(m_extent.height, m_capabilities.maxImageExtent.height));
	// A minimised window keeps the old swapchain; so does one dimension at zero, which is no valid
	// swapchain extent.
	if (width == 0 || height == 0)
		return;
	uint32_t max_count = m_capabilities.maxImageCount;
	if (max_count < m_capabilities.minImageCount)
		max_count = m_capabilities.minImageCount;
	const uint32_t image_count = GFX_vk_swapchain_image_count(m_capabilities.minImageCount, max_count, m_wants_vsync);
	read_available_modes();
	if (m_present_modes.empty())
		return;

	VkSwapchainCreateInfoKHR swapchain{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
	swapchain.surface = m_surface;
	swapchain.minImageCount = image_count;
	swapchain.imageFormat = m_format.format;
	swapchain.imageColorSpace = m_format.colorSpace;
	swapchain.imageExtent = {width, height};
	swapchain.imageArrayLayers = 1;
	swapchain.imageUsage = m_usage_flags;
	swapchain.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
	swapchain.preTransform = m_pre_transform;
	swapchain.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
	swapchain.presentMode = m_present_modes.front();
	swapchain.clipped = VK_TRUE;
	// Naming the old swapchain retires it and lets the driver reuse its resources. It still has to
	// be destroyed below, and it is null on the first build.
	swapchain.oldSwapchain = m_swapchain;
	const VkSwapchainKHR old = m_swapchain;
	GFX_VK_CHECK(vkCreateSwapchainKHR(m_device, &swapchain, nullptr, &m_swapchain));
	if (old)
	{
		// Submitted frames may still use the old images, so the device has to be idle before their
		// swapchain is destroyed.
		GFX_VK_CHECK(vkDeviceWaitIdle(m_device));
		skyvane_log_write(LOG_INFO, "GFX/VK", "Destroying old swapchain for %p", (void*)this);
		vkDestroySwapchainKHR(m_device, old, nullptr);
	}

	uint32_t count = 0;
	vkGetSwapchainImagesKHR(m_device, m_swapchain, &count, nullptr);
	std::vector<VkImage> images(count);
	vkGetSwapchainImagesKHR(m_device, m_swapchain, &count, images.data());
	images.resize(count);
	skyvane_log_write(LOG_INFO, "GFX/VK", "Created swapchain for %p with size { %ix%ix%i }. Mode: %s", (void*)this,
		int(width), int(height), int(count), GFX_vk_present_mode_name(m_present_modes.front()));

	gfx_texture_desc desc;
	desc.type = gfx_texture_type_2d;
	const gfx_vk_texture_format_info* info = GFX_vk_get_fmt_info_from_vulkan(m_format.format);
	desc.format = info ? info->format : gfx_render_surface_format::none;
	desc.usage = gfx_texusage_render_target;
	desc.width = int32_t(width);
	desc.height = int32_t(height);
	// The handle drops the previous attachment here, so a pointer from get_attachment must not be
	// kept across a rebuild.
	m_attachment = gfx_object_handle<gfx_vk_swapchain_attachment>::adopt(
		new gfx_vk_swapchain_attachment(m_vk_device, desc, images));
	m_extent = {width, height};
	m_needs_rebuild = false;
}

void gfx_vk_swapchain::rebuild_if_needed()
{
	if (!m_needs_rebuild)
		return;
	rebuild();
	// Cleared even when rebuild returned early, so a minimised window doesn't retry on every
	// frame. Its next real size differs from the stored zero extent, and update_size raises the
	// flag again.
	m_needs_rebuild = false;
}

void gfx_vk_swapchain::update_size(VkExtent2D extent)
{
	if (extent.width == m_extent.width && extent.height == m_extent.height)
		return;
	m_extent = extent;
	m_needs_rebuild = true;
}

// Takes effect at the next acquisition, where rebuild sorts the modes anew and may ask for another
// number of images.
void gfx_vk_swapchain::set_wants_vsync(bool vsync)
{
	if (vsync == m_wants_vsync)
		return;
	m_wants_vsync = vsync;
	m_needs_rebuild = true;
}

void gfx_vk_swapchain::set_style(gfx_window_style style)
{
	if (style == m_style)
		return;
	m_style = style;
	m_needs_rebuild = true;
}

void gfx_vk_swapchain::wait_for_slot(gfx_vk_swapchain_acquired_image* slot)
{
	// Keep the device's asynchronous work going while the slot's frame is still on the GPU.
	while (!slot->try_reset())
	{
		m_vk_device->flush_async_work();
		std::this_thread::yield();
	}
}

gfx_vk_swapchain_acquired_image* gfx_vk_swapchain::acquire_image()
{
	// Neither exists until a rebuild has got through, for example when the window began with a
	// zero extent.
	if (!m_swapchain || !m_attachment)
		return nullptr;
	gfx_vk_swapchain_acquired_image* slot = m_frames[m_next_frame];
	wait_for_slot(slot);
	uint32_t index = 0;
	const VkResult result =
		vkAcquireNextImageKHR(m_device, m_swapchain, UINT64_MAX, slot->get_image_available(), VK_NULL_HANDLE, &index);
	// Negative results are Vulkan errors, such as an out-of-date swapchain. m_next_frame is not
	// advanced and the slot still holds no image, so a retry finds the same slot free.
	if (result < 0)
	{
		m_needs_rebuild = true;
		return nullptr;
	}
	// A suboptimal image can still be drawn and presented, so the frame goes on and the rebuild
	// waits for the next acquisition. The report flag allows one such rebuild until a presentation
	// succeeds; a surface that stays suboptimal would otherwise be rebuilt every frame.
	if (result == VK_SUBOPTIMAL_KHR && !m_suboptimal_reported)
	{
		skyvane_log_write(LOG_INFO, "GFX/VK", "Swapchain %p is suboptimal after acquire", (void*)this);
		m_needs_rebuild = true;
		m_suboptimal_reported = true;
	}
	// With 3 slots this runs 0, 1, 2, 0. The image index set below is the driver's choice and
	// decides what get_image_object returns.
	m_next_frame = (m_next_frame + 1) % uint32_t(m_frames.size());
	m_attachment->set_active_image(index);
	slot->set_image_index(index);
	return slot;
}

// Shares m_suboptimal_reported with acquire_image: whichever sees the state first asks for the
// rebuild, and only VK_SUCCESS here arms the report again. An out-of-date result asks for a
// rebuild regardless of that flag.
void gfx_vk_swapchain::finish_present_with_result(VkResult result)
{
	if (result == VK_ERROR_OUT_OF_DATE_KHR)
		m_needs_rebuild = true;
	else if (result == VK_SUBOPTIMAL_KHR)
	{
		if (!m_suboptimal_reported)
		{
			skyvane_log_write(LOG_INFO, "GFX/VK", "Swapchain %p is suboptimal after present", (void*)this);
			m_needs_rebuild = true;
			m_suboptimal_reported = true;
		}
	}
	else if (result == VK_SUCCESS)
		m_suboptimal_reported = false;
	else
		GFX_VK_CHECK(result);
}

// ---------------------------------------------------------------------------------------------

gfx_vk_surface::~gfx_vk_surface()
{
	// Runs after the derived destructor. A window that destroys its VkSurfaceKHR there must
	// already have called destroy_swapchain, and this call then does nothing.
	destroy_swapchain();
}

void gfx_vk_surface::destroy_swapchain()
{
	if (!m_swapchain)
		return;
	// A queued presentation holds the swapchain pointer and a continuation that writes m_acquired,
	// so it is performed while both are still valid.
	gfx_vk_queue* queue = m_vk_device->get_presentation_queue();
	if (queue && queue->has_queued_presentations_for_swapchain(m_swapchain))
		queue->perform_presentations();
	__GFX_vk_error_check(vkDeviceWaitIdle(m_vk_device->get_device()), "vkDeviceWaitIdle(m_device->get_device())",
		__FILE__, __LINE__);
	delete m_swapchain;
	m_swapchain = nullptr;
	m_acquired = nullptr;
}

// The old pointer is overwritten, so destroy_swapchain has to come before a second call. The size
// is asked from the pure virtual get_extent, which rules out a call from this class's constructor.
void gfx_vk_surface::create_swapchain(gfx_window_style style, VkSurfaceKHR surface, VkSurfaceFormatKHR format,
	bool vsync)
{
	m_swapchain = new gfx_vk_swapchain(m_vk_device, style, surface, format, get_extent(), vsync);
}

void gfx_vk_surface::acquire(gfx_vk_command_buffer* cb)
{
	gfx_vk_queue* queue = m_vk_device->get_presentation_queue();
	// The continuation of a presentation left from the last frame clears m_acquired. Performed any
	// later, it could drop the slot acquired below.
	if (queue && queue->has_queued_presentations_for_swapchain(m_swapchain))
		queue->perform_presentations();
	m_swapchain->update_size(get_extent());
	m_swapchain->rebuild_if_needed();
	m_acquired = m_swapchain->acquire_image();
	if (!m_acquired)
	{
		// A failed acquisition flags the swapchain, so one rebuild and one retry follow at once.
		// If that fails too, m_acquired stays null, nothing is recorded and present skips the
		// frame.
		m_swapchain->rebuild_if_needed();
		m_acquired = m_swapchain->acquire_image();
		if (!m_acquired)
			return;
	}
	cb->add_wait_semaphore(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, m_acquired->get_image_available());
	VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
	// With an undefined old layout Vulkan may drop the former contents, so the frame has to draw
	// every pixel it wants shown.
	barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
	barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
	barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
	barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
	gfx_vk_image* image = m_swapchain->get_attachment()->get_image_object();
	barrier.image = image->get_image();
	barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
	cb->encode_pipeline_barrier(VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
		barrier);
	// The image is in this layout after the barrier: tracked as undefined, the next transition
	// would name a wrong old layout.
	image->assume_transition(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}

void gfx_vk_surface::present(gfx_vk_command_buffer* cb)
{
	if (!m_acquired)
		return;
	gfx_vk_queue* generic = m_vk_device->get_generic_queue();
	gfx_vk_queue* queue = m_vk_device->get_presentation_queue();
	// Every device that found its queues has one; should none be set, the generic queue presents
	// rather than a null queue being followed.
	if (!queue)
		queue = generic;
	gfx_vk_image* image = m_swapchain->get_attachment()->get_image_object();
	VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
	barrier.oldLayout = image->get_layout();
	barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
	barrier.image = image->get_image();
	barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
	// Equal family indices mean no ownership transfer, so on a shared queue this is a plain layout
	// change. With a presentation queue of its own this is the releasing half, and
	// record_ownership_acquisition records the acquiring half with the same two families.
	if (queue == generic)
	{
		barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
		barrier.srcQueueFamilyIndex = 0;
		barrier.dstQueueFamilyIndex = 0;
	}
	else
	{
		barrier.srcQueueFamilyIndex = generic->get_queue_family_index();
		barrier.dstQueueFamilyIndex = queue->get_queue_family_index();
	}
	cb->encode_pipeline_barrier(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
		barrier);
	// The event command goes straight into the raw command buffer, so pending barriers are written
	// out ahead of it. Once the GPU has set the event, try_reset can free the slot.
	cb->flush_barriers();
	vkCmdSetEvent(cb->get_command_buffer(), static_cast<gfx_vk_event*>(m_acquired->get_event())->get_event(),
		VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
	std::function<void()> submit_first;
	// The presentation waits for render_finished, so the last command buffer to touch the image
	// signals it: this one on a shared queue, otherwise the "Present" one.
	if (queue == generic)
		cb->add_signal_semaphore(m_acquired->get_render_finished());
	else
		submit_first = record_ownership_acquisition(cb, generic, queue, image->get_image());
	image->reset_to_undefined_layout();
	if (gfx_image_delegate* delegate = image->get_delegate())
		delegate->image_did_change_layout(VK_IMAGE_LAYOUT_UNDEFINED);
	// m_acquired stays set until the continuation runs, which needs this surface alive;
	// destroy_swapchain performs the queued presentation for that reason.
	queue->queue_presentation(m_swapchain, m_acquired->get_image_index(), m_acquired->get_render_finished(),
		UTL_make_continuation(ctx_inline, [this] { m_acquired = nullptr; }), std::move(submit_first));
}

std::function<void()> gfx_vk_surface::record_ownership_acquisition(gfx_vk_command_buffer* cb, gfx_vk_queue* generic,
	gfx_vk_queue* queue, VkImage image)
{
	// The acquiring half must not start before the window's command buffer released the image,
	// and is submitted after it at the presentation: a timeline value the window's command
	// buffer signals orders the two whatever the order they reach the queues in.
	if (!m_handoff)
		m_handoff = m_vk_device->create_timeline_semaphore("Present handoff");
	const uint64_t value = cb->semaphore_signal(m_handoff.get());

	auto present = gfx_object_handle<gfx_vk_command_buffer>::adopt(
		static_cast<gfx_vk_command_buffer*>(m_vk_device->create_command_buffer(queue, "Present").detach()));
	present->begin();
	VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
	barrier.oldLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
	barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
	barrier.srcQueueFamilyIndex = generic->get_queue_family_index();
	barrier.dstQueueFamilyIndex = queue->get_queue_family_index();
	barrier.image = image;
	barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
	present->encode_pipeline_barrier(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, barrier);
	present->flush_barriers();
	present->end();
	present->semaphore_wait(m_handoff.get(), value);
	present->add_signal_semaphore(m_acquired->get_render_finished());
	// The lambda's copy of the handle keeps the command buffer alive until it is submitted.
	return [present]() { present->submit(true); };
}

// Gives back the queue that was set before. Surfaces ask for the queue in each acquire and
// present, so the new one is picked up there.
gfx_vk_queue* gfx_vk_logical_device::set_presentation_queue(gfx_vk_queue* queue)
{
	return std::exchange(m_presentation_queue, queue);
}
