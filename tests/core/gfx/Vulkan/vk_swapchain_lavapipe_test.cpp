// X11 windows, their surfaces and swapchains on Mesa's software driver under validation: the
// first frame reaches the X server, resizes rebuild lazily, presentation results steer rebuilds.
#include <algorithm>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_event.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_storage_provider.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_window_x11.h"
#include "core/thread/UTL_runloop.h"
#include "core/gfx/gfx_window_init.h"
#include "kit/death.h"
#include "kit/frame_loop.h"
#include "vk_breadcrumbs.h"
#include "vk_device_test.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Tests open windows with make_window, draw with frame and read the result back from the X server
// with presented_pixel. To observe or alter driver calls they swap Vulkan's global function
// pointers: the real one is saved first, because the hooks that forward call through it, and is
// put back afterwards unless the swap happens in a death test's child.
class VkSwapchain : public skv_test::vk_window_test
{
protected:
	void SetUp() override
	{
		vk_window_test::SetUp();
		if (!device || HasFatalFailure())
			return;
	}

	void TearDown() override
	{
		// The windows go first, while the device that made them still exists. The base class is
		// torn down last.
		windows.clear();
		if (device)
		{
			// The pool is cleaned only once the GPU has finished, so nothing in flight still uses
			// what it holds.
			device->wait_idle();
			device->get_resource_pool()->clean_up();
		}
		vk_device_test::TearDown();
	}

	// The fixture keeps the owning handle in windows, so the returned pointer is good until that
	// vector is cleared. It is null, with a recorded failure, if the device made another kind of
	// window.
	gfx_vk_window_x11* make_window(int width = 64, int height = 48)
	{
		gfx_object_handle<gfx_window> w =
			device->create_window(0, 0, width, height, 0, 0, 0, 0, gfx_window_style_resizable, nullptr, "swapchain");
		auto* window = dynamic_cast<gfx_vk_window_x11*>(w.get());
		EXPECT_NE(window, nullptr);
		windows.push_back(std::move(w));
		return window;
	}

	// One frame of the window: acquire, clear the image, present, end the frame.
	void frame(gfx_vk_window_x11* window, float r, float g, float b)
	{
		auto cb = recording("window frame");
		window->acquire(cb.get());
		// An acquisition may give no image. The clear is then skipped, but the command buffer is
		// still submitted and the frame still ended.
		if (window->get_acquired_image())
			window->get_swapchain()->get_attachment()->get_image_object()->clear_image(cb.get(), r, g, b, 1,
				VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		// This goes in while the command buffer is still recording. The presentation itself is
		// only queued here and is performed by mark_end_of_frame.
		window->present(cb.get());
		cb->end();
		cb->submit(false);
		device->mark_end_of_frame();
	}

	uint32_t pixel(gfx_vk_window_x11* window, int x, int y)
	{
		// Two waits are needed: the first for the GPU to finish, the second for the X server to
		// work through the requests already sent.
		device->wait_idle();
		XSync(g_gfx_display, False);
		XImage* image = XGetImage(g_gfx_display, window->get_handle(), x, y, 1, 1, AllPlanes, ZPixmap);
		EXPECT_NE(image, nullptr);
		if (!image)
			return 0;
		// Only the low 24 bits are kept, so whatever the top byte holds cannot spoil a comparison
		// with a 0xRRGGBB value. A failed read returns 0, which equals black, so the colours
		// expected in these tests are never black.
		const uint32_t value = uint32_t(XGetPixel(image, 0, 0)) & 0xffffff;
		XDestroyImage(image);
		return value;
	}

	// The driver may hand a mailbox image to the X server from a thread of its own: give the
	// server a moment before reading the window.
	uint32_t presented_pixel(gfx_vk_window_x11* window, int x, int y, uint32_t expected)
	{
		uint32_t value = pixel(window, x, y);
		// The window is read once without waiting and then up to 300 times at 10 ms intervals,
		// about three seconds in all. The last value read is returned even if it is wrong, so the
		// caller's expectation prints the colour that was there.
		for (int i = 0; i < 300 && value != expected; ++i)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
			value = pixel(window, x, y);
		}
		return value;
	}

	long event_mask(gfx_vk_window_x11* window)
	{
		XWindowAttributes attributes{};
		XGetWindowAttributes(g_gfx_display, window->get_handle(), &attributes);
		// This is the mask chosen by this connection alone; events selected by other X clients do
		// not show in it.
		return attributes.your_event_mask;
	}

	std::vector<gfx_object_handle<gfx_window>> windows;
};

