/*
 * Keeps the offscreen targets for VR: one stereo render target that stands in for a window, and a
 * list of separately sized surfaces that are drawn like windows and then sampled as textures.
 * Creating either one builds a framebuffer through a storage provider and blocks until its storage
 * is there. Drawing to a surface is bracketed by wmgr_vr_surface_begin_render and
 * wmgr_vr_surface_end_render, which track the current surface and refill its lower mips. One
 * current framebuffer is shared by both kinds, so only one of them can be drawn at a time.
 */
#include "core/ui/wmgr_vr.h"

#include <algorithm>

#include "core/gfx/gfx_framebuffer_attachment.h"
#include "core/gfx/gfx_framebuffer_desc.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_storage.h"
#include "core/OGL/OGL_minify.h"
#include "core/ui/rp_watch.h"
#include "core/ui/wmgr_frame.h"

namespace {

// Also serves as the on/off state: VR rendering counts as enabled while this is set.
gfx_object_handle<gfx_framebuffer> s_vr_render_fbo;
gfx_object_handle<gfx_render_pass> s_vr_render_pass_present;
gfx_object_handle<gfx_render_pass> s_vr_surface_fbo_rp;
// Borrowed, not retained: it points into the VR target or the current surface and has to be reset
// before that framebuffer goes away.
gfx_framebuffer* s_cur_fbo = nullptr;
vr_surface* s_cur_surface = nullptr;
// Set when the surface being drawn is asked to be destroyed; wmgr_vr_surface_end_render then
// carries it out.
bool s_cur_surface_needs_to_die = false;
bool s_vr_render_now = false;

constexpr gfx_render_surface_format k_vr_color_format = gfx_render_surface_format::rgba8;

gfx_logical_device* device() { return gfx_logical_device::get_tls_device(); }

// Y as the window has it for the render target, which stands in for the window; flipped for the
// surfaces, which are sampled as textures.
gfx_object_handle<gfx_render_pass> make_pass(gfx_render_surface_format depth, const char* name, bool texture)
{
	gfx_render_pass_desc desc = wmgr_drawing_pass_desc(k_vr_color_format, depth);
	if (texture)
		desc.y_direction = 1;
	return device()->create_render_pass(desc, name);
}

// Shared by every surface; made the first time a target or a surface needs it.
gfx_render_pass* surface_pass()
{
	// Uses the same preferred depth format that wmgr_vr_surface_resize gives its framebuffers. The
	// two must stay equal for the pass to fit the surfaces.
	if (!s_vr_surface_fbo_rp)
		s_vr_surface_fbo_rp = make_pass(device()->get_preferred_depth_format(), "s_vr_surface_fbo_rp", true);
	return s_vr_surface_fbo_rp.get();
}

// Describes one colour and one depth image of equal size in the same memory pool. Only the colour
// image can be sampled; depth serves drawing alone.
gfx_framebuffer_desc target_desc(int width, int height, gfx_render_surface_format depth, bool mipmapped,
	unsigned pool)
{
	gfx_framebuffer_desc desc;
	gfx_texture_desc& color = desc.color(0).texture_desc;
	color.format = k_vr_color_format;
	color.usage = gfx_texusage_render_target | gfx_texusage_sampler;
	// A surface's lower mips are filled by the minify pass, which writes them as storage.
	if (mipmapped)
		color.usage |= gfx_texusage_storage_image;
	color.width = width;
	color.height = height;
	color.mipmapped = mipmapped ? 1 : 0;
	color.pool = pool;
	gfx_texture_desc& d = desc.depth().texture_desc;
	d.format = depth;
	d.usage = gfx_texusage_render_target;
	d.width = width;
	d.height = height;
	d.pool = pool;
	return desc;
}

// The group (drained by its owner) waits until the provider has given everything storage.
void commit_and_wait(gfx_storage_provider* provider, UTL_continuation_group* group)
{
	// Added before the commit, so the group is already counting this work when the storage
	// arrives. The blocking itself happens when the caller's group goes out of scope.
	provider->add_continuation(UTL_continuation(group));
	provider->commit();
}

void destroy_surface_now(vr_surface* surface)
{
	std::vector<vr_surface*>& list = wmgr_vr_surface_list();
	// Taken off the list before the delete, so the recalculation that follows does not meet a
	// dangling pointer.
	list.erase(std::remove(list.begin(), list.end(), surface), list.end());
	delete surface;
	wmgr_recalculate_desktop();
}

} // namespace

