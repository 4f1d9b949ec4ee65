#pragma once
// Screenshots and movies of a window. Handlers attach to a window's capture list; every
// presented frame each handler may ask for a capture, which copies the window's framebuffer into
// a readback buffer on the GPU and, once the copy is done, hands the pixels to the handler on a
// pool worker. A handler owns itself and is released in finalize, after it was detached and all
// its captures finished.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/gfx/gfx_image_capture.h"
#include "core/thread/UTL_continuation.h"
#include "core/ui/avi_writer.h"

class skyvane_window;
class gfx_framebuffer;
class gfx_command_buffer;
class gfx_logical_device;
class async_avi_writer;

// One filled readback buffer as a handler sees it.
struct wmgr_captured_image
{
	const uint8_t* pixels = nullptr;
	uint64_t size = 0;
	gfx_render_surface_format format = gfx_render_surface_format::none;
	uint32_t width = 0;
	uint32_t height = 0;
	gfx_logical_device* device = nullptr;
};

class wmgr_capture_handler
{
public:
	virtual ~wmgr_capture_handler() = default;
	// Once, when attached: the number of readback buffers and the bytes of one.
	virtual void prepare(unsigned buffer_count, uint64_t buffer_size) {}
	// Every presented frame: a context to capture this frame with, or null to skip it.
	virtual void* start_capture() = 0;
	// On a pool worker, with the attachment's running capture index.
	virtual void handle_capture(const wmgr_captured_image& image, unsigned frame_index, void* context,
		UTL_continuation_group* group) = 0;
	// After the frame's captures were recorded.
	virtual void decorate(int width, int height) {}
	// Once, after detaching and the last capture; the handler releases itself here.
	virtual void finalize(UTL_continuation_group* group) = 0;
};

// One attached handler.
struct skyvane_capture_info
{
	wmgr_capture_handler* handler = nullptr;
	gfx_object_handle<gfx_image_capture> capture;
	bool keep = false; // false: detached after its first capture
	unsigned frame_counter = 0;
	UTL_counted_handle<UTL_continuation_group> group; // every capture in flight holds a reference

	// Finalizes the handler with group once the captures in flight have finished.
	void async_destroy(const UTL_counted_handle<UTL_continuation_group>& group);
};

// A window's captures: its attached handlers and the group every capture in flight holds.
struct wmgr_capture_list
{
	wmgr_capture_list() : group(UTL_continuation_group::create()) {}

	std::vector<skyvane_capture_info> records;
	UTL_counted_handle<UTL_continuation_group> group;

	// Attaches at width x height (0: the framebuffer's) with buffer_count readback buffers.
	void add(gfx_framebuffer* swapchain, wmgr_capture_handler* handler, int width, int height,
		unsigned buffer_count);
	// The per-frame step.
	void finish(gfx_framebuffer* framebuffer, gfx_command_buffer* cb);
	void annotate(int width, int height);
	void remove(wmgr_capture_handler* handler);
	// Ends every capture, as a framebuffer rebuild does: records are finalized with group.
	void destroy_all(const UTL_counted_handle<UTL_continuation_group>& group);
};

// Replacements for the window manager's own lists and framebuffers (null: the window manager's);
// tests point them at windows of their own.
struct wmgr_capture_window_access
{
	wmgr_capture_list* (*capture_list)(skyvane_window* window) = nullptr;
	gfx_framebuffer* (*swapchain_framebuffer)(skyvane_window* window) = nullptr;
	skyvane_window* (*main_window)() = nullptr;
	// Every window, in list order.
	std::vector<skyvane_window*> (*all_windows)() = nullptr;
};
extern wmgr_capture_window_access g_wmgr_capture_access;

void wmgr_window_add_capture_handler(skyvane_window* window, wmgr_capture_handler* handler, int width, int height,
	unsigned buffer_count);
bool wmgr_window_finish_capture(skyvane_window* window, gfx_framebuffer* framebuffer);
void wmgr_window_annotate_capture(skyvane_window* window);
void wmgr_window_remove_capture_handler(skyvane_window* window, wmgr_capture_handler* handler);
// Stops every window's screenshot and movie captures: detaches every handler and waits until all
// are finalized.
void wmgr_halt_all_capture();
// The main window's pixel width and height; 0, 0 without one.
std::pair<int, int> wmgr_get_main_window_res();
skyvane_window* wmgr_capture_main_window();

inline void WIN_START_OK_DRAW_ACCESS() {}
inline void WIN_STOP_OK_DRAW_ACCESS() {}

// Readback buffers handed out and not yet returned.
extern std::atomic<int> s_buffer_in_out;

class screenshot_handler : public wmgr_capture_handler
{
public:
	// An automatic, time-stamped name.
	screenshot_handler();
	// path with ".png" appended unless it ends so.
	explicit screenshot_handler(const std::string& path);
	~screenshot_handler() override;

	void* start_capture() override { return this; }
	void handle_capture(const wmgr_captured_image& image, unsigned frame_index, void* context,
		UTL_continuation_group* group) override;
	void finalize(UTL_continuation_group* group) override;

	const std::string& get_path() const { return m_path; }

	// Screenshots attached and not yet written.
	static std::atomic<int> s_count;

private:
	std::string m_path;
	bool m_reserved;
	std::atomic<bool> m_counted{true};
};

class movie_handler : public wmgr_capture_handler
{
public:
	static movie_handler* make_handler(const std::string& prefix, const std::string& path, int width, int height,
		double fps, int quality, int unused, uint64_t size_limit = k_avi_default_size_limit);
	~movie_handler() override;

	void prepare(unsigned buffer_count, uint64_t buffer_size) override;
	void* start_capture() override;
	void handle_capture(const wmgr_captured_image& image, unsigned frame_index, void* context,
		UTL_continuation_group* group) override;
	void finalize(UTL_continuation_group* group) override;

	async_avi_writer* get_writer() const { return m_writer; }

	// The one active movie, or null.
	static std::atomic<movie_handler*> s_handler;
	// Time gathered towards the next movie frame.
	static float s_accumulator;

private:
	movie_handler(async_avi_writer* writer, int quality) : m_writer(writer), m_quality(quality) {}

	async_avi_writer* m_writer;
	int m_quality;
};
