#pragma once
// Dynamic rendering into the images of a gfx_rendering_info (no render pass object).
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/gfx_framebuffer.h"

class gfx_vk_command_buffer;

// Moves the images into their attachment layouts and begins rendering into the area every
// attachment covers; on resume clears become loads. Returns the viewport of that area.
gfx_viewport GFX_vk_begin_rendering(gfx_vk_command_buffer* cb, const gfx_rendering_info& info,
	gfx_vk_render_pass_phase phase);
// Ends rendering; stored images (store action 1) get their mip chains where asked and become
// readable by shaders.
void GFX_vk_end_rendering(gfx_vk_command_buffer* cb, const gfx_rendering_info& info);
