/*
 * Binds a drawing state to each thread through a thread-local key and derives two things from its
 * matrices: the culling volume and the transform block for the shaders. Before a draw,
 * OGL_sync_transform_ubo looks up the state, chooses the block layout from the active render pass
 * and rewrites the block if the state is dirty or the buffer is no longer valid. The writer first
 * moves large translations into a separate offset, then emits four matrices per view. A thread
 * must have a state bound beforehand; otherwise syncing and writing do nothing.
 */
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_environment.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/gfx/OGL_matrix.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/types/UTL_thread.h"
#include "core/types/assert.h"

OGL_context* __g_gl = nullptr;

namespace {

const char* const k_src = "core/OGL/OGL_transform";

// The thread key, made by whichever thread needs it first; -1 until then.
std::atomic<int> g_cur_gl_ctx{-1};
// Threads arriving together still allocate a single key. OGL_get_context reads the key without
// going through call_once, hence the release store and acquire load.
std::once_flag g_key_once;

int context_key()
{
	std::call_once(g_key_once, [] { g_cur_gl_ctx.store(UTL_tls_allocate(), std::memory_order_release); });
	return g_cur_gl_ctx.load(std::memory_order_acquire);
}

// The rotation and translation of a rigid matrix inverted; the bottom row copied.
void rigid_inverse(const double a[16], double out[16])
{
	// Matrices are stored by columns, so this transposes the 3x3 part. That is its inverse only
	// while the columns are orthonormal; scale is not undone.
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			out[4 * c + r] = a[4 * r + c];
	out[3] = a[3];
	out[7] = a[7];
	out[11] = a[11];
	out[15] = a[15];
	// The new translation is minus the transposed rotation times the old one: with no rotation,
	// (0, 0, -5) becomes (0, 0, 5).
	for (int r = 0; r < 3; ++r)
		out[12 + r] = -(a[4 * r] * a[12] + a[4 * r + 1] * a[13] + a[4 * r + 2] * a[14]);
}

// The device's conventions on a copy: y row negated for flipped passes, then clip depth -1..1
// mapped to 1..0 for reversed depth.
void adjust_projection(const OGL_context* ctx, const double p[16], double out[16])
{
	std::memcpy(out, p, 16 * sizeof(double));
	if (ctx->flip_y)
		for (int c = 0; c < 4; ++c)
			out[4 * c + 1] = -out[4 * c + 1];
	// Works on the z and w rows, before the divide: z = -w turns into w, depth 1, and z = w turns
	// into 0.
	if (ctx->native_reverse_z)
		for (int c = 0; c < 4; ++c)
			out[4 * c + 2] = 0.5 * out[4 * c + 3] - 0.5 * out[4 * c + 2];
}

void put(void volatile* dst, size_t at, const void* bytes, size_t size)
{
	volatile_memcpy(static_cast<volatile char*>(dst) + at, bytes, size);
}

void put_matrix(void volatile* dst, size_t at, const double m[16])
{
	float f[16];
	for (int i = 0; i < 16; ++i)
		f[i] = float(m[i]);
	put(dst, at, f, sizeof(f));
}

// The four matrices of one view: modelview, its rigid inverse, projection, projection x modelview.
void put_view(const OGL_context* ctx, void volatile* dst, size_t first, size_t stride, int view,
	const double mv[16], const double projection[16])
{
	// Each kind of matrix has its own array, stride bytes apart, indexed by view. In the large
	// layout the projection of view 1 lies at 32 + 2 * 256 + 64 = 608. The combined matrix uses
	// the adjusted projection, so it matches the one written beside it.
	double inverse[16], adjusted[16], mvp[16];
	rigid_inverse(mv, inverse);
	adjust_projection(ctx, projection, adjusted);
	multMatricesd(mvp, adjusted, mv);
	put_matrix(dst, first + 64 * view, mv);
	put_matrix(dst, first + stride + 64 * view, inverse);
	put_matrix(dst, first + 2 * stride + 64 * view, adjusted);
	put_matrix(dst, first + 3 * stride + 64 * view, mvp);
}

}  // namespace

OGL_context::OGL_context()
{
	std::memset(modelview, 0, sizeof(modelview));
	std::memset(slice, 0, sizeof(slice));
	std::memset(projection, 0, sizeof(projection));
	std::memset(mv_stack, 0, sizeof(mv_stack));
	std::memset(proj_stack, 0, sizeof(proj_stack));
	std::memset(slice_stack, 0, sizeof(slice_stack));
	// Only view 0 gets usable matrices; the slices and projections of the other views stay zero
	// until someone sets them.
	setIdentityMatrixd(modelview);
	setIdentityMatrixd(slice[0]);
	setIdentityMatrixd(projection[0]);
	if (gfx_logical_device* device = gfx_logical_device::get_tls_device())
		native_reverse_z = device->m_native_reverse_z ? 1 : 0;
	OGL_init_blend_func_state(this);
}

