#pragma once
// The part of a thread's 2D drawing state that the device layer reads and marks while it records:
// the change flags, the y direction of the current pass, the view count, view 0's matrices and
// the uniform blocks every draw binds. The drawing layer above derives its per-thread state from
// this and installs the lookup of the calling thread's state.
#include <cstdint>

class gfx_buffer_streaming;
class gfx_constant_buffer_streaming;

struct gfx_draw_state
{
	// Dirty bits of `flags`.
	static constexpr uint32_t k_initial = 1;
	static constexpr uint32_t k_transform_changed = 8;
	static constexpr uint32_t k_immediates_changed = 0x100;

	static constexpr int k_max_views = 4;

	gfx_draw_state() = default;
	virtual ~gfx_draw_state() = default;
	gfx_draw_state(const gfx_draw_state&) = delete;
	gfx_draw_state& operator=(const gfx_draw_state&) = delete;

	// Forgets the cached scissor so that the next rectangle is sent.
	virtual void invalidate_scissor() = 0;
	// Makes the transform block current for the next draw.
	virtual void sync_transform_block() = 0;
	// The environment block, written first when stale; null before it exists.
	virtual gfx_buffer_streaming* environment_block() = 0;

	// The transform buffer and whether it was made for the large (multi-view) layout.
	gfx_constant_buffer_streaming* transform_buffer() const
	{
		return reinterpret_cast<gfx_constant_buffer_streaming*>(transform_ubo & ~uintptr_t(1));
	}
	bool transform_is_fat() const { return (transform_ubo & 1) != 0; }

	uint32_t flags = k_initial;
	double modelview[16];
	// Per-view matrix in front of the modelview; entry 0 identity, the others zero.
	double slice[k_max_views][16];
	// Per-view projection; entry 0 identity, the others zero.
	double projection[k_max_views][16];
	int32_t view_count = 1;
	// Owning pointer to a gfx_constant_buffer_streaming; bit 0: made for the large layout.
	uintptr_t transform_ubo = 0;
	// The device's depth runs from 1 near to 0 far.
	uint8_t native_reverse_z = 0;
	uint8_t flip_y = 0;
};

// The calling thread's drawing state; null on a thread that has none (or before the drawing
// layer installed its lookup).
gfx_draw_state* GFX_get_draw_state();
// Installed by the drawing layer. Returns the lookup it replaces.
typedef gfx_draw_state* (*gfx_draw_state_lookup)();
gfx_draw_state_lookup GFX_set_draw_state_lookup(gfx_draw_state_lookup lookup);
