/*
 * Copies presented window frames into readback buffers and turns them into PNG files or movie
 * frames. A handler joins a window's list through add, is asked in finish whether it wants the
 * current frame, and gets the pixels later in a background continuation. Group references decide
 * lifetimes: a record's group holds back the handler's finalize until its captures are done, and
 * the list's group lets a halt wait for the window's captures. For each frame finish belongs
 * before annotate, since the copy has to be recorded before handlers draw over the framebuffer.
 */
#include "core/ui/wmgr_capture.h"

#include <algorithm>
#include <cstring>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/TEX_writers.h"
#include "core/gfx/gfx_framebuffer_attachment.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_texture_format.h"
#include "core/thread/UTL_drain.h"
#include "core/types/assert.h"
#include "core/ui/capture_paths.h"
#include "core/ui/movie_writer.h"
#include "core/ui/qtim.h"
#include "core/ui/wmgr.h"
#include "core/ui/ytim.h"

using F = gfx_render_surface_format;

wmgr_capture_window_access g_wmgr_capture_access;
std::atomic<int> s_buffer_in_out{0};

// ---- records and lists ----

void skyvane_capture_info::async_destroy(const UTL_counted_handle<UTL_continuation_group>& finished)
{
	// The handler pointer is copied out because the record is cleared below, while the finalizer
	// may run much later. The continuation also holds finished, so a wait on that group covers the
	// finalize call.
	wmgr_capture_handler* h = handler;
	group->add_continuation(UTL_make_continuation(ctx_inline, [h, g = finished]() mutable {
		h->finalize(g.get());
		g.reset();
	}));
	// Dropping the record's own reference releases the finalizer: with two captures in flight it
	// runs once both have let go of the group, with none nothing else holds it back. The
	// continuation therefore has to be added first.
	group.reset();
	capture.reset();
	handler = nullptr;
}

void wmgr_capture_list::add(gfx_framebuffer* swapchain, wmgr_capture_handler* handler, int width, int height,
	unsigned buffer_count)
{
	gfx_framebuffer_attachment* color = swapchain->get_texture_object_for_color_layer(0);
	const gfx_texture_desc& desc = color->get_desc();
	gfx_image_capture_desc capture_desc;
	capture_desc.source_format = desc.format;
	// Zero is replaced for each side on its own: 640 x 0 over a 1920 x 1080 colour layer gives 640
	// x 1080.
	capture_desc.width = uint32_t(width ? width : desc.width);
	capture_desc.height = uint32_t(height ? height : desc.height);
	// Completes from the transfer coordinator's own work, without anybody polling the event.
	capture_desc.asynchronous = true;

	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	skyvane_capture_info record;
	record.handler = handler;
	record.capture = device->create_image_capture(capture_desc, buffer_count, "Window screenshot capture", nullptr);
	record.group = UTL_continuation_group::create();
	// Comes after the capture is created, because the size of one buffer is taken from it, and
	// before the record is listed, so the handler is set up before its first start_capture.
	handler->prepare(buffer_count, record.capture->get_byte_size());
	// A single buffer makes a one-shot record, which the next finish detaches; two or more keep it
	// attached until remove or destroy_all.
	record.keep = buffer_count > 1;
	record.frame_counter = 0;
	records.push_back(std::move(record));
}

