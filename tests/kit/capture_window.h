#pragma once
// A window the screenshot and movie capture can record without a GPU: a fake storage device
// bound to the calling thread, a swapchain framebuffer over one colour attachment, and the
// window manager's capture hooks pointing at it as the only (main) window. The fake copies
// deliver zero bytes. Construct it on the main thread after any frame_loop.
#include "core/ui/wmgr_capture.h"
#include "kit/gfx_fake.h"

#include <string>
#include <string_view>

namespace skv_test {

// Counts the image captures asked of it, then makes them as the fake device does.
class capture_counting_device : public fake_storage_device
{
public:
	using fake_storage_device::fake_storage_device;

	gfx_object_handle<gfx_image_capture> create_image_capture(const gfx_image_capture_desc& desc, unsigned count,
		std::string_view name, gfx_storage_provider* provider) override
	{
		++image_captures;
		last_capture_name = name;
		last_capture_buffers = count;
		return fake_storage_device::create_image_capture(desc, count, name, provider);
	}

	int image_captures = 0;
	std::string last_capture_name;
	unsigned last_capture_buffers = 0;
};

class capture_window
{
public:
	capture_window(int width, int height, gfx_render_surface_format format = gfx_render_surface_format::bgra8);
	// Restores the hooks and the thread's previous device.
	~capture_window();
	capture_window(const capture_window&) = delete;
	capture_window& operator=(const capture_window&) = delete;

	skyvane_window* window() const;
	// One presented frame: the capture step (and the annotation when it asks for it) in a fresh
	// command buffer, which is submitted; then, unless told otherwise, the fake GPU finishes every
	// copy. Returns what the capture step returned.
	bool present(bool finish_copies = true);
	void finish_copies();

	capture_counting_device device{false, true};
	wmgr_capture_list list;

private:
	gfx_object_handle<gfx_framebuffer_attachment> m_color;
	fake_attachment_framebuffer m_framebuffer{&device, "swapchain"};
	gfx_logical_device* m_saved_device = nullptr;
	wmgr_capture_window_access m_saved_access;
};

} // namespace skv_test
