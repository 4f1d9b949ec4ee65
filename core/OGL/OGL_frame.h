#pragma once
// The drawing layer's frame as the framework drives it: the end of one graphics frame and the
// start of the next, what the framebuffer being drawn into is, offscreen framebuffer requests
// turned into the device's descriptions, and the full-screen image transfer of the render graph.
// Threads started for graphics work get their drawing state here too.
#include <cstdint>

#include "core/gfx/gfx_framebuffer_desc.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_texture_format.h"

class OGL_graph_builder;
class gfx_bindable_image;
class gfx_shader_module;
class UTL_continuation_group;

// Ends the graphics frame of the calling thread's device and starts the next; the immediate
// colour becomes white. Nothing reaches a device the thread does not have.
void OGL_sbuff();

// Threads started for graphics work get their device and drawing state (THREAD_set_graphics_setup).
struct THREAD_graphics_setup;
THREAD_graphics_setup OGL_graphics_thread_setup();

// Outside a rendering (or with no command buffer) the target counts as sRGB, and as neither HDR
// nor a G-buffer.
bool OGL_framebuffer_is_srgb();
bool OGL_framebuffer_is_hdr();
bool OGL_framebuffer_is_gbuffer();

// An offscreen framebuffer request.
struct OGL_fbo_desc
{
	gfx_render_surface_format color_format = gfx_render_surface_format::none;
	gfx_render_surface_format depth_format = gfx_render_surface_format::none;
	int32_t width = 0;
	int32_t height = 0;
	int32_t layers = 1;	 // 2 or more: an array texture
	int32_t depth = 0;	 // 1 or more: a volume texture
	int32_t samples = 1;
	uint8_t mipmapped = 0;
	uint8_t point_sampled = 0;	// without mips: read unfiltered
	uint8_t depth_readable = 0;
	int32_t extra = 0;	// copied into every attachment's texture description
};

// The attachments and the render-pass description of a request, and what the pass records
// beyond the device's description.
struct OGL_framebuffer_descs
{
	gfx_framebuffer_desc framebuffer;
	gfx_render_pass_desc render_pass;
	bool volume = false;
	bool mipmapped = false;
	bool resolves = false;
	uint32_t color_count = 0;
	// 0 beside a colour attachment, 1 for a depth-only pass, 2 when the depth is read back.
	uint32_t depth_use = 0;
	bool depth_has_stencil = false;
};

OGL_framebuffer_descs OGL_make_framebuffer_descs(const OGL_fbo_desc& d);

enum ogl_alB_mode : uint32_t
{
	al_none = 0,
	al_blend = 1,
};

// Adds "Blit node" to the graph: draws image into target. Its pipelines are prepared only while a
// blit module is set.
uint32_t OGL_build_pixel_transfer_node(OGL_graph_builder& builder, unsigned image, unsigned target, ogl_alB_mode mode);
// The shader value the blit draws an image kind with.
uint32_t OGL_blit_specialization(gfx_texture_type image_type);
// The module the Blit node prepares its pipelines from; none ships, so null until one is set.
void OGL_set_blit_module(gfx_shader_module* module);

// Transfers image into the current render target; nothing is drawn, as no blit shader ships.
void OGL_pixel_transfer(gfx_bindable_image* image, int, float, ogl_alB_mode mode, const float* rect);
