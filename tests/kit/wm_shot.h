#pragma once
// The window manager's own screenshot of a real window: a capture handler that keeps the first
// frame it reads back as 0xRRGGBB rows, to compare with what the X server shows.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/gfx/gfx_logical_device.h"
#include "core/ui/wmgr_capture.h"
#include "kit/frame_loop.h"

namespace skv_test {

struct wm_shot
{
	std::mutex mutex;
	bool done = false;
	int width = 0, height = 0;
	std::vector<uint32_t> rgb; // top row first

	// y counts up from the bottom row.
	uint32_t at(int x, int y_up) const { return rgb[size_t(height - 1 - y_up) * size_t(width) + size_t(x)]; }
};

class wm_shot_capture : public wmgr_capture_handler
{
public:
	explicit wm_shot_capture(std::shared_ptr<wm_shot> shot) : m_shot(std::move(shot)) {}
	void* start_capture() override { return this; }
	void handle_capture(const wmgr_captured_image& image, unsigned, void*, UTL_continuation_group*) override
	{
		std::lock_guard<std::mutex> lock(m_shot->mutex);
		if (m_shot->done || !image.pixels)
			return;
		// The swapchain's format may be a bridge the device stands for with its own.
		gfx_render_surface_format format = image.format;
		if (image.device &&
			(format == gfx_render_surface_format::bridge_rgba || format == gfx_render_surface_format::bridge_srgba))
			format = image.device->get_non_bridged_format(format);
		const bool bgra = format == gfx_render_surface_format::bgra8 || format == gfx_render_surface_format::sbgra8;
		m_shot->width = int(image.width);
		m_shot->height = int(image.height);
		m_shot->rgb.resize(size_t(image.width) * image.height);
		for (size_t i = 0; i < m_shot->rgb.size(); ++i)
		{
			const uint8_t* p = image.pixels + i * 4;
			const uint32_t r = bgra ? p[2] : p[0], g = p[1], b = bgra ? p[0] : p[2];
			m_shot->rgb[i] = r << 16 | g << 8 | b;
		}
		m_shot->done = true;
	}
	void finalize(UTL_continuation_group*) override { delete this; }

private:
	std::shared_ptr<wm_shot> m_shot;
};

// Draws frames with draw until the window manager has read one of w back; null after twenty
// frames without.
template <class Draw>
std::shared_ptr<wm_shot> wm_shot_take(skyvane_window* w, Draw&& draw)
{
	auto shot = std::make_shared<wm_shot>();
	auto* handler = new wm_shot_capture(shot);
	wmgr_window_add_capture_handler(w, handler, 0, 0, 1);
	bool done = false;
	for (int i = 0; i < 20 && !done; ++i)
	{
		draw();
		if (!frame_loop::wait_pool_idle())
			break;
		std::lock_guard<std::mutex> lock(shot->mutex);
		done = shot->done;
	}
	wmgr_window_remove_capture_handler(w, handler);
	wmgr_halt_all_capture();
	return done ? shot : nullptr;
}

} // namespace skv_test