// ---- the VR render target ----

bool make_vr_fbo(int width, int height)
{
	// Returns false when the target already has this size, which lets wmgr_change_vr_render_size
	// send its message only after a real change.
	if (s_vr_render_fbo && (int)s_vr_render_fbo->get_color_width() == width &&
		(int)s_vr_render_fbo->get_color_height() == height)
		return false;
	gfx_logical_device* dev = device();
	if (gfx_memory_controller* controller = dev->get_memory_controller())
		controller->clear_memory_pool(k_vr_memory_pool);
	const gfx_render_surface_format depth = dev->get_preferred_depth_stencil_format();
	gfx_object_handle<gfx_storage_provider> provider = dev->create_storage_provider();
	s_vr_render_fbo = dev->create_framebuffer(target_desc(width, height, depth, false, k_vr_memory_pool),
		provider.get(), "vr offscreen stereo surface");
	s_vr_render_pass_present = make_pass(depth, "s_vr_render_pass_present", false);
	offscreen_pass_list passes;
	// The surface pass is included, and made if need be, so that UI drawing is prepared for both
	// the target and the surfaces in one go.
	for (gfx_render_pass* p : {s_vr_render_pass_present.get(), surface_pass()})
		if (p)
			passes.push_back(p);
	{
		// The inner scope matters: the group drains at its end, so both the added passes and the
		// storage are finished before the framebuffer is made available. The provider is declared
		// outside and outlives the wait.
		stupid_blocking_group group;
		add_offscreen_rps(offscreen_category_ui, passes, "vr", group.get(), false);
		commit_and_wait(provider.get(), group.get());
	}
	s_vr_render_fbo->make_available_for_consumption();
	return true;
}

void wmgr_enable_vr_render(int width, int height, const float*, const float*)
{
	// An existing target is kept even if the size differs; wmgr_change_vr_render_size is the call
	// for that.
	if (s_vr_render_fbo)
		return;
	make_vr_fbo(width, height);
	// The null window in the message stands for the VR target, here as in the resize and disable
	// messages.
	wmgr_send_message(wmgr_message_window_created, nullptr);
}

void wmgr_change_vr_render_size(int width, int height)
{
	if (make_vr_fbo(width, height))
		wmgr_send_message(wmgr_message_window_reshaped, nullptr);
}

void wmgr_disable_vr_render()
{
	// The target goes before its memory.
	s_vr_render_fbo = nullptr;
	if (gfx_memory_controller* controller = device()->get_memory_controller())
		controller->destroy_memory_pool(k_vr_memory_pool);
	// Sent after the target is gone, so a receiver that asks for the framebuffer now gets null.
	wmgr_send_message(wmgr_message_window_will_be_destroyed, nullptr);
}

gfx_framebuffer* wmgr_get_vr_render_fbo() { return s_vr_render_fbo.get(); }

gfx_bindable_image* wmgr_get_vr_render_surface()
{
	return s_vr_render_fbo ? s_vr_render_fbo->get_texture_object_for_color_layer(0) : nullptr;
}

// Makes the VR target the current offscreen framebuffer until wmgr_release_vr_render. Without a
// target the flag is still set, but the framebuffer is null.
void wmgr_acquire_vr_render()
{
	s_vr_render_now = true;
	s_cur_fbo = s_vr_render_fbo.get();
}

void wmgr_release_vr_render()
{
	s_vr_render_now = false;
	s_cur_fbo = nullptr;
}

bool wmgr_is_vr_render_now() { return s_vr_render_now; }

bool wmgr_has_vr_render() { return false; }

skyvane_window* wmgr_get_vr_fake_window() { return nullptr; }

void wmgr_set_frustrum(const float*) {}

void wmgr_set_interaxial_offset(const float*) {}

void wmgr_advice_render_size_change(gfx_object_handle<gfx_storage_provider>) {}