// Holds copies, because the arrays behind a VkSubmitInfo need only live as long as the call. A
// value belongs to the semaphore at the same index.
struct recorded_submit
{
	std::vector<VkCommandBuffer> command_buffers;
	std::vector<VkSemaphore> waits, signals;
	std::vector<uint64_t> wait_values, signal_values;
};
// Both lists grow in call order and outlive a test, so a test clears them before it installs the
// hooks.
std::vector<recorded_submit> g_submits;
std::vector<std::vector<VkSemaphore>> g_present_waits;
PFN_vkQueueSubmit s_real_submit;
PFN_vkQueuePresentKHR s_real_present;

VKAPI_ATTR VkResult VKAPI_CALL record_submit(VkQueue q, uint32_t count, const VkSubmitInfo* infos, VkFence fence)
{
	// One call can carry several batches; each becomes an entry of its own, so positions in
	// g_submits give the order of batches, not of calls.
	for (uint32_t i = 0; i < count; ++i)
	{
		const VkSubmitInfo& info = infos[i];
		recorded_submit r;
		r.command_buffers.assign(info.pCommandBuffers, info.pCommandBuffers + info.commandBufferCount);
		r.waits.assign(info.pWaitSemaphores, info.pWaitSemaphores + info.waitSemaphoreCount);
		r.signals.assign(info.pSignalSemaphores, info.pSignalSemaphores + info.signalSemaphoreCount);
		// Without a chained structure both value lists stay empty, and a test that needs them has
		// to check their size first.
		if (auto* t = static_cast<const VkTimelineSemaphoreSubmitInfo*>(info.pNext))
		{
			r.wait_values.assign(t->pWaitSemaphoreValues, t->pWaitSemaphoreValues + t->waitSemaphoreValueCount);
			r.signal_values.assign(t->pSignalSemaphoreValues, t->pSignalSemaphoreValues + t->signalSemaphoreValueCount);
		}
		g_submits.push_back(std::move(r));
	}
	return s_real_submit(q, count, infos, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL record_present(VkQueue q, const VkPresentInfoKHR* info)
{
	// One entry is added per call, however many swapchains it presents. Two windows in one call
	// with a semaphore each give an outer size of 1 and an inner size of 2.
	g_present_waits.emplace_back(info->pWaitSemaphores, info->pWaitSemaphores + info->waitSemaphoreCount);
	return s_real_present(q, info);
}

namespace {

// Fails without touching the device, with an error that vkDeviceWaitIdle is allowed to return.
VKAPI_ATTR VkResult VKAPI_CALL refuse_device_idle(VkDevice) { return VK_ERROR_OUT_OF_HOST_MEMORY; }

} // namespace

TEST_F(VkSwapchain, ARefusedIdleWaitAtSurfaceDestructionNamesItsCall)
{
	// The window is made inside the death statement, so only the child has it. The refusal is
	// installed after creation, so the first idle wait it can hit is one made while the window is
	// destroyed.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			make_window();
			vkDeviceWaitIdle = refuse_device_idle;
			windows.clear();
		},
		"Expression: vkDeviceWaitIdle\\(m_device->get_device\\(\\)\\)");
}

TEST_F(VkSwapchain, FirstFrameReachesTheWindow)
{
	gfx_vk_window_x11* window = make_window();
	EXPECT_EQ(event_mask(window), gfx_vk_window_x11::k_event_mask);
	EXPECT_EQ(device->get_preferred_color_format(), gfx_render_surface_format::sbgra8);
	gfx_vk_swapchain* swapchain = window->get_swapchain();
	ASSERT_NE(swapchain, nullptr);
	EXPECT_EQ(swapchain->get_present_modes().front(), VK_PRESENT_MODE_MAILBOX_KHR);
	// Three are asked for; the driver may add some for its mailbox.
	EXPECT_GE(swapchain->get_attachment()->get_swapchain_image_count(), 3u);
	// The slots follow the frames in flight, not the images: they stay at three even where the
	// driver adds images.
	EXPECT_EQ(swapchain->get_frame_slot_count(), 3u);
	EXPECT_EQ(window->get_color_attachment(), swapchain->get_attachment());
	// Memory reports count every image, four bytes a pixel.
	EXPECT_EQ(swapchain->get_attachment()->m_size,
		uint64_t(64 * 48 * 4) * swapchain->get_attachment()->get_swapchain_image_count());

	frame(window, 1, 0.5f, 0);
	EXPECT_EQ(window->get_acquired_image(), nullptr) << "the presentation's continuation ran";
	// The colour format is sRGB, so the linear clear value is encoded on writing: 0.5 becomes
	// about 0.735, times 255 is 188, or 0xbc. 1 and 0 stay 0xff and 0x00.
	EXPECT_EQ(presented_pixel(window, 10, 10, 0xffbc00u), 0xffbc00u);
}

