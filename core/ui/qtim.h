#pragma once
// Screenshots and movies of the program's windows: the movie settings, and the calls that start
// and stop movies and prime screenshots. The capture itself is in wmgr_capture.h.
#include <cstdint>
#include <string>

#include "core/ui/avi_writer.h"

class skyvane_window;

// The size of a movie of a window_width x window_height window when requested_width is asked
// for: at least 32 wide, never wider or taller than the window, even where it can be, and of the
// window's aspect.
struct qtim_movie_size
{
	int width;
	int height;
};
qtim_movie_size qtim_movie_size_for(int requested_width, int window_width, int window_height);
// JPEG quality of a quality level: level x 45 + 10, within 10..100.
int qtim_jpeg_quality(int level);

class qtim_class
{
public:
	float fps = 20.0f;
	// The requested width; a movie's start replaces both with the size it uses.
	int movie_width = 640;
	int movie_height = 0;
	int quality_level = 2; // 0..2
	// A movie frame is taken every frame_divisor / fps seconds.
	int frame_divisor = 1;
	// Movie files end before this size and the movie goes on in a new file.
	uint64_t movie_size_limit = k_avi_default_size_limit;

	// The window's next frame as a PNG file (the main window when null), automatically named or
	// under name.
	void prime_screenshot(skyvane_window* window = nullptr);
	void prime_screenshot_with_name(const std::string& name, skyvane_window* window = nullptr);
	bool screenshot_is_primed() const;

	// Starts a movie of the main window unless one runs; an empty name names the file
	// automatically. False when nothing started.
	bool try_start_record_movie(const std::string& name);
	bool mov_startrecord(const std::string& name);
	// Asks the running movie to stop; is_recording_movie() stays true until it is written.
	void try_stop_record_movie();
	void mov_stoprecord();
	bool is_recording_movie() const;
	// Helps the pool until the stopped movie is completely written.
	void mov_stop_thread();

	// The name the last movie was started with.
	const std::string& movie_name() const { return m_name; }

private:
	std::string m_name;
};

extern qtim_class qtim;