// Fits the source into the window with its proportions kept and centres it; out is written only
// when the result is true. For one eye of a 2000 x 1000 source in a 1000 x 500 window, the eye is
// 1000 x 1000, the scale is min(1, 0.5) = 0.5, and the viewport is 500 x 500 at x = 250, y = 0.
bool wmgr_vr_preview_viewport(int width, int height, wmgr_vr_preview_type type, int source_width,
	int source_height, gfx_viewport& out)
{
	if (type == wmgr_vr_preview_none)
		return false;
	const float sw = type == wmgr_vr_preview_one_eye ? source_width * 0.5f : (float)source_width;
	const float sh = (float)source_height;
	// Rejects empty sizes before they are divided by.
	if (sw <= 0.0f || sh <= 0.0f || width <= 0 || height <= 0)
		return false;
	const float scale = std::min(width / sw, height / sh);
	const int w = (int)(sw * scale), h = (int)(sh * scale);
	out = gfx_viewport{std::max(0, (width - w) / 2), std::max(0, (height - h) / 2), (uint32_t)w, (uint32_t)h, 0.0f,
		1.0f};
	return true;
}

void wmgr_show_vr_preview(int width, int height, wmgr_vr_preview_type type)
{
	if (!s_vr_render_fbo)
		return;
	gfx_viewport viewport;
	if (!wmgr_vr_preview_viewport(width, height, type, (int)s_vr_render_fbo->get_color_width(),
			(int)s_vr_render_fbo->get_color_height(), viewport))
		return;
	gfx_command_buffer* cb = device()->get_active_command_buffer();
	const std::vector<gfx_viewport> previous = cb->get_viewports();
	GFX_set_viewport(viewport);
	if (!previous.empty())
		GFX_set_multi_viewport(previous);
}

std::pair<gfx_framebuffer*, gfx_render_pass*> wmgr_vr_render_fbo_and_pass()
{
	return {s_vr_render_fbo.get(), s_vr_render_pass_present.get()};
}

gfx_framebuffer* wmgr_get_current_offscreen_fbo() { return s_cur_fbo; }

// ---- VR surfaces ----

vr_surface* wmgr_create_vr_surface(int width, int height, const std::string& name)
{
	auto* surface = new vr_surface;
	surface->name = name;
	surface->render_pass = gfx_object_handle<gfx_render_pass>(surface_pass());
	// Listed before the first resize, so the desktop recalculation at the end of that resize
	// already counts the new surface. The surface stays allocated until it is destroyed through
	// this module.
	wmgr_vr_surface_list().push_back(surface);
	wmgr_vr_surface_resize(surface, width, height);
	return surface;
}

void wmgr_vr_surface_resize(vr_surface* surface, int width, int height)
{
	if (surface->width == width && surface->height == height)
		return;
	surface->width = width;
	surface->height = height;
	gfx_logical_device* dev = device();
	// The views and the mip tree refer to the old colour image, so they are let go before the
	// framebuffer is replaced.
	surface->views[0] = nullptr;
	surface->views[1] = nullptr;
	surface->mip_tree = nullptr;
	{
		gfx_object_handle<gfx_storage_provider> provider = dev->create_storage_provider();
		surface->framebuffer = dev->create_framebuffer(
			target_desc(width, height, dev->get_preferred_depth_format(), true, gfx_memory_pool_main), provider.get(),
			surface->name);
		// Declared after the provider, so it is destroyed, and thereby drained, while the provider
		// still exists.
		stupid_blocking_group group;
		commit_and_wait(provider.get(), group.get());
	}
	if (gfx_framebuffer_attachment* color =
			surface->framebuffer ? surface->framebuffer->get_texture_object_for_color_layer(0) : nullptr)
	{
		// Every level of the colour image: a mip tree takes its level count from its source's size
		// and has none of its own, so a fixed ten-level tree cannot be asked for (a small surface has
		// fewer levels, a large one more).
		surface->mip_tree = gfx_object_handle<gfx_texture_mip_tree>::adopt(
			new gfx_texture_mip_tree(color, 0, 1, false,
				gfx_texusage_sampler | gfx_texusage_render_target | gfx_texusage_storage_image));
		// View 0 covers the first level only, view 1 the full chain: a 1024 x 512 surface has 11
		// levels. If no framebuffer could be made, both stay null.
		surface->views[0] = color->create_texture_view(0, 1, 0, 1, false, gfx_texusage_sampler);
		surface->views[1] = color->create_texture_view(0, surface->mip_tree->get_mip_count(), 0, 1, false,
			gfx_texusage_sampler);
	}
	wmgr_recalculate_desktop();
}

