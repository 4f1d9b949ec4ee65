#pragma once
// The drawing state of one thread: modelview and projection stacks, per-view matrices, the
// dirty flags that tell the device what to send again, the transform block the shaders read,
// the scissor cache, the blend-function stack, the immediate-mode attributes and the culling
// volume. Each drawing thread owns one; operations act on the calling thread's.
#include <cstdint>

#include "core/OGL/OGL_cull.h"
#include "core/gfx/gfx_draw_state.h"
#include "core/gfx/gfx_pipeline_desc.h"

class gfx_constant_buffer_streaming;

typedef int32_t ogl_blend_func;

// The matrices, flags and transform block the device reads are the gfx_draw_state part.
struct OGL_context : gfx_draw_state
{
	// Dirty bits of `flags` beyond the device's.
	static constexpr uint32_t k_cull_stale = 16;

	static constexpr int k_mv_stack_depth = 40;
	static constexpr int k_proj_stack_depth = 3;
	static constexpr int k_blend_stack_depth = 8;

	// Initialised in place, bound to no thread and not owned by one.
	OGL_context();
	// Frees the transform buffer.
	~OGL_context() override;
	OGL_context(const OGL_context&) = delete;
	OGL_context& operator=(const OGL_context&) = delete;

	// Rebuilds `cull` from the current matrices.
	void rebuild_cull();

	// Forgets the cached scissor so that the next rectangle is sent; the transform is sent again
	// with it.
	void invalidate_scissor() override
	{
		scissor_l = scissor_b = scissor_r = scissor_t = -999;
		flags |= k_scissor_dirty;
	}
	static constexpr uint32_t k_scissor_dirty = k_transform_changed;

	void sync_transform_block() override;
	gfx_buffer_streaming* environment_block() override;

	// Takes ownership of buffer (null: none), destroying the one held.
	void set_transform_buffer(gfx_constant_buffer_streaming* buffer, bool fat);

	double mv_stack[k_mv_stack_depth][16];
	// Levels of n consecutive matrices, n the effective view count at the push, packed.
	double proj_stack[k_proj_stack_depth * k_max_views][16];
	double slice_stack[k_proj_stack_depth * k_max_views][16];
	// The n of each saved level.
	int32_t proj_stack_views[k_proj_stack_depth] = {};
	int32_t mv_stack_top = 0;
	int32_t proj_stack_top = 0;
	int32_t view_reserved = 0;
	cull_context cull{};
	float cull_far_clip = 0.0f;

	// Blend state: which of the three modes is in force, the current function and its stack.
	int32_t blend_slot = 0;
	ogl_blend_func blend_func = 0;
	ogl_blend_func blend_stack[k_blend_stack_depth] = {};
	int32_t blend_stack_top = 0;
	gfx_blend_mode blend_mode_1 = gfx_blend_none;
	gfx_blend_mode blend_mode_0 = gfx_blend_none;
	gfx_blend_mode blend_mode_2 = gfx_blend_none;

	// Last scissor rectangle sent, in pixels; right and top -1 so that the first one is sent.
	int32_t scissor_l = 0;
	int32_t scissor_b = 0;
	int32_t scissor_r = -1;
	int32_t scissor_t = -1;
	bool scissor_on = false;

	// Immediate-mode colour, texture coordinate and normal.
	float imm_color[4] = {};
	float imm_texcoord[2] = {};
	float imm_normal[3] = {};

	// 1 when made by OGL_setup_ctx_for_thread, which its thread's cleanup frees.
	int32_t owned_by_thread = 0;
	// Non-zero while the thread's drawing must not be interrupted by a modal alert dialog.
	int m_blocking_count = 0;
};

// The main thread's drawing state, made with the first window.
extern OGL_context* __g_gl;

// The calling thread's drawing state; null on a thread that has none.
OGL_context* OGL_get_context();
// The same, as the device layer's drawing state; for GFX_set_draw_state_lookup.
gfx_draw_state* OGL_draw_state_of_thread();
// Makes a drawing state for the calling thread and binds it. The thread key is made by
// whichever thread comes first.
OGL_context* OGL_setup_ctx_for_thread();
// Frees the calling thread's state when the thread owns it, and unbinds it. The thread must not
// draw afterwards.
void OGL_cleanup_ctx_for_thread();
// Binds a state the caller owns (or none) to the calling thread.
void OGL_bind_ctx_to_thread(OGL_context* ctx);

// Blend state of a new context: slot 0, function 0, stack empty, modes 3, 1, 2.
void OGL_init_blend_func_state(OGL_context* ctx);

// The effective view count: the larger of the context's and the device's viewport count. More
// than 4 is a fatal assertion.
int OGL_effective_view_count(const OGL_context* ctx);

// Splits a modelview into a translation-reduced matrix and an eye offset snapped to a 4096 grid,
// so that mv_out x (p - offset) = mv x p with small numbers near the eye. A modelview whose
// columns are not unit length is returned unchanged with a zero offset.
void OGL_calc_mv_offset(const double mv[16], double offset[3], double mv_out[16]);
// Writes the calling thread's transform block (272 bytes, or 1056 for the large layout).
void OGL_write_transform_data(bool fat, void volatile* dst);
// Makes the calling thread's transform buffer current for the next draw. Nothing on a thread
// without a drawing state.
void OGL_sync_transform_ubo();

// Byte sizes of the two transform block layouts.
constexpr unsigned k_ogl_transform_block_bytes = 272;
constexpr unsigned k_ogl_transform_block_fat_bytes = 1056;
