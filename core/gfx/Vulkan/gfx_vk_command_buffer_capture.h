#pragma once
// The images a render pass, a dynamic-rendering pass or a dispatch read and wrote, as a frame
// capture wants them: entries in order, each with its index among them.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_frame_capture.h"
#include "core/gfx/gfx_framebuffer.h"

struct gfx_vk_descriptor_slot;

// Colour attachments up to the first without a format (read when kept, written when stored),
// then the depth and the stencil aspect of the depth-stencil attachment, each when the format
// has it.
std::vector<gfx_frame_capture_operation_desc::entry> GFX_vk_render_pass_capture_entries(
	const gfx_render_pass_desc& desc, const std::function<gfx_bindable_image*(uint32_t)>& color_target,
	gfx_bindable_image* depth);
// The same for a rendering info: colours up to the first without an image, then depth, stencil.
std::vector<gfx_frame_capture_operation_desc::entry> GFX_vk_rendering_capture_entries(const gfx_rendering_info& info);
// The images of one bound set, binding by binding: sampled ones are read, storage images read
// and written.
void GFX_vk_append_set_capture_entries(std::vector<gfx_frame_capture_operation_desc::entry>& entries,
	const std::vector<gfx_binding_desc>& bindings, uint32_t set, const gfx_vk_descriptor_slot* slots);
