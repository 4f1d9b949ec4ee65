#pragma once
// A whole window's picture as the test display shows it, for real-window tests that probe many
// pixels of one frame.
#include <cstdint>
#include <vector>

#include "core/OGL/colr.h"
#include "core/ui/wmgr.h"

namespace skv_test {

// The colour at full alpha as a window shows it, 0xRRGGBB.
uint32_t colr_rgb(colr_enum c);

class window_grab
{
public:
	// Reads w's width x height pixels from the X server; a test failure when the window is not an
	// X window or the server gives no image.
	void take(skyvane_window* w, int width, int height);

	// A pixel, y up; 0 outside the picture.
	uint32_t at(int x, int y) const
	{
		if (x < 0 || y < 0 || x >= m_width || y >= m_height)
			return 0;
		return m_pixels[size_t(m_height - 1 - y) * m_width + x];
	}
	// Whether some pixel within 2 of (x, y) is near colour.
	bool near_probe(int x, int y, uint32_t colour, int tolerance = 3) const;

	// The same size and pixels (waiting for a new frame to reach the screen compares grabs).
	bool operator==(const window_grab&) const = default;

private:
	int m_width = 0, m_height = 0;
	std::vector<uint32_t> m_pixels;
};

} // namespace skv_test