// The context owns its transform buffer; freeing it here keeps ended worker threads from leaking one.
OGL_context::~OGL_context() { set_transform_buffer(nullptr, false); }

void OGL_context::set_transform_buffer(gfx_constant_buffer_streaming* buffer, bool fat)
{
	delete transform_buffer();
	// The lowest pointer bit, always 0 in an aligned object's address, marks the large layout.
	// Null never carries the mark, so a zero transform_ubo means no buffer. The buffer passed in
	// must not be the one already held, which has just been deleted.
	transform_ubo = reinterpret_cast<uintptr_t>(buffer) | (buffer && fat ? 1 : 0);
}

void OGL_context::rebuild_cull()
{
	// A single view is culled with the modelview alone; slice[0] plays no part.
	if (view_count == 1)
	{
		cull.setup(modelview, projection[0], cull_far_clip);
		return;
	}
	// Element 15 is 0 in a perspective projection and 1 in an orthographic one, so only
	// perspective pairs are merged into one frustum. Orthographic pairs take the general path
	// below.
	if (view_count == 2 && projection[0][15] == 0.0)
	{
		double view[16], merged[16], mvp[16];
		if (!OGL_calc_culling_frustum_from_stereo(slice[0], slice[1], projection[0], projection[1], view, merged))
		{
			// A degenerate pair has no combined frustum; culling nothing is the safe answer.
			cull.setup_accept_all();
			return;
		}
		multMatricesd(mvp, merged, modelview);
		cull.setup_mvp(mvp, nullptr);
		return;
	}
	// The local array below holds four matrices, so a larger count would write past it.
	if (!(view_count <= k_max_views))
		__yq_assert_handler("view_count <= 4", k_src, __LINE__);
	float mvps[k_max_views][16];
	for (int i = 0; i < view_count; ++i)
	{
		// The modelview applies first, then the view's slice, then its projection.
		double view_mv[16], mvp[16];
		multMatricesd(view_mv, slice[i], modelview);
		multMatricesd(mvp, projection[i], view_mv);
		for (int k = 0; k < 16; ++k)
			mvps[i][k] = float(mvp[k]);
	}
	cull.setup_mvp_multi_ortho(view_count, mvps[0], nullptr);
}

void OGL_context::sync_transform_block() { OGL_sync_transform_ubo(); }

gfx_buffer_streaming* OGL_context::environment_block() { return OGL_environment_get_ubo(); }

gfx_draw_state* OGL_draw_state_of_thread() { return OGL_get_context(); }

OGL_context* OGL_get_context()
{
	// Reads the key without creating it: before any thread has bound a state, the answer is simply
	// null.
	const int key = g_cur_gl_ctx.load(std::memory_order_acquire);
	return key < 0 ? nullptr : static_cast<OGL_context*>(UTL_tls_get(key));
}

OGL_context* OGL_setup_ctx_for_thread()
{
	const int key = context_key();
	auto* ctx = new OGL_context;
	// This mark is what lets OGL_cleanup_ctx_for_thread delete the state. A state bound earlier is
	// replaced, not freed.
	ctx->owned_by_thread = 1;
	UTL_tls_set(key, ctx);
	return ctx;
}

void OGL_cleanup_ctx_for_thread()
{
	OGL_context* ctx = OGL_get_context();
	// A state that belongs to the caller is left alone and stays bound.
	if (!ctx || !ctx->owned_by_thread)
		return;
	// Unbound before the delete, so that a lookup from then on gives null and not a dangling
	// pointer.
	UTL_tls_set(context_key(), nullptr);
	if (__g_gl == ctx)
		__g_gl = nullptr;
	delete ctx;
}

void OGL_bind_ctx_to_thread(OGL_context* ctx) { UTL_tls_set(context_key(), ctx); }

void OGL_init_blend_func_state(OGL_context* ctx)
{
	ctx->blend_slot = 0;
	ctx->blend_func = 0;
	ctx->blend_stack_top = 0;
	ctx->blend_mode_1 = gfx_blend_additive;
	ctx->blend_mode_0 = gfx_blend_blend;
	ctx->blend_mode_2 = gfx_blend_premultiply;
}

int OGL_effective_view_count(const OGL_context* ctx)
{
	// The result indexes the per-view matrix arrays, which is why it may not exceed their size.
	const int n = std::max(ctx->view_count, int(GFX_get_viewport_count()));
	if (!(n <= OGL_context::k_max_views))
		__yq_assert_handler("n <= 4", k_src, __LINE__);
	return n;
}

