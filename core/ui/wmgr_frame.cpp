#include "core/ui/wmgr_frame.h"

#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_storage.h"
#include "core/gfx/gfx_texture.h"
#include "core/types/hl_string.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/ytim.h"

namespace {

bool s_render_aborted = false;
// A pass is open on the current window's framebuffer; a window without one draws nothing.
bool s_pass_open = false;
std::function<void(skyvane_window*, const char*)> s_observer;

void observe(skyvane_window* window, const char* step)
{
	if (s_observer)
		s_observer(window, step);
}

double seconds_since(int64_t start_usec) { return double(ytim_class::s_clock_usec() - start_usec) / 1000000.0; }

void encode_window_record(gfx_command_buffer* cb, gfx_opcode opcode, skyvane_window* window)
{
	gfx_cmd_window record{};
	record.opcode = opcode;
	record.window = window->m_window.get();
	cb->encode_command(record, sizeof(record));
}

} // namespace

void wmgr_set_frame_observer(std::function<void(skyvane_window*, const char*)> observer)
{
	s_observer = std::move(observer);
}

void wmgr_window_acquire(skyvane_window* window)
{
	observe(window, "acquire");
	const int64_t start = ytim_class::s_clock_usec();
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	{
		gfx_object_handle<gfx_command_buffer> cb =
			device->create_command_buffer(gfx_queue_type_graphics, stl_printf("begin render window %p", (void*)window));
		cb->begin();
		encode_window_record(cb.get(), gfx_op_acquire_window_image, window);
		device->push_command_buffer(cb.get());
	}
	ytim.gpu_wait_total += seconds_since(start);

	// A device without storage providers builds the framebuffer with its storage at once.
	gfx_object_handle<gfx_storage_provider> provider;
	if (auto* factory = dynamic_cast<gfx_storage_factory*>(device))
		provider = factory->create_storage_provider();
	window->update_fbo(false, provider.get());
	if (provider)
		provider->commit_now_or_fail();
	provider = nullptr;

	int width = 0, height = 0;
	wmgr_window_get_pixel_dimensions(window, width, height);
	wins.setup_for_fbo(width, height);
	wmgr_hack_active_window(window);
}

void wmgr_window_acquire_and_begin_render(skyvane_window* window)
{
	wmgr_window_acquire(window);
	observe(window, "begin");
	auto [framebuffer, pass] = wmgr_window_get_swapchain_fbo(window);
	s_pass_open = framebuffer && pass;
	if (s_pass_open)
		GFX_begin_render_pass(pass, framebuffer, gfx_render_pass_begin_desc{}, "window_begin (acquire+render)");
}

void wmgr_window_end_render_and_present(skyvane_window* window)
{
	if (s_render_aborted && !wmgr_get_active_window())
	{
		s_render_aborted = false;
		return;
	}
	observe(window, "end");
	if (s_pass_open)
		GFX_end_render_pass();
	s_pass_open = false;
	wmgr_window_present(window);
}

void wmgr_window_present(skyvane_window* window)
{
	observe(window, "present");
	if (wmgr_window_finish_capture(window, window->m_swapchain_fbo.get()))
		wmgr_window_annotate_capture(window);

	const int64_t start = ytim_class::s_clock_usec();
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	gfx_object_handle<gfx_command_buffer> cb(device->get_active_command_buffer());
	device->pop_command_buffer();
	encode_window_record(cb.get(), gfx_op_present_window, window);
	cb->end();
	cb->submit();
	ytim.gpu_wait_total += seconds_since(start);
	cb = nullptr;
	wmgr_hack_active_window(nullptr);
}

void wmgr_window_abort_render()
{
	if (skyvane_window* window = wmgr_get_active_window())
	{
		if (s_pass_open)
			GFX_end_render_pass();
		s_pass_open = false;
		wmgr_window_present(window);
	}
	s_render_aborted = true;
}

std::pair<gfx_framebuffer*, gfx_render_pass*> wmgr_window_get_swapchain_fbo(skyvane_window* window)
{
	if (!window)
		return {nullptr, nullptr};
	return {window->m_swapchain_fbo.get(), nullptr};
}
