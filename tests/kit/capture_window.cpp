/*
 * Lets the capture code record a presented frame on the fake device, with this object as the sole
 * window. The constructor makes the device current, builds the framebuffer and fills the capture
 * hooks; present runs one capture step, and the destructor puts hooks and device back. The hook
 * lambdas capture nothing and reach the object through one file-wide pointer, so only one
 * capture_window can serve them at a time.
 */
#include "kit/capture_window.h"

#include "core/gfx/gfx_transfer.h"

namespace skv_test {

namespace {

capture_window* s_window = nullptr;

} // namespace

capture_window::capture_window(int width, int height, gfx_render_surface_format format)
{
	device.come_to_life();
	m_saved_device = gfx_logical_device::get_tls_device();
	gfx_logical_device::set_tls_device(&device);
	gfx_texture_desc desc;
	desc.format = format;
	desc.usage = gfx_texusage_render_target | gfx_texusage_copy_source;
	desc.width = width;
	desc.height = height;
	m_color = gfx_object_handle<gfx_framebuffer_attachment>::adopt(
		new fake_framebuffer_attachment(&device, "swapchain colour", desc));
	m_framebuffer.color[0] = m_color.get();

	s_window = this;
	// Copied before the four hooks are overwritten, because the destructor restores the set as a
	// whole.
	m_saved_access = g_wmgr_capture_access;
	g_wmgr_capture_access.capture_list = [](skyvane_window*) { return &s_window->list; };
	g_wmgr_capture_access.swapchain_framebuffer = [](skyvane_window*) -> gfx_framebuffer* {
		return &s_window->m_framebuffer;
	};
	g_wmgr_capture_access.main_window = [] { return s_window->window(); };
	g_wmgr_capture_access.all_windows = [] { return std::vector<skyvane_window*>{s_window->window()}; };
}

capture_window::~capture_window()
{
	g_wmgr_capture_access = m_saved_access;
	s_window = nullptr;
	gfx_logical_device::set_tls_device(m_saved_device);
}

skyvane_window* capture_window::window() const
{
	// Only ever compared and handed back to the hooks.
	return reinterpret_cast<skyvane_window*>(const_cast<capture_window*>(this));
}

bool capture_window::present(bool finish)
{
	fake_command_buffer cb(device.get_root_queue(), &device);
	device.push_command_buffer(&cb);
	const bool captured = wmgr_window_finish_capture(window(), &m_framebuffer);
	// Runs before the pop, while cb is still the active command buffer.
	if (captured)
		wmgr_window_annotate_capture(window());
	device.pop_command_buffer();
	cb.submit();
	if (finish)
		finish_copies();
	return captured;
}

void capture_window::finish_copies()
{
	device.coordinator()->flush();
	device.coordinator()->complete();
}

} // namespace skv_test