void OGL_calc_mv_offset(const double mv[16], double offset[3], double mv_out[16])
{
	// The unchanged copy and zero offset are set up first, as the answer for the early return
	// below.
	std::memcpy(mv_out, mv, 16 * sizeof(double));
	offset[0] = offset[1] = offset[2] = 0.0;
	for (int k = 0; k < 3; ++k)
	{
		const double* c = mv + 4 * k;
		const double len2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
		// Without unit columns the dot products below would not recover the translation. The
		// negated form also sends a NaN length down this path.
		if (!(len2 > 0.999 && len2 < 1.001))
			return;
	}
	double o[3];
	for (int k = 0; k < 3; ++k)
	{
		const double* c = mv + 4 * k;
		// Projects the translation on column k, which expresses it in the space before rotation.
		// With no rotation and a translation of 10000, d / 4096 is about 2.44, so o is 8192,
		// mv_out keeps 1808 and the offset is -8192. Anything below 2048 rounds to no offset. The
		// cast to float makes the value subtracted here the same one the shader receives.
		const double d = c[0] * mv[12] + c[1] * mv[13] + c[2] * mv[14];
		o[k] = double(float(std::round(d / 4096.0) * 4096.0));
	}
	for (int r = 0; r < 3; ++r)
		mv_out[12 + r] = mv[12 + r] - (o[0] * mv[r] + o[1] * mv[4 + r] + o[2] * mv[8 + r]);
	for (int k = 0; k < 3; ++k)
		offset[k] = -o[k];
}

void OGL_write_transform_data(bool fat, void volatile* dst)
{
	const OGL_context* ctx = OGL_get_context();
	if (!ctx)
		return;
	double offset[3], mv[16];
	OGL_calc_mv_offset(ctx->modelview, offset, mv);
	const float offset_f[3] = {float(offset[0]), float(offset[1]), float(offset[2])};
	if (!fat)
	{
		// The offset takes 12 bytes and the matrices start at 16; four of 64 bytes end the block
		// at 272.
		put(dst, 0, offset_f, sizeof(offset_f));
		put_view(ctx, dst, 16, 64, 0, mv, ctx->projection[0]);
		return;
	}
	const int n = OGL_effective_view_count(ctx);
	// With one view the counts are all 1 and the last word is 0, whatever the state holds.
	const int32_t header[4] = {n == 1 ? 1 : int32_t(GFX_get_viewport_count()), n == 1 ? 1 : ctx->view_count, n,
		n == 1 ? 0 : ctx->view_reserved};
	put(dst, 0, header, sizeof(header));
	put(dst, 16, offset_f, sizeof(offset_f));
	for (int i = 0; i < n; ++i)
	{
		// The slice multiplies the already reduced modelview, so one offset serves all views. A
		// single view skips its slice, as the small layout does.
		double view_mv[16];
		if (n == 1)
			std::memcpy(view_mv, mv, sizeof(view_mv));
		else
			multMatricesd(view_mv, ctx->slice[i], mv);
		put_view(ctx, dst, 32, 256, i, view_mv, ctx->projection[i]);
	}
}

void OGL_sync_transform_ubo()
{
	OGL_context* ctx = OGL_get_context();
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	if (!ctx || !device)
		return;
	gfx_command_buffer* cb = device->get_active_command_buffer();
	// The large layout is used when a command buffer is active and its render pass asks for it or
	// there is no pass yet. Without a command buffer the small one is used.
	const bool fat = cb && (!cb->get_render_pass() || cb->get_render_pass()->needs_fat_transform_ubo());
	// The layout mark is stored with the buffer, so a change of layout drops the buffer and a
	// fresh one is made below.
	if (ctx->transform_ubo && ctx->transform_is_fat() != fat)
		ctx->set_transform_buffer(nullptr, false);
	if (!ctx->transform_ubo)
		ctx->set_transform_buffer(new gfx_constant_buffer_streaming(device, gfx_buffer_usage_constant), fat);
	gfx_constant_buffer_streaming* buffer = ctx->transform_buffer();
	// An unchanged transform is not written again as long as the buffer still holds valid
	// contents. The flags are only read here, not cleared.
	if (!(ctx->flags & (OGL_context::k_initial | OGL_context::k_transform_changed)) && buffer->is_valid())
		return;
	const unsigned bytes = fat ? k_ogl_transform_block_fat_bytes : k_ogl_transform_block_bytes;
	// Mapping can fail with null; the write is then skipped, but unmap is still called.
	void* p = buffer->map_internal(bytes);
	if (p)
		OGL_write_transform_data(fat, p);
	buffer->unmap();
}
