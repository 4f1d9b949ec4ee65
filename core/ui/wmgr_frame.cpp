/*
 * Carries one window's frame from acquire to present on a single command buffer and keeps the
 * window's framebuffer matched to its current image. Acquire pushes the buffer on the device and
 * makes the window current, begin opens the pass, and present pops that same buffer, adds its
 * record and submits it, so each acquire needs one present. Two flags hold the state between
 * calls: whether a pass is open, and whether a render was aborted. wmgr_init_render_passes has to
 * run first, since without its passes begin opens none.
 */
#include "core/ui/wmgr_frame.h"

#include <cstdlib>

#include "core/CLI/CLI_command.h"
#include "core/CLI/CLI_pipes.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_framebuffer_desc.h"
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_storage.h"
#include "core/gfx/gfx_texture.h"
#include "core/thread/UTL_drain.h"
#include "core/types/assert.h"
#include "core/types/hl_string.h"
#include "core/ui/rp_watch.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_vr.h"
#include "core/ui/ytim.h"

namespace {

gfx_object_handle<gfx_render_pass> s_swapchain_render_pass_present;
gfx_object_handle<gfx_render_pass> s_swapchain_render_pass_notate;
// Set by wmgr_window_abort_render, and cleared by the first end call that finds no current window.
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

// R needs a k_opcode constant and the fields opcode and window. Value-initialising the record
// leaves no field indeterminate when it is encoded by size.
template <class R>
void encode_window_record(gfx_command_buffer* cb, skyvane_window* window)
{
	R record{};
	record.opcode = R::k_opcode;
	record.window = window->m_window.get();
	cb->encode_command(record, sizeof(record));
}

void force_rebuild(CLI_output_pipe* pipe, const std::vector<std::string>& words)
{
	// The command's own words count too: in "wmgr force rebuild 3" the number is words[3]. Text
	// that is not a number parses as 0, which forces nothing.
	if (words.size() < 4)
		return;
	const int n = (int)std::strtol(words[3].c_str(), nullptr, 10);
	if (pipe)
		pipe->print("Rebuilding %i\n", n);
	// Each window counts down its own copy, one per update_fbo call.
	for (skyvane_window* window : wmgr_get_windows())
		window->m_force_rebuild = n;
}

CLI_register_helper s_force_rebuild_command("wmgr force rebuild <int>",
	"Re-build window resources for consecutive frames", force_rebuild);

} // namespace

void skyvane_window::update_fbo(bool force, gfx_storage_provider* provider)
{
	// Counted down before the image is checked, so a frame without an image uses up one forced
	// rebuild as well.
	if (m_force_rebuild > 0)
	{
		--m_force_rebuild;
		force = true;
	}
	// A device that presents no images gives the window nothing to draw into.
	gfx_framebuffer_attachment* color = m_window ? m_window->get_color_attachment() : nullptr;
	if (!color)
		return;
	const gfx_texture_desc& image = color->get_desc();
	const int width = image.width, height = image.height;
	gfx_framebuffer_attachment* depth = m_swapchain_fbo ? m_swapchain_fbo->get_texture_object_for_depth_stencil() : nullptr;
	// The framebuffer must be remade when the window presents a different image object, when the
	// image size changed, or when the depth buffer no longer has that size. The remembered size
	// catches an attachment that was resized in place, where the pointer alone would still match.
	const bool stale = !m_swapchain_fbo || m_swapchain_fbo->get_texture_object_for_color_layer(0) != color ||
		width != m_last_color_width || height != m_last_color_height ||
		(depth && (depth->get_desc().width != width || depth->get_desc().height != height));
	if (!force && !stale)
		return;
	observe(this, "rebuild");

	m_last_color_width = width;
	m_last_color_height = height;
	gfx_logical_device* device = m_window->get_device();
	// The first window's pool is the device's main pool, which holds everything else too.
	if (gfx_memory_controller* controller = device->get_memory_controller(); controller && m_pool_id != gfx_memory_pool_main)
		controller->clear_memory_pool(m_pool_id);

	gfx_framebuffer_desc desc;
	// Colour is the window's own image, attached as it is; depth has no attachment here and is
	// only described, at the same size.
	desc.color(0).attachment = gfx_object_handle<gfx_framebuffer_attachment>(color);
	desc.color(0).texture_desc.type = gfx_texture_type_2d;
	desc.color(0).texture_desc.format = image.format;
	desc.color(0).texture_desc.width = width;
	desc.color(0).texture_desc.height = height;
	desc.color(0).texture_desc.pool = m_pool_id;
	gfx_texture_desc& depth_desc = desc.depth().texture_desc;
	depth_desc.type = gfx_texture_type_2d;
	depth_desc.format = device->get_preferred_depth_stencil_format();
	depth_desc.usage = gfx_texusage_render_target;
	depth_desc.width = width;
	depth_desc.height = height;
	depth_desc.pool = m_pool_id;
	m_swapchain_fbo = device->create_framebuffer(desc, provider, stl_printf("window %p swapchain", (void*)this));

	// Captures read the old framebuffer: let the running ones finish, then end them all.
	UTL_drain_until_group_done_and_release(std::move(m_capture_list.group));
	// The old group was moved away above, so the list needs a new one before destroy_all can use
	// it.
	m_capture_list.group = UTL_continuation_group::create();
	m_capture_list.destroy_all(m_capture_list.group);
}