// A surface that is being drawn is only marked, because the command buffer and the current
// pointers still refer to it. The caller should treat the pointer as gone in either case.
void wmgr_destroy_vr_surface(vr_surface* surface)
{
	if (surface == s_cur_surface)
	{
		s_cur_surface_needs_to_die = true;
		return;
	}
	destroy_surface_now(surface);
}

// Starts from cleared images, with depth at 1, the far end. Once the surface is current,
// destroying it is put off until the matching end call.
void wmgr_vr_surface_begin_render(vr_surface* surface)
{
	gfx_rendering_info info;
	if (surface->framebuffer)
	{
		info.color[0].image = surface->framebuffer->get_texture_object_for_color_layer(0);
		info.color[0].load_action = gfx_load_action_clear;
		info.color[0].store_action = 1;
		info.depth.image = surface->framebuffer->get_texture_object_for_depth_stencil();
		info.depth.load_action = gfx_load_action_clear;
		info.depth.clear_value.depth = 1.0f;
	}
	device()->get_active_command_buffer()->begin_rendering(info, "vr surface");
	s_cur_surface = surface;
	s_cur_fbo = surface->framebuffer.get();
}

void wmgr_vr_surface_end_render(vr_surface* surface)
{
	gfx_command_buffer* cb = device()->get_active_command_buffer();
	// Rendering has to be closed first, since the downsample runs as compute work on the same
	// image.
	cb->end_rendering();
	GFX_begin_compute_pass("VR surface downsample");
	// Source and destination are the same tree: the lower levels are computed from what was just
	// drawn, so view 1 samples fresh mips.
	if (surface->mip_tree)
		OGL_minify(cb, surface->mip_tree.get(), surface->mip_tree.get(), minify_srgb_average, 0);
	GFX_end_compute_pass();
	// Cleared before the delayed destroy, so no current pointer is left to a deleted surface. The
	// destroy uses the parameter, so begin and end must be given the same surface.
	s_cur_surface = nullptr;
	s_cur_fbo = nullptr;
	if (s_cur_surface_needs_to_die)
	{
		s_cur_surface_needs_to_die = false;
		destroy_surface_now(surface);
	}
}

// Either output may be null. When no pointer is set, the result is false and the outputs stay as
// they were.
bool wmgr_vr_surface_get_virtual_mouse_pointer(vr_surface* surface, float* x, float* y)
{
	if (!surface->has_pointer)
		return false;
	if (x)
		*x = surface->pointer_x;
	if (y)
		*y = surface->pointer_y;
	return true;
}

void wmgr_vr_surface_set_virtual_mouse_pointer(vr_surface* surface, float x, float y)
{
	surface->has_pointer = true;
	surface->pointer_x = x;
	surface->pointer_y = y;
}

void wmgr_vr_surface_clear_virtual_mouse_pointer(vr_surface* surface) { surface->has_pointer = false; }

void wmgr_vr_surface_get_global_bounds(vr_surface* surface, int out[4])
{
	std::copy(surface->global_bounds, surface->global_bounds + 4, out);
}

// A borrowed pointer to the view with every level. A resize replaces that view, so fetch it again
// afterwards.
gfx_bindable_image* wmgr_vr_surface_get_texture(vr_surface* surface) { return surface->views[1].get(); }

vr_surface* wmgr_get_current_vr_surface_for_render() { return s_cur_surface; }

void wmgr_vr_reset_for_tests()
{
	// Deletes directly instead of calling destroy_surface_now, which would erase from the list
	// while this loop walks it.
	for (vr_surface* s : wmgr_vr_surface_list())
		delete s;
	wmgr_vr_surface_list().clear();
	s_vr_render_fbo = nullptr;
	s_vr_render_pass_present = nullptr;
	s_vr_surface_fbo_rp = nullptr;
	s_cur_fbo = nullptr;
	s_cur_surface = nullptr;
	s_cur_surface_needs_to_die = false;
	s_vr_render_now = false;
}
