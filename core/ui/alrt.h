#pragma once
// Turns failures that others only record into one alert each: textures that could not be
// loaded, and the switch into the memory-panic state. For a frame loop that wants it; the
// installer's own loop does not call it.
class alrt_class
{
public:
	// Main thread, once a frame; looks at nothing unless the application state word is 0.
	static void alrt_per_frame();
};

extern alrt_class alrt;
