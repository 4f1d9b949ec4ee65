#pragma once
// The X11 half of the platform window: dresses an X window for the desktop and answers the
// window manager's requests. A backend subclass creates the X window (it picks the visual),
// stores it in m_handle and then calls finish_setup.
#include <map>

#include "core/gfx/gfx_window.h"

typedef struct _XDisplay Display;

class gfx_window_x11;

// Every window that finished its setup, by X window id; events find their window here.
extern std::map<unsigned long, gfx_window_x11*> s_window_mapping;

enum : gfx_window_style
{
	gfx_window_style_fixed = 0,
	gfx_window_style_resizable = 1,
	gfx_window_style_full_screen = 2,
};

class gfx_window_x11 : public gfx_window
{
public:
	// The position and size are for the subclass; this class keeps the limits and the style.
	gfx_window_x11(gfx_logical_device* device, int x, int y, int width, int height, int min_width,
		int min_height, int max_width, int max_height, gfx_window_style style);
	~gfx_window_x11() override;

	// Names, hints and protocols, maps the window and enters it in s_window_mapping. Once only.
	void finish_setup(int x, int y, int width, int height, int min_width, int min_height, int max_width,
		int max_height, gfx_window_style style, const char* title);

	// Asks the window manager to add or remove full screen. Before the window is viewable the
	// request is kept and repeated when it is mapped.
	void set_style(gfx_window_style style) override;
	// Repeats a style kept while the window was not viewable.
	void apply_style();
	bool has_pending_style() const { return m_style_pending; }

	// bounds: left, top, right, bottom in screen pixels. Ignored while full screen is pending.
	void set_position(const int* bounds) override;
	void get_position(int* bounds) override;
	void set_size(int width, int height) override;
	// 0 leaves the hints alone.
	void set_aspect_ratio(float ratio) override;
	void move_mouse(int x, int y) override;
	bool is_focused() override;
	bool is_mapped();
	void* __get_native_handle() override { return reinterpret_cast<void*>(m_handle); }
	void* __get_native_view_handle() override { return nullptr; }

	unsigned long get_handle() const { return m_handle; }
	unsigned long get_blank_cursor() const { return m_blank_cursor; }

protected:
	unsigned long m_handle;
	unsigned long m_blank_cursor;
	gfx_window_style m_pending_style;
	bool m_style_pending;
};

// The UI scale the desktop asks for through its "Xft.dpi" resource; 1.0 without one.
float GFX_get_screen_dpi();
// The same for a resource string as the server hands it out (may be null).
float GFX_scale_from_resource_string(const char* resources);

// A fixed estimate of the desktop's window frame: bounds are left, top, right, bottom.
void GFX_window_calc_remove_os_chrome(int* bounds, gfx_window_style style);
void GFX_window_calc_add_os_chrome(int* bounds, gfx_window_style style);
