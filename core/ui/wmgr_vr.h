#pragma once
// Offscreen targets for a head-mounted display: one VR render target for the 3D view and any
// number of VR surfaces, each an offscreen window for a floating GUI window. This program has no
// head-mounted display: nothing enables the render target and no screen asks for surfaces, but
// the rest of the window manager and the GUI ask about them. Main thread only.
#include <string>
#include <utility>

#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_storage.h"
#include "core/ui/wmgr.h"

class gfx_bindable_image;

// The memory pool of the VR render target.
constexpr unsigned k_vr_memory_pool = 5;

enum wmgr_vr_preview_type : int
{
	wmgr_vr_preview_one_eye = 0,
	wmgr_vr_preview_both_eyes = 1,
	wmgr_vr_preview_none = 2,
};

// ---- the VR render target ----

void wmgr_enable_vr_render(int width, int height, const float* unused_a, const float* unused_b);
void wmgr_change_vr_render_size(int width, int height);
void wmgr_disable_vr_render();
// False when a target of that size exists; otherwise builds it and its passes.
bool make_vr_fbo(int width, int height);
gfx_framebuffer* wmgr_get_vr_render_fbo();
// The target's colour layer, or null.
gfx_bindable_image* wmgr_get_vr_render_surface();
void wmgr_acquire_vr_render();
void wmgr_release_vr_render();
bool wmgr_is_vr_render_now();
bool wmgr_has_vr_render();
skyvane_window* wmgr_get_vr_fake_window();
void wmgr_set_frustrum(const float* frustum);
void wmgr_set_interaxial_offset(const float* offset);
void wmgr_advice_render_size_change(gfx_object_handle<gfx_storage_provider> provider);
// The VR target, letter-boxed into width x height, as the viewport for a preview; the
// viewport before it is back in place on return.
void wmgr_show_vr_preview(int width, int height, wmgr_vr_preview_type type);
// The preview's viewport for a source of that size: one eye is half its width; none gives false.
bool wmgr_vr_preview_viewport(int width, int height, wmgr_vr_preview_type type, int source_width,
	int source_height, gfx_viewport& out);
// The VR target and its pass.
std::pair<gfx_framebuffer*, gfx_render_pass*> wmgr_vr_render_fbo_and_pass();
// The offscreen target being rendered, or null.
gfx_framebuffer* wmgr_get_current_offscreen_fbo();

// ---- VR surfaces ----

vr_surface* wmgr_create_vr_surface(int width, int height, const std::string& name);
// Nothing when the size is unchanged; otherwise new targets of that size.
void wmgr_vr_surface_resize(vr_surface* surface, int width, int height);
// During the surface's render only marks it; its render's end destroys it.
void wmgr_destroy_vr_surface(vr_surface* surface);
void wmgr_vr_surface_begin_render(vr_surface* surface);
// Ends the rendering and fills the colour layer's lower mip levels.
void wmgr_vr_surface_end_render(vr_surface* surface);
// Either output may be null; false without a pointer.
bool wmgr_vr_surface_get_virtual_mouse_pointer(vr_surface* surface, float* x, float* y);
void wmgr_vr_surface_set_virtual_mouse_pointer(vr_surface* surface, float x, float y);
void wmgr_vr_surface_clear_virtual_mouse_pointer(vr_surface* surface);
void wmgr_vr_surface_get_global_bounds(vr_surface* surface, int out[4]);
gfx_bindable_image* wmgr_vr_surface_get_texture(vr_surface* surface);
vr_surface* wmgr_get_current_vr_surface_for_render();

// Test access: drops the target, every surface and the shared passes.
void wmgr_vr_reset_for_tests();
