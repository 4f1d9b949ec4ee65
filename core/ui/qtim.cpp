/*
 * Connects the movie and screenshot settings to the window capture by attaching handlers to a
 * window. Whether a movie is running is read from movie_handler::s_handler, not from a flag here,
 * so it stays true after a stop request until that pointer is cleared. To end a movie, request the
 * stop first and then call mov_stop_thread to wait.
 */
#include "core/ui/qtim.h"

#include <algorithm>

#include "core/thread/UTL_drain.h"
#include "core/types/log.h"
#include "core/ui/wmgr_capture.h"

qtim_class qtim;

// Rounds odd sizes up, then caps them at the window again: 641 asked of a 1001 x 563 window gives
// 642 x 362. An odd window size can therefore remain. window_width must not be zero.
qtim_movie_size qtim_movie_size_for(int requested_width, int window_width, int window_height)
{
	int width = requested_width < 32 ? 32 : std::min(requested_width, window_width);
	width += width & 1;
	int height = int(int64_t(width) * window_height / window_width);
	height += height & 1;
	height = std::min(height, window_height);
	width = std::min(width, window_width);
	return {width, height};
}

// Levels 0, 1 and 2 give 10, 55 and 100.
int qtim_jpeg_quality(int level) { return std::clamp(level * 45 + 10, 10, 100); }

namespace {

// Takes a maker instead of a handler so that nothing is allocated when there is no window.
void prime(screenshot_handler* (*make)(const std::string&), const std::string& name, skyvane_window* window)
{
	if (!window)
		window = wmgr_capture_main_window();
	if (!window)
		return;
	wmgr_window_add_capture_handler(window, make(name), 0, 0, 1);
}

} // namespace

void qtim_class::prime_screenshot(skyvane_window* window)
{
	prime([](const std::string&) { return new screenshot_handler(); }, std::string(), window);
}

void qtim_class::prime_screenshot_with_name(const std::string& name, skyvane_window* window)
{
	prime([](const std::string& path) { return new screenshot_handler(path); }, name, window);
}

bool qtim_class::screenshot_is_primed() const { return screenshot_handler::s_count.load() > 0; }

bool qtim_class::try_start_record_movie(const std::string& name)
{
	if (movie_handler::s_handler.load())
		return false;
	return mov_startrecord(name);
}

// Does not check for a running movie; try_start_record_movie does.
bool qtim_class::mov_startrecord(const std::string& name)
{
	skyvane_window* window = wmgr_capture_main_window();
	const auto [window_width, window_height] = wmgr_get_main_window_res();
	if (!window || window_width <= 0 || window_height <= 0)
	{
		skyvane_log_write(LOG_WARN, "AVI", "No movie: there is no main window to record");
		return false;
	}
	const qtim_movie_size size = qtim_movie_size_for(movie_width, window_width, window_height);
	// The size used also becomes the width requested for the next movie.
	movie_width = size.width;
	movie_height = size.height;
	m_name = name;
	movie_handler* handler = movie_handler::make_handler("", name, size.width, size.height, fps,
		qtim_jpeg_quality(quality_level), 4, movie_size_limit);
	// Four readback buffers, and so four compression tasks; the capture scales to the movie size.
	wmgr_window_add_capture_handler(window, handler, size.width, size.height, 4);
	return true;
}

void qtim_class::try_stop_record_movie() { mov_stoprecord(); }

void qtim_class::mov_stoprecord()
{
	if (movie_handler* handler = movie_handler::s_handler.load())
		wmgr_window_remove_capture_handler(wmgr_capture_main_window(), handler);
}

bool qtim_class::is_recording_movie() const { return movie_handler::s_handler.load() != nullptr; }

void qtim_class::mov_stop_thread()
{
	// Without an earlier stop request this would keep waiting on a running movie.
	UTL_drain_threadpool_until([] { return movie_handler::s_handler.load() == nullptr; });
}
