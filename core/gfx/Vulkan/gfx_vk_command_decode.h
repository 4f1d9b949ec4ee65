#pragma once
// Pure pieces of the command-record decoding: clear rectangles and draw expansions.
#include <cstdint>

#include "core/gfx/gfx_framebuffer.h"

// The rectangle a depth or stencil clear covers: the first viewport, the scissor when scissoring
// is on (y flipped unless the pass is) and the render area intersected; empty (0 x 0) when they
// do not overlap.
gfx_rect GFX_vk_clear_rect(const gfx_viewport& viewport, const gfx_rect& render_area, bool scissor_enabled,
	const gfx_rect& scissor, bool flip_y);

// A quads or triangle-fan draw as indexed triangles over a shared index buffer: how many quads
// or triangles the buffer must hold and how many indices to draw; 0 indices draws nothing.
struct gfx_vk_expanded_draw
{
	uint64_t items = 0;
	uint32_t index_count = 0;
};
gfx_vk_expanded_draw GFX_vk_expand_draw(uint32_t primitive, uint32_t vertex_count);