gfx_render_pass_desc wmgr_drawing_pass_desc(gfx_render_surface_format color, gfx_render_surface_format depth)
{
	gfx_render_pass_desc desc;
	desc.color[0].format = color;
	desc.color[0].load_action = 1;
	desc.color[0].store_action = 2;
	desc.depth.format = depth;
	desc.depth.load_action = 1;
	desc.depth.store_action = 1;
	// The screen shows its rows top down, so window drawing keeps Y as it is; offscreen targets
	// flip it to the bottom-up rows that textures are sampled with.
	desc.y_direction = 0;
	return desc;
}

void wmgr_init_render_passes()
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	// The depth format comes from the same device query that update_fbo uses, so the pass and the
	// window's framebuffer agree on it.
	const gfx_render_pass_desc present =
		wmgr_drawing_pass_desc(device->get_preferred_color_format(), device->get_preferred_depth_stencil_format());
	// Sets no depth format, and its colour load action differs from the drawing pass's 1, which
	// clears.
	gfx_render_pass_desc notate;
	notate.sample_count = 1;
	notate.color[0].format = device->get_preferred_color_format();
	notate.color[0].load_action = 2;
	notate.color[0].store_action = 2;
	notate.y_direction = 0;
	s_swapchain_render_pass_present = device->create_render_pass(present, "window direct present");
	s_swapchain_render_pass_notate = device->create_render_pass(notate, "window final post-capture annotate");

	// The first window waits for the pipelines the watchers build for these passes.
	stupid_blocking_group group;
	// The watchers are given plain pointers, so both passes must exist before this point.
	add_offscreen_rps(offscreen_category_ui, {s_swapchain_render_pass_present.get()}, "window present",
		group.get(), false);
	add_offscreen_rps(offscreen_category_annotate_video, {s_swapchain_render_pass_notate.get()},
		"window annotate", group.get(), false);
}

void wmgr_reset_render_passes_for_tests()
{
	s_swapchain_render_pass_present = nullptr;
	s_swapchain_render_pass_notate = nullptr;
	rp_watch_reset_for_tests();
}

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
		// The handle ends with this block, but the pushed buffer stays the device's active one;
		// wmgr_window_present picks it up from there.
		gfx_object_handle<gfx_command_buffer> cb =
			device->create_command_buffer(gfx_queue_type_graphics, stl_printf("begin render window %p", (void*)window));
		cb->begin();
		encode_window_record<gfx_command_acquire_window>(cb.get(), window);
		device->push_command_buffer(cb.get());
	}
	ytim.gpu_wait_total += seconds_since(start);

	gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
	// Follows the acquire, so that the check sees the attachment this frame draws into. Any new
	// framebuffer takes its storage from the provider, hence the commit afterwards.
	window->update_fbo(false, provider.get());
	provider->commit_now_or_fail();
	provider = nullptr;

	int width = 0, height = 0;
	// Gives 0 x 0 when the window has no image.
	wmgr_window_get_pixel_dimensions(window, width, height);
	wins.setup_for_fbo(width, height);
	wmgr_hack_active_window(window);
}

void wmgr_window_acquire_and_begin_render(skyvane_window* window)
{
	YQ_ASSERT(window);
	wmgr_window_acquire(window);
	observe(window, "begin");
	auto [framebuffer, pass] = wmgr_window_get_swapchain_fbo(window);
	// Without a framebuffer or pass the frame still goes on to its present; only the pass is
	// skipped, and the flag keeps end and abort from closing one that was never opened.
	s_pass_open = framebuffer && pass;
	if (s_pass_open)
		GFX_begin_render_pass(pass, framebuffer, gfx_render_pass_begin_desc{}, "window_begin (acquire+render)");
}

void wmgr_window_end_render_and_present(skyvane_window* window)
{
	// An abort has already presented the window, so the caller's pending end must not present it
	// again. Both tests matter: if another window has become current since, its frame has to end
	// normally even though the flag is still set.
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
	// Captures run while the frame's buffer is still the active one, and the annotation follows
	// only when the capture step returns true.
	if (wmgr_window_finish_capture(window, window->m_swapchain_fbo.get()))
		wmgr_window_annotate_capture(window);

	const int64_t start = ytim_class::s_clock_usec();
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	// Fetched before the pop, after which the device no longer has it as its active buffer.
	gfx_object_handle<gfx_command_buffer> cb(device->get_active_command_buffer());
	device->pop_command_buffer();
	// The last record of the buffer, after all drawing and captures, since end closes it for
	// recording.
	encode_window_record<gfx_command_present_window>(cb.get(), window);
	cb->end();
	cb->submit();
	ytim.gpu_wait_total += seconds_since(start);
	cb = nullptr;
	// Having no current window is how end and abort recognise that this frame is over.
	wmgr_hack_active_window(nullptr);
}

void wmgr_window_abort_render()
{
	// The window's pass has to be closed before the present submits its buffer. With no window
	// current this part is skipped, but the flag below is set all the same.
	if (skyvane_window* window = wmgr_get_active_window())
	{
		if (s_pass_open)
			GFX_end_render_pass();
		s_pass_open = false;
		wmgr_window_present(window);
	}
	if (wmgr_get_current_offscreen_fbo())
		GFX_end_render_pass();
	s_render_aborted = true;
}

std::pair<gfx_framebuffer*, gfx_render_pass*> wmgr_window_get_swapchain_fbo(skyvane_window* window)
{
	// begin asserts a window, so the VR branch serves other callers.
	if (!window)
		return wmgr_vr_render_fbo_and_pass();
	return {window->m_swapchain_fbo.get(), s_swapchain_render_pass_present.get()};
}