TEST_F(VkSwapchain, ResizeRebuildsAtTheNextAcquisition)
{
	gfx_vk_window_x11* window = make_window();
	frame(window, 0, 0, 1);
	gfx_framebuffer_attachment* before = window->get_color_attachment();
	const VkSwapchainKHR old = window->get_swapchain()->get_vk_swapchain();

	XResizeWindow(g_gfx_display, window->get_handle(), 40, 30);
	// The server has applied the new size after this, so the unchanged attachment below cannot be
	// put down to a request still under way.
	XSync(g_gfx_display, False);
	EXPECT_EQ(window->get_color_attachment(), before) << "nothing is rebuilt before the acquisition";
	frame(window, 0, 1, 0);
	EXPECT_NE(window->get_swapchain()->get_vk_swapchain(), old);
	EXPECT_NE(window->get_color_attachment(), before);
	EXPECT_EQ(window->get_swapchain()->get_extent().width, 40u);
	EXPECT_EQ(window->get_swapchain()->get_extent().height, 30u);
	// The size has to follow the rebuild: 40 x 30 x 4 is 4800 bytes an image, so four images would
	// make 19200.
	EXPECT_EQ(window->get_swapchain()->get_attachment()->m_size,
		uint64_t(40 * 30 * 4) * window->get_swapchain()->get_attachment()->get_swapchain_image_count());
	EXPECT_EQ(presented_pixel(window, 5, 5, 0x00ff00u), 0x00ff00u);
}

TEST_F(VkSwapchain, AZeroExtentIsClampedToTheSurfaceBeforeItStopsTheBuild)
{
	gfx_vk_window_x11* window = make_window();
	frame(window, 0, 0, 1);
	gfx_vk_swapchain* swapchain = window->get_swapchain();
	// The X surface reports the window's size as its smallest and largest extent: a requested
	// zero is clamped to that size, which is a valid build.
	for (VkExtent2D extent : {VkExtent2D{0, 0}, VkExtent2D{0, 48}, VkExtent2D{64, 0}})
	{
		// The size comes out the same each time, for instance {0, 48} ends as 64 x 48, so only a
		// new handle shows that a build took place.
		const VkSwapchainKHR old = swapchain->get_vk_swapchain();
		swapchain->update_size(extent);
		swapchain->rebuild_if_needed();
		EXPECT_NE(swapchain->get_vk_swapchain(), old) << extent.width << " x " << extent.height;
		EXPECT_EQ(swapchain->get_extent().width, window->get_extent().width);
		EXPECT_EQ(swapchain->get_extent().height, window->get_extent().height);
	}
}

TEST_F(VkSwapchain, SecondAcquisitionInAFramePresentsFirst)
{
	gfx_vk_window_x11* window = make_window();
	gfx_vk_queue* queue = device->get_presentation_queue();
	ASSERT_NE(queue, nullptr);
	auto first = recording("first");
	window->acquire(first.get());
	ASSERT_NE(window->get_acquired_image(), nullptr);
	window->present(first.get());
	first->end();
	first->submit(false);
	// The submission alone does not present: without mark_end_of_frame the presentation is still
	// in the queue.
	EXPECT_TRUE(queue->has_queued_presentations_for_swapchain(window->get_swapchain()));

	auto second = recording("second");
	// No frame has ended since the first acquisition, so this call itself has to perform the
	// queued presentation before it takes another image.
	window->acquire(second.get());
	EXPECT_FALSE(queue->has_queued_presentations_for_swapchain(window->get_swapchain()));
	ASSERT_NE(window->get_acquired_image(), nullptr);
	window->present(second.get());
	second->end();
	second->submit(false);
	device->mark_end_of_frame();
}