void wmgr_capture_list::finish(gfx_framebuffer* framebuffer, gfx_command_buffer* cb)
{
	for (size_t i = 0; i < records.size();)
	{
		skyvane_capture_info& record = records[i];
		if (void* context = record.handler->start_capture())
		{
			// Counts captures, not frames: a handler that takes the first and third frame and
			// skips the second sees indices 0 and 1.
			const unsigned index = record.frame_counter++;
			const gfx_rect rect{0, 0, framebuffer->get_color_width(), framebuffer->get_color_height()};
			gfx_object_handle<gfx_image_capture_buffer> buffer =
				record.capture->capture(cb, framebuffer->get_texture_object_for_color_layer(0), rect);
			++s_buffer_in_out;
			// The handle itself moves into the continuation, which keeps the buffer alive until it
			// has run, so the call goes through a raw pointer.
			gfx_image_capture_buffer* ready = buffer.get();
			ready->add_continuation(UTL_make_continuation(ctx_pool_background_first,
				[window_group = group, record_group = record.group, capture = record.capture,
					buffer = std::move(buffer), handler = record.handler, index, context]() mutable {
					const gfx_image_capture_desc& d = capture->get_desc();
					wmgr_captured_image image;
					image.pixels = buffer->get_data();
					image.size = buffer->get_byte_size();
					image.format = d.target_format;
					image.width = d.width;
					image.height = d.height;
					image.device = capture->get_device();
					handler->handle_capture(image, index, context, window_group.get());
					// The buffer goes back only after the handler has read the pixels. The
					// record's group is let go later, as its last reference allows finalize to
					// delete the handler, and the window's group goes last, so a wait on it covers
					// the steps before.
					capture->return_buffer(buffer.get());
					--s_buffer_in_out;
					buffer.reset();
					capture.reset();
					record_group.reset();
					window_group.reset();
				}));
		}
		// Also reached when start_capture returned null, so a one-shot handler gets a single
		// chance. Its finalizer holds the window's group, which makes a halt wait for handlers
		// that have already left the list. Erasing moves the next record to index i, so i is not
		// advanced.
		if (!record.keep)
		{
			record.async_destroy(group);
			records.erase(records.begin() + ptrdiff_t(i));
			continue;
		}
		++i;
	}
}

void wmgr_capture_list::annotate(int width, int height)
{
	for (skyvane_capture_info& record : records)
		record.handler->decorate(width, height);
}

void wmgr_capture_list::remove(wmgr_capture_handler* handler)
{
	// A handler that is not found, such as a one-shot already detached by finish, is ignored.
	// Captures in flight still reach a removed handler before its finalize.
	auto it = std::find_if(records.begin(), records.end(),
		[handler](const skyvane_capture_info& r) { return r.handler == handler; });
	if (it == records.end())
		return;
	it->keep = false;
	it->async_destroy(group);
	records.erase(it);
}

void wmgr_capture_list::destroy_all(const UTL_counted_handle<UTL_continuation_group>& finished)
{
	for (skyvane_capture_info& record : records)
		record.async_destroy(finished);
	records.clear();
}

// ---- window hooks ----

namespace {

wmgr_capture_list* list_of(skyvane_window* window)
{
	if (!window)
		return nullptr;
	return g_wmgr_capture_access.capture_list ? g_wmgr_capture_access.capture_list(window) : &window->m_capture_list;
}

gfx_framebuffer* swapchain_of(skyvane_window* window)
{
	if (!window)
		return nullptr;
	return g_wmgr_capture_access.swapchain_framebuffer ? g_wmgr_capture_access.swapchain_framebuffer(window)
														 : window->m_swapchain_fbo.get();
}

} // namespace

skyvane_window* wmgr_capture_main_window()
{
	return g_wmgr_capture_access.main_window ? g_wmgr_capture_access.main_window() : wmgr_get_main_window();
}

std::pair<int, int> wmgr_get_main_window_res()
{
	gfx_framebuffer* fb = swapchain_of(wmgr_capture_main_window());
	if (!fb || !fb->get_texture_object_for_color_layer(0))
		return {0, 0};
	return {int(fb->get_color_width()), int(fb->get_color_height())};
}

void wmgr_window_add_capture_handler(skyvane_window* window, wmgr_capture_handler* handler, int width, int height,
	unsigned buffer_count)
{
	wmgr_capture_list* list = list_of(window);
	gfx_framebuffer* fb = swapchain_of(window);
	// Attaching needs an existing list and swapchain framebuffer, while the finish, annotate and
	// remove functions return quietly without a list.
	YQ_ASSERT(list && fb);
	list->add(fb, handler, width, height, buffer_count);
}

