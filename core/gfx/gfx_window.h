#pragma once
// The device-neutral base of an OS window the device renders into and presents. The platform
// layer derives the X11 window and the backend adds the presentation surface. Every live window
// is in one process-wide list, in creation order.
#include <cstdint>
#include <string>
#include <vector>

#include "core/gfx/gfx_object.h"

class gfx_framebuffer_attachment;
struct GFX_window_delegate;

typedef uint32_t gfx_window_style;

class gfx_window : public gfx_object
{
public:
	// The four resizing limits are kept as given; the platform window interprets them.
	gfx_window(gfx_logical_device* device, int32_t limit_a, int32_t limit_b, int32_t limit_c, int32_t limit_d,
		gfx_window_style style);
	~gfx_window() override;

	virtual void set_delegate(GFX_window_delegate* delegate) { m_delegate = delegate; }
	virtual void set_style(gfx_window_style style) = 0;
	virtual void set_vsync(int interval) = 0;
	virtual void set_position(const int* bounds) = 0;
	virtual void set_size(int width, int height) = 0;
	virtual void set_resizing_limits(int a, int b, int c, int d);
	virtual void set_aspect_ratio(float ratio) = 0;
	virtual void move_mouse(int x, int y) = 0;
	virtual void get_position(int* bounds) = 0;
	virtual gfx_framebuffer_attachment* get_color_attachment() = 0;
	virtual bool is_focused() = 0;
	virtual bool need_legacy_setup() { return false; }
	virtual void perform_legacy_setup() {}
	virtual void* __get_native_handle() = 0;
	virtual void* __get_native_view_handle() = 0;
	// Switch the window's OS event delivery back on and off (input included); a window without
	// OS events of its own has nothing to switch.
	virtual void enable_events() {}
	virtual void disable_events() {}

	// The first live window; there must be one.
	static gfx_window* get_any_window();
	static std::vector<gfx_window*> get_all_windows();

	GFX_window_delegate* get_delegate() const { return m_delegate; }
	gfx_window_style get_style() const { return m_style; }
	const int32_t* get_resizing_limits() const { return m_resizing_limits; }
	gfx_logical_device* get_device() const { return m_device; }

protected:
	GFX_window_delegate* m_delegate = nullptr;
	gfx_window_style m_style;
	int32_t m_resizing_limits[4];
	gfx_logical_device* m_device;
};

class gfx_window_factory
{
public:
	virtual ~gfx_window_factory() = default;

	// A new OS window at x, y (screen pixels) of the given size, style and resizing limits (0: no
	// maximum), or null when the device cannot make one.
	virtual gfx_object_handle<gfx_window> create_window(int x, int y, int width, int height, int min_width,
		int min_height, int max_width, int max_height, gfx_window_style style, gfx_window* parent,
		const std::string& title) = 0;
};

// Window event processing is suspended while any disable is outstanding; calls nest.
void GFX_window_disable_event_processing();
void GFX_window_enable_event_processing();
bool GFX_window_is_event_processing_enabled();

// The UI scale for a screen's DPI: 1.0 below 109, 1.25 to 132, 1.5 to 168, 2.0 above.
float GFX_dpi_to_scale(unsigned dpi);
