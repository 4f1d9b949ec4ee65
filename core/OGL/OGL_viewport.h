#pragma once
// Pixel state of the calling thread's drawing state that is not a matrix: viewports, the scissor
// with its cache and nesting scope, and the blend-function stack. Changes are compared with what
// the device already has, because the GUI sets a scissor for every widget it draws.
#include <cstdint>

#include "core/gfx/gfx_framebuffer.h"

struct OGL_context;
typedef int32_t ogl_blend_func;

// Where the window's metrics live. The window layer, which owns them, installs this at start-up;
// until then every metric reads as 0 and the pixel multiplier as 1.
struct OGL_window_metrics
{
	int* width = nullptr;  // pixels
	int* height = nullptr;
	float* x_offset = nullptr;
	float* y_offset = nullptr;
	// Bounds of the standard 2D projection.
	float* left = nullptr;
	float* bottom = nullptr;
	float* right = nullptr;
	float* top = nullptr;
	float* pixel_multiplier = nullptr;
};
void OGL_install_window_metrics(const OGL_window_metrics& metrics);
float OGL_window_pixel_multiplier();
float OGL_window_x_offset();
float OGL_window_y_offset();

// Viewports.
// Back to single-view drawing when several views or device viewports are in use; otherwise the
// viewport reaches the device only when it differs from the current one.
void OGL_Viewport(int x, int y, int w, int h);
// rects: x, y, w, h per viewport; each gets the depth range 0..1.
void glMultiViewport(int viewports, int views, const int* rects);
// The window's viewport with an orthographic projection over the window's 2D bounds.
void OGL_viewport_standard_2d();
// The projection and modelview of the standard 2D drawing (near -1, far 1), through the camera.
void OGL_load_standard_2d(float left, float right, float bottom, float top);
// A perspective (or orthographic) projection that draws into the window rectangle covered by the
// points (x1, y1) and (x2, y2) of the current 2D drawing.
void OGL_sub_viewport_3d(float tl, float x1, float tb, float y1, float tr, float x2, float near_z, float tt, float y2,
	float far_z, float zoom);
void OGL_sub_viewport_3d_ortho(float left, float x1, float bottom, float y1, float right, float x2, float near_z,
	float top, float y2, float far_z);

// Restores the viewport current at construction.
class OGL_save_viewport
{
public:
	OGL_save_viewport();
	~OGL_save_viewport();
	OGL_save_viewport(const OGL_save_viewport&) = delete;
	OGL_save_viewport& operator=(const OGL_save_viewport&) = delete;

private:
	gfx_viewport m_saved;
};

// Scissors.
// In window pixels: the edges are rounded outwards; negative sizes reach the device as 0.
void OGL_scissors_pix(float x, float y, float w, float h);
// In window units, with the window's offsets and pixel multiplier.
void OGL_scissors_win(float x, float y, float w, float h);
// In the current modelview's units.
void OGL_scissors_mv(float x, float y, float w, float h);
void OGL_scissors_end();
// Turns the scissor back on without sending the rectangle again.
void OGL_scissors_restart();
// The corners (in[0], in[1]) and (in[2], in[3]) through the modelview and projection to window
// pixels, clamped to the device's viewport. Only the two corners are projected.
void xform_aabb(OGL_context* ctx, const float* in, float* out);

// Saves the scissor at construction and puts it back (or turns it off) at destruction.
class OGL_nest_scissors
{
public:
	struct use_rect_tag
	{
	};

	OGL_nest_scissors();
	// The modelview rectangle at (x, y) of size w x h, inside the saved one when the scissor is on.
	OGL_nest_scissors(float x, float y, float w, float h);
	OGL_nest_scissors(float l, float b, float r, float t, use_rect_tag);
	~OGL_nest_scissors();
	OGL_nest_scissors(const OGL_nest_scissors&) = delete;
	OGL_nest_scissors& operator=(const OGL_nest_scissors&) = delete;

private:
	void nest(float x0, float y0, float x1, float y1);

	int32_t m_l = 0, m_b = 0, m_r = 0, m_t = 0;
	bool m_on = false;
};

// Blend-function stack. Function 0 is normal drawing, function 1 premultiplied; others change
// nothing. Only the mode of the slot in force reaches the device.
void OGL_set_blend_func(ogl_blend_func f);
// Eight levels; a ninth push and a pop with none saved are ignored.
void OGL_push_blend_func();
void OGL_pop_blend_func();
// Makes a slot current and issues its mode (text with a glyph effect draws in slot 2).
void OGL_set_blend_slot(int slot);