bool wmgr_window_finish_capture(skyvane_window* window, gfx_framebuffer* framebuffer)
{
	wmgr_capture_list* list = list_of(window);
	// The result tells whether handlers were attached, not whether one took the frame.
	if (!list || list->records.empty())
		return false;
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	list->finish(framebuffer, device->get_active_command_buffer());
	return true;
}

void wmgr_window_annotate_capture(skyvane_window* window)
{
	wmgr_capture_list* list = list_of(window);
	gfx_framebuffer* fb = swapchain_of(window);
	if (!list || !fb)
		return;
	const int width = int(fb->get_color_width()), height = int(fb->get_color_height());
	// Handlers draw over the framebuffer in its pixels. A thread without a drawing context (no
	// window was ever made on it) has no projection to set.
	if (OGL_get_context())
	{
		glProjOrthof(0.0f, float(width), 0.0f, float(height), -1.0f, 1.0f);
		OGL_LoadIdentity();
	}
	list->annotate(width, height);
}

void wmgr_window_remove_capture_handler(skyvane_window* window, wmgr_capture_handler* handler)
{
	if (wmgr_capture_list* list = list_of(window))
		list->remove(handler);
}

void wmgr_halt_all_capture()
{
	const std::vector<skyvane_window*> windows =
		g_wmgr_capture_access.all_windows ? g_wmgr_capture_access.all_windows() : wmgr_get_windows();
	auto halt = UTL_continuation_group::create();
	for (skyvane_window* window : windows)
	{
		wmgr_capture_list* list = list_of(window);
		if (!list)
			continue;
		// Waits for the captures in flight and for the finalizers of handlers detached earlier.
		// The handle is moved away, so the list needs a new group before it can be used again.
		// Handlers still attached are then finalized under halt, which all windows share.
		UTL_drain_until_group_done_and_release(std::move(list->group));
		list->group = UTL_continuation_group::create();
		list->destroy_all(halt);
	}
	// This one wait includes a movie's writer shutdown, because movie_handler::finalize keeps its
	// own reference to the group.
	UTL_drain_until_group_done_and_release(std::move(halt));
}

// ---- screenshots ----

std::atomic<int> screenshot_handler::s_count{0};

namespace {

// Formats the device may stand for with another one.
bool is_bridged_format(F f)
{
	return f == F::depth32f || f == F::depth24_stencil8 || f == F::depth32f_stencil8 || f == F::bridge_rgba ||
		   f == F::bridge_srgba;
}

} // namespace

screenshot_handler::screenshot_handler() : m_reserved(true)
{
	// Counted from construction and taken off once: the exchange on m_counted lets either the
	// saved file or finalize do it, whichever comes first.
	++s_count;
	m_path = build_image_movie_path("", ".png");
}

screenshot_handler::screenshot_handler(const std::string& path) : m_reserved(false)
{
	++s_count;
	m_path = clean_image_movie_path(path, ".png");
}

screenshot_handler::~screenshot_handler()
{
	// Only the automatic name is given back; a path passed in was not reserved by this handler.
	if (m_reserved)
		release_image_movie_path(m_path);
}

void screenshot_handler::handle_capture(const wmgr_captured_image& image, unsigned, void*, UTL_continuation_group*)
{
	F format = image.format;
	if (is_bridged_format(format) && image.device)
		format = image.device->get_non_bridged_format(format);
	// The alpha change needs a copy, as the captured pixels are read-only here.
	std::vector<unsigned char> pixels(image.pixels, image.pixels + image.size);
	// Opaque files: the window's alpha says nothing about the picture. Only 4-byte pixels are
	// touched, and never past the buffer.
	const uint64_t pixel_count = uint64_t(image.width) * image.height;
	// A 2 x 2 image needs at least 16 bytes here, and the loop sets bytes 3, 7, 11 and 15.
	if (GFX_format_has_alpha(format) && pixels.size() >= pixel_count * 4)
		for (uint64_t i = 0; i < pixel_count; ++i)
			pixels[i * 4 + 3] = 255;
	TEX_image_desc desc;
	desc.format = format;
	desc.width = int(image.width);
	desc.height = int(image.height);
	TEX_save_png(m_path, desc, pixels.data(), png_origin_top);
	if (m_counted.exchange(false))
		--s_count;
}