TEST_F(VkSwapchain, OnePresentForSeveralWindows)
{
	gfx_vk_window_x11* a = make_window();
	gfx_vk_window_x11* b = make_window(32, 32);
	EXPECT_EQ(device->get_preferred_color_format(), gfx_render_surface_format::sbgra8);
	g_present_waits.clear();
	s_real_present = vkQueuePresentKHR;
	vkQueuePresentKHR = record_present;
	auto cb = recording("two windows");
	a->acquire(cb.get());
	b->acquire(cb.get());
	a->get_swapchain()->get_attachment()->get_image_object()->clear_image(cb.get(), 1, 0, 0, 1,
		VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	b->get_swapchain()->get_attachment()->get_image_object()->clear_image(cb.get(), 0, 0, 1, 1,
		VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	a->present(cb.get());
	b->present(cb.get());
	cb->end();
	cb->submit(false);
	device->mark_end_of_frame();
	// The real function goes back before the assertions, because a failed ASSERT leaves the test
	// at once and would keep the hook in place for later tests.
	vkQueuePresentKHR = s_real_present;
	ASSERT_EQ(g_present_waits.size(), 1u) << "one present call for both";
	EXPECT_EQ(g_present_waits[0].size(), 2u);
	EXPECT_EQ(a->get_acquired_image(), nullptr);
	EXPECT_EQ(b->get_acquired_image(), nullptr);
	// Both windows are created at the same position and the second covers 32 x 32 of the first.
	// The point (50, 40) lies outside that area but inside 64 x 48.
	EXPECT_EQ(presented_pixel(a, 50, 40, 0xff0000u), 0xff0000u) << "outside the second window";
	EXPECT_EQ(presented_pixel(b, 1, 1, 0x0000ffu), 0x0000ffu);
}

TEST_F(VkSwapchain, EventsComeBackWithTheCreationMask)
{
	gfx_vk_window_x11* window = make_window();
	window->disable_events();
	EXPECT_EQ(event_mask(window), 0);
	window->enable_events();
	// The literal pins the mask's value. The first-frame test compares with k_event_mask and would
	// still pass if that constant changed; this one would not.
	EXPECT_EQ(event_mask(window), 0x2B204F);
}

// The web view reaches the main window only as a gfx_window.
TEST_F(VkSwapchain, EventsSwitchThroughTheWindowBase)
{
	gfx_window* window = make_window();
	window->disable_events();
	EXPECT_EQ(event_mask(static_cast<gfx_vk_window_x11*>(window)), 0);
	window->enable_events();
	EXPECT_EQ(event_mask(static_cast<gfx_vk_window_x11*>(window)), 0x2B204F);
}

TEST_F(VkSwapchain, ExtentFollowsTheWindowRectangle)
{
	gfx_vk_window_x11* window = make_window();
	// The rectangle is left, top, right, bottom and not a position with a size: 810 - 10 gives 800
	// and 620 - 20 gives 600.
	const int bounds[4] = {10, 20, 810, 620};
	window->set_position(bounds);
	XSync(g_gfx_display, False);
	const VkExtent2D extent = window->get_extent();
	EXPECT_EQ(extent.width, 800u);
	EXPECT_EQ(extent.height, 600u);
}

TEST_F(VkSwapchain, VsyncPicksThePresentModeAtTheNextAcquisition)
{
	// Reached as the window manager reaches it: through the window base.
	gfx_vk_window_x11* window = make_window();
	gfx_window* base = window;
	skv_test::log_capture log;
	// The steps build on each other. A new window starts in mailbox mode, so the first step is a
	// real change, while the second and fourth ask for the mode already in use and must not
	// rebuild.
	const struct
	{
		int interval;
		bool rebuilds;
		VkPresentModeKHR mode;
		const char* logged;
	} steps[] = {
		{1, true, VK_PRESENT_MODE_FIFO_KHR, "Mode: VK_PRESENT_MODE_FIFO_KHR"},
		{2, false, VK_PRESENT_MODE_FIFO_KHR, nullptr},	// any interval above 0 is vsync
		{0, true, VK_PRESENT_MODE_MAILBOX_KHR, "Mode: VK_PRESENT_MODE_MAILBOX_KHR"},
		{0, false, VK_PRESENT_MODE_MAILBOX_KHR, nullptr},
	};
	for (const auto& s : steps)
	{
		SCOPED_TRACE(s.interval);
		const VkSwapchainKHR before = window->get_swapchain()->get_vk_swapchain();
		// The log keeps running over all steps, so the creations in one step are counted as the
		// difference from this value.
		const int created = log.count("Created swapchain for");
		base->set_vsync(s.interval);
		EXPECT_EQ(window->get_swapchain()->get_vk_swapchain(), before) << "applied at the next acquisition";
		frame(window, 0, 0, 1);
		EXPECT_EQ(window->get_swapchain()->get_vk_swapchain() != before, s.rebuilds);
		EXPECT_EQ(log.count("Created swapchain for"), created + (s.rebuilds ? 1 : 0));
		EXPECT_EQ(window->get_swapchain()->get_present_modes().front(), s.mode);
		if (s.logged)
		{
			// This counts over the whole log. It holds because each mode is built only once in
			// these steps; a second switch to the same mode would raise it to 2.
			EXPECT_EQ(log.count(s.logged), 1);
		}
	}
	EXPECT_EQ(presented_pixel(window, 10, 10, 0x0000ffu), 0x0000ffu);
}

TEST_F(VkSwapchain, AStyleChangeAloneKeepsTheSwapchain)
{
	gfx_vk_window_x11* window = make_window();
	gfx_window* base = window;
	frame(window, 1, 0, 0);
	const VkSwapchainKHR before = window->get_swapchain()->get_vk_swapchain();
	// Held, so that a rebuild cannot hand its address to the new attachment.
	const gfx_object_handle<gfx_framebuffer_attachment> attachment(window->get_color_attachment());
	for (gfx_window_style style : {gfx_window_style_full_screen, gfx_window_style_resizable})
	{
		base->set_style(style);
		// Lets the server finish the style change first, so that a change of size, if there were
		// one, would already show at the next acquisition.
		XSync(g_gfx_display, False);
		EXPECT_EQ(base->get_style(), style);
		EXPECT_FALSE(window->get_swapchain()->needs_rebuild());
		// The window keeps its size here (no window manager): the next frame draws into the same
		// images, so framebuffers made over them stay good.
		frame(window, 0, 1, 0);
		EXPECT_EQ(window->get_swapchain()->get_vk_swapchain(), before) << style;
		EXPECT_EQ(window->get_color_attachment(), attachment.get()) << style;
	}
	EXPECT_EQ(presented_pixel(window, 10, 10, 0x00ff00u), 0x00ff00u);
}

PFN_vkDestroySwapchainKHR s_real_destroy_swapchain;
Window s_watched_window = 0;
// -1 means the hook has not run, 0 that the window was gone when the swapchain was destroyed, 1
// that it was still there. Expecting 0 therefore also fails if no swapchain was destroyed.
int s_watched_on_server = -1;

bool on_server(Window window)
{
	Window root = 0, parent = 0;
	Window* children = nullptr;
	unsigned count = 0;
	// Only direct children of the root window are listed, which is enough because no window
	// manager puts the window inside a frame of its own. A failed query also answers false, so a
	// test first checks that the window is found while it exists.
	if (!XQueryTree(g_gfx_display, DefaultRootWindow(g_gfx_display), &root, &parent, &children, &count))
		return false;
	const bool found = std::find(children, children + count, window) != children + count;
	// Xlib allocates the list and leaves it to the caller to free; it is null when the root has no
	// children.
	if (children)
		XFree(children);
	return found;
}

VKAPI_ATTR void VKAPI_CALL watch_destroy_swapchain(VkDevice device, VkSwapchainKHR swapchain,
	const VkAllocationCallbacks* allocator)
{
	// The look happens before the call is passed on. The query is a round trip to the server, so a
	// request to destroy the window sent earlier on this connection has been carried out by the
	// time it answers.
	s_watched_on_server = on_server(s_watched_window) ? 1 : 0;
	s_real_destroy_swapchain(device, swapchain, allocator);
}

TEST_F(VkSwapchain, ADestroyedWindowLeavesTheScreenFirstThenPresentsWhatIsPending)
{
	for (bool vsync : {false, true})
	{
		SCOPED_TRACE(vsync ? "FIFO" : "mailbox");
		gfx_vk_window_x11* window = make_window();
		// False and true become the intervals 0 and 1. The mode takes effect in the frame below,
		// at its acquisition.
		window->set_vsync(vsync);
		frame(window, 1, 0, 0);
		// The next frame is submitted but its presentation still waits for the end of the frame.
		auto cb = recording("last frame");
		window->acquire(cb.get());
		ASSERT_NE(window->get_acquired_image(), nullptr);
		window->get_swapchain()->get_attachment()->get_image_object()->clear_image(cb.get(), 0, 1, 0, 1,
			VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		window->present(cb.get());
		cb->end();
		cb->submit(false);
		gfx_vk_queue* queue = device->get_presentation_queue();
		ASSERT_TRUE(queue->has_queued_presentations_for_swapchain(window->get_swapchain()));
		// Kept as a plain value, because the window object is gone by the time the handle is
		// looked up again.
		const Window handle = window->get_handle();
		ASSERT_TRUE(on_server(handle));

		s_watched_window = handle;
		s_watched_on_server = -1;
		s_real_destroy_swapchain = vkDestroySwapchainKHR;
		vkDestroySwapchainKHR = watch_destroy_swapchain;
		g_present_waits.clear();
		s_real_present = vkQueuePresentKHR;
		vkQueuePresentKHR = record_present;
		// Drops the only owning handle while the presentation is still queued, so both hooks
		// record what the destruction does and in which order.
		windows.clear();
		vkDestroySwapchainKHR = s_real_destroy_swapchain;
		vkQueuePresentKHR = s_real_present;
		EXPECT_EQ(s_watched_on_server, 0) << "the X window goes before the swapchain";
		EXPECT_EQ(g_present_waits.size(), 1u) << "the pending presentation is performed on the way out";
		XSync(g_gfx_display, False);
		EXPECT_FALSE(on_server(handle));
		// Ends the frame that was left open above, so the second pass starts with a new one.
		device->mark_end_of_frame();
	}
}

TEST_F(VkSwapchain, PresentationResultsSteerRebuilds)
{
	gfx_vk_window_x11* window = make_window();
	gfx_vk_swapchain* swapchain = window->get_swapchain();
	ASSERT_FALSE(swapchain->needs_rebuild());
	struct step
	{
		VkResult result;
		bool needs_rebuild;
		bool reported;
	};
	// Suboptimal once sets both; again while reported changes nothing; success clears the report.
	const step steps[] = {
		{VK_SUBOPTIMAL_KHR, true, true},
		{VK_SUBOPTIMAL_KHR, false, true},
		{VK_SUCCESS, false, false},
		{VK_SUBOPTIMAL_KHR, true, true},
		{VK_SUCCESS, false, false},
		{VK_ERROR_OUT_OF_DATE_KHR, true, false},
	};
	for (const step& s : steps)
	{
		// Clears the request left by the previous step, so needs_rebuild shows what this result
		// alone asked for. The report outlives the rebuild: the second suboptimal result finds it
		// still set and asks for nothing, and only after a success does the fourth step ask again.
		swapchain->rebuild_if_needed();
		swapchain->finish_present_with_result(s.result);
		EXPECT_EQ(swapchain->needs_rebuild(), s.needs_rebuild) << s.result;
		EXPECT_EQ(swapchain->suboptimal_reported(), s.reported) << s.result;
	}
}

PFN_vkAcquireNextImageKHR s_real_acquire;

VKAPI_ATTR VkResult VKAPI_CALL suboptimal_acquire(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
	VkSemaphore semaphore, VkFence fence, uint32_t* index)
{
	const VkResult result = s_real_acquire(device, swapchain, timeout, semaphore, fence, index);
	// The image is really acquired, so the index and semaphore are valid; only a plain success is
	// turned into suboptimal, and errors pass unchanged.
	return result == VK_SUCCESS ? VK_SUBOPTIMAL_KHR : result;
}

TEST_F(VkSwapchain, SuboptimalIsLoggedOnceUntilAPresentationSucceeds)
{
	gfx_vk_window_x11* window = make_window();
	gfx_vk_swapchain* swapchain = window->get_swapchain();
	skv_test::log_capture log;
	s_real_acquire = vkAcquireNextImageKHR;
	vkAcquireNextImageKHR = suboptimal_acquire;
	// Two slots of their own, both free: no frame has to finish in between.
	EXPECT_NE(swapchain->acquire_image(), nullptr);
	EXPECT_NE(swapchain->acquire_image(), nullptr);
	vkAcquireNextImageKHR = s_real_acquire;
	EXPECT_EQ(log.count("suboptimal after acquire"), 1);
	EXPECT_TRUE(swapchain->needs_rebuild());

	// Results are handed in directly, with no presentation behind them. The report set by the
	// acquisitions silences this one; the success clears it, the next suboptimal result is logged
	// and the last is silent again, which makes one line.
	swapchain->finish_present_with_result(VK_SUBOPTIMAL_KHR);
	EXPECT_EQ(log.count("suboptimal after present"), 0) << "still reported from the acquisition";
	swapchain->finish_present_with_result(VK_SUCCESS);
	swapchain->finish_present_with_result(VK_SUBOPTIMAL_KHR);
	swapchain->finish_present_with_result(VK_SUBOPTIMAL_KHR);
	EXPECT_EQ(log.count("suboptimal after present"), 1);
}

// Taken modulo 2, so the indices run 0, 1, 0 and stay below the three or more images that a
// swapchain has here.
uint32_t s_fake_index = 0;

// Hands out the swapchain's images in turn without asking the presentation engine.
VKAPI_ATTR VkResult VKAPI_CALL fake_acquire(VkDevice, VkSwapchainKHR, uint64_t, VkSemaphore, VkFence, uint32_t* index)
{
	*index = s_fake_index++ % 2;
	// The semaphore and the fence are not signalled, so work that waited for either would never
	// start.
	return VK_SUCCESS;
}

TEST_F(VkSwapchain, WaitingForABusyFrameSlotLogsNothing)
{
	gfx_vk_window_x11* window = make_window();
	gfx_vk_swapchain* swapchain = window->get_swapchain();
	s_real_acquire = vkAcquireNextImageKHR;
	vkAcquireNextImageKHR = fake_acquire;
	// Every slot holds an image whose frame has not finished.
	std::vector<gfx_vk_swapchain_acquired_image*> slots;
	// Takes one image per frame slot, so the next acquisition finds no free slot and has to wait.
	for (int i = 0; i < gfx_get_frames_in_flight(); ++i)
		slots.push_back(swapchain->acquire_image());
	ASSERT_NE(slots[0], nullptr);
	// The first slot's frame finishes on the GPU once the host lets it, a little over a second
	// from now.
	gfx_object_handle<gfx_timeline_semaphore> gate = device->create_timeline_semaphore("slot gate");
	auto cb = recording("first frame");
	// The submission returns at once but does not run until the gate reaches 1. Only then is the
	// slot's event set, which is what marks its frame as finished.
	cb->semaphore_wait(gate.get(), 1);
	vkCmdSetEvent(cb->get_command_buffer(), static_cast<gfx_vk_event*>(slots[0]->get_event())->get_event(),
		VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
	cb->end();
	cb->submit(false);
	skv_test::log_capture log;
	// The acquisition below blocks this thread, so the gate has to be opened from another one.
	std::thread opener([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(1100));
		gate->signal(1);
	});
	// The slots are used in turn, so the wait is for the oldest one, the slot whose event the
	// gated command buffer sets.
	EXPECT_EQ(swapchain->acquire_image(), slots[0]);
	opener.join();
	vkAcquireNextImageKHR = s_real_acquire;
	EXPECT_EQ(log.count("waiting for a frame slot"), 0);
}

TEST_F(VkSwapchain, APresentationQueueOfItsOwnTakesTheImageAfterTheWindow)
{
	gfx_vk_window_x11* window = make_window();
	skv_test::vk_breadcrumbs crumbs(device, false);
	// A second queue object over the same driver queue stands in for a presentation queue of its
	// own; the recording hooks see every submission and presentation.
	gfx_vk_queue present_queue(device, device->get_generic_queue()->get_descriptor());
	present_queue.retrieve_queue(device->get_device());
	// The device's previous queue is returned and kept, to be put back once the hooks are removed.
	gfx_vk_queue* chosen = device->set_presentation_queue(&present_queue);
	g_submits.clear();
	g_present_waits.clear();
	s_real_submit = vkQueueSubmit;
	s_real_present = vkQueuePresentKHR;
	vkQueueSubmit = record_submit;
	vkQueuePresentKHR = record_present;

	auto cb = recording("window frame");
	window->acquire(cb.get());
	ASSERT_NE(window->get_acquired_image(), nullptr);
	// Read now, because the window no longer has an acquired image once the presentation has run.
	const VkSemaphore render_finished = window->get_acquired_image()->get_render_finished();
	window->get_swapchain()->get_attachment()->get_image_object()->clear_image(cb.get(), 1, 0.5f, 0, 1,
		VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
	window->present(cb.get());
	EXPECT_TRUE(std::none_of(g_submits.begin(), g_submits.end(), [&](const recorded_submit& r) {
		return std::find(r.signals.begin(), r.signals.end(), render_finished) != r.signals.end();
	})) << "the acquiring half waits for the presentation";
	cb->end();
	const VkCommandBuffer window_handle = cb->get_command_buffer();
	cb->submit(false);
	device->mark_end_of_frame();
	vkQueueSubmit = s_real_submit;
	vkQueuePresentKHR = s_real_present;
	// present_queue is local to this test, so the device must stop using it before the test
	// returns.
	device->set_presentation_queue(chosen);

	// The window's submission, then the "Present" one, then one presentation.
	ASSERT_GE(g_submits.size(), 2u);
	auto own = [&](const recorded_submit& r) {
		return std::find(r.command_buffers.begin(), r.command_buffers.end(), window_handle) !=
			   r.command_buffers.end();
	};
	// Other work may be submitted in between, so the two submissions are found by command buffer
	// and by semaphore, not by their position in the list.
	auto window_submit = std::find_if(g_submits.begin(), g_submits.end(), own);
	ASSERT_NE(window_submit, g_submits.end());
	auto present_submit = std::find_if(g_submits.begin(), g_submits.end(), [&](const recorded_submit& r) {
		return std::find(r.signals.begin(), r.signals.end(), render_finished) != r.signals.end();
	});
	ASSERT_NE(present_submit, g_submits.end());
	EXPECT_LT(window_submit - g_submits.begin(), present_submit - g_submits.begin());
	EXPECT_EQ(std::find(window_submit->signals.begin(), window_submit->signals.end(), render_finished),
		window_submit->signals.end())
		<< "the window's command buffer only hands over";
	ASSERT_EQ(window_submit->signals.size(), 1u);
	ASSERT_EQ(present_submit->waits.size(), 1u);
	// The two halves are tied by one timeline semaphore: the second waits for exactly the value
	// the first signals. That value has to be above 0, since a timeline semaphore is never below 0
	// and such a wait would hold nothing back.
	EXPECT_EQ(present_submit->waits[0], window_submit->signals[0]);
	ASSERT_EQ(present_submit->wait_values.size(), 1u);
	ASSERT_EQ(window_submit->signal_values.size(), 1u);
	EXPECT_EQ(present_submit->wait_values[0], window_submit->signal_values[0]);
	EXPECT_GT(present_submit->wait_values[0], 0u);
	ASSERT_EQ(present_submit->command_buffers.size(), 1u);
	EXPECT_TRUE(std::any_of(crumbs.writes().begin(), crumbs.writes().end(), [&](const auto& w) {
		return w.command_buffer == present_submit->command_buffers[0] && w.value == 1;
	})) << "the acquiring half leaves crash checkpoints of its own, its name first";
	ASSERT_EQ(g_present_waits.size(), 1u);
	// The last link: the presentation waits for the semaphore signalled by the second submission,
	// and for nothing else.
	EXPECT_EQ(g_present_waits[0], std::vector<VkSemaphore>{render_finished});
	EXPECT_EQ(window->get_acquired_image(), nullptr);
	EXPECT_EQ(presented_pixel(window, 10, 10, 0xffbc00u), 0xffbc00u);
}

// Storage commits share the fixture: a swapchain framebuffer needs a window.
using VkStorageProvider = VkSwapchain;

// The alias gives these tests a suite name of their own, while they run with the same SetUp and
// TearDown.
TEST_F(VkStorageProvider, EmptyProviderSignalsAtOnce)
{
	auto provider = gfx_object_handle<gfx_vk_storage_provider>::adopt(new gfx_vk_storage_provider(device));
	provider->commit();
	// With nothing queued there is no work to wait for, so the signal is there without the polling
	// that the next test needs.
	EXPECT_TRUE(provider->is_signalled());
}

TEST_F(VkStorageProvider, CommitGivesTheBatchItsStorage)
{
	auto provider = gfx_object_handle<gfx_vk_storage_provider>::adopt(new gfx_vk_storage_provider(device));
	gfx_texture_desc desc;
	desc.format = gfx_render_surface_format::rgba8;
	desc.usage = gfx_texusage_sampler | gfx_texusage_render_target;
	desc.width = 16;
	desc.height = 16;
	auto texture =
		gfx_object_handle<gfx_vk_texture>::adopt(new gfx_vk_texture(device, "batched", nullptr, desc, {}));
	provider->add_texture(texture.get(), false);
	gfx_framebuffer_desc fb_desc;
	// Given only a description, the framebuffer has an attachment of its own, whose storage comes
	// with the commit. The window's framebuffer below gets an attachment that already exists.
	fb_desc.color(0).texture_desc = desc;
	gfx_object_handle<gfx_framebuffer> offscreen_fb = device->create_framebuffer(fb_desc, provider.get(), "offscreen");
	auto* offscreen = static_cast<gfx_vk_framebuffer*>(offscreen_fb.get());

	gfx_vk_window_x11* window = make_window();
	gfx_framebuffer_desc window_desc;
	window_desc.color(0).attachment = gfx_object_handle<gfx_framebuffer_attachment>(window->get_color_attachment());
	gfx_object_handle<gfx_framebuffer> onscreen_fb = device->create_framebuffer(window_desc, provider.get(), "onscreen");
	auto* onscreen = static_cast<gfx_vk_framebuffer*>(onscreen_fb.get());
	EXPECT_FALSE(provider->empty());

	provider->commit();
	// The framebuffers are built on the main run loop when there is one.
	for (int round = 0; round < 200 && !provider->is_signalled(); ++round)
	{
		// Work can finish on other threads and then continue on the run loop, so each round serves
		// both. The rounds are limited, so a commit that never signals fails the assertion below
		// instead of hanging the test.
		device->flush_async_work();
		if (UTL_runloop_is_inited())
			UTL_runloop_drain();
	}
	ASSERT_TRUE(provider->is_signalled());
	EXPECT_TRUE(texture->has_storage());
	EXPECT_TRUE(offscreen->get_attachment(0)->has_storage());
	EXPECT_TRUE(provider->empty()) << "the attachment set goes with the rest";
	// A single image needs one set of views, so size and length agree. The window's framebuffer
	// needs a set per swapchain image: a length of 1 with four images gives a size of 4.
	EXPECT_EQ(offscreen->get_chain_size(), offscreen->get_chain_length());
	const uint32_t images = window->get_swapchain()->get_attachment()->get_swapchain_image_count();
	EXPECT_EQ(onscreen->get_chain_size(), onscreen->get_chain_length() * images) << "views built once per image";
	// Rules out an empty chain, for which the equation above would hold as 0 = 0.
	EXPECT_GE(onscreen->get_chain_length(), 1u);
}

} // namespace
