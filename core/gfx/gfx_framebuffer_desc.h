#pragma once
// What a framebuffer is made of before the device builds it: per slot either an existing
// attachment or a texture description to make one from. A description holds references to the
// attachments it names, so they live as long as it does.
#include <cstdint>

#include "core/gfx/gfx_framebuffer_attachment.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_texture_format.h"

struct gfx_framebuffer_attachment_desc
{
	// Format none with no attachment leaves the slot empty.
	gfx_texture_desc texture_desc;
	gfx_sampler_desc sampler_desc;
	gfx_object_handle<gfx_framebuffer_attachment> attachment;
	uint8_t flag = 0;
};

struct gfx_framebuffer_desc
{
	static constexpr int k_color_slots = 6;
	static constexpr int k_resolve_base = 6;
	static constexpr int k_depth_slot = 12;
	static constexpr int k_slot_count = 13;

	gfx_framebuffer_attachment_desc& color(int i) { return slots[i]; }
	const gfx_framebuffer_attachment_desc& color(int i) const { return slots[i]; }
	gfx_framebuffer_attachment_desc& resolve(int i) { return slots[k_resolve_base + i]; }
	const gfx_framebuffer_attachment_desc& resolve(int i) const { return slots[k_resolve_base + i]; }
	gfx_framebuffer_attachment_desc& depth() { return slots[k_depth_slot]; }
	const gfx_framebuffer_attachment_desc& depth() const { return slots[k_depth_slot]; }

	// Colour 0-5, resolve of colour 0-5, depth-stencil.
	gfx_framebuffer_attachment_desc slots[k_slot_count];
	uint8_t one_layer_at_a_time = 0;
	uint8_t one_mip_at_a_time = 0;
};