void screenshot_handler::finalize(UTL_continuation_group*)
{
	// A screenshot detached before its frame came is no longer pending either.
	if (m_counted.exchange(false))
		--s_count;
	// The handler must have been made with new, and nobody may touch it after this call.
	delete this;
}

// ---- movies ----

std::atomic<movie_handler*> movie_handler::s_handler{nullptr};
float movie_handler::s_accumulator = 0.0f;

movie_handler* movie_handler::make_handler(const std::string& prefix, const std::string& path, int width,
	int height, double fps, int quality, int, uint64_t size_limit)
{
	// The pointer becomes null only at the end of the previous movie's shutdown, so detaching that
	// movie is not enough to start another.
	YQ_ASSERT(s_handler == nullptr);
	auto* handler = new movie_handler(new async_avi_writer(prefix, path, width, height, fps, size_limit), quality);
	s_handler = handler;
	return handler;
}

movie_handler::~movie_handler() = default;

void movie_handler::prepare(unsigned buffer_count, uint64_t buffer_size)
{
	m_writer->add_compressors(int(buffer_count), m_quality, size_t(buffer_size));
}

void* movie_handler::start_capture()
{
	s_accumulator += ytim.prd_clamped;
	if (ytim.fixed_prd != 0.0)
	{
		// Every presented frame is a movie frame: wait for a free task, helping meanwhile.
		s_accumulator = float(ytim.fixed_prd);
		video_compress_task* task = nullptr;
		UTL_completely_drain_work_until([&] { return (task = m_writer->get_next_empty_buffer(30)) != nullptr; });
		s_accumulator = 0.0f;
		return task;
	}
	// With a divisor of 2 and 60 fps the threshold is about 0.033, so steps of 0.0125 capture on
	// the third frame, at 0.0375. The surplus is dropped, not carried over.
	if (s_accumulator < float(qtim.frame_divisor) / qtim.fps)
		return nullptr;
	video_compress_task* task = m_writer->get_next_empty_buffer(0);
	// Without a free task the gathered time stays, so the next frame tries again.
	if (task)
		s_accumulator = 0.0f;
	return task;
}

void movie_handler::handle_capture(const wmgr_captured_image& image, unsigned frame_index, void* context,
	UTL_continuation_group*)
{
	auto* task = static_cast<video_compress_task*>(context);
	// The pixels lie in a readback buffer that is returned once this method ends, so they are
	// consumed before the task is passed on.
	task->consume_capture(image.pixels, size_t(image.size));
	// Workers may hand captures over in another order than they were taken, and numbering them as
	// they arrive would swap frames in the movie; every capture carries a task, so the capture
	// index numbers the frames without gaps.
	m_writer->send_frame(task, int(frame_index));
}

void movie_handler::finalize(UTL_continuation_group* group)
{
	// Shutdown outlasts this call, and the caller drops its reference to group on return, so the
	// continuation retains one of its own.
	auto done = UTL_continuation_group::create();
	// group is signalled only after the writer and the handler are gone: a halt at shutdown waits
	// on it, and a writer still being destroyed on a worker would outlive the pool and the log.
	done->add_continuation(UTL_make_continuation(ctx_pool_background_first,
		[this, g = UTL_counted_handle<UTL_continuation_group>::retain(group)]() mutable {
			delete m_writer;
			m_writer = nullptr;
			YQ_ASSERT(s_handler == this);
			delete this;
			// A static member, so it can still be written after the handler is deleted.
			s_handler = nullptr;
			g.reset();
		}));
	// Once done is handed over, a worker may delete this handler, so no member may be used after
	// the call.
	async_avi_writer* writer = m_writer;
	writer->async_shutdown(std::move(done));
}
